"""Lazy reads of a day-long binary recording from Python: one-minute windows
against a read of every row, and the mean of each channel with dask on a
local cluster of worker processes.

usage: /usr/bin/python3 bench/lazy_recording.py [--folder DIR] [--hours H] [--workers N]
                                                [--chunk-rows N] [--keep]

Writes DIR/day.bin (default: a new folder under build/), unless it is there
already from a run with --keep: 64 channels at a base rate of 1024 rows per
second, 16 of 2-byte samples at every row, 16 of 2-byte samples at every
4th, 16 of 1-byte samples at every 8th and 16 of 4-byte samples at every
16th, lasting H hours (default 24: 88,473,600 rows, a file of 4.1 GB whose
full read, 65 columns of doubles, is 46 GB). Then prints the cores this
process may use and the threads of each read, and:

- every row read window by window (a full read in memory does not fit on a
  machine of less than 46 GB): the time of the reads alone;
- one-minute windows (61,440 rows) at five places, each in a recording
  opened for it, of every column and of three, and the median's share of
  the read of every row;
- the mean of each channel by to_dask on a local cluster of N worker
  processes (default 4, one thread each): the time against the read of
  every row, and each worker's peak resident memory and what it held before.

"Cold" figures drop the file's pages from the page cache first
(posix_fadvise), "warm" ones read it from there. The dask means are checked
against the means of the window-by-window read.
"""

import argparse
import os
import resource
import shutil
import statistics
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE_ROOT = os.path.join(HERE, "..", "python")
sys.path.insert(0, PACKAGE_ROOT)
import recread  # noqa: E402

BASE_RATE_DIVISOR = 75  # 1024 rows per second
RATE = 1024
# (channels, width code, divider a, divider b) of the recording
GROUPS = [(16, 1, 1, 1), (16, 1, 2, 2), (16, 0, 2, 4), (16, 2, 4, 4)]
MINUTE = 60 * RATE
SAMPLES_PER_BLOCK = 1 << 23


