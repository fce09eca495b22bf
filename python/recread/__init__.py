"""Measurement recordings as float64 numpy arrays.

``recread.binrec`` reads binary multichannel recordings and ``recread.txtrec``
text recordings, through the shared libraries ``libbinrec.so`` and
``libtxtrec.so``. Every result has one row per sample instant: column 0 is
the time in milliseconds, then one column per channel. ``recread.plot``
draws a quick look at a window of channels (it needs matplotlib, imported
only then).

The libraries are looked for in the folder named by the environment variable
``RECREAD_LIB_DIR``, then in the package's own ``lib`` folder, then in the
build tree beside this package's source (``build/bin``), then by the system's
loader.
"""

from ._native import RecordingError
from . import binrec, text_header, txtrec
from .plot import plot

__all__ = ["RecordingError", "binrec", "plot", "text_header", "txtrec"]
