"""Recordings opened lazily: ``open(path)`` reads a recording's header and
nothing of its samples until they are indexed.

A recording object stands for the matrix a full read gives (``binrec.read``
or ``txtrec.read``): one row per sample instant, column 0 the time in ms,
column c the channel c. Indexing it as a 2-D numpy array reads only what the
index selects, and gives bit for bit what indexing the full read would:

    rec[a:b]                 rows a .. b - 1, every column
    rec[a:b, [0, 3, 5]]      of the time and channels 3 and 5
    rec[::-10, 1:]           steps and negative indices as numpy's
    rec[:, "Fp1"]            a text recording's channel by name

A binary recording is read window by window through the reading core, only
the channels listed; the time column is the full read's, whatever the
window. A text recording holds each channel on one line of its data file: a
column is read by parsing only the lines that write into it, so a single
channel or a selection never parses the rest.

``to_dask`` gives a dask array whose chunks are such reads: each chunk opens
the file by its path, so the array pickles and computes on the workers of a
dask.distributed cluster that reach the file by the same path. ``to_xarray``
gives a DataArray of the channels with a time coordinate.
"""

import collections
import contextlib
import operator
import os
import threading

import numpy as np

from . import _arguments, _contract, _handles, _recording_warnings, _results, binrec, errors, txtrec
from ._shown_text import path_text

_BLOCK_BYTES = 32 << 20   # the most a scattered row selection holds besides its result
_GAP_ROWS = 256           # selected rows at most this far apart are read in one span
_CHUNK_BYTES = 64 << 20   # a dask chunk's default size


def open(path):
    """The recording at path, a BinaryRecording or, for a text recording's
    header, a TextRecording (recognised by content, as recread_identify
    does). Nothing but the header is read; close it, or use it in a with
    block."""
    name = _arguments.path_bytes(path, "path")
    if _contract.core().recread_identify(name) == _contract.KIND_TEXT_HEADER:
        return TextRecording(path)
    return BinaryRecording(path)


# --- Indices ------------------------------------------------------------------------------------------------------

def _is_integer(value):
    if isinstance(value, (bool, np.bool_)):
        return False
    try:
        operator.index(value)
    except TypeError:
        return False
    return True


def _is_name(value):
    return isinstance(value, (str, bytes, np.str_, np.bytes_))


def _split_key(key):
    """key as (rows, columns)."""
    parts = list(key) if isinstance(key, tuple) else [key]
    if any(part is None for part in parts):
        raise IndexError("a recording takes no new axes (None)")
    ellipses = [i for i, part in enumerate(parts) if part is Ellipsis]
    if len(ellipses) > 1:
        raise IndexError("an index can only have a single ellipsis ('...')")
    if ellipses:
        at = ellipses[0]
        parts[at:at + 1] = [slice(None)] * max(0, 3 - len(parts))
    if len(parts) > 2:
        raise IndexError("too many indices for a recording: it is 2-dimensional, but %d were indexed" % len(parts))
    parts += [slice(None)] * (2 - len(parts))
    return parts


def _one_position(value, size, axis):
    position = operator.index(value)
    if not -size <= position < size:
        raise IndexError("index %d is out of bounds for axis %d with size %d" % (position, axis, size))
    return position % size


def _positions(key, size, axis):
    """The positions key selects along an axis of size (a range, or an
    integer array) and whether it is a single one (the axis then goes)."""
    if isinstance(key, slice):
        return range(size)[key], False
    if _is_integer(key):
        position = _one_position(key, size, axis)
        return range(position, position + 1), True
    array = np.asarray(key)
    if array.dtype == np.bool_:
        if array.shape != (size,):
            raise IndexError("boolean index did not match axis %d of size %d" % (axis, size))
        return np.flatnonzero(array), False
    if array.size == 0 and array.ndim == 1:
        return range(0), False
    if array.ndim != 1 or array.dtype.kind not in "iu":
        raise IndexError("only integers, slices, ellipsis, lists of integers, boolean masks and (for columns) "
                         "channel names are valid indices of a recording")
    outside = (array < -size) | (array >= size)
    if outside.any():
        raise IndexError("index %d is out of bounds for axis %d with size %d" % (array[outside][0], axis, size))
    return array.astype(np.int64) % size, False


