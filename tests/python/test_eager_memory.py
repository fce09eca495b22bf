"""Eager reads ask the reading core what the process can have and refuse a
result beyond it (RecordingMemoryError naming both sizes) instead of being
ended by the kernel: run in a memory control group of 256 MiB."""

import struct

import pytest

from memory_group import memory_group, run_in_group

LIMIT = 256 << 20
ROWS = 40_000_000  # one 1-byte channel: a 40 MB file, a result of 640 MB
WIDE = 5_000_000   # eight 1-byte channels: a 40 MB file whose rows' times fit, a result of 360 MB


def binary(path, channels, rows):
    """channels 1-byte channels of rows zero samples each."""
    header = bytearray(36)
    header[7] = channels
    header[20:22] = struct.pack(">H", 75)
    table = bytearray()
    for channel in range(channels):
        descriptor = bytearray(40)
        descriptor[12] = descriptor[14] = 1
        descriptor[24:28] = struct.pack(">I", channel * rows)
        descriptor[28:32] = struct.pack(">I", rows)
        table += descriptor
    with open(path, "wb") as stream:
        stream.write(bytes(header) + bytes(table) + b"\0\0")
        stream.truncate(36 + 40 * channels + 2 + channels * rows)


@pytest.fixture(scope="module")
def big(tmp_path_factory):
    folder = tmp_path_factory.mktemp("big")
    binary(folder / "big.bin", 1, ROWS)
    binary(folder / "wide.bin", 8, WIDE)
    # The header declares the result; a data file of one short line is enough.
    text = folder / "big.hdr"
    text.write_bytes(b"NumberOfChannels=2\nDataPoints=%d\nSamplingInterval=1000\nDataFile=big.dat\n" % ROWS)
    (folder / "big.dat").write_bytes(b"A 1 2 3 \n")
    return folder


# (way in, the call, the shape of the result refused)
CASES = [
    ("binrec.read", "recread.binrec.read(%(bin)r)", (ROWS, 2)),
    ("binrec.read_window", "recread.binrec.read_window(%(bin)r, 0, %(rows)d - 1)", (ROWS - 1, 2)),
    ("open()[:]", "recread.open(%(bin)r)[:]", (ROWS, 2)),
    ("mne preload", "recread.mne.read_raw(%(wide)r, preload=True)", (WIDE, 9)),
    ("mne times", "recread.mne.read_raw(%(bin)r)", (ROWS, 1)),
    ("mne get_data", "recread.mne.read_raw(%(wide)r, verbose='error').get_data()", (WIDE, 8)),
    ("txtrec.read", "recread.txtrec.read(%(hdr)r)", (ROWS, 3)),
    ("txtrec.read_column", "recread.txtrec.read_column(%(hdr)r, 1)", (ROWS, 1)),
]


@pytest.mark.parametrize("call, shape", [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_an_eager_read_beyond_the_memory_group_is_refused(big, call, shape):
    code = """
import warnings
warnings.simplefilter("ignore")
import recread, recread.mne
try:
    %s
except recread.RecordingMemoryError as error:
    print("refused:", error)
else:
    print("read")
print("small:", recread.binrec.read_window(%r, 0, 1000).shape)
""" % (call % {"bin": str(big / "big.bin"), "wide": str(big / "wide.bin"), "hdr": str(big / "big.hdr"), "rows": ROWS},
       str(big / "big.bin"))
    with memory_group(LIMIT) as (folder, reason):
        if folder is None:
            pytest.skip(reason)
        done = run_in_group(folder, code)
    assert done.returncode == 0, (done.returncode, done.stderr[-2000:])
    rows, columns = shape
    assert done.stdout.startswith("refused: a result of %d x %d doubles (%.1f GB) is more than the "
                                  % (rows, columns, rows * columns * 8 / 1e9)), done.stdout
    assert "this process can have" in done.stdout
    assert "small: (1000, 2)" in done.stdout
