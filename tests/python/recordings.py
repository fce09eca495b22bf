"""Small recordings written byte by byte for the tests."""

import struct

import numpy as np
import pytest

# For tests of fixtures short of lines or values on purpose: their reads warn
# (recread.RecordingWarning), which those tests do not look at.
SHORT_ON_PURPOSE = pytest.mark.filterwarnings("ignore::recread.ShortDataWarning",
                                              "ignore::recread.UnknownChannelWarning")


def binary_recording(path, divisor, channels, cut=0):
    """channels: (width_code, divider_a, divider_b, samples) per channel, the
    samples stored big-endian in that width, blocks one after another; the
    file's last cut bytes left out (a truncated last block)."""
    header = bytearray(36)
    header[7] = len(channels)
    header[20:22] = struct.pack(">H", divisor)
    table = bytearray()
    data = bytearray()
    for width_code, divider_a, divider_b, samples in channels:
        code = {0: ">B", 1: ">H", 2: ">i"}[width_code]
        block = b"".join(struct.pack(code, value) for value in samples)
        descriptor = bytearray(40)
        descriptor[11] = width_code
        descriptor[12] = divider_a
        descriptor[14] = divider_b
        descriptor[24:28] = struct.pack(">I", len(data))
        descriptor[28:32] = struct.pack(">I", len(block))
        table += descriptor
        data += block
    contents = bytes(header) + bytes(table) + b"\0\0" + bytes(data)
    with open(path, "wb") as stream:
        stream.write(contents[:len(contents) - cut])
    return path


def patched(path, offset, value):
    """Sets the byte at offset of the file at path."""
    contents = bytearray(path.read_bytes())
    contents[offset] = value
    path.write_bytes(bytes(contents))
    return path


def descriptor_byte(channel, byte):
    """The file offset of byte of channel's descriptor (channels from 1)."""
    return 36 + 40 * (channel - 1) + byte


def worked_binary(path):
    """Two channels at R = 1024: 10, 20, 30, 40 (2 bytes) and 7, 9 (1 byte, divider 2)."""
    return binary_recording(path, 75, [(1, 1, 1, [10, 20, 30, 40]), (0, 1, 2, [7, 9])])


def truncated_binary(path):
    """Three channels of 10 rows at R = 1024: 2-byte 0..9, 1-byte with
    divider 2, and 4-byte whose block lacks its last 9 bytes (7 of 10
    samples in the file)."""
    return binary_recording(path, 75, [(1, 1, 1, list(range(10))), (0, 1, 2, [3, 1, 4, 1, 5]),
                                       (2, 1, 1, [-7, 70000, -3, 12, 99, -100000, 5, 6, 7, 8])], cut=9)


def text_recording(folder, header_lines, data=None, name="rec"):
    header = folder / (name + ".hdr")
    header.write_bytes(b"".join(line + b"\n" for line in header_lines))
    if data is not None:
        (folder / (name + ".dat")).write_bytes(data)
    return header


def worked_text(folder):
    """Two channels A and B of three points at 1000 microseconds."""
    return text_recording(
        folder,
        [b"NumberOfChannels=2", b"DataPoints=3", b"SamplingInterval=1000", b"DataFile=rec.dat"],
        b"A 1 2 3 \nB 4,5 5 6 \n")


def mixed_rate_binary(path, rows):
    """Three channels of rows rows (a multiple of 6) at R = 1200 (a time
    step no double holds exactly), random values: 2-byte, 1-byte at scan
    divider 2 and 4-byte at scan divider 6."""
    rng = np.random.default_rng(7)
    return binary_recording(path, 64, [(1, 1, 1, rng.integers(0, 60000, rows).tolist()),
                                       (0, 1, 2, rng.integers(0, 250, rows // 2).tolist()),
                                       (2, 2, 3, rng.integers(-70000, 70000, rows // 6).tolist())])


def named_text(folder, points, names=(b"Fp1", b"fp2", b"Cz", b"O1")):
    """A channel per name of points random values with fractions, at 250 microseconds."""
    rng = np.random.default_rng(8)
    lines = [name + b" " + b" ".join(b"%.3f" % value for value in rng.normal(0, 50, points)) + b" \n"
             for name in names]
    return text_recording(folder, [b"NumberOfChannels=%d" % len(names), b"DataPoints=%d" % points,
                                   b"SamplingInterval=250", b"DataFile=rec.dat"], b"".join(lines))
