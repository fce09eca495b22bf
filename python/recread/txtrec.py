"""Text recordings: a key=value header file and the data file it names, one
line per channel, read by the reading core (librecread.so) straight into
numpy arrays.

A read gives a float64 array, Fortran-ordered, of the header's DataPoints
rows: column 0 the time in ms, then one column per channel in the data
file's order, or only the channels named (``channels``: a list of names or
one colon-joined string; names match ignoring the case of A to Z), in the
order given. ``read_column`` gives one column of that matrix, parsing only
the lines that write into it.
"""

import dataclasses
import logging
from typing import Optional

import numpy as np

from . import _arguments, _handles, _mat_file

logger = logging.getLogger("recread")


@dataclasses.dataclass(frozen=True)
class HeaderInfo:
    """A text recording's header fields (the data file is not opened)."""

    channels: int               # NumberOfChannels
    data_points: int            # DataPoints: the rows of a read
    sampling_interval: int      # SamplingInterval, microseconds
    step_ms: float              # the time column's step
    data_file: bytes            # the DataFile value as written
    data_path: bytes            # where the data file is looked for: beside the header
    header_path: bytes

    @property
    def shape(self):
        """The shape of a read of every channel: data_points x (1 + channels)."""
        return (self.data_points, 1 + self.channels)


@dataclasses.dataclass(frozen=True)
class DataLine:
    """One line of the data file, as the reader reads it."""

    number: int             # 1-based line number
    offset: int             # byte offset of the line's start
    name: Optional[bytes]   # the channel name (a comma read as a full stop); None when the line starts with a blank
    values: int             # values the reader takes from the line


def _channel_list(channels):
    if channels is None:
        return None
    if isinstance(channels, (str, bytes)):
        names = [channels]
    else:
        names = list(channels)
    encoded = []
    for name in names:
        if isinstance(name, str):
            try:
                name = name.encode("cp1252")
            except UnicodeEncodeError:
                raise ValueError("channel name %r is not representable in code page 1252" % name) from None
        elif not isinstance(name, bytes):
            raise TypeError("channel names must be str or bytes, not %s" % type(name).__name__)
        if b"\0" in name:
            raise ValueError("channel names must not contain a NUL character")
        encoded.append(name)
    if not isinstance(channels, (str, bytes)) and any(b":" in name for name in encoded):
        raise ValueError("a channel name in a list must not contain ':'")
    return b":".join(encoded)


def _opened(header):
    name = _arguments.path_bytes(header, "header")
    return name, _handles.Text(name, _arguments.shown(name))


def _header_info(raw):
    return HeaderInfo(raw.channels, raw.data_points, raw.sampling_interval, raw.step_ms, raw.data_file or b"",
                      raw.data_path or b"", raw.header_path or b"")


def info(header):
    """The header's HeaderInfo. Raises what a read would for the header
    (OSError, HeaderKeyError), not for the data file."""
    _, opened = _opened(header)
    with opened as recording:
        return _header_info(recording.info())


def lines(header):
    """The data file's lines that have a name or values, as DataLine, from
    one pass over the file that keeps none of its values."""
    _, opened = _opened(header)
    with opened as recording:
        return [DataLine(*line) for line in recording.lines()]


def read(header, mat_file=None, channels=None):
    """The text recording described by header: column 0 the time in ms, then
    one column per channel, or only the named channels in the order given
    (channels: a list of names or one colon-joined string; names match
    ignoring case). When mat_file is given, the matrix is also saved there
    as "data", complete or not at all (a MAT-file that is the header or its
    data file is refused before the data file is read). A header or data
    file that cannot be opened raises the system's OSError naming it."""
    target = _mat_file.wanted(mat_file)
    channel_list = _channel_list(channels)
    name, opened = _opened(header)
    with opened as recording:
        fields = recording.info()
        if target:
            _mat_file.refuse_inputs(target, [name, fields.data_path], "the header or data file")
        columns = recording.columns(channel_list)
        array = np.empty((fields.data_points, 1 + columns), dtype=np.float64, order="F")
        recording.read(channel_list, array)
    logger.debug("%s: %d rows x %d columns", _arguments.shown(name), array.shape[0], array.shape[1])
    if target:
        _mat_file.save(target, array)
    return array


def read_column(header, column, channels=None):
    """Column column of what read(header, channels=channels) gives, bit for
    bit, as a 1-D array of DataPoints values (0 the time, 1 the first
    channel; negative numbers count from the end). Only the lines that write
    into that column are parsed, so a conversion can go one channel at a
    time without holding the whole result."""
    channel_list = _channel_list(channels)
    name, opened = _opened(header)
    with opened as recording:
        fields = recording.info()
        count = 1 + recording.columns(channel_list)
        (number,) = _arguments.column_numbers([column], count, "column")
        values = np.empty(fields.data_points, dtype=np.float64)
        recording.read_column(channel_list, number, values)
    return values

