"""recread.mne.read_raw against full reads, and through MNE's own checks of raw readers."""

import numpy as np
import pytest

import recread
from recordings import mixed_rate_binary, named_text, truncated_binary

mne = pytest.importorskip("mne")
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")


def assert_same_bits(got, expected):
    expected = np.asarray(expected, dtype=np.float64)
    assert got.dtype == np.float64 and got.shape == expected.shape
    assert np.array_equal(got.view(np.uint64), expected.view(np.uint64))


@pytest.fixture(params=["binary", "text"])
def source(request, tmp_path):
    """(path, full read, sfreq, channel names) of each kind of recording."""
    if request.param == "binary":
        path = mixed_rate_binary(tmp_path / "long.bin", 1200)
        return path, recread.binrec.read(path), 1200.0, ["channel_1", "channel_2", "channel_3"]
    path = named_text(tmp_path, 700)
    return path, recread.txtrec.read(path), 4000.0, ["Fp1", "fp2", "Cz", "O1"]


# (start, stop, picks) of get_data, and what they take of the channels' full read
SEGMENTS = [(0, None, None), (5, 17, None), (0, 1, [1]), (300, 650, [2, 0]), (699, 700, None), (10, 11, [-1, 0])]


@pytest.mark.parametrize("preload", [False, True])
def test_raw_holds_the_full_reads_channels(source, preload):
    path, full, sfreq, names = source
    raw = recread.mne.read_raw(path, preload=preload)
    assert isinstance(raw, mne.io.BaseRaw) and raw.preload == preload
    assert raw.info["sfreq"] == sfreq and raw.ch_names == names
    assert raw.first_samp == 0 and raw.times[0] == 0 and raw.n_times == full.shape[0]
    assert raw.info["meas_date"] is None
    assert raw.get_channel_types() == ["misc"] * len(names)
    channels = full[:, 1:].T
    for start, stop, picks in SEGMENTS:
        expected = channels[:, start:stop] if picks is None else channels[picks, start:stop]
        assert_same_bits(raw.get_data(picks=picks, start=start, stop=stop), expected)
    data, times = raw[1, 3:8]
    assert_same_bits(data, channels[1:2, 3:8])
    np.testing.assert_allclose(times, np.arange(3, 8) / sfreq)


def test_segments_are_read_on_demand_and_whole_on_load(source):
    path, full, _, _ = source
    raw = recread.mne.read_raw(path)
    assert not raw.preload
    cropped = raw.copy().crop(tmin=10 / raw.info["sfreq"], tmax=40 / raw.info["sfreq"])
    assert_same_bits(cropped.get_data(), full[10:41, 1:].T)
    raw.load_data()
    assert raw.preload
    assert_same_bits(raw._data, full[:, 1:].T)


@pytest.mark.parametrize("ch_types, expected", [
    ("eeg", ["eeg"] * 3),
    (["eeg", "misc", "stim"], ["eeg", "misc", "stim"]),
    ({"b": "eog"}, ["misc", "eog", "misc"]),
])
def test_names_and_types_from_the_caller(tmp_path, ch_types, expected):
    path = mixed_rate_binary(tmp_path / "long.bin", 60)
    raw = recread.mne.read_raw(path, ch_names=["a", "b", "c"], ch_types=ch_types)
    assert raw.ch_names == ["a", "b", "c"] and raw.get_channel_types() == expected
    # Values as the recording holds them, whatever the type.
    assert_same_bits(raw.get_data(), recread.binrec.read(path)[:, 1:].T)


@pytest.mark.parametrize("arguments, message", [
    ({"ch_names": ["a"]}, "1 names for 3 channels"),
    ({"ch_types": ["eeg"]}, "1 entries for 3 channels"),
    ({"ch_types": {"x": "eeg"}}, "does not have: x"),
])
def test_names_and_types_that_do_not_fit(tmp_path, arguments, message):
    path = mixed_rate_binary(tmp_path / "long.bin", 60)
    with pytest.raises(ValueError, match=message):
        recread.mne.read_raw(path, **arguments)


def test_duplicate_names_get_running_numbers_as_in_mne(tmp_path):
    path = named_text(tmp_path, 10, names=(b"Cz", b"Cz", b"O1"))
    with pytest.warns(RuntimeWarning, match="not unique"):
        raw = recread.mne.read_raw(path)
    assert raw.ch_names == ["Cz-0", "Cz-1", "O1"]
    assert_same_bits(raw.get_data(), recread.txtrec.read(path)[:, 1:].T)


def test_truncated_channels_warn_once(tmp_path):
    path = truncated_binary(tmp_path / "t.bin")
    with pytest.warns(recread.RecordingWarning, match="truncated: channel 3 declares 10 samples and holds 7") as warned:
        raw = recread.mne.read_raw(path)
        data = raw.get_data()
    assert len(warned) == 1
    with pytest.warns(recread.RecordingWarning):
        assert_same_bits(data, recread.binrec.read(path)[:, 1:].T)


def test_mnes_own_checks_of_raw_readers(source, tmp_path, monkeypatch):
    # What MNE runs on each of its readers: preload as an array, as a
    # memory-mapped file and not at all; projections and picks in any order;
    # saving to FIF and reading it back; concatenation. (Its test module
    # looks for MNE's test data on import: in MNE_DATA, not the home folder.)
    monkeypatch.setenv("MNE_DATA", str(tmp_path))
    test_raw = pytest.importorskip("mne.io.tests.test_raw")
    path, full, _, _ = source
    raw = test_raw._test_raw_reader(recread.mne.read_raw, fname=path, ch_types="eeg", test_scaling=False)
    assert_same_bits(raw.get_data(), full[:, 1:].T)


def test_a_fif_file_keeps_every_bit_only_with_fmt_double(tmp_path):
    # MNE saves FIF samples as float32 unless fmt="double", as docs/python.md says.
    path = named_text(tmp_path, 50)
    raw = recread.mne.read_raw(path, preload=True)
    data = raw.get_data()
    assert not np.array_equal(data, data.astype(np.float32))
    for name, fmt, kept in [("default", {}, data.astype(np.float32)), ("double", {"fmt": "double"}, data)]:
        fif = tmp_path / ("%s_raw.fif" % name)
        raw.save(fif, verbose="error", **fmt)
        assert_same_bits(mne.io.read_raw_fif(fif, preload=True, verbose="error").get_data(), kept)
