"""Recordings written in the field's exchange formats, as ``recread read`` and
``recread text`` write them with ``--format``: EDF+ and BDF+ files (each
channel at its own rate where a data record can state it, every integer
value exact, a recording whose values the format cannot hold exactly
refused unless ``quantize``) and EEGLAB datasets (the MAT-file struct
``EEG`` that ``pop_loadset`` reads). The files are written by the
stand-in's writers in ``libcallentry.so``: complete or not at all, the file
they replace untouched until then.
"""

import ctypes
import os

from . import _arguments, _contract, _mat_file, _recording_warnings, binrec, txtrec
from ._arguments import path_bytes
from ._shown_text import message_text, path_text

FORMATS = ("edf", "bdf", "set")


class ExportError(ValueError):
    """A recording not written in the format asked for: its values do not
    fit it exactly (the message names the channel and why; ``quantize``
    writes them scaled), or the file could not be written. ``filename``: the
    output; nothing is left of it and an existing file keeps its contents."""

    def __init__(self, message, filename):
        super().__init__(message)
        self.filename = filename


def _entry():
    writer = _mat_file.loaded()
    function = writer.entry.callEntryExport
    function.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int,
                         ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p)]
    function.restype = ctypes.c_int
    return writer, function


def export(path, output, format=None, quantize=False, start=None):
    """Writes the recording at path (a binary recording, or a text
    recording's header: told apart by content) as output in format
    ("edf", "bdf" or "set"; None: output's extension). quantize: values the
    format cannot hold exactly (a text recording's decimals, samples wider
    than EDF's 16 or BDF's 24 bits) are scaled onto its samples instead of
    refused. start: the recording's start as "YYYY-MM-DDTHH:MM:SS" for
    EDF/BDF (None: EDF+'s unknown date). Returns what the file does
    differently from the recording, one str per line: each quantized
    channel's largest error ("channel 3 (Fp1) quantized: largest error
    0.00122"), channels written at the base rate, a padded last record.
    ExportError when refused or not written; the reader's own errors
    (errors.RecordingError and its kin, OSError) for a recording it cannot
    read; the reader's warnings (errors.RecordingWarning) of what the file
    does not tell, as a read gives them."""
    source = path_bytes(path, "path")
    target = path_bytes(output, "output")
    if format is None:
        format = os.path.splitext(os.fsdecode(target))[1].lstrip(".").lower()
    if format not in FORMATS:
        raise ValueError("format must be one of %s, not %r" % (", ".join(FORMATS), format))
    if start is not None and not isinstance(start, str):
        raise TypeError("start must be a str such as '2024-05-17T09:30:00', not %s" % type(start).__name__)
    text = _contract.core().recread_identify(source) == _contract.KIND_TEXT_HEADER
    # The reader's own errors for a recording it cannot open, before anything is written.
    if text:
        inputs = [source, path_bytes(txtrec.info(path).data_path, "data_path")]
    else:
        inputs = [source]
        channels = binrec.info(path).channels
    _mat_file.refuse_inputs(target, inputs, "the recording" if not text else "the header or data file")
    writer, function = _entry()
    report = ctypes.c_char_p()
    with writer.lock:
        status = function(source, int(text), target, format.encode(), int(bool(quantize)),
                          None if start is None else start.encode(), ctypes.byref(report))
        message = message_text(report.value or b"")
    if status == 2:
        raise ValueError("start " + message)
    if status != 0:
        # 3: the writer's failure, which names the file; 1: the recording refused.
        shown = message if status == 3 else "%s not written: %s" % (path_text(target), message)
        raise ExportError(shown, os.fsdecode(target))
    if text:
        name, opened = txtrec._opened(path)
        with opened as recording:
            txtrec._warn(recording, name, recording.info(), None, 2)
    else:
        _recording_warnings.warn_truncated(_arguments.shown(source), channels, 2)
    return message.splitlines()
