"""Reads in Python threads run at once: every call into the reading core
releases the GIL (ctypes does so for each call) and the core holds no lock
across handles, so one thread's read does not wait for another's."""

import os
import threading

import numpy as np
import pytest

import recread
from recread import _contract, _handles
from recordings import binary_recording, text_recording, worked_binary, worked_text

SECONDS = 30  # far beyond what these reads take; reached only when the reads wait for each other


def binary_read(path, progress):
    with _handles.Binary(os.fsencode(path), str(path)) as recording:
        _contract.core().recread_binary_set_progress(recording._handle, progress, None)
        info = recording.info()
        out = np.empty((info.rows, info.channels + 1), order="F")
        recording.read(0, list(range(info.channels + 1)), out, "recording")
    return out


def text_read(path, progress):
    with _handles.Text(os.fsencode(path), str(path)) as recording:
        _contract.core().recread_text_set_progress(recording._handle, progress, None)
        info = recording.info()
        out = np.empty((info.data_points, info.channels + 1), order="F")
        recording.read(None, out)
    return out


KINDS = {
    "binary": (lambda f: binary_recording(f / "paused.bin", 75, [(1, 1, 1, list(range(5000)))] * 2), binary_read,
               lambda f: recread.binrec.read(worked_binary(f / "other.bin"))),
    "text": (lambda f: text_recording(f, [b"NumberOfChannels=1", b"DataPoints=3000", b"SamplingInterval=1000",
                                          b"DataFile=paused.dat"], b"A " + b"1.5 " * 3000 + b"\n", name="paused"),
             text_read, lambda f: recread.txtrec.read(worked_text(f))),
}


@pytest.mark.parametrize("kind", list(KINDS))
def test_a_read_runs_to_its_end_while_another_threads_read_is_inside_the_core(tmp_path, kind):
    make, paused_read, other_read = KINDS[kind]
    path = make(tmp_path)
    expected = paused_read(path, _contract.PROGRESS())
    inside, other_done = threading.Event(), threading.Event()
    waited = []

    def progress(user, done, total):
        # The first report of the read: stay inside the core's call until the other read is done.
        if not inside.is_set():
            inside.set()
            waited.append(other_done.wait(SECONDS))
        return 0

    callback = _contract.PROGRESS(progress)
    results = []
    thread = threading.Thread(target=lambda: results.append(paused_read(path, callback)))
    thread.start()
    assert inside.wait(SECONDS), "the paused read never reported progress"
    other = other_read(tmp_path)  # on this thread, while the other read has not returned
    other_done.set()
    thread.join(SECONDS)
    assert waited == [True], "the second read waited for the first one"
    assert other.shape[0] > 0
    np.testing.assert_array_equal(results[0], expected)
