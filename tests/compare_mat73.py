"""Compares a MAT-file 7.3 as h5py sees it with an expected one: for each
pair of files, the shape of "data" in the first, whether the second holds
the same variable bit for bit (shape, type, every value's bits, the
MATLAB_class attribute, the MAT-file header of the user block), and the
second's chunk shape and compression. An expected Level 5 file is read with scipy; the
7.3 file then has the attribute and header of matio's own 7.3 saves.

usage: compare_mat73.py EXPECTED ACTUAL [EXPECTED ACTUAL ...]
prints one line per pair: "RxC same chunks=(1, N)" (then " gzip" when the
second is compressed) or "RxC differs: WHAT"
"""
import sys

import h5py
import numpy as np


def header(path):
    # The MAT-file header: text, subsystem offset, version and endian mark
    # (the text holds the creation time, so only its start is compared).
    with open(path, "rb") as f:
        block = f.read(128)
    return block[:19], block[124:128]


def expected_of(path):
    """The expected variables (HDF5 order: a column of the matrix is a row),
    the attributes of "data" and the header a 7.3 file of them has."""
    if h5py.is_hdf5(path):
        with h5py.File(path, "r") as e:
            return sorted(e.keys()), e["data"][()], dict(e["data"].attrs), header(path)
    import scipy.io

    content = scipy.io.loadmat(path)
    names = sorted(k for k in content if not k.startswith("__"))
    data = np.ascontiguousarray(content["data"].T)
    return names, data, {"MATLAB_class": b"double"}, (b"MATLAB 7.3 MAT-file", b"\x00\x02IM")


def compare(expected_path, actual_path):
    names, expected, attributes, expected_header = expected_of(expected_path)
    with h5py.File(actual_path, "r") as a:
        actual = a["data"]
        columns, rows = expected.shape
        differences = []
        if sorted(a.keys()) != names:
            differences.append(f"variables {sorted(a.keys())}")
        if actual.shape != expected.shape or actual.dtype != expected.dtype:
            differences.append(f"shape {actual.shape} {actual.dtype}")
        elif actual[()].tobytes() != expected.tobytes():
            differences.append("values")
        if dict(actual.attrs) != attributes:
            differences.append(f"attributes {dict(actual.attrs)}")
        if header(actual_path) != expected_header or header(actual_path)[0] != b"MATLAB 7.3 MAT-file":
            differences.append(f"header {header(actual_path)}")
        if differences:
            return f"{rows}x{columns} differs: {', '.join(differences)}"
        compression = f" {actual.compression}" if actual.compression else ""
        return f"{rows}x{columns} same chunks={actual.chunks}{compression}"


def main():
    pairs = sys.argv[1:]
    for expected, actual in zip(pairs[::2], pairs[1::2]):
        print(compare(expected, actual))


if __name__ == "__main__":
    main()
