"""Small recordings written byte by byte for the tests."""

import struct


def binary_recording(path, divisor, channels):
    """channels: (width_code, divider_a, divider_b, samples) per channel, the
    samples stored big-endian in that width, blocks one after another."""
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
    with open(path, "wb") as stream:
        stream.write(bytes(header) + bytes(table) + b"\0\0" + bytes(data))
    return path


def worked_binary(path):
    """Two channels at R = 1024: 10, 20, 30, 40 (2 bytes) and 7, 9 (1 byte, divider 2)."""
    return binary_recording(path, 75, [(1, 1, 1, [10, 20, 30, 40]), (0, 1, 2, [7, 9])])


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
