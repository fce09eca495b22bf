"""A binary recording whose file changes after it was opened: every way in
reads the rows whose samples are still there as they were, and raises
recread.FileChangedError (an UnreadableBlockError) for the others, never
zeros or padding passed as good."""

import os

import numpy as np
import pytest

import recread
from recordings import binary_recording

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