def channel_table(rows):
    """(width code, divider a, divider b, samples) per channel."""
    table = []
    for count, code, a, b in GROUPS:
        table += [(code, a, b, -(-rows // (a * b)))] * count
    return table


def write_recording(path, rows):
    table = channel_table(rows)
    header = bytearray(36)
    header[7] = len(table)
    header[20:22] = BASE_RATE_DIVISOR.to_bytes(2, "big")
    descriptors = bytearray()
    offset = 0
    for code, a, b, samples in table:
        length = samples << code
        if offset + length > 2**32 - 1:
            raise SystemExit("a recording of %d rows does not fit the format's 32-bit block offsets" % rows)
        descriptor = bytearray(40)
        descriptor[11], descriptor[12], descriptor[14] = code, a, b
        descriptor[24:28] = offset.to_bytes(4, "big")
        descriptor[28:32] = length.to_bytes(4, "big")
        descriptors += descriptor
        offset += length
    needed = 38 + len(descriptors) + offset
    free = shutil.disk_usage(os.path.dirname(path)).free
    if needed + (2 << 30) > free:
        raise SystemExit("%s: %.1f GB needed, %.1f GB free" % (path, needed / 1e9, free / 1e9))
    rng = np.random.default_rng(1)
    dtypes = {0: ">u1", 1: ">u2", 2: ">i4"}
    with open(path + ".partial", "wb") as out:
        out.write(bytes(header) + bytes(descriptors) + b"\0\0")
        for number, (code, a, b, samples) in enumerate(table):
            period = 200.0 + 37 * number  # samples per cycle of the channel's wave
            for first in range(0, samples, SAMPLES_PER_BLOCK):
                position = np.arange(first, min(first + SAMPLES_PER_BLOCK, samples), dtype=np.float64)
                wave = np.sin(position * (2 * np.pi / period)) * (100 if code == 0 else 20000)
                noise = rng.integers(-20, 20, len(position))
                centre = 120 if code == 0 else (30000 if code == 1 else 0)
                out.write((wave + noise + centre).astype(dtypes[code]).tobytes())
        out.flush()
        os.fsync(out.fileno())
    os.replace(path + ".partial", path)


def cores():
    """The cores this process may use (its affinity)."""
    return len(os.sched_getaffinity(0))


def reader_threads():
    """The threads a reader call uses here, as the readers count them:
    RECREAD_THREADS, or the cores this process may use, at most 16."""
    setting = os.environ.get("RECREAD_THREADS", "")
    return int(setting) if setting.isdigit() and 1 <= int(setting) <= 64 else min(cores(), 16)


def threads_text(count):
    return "%d thread%s" % (count, "" if count == 1 else "s")


def drop_from_cache(path):
    with open(path, "rb") as stream:
        os.posix_fadvise(stream.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)


def every_row(rec, window_rows):
    """Seconds spent in reads of every row, window by window, and the channels' sums."""
    reading = 0.0
    sums = np.zeros(rec.shape[1] - 1)
    windows = rec.windows(window_rows)
    while True:
        start = time.perf_counter()
        window = next(windows, None)
        reading += time.perf_counter() - start
        if window is None:
            return reading, sums
        sums += window[:, 1:].sum(axis=0)


def minute_windows(path, cold, columns=slice(None)):
    """Seconds of rec[first:first + MINUTE, columns] at five places, each
    in a recording opened for it (and the open's time)."""
    seconds = []
    for share in (0.1, 0.3, 0.5, 0.7, 0.9):
        if cold:
            drop_from_cache(path)
        start = time.perf_counter()
        with recread.open(path) as rec:
            first = int(rec.shape[0] * share)
            opened = time.perf_counter()
            window = rec[first:first + MINUTE, columns]
            seconds.append((time.perf_counter() - opened, opened - start))
        assert window.shape[0] == MINUTE
    return statistics.median(read for read, _ in seconds), seconds


def _reset_peak():
    # Writing 5 to clear_refs starts the peak resident size (VmHWM) anew.
    try:
        with open("/proc/self/clear_refs", "w") as stream:
            stream.write("5")
    except OSError:
        pass
    return _resident()


def _resident():
    fields = {}
    with open("/proc/self/status") as stream:
        for line in stream:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return int(fields["VmRSS"].split()[0]) * 1024, int(fields["VmHWM"].split()[0]) * 1024


def dask_means(path, workers, chunk_rows, cold):
    from distributed import Client, LocalCluster

    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [os.path.abspath(PACKAGE_ROOT),
                                                             os.environ.get("PYTHONPATH")]))
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=":0") as cluster, \
            Client(cluster) as client:
        with recread.open(path) as rec:
            channels = rec.to_dask(chunk_rows, columns=slice(1, None))
        means = channels.mean(axis=0)
        client.run(lambda: __import__("recread"))  # every worker has the package loaded before the clock starts
        before = client.run(_reset_peak)
        if cold:
            drop_from_cache(path)
        start = time.perf_counter()
        result = means.compute()
        seconds = time.perf_counter() - start
        after = client.run(_resident)
    memory = [(before[worker][0], after[worker][1]) for worker in sorted(after)]
    return seconds, result, memory, (channels.numblocks[0], channels.chunks[0][0])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--folder")
    parser.add_argument("--hours", type=float, default=24.0)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--chunk-rows", type=int)
    parser.add_argument("--keep", action="store_true", help="leave the recording for the next run")
    arguments = parser.parse_args()
    folder = arguments.folder or tempfile.mkdtemp(prefix="lazy-bench-", dir=os.path.join(HERE, "..", "build"))
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "day.bin")
    rows = int(arguments.hours * 3600 * RATE)
    try:
        if not os.path.exists(path) or recread.binrec.info(path).rows != rows:
            start = time.perf_counter()
            write_recording(path, rows)
            print("wrote %s in %.0f s" % (path, time.perf_counter() - start))
        with recread.open(path) as rec:
            size = rec.info.file_size
            print("recording: %d rows x %d channels at %d rows/s (%.1f h), file %.2f GB, full read %.1f GB"
                  % (rec.shape[0], rec.shape[1] - 1, rec.base_rate, rec.shape[0] / rec.base_rate / 3600, size / 1e9,
                     rec.size * 8 / 1e9))
            print("on %d cores: this process's reads on %s each; the to_dask workers: %d processes of 1 thread, "
                  "each read in them on %s" % (cores(), threads_text(reader_threads()), arguments.workers,
                                               threads_text(reader_threads())))
            window_rows = 1 << 20
            figures = {}
            for cold in (True, False):
                state = "cold" if cold else "warm"
                if cold:
                    drop_from_cache(path)
                every, sums = every_row(rec, window_rows)
                print("every row, %s, windows of %d rows: %.2f s (%.2f GB/s of result)"
                      % (state, window_rows, every, rec.size * 8 / 1e9 / every))
                for label, columns in (("all 65 columns", slice(None)), ("columns [0, 3, 5]", [0, 3, 5])):
                    median, seconds = minute_windows(path, cold, columns)
                    print("one-minute window, %s, %s: median %.4f s / every row %.2f s = %.3f %% (reads %s s; opens %s s)"
                          % (state, label, median, every, 100 * median / every,
                             ", ".join("%.4f" % read for read, _ in seconds),
                             ", ".join("%.4f" % opened for _, opened in seconds)))
                figures[state] = every
        means_expected = sums / rows
        for cold in (True, False):
            seconds, means, memory, (tasks, chunk) = dask_means(path, arguments.workers, arguments.chunk_rows, cold)
            np.testing.assert_allclose(means, means_expected, rtol=1e-9)
            state = "cold" if cold else "warm"
            print("to_dask mean of each channel, %s, %d workers, %d chunks of %d rows: %.2f s (%.2f GB/s of result) / "
                  "every row read here %.2f s = %.2f"
                  % (state, arguments.workers, tasks, chunk, seconds, rows * 64 * 8 / 1e9 / seconds, figures[state],
                     seconds / figures[state]))
            for number, (held, peak) in enumerate(memory, start=1):
                print("  worker %d: peak resident %.0f MB (%.0f MB before)" % (number, peak / 1e6, held / 1e6))
        print("this process: peak resident %.0f MB" % (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1e3))
    finally:
        if not arguments.keep and os.path.exists(path):
            os.remove(path)
        if not arguments.keep and not arguments.folder:
            shutil.rmtree(folder)


if __name__ == "__main__":
    main()
