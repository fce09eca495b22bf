"""Files the package writes besides MAT-files (a plot's image), written by
the stand-in's one writer of files (libcallentry.so's callEntryWriteFile,
loaded when a file is first written): under a temporary name beside the
target, flushed and renamed over it, so that a file is complete or absent
and the file it replaces stays until then; a target that a plain write
could not overwrite is refused. The same temporary names, clean-up and
checks as every other file of recread.
"""

import os

from . import _mat_file
from ._shown_text import message_text, path_text


def write_bytes(path, data):
    """Writes data (bytes) as the file path, complete or not at all; OSError
    when it cannot: the subclass of the system's error number, with
    filename, or for a reason of the writer's own an OSError whose message
    names the file and the reason."""
    name = os.fsencode(path)
    # The stand-in's library as the MAT-file writer loaded it, and its lock:
    # the last message is one for both.
    writer = _mat_file.loaded()
    with writer.lock:
        status = writer.entry.callEntryWriteFile(name, data, len(data))
        message = writer.entry.callEntryMessage() if status != 0 else b""
    if status == 0:
        return
    if status > 0:
        raise OSError(status, os.strerror(status), os.fsdecode(path))
    # A reason of the writer's own ("not a regular file"): no error number.
    raise OSError("cannot write %s: %s" % (path_text(name), message_text(message)))
