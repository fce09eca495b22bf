"""A binary recording whose file changes after it was opened: every way in
reads the rows whose samples are still there as they were, and raises
recread.FileChangedError (an UnreadableBlockError) for the others, never
zeros or padding passed as good."""

import os

import numpy as np
import pytest

import recread
from recordings import binary_recording, text_recording

ROWS = 300


def three_channels(path):
    return binary_recording(path, 75, [(1, 1, 1, [(7 * k + c) % 60000 for k in range(ROWS)]) for c in (1, 2, 3)])


def cut_after_open(path, rec):
    """The file cut where the third channel's block starts."""
    os.truncate(path, rec.channels[2].data_position)


def replace_after_open(path, rec):
    """Another file of the same bytes in its place."""
    other = path.with_name("other.bin")
    other.write_bytes(path.read_bytes())
    os.replace(other, path)


# Each way in made before the file changes, as a graph or a raw object is made
# before it is computed: a read of (columns, first row, stop row).
def by_indexing(path, rec):
    return lambda columns, first, stop: rec[first:stop, columns]


def by_dask(path, rec):
    # A chunk holds the columns selected: the arrays of the selections the tests read.
    arrays = {key: rec.to_dask(chunk_rows=50, columns=list(key)) for key in [(1,), (1, 2), (1, 3)]}
    return lambda columns, first, stop: arrays[tuple(columns)][first:stop].compute()


def by_mne(path, rec):
    raw = recread.mne.read_raw(path, preload=False, verbose="error")
    return lambda columns, first, stop: raw.get_data(picks=[c - 1 for c in columns], start=first, stop=stop).T


@pytest.fixture
def recording(tmp_path):
    path = three_channels(tmp_path / "t.bin")
    recread.recording.release_handles()
    yield path
    recread.recording.release_handles()


WAYS = {"indexing": by_indexing, "to_dask": by_dask, "mne": by_mne}


@pytest.mark.parametrize("way", WAYS.values(), ids=WAYS.keys())
def test_rows_gone_from_a_cut_file_raise_and_rows_still_there_are_read(recording, way):
    if way is by_mne:
        pytest.importorskip("mne")
    with recread.open(recording) as rec:
        whole = rec[:]
        read = way(recording, rec)
        assert np.array_equal(read([1, 3], 0, ROWS), whole[:, [1, 3]])  # handles kept have read the file
        cut_after_open(recording, rec)
        assert np.array_equal(read([1, 2], 0, ROWS), whole[:, 1:3])
        with pytest.raises(recread.FileChangedError, match="channel 3: its samples are gone: the file changed "
                           "since it was opened") as raised:
            read([1, 3], 250, 260)
        assert isinstance(raised.value, recread.UnreadableBlockError)
        assert (raised.value.channel, raised.value.size) == (3, rec.channels[2].data_position)


@pytest.mark.parametrize("way", [by_dask, by_mne], ids=["to_dask", "mne"])
def test_another_file_in_its_place_is_not_read_as_the_one_opened(recording, way):
    if way is by_mne:
        pytest.importorskip("mne")
    with recread.open(recording) as rec:
        read = way(recording, rec)
        replace_after_open(recording, rec)
        with pytest.raises(recread.FileChangedError):
            read([1], 0, 10)


def text_ways(header, rec):
    """A text recording's ways in, made before its data file is cut: a read of a column."""
    arrays = {column: rec.to_dask(columns=[column]) for column in (1, 2)}
    raw = recread.mne.read_raw(header, preload=False, verbose="error")
    return {"to_dask": lambda column: arrays[column].compute()[:, 0],
            "mne": lambda column: raw.get_data(picks=[column - 1])[0]}


@pytest.mark.parametrize("way", ["to_dask", "mne"])
def test_values_gone_from_a_cut_text_data_file_raise_and_columns_still_there_are_read(tmp_path, way):
    pytest.importorskip("mne")
    header = text_recording(tmp_path, [b"NumberOfChannels=2", b"DataPoints=3", b"SamplingInterval=1000",
                                       b"DataFile=rec.dat"], b"A 1 2 3 \nB 4 5 6 \n")
    recread.recording.release_handles()
    with recread.open(header) as rec:
        whole = rec[:]
        read = text_ways(header, rec)[way]
        assert np.array_equal(read(2), whole[:, 2])  # handles kept have scanned the file
        os.truncate(tmp_path / "rec.dat", len(b"A 1 2 3 \nB 4"))
        assert np.array_equal(read(1), whole[:, 1])  # its line is whole
        with pytest.raises(recread.FileChangedError, match="column 2: 2 of its 3 values are gone: the data file "
                           ".*rec.dat changed since the recording was opened") as raised:
            read(2)
        assert (raised.value.channel, raised.value.values) == (2, 1)
    recread.recording.release_handles()


def test_a_worker_process_reads_the_file_as_it_was_when_the_graph_was_made(recording):
    distributed = pytest.importorskip("distributed")
    with recread.open(recording) as rec:
        whole = rec[:]
        still = rec.to_dask(chunk_rows=50, columns=[1, 2])
        gone = rec.to_dask(chunk_rows=50, columns=[1, 3])[250:260]
        cut_after_open(recording, rec)
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True, dashboard_address=None) as \
            cluster, distributed.Client(cluster) as client:
        assert np.array_equal(client.compute(still, sync=True), whole[:, 1:3])
        with pytest.raises(recread.FileChangedError, match="channel 3: its samples are gone"):
            client.compute(gone, sync=True)
