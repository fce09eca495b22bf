"""The core's two handle types as context managers: a failure of any call
raises the exception its status and detail choose, and a long read stops
when Ctrl-C is pressed.

Ctrl-C: while a read runs on the main thread, SIGINT (when Python's own
handler is the one installed) only sets a flag; the read's progress
callback sees it and stops the read, which releases everything it held,
and KeyboardInterrupt is raised when the call has returned.
"""

import ctypes
import signal
import threading

from . import _contract, errors
from ._contract import core


class _Interruptible:
    """Runs one read of handle with a progress callback that stops it once
    SIGINT has arrived."""

    def __init__(self, set_progress, handle):
        self._set_progress = set_progress
        self._handle = handle
        self.interrupted = False
        self._previous = None
        self._callback = _contract.PROGRESS(self._progress)

    def _progress(self, user, done, total):
        return 1 if self.interrupted else 0

    def _interrupt(self, signum, frame):
        self.interrupted = True

    def __enter__(self):
        # Elsewhere (another thread, a handler of the program's own) the read
        # runs without a callback: nothing there would stop it.
        if (threading.current_thread() is threading.main_thread()
                and signal.getsignal(signal.SIGINT) is signal.default_int_handler):
            self._set_progress(self._handle, self._callback, None)
            self._previous = signal.signal(signal.SIGINT, self._interrupt)
        return self

    def __exit__(self, kind, value, trace):
        if self._previous is not None:
            signal.signal(signal.SIGINT, self._previous)
            self._set_progress(self._handle, _contract.PROGRESS(), None)
        if self.interrupted and kind is None:
            raise KeyboardInterrupt
        return False


class _Handle:
    _open = _close = _error = _set_progress = None  # names of the core's functions

    def __init__(self, path, shown):
        self._shown = shown
        handle = ctypes.c_void_p()
        library = core()
        status = getattr(library, self._open)(path, ctypes.byref(handle))
        self._handle = handle.value
        if status != errors.Status.OK:
            # A file of another kind is told as what it is, asked of the core.
            error = errors.other_kind(self._exception(status), self._open == "recread_text_open",
                                      lambda: library.recread_identify(path), shown)
            self.close()
            raise error

    @property
    def shown(self):
        """The path as the caller gave it, for messages."""
        return self._shown

    def close(self):
        handle, self._handle = self._handle, None
        if handle:
            getattr(core(), self._close)(handle)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
        return False

    def _exception(self, status):
        # Without a handle (not even it could be had) the core tells why for
        # this thread's last open.
        pointer = getattr(core(), self._error)(self._handle)
        if not pointer:
            pointer = ctypes.pointer(_contract.Error(status=status))
        return errors.exception_for(errors.detail_from(pointer.contents, _contract.describe(pointer)), self._shown)

    def check(self, status):
        if status != errors.Status.OK:
            raise self._exception(status)

    def interruptible(self):
        return _Interruptible(getattr(core(), self._set_progress), self._handle)

    def run(self, read, *arguments):
        """Calls the core's read with the handle and arguments, stopped by Ctrl-C."""
        with self.interruptible() as guard:
            status = read(self._handle, *arguments)
            if status == errors.Status.CANCELLED and guard.interrupted:
                return  # KeyboardInterrupt when the guard ends
            self.check(status)


class Binary(_Handle):
    _open, _close, _error, _set_progress = ("recread_binary_open", "recread_binary_close", "recread_binary_error",
                                            "recread_binary_set_progress")

    def info(self):
        info = _contract.BinaryInfo()
        self.check(core().recread_binary_info_get(self._handle, ctypes.byref(info)))
        return info

    def channel(self, index):
        channel = _contract.ChannelInfo()
        self.check(core().recread_binary_channel(self._handle, index, ctypes.byref(channel)))
        return channel

    def file_state(self):
        """The file's state as the handle was opened: (size, modified_ns,
        device, inode), what expect() takes."""
        opened = _contract.FileState()
        self.check(core().recread_binary_file_state(self._handle, ctypes.byref(opened), None, None))
        return (opened.size, opened.modified_ns, opened.device, opened.inode)

    def expect(self, state):
        """Makes the handle stand for the file as it was in state (from
        file_state, perhaps of a handle in another process): raises
        FileChangedError for another file; rows no longer there raise it
        when read."""
        self.check(core().recread_binary_expect(self._handle, ctypes.byref(_contract.FileState(*state))))

    def read(self, first, columns, destination, time):
        """Rows first .. first + rows - 1 of columns into destination, a
        Fortran-ordered float64 array of rows x len(columns)."""
        rows = destination.shape[0]
        listed = (ctypes.c_int32 * len(columns))(*columns)
        written = ctypes.c_int64(-1)
        self.run(core().recread_binary_read, first, rows, listed, len(columns), _contract.doubles(destination),
                 destination.strides[1] // destination.itemsize, _time_code(time), ctypes.byref(written))
        if written.value != rows:
            raise RuntimeError("recread: the core wrote %d rows of %d" % (written.value, rows))


def _time_code(time):
    return _contract.TIME_RECORDING if time == "recording" else _contract.TIME_WINDOW


class Text(_Handle):
    _open, _close, _error, _set_progress = ("recread_text_open", "recread_text_close", "recread_text_error",
                                            "recread_text_set_progress")

    def info(self):
        info = _contract.TextInfo()
        self.check(core().recread_text_info_get(self._handle, ctypes.byref(info)))
        return info

    def lines(self):
        """The data file's lines from one scan: (number, offset, name or None, values)."""
        library = core()
        self.run(library.recread_text_scan, None, None)
        line = _contract.TextLine()
        found = []
        for index in range(library.recread_text_line_count(self._handle)):
            self.check(library.recread_text_line_get(self._handle, index, ctypes.byref(line)))
            name = ctypes.string_at(line.name, line.name_length) if line.name else None
            found.append((line.number, line.offset, name, line.values))
        return found

    def columns(self, channel_list):
        return core().recread_text_columns(self._handle, channel_list)

    def shortfall(self, channel_list):
        """What a read of channel_list leaves short, as the core finds it:
        (TextShortfall, [(line, name, values, column)] of the short lines,
        [column] of the listed names no line has)."""
        library = core()
        facts = _contract.TextShortfall()
        self.run(library.recread_text_shortfall_get, channel_list, ctypes.byref(facts))
        line = _contract.TextShortLine()
        short = []
        for index in range(facts.short_lines):
            self.check(library.recread_text_short_line_get(self._handle, index, ctypes.byref(line)))
            short.append((line.line, ctypes.string_at(line.name, line.name_length), line.values, line.column))
        column = ctypes.c_int64()
        unknown = []
        for index in range(facts.unknown_names):
            self.check(library.recread_text_unknown_name_get(self._handle, index, ctypes.byref(column)))
            unknown.append(column.value)
        return facts, short, unknown

    def read(self, channel_list, destination):
        self.run(core().recread_text_read, channel_list, _contract.doubles(destination))

    def read_column(self, channel_list, column, destination):
        self.run(core().recread_text_read_column, channel_list, column, _contract.doubles(destination))
