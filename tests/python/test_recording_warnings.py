"""What a read's result does not tell reaches the user through warnings:
truncated channels, text data files with fewer lines or values than their
header declares, listed channels that no line has; each a
recread.RecordingWarning subclass carrying its detail."""

import os
import subprocess
import warnings

import numpy as np
import pytest

import recread
from recordings import binary_recording, text_recording, truncated_binary, worked_text


def short_text(folder, channels, data, name):
    keys = [b"NumberOfChannels=%d" % channels, b"DataPoints=3", b"SamplingInterval=1000", b"DataFile=%s.dat" % name]
    return text_recording(folder, keys, data, name=name.decode())


# (name, make the header, channels, the warning's class, its detail, its attributes)
TEXT_CASES = [
    ("a channel line missing", lambda f: short_text(f, 3, b"A 1 2 3 \nB 4 5 6 \n", b"lines"), None,
     recread.ShortDataWarning,
     "the data file {data} holds fewer values than the header declares (NumberOfChannels=3, DataPoints=3): "
     "2 lines for 3 channels; the last 3 of the result's 9 cells are zeros",
     {"channels": 3, "data_points": 3, "lines": 2, "short": (), "zeros": 3}),
    ("a line short of a value", lambda f: short_text(f, 2, b"A 1 2 3 \nB 4 5 \n", b"values"), None,
     recread.ShortDataWarning,
     "the data file {data} holds fewer values than the header declares (NumberOfChannels=2, DataPoints=3): "
     "line 2 (B) holds 2 values; the last of the result's 6 cells is zero",
     {"lines": 2, "short": ((2, b"B", 2),), "zeros": 1}),
    ("a listed channel short", lambda f: short_text(f, 2, b"A 1 2 3 \nB 4 5 \n", b"values"), ["b", "A"],
     recread.ShortDataWarning,
     "the data file {data} holds fewer values than the header declares (DataPoints=3): "
     "channel \"b\" (line 2) holds 2 values",
     {"short": ((2, b"B", 2),), "zeros": None}),
    ("listed channels no line has", worked_text, "A:Nope:nix:Nope", recread.UnknownChannelWarning,
     "no line of the data file {data} has the channels \"Nope\", \"nix\"; their columns are zeros",
     {"names": ("Nope", "nix")}),
    # A name is shown cut after 40 characters: a warning is of bounded length whatever the file holds.
    ("a data file of NUL bytes", lambda f: short_text(f, 2, bytes(1 << 20), b"zeros"), None,
     recread.ShortDataWarning,
     "the data file {data} holds fewer values than the header declares (NumberOfChannels=2, DataPoints=3): "
     "1 line for 2 channels; line 1 (" + "\\x00" * 40 + "...) holds 0 values; the last 6 of the result's 6 cells are zeros",
     {"lines": 1, "zeros": 6}),
    ("a long name no line has", worked_text, "A:" + "\u00c4" * 41, recread.UnknownChannelWarning,
     "no line of the data file {data} has the channel \"" + "\u00c4" * 40 + "...\"; its column is zeros",
     {"names": ("\u00c4" * 41,)}),
]


@pytest.mark.parametrize("make, channels, kind, detail, attributes", [case[1:] for case in TEXT_CASES],
                         ids=[case[0] for case in TEXT_CASES])
@pytest.mark.parametrize("read", ["read", "read_column"])
def test_a_text_read_warns_of_what_its_result_does_not_tell(tmp_path, make, channels, kind, detail, attributes, read):
    header = make(tmp_path)
    data_path = os.fsencode(recread.txtrec.info(header).data_path)
    call = (lambda: recread.txtrec.read(header, channels=channels)) if read == "read" else (
        lambda: recread.txtrec.read_column(header, 1, channels=channels))
    with pytest.warns(kind) as caught:
        call()
    (warning,) = [entry.message for entry in caught if isinstance(entry.message, recread.RecordingWarning)]
    assert isinstance(warning, recread.RecordingWarning) and isinstance(warning, UserWarning)
    assert warning.detail == detail.format(data=os.fsdecode(data_path))
    assert str(warning) == "%s: %s" % (header, warning.detail)
    assert warning.path == str(header) and warning.data_path == data_path
    for name, value in attributes.items():
        assert getattr(warning, name) == value, name
    assert caught[0].filename == __file__  # pointed at the caller's line


def test_a_truncated_channel_warns_with_its_channel_info(tmp_path):
    path = truncated_binary(tmp_path / "cut.bin")
    with pytest.warns(recread.TruncatedChannelWarning) as caught:
        data = recread.binrec.read(path)
    (warning,) = [entry.message for entry in caught]
    assert [(c.number, c.declared_samples, c.samples) for c in warning.channels] == [(3, 10, 7)]
    assert warning.path == str(path) and warning.detail == "1 of 3 channels is truncated: channel 3 declares 10 samples and holds 7"
    assert data[-1, 3] == data[6, 3]  # padded with its last sample, as before


def test_a_recording_of_many_truncated_channels_is_told_as_recread_tells_it(tmp_path):
    # 8 channels, the last 7 of them cut: the same words as recread's, at most 5 listed.
    path = binary_recording(tmp_path / "cut.bin", 75, [(1, 1, 1, list(range(10)))] * 8, cut=2 * 10 * 7 - 3)
    with pytest.warns(recread.TruncatedChannelWarning) as caught:
        recread.binrec.read(path)
    told = subprocess.run([recread._libraries.program("recread"), "read", str(path), "-q"],
                          capture_output=True, text=True, timeout=60).stderr
    assert "and 2 more channels" in str(caught[0].message)
    assert told == "recread: warning: %s\n" % caught[0].message


