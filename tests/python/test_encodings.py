"""Text in the user's encoding: a channel name typed as str selects the line
whose name displays the same, in a data file of UTF-8 or of code page 1252;
paths appear in messages as the file system has them (UTF-8 here), with
bytes that are not UTF-8 and control characters escaped."""

import os

import numpy as np
import pytest

import recread
from recread import text_header
from recordings import text_recording

KEYS = [b"NumberOfChannels=2", b"DataPoints=2", b"SamplingInterval=1000", b"DataFile=door.dat"]
ENCODINGS = {"utf-8": "Tür".encode("utf-8"), "cp1252": "Tür".encode("cp1252")}


@pytest.fixture(params=list(ENCODINGS))
def door(request, tmp_path):
    """A data file whose second line is "Tür" in the encoding of the case."""
    name = ENCODINGS[request.param]
    return text_recording(tmp_path, KEYS, b"B 1 2 \n" + name + b" 3 4 \n", name="door"), name


@pytest.mark.parametrize("channels, columns", [("Tür", [2]), (["Tür", "B"], [2, 1]), ("b:Tür", [1, 2])])
def test_a_typed_name_selects_its_line_in_either_encoding(door, channels, columns):
    header, _ = door
    every = recread.txtrec.read(header)
    np.testing.assert_array_equal(recread.txtrec.read(header, channels=channels), every[:, [0] + columns])
    np.testing.assert_array_equal(recread.txtrec.read_column(header, 1, channels=channels), every[:, columns[0]])


def test_bytes_are_taken_as_given_and_other_letters_keep_their_case(door):
    header, in_file = door
    np.testing.assert_array_equal(recread.txtrec.read(header, channels=[in_file])[:, 1], [3, 4])
    other = ENCODINGS["cp1252" if in_file == ENCODINGS["utf-8"] else "utf-8"]
    for name in (other, "TÜR"):  # the other encoding's bytes; Ü is not ü
        with pytest.warns(recread.UnknownChannelWarning) as caught:
            data = recread.txtrec.read(header, channels=[name])
        np.testing.assert_array_equal(data[:, 1], [0, 0])
    assert '"TÜR"' in str(caught[0].message)


def test_names_display_alike_in_legends_and_labels(door):
    header, in_file = door
    assert text_header.channel_names(header) == [b"B", in_file]  # the reader's bytes
    for overlay in (False, True):
        figure = recread.plot(header, channels="Tür", overlay=overlay)
        assert [line.get_label() for axes in figure.axes for line in axes.get_lines()] == ["Tür"]


# (name, the folder's name as bytes, how messages show it)
PATHS = [
    ("UTF-8", "Müller".encode("utf-8"), "Müller"),
    ("a byte that is not UTF-8", b"M\xfcller", "M\\xFCller"),
    ("a control character", b"a\x1b[2Jb", "a\\x1B[2Jb"),
]


@pytest.mark.parametrize("folder, shown", [case[1:] for case in PATHS], ids=[case[0] for case in PATHS])
def test_paths_in_messages_are_the_file_systems_bytes(tmp_path, folder, shown):
    where = tmp_path / os.fsdecode(folder)
    where.mkdir()
    header = text_recording(where, [b"NumberOfChannels=3", b"DataPoints=1", b"SamplingInterval=1000",
                                    b"DataFile=rec.dat"], b"A 1 \n")
    with pytest.warns(recread.ShortDataWarning) as caught:
        recread.txtrec.read(header)
    message = str(caught[0].message)
    assert message.startswith("%s/%s/rec.hdr: the data file %s/%s/rec.dat " % (tmp_path, shown, tmp_path, shown))
    assert caught[0].message.path == str(header)  # the path itself, as os.fsdecode gives it
    os.unlink(where / "rec.dat")
    with pytest.raises(FileNotFoundError) as failed:
        recread.txtrec.read(header)
    assert failed.value.filename == os.fsdecode(os.fsencode(where / "rec.dat"))  # round-trips to the bytes
    assert "%s/%s/rec.dat" % (tmp_path, shown) in failed.value.detail.text
