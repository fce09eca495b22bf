"""recread.open: indexing, windows, dask and xarray arrays against full reads, bit for bit."""

import os
import pickle
import warnings

import numpy as np
import pytest

import recread
from recread import _results, recording
from recordings import (SHORT_ON_PURPOSE, binary_recording, mixed_rate_binary, named_text, text_recording,
                        truncated_binary)

ROWS = 240
POINTS = 60


def assert_same_bits(got, expected):
    got, expected = np.asarray(got), np.asarray(expected, dtype=np.float64)
    assert got.dtype == np.float64 and got.shape == expected.shape
    assert np.array_equal(got.view(np.uint64), expected.view(np.uint64))


def long_binary(folder):
    return mixed_rate_binary(folder / "long.bin", ROWS)


def long_text(folder):
    return named_text(folder, POINTS)


@pytest.fixture(params=["binary", "text"])
def source(request, tmp_path):
    """(path, full read) of each kind of recording."""
    if request.param == "binary":
        path = long_binary(tmp_path)
        return path, recread.binrec.read(path)
    path = long_text(tmp_path)
    return path, recread.txtrec.read(path)


@pytest.fixture(params=["one span", "many spans"])
def spans(request, monkeypatch):
    # Small blocks and gaps cut scattered row selections into many reads.
    if request.param == "many spans":
        monkeypatch.setattr(recording, "_BLOCK_BYTES", 8 * 4 * 5)
        monkeypatch.setattr(recording, "_GAP_ROWS", 2)


# Indices as functions of the shape (n rows, m columns), applied to the recording and to its full read.
INDICES = [
    lambda n, m: slice(10, 20),
    lambda n, m: (slice(10, 20), [0, 3, 2, 3]),
    lambda n, m: slice(None, None, 7),
    lambda n, m: (slice(3, None, 13), slice(1, None)),
    lambda n, m: slice(-5, None),
    lambda n, m: slice(None, None, -3),
    lambda n, m: (slice(n - 2, 2, -9), [-1, 0]),
    lambda n, m: slice(5, 2),
    lambda n, m: slice(-3, 10**9),
    lambda n, m: slice(10**9, None),
    lambda n, m: 7,
    lambda n, m: -1,
    lambda n, m: (3, 2),
    lambda n, m: (slice(None), -1),
    lambda n, m: (Ellipsis, 1),
    lambda n, m: (4, Ellipsis),
    lambda n, m: ([5, 1, 1, n - 1, 9, 40], slice(2, 0, -1)),
    lambda n, m: ([5, 1, 1, n - 1], [2, 0, 3, 0]),  # lists in both axes pair up
    lambda n, m: ([5, n - 2, 1], [-1]),
    lambda n, m: np.arange(n) % 3 == 1,
    lambda n, m: (np.array([0, n - 1]), np.arange(m) < 2),
    lambda n, m: (slice(None, None, 50), np.arange(m) != 1),
    lambda n, m: (slice(None, None, 2), slice(None, None, -1)),
    lambda n, m: (slice(None), []),
    lambda n, m: [],
]


@pytest.mark.parametrize("index", INDICES)
def test_indexing_gives_the_full_reads_cells(source, spans, index):
    path, full = source
    key = index(*full.shape)
    with recread.open(path) as rec:
        assert rec.shape == full.shape and len(rec) == full.shape[0]
        assert_same_bits(rec[key], full[key])


BAD_INDICES = [
    (lambda n, m: n, IndexError, "out of bounds for axis 0"),
    (lambda n, m: -n - 1, IndexError, "out of bounds for axis 0"),
    (lambda n, m: (0, m), IndexError, "out of bounds for axis 1"),
    (lambda n, m: [0, n], IndexError, "out of bounds"),
    (lambda n, m: ([1, 2, 3], [0, 1]), IndexError, "shape mismatch"),
    (lambda n, m: (0, 0, 0), IndexError, "too many indices"),
    (lambda n, m: (Ellipsis, Ellipsis), IndexError, "single ellipsis"),
    (lambda n, m: None, IndexError, "no new axes"),
    (lambda n, m: 1.5, IndexError, "valid indices"),
    (lambda n, m: np.ones(3, dtype=bool), IndexError, "boolean index"),
]


