"""The package on the reading core: exceptions chosen by status code, windows
and columns, single text columns, the data file's lines, the truncation
warning and Ctrl-C."""

import errno
import itertools
import os
import pickle
import re
import signal
import warnings

import numpy as np
import pytest

import recread
from recread import _contract, _handles, errors
from recread.errors import FileRole, Status
from recordings import (SHORT_ON_PURPOSE, descriptor_byte, named_text, patched, text_recording, truncated_binary,
                        worked_binary, worked_text)

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "include", "recread.h")
TEXT_KEYS = [b"NumberOfChannels=2", b"DataPoints=3", b"SamplingInterval=1000", b"DataFile=rec.dat"]


def assert_same_bits(got, expected):
    expected = np.asarray(expected, dtype=np.float64)
    assert got.dtype == np.float64 and got.shape == expected.shape
    assert np.array_equal(got.view(np.uint64), expected.view(np.uint64))


def test_status_codes_are_the_contracts():
    with open(HEADER) as stream:
        declared = {name: int(number) for name, number in re.findall(r"RECREAD_(?:E_)?(\w+) = (\d+)", stream.read())
                    if name == "OK" or not name.startswith(("FILE_", "KIND_", "ISSUE_"))}
    assert declared == {status.name: status.value for status in Status}
    for status in Status:  # the core knows every code this package names
        assert _contract.core().recread_strerror(status) != b"unknown status"


# --- Errors by status code -------------------------------------------------------------------------------------

def binary_calls():
    return [recread.binrec.read, recread.binrec.get_file_info, recread.binrec.info,
            lambda path: recread.binrec.read_window(path, 0, 0)]


def header_calls():
    return [recread.txtrec.read, recread.txtrec.info, recread.txtrec.lines,
            lambda path: recread.txtrec.read_column(path, 1)]


def data_calls():
    return [recread.txtrec.read, recread.txtrec.lines, lambda path: recread.txtrec.read_column(path, 1)]


def missing_key(key):
    return lambda folder: text_recording(folder, [line for line in TEXT_KEYS if not line.startswith(key)], b"")


# (name, the file made in the folder, the calls, exception, status, the detail expected; "filename" relative)
ERRORS = [
    ("missing recording", lambda f: f / "missing.bin", binary_calls, FileNotFoundError, Status.OPEN,
     {"errno": errno.ENOENT, "filename": "missing.bin", "file": FileRole.RECORDING}),
    ("folder as recording", lambda f: f, binary_calls, IsADirectoryError, Status.NOT_REGULAR,
     {"errno": errno.EISDIR, "filename": "", "file": FileRole.RECORDING}),
    ("FIFO as recording", lambda f: (os.mkfifo(f / "fifo"), f / "fifo")[1], binary_calls, OSError,
     Status.NOT_REGULAR, {"filename": "fifo", "file": FileRole.RECORDING}),
    ("truncated header", lambda f: (f / "short.bin", (f / "short.bin").write_bytes(b"\0" * 20))[0], binary_calls,
     recread.TruncatedRecordingError, Status.HEADER_TRUNCATED, {}),
    ("truncated channel table", lambda f: patched(worked_binary(f / "w.bin"), 7, 5), binary_calls,
     recread.TruncatedRecordingError, Status.TABLE_TRUNCATED, {"value": 5}),
    ("width code 3", lambda f: patched(worked_binary(f / "w.bin"), descriptor_byte(2, 11), 3), binary_calls,
     recread.UnsupportedWidthError, Status.WIDTH_CODE, {"channel": 2, "value": 3, "width_code": 3}),
    ("scan divider 0", lambda f: patched(worked_binary(f / "w.bin"), descriptor_byte(1, 12), 0), binary_calls,
     recread.ScanDividerError, Status.SCAN_DIVIDER, {"channel": 1}),
    ("missing header", lambda f: f / "missing.hdr", header_calls, FileNotFoundError, Status.OPEN,
     {"errno": errno.ENOENT, "filename": "missing.hdr", "file": FileRole.HEADER}),
    ("no DataFile", missing_key(b"DataFile"), header_calls, recread.HeaderKeyError, Status.NO_DATA_FILE,
     {"key": "DataFile"}),
    ("no SamplingInterval", missing_key(b"SamplingInterval"), header_calls, recread.HeaderKeyError,
     Status.SAMPLING_INTERVAL, {"key": "SamplingInterval"}),
    ("no DataPoints", missing_key(b"DataPoints"), header_calls, recread.HeaderKeyError, Status.DATA_POINTS,
     {"key": "DataPoints"}),
    ("no NumberOfChannels", missing_key(b"NumberOfChannels"), header_calls, recread.HeaderKeyError,
     Status.NUMBER_OF_CHANNELS, {"key": "NumberOfChannels"}),
    ("missing data file", lambda f: text_recording(f, TEXT_KEYS), data_calls, FileNotFoundError, Status.OPEN,
     {"errno": errno.ENOENT, "filename": "rec.dat", "file": FileRole.DATA}),
    ("binary column past the last", lambda f: worked_binary(f / "w.bin"),
     lambda: [lambda p: recread.binrec.read(p, columns=[0, 3]), lambda p: recread.binrec.read_window(p, 1, 2, [-4])],
     recread.ArgumentError, Status.ARGUMENT, {}),
    ("text column past the last", worked_text,
     lambda: [lambda p: recread.txtrec.read_column(p, 3), lambda p: recread.txtrec.read_column(p, 2, channels="A")],
     recread.ArgumentError, Status.ARGUMENT, {}),
]


