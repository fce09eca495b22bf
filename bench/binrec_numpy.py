"""numpy's own decode and expansion of a binary recording, written the way a
numpy user would: every channel read with np.fromfile, converted to float64,
repeated by its scan divider, cut or padded with its last sample to the
longest channel, and stacked beside a time column into one matrix.

usage: binrec_numpy.py FILE [RUNS]

Prints "numpy seconds=<best time>" and the matrix shape.
"""
import struct
import sys
import time

import numpy as np


def read(path):
    with open(path, "rb") as f:
        header = f.read(36)
        count = header[7]
        divisor = struct.unpack(">H", header[20:22])[0]
        table = f.read(40 * count)
    rate = 76800.0
    for g in range(2, divisor + 1):
        rate = rate - rate / g
    rate = int(rate)
    data_area = 38 + 40 * count
    channels = []
    for i in range(count):
        d = table[40 * i:40 * i + 40]
        width = 1 << d[11]
        divider = d[12] * d[14]
        offset, length = struct.unpack(">II", d[24:32])
        channels.append((width, divider, data_area + offset, length // width))
    rows = max([n for _, _, _, n in channels], default=0)
    out = np.empty((count + 1, rows))  # one row per channel: column-major as the host's matrix
    out[0] = np.arange(rows) * (1000.0 / rate)
    dtypes = {1: ">u1", 2: ">u2", 4: ">i4"}
    for i, (width, divider, position, n) in enumerate(channels):
        samples = np.fromfile(path, dtype=dtypes[width], count=n, offset=position).astype(np.float64)
        expanded = np.repeat(samples, divider)[:rows]
        out[i + 1, :expanded.size] = expanded
        out[i + 1, expanded.size:] = samples[-1] if n > 0 else 0.0
    return out


def main():
    path = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        matrix = read(path)
        best = min(best, time.perf_counter() - start)
        shape = matrix.shape
        del matrix
    print(f"numpy seconds={best:.4f} shape={shape[1]}x{shape[0]}")


if __name__ == "__main__":
    main()