@pytest.mark.parametrize("index, error, message", BAD_INDICES)
def test_indices_outside_the_recording_are_refused(source, index, error, message):
    path, full = source
    with recread.open(path) as rec, pytest.raises(error, match=message):
        rec[index(*full.shape)]


def test_binary_recording_figures_and_no_names(tmp_path):
    path = long_binary(tmp_path)
    with recread.open(path) as rec:
        assert isinstance(rec, recording.BinaryRecording)
        assert rec.base_rate == 1200 and rec.info == recread.binrec.info(path)
        assert [channel.scan_divider for channel in rec.channels] == [1, 2, 6]
        with pytest.raises(IndexError, match="no names"):
            rec[:, "ch1"]


def test_text_channels_by_name_are_the_readers_selection(tmp_path):
    path = long_text(tmp_path)
    full = recread.txtrec.read(path)
    with recread.open(path) as rec:
        assert isinstance(rec, recording.TextRecording) and rec.sampling_interval == 250
        assert rec.channel_names == ("Fp1", "fp2", "Cz", "O1")
        selected = recread.txtrec.read(path, channels=["CZ", "Fp1"])
        assert_same_bits(rec[:, "fP1"], full[:, 1])
        assert_same_bits(rec[2:9, b"cz"], full[2:9, 3])
        assert_same_bits(rec[::-4, ["CZ", 0, "Fp1", "cz"]],
                         np.column_stack([selected[:, 1], full[:, 0], selected[:, 2], selected[:, 1]])[::-4])
        with pytest.raises(KeyError) as missing:
            rec[:, "Fp3"]
        assert str(missing.value) == "'Fp3': %s has no channel of that name; its channels are Fp1, fp2, Cz, O1" % path
    # Many channels: the first twelve are named, and how many there are.
    many = text_recording(tmp_path, [b"NumberOfChannels=30", b"DataPoints=1", b"SamplingInterval=1000",
                                     b"DataFile=many.dat"],
                          b"".join(b"E%d 1 \n" % k for k in range(1, 31)), name="many")
    with recread.open(many) as rec, pytest.raises(KeyError) as missing:
        rec[:, ["E1", "Fz2"]]
    assert missing.value.channel_names == tuple("E%d" % k for k in range(1, 31))
    assert str(missing.value).endswith("its channels are E1, E2, E3, E4, E5, E6, E7, E8, E9, E10, E11, E12, "
                                       "... (30 in all)")


@SHORT_ON_PURPOSE
def test_text_names_where_the_lines_do_not_fill_whole_columns(tmp_path):
    # A's values run on into the unnamed line, B starts column 2, C starts
    # mid-column: the full read's column 3 has no name of its own.
    path = text_recording(tmp_path, [b"NumberOfChannels=3", b"DataPoints=3", b"SamplingInterval=1000",
                                     b"DataFile=rec.dat"], b"A 1 2 \n 3 \nB 4 \nC 5 6 7 8 \n")
    full = recread.txtrec.read(path)
    with recread.open(path) as rec:
        assert rec.channel_names == ("A", "B", "channel_3")
        assert_same_bits(rec[:, "a"], full[:, 1])
        assert_same_bits(rec[:, "channel_3"], full[:, 3])
        assert_same_bits(rec[:, ["C", "B"]], recread.txtrec.read(path, channels=["C", "B"])[:, 1:])
        xr = rec.to_xarray()
        assert list(xr["channel"].values) == ["A", "B", "channel_3"]