@pytest.mark.parametrize("make, calls, kind, status, expected", [case[1:] for case in ERRORS],
                         ids=[case[0] for case in ERRORS])
def test_each_failure_raises_the_exception_of_its_status(tmp_path, make, calls, kind, status, expected):
    path = make(tmp_path)
    for call in calls():
        with pytest.raises(kind) as caught:
            call(path)
        error = caught.value
        assert error.status == status
        if "filename" in expected:
            assert isinstance(error, OSError) and error.detail.file == expected["file"]
            assert error.filename == str(tmp_path / expected["filename"]).rstrip("/")
            assert error.errno == expected.get("errno") and error.detail.system_error == expected.get("errno", 0)
            if error.errno:
                assert error.strerror == os.strerror(error.errno)
            else:
                assert str(error) == error.detail.text
        else:
            assert isinstance(error, recread.RecordingError) and isinstance(error, ValueError)
        if error.detail is not None:  # reported by the core: its description is the message
            assert error.detail.status == status and error.detail.text
            if not isinstance(error, OSError):
                assert str(error) == error.detail.text
        for name, value in expected.items():
            if name in ("errno", "filename", "file"):
                continue
            if name != "width_code":
                assert getattr(error.detail, name) == value
            if name != "value":  # the subclasses' own attributes
                assert getattr(error, name) == value


