"""The reading core's C contract (include/recread.h) as ctypes declarations.

librecread.so is loaded once per process, on first use. Its calls release
the GIL (ctypes does so for every call of a CDLL), so reads in several
threads run at once; each handle is used by one thread at a time.
"""

import ctypes
import threading

from . import _libraries

LIBRARY = "librecread.so"

KIND_UNKNOWN, KIND_BINARY, KIND_TEXT_HEADER, KIND_TEXT_DATA = 0, 1, 2, 3
TIME_WINDOW, TIME_RECORDING = 0, 1

c_int, c_int32, c_int64, c_size_t = ctypes.c_int, ctypes.c_int32, ctypes.c_int64, ctypes.c_size_t


class Error(ctypes.Structure):
    _fields_ = [("status", c_int), ("system_error", c_int), ("file", c_int), ("channel", c_int),
                ("value", ctypes.c_longlong), ("path", ctypes.c_char_p), ("key", ctypes.c_char_p),
                ("what", ctypes.c_char_p)]


class BinaryInfo(ctypes.Structure):
    _fields_ = [("base_rate", c_int32), ("rate_divisor", c_int32), ("channels", c_int32), ("truncated", c_int32),
                ("rows", c_int64), ("file_size", c_int64)]


class ChannelInfo(ctypes.Structure):
    _fields_ = [("width", c_int32), ("width_code", c_int32), ("divider_a", c_int32), ("divider_b", c_int32),
                ("scan_divider", c_int32), ("truncated", c_int32), ("rate", ctypes.c_double),
                ("samples", c_int64), ("declared_samples", c_int64), ("data_offset", ctypes.c_uint32),
                ("data_length", ctypes.c_uint32), ("data_position", c_int64)]


class TextInfo(ctypes.Structure):
    _fields_ = [("channels", c_int32), ("data_points", c_int32), ("sampling_interval", c_int32),
                ("reserved", c_int32), ("step_ms", ctypes.c_double), ("data_file", ctypes.c_char_p),
                ("data_path", ctypes.c_char_p), ("header_path", ctypes.c_char_p)]


class TextLine(ctypes.Structure):
    # name is not NUL-terminated: read name_length bytes at it.
    _fields_ = [("number", c_int64), ("offset", c_int64), ("name", ctypes.c_void_p), ("name_length", c_size_t),
                ("values", c_int64)]


class TextShortfall(ctypes.Structure):
    _fields_ = [("channels", c_int32), ("data_points", c_int32), ("lines", c_int64), ("short_lines", c_int64),
                ("unknown_names", c_int64), ("cells", c_int64), ("zero_cells", c_int64)]


class TextShortLine(ctypes.Structure):
    # name is not NUL-terminated: read name_length bytes at it.
    _fields_ = [("line", c_int64), ("name", ctypes.c_void_p), ("name_length", c_size_t), ("values", c_int64),
                ("column", c_int64)]


class FileState(ctypes.Structure):
    _fields_ = [("size", c_int64), ("modified_ns", c_int64), ("device", ctypes.c_uint64), ("inode", ctypes.c_uint64)]


PROGRESS = ctypes.CFUNCTYPE(c_int, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_uint64)
_HANDLE = ctypes.c_void_p
_DOUBLES = ctypes.POINTER(ctypes.c_double)

_PROTOTYPES = {
    "recread_version": (ctypes.c_char_p, []),
    "recread_strerror": (ctypes.c_char_p, [c_int]),
    "recread_describe_error": (c_size_t, [ctypes.POINTER(Error), ctypes.c_char_p, c_size_t]),
    "recread_available_memory": (ctypes.c_uint64, []),
    "recread_identify": (c_int, [ctypes.c_char_p]),
    "recread_binary_open": (c_int, [ctypes.c_char_p, ctypes.POINTER(_HANDLE)]),
    "recread_binary_close": (None, [_HANDLE]),
    "recread_binary_error": (ctypes.POINTER(Error), [_HANDLE]),
    "recread_binary_info_get": (c_int, [_HANDLE, ctypes.POINTER(BinaryInfo)]),
    "recread_binary_channel": (c_int, [_HANDLE, c_int32, ctypes.POINTER(ChannelInfo)]),
    "recread_binary_file_state": (c_int, [_HANDLE, ctypes.POINTER(FileState), ctypes.POINTER(FileState),
                                          ctypes.POINTER(c_int)]),
    "recread_binary_expect": (c_int, [_HANDLE, ctypes.POINTER(FileState)]),
    "recread_binary_set_progress": (None, [_HANDLE, PROGRESS, ctypes.c_void_p]),
    "recread_binary_read": (c_int, [_HANDLE, c_int64, c_int64, ctypes.POINTER(c_int32), c_int32, _DOUBLES,
                                    c_size_t, c_int, ctypes.POINTER(c_int64)]),
    "recread_text_open": (c_int, [ctypes.c_char_p, ctypes.POINTER(_HANDLE)]),
    "recread_text_close": (None, [_HANDLE]),
    "recread_text_error": (ctypes.POINTER(Error), [_HANDLE]),
    "recread_text_info_get": (c_int, [_HANDLE, ctypes.POINTER(TextInfo)]),
    "recread_text_set_progress": (None, [_HANDLE, PROGRESS, ctypes.c_void_p]),
    "recread_text_scan": (c_int, [_HANDLE, ctypes.c_void_p, ctypes.c_void_p]),
    "recread_text_line_count": (c_int64, [_HANDLE]),
    "recread_text_line_get": (c_int, [_HANDLE, c_int64, ctypes.POINTER(TextLine)]),
    "recread_text_columns": (c_int64, [_HANDLE, ctypes.c_char_p]),
    "recread_text_read": (c_int, [_HANDLE, ctypes.c_char_p, _DOUBLES]),
    "recread_text_read_column": (c_int, [_HANDLE, ctypes.c_char_p, c_int64, _DOUBLES]),
    "recread_text_shortfall_get": (c_int, [_HANDLE, ctypes.c_char_p, ctypes.POINTER(TextShortfall)]),
    "recread_text_short_line_get": (c_int, [_HANDLE, c_int64, ctypes.POINTER(TextShortLine)]),
    "recread_text_unknown_name_get": (c_int, [_HANDLE, c_int64, ctypes.POINTER(c_int64)]),
}

_core = None
_lock = threading.Lock()


def core():
    """librecread.so with the contract's prototypes, loaded on first use."""
    global _core
    with _lock:
        if _core is None:
            library = _libraries.load(LIBRARY, "the reading core")
            for name, (result, arguments) in _PROTOTYPES.items():
                function = getattr(library, name)
                function.restype = result
                function.argtypes = arguments
            _core = library
        return _core


def describe(error):
    """recread_describe_error's line for a recread_error (a pointer or the
    structure), as bytes."""
    library = core()
    pointer = error if isinstance(error, ctypes._Pointer) else ctypes.pointer(error)
    length = library.recread_describe_error(pointer, None, 0)
    buffer = ctypes.create_string_buffer(length + 1)
    library.recread_describe_error(pointer, buffer, length + 1)
    return buffer.value


def doubles(array):
    """The data pointer of a float64 numpy array, as the contract takes it."""
    return array.ctypes.data_as(_DOUBLES)
