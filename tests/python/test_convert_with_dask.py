import os
import subprocess
import sys

import numpy as np
import pytest
import scipy.io

import recread
from recordings import binary_recording, text_recording, truncated_binary, worked_binary, worked_text

PACKAGE_ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python")
EXAMPLES = os.path.join(PACKAGE_ROOT, "examples")
sys.path.insert(0, EXAMPLES)
import convert_with_dask  # noqa: E402

pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")


@pytest.fixture(scope="module")
def client():
    # Worker processes import the example and the package as this process does.
    saved = os.environ.get("PYTHONPATH")
    os.environ["PYTHONPATH"] = os.pathsep.join([PACKAGE_ROOT, EXAMPLES])
    cluster = convert_with_dask.local_client(workers=2)
    try:
        dask_client = cluster.__enter__()
    except Exception as error:
        pytest.skip("dask.distributed cannot start local worker processes here: %s" % error)
    finally:
        if saved is None:
            del os.environ["PYTHONPATH"]
        else:
            os.environ["PYTHONPATH"] = saved
    yield dask_client
    cluster.__exit__(None, None, None)


def reason_of(kind, read, path):
    """How a failed conversion names its reason: the exception's type and message."""
    with pytest.raises(kind) as caught:
        read(path)
    return "%s: %s" % (kind.__name__, caught.value)


def mixed_folder(folder):
    """Four good recordings, a broken binary one and a header whose data file is missing."""
    worked_binary(folder / "worked.bin")
    binary_recording(folder / "long.bin", 75, [(2, 1, 1, list(range(-50, 50))), (0, 1, 4, list(range(25)))])
    worked_text(folder)  # rec.hdr and rec.dat
    text_recording(folder, [b"[Common]", b"NumberOfChannels=1", b"DataPoints=2", b"SamplingInterval=500",
                            b"DataFile=session.dat"], b"Fp1 1,5 -2 \n", name="session")
    os.rename(folder / "session.hdr", folder / "session")  # a header known by its content
    (folder / "broken.bin").write_bytes(b"\0" * 20)
    text_recording(folder, [b"NumberOfChannels=1", b"DataPoints=2", b"SamplingInterval=500",
                            b"DataFile=gone.dat"], name="nodata")
    (folder / ".hidden").write_bytes(b"not looked at")


def test_folder_is_converted_on_two_worker_processes_despite_failures(tmp_path, client):
    workers = client.run(os.getpid)
    assert len(set(workers.values())) == 2 and os.getpid() not in workers.values()

    source, target = tmp_path / "in", tmp_path / "out"
    source.mkdir()
    mixed_folder(source)
    # The scheduler's record of finished tasks, taken whole: a record from a
    # start time would rest on the workers' clock offsets, which it estimates.
    before = {task["key"] for task in client.get_task_stream()}
    summary = convert_with_dask.convert_folder(source, target, client)
    ran_on = [task["worker"] for task in client.get_task_stream()
              if task["key"] not in before and task["key"].startswith("convert_one-")]
    assert len(ran_on) == 6 and set(ran_on) <= set(workers)  # one task per recording, on the workers

    expected = {
        "worked.bin": recread.binrec.read(source / "worked.bin"),
        "long.bin": recread.binrec.read(source / "long.bin"),
        "rec.hdr": recread.txtrec.read(source / "rec.hdr"),
        "session": recread.txtrec.read(source / "session"),
    }
    converted = {os.path.basename(path): (output, rows, columns) for path, output, rows, columns in summary["converted"]}
    assert sorted(converted) == sorted(expected)
    for name, data in expected.items():
        output, rows, columns = converted[name]
        assert output == os.path.join(target, os.path.splitext(name)[0] + ".mat")
        assert (rows, columns) == data.shape
        np.testing.assert_array_equal(scipy.io.loadmat(output)["data"], data)

    failed = {os.path.basename(path): reason for path, reason in summary["failed"]}
    assert failed == {
        "broken.bin": reason_of(recread.TruncatedRecordingError, recread.binrec.read, source / "broken.bin"),
        "nodata.hdr": reason_of(FileNotFoundError, recread.txtrec.read, source / "nodata.hdr"),
    }
    # An output is complete or absent: nothing partial is left behind.
    assert sorted(os.listdir(target)) == ["long.mat", "rec.mat", "session.mat", "worked.mat"]


def test_outputs_of_the_same_name_are_not_overwritten(tmp_path, client):
    source = tmp_path / "in"
    source.mkdir()
    worked_binary(source / "rec.bin")
    worked_text(source)  # rec.hdr: its output would also be rec.mat
    summary = convert_with_dask.convert_folder(source, tmp_path / "out", client)
    assert [os.path.basename(entry[0]) for entry in summary["converted"]] == ["rec.bin"]
    ((path, reason),) = summary["failed"]
    assert os.path.basename(path) == "rec.hdr" and reason.startswith("its output ") and "rec.bin" in reason
    np.testing.assert_array_equal(scipy.io.loadmat(tmp_path / "out" / "rec.mat")["data"],
                                  recread.binrec.read(source / "rec.bin"))


def test_recordings_with_warnings_are_converted_and_reported(tmp_path, client):
    source = tmp_path / "in"
    source.mkdir()
    truncated_binary(source / "cut.bin")
    text_recording(source, [b"NumberOfChannels=2", b"DataPoints=2", b"SamplingInterval=500", b"DataFile=short.dat"],
                   b"A 1 2 \n", name="short")
    worked_binary(source / "worked.bin")
    summary = convert_with_dask.convert_folder(source, tmp_path / "out", client)
    assert sorted(os.path.basename(entry[0]) for entry in summary["converted"]) == ["cut.bin", "short.hdr",
                                                                                    "worked.bin"]
    told = {os.path.basename(path): details for path, details in summary["warnings"]}
    assert told == {
        "cut.bin": ["truncated channel 3 (10 samples declared, 7 in the file), padded with its last sample"],
        "short.hdr": ["the data file %s holds fewer values than the header declares (NumberOfChannels=2, "
                      "DataPoints=2): 1 line for 2 channels; the last 2 of the result's 4 cells are zeros"
                      % (source / "short.dat")],
    }
    assert summary["failed"] == []


def test_script_reports_each_recording_and_fails_when_one_failed(tmp_path):
    # Run as a script from the source tree: it finds the package beside it.
    source = tmp_path / "in"
    source.mkdir()
    worked_binary(source / "worked.bin")
    truncated_binary(source / "cut.bin")
    (source / "broken.bin").write_bytes(b"\0" * 20)
    environment = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    done = subprocess.run([sys.executable, os.path.join(EXAMPLES, "convert_with_dask.py"), "in", "out"],
                          cwd=tmp_path, env=environment, capture_output=True, text=True, timeout=120)
    assert done.returncode == 1, done.stderr
    assert done.stdout.splitlines() == [
        "converted with warnings in/cut.bin -> out/cut.mat (10 x 4): truncated channel 3 (10 samples declared, "
        "7 in the file), padded with its last sample",
        "converted in/worked.bin -> out/worked.mat (4 x 3)",
        "failed in/broken.bin: " + reason_of(recread.TruncatedRecordingError, recread.binrec.read, source / "broken.bin"),
        "2 converted (1 with warnings), 1 failed",
    ]
    np.testing.assert_array_equal(scipy.io.loadmat(tmp_path / "out" / "worked.mat")["data"],
                                  recread.binrec.read(source / "worked.bin"))
