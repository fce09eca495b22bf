import errno
import gc
import logging
import os
import pathlib

import numpy as np
import pytest
import scipy.io

import recread
from recread import _mat_file
from recread.errors import FileRole, Status
from recordings import binary_recording, text_recording, worked_binary, worked_text

WORKED_BINARY = np.array([[0, 10, 7], [0.9765625, 20, 7], [1.953125, 30, 9], [2.9296875, 40, 9]])
WORKED_TEXT = np.array([[0, 1, 4.5], [1, 2, 5], [2, 3, 6]])


def live():
    """The stand-in's host matrices alive now (only MAT-file saves make any)."""
    gc.collect()
    return _mat_file.live_matrices()


def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


def test_binary_worked_file_full_read_and_debug_log(tmp_path, caplog, capfd):
    path = worked_binary(tmp_path / "worked.bin")
    with caplog.at_level(logging.DEBUG, logger="recread"):
        data = recread.binrec.read(path)
    assert capfd.readouterr() == ("", "")  # nothing is printed; what was read goes to the logger only
    assert data.dtype == np.float64 and data.shape == (4, 3)
    np.testing.assert_array_equal(data, WORKED_BINARY)
    assert [r.getMessage() for r in caplog.records if r.name == "recread"] == [
        "%s: rows 0 to 3 of 4, columns [0, 1, 2]" % path]
    assert all(r.levelno == logging.DEBUG for r in caplog.records)


def test_binary_summary_and_str_path(tmp_path):
    path = worked_binary(tmp_path / "worked.bin")
    info = recread.binrec.get_file_info(str(path))
    assert info.shape == (3, 1)
    np.testing.assert_array_equal(info[:, 0], [1024, 2, 4])


def test_binary_windows(tmp_path):
    path = binary_recording(tmp_path / "long.bin", 75, [(1, 1, 1, list(range(100, 120))), (0, 2, 2, [1, 2, 3, 4, 5])])
    full = recread.binrec.read(path)
    assert full.shape == (20, 3)
    window = recread.binrec.read_window(path, 10, 5)
    np.testing.assert_array_equal(window[:, 0], [9.765625, 10.7421875, 11.71875, 12.6953125, 13.671875])
    np.testing.assert_array_equal(window[:, 1:], full[10:15, 1:])
    np.testing.assert_array_equal(recread.binrec.read_window(path, 0, 0), full)
    np.testing.assert_array_equal(recread.binrec.read_window(path, 15, 100)[:, 1:], full[15:, 1:])
    assert recread.binrec.read_window(path, 20, 0).shape == (0, 3)


def test_fatal_error_then_later_calls_work(tmp_path):
    path = worked_binary(tmp_path / "worked.bin")
    with pytest.raises(recread.ArgumentError) as caught:
        recread.binrec.read_window(path, -1, 0)
    assert isinstance(caught.value, recread.RecordingError) and isinstance(caught.value, ValueError)
    assert caught.value.status == Status.ARGUMENT
    assert "skip -1" in str(caught.value)  # the message names the argument
    np.testing.assert_array_equal(recread.binrec.read(path), WORKED_BINARY)


def test_recordings_that_cannot_be_opened(tmp_path):
    missing = tmp_path / "missing.bin"
    for call in (recread.binrec.get_file_info, recread.binrec.read, lambda p: recread.binrec.read_window(p, 0, 0)):
        with pytest.raises(FileNotFoundError) as caught:
            call(missing)
        # The error names the path as given, as Python's own open() does.
        assert caught.value.filename == str(missing)
        with pytest.raises(IsADirectoryError):
            call(tmp_path)
    with pytest.raises(FileNotFoundError) as caught:
        recread.txtrec.read(tmp_path / "missing.hdr")
    assert caught.value.filename == str(tmp_path / "missing.hdr")
    # The reader's own report: its status, and the file it could not open.
    assert caught.value.status == Status.OPEN and caught.value.detail.file == FileRole.HEADER


def test_wrong_arguments_are_rejected(tmp_path):
    path = worked_binary(tmp_path / "worked.bin")
    descriptors = open_descriptors()
    bad = [
        (TypeError, lambda: recread.binrec.read(123)),
        (TypeError, lambda: recread.binrec.read_window(path, 1.5, 0)),
        (TypeError, lambda: recread.binrec.read_window(path, True, 0)),
        (ValueError, lambda: recread.binrec.read_window(path, 2**31, 0)),
        (ValueError, lambda: recread.binrec.read_window(path, 0, -(2**31) - 1)),
        (ValueError, lambda: recread.binrec.read("a\0b")),
        (ValueError, lambda: recread.txtrec.read(path, channels=["A:B"])),
        (TypeError, lambda: recread.txtrec.read(path, channels=[1])),
    ]
    for error, call in bad:
        with pytest.raises(error):
            call()
    assert open_descriptors() == descriptors  # no handle is left open


def test_text_worked_recording_and_channel_selection(tmp_path):
    header = worked_text(tmp_path)
    np.testing.assert_array_equal(recread.txtrec.read(header), WORKED_TEXT)
    np.testing.assert_array_equal(recread.txtrec.read(str(header), channels="b"), WORKED_TEXT[:, [0, 2]])
    for channels in ("B:A", ["B", "A"], ("b", "a"), [b"B", "a"]):
        np.testing.assert_array_equal(recread.txtrec.read(header, channels=channels), WORKED_TEXT[:, [0, 2, 1]])
    for channels in ("", ":::", []):
        np.testing.assert_array_equal(recread.txtrec.read(header, channels=channels), WORKED_TEXT)