def test_a_file_of_another_kind_is_told_as_what_it_is_through_every_reader(tmp_path):
    binary = worked_binary(tmp_path / "rec.bin")
    header = named_text(tmp_path, 40)  # rec.hdr naming rec.dat: a data file long enough to hold a "channel table"
    data = tmp_path / "rec.dat"
    shown = {path: str(path) for path in (binary, header, data)}
    told = {
        header: "%s is a text recording's header: use recread.txtrec or recread.open" % shown[header],
        binary: "%s is a binary recording: use recread.binrec or recread.open" % shown[binary],
        data: "%s is the data file of a text recording: open its header" % shown[data],
    }
    cases = ([(header, call) for call in binary_calls()] + [(data, call) for call in binary_calls()]
             + [(binary, call) for call in header_calls()] + [(data, call) for call in header_calls()]
             + [(data, recread.open)])
    for path, call in cases:
        with pytest.raises(recread.WrongKindError) as caught:
            call(path)
        error = caught.value
        assert str(error) == told[path] and error.filename == shown[path]
        assert error.kind == {header: errors.FileKind.TEXT_HEADER, binary: errors.FileKind.BINARY,
                              data: errors.FileKind.TEXT_DATA}[path]
        # Still the error the damage raises, with its detail.
        assert isinstance(error, errors._RECORDING_ERRORS[error.status]) and error.detail.status == error.status
        again = pickle.loads(pickle.dumps(error))
        assert type(again) is type(error) and str(again) == str(error) and again.detail == error.detail
    # A damaged file that is no other kind stays damaged.
    (tmp_path / "other.dat").write_bytes(data.read_bytes())
    with pytest.raises(recread.RecordingError) as caught:
        recread.open(tmp_path / "other.dat")
    assert not isinstance(caught.value, recread.WrongKindError)


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads any file")
def test_unreadable_recording_is_a_permission_error(tmp_path):
    path = worked_binary(tmp_path / "w.bin")
    path.chmod(0)
    with pytest.raises(PermissionError) as caught:
        recread.binrec.read(path)
    assert caught.value.filename == str(path) and caught.value.status == Status.OPEN


# Every status as the core would report it: the exception it becomes.
KINDS = {
    Status.OPEN: FileNotFoundError, Status.NOT_REGULAR: IsADirectoryError, Status.READ: OSError,
    Status.HEADER_TRUNCATED: recread.TruncatedRecordingError, Status.TABLE_TRUNCATED: recread.TruncatedRecordingError,
    Status.WIDTH_CODE: recread.UnsupportedWidthError, Status.SCAN_DIVIDER: recread.ScanDividerError,
    Status.BLOCK_UNREADABLE: recread.UnreadableBlockError, Status.NO_DATA_FILE: recread.HeaderKeyError,
    Status.SAMPLING_INTERVAL: recread.HeaderKeyError, Status.DATA_POINTS: recread.HeaderKeyError,
    Status.NUMBER_OF_CHANNELS: recread.HeaderKeyError, Status.NO_MEMORY: recread.RecordingMemoryError,
    Status.REFUSED: recread.RecordingMemoryError, Status.ARGUMENT: recread.ArgumentError,
    Status.WRONG_KIND: recread.WrongKindError, Status.CANCELLED: recread.RecordingError,
}
SYSTEM_ERRORS = {Status.OPEN: errno.ENOENT, Status.NOT_REGULAR: errno.EISDIR, Status.READ: errno.EIO}


@pytest.mark.parametrize("status", list(KINDS), ids=[status.name for status in KINDS])
def test_exception_kind_follows_the_status(status):
    raw = _contract.Error(status=status, system_error=SYSTEM_ERRORS.get(status, 0), file=FileRole.RECORDING,
                          channel=4, value=4096, path=b"/data/rec.bin", key=b"DataPoints",
                          what=b"the data file's read block")
    text = _contract.describe(raw)
    error = errors.exception_for(errors.detail_from(raw, text))
    assert type(error) is KINDS[status]
    assert error.status == status and error.detail.text == os.fsdecode(text)
    if isinstance(error, OSError):
        assert error.errno == SYSTEM_ERRORS[status] and error.filename == "/data/rec.bin"
    else:
        assert str(error) == os.fsdecode(text)
    if isinstance(error, MemoryError):
        assert error.detail.what == "the data file's read block" and error.detail.value == 4096


# --- Windows x columns ---------------------------------------------------------------------------------------

WINDOWS = {"start": (0, 3), "all": (0, 0), "middle": (4, 3), "to the end": (7, 3), "past the end": (8, 10),
           "at the last row": (9, 1), "at the end": (10, 0), "beyond the end": (25, 4)}
COLUMNS = {"all": (None, [0, 1, 2, 3]), "time": ([0], [0]), "truncated": ([3], [3]),
           "repeats, any order": ([2, 0, 2], [2, 0, 2]), "slice": (slice(1, None), [1, 2, 3]),
           "negative": (-1, [3]), "numpy": (np.array([3, 1]), [3, 1]), "none": ([], [])}