@pytest.mark.parametrize("rows", [1, 7, 60, 1000])
@pytest.mark.parametrize("columns, picked", [(slice(None), slice(None)), ([2, 0], [2, 0]), (-1, -1)])
def test_windows_cover_the_full_read(source, rows, columns, picked):
    path, full = source
    with recread.open(path) as rec:
        windows = list(rec.windows(rows, columns))
    assert all(len(window) <= rows for window in windows)
    assert len(windows) == -(-full.shape[0] // rows)
    assert_same_bits(np.concatenate(windows), full[:, picked])


def test_windows_hold_at_least_one_row(source):
    with recread.open(source[0]) as rec, pytest.raises(ValueError, match="at least one row"):
        next(rec.windows(0))


@pytest.mark.parametrize("chunk_rows", [None, 1, 25, 10**6])
@pytest.mark.parametrize("columns, picked", [(slice(None), slice(None)), ([3, 0, 3], [3, 0, 3]), (2, 2)])
def test_dask_arrays_are_the_full_read(source, chunk_rows, columns, picked):
    path, full = source
    with recread.open(path) as rec:
        if rec.kind == "text" and chunk_rows is not None and chunk_rows < full.shape[0]:
            with pytest.raises(ValueError, match="whole columns"):
                rec.to_dask(chunk_rows)
            return
        array = rec.to_dask(chunk_rows, columns)
    expected = full[:, picked]
    if rec.kind == "binary":
        step = chunk_rows or full.shape[0]
        assert array.chunks[0] == tuple(min(step, full.shape[0] - first) for first in range(0, full.shape[0], step))
    else:
        assert array.chunks[0] == (full.shape[0],)  # a chunk per column: one line of the data file
        assert array.ndim == 1 or array.chunks[1] == (1,) * expected.shape[1]
    # Chunks open the file by path: the array computes after the recording
    # is closed and after a trip through pickle.
    assert_same_bits(array.compute(scheduler="sync"), expected)
    assert_same_bits(pickle.loads(pickle.dumps(array)).compute(scheduler="threads"), expected)
    assert_same_bits(array[5:9].compute(scheduler="sync"), expected[5:9])


@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_dask_on_a_distributed_cluster(tmp_path):
    distributed = pytest.importorskip("distributed")
    binary, text = long_binary(tmp_path), long_text(tmp_path)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=False, dashboard_address=None) as \
            cluster, distributed.Client(cluster) as client:
        with recread.open(binary) as rec:
            means = rec.to_dask(chunk_rows=16, columns=slice(1, None)).mean(axis=0)
        with recread.open(text) as rec:
            whole = rec.to_dask()
        got_means, got_whole = client.compute([means, whole], sync=True)
    np.testing.assert_allclose(got_means, recread.binrec.read(binary)[:, 1:].mean(axis=0), rtol=1e-12)
    assert_same_bits(got_whole, recread.txtrec.read(text))


def test_xarray_has_the_channels_with_time_and_names(source):
    path, full = source
    with recread.open(path) as rec:
        array = rec.to_xarray()
        names = list(rec.channel_names) if rec.kind == "text" else ["channel_1", "channel_2", "channel_3"]
    assert array.dims == ("time", "channel") and array.chunks is not None  # dask-backed
    assert list(array["channel"].values) == names and array["time"].attrs["units"] == "ms"
    assert_same_bits(array["time"].values, full[:, 0])
    assert_same_bits(array.values, full[:, 1:])
    assert_same_bits(array.sel(channel=names[1]).values, full[:, 2])


def test_a_closed_recording_releases_its_file(source):
    path, full = source
    before = len(os.listdir("/proc/self/fd"))
    with recread.open(path) as rec:
        assert_same_bits(rec[:3, 1], full[:3, 1])  # a text recording opens its data file on reading
        assert not rec.closed
    assert rec.closed and len(os.listdir("/proc/self/fd")) == before
    for use in (lambda: rec[0], lambda: next(rec.windows(2)), lambda: rec.to_dask()):
        with pytest.raises(ValueError, match="closed recording"):
            use()
    rec.close()  # again: nothing happens


