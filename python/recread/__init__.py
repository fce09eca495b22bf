"""Measurement recordings as float64 numpy arrays.

``recread.binrec`` reads binary multichannel recordings and ``recread.txtrec``
text recordings, through the reading core ``librecread.so``, which fills
arrays that numpy allocates. Every result has one row per sample instant:
column 0 is the time in milliseconds, then one column per channel.
``recread.plot`` draws a quick look at a window of channels (it needs
matplotlib, imported only then). ``recread.errors`` holds the exceptions,
chosen by the core's status codes.

The libraries are looked for in the folder named by the environment variable
``RECREAD_LIB_DIR``, then in the package's own ``lib`` folder, then in the
build tree beside this package's source (``build/bin``), then in the library
folder of the prefix the package is installed in, then by the system's
loader. Saving a MAT-file (``mat_file=``) also needs the stand-in's writer,
``libcallentry.so``, found the same way.
"""

from . import binrec, errors, text_header, txtrec
from .errors import (ArgumentError, HeaderKeyError, MatFileError, RecordingError, RecordingMemoryError,
                     RecordingWarning, ScanDividerError, Status, TruncatedRecordingError, UnreadableBlockError,
                     UnsupportedWidthError, WrongKindError)
from .plot import plot

__all__ = ["ArgumentError", "HeaderKeyError", "MatFileError", "RecordingError", "RecordingMemoryError",
           "RecordingWarning", "ScanDividerError", "Status", "TruncatedRecordingError", "UnreadableBlockError",
           "UnsupportedWidthError", "WrongKindError", "binrec", "errors", "plot", "text_header", "txtrec"]
