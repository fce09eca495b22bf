import numpy as np
import pytest

import recread
from recread import text_header
from recordings import SHORT_ON_PURPOSE, text_recording, worked_binary

HEADER = [b"NumberOfChannels=2", b"DataPoints=2", b"SamplingInterval=1000", b"DataFile=rec.dat"]


@pytest.mark.parametrize("data, names", [
    (b"Fp1 1 2 \nFp2 3 4 \n", [b"Fp1", b"Fp2"]),
    (b"Fp1 1 2 \r\nFp2\r 3 4 \r\n", [b"Fp1", b"Fp2"]),           # carriage returns are ignored
    (b" 1 2 \nB 3 4 \n", [b"B"]),                                # a line starting with a blank has no name
    (b"A\nB 3 4 \n", [b"B"]),                                    # a token ended by the line feed is dropped
    (b"A 1 2 \nB 5", [b"A", b"B"]),                              # the last line needs no line feed
    (b"a,b 1 2 \nx\ty 3 4 \n", [b"a.b", b"x\ty"]),               # comma read as full stop, tab part of it
    (b"A " + b"1 " * 700000 + b"\nB 2 \n", [b"A", b"B"]),       # a line longer than a read block
    (b"", []),
])
@SHORT_ON_PURPOSE
def test_channel_names_are_the_names_the_reader_selects(tmp_path, data, names):
    header = text_recording(tmp_path, HEADER, data)
    assert text_header.channel_names(header) == names
    for name in names:  # each found name selects a line: its column is not left at 0
        assert np.any(recread.txtrec.read(header, channels=[name])[:, 1] != 0)


@pytest.mark.parametrize("header, lines, expected", [
    ("sub/rec.hdr", [b"DataFile=a.dat"], b"sub/a.dat"),
    ("sub\\rec.hdr", [b"datafile=a.dat"], b"sub\\a.dat"),       # any case of the key; a backslash is a folder
    ("rec.hdr", [b"DataFile=a.dat", b"==DataFile==b.dat=c"], b"b.dat"),  # the last line counts; runs of "="
    ("rec.hdr", [b"DataFile = a.dat"], None),                       # blanks make another key
])
def test_data_file_is_where_the_reader_looks(tmp_path, monkeypatch, header, lines, expected):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "sub").mkdir()
    (tmp_path / header).write_bytes(b"".join(line + b"\n" for line in HEADER[:3] + lines))
    assert text_header.data_file(header) == expected
    if expected is not None:
        (tmp_path / expected.decode()).write_bytes(b"A 1 2 \nB 3 4 \n")
        np.testing.assert_array_equal(recread.txtrec.read(header)[:, 1:], [[1, 3], [2, 4]])


def test_is_text_header_by_extension_or_content(tmp_path):
    cases = {
        "a.HDR": b"anything",
        "plain": b"[Common Infos]\r\nDataFile=x.dat\n",
        "keyfirst": b"numberofchannels=2\n",
    }
    for name, content in cases.items():
        (tmp_path / name).write_bytes(content)
        assert text_header.is_text_header(tmp_path / name), name
    others = {"notes.txt": b"hello\nDataFile=x\n", "blank-key": b"Data File=x\n", "empty": b""}
    for name, content in others.items():
        (tmp_path / name).write_bytes(content)
        assert not text_header.is_text_header(tmp_path / name), name
    assert not text_header.is_text_header(worked_binary(tmp_path / "w.bin"))
    assert not text_header.is_text_header(tmp_path)
    assert not text_header.is_text_header(tmp_path / "missing")
