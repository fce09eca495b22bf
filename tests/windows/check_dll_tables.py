"""Checks the export and import tables of the Windows DLLs (objdump -p).

    check_dll_tables.py OBJDUMP BIN_DIR SOURCE_DIR

binrec.dll, txtrec.dll and recread.dll must export exactly the names their
exports.def lists, undecorated (recread.dll: every RECREAD_API function of
include/recread.h), and import only the system's KERNEL32.dll and msvcrt.dll
and, from the host's libmx.dll, libmex.dll and libmat.dll, exactly the
functions each reader calls (recread.dll: no host function at all).
"""
import re
import subprocess
import sys

SYSTEM = {"KERNEL32.dll", "msvcrt.dll"}
HOST_CALLS = {
    "binrec.dll": {
        "libmx.dll": {"mxCreateDoubleMatrix", "mxGetPr"},
        "libmex.dll": {"mexPrintf", "mexErrMsgTxt"},
        "libmat.dll": {"matOpen", "matPutVariable", "matClose"},
    },
    # The text reader prints nothing.
    "txtrec.dll": {
        "libmx.dll": {"mxCreateDoubleMatrix", "mxGetPr"},
        "libmex.dll": {"mexErrMsgTxt"},
        "libmat.dll": {"matOpen", "matPutVariable", "matClose"},
    },
    "recread.dll": {},
}
DEFINITIONS = {"binrec.dll": "binrec/exports.def", "txtrec.dll": "txtrec/exports.def",
               "recread.dll": "core/exports.def"}


def listed_exports(path):
    with open(path) as definition:
        lines = [line.strip() for line in definition if line.strip()]
    assert lines[0] == "EXPORTS", path
    return set(lines[1:])


def header_exports(path):
    with open(path) as header:
        return set(re.findall(r"^RECREAD_API [^(]*?\b(recread_\w+)\(", header.read(), re.M))


def tables(objdump, dll):
    text = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    exports = set()
    in_exports = False
    imports = {}
    current = None
    for line in text.splitlines():
        if line.startswith("[Ordinal/Name Pointer] Table"):
            in_exports = True
            continue
        if in_exports:
            match = re.match(r"\s+\[\s*\d+\] (\S+)$", line)
            if match:
                exports.add(match.group(1))
                continue
            in_exports = False
        match = re.match(r"\s+DLL Name: (\S+)", line)
        if match:
            current = match.group(1)
            imports[current] = set()
            continue
        match = re.match(r"\s+[0-9a-f]+\s+\d+\s+(\S+)$", line)
        if current is not None and match:
            imports[current].add(match.group(1))
        elif not line.strip() and current is not None and imports[current]:
            current = None  # the blank line after a DLL's functions
    return exports, imports


def main():
    objdump, bin_dir, source_dir = sys.argv[1:4]
    problems = []
    core = header_exports(f"{source_dir}/include/recread.h")
    if core != listed_exports(f"{source_dir}/core/exports.def"):
        problems.append(f"core/exports.def differs from recread.h's functions: {sorted(core)}")
    for dll, definition in DEFINITIONS.items():
        exports, imports = tables(objdump, f"{bin_dir}/{dll}")
        expected = listed_exports(f"{source_dir}/{definition}")
        if exports != expected:
            problems.append(f"{dll} exports {sorted(exports)}, not {sorted(expected)}")
        for library, names in imports.items():
            if library in SYSTEM:
                continue
            wanted = HOST_CALLS[dll].get(library)
            if wanted is None:
                problems.append(f"{dll} imports from {library}: {sorted(names)}")
            elif names != wanted:
                problems.append(f"{dll} imports {sorted(names)} from {library}, not {sorted(wanted)}")
        for library in HOST_CALLS[dll]:
            if library not in imports:
                problems.append(f"{dll} does not import {library}")
        print(f"{dll}: exports {len(exports)}, imports from {', '.join(sorted(imports))}")
    for problem in problems:
        print("FAIL:", problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
