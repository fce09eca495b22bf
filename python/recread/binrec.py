"""Binary multichannel recordings (libbinrec.so): every channel brought onto
the base rate's time base."""

from . import _native

_LIBRARY = "libbinrec.so"


def _checked(array, path):
    if array is None:
        _native.raise_open_error(path)
    return array


def get_file_info(path):
    """Summary of a recording as a 3 x 1 array: base rate in rows per second,
    channel count, and the row count of a full read."""
    name = _native.path_bytes(path, "path")
    return _checked(_native.call(_LIBRARY, "getFileInfo", "s", [name]), name)


def read(path, mat_file=None):
    """The whole recording: column 0 the time in ms, one column per channel.
    When mat_file is given, the matrix is also saved there as "data"."""
    name = _native.path_bytes(path, "path")
    target = None if mat_file is None else _native.path_bytes(mat_file, "mat_file")
    return _checked(_native.call(_LIBRARY, "readFile", "ss", [name, target]), name)


def read_window(path, skip, count):
    """Rows skip to skip + count - 1 of what read() returns (count <= 0: up to
    the last row), the time column starting at skip rows' time."""
    name = _native.path_bytes(path, "path")
    values = [name, _native.int32(skip, "skip"), _native.int32(count, "count")]
    return _checked(_native.call(_LIBRARY, "readFileEx", "sii", values), name)
