"""Loading the readers and running one export as one host call.

The exports are called through the stand-in's C entry point
(``libcallentry.so``), which turns a fatal error of a reader into a status and
a message: no exception or jump of the host runtime ever reaches a ctypes
frame. Results stay in the host matrices the readers created; numpy arrays
view them and free them when collected.
"""

import ctypes
import logging
import os
import threading

import numpy as np

logger = logging.getLogger("recread")

_ENTRY = "libcallentry.so"
_COMPLETED, _FAILED = 0, 1
_INT32_MIN, _INT32_MAX = -(2**31), 2**31 - 1


class RecordingError(ValueError):
    """A reader's fatal error. ``str(error)`` is the library's message
    without its final line feed; ``library_message`` holds the exact bytes."""

    def __init__(self, message, library_message=b""):
        super().__init__(message)
        self.library_message = library_message


class _Argument(ctypes.Union):
    _fields_ = [("text", ctypes.c_char_p), ("integer", ctypes.c_int32)]


def _candidate_dirs():
    here = os.path.dirname(os.path.abspath(__file__))
    configured = os.environ.get("RECREAD_LIB_DIR")
    if configured:
        yield configured
    yield os.path.join(here, "lib")
    yield os.path.join(os.path.dirname(os.path.dirname(here)), "build", "bin")


def _library_dir():
    for folder in _candidate_dirs():
        if os.path.isfile(os.path.join(folder, _ENTRY)):
            return folder
    return None  # the system's loader searches


class _Runtime:
    """The entry point and the readers, loaded once per process."""

    def __init__(self):
        folder = _library_dir()
        self._path = (lambda name: os.path.join(folder, name)) if folder else (lambda name: name)
        try:
            self.entry = ctypes.CDLL(self._path(_ENTRY))
        except OSError as error:
            raise ImportError(
                "recread: cannot load %s (set RECREAD_LIB_DIR to the folder holding "
                "libbinrec.so, libtxtrec.so and the host runtime): %s" % (_ENTRY, error)) from error
        entry = self.entry
        entry.callEntryRun.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(_Argument),
                                       ctypes.POINTER(ctypes.c_void_p)]
        entry.callEntryRun.restype = ctypes.c_int
        entry.callEntryMessage.restype = ctypes.c_char_p
        entry.callEntryConsole.argtypes = [ctypes.POINTER(ctypes.c_size_t)]
        entry.callEntryConsole.restype = ctypes.c_void_p
        entry.callEntryLiveMatrices.restype = ctypes.c_size_t
        for name in ("mxGetM", "mxGetN"):
            getattr(entry, name).argtypes = [ctypes.c_void_p]
            getattr(entry, name).restype = ctypes.c_size_t
        entry.mxGetPr.argtypes = [ctypes.c_void_p]
        entry.mxGetPr.restype = ctypes.c_void_p
        entry.mxDestroyArray.argtypes = [ctypes.c_void_p]
        entry.mxDestroyArray.restype = None
        entry.callEntryCaptureConsole(1)
        self.readers = {}
        # The host runtime keeps per-process state: one call, or one release, at a time.
        self.lock = threading.RLock()

    def export(self, library, name):
        with self.lock:
            if library not in self.readers:
                self.readers[library] = ctypes.CDLL(self._path(library))
            return ctypes.cast(getattr(self.readers[library], name), ctypes.c_void_p).value

    def live_matrices(self):
        with self.lock:
            return self.entry.callEntryLiveMatrices()


_runtime = None
_runtime_lock = threading.Lock()


def runtime():
    global _runtime
    with _runtime_lock:
        if _runtime is None:
            _runtime = _Runtime()
        return _runtime


class _HostMatrix:
    """Owns one host matrix and shows its data to numpy without a copy."""

    def __init__(self, rt, pointer, rows, columns):
        self._runtime = rt
        self._pointer = pointer
        self.__array_interface__ = {
            "version": 3,
            "shape": (rows, columns),
            "typestr": "<f8",
            "data": (rt.entry.mxGetPr(pointer), False),
            "strides": (8, 8 * rows),
        }

    def __del__(self):
        pointer, self._pointer = self._pointer, None
        if pointer:
            with self._runtime.lock:
                self._runtime.entry.mxDestroyArray(pointer)


def _to_array(rt, pointer):
    rows = rt.entry.mxGetM(pointer)
    columns = rt.entry.mxGetN(pointer)
    if rows == 0 or columns == 0:
        rt.entry.mxDestroyArray(pointer)
        return np.zeros((rows, columns), dtype=np.float64, order="F")
    return np.asarray(_HostMatrix(rt, pointer, rows, columns))


def _decode(raw):
    # The readers' texts are 8-bit Windows code page 1252.
    return raw.decode("cp1252", errors="replace")


def _log_console(raw):
    if not raw or not logger.isEnabledFor(logging.DEBUG):
        return
    for line in _decode(raw).splitlines():
        logger.debug("%s", line)


def path_bytes(value, what):
    """A str, bytes or os.PathLike path as the bytes the C library gets."""
    try:
        encoded = os.fsencode(value)
    except TypeError:
        raise TypeError("%s must be str, bytes or os.PathLike, not %s" % (what, type(value).__name__)) from None
    if b"\0" in encoded:
        raise ValueError("%s must not contain a NUL character" % what)
    return encoded


def int32(value, what):
    if isinstance(value, bool):
        raise TypeError("%s must be an integer, not bool" % what)
    try:
        number = int(value.__index__())
    except AttributeError:
        raise TypeError("%s must be an integer, not %s" % (what, type(value).__name__)) from None
    if not _INT32_MIN <= number <= _INT32_MAX:
        raise ValueError("%s %d is outside the signed 32-bit range" % (what, number))
    return number


def call(library, name, signature, values):
    """Runs export name of library; returns a numpy array, or None for a null result."""
    rt = runtime()
    function = rt.export(library, name)
    arguments = (_Argument * max(1, len(values)))()
    for index, (kind, value) in enumerate(zip(signature, values)):
        if kind == "s":
            arguments[index].text = value
        else:
            arguments[index].integer = value
    result = ctypes.c_void_p()
    with rt.lock:
        status = rt.entry.callEntryRun(function, signature.encode(), arguments, ctypes.byref(result))
        length = ctypes.c_size_t()
        text = rt.entry.callEntryConsole(ctypes.byref(length))
        console = ctypes.string_at(text, length.value) if length.value else b""
        message = rt.entry.callEntryMessage() if status == _FAILED else b""
        array = _to_array(rt, result.value) if status == _COMPLETED and result.value else None
    _log_console(console)
    if status == _FAILED:
        raw = message or b""
        text = _decode(raw)
        raise RecordingError(text[:-1] if text.endswith("\n") else text, raw)
    if status != _COMPLETED:
        raise RuntimeError("recread: %s of %s could not be called (status %d)" % (name, library, status))
    return array


def raise_open_error(path):
    """Raises the system's reason why path cannot be opened for reading."""
    shown = os.fsdecode(path)
    try:
        with open(path, "rb"):
            pass
    except OSError as error:
        # The path as the caller gave it, not as the bytes passed to the library.
        raise type(error)(error.errno, error.strerror, shown) from None
    raise OSError("cannot open the recording %r" % shown)