def _row_index(rows):
    """rows (a range or an array) as an index into a full column."""
    if isinstance(rows, range):
        return slice(rows.start, rows.stop if rows.stop >= 0 else None, rows.step)
    return rows


def _spans(rows, columns):
    """A scattered selection of rows (an array, any order, repeats allowed)
    as reads of spans: (first, count, the rows' places in the selection,
    their offsets in the span); nearby rows share a span of at most
    _BLOCK_BYTES of the columns."""
    order = np.argsort(rows, kind="stable")
    ordered = rows[order]
    block_rows = max(1, _BLOCK_BYTES // (8 * max(1, columns)))
    gap = np.concatenate(([True], np.diff(ordered) > _GAP_ROWS))
    run_first = ordered[gap][np.cumsum(gap) - 1]
    block = (ordered - run_first) // block_rows
    starts = np.flatnonzero(gap | np.concatenate(([True], np.diff(block) != 0)))
    ends = np.append(starts[1:], len(ordered))
    for start, end in zip(starts, ends):
        first = int(ordered[start])
        yield first, int(ordered[end - 1]) - first + 1, order[start:end], ordered[start:end] - first


# --- Handles kept for tasks ---------------------------------------------------------------------------------------

def _stamp(path):
    try:
        status = os.stat(path)
    except OSError:
        return None
    return (status.st_dev, status.st_ino, status.st_size, status.st_mtime_ns)


class _HandlePool:
    """Handles that the reads of tasks (dask chunks, MNE segments) open by
    path and keep open in this process for the next task on the same file:
    a binary handle continues its time column where its last window ended,
    a text handle keeps its scan of the data file. A handle is used by one
    task at a time; one whose file changed since it was opened is closed.
    A binary handle asked for with the state its file had where the task
    was made (Binary.file_state) stands for the file as it was then
    (Binary.expect): rows whose samples are gone raise FileChangedError
    instead of reading as zeros or padding."""

    def __init__(self, keep=8):
        self._keep = keep
        self._lock = threading.Lock()
        self._idle = collections.deque()  # ((kind, expected), path, stamp, handle), oldest first
        self._pid = os.getpid()

    def _take(self, kind, path, stamp):
        stale = []
        found = None
        with self._lock:
            if self._pid != os.getpid():  # a forked child: its copies are its own
                self._idle.clear()
                self._pid = os.getpid()
            for entry in list(self._idle):
                if entry[0] == kind and entry[1] == path:
                    if entry[2] == stamp and found is None:
                        found = entry[3]
                        self._idle.remove(entry)
                    elif entry[2] != stamp:
                        self._idle.remove(entry)
                        stale.append(entry[3])
        for handle in stale:
            handle.close()
        return found

    def _give(self, kind, path, stamp, handle):
        with self._lock:
            self._idle.append((kind, path, stamp, handle))
            surplus = [self._idle.popleft()[3] for _ in range(len(self._idle) - self._keep)]
        for old in surplus:
            old.close()

    @contextlib.contextmanager
    def handle(self, kind, path, expected=None):
        stamp = _stamp(path)
        key = (kind, expected)
        handle = self._take(key, path, stamp) if stamp is not None else None
        if handle is None:
            handle = kind(path, _arguments.shown(path))
            if expected is not None:
                try:
                    handle.expect(expected)
                except BaseException:
                    handle.close()
                    raise
        try:
            yield handle
        except BaseException:
            handle.close()
            raise
        if stamp is None:
            handle.close()
        else:
            self._give(key, path, stamp, handle)

    def clear(self):
        with self._lock:
            idle, self._idle = list(self._idle), collections.deque()
        for entry in idle:
            entry[3].close()


_pool = _HandlePool()


def release_handles():
    """Closes the handles that dask chunks and MNE segments keep open in this process."""
    _pool.clear()


# --- Reads by path (the tasks) ------------------------------------------------------------------------------------

def _result(rows, columns):
    """An empty Fortran-ordered result, refused with RecordingMemoryError
    when it is more than the process can have."""
    return _results.empty(rows, columns, "read it in windows (windows(), to_dask())")


def _read_binary(handle, rows, columns):
    """rows (a range or an integer array) of the column numbers columns,
    as a Fortran-ordered array; the time column as the full read has it."""
    count = len(rows)
    result = _result(count, len(columns))
    if count == 0 or not columns:
        return result
    if isinstance(rows, range) and rows.step == 1:
        handle.read(rows.start, columns, result, "recording")
        return result
    rows = np.asarray(rows, dtype=np.int64)
    buffer = None
    for first, span, places, offsets in _spans(rows, len(columns)):
        if buffer is None or buffer.shape[0] < span:
            buffer = np.empty((span, len(columns)), dtype=np.float64, order="F")
        window = buffer[:span]
        handle.read(first, columns, window, "recording")
        result[places] = window[offsets]
    return result


def _read_text(handle, rows, keys, points):
    """rows of the columns keys ((channel list, column) each, as
    recread_text_read_column takes them), as a Fortran-ordered array."""
    result = _result(len(rows), len(keys))
    if len(rows) == 0:
        return result
    whole = isinstance(rows, range) and rows == range(points)
    index = _row_index(rows)
    done = {}
    column = None
    for place, key in enumerate(keys):
        if key in done:
            result[:, place] = result[:, done[key]]
            continue
        done[key] = place
        if whole:
            handle.read_column(key[0], key[1], result[:, place])
        else:
            if column is None:
                column = np.empty(points, dtype=np.float64)
            handle.read_column(key[0], key[1], column)
            result[:, place] = column[index]
    return result


def _binary_chunk(path, first, count, columns, expected=None):
    with _pool.handle(_handles.Binary, path, expected) as handle:
        return _read_binary(handle, range(first, first + count), columns)


def _filled(handle, keys, points):
    """The values the data file now gives the column of each key ((channel
    list, column), as recread_text_read_column takes them), from the core's
    shortfall: without a list the values run on from column to column, with
    one a short line fills its values and an unknown name none."""
    found = {}
    filled = []
    for channel_list, column in keys:
        if column < 1:
            filled.append(points)
            continue
        if channel_list not in found:
            found[channel_list] = handle.shortfall(channel_list)
        facts, short, unknown = found[channel_list]
        if channel_list is None:
            filled.append(min(points, max(0, facts.cells - facts.zero_cells - (column - 1) * points)))
        elif column in unknown:
            filled.append(0)
        else:
            filled.append(next((values for _, _, values, at in short if at == column), points))
    return filled


def _check_filled(handle, keys, points, expected):
    """Raises FileChangedError when a column's values that the data file
    held when the recording was opened (expected, of _filled) are gone."""
    if expected is None:
        return
    for (channel_list, column), then, now in zip(keys, expected, _filled(handle, keys, points)):
        if now < then:
            data_path = handle.info().data_path or b""
            message = ("%s: column %d: %d of its %d values are gone: the data file %s changed since the recording "
                       "was opened" % (path_text(handle.shown), column, then - now, then, path_text(data_path)))
            detail = errors.ErrorDetail(status=errors.Status.CHANGED, file=errors.FileRole.DATA, channel=column,
                                        value=now, path=data_path, text=message)
            raise errors.FileChangedError(message, errors.Status.CHANGED, detail)


def _text_chunk(path, keys, points, expected=None):
    with _pool.handle(_handles.Text, path) as handle:
        result = _read_text(handle, range(points), keys, points)
        _check_filled(handle, keys, points, expected)
        return result


def read_segment(kind, path, channels, start, stop, destination, expected=None):
    """Rows start .. stop - 1 of the channels (counted from 0) of the
    recording at path ("binary" or "text"), transposed into destination
    (len(channels) x (stop - start) float64), through a handle kept for
    the next segment: what an MNE raw object asks of a file. expected:
    what the raw object found when it was made, a binary file's state
    (file_state) or the values of each text column (_filled)."""
    columns = [int(channel) + 1 for channel in channels]
    if not columns or stop <= start:
        return
    if kind == "binary":
        with _pool.handle(_handles.Binary, path, expected) as handle:
            view = destination.T
            if view.strides[0] == view.itemsize:  # rows contiguous: the core writes in place
                handle.read(start, columns, view, "recording")
            else:
                view[:] = _read_binary(handle, range(start, stop), columns)
        return
    with _pool.handle(_handles.Text, path) as handle:
        points = handle.info().data_points
        column = np.empty(points, dtype=np.float64)
        for place, number in enumerate(columns):
            handle.read_column(None, number, column)
            destination[place] = column[start:stop]
        if expected is not None:
            _check_filled(handle, [(None, number) for number in columns], points,
                          [expected[number - 1] for number in columns])


# --- Recordings ---------------------------------------------------------------------------------------------------

class Recording:
    """What both kinds of recording have; see BinaryRecording and TextRecording."""

    kind = None
    _handle_type = None

    def __init__(self, path):
        self._name = _arguments.path_bytes(path, "path")
        self.path = _arguments.shown(self._name)
        self._absolute = os.path.abspath(self._name)
        self._lock = threading.Lock()
        self._handle = self._handle_type(self._name, self.path)

    # The array's figures.
    shape = None
    ndim = 2
    dtype = np.dtype(np.float64)

    @property
    def size(self):
        return self.shape[0] * self.shape[1]

    def __len__(self):
        return self.shape[0]

    def close(self):
        """Closes the recording's file; arrays from to_dask open it anew."""
        with self._lock:
            handle, self._handle = self._handle, None
        if handle is not None:
            handle.close()

    @property
    def closed(self):
        return self._handle is None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
        return False

    def __del__(self):
        handle = getattr(self, "_handle", None)
        if handle is not None:
            handle.close()

    def __repr__(self):
        state = "closed " if self.closed else ""
        return "<%s%s recording %r: %d rows x %d columns>" % (state, self.kind, self.path, *self.shape)

    @contextlib.contextmanager
    def _opened(self):
        with self._lock:
            if self._handle is None:
                raise ValueError("I/O operation on a closed recording: %s" % self.path)
            yield self._handle

    # Indexing.
    def __getitem__(self, key):
        row_key, column_key = _split_key(key)
        rows, one_row = _positions(row_key, self.shape[0], 0)
        columns, one_column = self._columns(column_key)
        if not (isinstance(row_key, slice) or one_row or isinstance(column_key, slice) or one_column):
            return self._paired(np.asarray(rows, dtype=np.int64), columns)
        result = self._read(rows, columns, stacklevel=2)
        if one_row and one_column:
            return result[0, 0]
        if one_row:
            return result[0]
        if one_column:
            return result[:, 0]
        return result

    def _paired(self, rows, columns):
        # Lists for both axes pair up element by element, as numpy's do.
        if len(rows) != len(columns) and 1 not in (len(rows), len(columns)):
            raise IndexError("shape mismatch: indexing arrays could not be broadcast together with shapes (%d,) (%d,)"
                             % (len(rows), len(columns)))
        distinct_rows, row_at = np.unique(rows, return_inverse=True)
        distinct_columns = list(dict.fromkeys(columns))
        column_at = np.array([distinct_columns.index(column) for column in columns], dtype=np.int64)
        block = self._read(distinct_rows, distinct_columns, stacklevel=3)
        return block[tuple(np.broadcast_arrays(row_at, column_at))]

    def __array__(self, dtype=None):
        whole = self[:, :]
        return whole if dtype is None else whole.astype(dtype)

    def _columns(self, key):
        """The columns key selects, as the kind's read takes them, and
        whether it is a single one."""
        if _is_name(key):
            return [self._named(key)], True
        if isinstance(key, np.ndarray) and key.dtype.kind in "US":
            key = key.tolist()
        if isinstance(key, (list, tuple)) and any(_is_name(item) for item in key):
            return [self._named(item) if _is_name(item) else _one_position(item, self.shape[1], 1)
                    for item in key], False
        positions, one = _positions(key, self.shape[1], 1)
        return [int(position) for position in positions], one

    def windows(self, rows, columns=slice(None)):
        """Consecutive windows of at most rows rows (the last one may be
        shorter) of the columns selected (as by indexing), each a numpy
        array: what rec[first:first + rows, columns] gives."""
        rows = _arguments.integer(rows, "rows")
        if rows < 1:
            raise ValueError("rows %d: a window holds at least one row" % rows)
        selected, one_column = self._columns(columns)
        for window in self._windows(rows, selected):
            yield window[:, 0] if one_column else window

    def _windows(self, rows, columns):
        for first in range(0, self.shape[0], rows):
            yield self._read(range(first, min(first + rows, self.shape[0])), columns, stacklevel=3)

    # Arrays of other libraries.
    def to_dask(self, chunk_rows=None, columns=slice(None)):
        """The columns selected (as by indexing; all by default) as a dask
        array whose chunks are reads of the recording by its path, which the
        workers of a distributed cluster must reach. Computed, it is bit for
        bit what indexing gives."""
        return self._dask(chunk_rows, columns, stacklevel=3)

    def _dask(self, chunk_rows, columns, stacklevel):
        import dask.array
        from dask.base import tokenize
        from dask.highlevelgraph import HighLevelGraph

        selected, one_column = self._columns(columns)
        with self._opened():
            pass
        self._warn_for(selected, stacklevel=stacklevel)
        tasks, chunks, key = self._chunk_tasks(chunk_rows, selected)
        name = "recread-%s" % tokenize(self.kind, self._absolute, _stamp(self._absolute), key, selected)
        graph = {(name,) + place: task for place, task in tasks}
        array = dask.array.Array(HighLevelGraph.from_collections(name, graph, dependencies=()), name, chunks,
                                 dtype=np.float64, meta=np.empty((0, 0), dtype=np.float64))
        return array[:, 0] if one_column else array

    def to_xarray(self, chunk_rows=None):
        """The channels as an xarray DataArray, dims ("time", "channel"),
        backed by to_dask(chunk_rows); the coordinate "time" is the time
        column in ms (read now), "channel" the channels' names."""
        import xarray

        data = self._dask(chunk_rows, slice(1, None), stacklevel=3)
        time = self[:, 0]
        return xarray.DataArray(data, dims=("time", "channel"),
                                coords={"time": ("time", time, {"units": "ms"}), "channel": list(self._labels())},
                                name=os.path.basename(self.path), attrs=self._attributes())

    # What the kinds provide.
    def _read(self, rows, columns, stacklevel):
        raise NotImplementedError

    def _named(self, name):
        raise NotImplementedError

    def _warn_for(self, columns, stacklevel):
        pass

    def _chunk_tasks(self, chunk_rows, columns):
        raise NotImplementedError

    def _labels(self):
        raise NotImplementedError

    def _attributes(self):
        raise NotImplementedError

    @property
    def sampling_rate(self):
        """Rows per second."""
        raise NotImplementedError


def _default_rows(columns):
    return max(1, _CHUNK_BYTES // (8 * max(1, columns)))


def _generic_labels(count):
    return tuple("channel_%d" % number for number in range(1, count + 1))


class BinaryRecording(Recording):
    """A binary multichannel recording: every channel on the base rate's time
    base, as binrec.read gives it. ``channels``: the table of its channels
    (binrec.ChannelInfo each); ``info``: binrec.RecordingInfo. A read of a
    truncated channel warns as binrec's do."""

    kind = "binary"
    _handle_type = _handles.Binary

    def __init__(self, path):
        super().__init__(path)
        summary = self._handle.info()
        self.channels = tuple(binrec._channel(self._handle, number) for number in range(1, summary.channels + 1))
        self.info = binrec.RecordingInfo(summary.base_rate, summary.rate_divisor, summary.rows, summary.file_size,
                                         self.channels)
        self.shape = self.info.shape
        self.base_rate = summary.base_rate
        # The file as opened: what the tasks of to_dask and MNE's segments read it as.
        self.file_state = self._handle.file_state()

    def _segment_state(self):
        return self.file_state

    @property
    def sampling_rate(self):
        return float(self.base_rate)

    def _named(self, name):
        raise IndexError("a binary recording's channels have no names: select them by column (1 to %d)"
                         % len(self.channels))

    def _warn_for(self, columns, stacklevel):
        if self.info.truncated:
            with self._opened() as handle:
                binrec._warn_truncated(handle, self._name, columns, stacklevel + 1)

    def _read(self, rows, columns, stacklevel):
        self._warn_for(columns, stacklevel + 1)
        with self._opened() as handle:
            return _read_binary(handle, rows, columns)

    def _chunk_tasks(self, chunk_rows, columns):
        rows = self.shape[0]
        step = _default_rows(len(columns)) if chunk_rows is None else _arguments.integer(chunk_rows, "chunk_rows")
        if step < 1:
            raise ValueError("chunk_rows %d: a chunk holds at least one row" % step)
        firsts = range(0, rows, step) if rows else [0]
        counts = tuple(min(step, rows - first) for first in firsts)
        tasks = [((place, 0), (_binary_chunk, self._absolute, first, count, list(columns), self.file_state))
                 for place, (first, count) in enumerate(zip(firsts, counts))]
        return tasks, (counts, (len(columns),)), step

    def _labels(self):
        return _generic_labels(len(self.channels))

    def _attributes(self):
        return {"path": self.path, "base_rate": self.base_rate}


def _folded(name):
    """name (bytes) with the letters A to Z in lower case, as the reader compares names."""
    return name.translate(_FOLD)


_FOLD = bytes.maketrans(bytes(range(ord("A"), ord("Z") + 1)), bytes(range(ord("a"), ord("z") + 1)))


def _decoded(name):
    try:
        return name.decode("utf-8")
    except UnicodeDecodeError:
        return name.decode("cp1252", errors="replace")


class _Name(collections.namedtuple("_Name", "raw typed")):
    """A column selected by a line's name (raw: its bytes as the reader
    reads them; typed: the name as given, which warnings show)."""


class TextRecording(Recording):
    """A text recording, by its header file: as txtrec.read gives it.
    ``sampling_interval`` in microseconds; ``info``: txtrec.HeaderInfo;
    ``channel_names``: the name of each channel column.

    A channel selected by name is what the reader's own selection by that
    name gives (txtrec.read(..., channels=[name])): the line whose name
    matches, the letters A to Z in either case."""

    kind = "text"
    _handle_type = _handles.Text

    def __init__(self, path):
        super().__init__(path)
        self.info = txtrec._header_info(self._handle.info())
        self.shape = (self.info.data_points, 1 + self._handle.columns(None))
        self.sampling_interval = self.info.sampling_interval
        self._lines = None

    @property
    def sampling_rate(self):
        return 1e6 / self.sampling_interval

    def _line_names(self):
        """The named lines' names, in file order, and each column's label."""
        if self._lines is None:
            with self._opened() as handle:
                lines = handle.lines()
            rows, channels = self.shape[0], self.shape[1] - 1
            labels = list(_generic_labels(channels))
            named = [False] * channels
            position = 0  # without a list, the values of line after line fill column 1 on
            for _, _, name, values in lines:
                column = position // rows
                if name is not None and position % rows == 0 and column < channels and not named[column]:
                    labels[column] = _decoded(name)
                    named[column] = True
                position += values
            self._lines = ([name for _, _, name, _ in lines if name is not None], tuple(labels), named)
        return self._lines

    def _segment_state(self):
        """The values each channel column holds now, which MNE's segments check."""
        with self._opened() as handle:
            return _filled(handle, [(None, column) for column in range(1, self.shape[1])], self.shape[0])

    @property
    def channel_names(self):
        """The name of each channel column of the full read: the name of the
        data file's line whose values start the column, or "channel_N" for
        a column that no named line starts (the data file is scanned once,
        when first asked)."""
        return self._line_names()[1]

    def _named(self, name):
        names, labels, named = self._line_names()
        if isinstance(name, (bytes, np.bytes_)):
            candidates = [bytes(name)]
        else:
            name = str(name)
            candidates = [name.encode("utf-8")]
            with contextlib.suppress(UnicodeEncodeError):
                candidates.append(name.encode("cp1252"))
        for candidate in candidates:
            wanted = _folded(candidate)
            for raw in names:
                if _folded(raw) == wanted:
                    if b":" in raw:
                        raise ValueError("channel %r cannot be selected by name: its name holds ':'" % (name,))
                    return _Name(raw, name)
        for column, label in enumerate(labels, start=1):
            if not named[column - 1] and label == name:
                return column
        raise errors.ChannelNameError(name, labels, self.path)

    def _keys(self, columns):
        """columns (numbers and _Name) as (channel list, column) pairs."""
        listed = list(dict.fromkeys(column.raw for column in columns if isinstance(column, _Name)))
        channel_list = b":".join(listed) if listed else None
        return [(channel_list, 1 + listed.index(column.raw)) if isinstance(column, _Name) else (None, column)
                for column in columns]

    def _read(self, rows, columns, stacklevel):
        keys = self._keys(columns)
        with self._opened() as handle:
            result = _read_text(handle, rows, keys, self.shape[0])
        self._warn_for(columns, stacklevel + 1)
        return result

    def _warn_for(self, columns, stacklevel):
        # As txtrec.read warns for the same columns, from the core's facts of
        # the data file as it is now: of the channels by number (every channel
        # in the file's order) and of those selected by name (one list).
        lists = [] if all(isinstance(column, _Name) or column < 1 for column in columns) else [(None, None)]
        typed = {}
        for column in columns:
            if isinstance(column, _Name):
                typed.setdefault(column.raw, column.typed)
        if typed:
            lists.append((b":".join(typed), list(typed.values())))
        with self._opened() as handle:
            found = [(names, handle.shortfall(channel_list)) for channel_list, names in lists]
        for names, shortfall in found:
            _recording_warnings.warn_text(self.path, self.info, shortfall, names, stacklevel + 1)

    def _windows(self, rows, columns):
        # A column is one line of the data file, parsed whole: the columns
        # are read once, and the windows are views of them.
        whole = self._read(range(self.shape[0]), columns, stacklevel=3)
        for first in range(0, self.shape[0], rows):
            yield whole[first:first + rows]

    def _chunk_tasks(self, chunk_rows, columns):
        points = self.shape[0]
        if chunk_rows is not None and _arguments.integer(chunk_rows, "chunk_rows") < points:
            raise ValueError("chunk_rows %s: a text recording's chunks are whole columns (%d rows), each one line "
                             "of its data file" % (chunk_rows, points))
        keys = self._keys(columns)
        if not keys:
            return [((0, 0), (_text_chunk, self._absolute, [], points))], ((points,), (0,)), None
        # What the data file holds now: a chunk that finds less raises instead of reading zeros.
        with self._opened() as handle:
            expected = _filled(handle, keys, points)
        tasks = [((0, place), (_text_chunk, self._absolute, [key], points, [held]))
                 for place, (key, held) in enumerate(zip(keys, expected))]
        return tasks, ((points,), (1,) * len(keys)), None

    def _labels(self):
        return self.channel_names

    def _attributes(self):
        return {"path": self.path, "sampling_interval": self.sampling_interval}