# Rewrites of one binary file: into another size, and into the same size at
# another base rate (1024 Hz, then 1200 Hz), where only the file's
# modification time tells the two apart.
REWRITES = {
    "another size": (75, [(1, 1, 1, [4, 5, 6, 7]), (0, 1, 1, [8, 9, 10, 11])]),
    "the same size": (64, [(1, 1, 1, [4, 5, 6])]),
}


@pytest.mark.parametrize("rewrite", REWRITES.values(), ids=REWRITES.keys())
def test_kept_handles_follow_a_changed_file(tmp_path, rewrite):
    path = tmp_path / "w.bin"
    binary_recording(path, 75, [(1, 1, 1, [1, 2, 3])])
    with recread.open(path) as rec:
        first = rec.to_dask(chunk_rows=2).compute(scheduler="sync")
    binary_recording(path, *rewrite)
    os.utime(path, ns=(1, 1))  # another stamp, however fast the rewrite
    with recread.open(path) as rec:
        second = rec.to_dask(chunk_rows=2).compute(scheduler="sync")
        rate = rec.base_rate
    assert_same_bits(first[:, 1], [1, 2, 3])
    assert_same_bits(second, recread.binrec.read(path))
    assert second[1, 0] == pytest.approx(1000 / rate)
    recording.release_handles()


def test_a_text_column_follows_its_rewritten_data_file(tmp_path):
    lines = [b"NumberOfChannels=2", b"DataPoints=3", b"SamplingInterval=1000", b"DataFile=rec.dat"]
    header = text_recording(tmp_path, lines, b"A 1 2 3 \nB 4 5 6 \n")
    with recread.open(header) as rec:
        assert_same_bits(rec[:, 2], [4, 5, 6])  # the handle keeps its scan of the data file
        (tmp_path / "rec.dat").write_bytes(b"A 1000 2000 3000 \nB 7 8 9 \n")
        os.utime(tmp_path / "rec.dat", ns=(1, 1))
        assert_same_bits(rec[:, 2], [7, 8, 9])
        assert_same_bits(rec[:, 1], [1000, 2000, 3000])


def test_dask_chunks_open_the_file_by_its_absolute_path(source, tmp_path, monkeypatch):
    path, full = source
    monkeypatch.chdir(path.parent)
    with recread.open(path.name) as rec:
        array = rec.to_dask()
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    monkeypatch.chdir(elsewhere)
    assert_same_bits(array.compute(scheduler="sync"), full)


def test_reads_of_truncated_channels_warn_at_the_callers_line(tmp_path):
    path = truncated_binary(tmp_path / "t.bin")
    with recread.open(path) as rec:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            rec[:, 1:3]
            list(rec.windows(4, 2))
        assert caught == []
        with pytest.warns(recread.RecordingWarning, match="truncated: channel 3 declares 10 samples and holds 7") as warned:
            rec[2:5, [0, 3]]
            next(rec.windows(4))
            rec.to_dask()
        assert [os.path.basename(warning.filename) for warning in warned] == ["test_recording.py"] * 3


def test_results_beyond_the_memory_the_process_can_have_are_refused(source, monkeypatch):
    path, full = source
    monkeypatch.setattr(_results, "CHECKED_BYTES", 0)
    monkeypatch.setattr(_results, "available_memory", lambda: 8 * 2 * full.shape[1])
    with recread.open(path) as rec:
        assert_same_bits(rec[-2:], full[-2:])
        with pytest.raises(recread.RecordingMemoryError, match=r"a result of %d x %d doubles .* read it in windows"
                           % full.shape) as caught:
            rec[:]
        assert caught.value.detail.value == full.size * 8


def test_open_refuses_what_is_no_recording(tmp_path):
    with pytest.raises(FileNotFoundError):
        recread.open(tmp_path / "missing.bin")
    (tmp_path / "short.bin").write_bytes(b"\0" * 20)
    with pytest.raises(recread.TruncatedRecordingError):
        recread.open(tmp_path / "short.bin")