def test_text_fatal_errors_carry_their_kind_and_detail(tmp_path):
    cases = [
        ([b"NumberOfChannels=2", b"DataPoints=3", b"SamplingInterval=1000"],
         recread.HeaderKeyError, Status.NO_DATA_FILE, "DataFile"),
        ([b"NumberOfChannels=2", b"DataPoints=abc", b"SamplingInterval=1000", b"DataFile=none.dat"],
         recread.HeaderKeyError, Status.DATA_POINTS, "DataPoints"),
        ([b"NumberOfChannels=2", b"DataPoints=3", b"SamplingInterval=1000", b"DataFile=none.dat"],
         FileNotFoundError, Status.OPEN, None),
    ]
    descriptors = open_descriptors()
    for lines, kind, status, key in cases:
        header = text_recording(tmp_path, lines, None, name="bad")
        with pytest.raises(kind) as caught:
            recread.txtrec.read(header)
        assert caught.value.status == status
        if key is not None:
            assert caught.value.key == key and str(caught.value) == caught.value.detail.text
    # The data file that cannot be opened is named, not the header.
    assert caught.value.filename == str(tmp_path / "none.dat") and caught.value.detail.file == FileRole.DATA
    np.testing.assert_array_equal(recread.txtrec.read(worked_text(tmp_path)), WORKED_TEXT)
    assert open_descriptors() == descriptors


def test_mat_files_read_back_with_scipy(tmp_path):
    binary = recread.binrec.read(worked_binary(tmp_path / "worked.bin"), mat_file=tmp_path / "bin.mat")
    text = recread.txtrec.read(worked_text(tmp_path), mat_file=str(tmp_path / "text.mat"), channels="B")
    np.testing.assert_array_equal(scipy.io.loadmat(tmp_path / "bin.mat")["data"], binary)
    np.testing.assert_array_equal(scipy.io.loadmat(tmp_path / "text.mat")["data"], text)
    recread.binrec.read(worked_binary(tmp_path / "worked.bin"), mat_file="")
    assert not (tmp_path / ".mat").exists()
    assert live() == 0  # the matrix the writer saved from is gone; the array stays numpy's


SAVE_FAILURES = [
    # (name, the MAT-file relative to the folder, the exception, its cause, what is left)
    ("the recording itself", "worked.bin", recread.ArgumentError, "over the recording", ["worked.bin"]),
    ("a link to the recording", "link.bin", recread.ArgumentError, "over the recording", ["link.bin", "worked.bin"]),
    ("a folder", "taken", recread.MatFileError, os.strerror(errno.EISDIR), ["taken", "worked.bin"]),
    ("in a missing folder", "gone/x.mat", recread.MatFileError, os.strerror(errno.ENOENT), ["worked.bin"]),
    ("in a missing folder named with a line feed", "odd\nname/x.mat", recread.MatFileError,
     os.strerror(errno.ENOENT), ["worked.bin"]),
]


@pytest.mark.parametrize("target, error, cause, left", [case[1:] for case in SAVE_FAILURES],
                         ids=[case[0] for case in SAVE_FAILURES])
def test_binary_mat_file_that_cannot_be_saved(tmp_path, target, error, cause, left):
    path = worked_binary(tmp_path / "worked.bin")
    original = path.read_bytes()
    if target == "link.bin":
        os.symlink(path, tmp_path / "link.bin")
    if target == "taken":
        (tmp_path / "taken").mkdir()
    with pytest.raises(error) as caught:
        recread.binrec.read(path, mat_file=tmp_path / target)
    shown = os.fsdecode(tmp_path / target).replace("\n", "\\x0A")
    assert shown in str(caught.value) and cause in str(caught.value)
    if error is recread.MatFileError:
        assert isinstance(caught.value, OSError) and caught.value.filename == os.fsdecode(tmp_path / target)
        # One line: the writer's cause, then the save's failure, each without its line feed.
        assert str(caught.value) == "MAT-file: cannot write %s: %s (Error using matPutVariable on line)" % (shown, cause)
    assert path.read_bytes() == original
    assert sorted(os.listdir(tmp_path)) == left  # nothing partial is left
    assert live() == 0


@pytest.mark.parametrize("target", ["rec.hdr", "rec.dat"])
def test_text_mat_file_over_its_inputs_is_refused(tmp_path, target):
    header = worked_text(tmp_path)
    contents = {name: (tmp_path / name).read_bytes() for name in ("rec.hdr", "rec.dat")}
    with pytest.raises(recread.ArgumentError, match="header or data file"):
        recread.txtrec.read(header, mat_file=tmp_path / target)
    assert {name: (tmp_path / name).read_bytes() for name in contents} == contents


def test_arrays_are_numpys_own_and_nothing_leaks(tmp_path):
    path = binary_recording(tmp_path / "big.bin", 75, [(1, 1, 1, list(range(1000))), (2, 1, 1, list(range(-500, 500)))])
    kept = recread.binrec.read(path)
    assert kept.flags.f_contiguous and kept.flags.owndata and kept.flags.writeable
    expected = kept.copy()
    column = kept[:, 2]  # a view keeps the array alive as well
    del kept
    descriptors = open_descriptors()
    for _ in range(300):
        recread.binrec.read(path)
        recread.binrec.get_file_info(path)
        recread.binrec.read_window(path, 5, 10, columns=[2, 0])
        with pytest.raises(recread.RecordingError):
            recread.binrec.read_window(path, -5, 0)
        with pytest.raises(recread.ArgumentError):
            recread.binrec.read(path, columns=[3])
    assert open_descriptors() == descriptors
    np.testing.assert_array_equal(column, expected[:, 2])
