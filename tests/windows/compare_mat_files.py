"""Compares the MAT-files the Windows stand-in wrote with the Linux build's.

    compare_mat_files.py FOLDER TAG... -- OCTAVE_COPIES...

Each NAME-linux-MODE.mat of FOLDER is the reference; NAME-TAG.mat (TAG such
as win64-jump) must hold the same "data", bit for bit, as scipy.io.loadmat
reads it, and so must each OCTAVE_COPY (a Windows file loaded by Octave and
saved again by it). Exits with 1 at the first difference.
"""
import glob
import os
import sys

import numpy
import scipy.io


def data(path):
    return scipy.io.loadmat(path)["data"]


def same(a, b):
    return a.shape == b.shape and a.dtype == b.dtype and numpy.array_equal(a.view(numpy.uint64), b.view(numpy.uint64))


def main():
    folder = sys.argv[1]
    split = sys.argv.index("--")
    tags, copies = sys.argv[2:split], sys.argv[split + 1:]
    compared = 0
    for tag in tags + copies:
        mode = tag.split("-")[-1]
        for path in glob.glob(os.path.join(folder, f"*-{tag}.mat")):
            name = os.path.basename(path)[: -len(f"-{tag}.mat")]
            reference = os.path.join(folder, f"{name}-linux-{mode}.mat")
            if not same(data(reference), data(path)):
                print(f"FAIL: {path} differs from {reference}")
                sys.exit(1)
            compared += 1
    print(f"{compared} MAT-files hold the Linux build's data bit for bit")
    if compared == 0:
        sys.exit(1)


if __name__ == "__main__":
    main()
