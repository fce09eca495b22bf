"""Text recordings: a key=value header file and the data file it names, one
line per channel, read by the reading core (librecread.so) straight into
numpy arrays.

A read gives a float64 array, Fortran-ordered, of the header's DataPoints
rows: column 0 the time in ms, then one column per channel in the data
file's order, or only the channels named (``channels``: a list of names or
one colon-joined string; names match ignoring the case of A to Z), in the
order given. A name given as ``str`` selects the line that has its UTF-8
bytes, or when none has them, its code page 1252 bytes, so ``"Tür"`` finds
its channel in a data file of either encoding; ``bytes`` are used as given.
``read_column`` gives one column of that matrix, parsing only the lines
that write into it.

What a read's result does not tell is warned of (``recread.RecordingWarning``):
listed channels that no line has (``UnknownChannelWarning``: their columns
are zeros) and a data file with fewer lines or values than the header
declares (``ShortDataWarning``). Both come from one more pass over the data
file after the read (about a seventh of a read's time), which also notices a
file cut while it was read.
"""

import dataclasses
import logging
from typing import Optional

import numpy as np

from . import _arguments, _channel_names, _handles, _mat_file, _recording_warnings, _results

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
    """channels (as read() takes them) as a channel list for the reader
    without looking at the data file: str names as UTF-8."""
    return _channel_names.channel_list(_channel_names.typed_names(channels))


def _list_for_reader(recording, names):
    """The list for the reader: names in the form the data file has them
    (which takes a scan only for a str name with letters beyond ASCII)."""
    if not _channel_names.needs_lines(names):
        return _channel_names.channel_list(names)
    return _channel_names.channel_list(names, [line[2] for line in recording.lines() if line[2] is not None])


def _warn(recording, name, fields, names, channel_list, stacklevel):
    """What the read of channel_list just made does not tell, as the core
    finds it in the data file now."""
    _recording_warnings.warn_text(_arguments.shown(name), fields, recording.shortfall(channel_list), names,
                                  stacklevel + 1)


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
    ignoring the case of A to Z, a str in UTF-8 or else code page 1252).
    Warns (RecordingWarning) of listed names no line has and of fewer lines
    or values than the header declares. When mat_file is given, the matrix is also saved there
    as "data", complete or not at all (a MAT-file that is the header or its
    data file is refused before the data file is read). A header or data
    file that cannot be opened raises the system's OSError naming it."""
    target = _mat_file.wanted(mat_file)
    names = _channel_names.typed_names(channels)
    name, opened = _opened(header)
    with opened as recording:
        fields = recording.info()
        if target:
            _mat_file.refuse_inputs(target, [name, fields.data_path], "the header or data file")
        channel_list = _list_for_reader(recording, names)
        columns = recording.columns(channel_list)
        array = _results.empty(fields.data_points, 1 + columns,
                               "read it a column at a time (read_column, or recread.open(header)[:, column])")
        recording.read(channel_list, array)
        _warn(recording, name, fields, names, channel_list, stacklevel=2)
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
    names = _channel_names.typed_names(channels)
    name, opened = _opened(header)
    with opened as recording:
        fields = recording.info()
        channel_list = _list_for_reader(recording, names)
        count = 1 + recording.columns(channel_list)
        (number,) = _arguments.column_numbers([column], count, "column")
        values = _results.empty(fields.data_points, 1, "read a window of it (recread.open(header)[a:b, column])")[:, 0]
        recording.read_column(channel_list, number, values)
        _warn(recording, name, fields, names, channel_list, stacklevel=2)
    return values

