"""What a read's result does not tell reaches the user through warnings:
truncated channels, text data files with fewer lines or values than their
header declares, listed channels that no line has; each a
recread.RecordingWarning subclass carrying its detail."""

import os
import warnings

import numpy as np
import pytest

import recread
from recordings import text_recording, truncated_binary, worked_text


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
    assert warning.path == str(path) and warning.detail.startswith("truncated channel 3 (10 samples declared")
    assert data[-1, 3] == data[6, 3]  # padded with its last sample, as before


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