@pytest.fixture(scope="module")
def truncated(tmp_path_factory):
    path = truncated_binary(tmp_path_factory.mktemp("windows") / "cut.bin")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", recread.RecordingWarning)
        full = recread.binrec.read(path)
        windows = {name: recread.binrec.read_window(path, *window) for name, window in WINDOWS.items()}
    assert full.shape == (10, 4)
    return path, full, windows


@pytest.mark.parametrize("window, columns", itertools.product(WINDOWS, COLUMNS))
def test_windows_of_columns_are_those_of_the_full_read(truncated, window, columns):
    path, full, windows = truncated
    skip, count = WINDOWS[window]
    asked, numbers = COLUMNS[columns]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", recread.RecordingWarning)
        got = recread.binrec.read_window(path, skip, count, columns=asked)
        whole = recread.binrec.read(path, columns=asked)
    assert got.flags.f_contiguous
    assert_same_bits(got, windows[window][:, numbers])
    assert_same_bits(whole, full[:, numbers])
    # The window's channels are the full read's rows; its time restarts at skip's time.
    end = full.shape[0] if count <= 0 else skip + count
    assert_same_bits(windows[window][:, 1:], full[skip:end, 1:])


def test_binary_info_is_the_recordings_table(tmp_path):
    info = recread.binrec.info(worked_binary(tmp_path / "w.bin"))
    assert (info.base_rate, info.rate_divisor, info.rows, info.file_size, info.shape) == (1024, 75, 4, 128, (4, 3))
    assert [(c.number, c.width, c.width_code, c.scan_divider, c.rate, c.samples, c.declared_samples, c.truncated,
             c.data_offset, c.data_length, c.data_position) for c in info.channels] == [
        (1, 2, 1, 1, 1024.0, 4, 4, False, 0, 8, 118),
        (2, 1, 0, 2, 512.0, 2, 2, False, 8, 2, 126)]
    assert info.truncated == ()
    cut = recread.binrec.info(truncated_binary(tmp_path / "cut.bin"))
    assert cut.truncated == (3,) and (cut.channels[2].samples, cut.channels[2].declared_samples) == (7, 10)


# --- Truncated channels warn ---------------------------------------------------------------------------------

@pytest.mark.parametrize("read, count", [
    (lambda p: recread.binrec.read(p), "1 of 3 channels is"),
    (lambda p: recread.binrec.read_window(p, 2, 3), "1 of 3 channels is"),
    (lambda p: recread.binrec.read_window(p, 0, 0, columns=[3, 0]), "the channel read is"),
    (lambda p: recread.binrec.read_window(p, 0, 0, columns=[2, 3]), "1 of the 2 channels read is"),
])
def test_a_read_of_a_truncated_channel_warns_naming_it(tmp_path, read, count):
    path = truncated_binary(tmp_path / "cut.bin")
    with pytest.warns(recread.RecordingWarning) as caught:
        read(path)
    assert [str(entry.message) for entry in caught] == [
        "%s: %s truncated: channel 3 declares 10 samples and holds 7" % (path, count)]
    assert issubclass(recread.RecordingWarning, UserWarning)


def test_a_read_without_truncated_channels_does_not_warn(tmp_path):
    path = truncated_binary(tmp_path / "cut.bin")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        recread.binrec.read_window(path, 0, 0, columns=[0, 1, 2])
        recread.binrec.read(worked_binary(tmp_path / "w.bin"))
        recread.binrec.info(path)


# --- Text recordings: one column at a time, header fields, lines -----------------------------------------------

def three_channels(folder):
    """A line of more values than DataPoints runs into the next column, of
    fewer shifts the sequential read: both reach other columns."""
    lines = [b"NumberOfChannels=3", b"DataPoints=4", b"SamplingInterval=250", b"DataFile=three.dat"]
    return text_recording(folder, lines, b"A 1 2 3 4 \nB 5 6 \nC 7,5 8 9 10 11 \n", name="three")


