"""Measurement recordings as float64 numpy arrays.

``recread.binrec`` reads binary multichannel recordings and ``recread.txtrec``
text recordings, through the reading core ``librecread.so``, which fills
arrays that numpy allocates. Every result has one row per sample instant:
column 0 is the time in milliseconds, then one column per channel.
``recread.open`` opens a recording lazily: indexing it reads only what is
asked, and ``to_dask``/``to_xarray`` give arrays of recordings larger than
memory (``recread.recording``). ``recread.mne.read_raw`` gives a recording
as an MNE-Python raw object (imported only when used). ``recread.plot``
draws a quick look at a window of channels (it needs matplotlib, imported
only then). ``recread.convert`` converts many recordings as ``recread
convert`` does, here or on a ``dask.distributed`` client.
``recread.exchange.export`` writes a recording as EDF+, BDF+ or an EEGLAB
dataset.
``recread.errors`` holds the exceptions, chosen by the core's
status codes, and the warnings (``RecordingWarning``) of what a result does
not tell: truncated channels, text data files short of lines or values,
listed channels no line has.

The libraries are looked for in the folder named by the environment variable
``RECREAD_LIB_DIR``, then in the package's own ``lib`` folder, then in the
build tree beside this package's source (``build/bin``), then in the library
folder of the prefix the package is installed in, then by the system's
loader. Saving a MAT-file (``mat_file=``) also needs the stand-in's writer,
``libcallentry.so``, found the same way.
"""

from . import binrec, errors, exchange, recording, text_header, txtrec
from .errors import (ArgumentError, FileChangedError, HeaderKeyError, MatFileError, RecordingError, RecordingMemoryError,
                     RecordingWarning, ScanDividerError, ShortDataWarning, Status, TruncatedChannelWarning,
                     TruncatedRecordingError, UnknownChannelWarning, UnreadableBlockError, UnsupportedWidthError,
                     WrongKindError)
from ._convert import ConvertOutcome, ConvertResult, convert
from .plot import plot
from .recording import open  # not in __all__: a star import would hide the built-in open

__all__ = ["ArgumentError", "ConvertOutcome", "ConvertResult", "FileChangedError", "HeaderKeyError", "MatFileError", "RecordingError", "RecordingMemoryError",
           "RecordingWarning", "ScanDividerError", "ShortDataWarning", "Status", "TruncatedChannelWarning",
           "TruncatedRecordingError", "UnknownChannelWarning", "UnreadableBlockError", "UnsupportedWidthError",
           "WrongKindError", "binrec", "convert", "errors", "exchange", "plot", "recording", "text_header", "txtrec"]


def __getattr__(name):
    # recread.mne imports MNE-Python, which takes a while: only when asked for.
    if name == "mne":
        import importlib
        return importlib.import_module(".mne", __name__)
    raise AttributeError("module %r has no attribute %r" % (__name__, name))
