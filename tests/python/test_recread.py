import gc
import logging
import os
import pathlib

import numpy as np
import pytest
import scipy.io

import recread
from recread import _native
from recordings import binary_recording, text_recording, worked_binary, worked_text

WORKED_BINARY = np.array([[0, 10, 7], [0.9765625, 20, 7], [1.953125, 30, 9], [2.9296875, 40, 9]])
WORKED_TEXT = np.array([[0, 1, 4.5], [1, 2, 5], [2, 3, 6]])


def live():
    gc.collect()
    return _native.runtime().live_matrices()


def test_binary_worked_file_full_read_and_console(tmp_path, caplog, capfd):
    path = worked_binary(tmp_path / "worked.bin")
    with caplog.at_level(logging.DEBUG, logger="recread"):
        data = recread.binrec.read(path)
    assert capfd.readouterr() == ("", "")  # console lines go to the logger only
    assert data.dtype == np.float64 and data.shape == (4, 3)
    np.testing.assert_array_equal(data, WORKED_BINARY)
    assert [r.getMessage() for r in caplog.records if r.name == "recread"] == [
        "rate = 1024", "size: 4", "size: 2",
        "scanrate=1024", "channeloff: 0", "", "scanrate=512", "channeloff: 8", ""]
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
    with pytest.raises(recread.RecordingError) as caught:
        recread.binrec.read_window(path, -1, 0)
    assert isinstance(caught.value, ValueError)
    assert str(caught.value) == "Invalid skip -1: the number of rows to skip must not be negative."
    assert caught.value.library_message.endswith(b".\n")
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
    assert isinstance(caught.value.__cause__, recread.RecordingError)


def test_wrong_arguments_are_rejected(tmp_path):
    path = worked_binary(tmp_path / "worked.bin")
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
    assert live() == 0


def test_text_worked_recording_and_channel_selection(tmp_path):
    header = worked_text(tmp_path)
    np.testing.assert_array_equal(recread.txtrec.read(header), WORKED_TEXT)
    np.testing.assert_array_equal(recread.txtrec.read(str(header), channels="b"), WORKED_TEXT[:, [0, 2]])
    for channels in ("B:A", ["B", "A"], ("b", "a"), [b"B", "a"]):
        np.testing.assert_array_equal(recread.txtrec.read(header, channels=channels), WORKED_TEXT[:, [0, 2, 1]])
    for channels in ("", ":::", []):
        np.testing.assert_array_equal(recread.txtrec.read(header, channels=channels), WORKED_TEXT)


def test_text_fatal_errors_carry_the_library_message(tmp_path):
    cases = [
        ([b"NumberOfChannels=2", b"DataPoints=3", b"SamplingInterval=1000"], None,
         "DataFile konnte nicht ermittelt werden!"),
        ([b"NumberOfChannels=2", b"DataPoints=abc", b"SamplingInterval=1000", b"DataFile=none.dat"], None,
         "DataPoints konnte nicht ermittelt werden!"),
        ([b"NumberOfChannels=2", b"DataPoints=3", b"SamplingInterval=1000", b"DataFile=none.dat"], None,
         "DatFile konnte nicht ge\u00f6ffnet werden!"),
    ]
    for lines, data, message in cases:
        header = text_recording(tmp_path, lines, data, name="bad")
        with pytest.raises(recread.RecordingError) as caught:
            recread.txtrec.read(header)
        assert str(caught.value) == message
    assert caught.value.library_message == b"DatFile konnte nicht ge\xf6ffnet werden!\n"
    np.testing.assert_array_equal(recread.txtrec.read(worked_text(tmp_path)), WORKED_TEXT)
    assert live() == 0


def test_mat_files_read_back_with_scipy(tmp_path):
    binary = recread.binrec.read(worked_binary(tmp_path / "worked.bin"), mat_file=tmp_path / "bin.mat")
    text = recread.txtrec.read(worked_text(tmp_path), mat_file=str(tmp_path / "text.mat"), channels="B")
    np.testing.assert_array_equal(scipy.io.loadmat(tmp_path / "bin.mat")["data"], binary)
    np.testing.assert_array_equal(scipy.io.loadmat(tmp_path / "text.mat")["data"], text)
    recread.binrec.read(worked_binary(tmp_path / "worked.bin"), mat_file="")
    assert not (tmp_path / ".mat").exists()


def test_arrays_view_the_host_matrix_and_free_it(tmp_path):
    path = binary_recording(tmp_path / "big.bin", 75, [(1, 1, 1, list(range(1000))), (2, 1, 1, list(range(-500, 500)))])
    baseline = live()
    kept = recread.binrec.read(path)
    assert kept.flags.f_contiguous and not kept.flags.owndata and kept.flags.writeable
    assert live() == baseline + 1
    expected = kept.copy()
    column = kept[:, 2]  # a view keeps the matrix alive as well
    del kept
    for _ in range(300):
        recread.binrec.read(path)
        recread.binrec.get_file_info(path)
        with pytest.raises(recread.RecordingError):
            recread.binrec.read_window(path, -5, 0)
    assert live() == baseline + 1
    np.testing.assert_array_equal(column, expected[:, 2])
    del column
    assert live() == baseline
