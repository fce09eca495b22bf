"""Times numpy.loadtxt and pandas.read_csv (C engine) reading a text file of
numbers laid out one sample per line, columns separated by single blanks.

usage: txtrec_baseline.py FILE ROWS COLUMNS

Prints one line per reader, "<reader> seconds=<time>", then
"fastest seconds=<time>".
"""
import sys
import time

import numpy as np
import pandas as pd


def timed(read):
    start = time.perf_counter()
    values = read()
    return time.perf_counter() - start, values


def main():
    path, rows, columns = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    results = {}
    seconds, values = timed(lambda: np.loadtxt(path, dtype=np.float64))
    assert values.shape == (rows, columns), values.shape
    results["numpy.loadtxt"] = seconds
    del values
    seconds, frame = timed(
        lambda: pd.read_csv(path, sep=" ", header=None, engine="c", dtype=np.float64).to_numpy()
    )
    assert frame.shape == (rows, columns), frame.shape
    results["pandas.read_csv"] = seconds
    for name, seconds in results.items():
        print(f"{name} seconds={seconds:.4f}")
    print(f"fastest seconds={min(results.values()):.4f}")


if __name__ == "__main__":
    main()
