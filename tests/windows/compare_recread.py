"""Runs the same recread commands with the Linux build and, under Wine, with
recread.exe, on the recordings of make_comparison_files.py, and compares
what they give.

    compare_recread.py FOLDER LINUX_RECREAD WINDOWS_RECREAD

FOLDER holds the recordings (and is reached by Wine through a drive);
WINDOWS_RECREAD is recread.exe's Windows path. Each command runs in a
folder of its own for each build (FOLDER/recread-linux, FOLDER/recread-
windows), with the recordings named from there, so that messages name the
same files. Standard output, standard error and the exit status must be the
same: the same text, each in its system's encoding for a file or pipe.
convert's lines, which come in the order the workers end and name inputs
with the system's separator, are compared sorted, with "\\" read as "/".
Every CSV file written must be the same byte for byte, and every MAT-file
must hold the same variable "data", bit for bit, as scipy.io.loadmat reads
it. A result written piece by piece (a MAT-file 7.3) ends on Windows in an
error naming the reason, with nothing written. Exits with 1 at the first
difference.
"""
import glob
import io
import operator
import os
import re
import shutil
import subprocess
import sys

import numpy
import scipy.io

# wine, with a start that Wine fails to make made again.
WINE_START = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wine_start.sh")

# (arguments, files written): the outputs named in the arguments are compared too.
COMMANDS = [
    ("--version", []),
    ("read --help", []),
    ("bogus", []),
    ("info ../rec.bin", []),
    ("info ../rec.bin --json", []),
    ("info ../rec.hdr", []),
    ("info ../windows.hdr --json", []),
    ("info ../large.bin", []),
    ("read ../rec.bin", []),
    ("read ../control.bin --csv", []),
    ("read ../rec.bin --skip 299990 --count 20 --csv", []),
    ("read ../Messung_\u00e4\u00f6\u00fc.bin -q", []),
    ("read ../cut-block.bin", []),
    ("read ../width-code.bin", []),
    ("read ../missing.bin", []),
    ("read ../rec.bin -o rec.mat", ["rec.mat"]),
    ("read ../control.bin -o control.mat --compress --csv", ["control.mat"]),
    ("read ../rec.bin -o ../rec.bin", []),
    ("text ../rec.hdr", []),
    ("text ../windows.hdr --csv", []),
    ("text ../windows.hdr --channels C3:Fp1 --csv", []),
    ("text ../R\u00f6hre.hdr", []),
    ("text ../no-data-file.hdr", []),
    ("text ../rec.hdr -o text.mat", ["text.mat"]),
    ("text ../rec.hdr --csv --memory 64k", []),
    ("check ../rec.bin", []),
    ("check ../cut-block.bin", []),
    ("check ../windows.hdr --channels C3:Fp9", []),
]
# Outputs on standard output: the MAT-file's data compared, not its bytes (its header tells when it was made).
MAT_TO_STANDARD_OUTPUT = ["read ../control.bin -o - -q", "text ../windows.hdr -o - -q"]
CONVERT = [("convert ../study -o mat -r", "mat"), ("convert ../study -o csv -r --format csv -j 2", "csv")]
STREAMED_ON_WINDOWS = "read ../control.bin -o streamed.mat --stream"
STREAMED_REASON = (b"MAT-file: cannot write streamed.mat: a result written piece by piece is a MAT-file 7.3 (HDF5), "
                   b"which this build cannot write on Windows")


def fail(text):
    print("FAIL: recread.exe " + text)
    sys.exit(1)


