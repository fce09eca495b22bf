"""Binary multichannel recordings: every channel brought onto the base
rate's time base, read by the reading core (librecread.so) straight into
numpy arrays.

A read gives a float64 array, Fortran-ordered, one row per sample instant:
column 0 the time in milliseconds, column c the channel c (counted from 1).
``columns`` picks columns of that matrix as numpy would (an integer, a
slice, or a list of integers; negative ones count from the end; repeats
allowed), and only those are read: the cost follows the rows and columns
asked for. Channels whose file holds fewer samples than they declare are
padded with their last sample; a read of such a channel warns with a
``recread.TruncatedChannelWarning`` (a ``RecordingWarning``) naming it and
carrying its ``ChannelInfo`` (``info()`` tells which are).
"""

import dataclasses
import logging
from typing import Tuple

import numpy as np

from . import _arguments, _handles, _mat_file, _recording_warnings, _results, errors

logger = logging.getLogger("recread")


@dataclasses.dataclass(frozen=True)
class ChannelInfo:
    """One channel of a binary recording, as its descriptor says and its file holds."""

    number: int             # counted from 1: the channel's column in a read
    width: int              # bytes per sample: 1, 2 or 4
    width_code: int         # as stored: width = 2 ** width_code
    divider_a: int          # as stored
    divider_b: int          # as stored
    scan_divider: int       # divider_a * divider_b: rows covered by each sample
    rate: float             # samples per second: base_rate / scan_divider
    samples: int            # whole samples the file holds
    declared_samples: int   # data_length / width
    truncated: bool         # samples < declared_samples
    data_offset: int        # as stored: from the start of the data area
    data_length: int        # as stored: bytes
    data_position: int      # of the block, from the start of the file


@dataclasses.dataclass(frozen=True)
class RecordingInfo:
    """What a binary recording holds, from its header and channel table
    (no samples are read)."""

    base_rate: int          # rows per second
    rate_divisor: int       # as stored in the header
    rows: int               # the row count of a full read
    file_size: int          # bytes
    channels: Tuple[ChannelInfo, ...]

    @property
    def shape(self):
        """The shape of a full read: rows x (1 + channels)."""
        return (self.rows, 1 + len(self.channels))

    @property
    def truncated(self):
        """The numbers of the channels whose file holds fewer samples than they declare."""
        return tuple(channel.number for channel in self.channels if channel.truncated)


def _opened(path):
    name = _arguments.path_bytes(path, "path")
    return name, _handles.Binary(name, _arguments.shown(name))


def _channel(recording, number):
    raw = recording.channel(number - 1)
    return ChannelInfo(number, raw.width, raw.width_code, raw.divider_a, raw.divider_b, raw.scan_divider, raw.rate,
                       raw.samples, raw.declared_samples, bool(raw.truncated), raw.data_offset, raw.data_length,
                       raw.data_position)


def info(path):
    """The recording's RecordingInfo: base rate, rows, file size and the
    table of its channels."""
    _, opened = _opened(path)
    with opened as recording:
        summary = recording.info()
        channels = tuple(_channel(recording, number) for number in range(1, summary.channels + 1))
    return RecordingInfo(summary.base_rate, summary.rate_divisor, summary.rows, summary.file_size, channels)


def get_file_info(path):
    """Summary of a recording as a 3 x 1 array: base rate in rows per second,
    channel count, and the row count of a full read."""
    _, opened = _opened(path)
    with opened as recording:
        summary = recording.info()
    return np.array([[summary.base_rate], [summary.channels], [summary.rows]], dtype=np.float64)


def _warn_truncated(recording, name, numbers, stacklevel):
    channels = [_channel(recording, number) for number in sorted(set(numbers) - {0})]
    _recording_warnings.warn_truncated(_arguments.shown(name), channels, stacklevel + 1, recording.info().channels)


def _read(recording, name, first, count, columns, time, stacklevel):
    """Rows first onwards (at most count; count <= 0: up to the last row) of
    columns; a first row at or beyond the last row gives none."""
    summary = recording.info()
    numbers = _arguments.column_numbers(columns, summary.channels + 1)
    start = min(first, summary.rows)
    rows = summary.rows - start
    if count > 0:
        rows = min(rows, count)
    if summary.truncated:
        _warn_truncated(recording, name, numbers, stacklevel + 1)
    array = _results.empty(rows, len(numbers), "read it in windows (read_window, or recread.open(path).windows())")
    if rows and numbers:
        recording.read(start, numbers, array, time)
    logger.debug("%s: rows %d to %d of %d, columns %s", _arguments.shown(name), start, start + rows - 1,
                 summary.rows, numbers)
    return array


def read(path, mat_file=None, columns=None):
    """The whole recording: column 0 the time in ms, one column per channel
    (columns: only those, as numpy picks them). When mat_file is given,
    the result is also saved there as "data", complete or not at all (a
    MAT-file that is the recording itself is refused before anything is
    read)."""
    target = _mat_file.wanted(mat_file)
    name, opened = _opened(path)
    with opened as recording:
        if target:
            _mat_file.refuse_inputs(target, [name], "the recording")
        array = _read(recording, name, 0, 0, columns, "recording", stacklevel=2)
    if target:
        _mat_file.save(target, array)
    return array


def read_window(path, skip, count, columns=None):
    """Rows skip to skip + count - 1 of what read() returns (count <= 0: up
    to the last row; a skip at or beyond the last row gives no rows), the
    time column starting at skip rows' time; columns: only those, as numpy
    picks them. Only the window's samples of those columns are read."""
    skip = _arguments.int32(skip, "skip")
    count = _arguments.int32(count, "count")
    if skip < 0:
        raise errors.argument_error("skip %d: the number of rows to skip must not be negative" % skip)
    name, opened = _opened(path)
    with opened as recording:
        return _read(recording, name, skip, count, columns, "window", stacklevel=2)
