"""Saving a result as the MAT-file variable "data" with the stand-in's
checked MAT-file writer (libcallentry.so, loaded only when a MAT-file is
written): written under a temporary name, checked, flushed and renamed over
the target, so that a MAT-file is complete or absent.
"""

import ctypes
import logging
import os
import threading

from . import _libraries, errors
from ._arguments import path_bytes
from ._shown_text import console_lines, message_text, path_text

logger = logging.getLogger("recread")

_ENTRY = "libcallentry.so"
_COMPLETED = 0


class _Writer:
    def __init__(self):
        entry = _libraries.load(_ENTRY, "the MAT-file writer")
        entry.callEntrySave.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_double), ctypes.c_size_t,
                                        ctypes.c_size_t]
        entry.callEntrySave.restype = ctypes.c_int
        entry.callEntryNamesInput.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p), ctypes.c_size_t]
        entry.callEntryNamesInput.restype = ctypes.c_int
        entry.callEntryMessage.restype = ctypes.c_char_p
        entry.callEntryConsole.argtypes = [ctypes.POINTER(ctypes.c_size_t)]
        entry.callEntryConsole.restype = ctypes.c_void_p
        entry.callEntryLiveMatrices.restype = ctypes.c_size_t
        # The one writer of other files (_file_writer.py).
        entry.callEntryWriteFile.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]
        entry.callEntryWriteFile.restype = ctypes.c_int
        entry.callEntryCaptureConsole(1)
        self.entry = entry
        # The stand-in keeps per-process state: one save or file write at a time.
        self.lock = threading.Lock()


_writer = None
_writer_lock = threading.Lock()


def loaded():
    global _writer
    with _writer_lock:
        if _writer is None:
            _writer = _Writer()
        return _writer


def wanted(mat_file):
    """The MAT-file's name as bytes, or None when none is to be written
    (None or the empty name)."""
    if mat_file is None:
        return None
    name = path_bytes(mat_file, "mat_file")
    return name or None


def refuse_inputs(mat_file, inputs, what):
    """ArgumentError when mat_file is one of the inputs (by device and inode:
    hard and symbolic links count), before anything is read."""
    writer = loaded()
    names = (ctypes.c_char_p * len(inputs))(*inputs)
    if writer.entry.callEntryNamesInput(mat_file, names, len(inputs)):
        raise errors.argument_error("refusing to save the MAT-file over %s it is read from: %s"
                                    % (what, path_text(mat_file)))


def save(mat_file, array):
    """Saves array (2-D, float64, Fortran-ordered) as "data" in mat_file."""
    writer = loaded()
    rows, columns = array.shape
    data = array.ctypes.data_as(ctypes.POINTER(ctypes.c_double))
    with writer.lock:
        status = writer.entry.callEntrySave(mat_file, data, rows, columns)
        length = ctypes.c_size_t()
        text = writer.entry.callEntryConsole(ctypes.byref(length))
        console = ctypes.string_at(text, length.value) if length.value else b""
        message = writer.entry.callEntryMessage() if status != _COMPLETED else b""
    if status == _COMPLETED:
        return
    # The writer's console line holds the cause ("MAT-file: cannot write NAME:
    # No space left on device"); the fatal message only that the save failed.
    cause = "; ".join(console_lines(console))
    fatal = message_text(message or b"").strip()
    shown = "%s (%s)" % (cause, fatal) if cause else "cannot write %s: %s" % (path_text(mat_file), fatal)
    logger.debug("%s", shown)
    raise errors.MatFileError(shown, os.fsdecode(mat_file), message)


def live_matrices():
    """The stand-in's matrices alive now (for leak checks)."""
    writer = loaded()
    with writer.lock:
        return writer.entry.callEntryLiveMatrices()