def test_reads_that_give_all_they_claim_do_not_warn(tmp_path):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        header = worked_text(tmp_path)
        recread.txtrec.read(header)
        recread.txtrec.read(header, channels=["b", "A"])
        recread.txtrec.read_column(header, 2)
        recread.binrec.read_window(truncated_binary(tmp_path / "cut.bin"), 0, 0, columns=[0, 1, 2])


def test_each_kind_can_be_turned_off_alone(tmp_path):
    header = short_text(tmp_path, 3, b"A 1 2 3 \n", b"one")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        warnings.simplefilter("ignore", recread.ShortDataWarning)
        recread.txtrec.read(header, channels="A:B")
    assert [type(entry.message) for entry in caught] == [recread.UnknownChannelWarning]


def test_the_unknown_channels_column_is_zeros_as_before(tmp_path):
    header = worked_text(tmp_path)
    with pytest.warns(recread.UnknownChannelWarning):
        data = recread.txtrec.read(header, channels="Nope:B")
    np.testing.assert_array_equal(data[:, 1], 0)
    np.testing.assert_array_equal(data[:, 2], recread.txtrec.read(header)[:, 2])


def recgen_cut(folder):
    """The user's case: a recgen text recording whose data file was cut
    (truncate -s 150000) within its second line."""
    recgen = os.path.join(os.environ.get("RECREAD_LIB_DIR", ""), "recgen")
    if not os.access(recgen, os.X_OK):
        pytest.skip("needs recgen beside the libraries (RECREAD_LIB_DIR)")
    header = folder / "cut.hdr"
    subprocess.run([recgen, "text", str(header), "--points", "10000"], check=True, capture_output=True)
    os.truncate(folder / "cut.dat", 150000)
    return header


def listed(channels):
    return [name for name in channels.split(":") if name] if isinstance(channels, str) else channels


def lazily(header, channels):
    with recread.open(header) as rec:
        return rec[:] if channels is None else rec[:, listed(channels)]


def by_dask(header, channels):
    with recread.open(header) as rec:
        array = rec.to_dask() if channels is None else rec.to_dask(columns=listed(channels))
    return array.compute()


def by_mne(header, channels, preload):
    raw = recread.mne.read_raw(header, preload=preload, verbose="error")
    return raw.get_data()


# Each way into a text recording, (name, read(header, channels), whether it takes a channel list).
WAYS = [
    ("txtrec.read", lambda header, channels: recread.txtrec.read(header, channels=channels), True),
    ("txtrec.read_column", lambda header, channels: recread.txtrec.read_column(header, 1, channels=channels), True),
    ("open()[...]", lazily, True),
    ("to_dask", by_dask, True),
    ("to_xarray", lambda header, channels: recread.open(header).to_xarray().values, False),
    ("plot", lambda header, channels: recread.plot(header, channels=channels), True),
    ("mne preload", lambda header, channels: by_mne(header, channels, True), False),
    ("mne on demand", lambda header, channels: by_mne(header, channels, False), False),
]
INPUTS = [(case[0], case[1], case[2]) for case in TEXT_CASES if case[3] is not recread.UnknownChannelWarning]
INPUTS.append(("a recgen recording cut", recgen_cut, None))


@pytest.mark.parametrize("make, channels", [case[1:] for case in INPUTS], ids=[case[0] for case in INPUTS])
@pytest.mark.parametrize("read, takes_list", [way[1:] for way in WAYS], ids=[way[0] for way in WAYS])
def test_every_way_in_gives_the_warning_txtrec_read_gives(tmp_path, make, channels, read, takes_list):
    if channels is not None and not takes_list:
        pytest.skip("takes no channel list")
    if "mne" in read.__code__.co_names or read is by_mne:
        pytest.importorskip("mne")
    header = make(tmp_path)
    with pytest.warns(recread.ShortDataWarning) as expected:
        recread.txtrec.read(header, channels=channels)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        read(header, channels)
    given = [entry for entry in caught if isinstance(entry.message, recread.RecordingWarning)]
    assert given, "no warning"
    (want,) = [entry.message for entry in expected if isinstance(entry.message, recread.RecordingWarning)]
    for entry in given:
        warning = entry.message
        assert type(warning) is type(want) and str(warning) == str(want)
        assert (warning.path, warning.lines, warning.short, warning.zeros) == (want.path, want.lines, want.short,
                                                                              want.zeros)
        assert entry.filename == __file__  # pointed at the caller's line


BINARY_WAYS = [
    ("binrec.read", lambda path: recread.binrec.read(path)),
    ("binrec.read_window", lambda path: recread.binrec.read_window(path, 2, 5)),
    ("open()[...]", lambda path: recread.open(path)[2:7]),
    ("to_dask", lambda path: recread.open(path).to_dask().compute()),
    ("mne preload", lambda path: recread.mne.read_raw(path, preload=True, verbose="error")),
    ("mne on demand", lambda path: recread.mne.read_raw(path, verbose="error").get_data()),
]


@pytest.mark.parametrize("read", [way[1] for way in BINARY_WAYS], ids=[way[0] for way in BINARY_WAYS])
def test_every_way_into_a_truncated_binary_recording_gives_the_warning_binrec_read_gives(tmp_path, read):
    if "mne" in read.__code__.co_names:
        pytest.importorskip("mne")
    path = truncated_binary(tmp_path / "cut.bin")
    with pytest.warns(recread.TruncatedChannelWarning) as expected:
        recread.binrec.read(path)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        read(path)
    given = [entry.message for entry in caught if isinstance(entry.message, recread.RecordingWarning)]
    assert given and all(type(warning) is recread.TruncatedChannelWarning and str(warning) == str(expected[0].message)
                         for warning in given)
