"""Reads a MAT-file 7.3 lazily, as a user of h5py and dask does: one-minute
windows of rows (every column) against a read of every row, each from a
cold page cache (the file's pages dropped with posix_fadvise first).

usage: /usr/bin/python3 bench/mat73_windows.py FILE ROWS_PER_MINUTE
prints key=value lines: minute_s (the median of five places), minute_reads,
whole_s, chunks, dask_minute_s (the mean of each column over a minute
through dask.array.from_array, on dask's threaded scheduler), dask_threads
(that scheduler's threads: the cores this process may use), and checks that the windows are the
matching rows of the whole read's pieces.
"""
import os
import statistics
import sys
import time

import h5py
import numpy as np


def drop_from_cache(path):
    with open(path, "rb") as stream:
        os.posix_fadvise(stream.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)


def main():
    path, minute = sys.argv[1], int(sys.argv[2])
    with h5py.File(path, "r") as f:
        data = f["data"]  # HDF5 order: columns x rows
        columns, rows = data.shape
        print(f"chunks={data.chunks}")
        places = [int(rows * share) for share in (0.1, 0.3, 0.5, 0.7, 0.9)]
        places = [min(first, rows - minute) for first in places]
        seconds = []
        windows = []
        for first in places:
            drop_from_cache(path)
            start = time.perf_counter()
            window = data[:, first:first + minute]
            seconds.append(time.perf_counter() - start)
            windows.append(window)
        print("minute_s=%.4f" % statistics.median(seconds))
        print("minute_reads=" + ",".join("%.4f" % s for s in seconds))

        import dask.array
        import dask.system

        print("dask_threads=%d" % dask.system.CPU_COUNT)

        drop_from_cache(path)
        lazy = dask.array.from_array(data, chunks=(columns, data.chunks[1] * 8))
        start = time.perf_counter()
        means = lazy[:, places[2]:places[2] + minute].mean(axis=1).compute()
        print("dask_minute_s=%.4f" % (time.perf_counter() - start))
        if not np.allclose(means, windows[2].mean(axis=1), rtol=1e-12, equal_nan=True):
            raise SystemExit("the dask window differs from h5py's")

        drop_from_cache(path)
        step = data.chunks[1] * 8
        start = time.perf_counter()
        for first in range(0, rows, step):
            piece = data[:, first:first + step]
            for place, window in zip(places, windows):
                # The windows inside this piece are its matching rows.
                if first <= place and place + minute <= first + step:
                    if piece[:, place - first:place - first + minute].tobytes() != window.tobytes():
                        raise SystemExit("a window differs from the whole read's rows")
        print("whole_s=%.2f" % (time.perf_counter() - start))


if __name__ == "__main__":
    main()
