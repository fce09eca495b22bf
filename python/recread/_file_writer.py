"""Files the package writes besides MAT-files (a plot's image), written by
the stand-in's one writer of files (libcallentry.so's callEntryWriteFile,
loaded when a file is first written): under a temporary name beside the
target, flushed and renamed over it, so that a file is complete or absent
and the file it replaces stays until then; a target that a plain write
could not overwrite is refused. The same temporary names, clean-up and
checks as every other file of recread.
"""

import ctypes
import os
import threading

from . import _libraries
from ._shown_text import message_text, path_text

_ENTRY = "libcallentry.so"

_entry = None
_entry_lock = threading.Lock()


def _loaded():
    global _entry
    with _entry_lock:
        if _entry is None:
            entry = _libraries.load(_ENTRY, "the file writer")
            entry.callEntryWriteFile.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]
            entry.callEntryWriteFile.restype = ctypes.c_int
            entry.callEntryMessage.restype = ctypes.c_char_p
            _entry = entry
        return _entry


def write_bytes(path, data):
    """Writes data (bytes) as the file path, complete or not at all; OSError
    when it cannot: the subclass of the system's error number, with
    filename, or for a reason of the writer's own an OSError whose message
    names the file and the reason."""
    name = os.fsencode(path)
    entry = _loaded()
    # The stand-in keeps the last message per process: one write at a time.
    with _entry_lock:
        status = entry.callEntryWriteFile(name, data, len(data))
        message = entry.callEntryMessage() if status != 0 else b""
    if status == 0:
        return
    if status > 0:
        raise OSError(status, os.strerror(status), os.fsdecode(path))
    # A reason of the writer's own ("not a regular file"): no error number.
    raise OSError("cannot write %s: %s" % (path_text(name), message_text(message)))
