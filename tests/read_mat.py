"""Prints what an independent reader finds in a MAT-file: each variable's
name and shape, then every value of "data" in column-major order as a C99
hex float, so that the comparison with the expected values is exact.

usage: read_mat.py scipy|h5py FILE
       read_mat.py scipy-same|h5py-same FILE RAW [FILE RAW ...]
           for each FILE, the shape of "data" and whether its values are,
           bit for bit, the doubles in RAW (column-major, native order);
           h5py also names the dataset's compression
"""
import sys

import numpy as np


def describe(name, matrix):
    rows, columns = matrix.shape
    print(f"{name} {rows}x{columns}")
    for value in matrix.flatten(order="F"):
        print(c_hex(float(value)))


def c_hex(value):
    # Same spelling as C's %a for finite values, inf and -inf.
    if value == float("inf"):
        return "inf"
    if value == float("-inf"):
        return "-inf"
    if value != value:
        return "nan"
    if value == 0.0:
        return "-0x0p+0" if np.signbit(value) else "0x0p+0"
    text = value.hex()  # e.g. 0x1.5555555555555p-2, 0x0.0000000000001p-1022
    sign = "-" if text.startswith("-") else ""
    mantissa, exponent = text.lstrip("-")[2:].split("p")
    whole, _, fraction = mantissa.partition(".")
    fraction = fraction.rstrip("0")
    if whole == "0":
        # Subnormal: C prints it normalised? glibc prints 0x0.xxxp-1022.
        return f"{sign}0x0.{fraction}p{exponent}"
    exponent_value = int(exponent)
    return f"{sign}0x{whole}{'.' + fraction if fraction else ''}p{exponent_value:+d}"


def same_as_raw(reader, pairs):
    for path, raw in zip(pairs[::2], pairs[1::2]):
        suffix = ""
        if reader == "scipy":
            import scipy.io

            data = scipy.io.loadmat(path)["data"]
        else:
            import h5py

            with h5py.File(path, "r") as f:
                # HDF5 stores the column-major matrix transposed.
                data = f["data"][()].T
                suffix = f" {f['data'].compression}"
        expected = np.fromfile(raw, dtype=np.float64)
        same = (data.dtype == np.float64 and data.size == expected.size
                and data.flatten(order="F").tobytes() == expected.tobytes())
        rows, columns = data.shape
        print(f"{rows}x{columns} {'same' if same else 'differs'}{suffix}")


def main():
    reader, path = sys.argv[1], sys.argv[2]
    if reader in ("scipy-same", "h5py-same"):
        same_as_raw(reader.split("-")[0], sys.argv[2:])
    elif reader == "scipy":
        import scipy.io

        content = scipy.io.loadmat(path)
        names = sorted(k for k in content if not k.startswith("__"))
        if names != ["data"]:
            print("variables:", names)
        describe("data", np.asarray(content["data"], dtype=np.float64).reshape(content["data"].shape))
    else:
        import h5py

        with h5py.File(path, "r") as f:
            names = sorted(f.keys())
            if names != ["data"]:
                print("variables:", names)
            # HDF5 stores the column-major matrix transposed.
            describe("data", np.asarray(f["data"][()], dtype=np.float64).T)


if __name__ == "__main__":
    main()