def run(command, folder):
    completed = subprocess.run(command, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return completed.returncode, completed.stdout, completed.stderr


def data(source):
    return scipy.io.loadmat(source)["data"]


def same_data(a, b):
    return a.shape == b.shape and a.dtype == b.dtype and numpy.array_equal(a.view(numpy.uint64), b.view(numpy.uint64))


def compare_file(arguments, name, linux, windows):
    with open(os.path.join(linux, name), "rb") as one, open(os.path.join(windows, name), "rb") as other:
        first, second = one.read(), other.read()
    if name.endswith(".mat"):
        if not same_data(data(io.BytesIO(first)), data(io.BytesIO(second))):
            fail("'%s': %s holds other data than on Linux" % (arguments, name))
    elif first != second:
        fail("'%s': %s differs from Linux's" % (arguments, name))


def as_text(linux, windows):
    """The two outputs as text: recread shows text in the terminal's encoding, UTF-8 on Linux (the test
    command's locale) and, on Windows, the ANSI code page for a file or pipe (Wine's 1252 in that locale)."""
    return linux.decode("utf-8", "surrogateescape"), windows.decode("cp1252", "surrogateescape")


def show(arguments, what, first, second):
    fail("'%s': %s differs from Linux's:\n  Linux:   %r\n  Windows: %r" % (arguments, what, first[:400], second[:400]))


def convert_lines(output):
    lines = output.replace(b"\\", b"/").splitlines()
    return sorted(re.sub(rb" in [0-9.]+ s$", b" in T s", line) for line in lines)


def main():
    folder, linux_recread, windows_recread = sys.argv[1:4]
    linux = os.path.join(folder, "recread-linux")
    windows = os.path.join(folder, "recread-windows")
    for place in (linux, windows):
        shutil.rmtree(place, ignore_errors=True)
        os.makedirs(place)
    study = os.path.join(folder, "study")
    os.makedirs(os.path.join(study, "s1"), exist_ok=True)
    for source, target in (("rec.bin", "a.bin"), ("control.bin", "s1/b.bin"), ("rec.hdr", "s1/t.hdr"),
                           ("rec.dat", "s1/t.dat"), ("cut-block.bin", "s1/cut.bin")):
        shutil.copyfile(os.path.join(folder, source), os.path.join(study, target))
    # The header names its data file, which follows the copy.
    with open(os.path.join(study, "s1/t.hdr"), "rb") as header:
        text = header.read().replace(b"DataFile=rec.dat", b"DataFile=t.dat")
    with open(os.path.join(study, "s1/t.hdr"), "wb") as header:
        header.write(text)

    def both(arguments):
        words = arguments.split(" ")
        return run([linux_recread] + words, linux), run(["bash", WINE_START, windows_recread] + words, windows)

    compared = 0
    for arguments, written in COMMANDS:
        (linux_status, linux_out, linux_err), (windows_status, windows_out, windows_err) = both(arguments)
        if operator.ne(*as_text(linux_out, windows_out)):
            show(arguments, "standard output", linux_out, windows_out)
        if operator.ne(*as_text(linux_err, windows_err)):
            show(arguments, "standard error", linux_err, windows_err)
        if linux_status != windows_status:
            fail("'%s': exit status %d, on Linux %d" % (arguments, windows_status, linux_status))
        for name in written:
            compare_file(arguments, name, linux, windows)
        compared += 1
    # -o - saves in a private folder of the temporary folder, which must be gone after.
    temporaries = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", "*", "Temp", "recread-*")
    before = set(glob.glob(temporaries))
    for arguments in MAT_TO_STANDARD_OUTPUT:
        (linux_status, linux_out, linux_err), (windows_status, windows_out, windows_err) = both(arguments)
        if (linux_status, linux_err) != (windows_status, windows_err) or \
                not same_data(data(io.BytesIO(linux_out)), data(io.BytesIO(windows_out))):
            fail("'%s': the MAT-file on standard output differs from Linux's" % arguments)
        compared += 1
    if set(glob.glob(temporaries)) - before:
        fail("-o - left its private folder behind: %s" % sorted(set(glob.glob(temporaries)) - before))
    for arguments, extension in CONVERT:
        (linux_status, linux_out, linux_err), (windows_status, windows_out, windows_err) = both(arguments)
        if linux_status != windows_status or convert_lines(linux_out) != convert_lines(windows_out) or \
                convert_lines(linux_err) != convert_lines(windows_err):
            show(arguments, "the report", linux_out + linux_err, windows_out + windows_err)
        outputs = sorted(os.path.relpath(path, linux)
                         for path in glob.glob(os.path.join(linux, extension, "**", "*." + extension), recursive=True))
        if not outputs or outputs != sorted(
                os.path.relpath(path, windows)
                for path in glob.glob(os.path.join(windows, extension, "**", "*." + extension), recursive=True)):
            fail("'%s': other outputs than on Linux" % arguments)
        for name in outputs:
            compare_file(arguments, name, linux, windows)
        compared += 1

    status, out, err = run(["bash", WINE_START, windows_recread] + STREAMED_ON_WINDOWS.split(" "), windows)
    left = [name for name in os.listdir(windows) if name.startswith(("streamed", ".streamed"))]
    if status != 1 or STREAMED_REASON not in err or left:
        fail("'%s': not the error of a MAT-file 7.3 on Windows (status %d): %r" % (STREAMED_ON_WINDOWS, status, err))
    print("%d recread commands as on Linux (outputs, console lines, exit status, MAT-files and CSV files); "
          "a streamed MAT-file 7.3 refused with its reason" % compared)


if __name__ == "__main__":
    main()