@SHORT_ON_PURPOSE
@pytest.mark.parametrize("channels", [None, "B", "C:A", ["b", "B"], "X:C"])
def test_each_text_column_alone_is_that_of_the_full_read(tmp_path, channels):
    header = three_channels(tmp_path)
    full = recread.txtrec.read(header, channels=channels)
    assert full.shape[0] == 4 and full.flags.f_contiguous
    for column in list(range(full.shape[1])) + [-1]:
        got = recread.txtrec.read_column(header, column, channels=channels)
        assert got.shape == (4,)
        assert_same_bits(got, full[:, column])


@SHORT_ON_PURPOSE
def test_text_header_fields_come_from_the_core(tmp_path):
    header = three_channels(tmp_path)
    info = recread.txtrec.info(header)
    assert (info.channels, info.data_points, info.sampling_interval, info.step_ms, info.shape) == (3, 4, 250, 0.25,
                                                                                                   (4, 4))
    assert info.data_file == b"three.dat" and info.data_path == os.fsencode(tmp_path / "three.dat")
    assert info.header_path == os.fsencode(header)
    assert_same_bits(recread.txtrec.read(header)[:, 0], np.arange(4) * 0.25)


def test_data_file_lines_with_their_value_counts(tmp_path):
    header = text_recording(tmp_path, TEXT_KEYS, b"A 1 2 \n 3 4 \nB,1 5")
    assert [(line.number, line.offset, line.name, line.values) for line in recread.txtrec.lines(header)] == [
        (1, 0, b"A", 2), (2, 7, None, 2), (3, 13, b"B.1", 1)]


# --- Ctrl-C ----------------------------------------------------------------------------------------------------

def long_binary(folder):
    """Four 2-byte channels of 2^20 samples each, written in one go."""
    rows = 1 << 20
    header = bytearray(36)
    header[7] = 4
    header[20:22] = (75).to_bytes(2, "big")
    table = bytearray()
    for channel in range(4):
        descriptor = bytearray(40)
        descriptor[11], descriptor[12], descriptor[14] = 1, 1, 1
        descriptor[24:28] = (channel * rows * 2).to_bytes(4, "big")
        descriptor[28:32] = (rows * 2).to_bytes(4, "big")
        table += descriptor
    samples = (np.arange(rows * 4, dtype=np.int64) % 30000).astype(">i2").tobytes()
    path = folder / "long.bin"
    path.write_bytes(bytes(header) + bytes(table) + b"\0\0" + samples)
    return path


def long_text(folder):
    points = 200000
    values = b" ".join(b"%d" % (value % 977) for value in range(points)) + b" \n"
    lines = [b"NumberOfChannels=4", b"DataPoints=%d" % points, b"SamplingInterval=100", b"DataFile=long.dat"]
    return text_recording(folder, lines, b"".join(name + b" " + values for name in (b"A", b"B", b"C", b"D")),
                          name="long")


@pytest.mark.parametrize("make, read", [
    (long_binary, recread.binrec.read),
    (long_text, recread.txtrec.read),
], ids=["binary", "text"])
def test_ctrl_c_stops_a_read_and_leaves_nothing_behind(tmp_path, monkeypatch, make, read):
    path = make(tmp_path)
    expected = read(path)
    calls = []
    original = _handles._Interruptible._progress

    def pressed(self, user, done, total):
        calls.append(done)
        if len(calls) == 1:
            os.kill(os.getpid(), signal.SIGINT)  # as Ctrl-C in the middle of the read
        return original(self, user, done, total)

    monkeypatch.setattr(_handles._Interruptible, "_progress", pressed)
    descriptors = len(os.listdir("/proc/self/fd"))
    with pytest.raises(KeyboardInterrupt):
        read(path)
    assert 1 <= len(calls) <= 2  # stopped at the next piece
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    assert len(os.listdir("/proc/self/fd")) == descriptors
    monkeypatch.undo()
    assert_same_bits(read(path), expected)
