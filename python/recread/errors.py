"""What can go wrong reading a recording, as Python exceptions chosen by the
reading core's status code (``Status``) and the system's errno.

- A file that cannot be opened or read: the ``OSError`` that ``open()``
  would raise (``FileNotFoundError``, ``IsADirectoryError``,
  ``PermissionError``, ...), its ``filename`` the recording, the header or
  the data file concerned.
- A damaged recording or a bad argument: a ``RecordingError`` (a
  ``ValueError``) subclass.
- Memory the core cannot have: ``RecordingMemoryError`` (a ``MemoryError``).
- A file of another kind (a text header given to the binary reader, a
  binary recording to the text reader, a text recording's data file
  instead of its header), found by the core's ``recread_identify`` after
  the failure: ``WrongKindError``, saying what the file is and what reads
  it, and still the ``RecordingError`` subclass the damage raised.
- Samples gone from a file that changed since it was opened:
  ``FileChangedError`` (an ``UnreadableBlockError``).

Each carries ``status`` (a ``Status``) and ``detail`` (an ``ErrorDetail``:
the errno, the file, the channel, the header key, what the memory was for);
the message is the core's description of the detail. A MAT-file that cannot
be written raises ``MatFileError`` (an ``OSError``) whose message holds the
writer's cause.

What a read's result does not tell is issued as a ``RecordingWarning``
through ``warnings``: ``TruncatedChannelWarning``, ``UnknownChannelWarning``
and ``ShortDataWarning``, each with its detail as attributes.
"""

import dataclasses
import enum
import os
from typing import Optional

from ._shown_text import message_text, path_text


class Status(enum.IntEnum):
    """The reading core's status codes (recread_status in recread.h); they
    keep their numbers."""

    OK = 0
    OPEN = 1
    NOT_REGULAR = 2
    READ = 3
    HEADER_TRUNCATED = 10
    TABLE_TRUNCATED = 11
    WIDTH_CODE = 12
    SCAN_DIVIDER = 13
    BLOCK_UNREADABLE = 14
    CHANGED = 15
    NO_DATA_FILE = 20
    SAMPLING_INTERVAL = 21
    DATA_POINTS = 22
    NUMBER_OF_CHANNELS = 23
    NO_MEMORY = 30
    REFUSED = 31
    ARGUMENT = 40
    WRONG_KIND = 41
    CANCELLED = 42


class FileRole(enum.IntEnum):
    """Which file a failure concerns (recread_file_role)."""

    NONE = 0
    RECORDING = 1
    HEADER = 2
    DATA = 3


@dataclasses.dataclass(frozen=True)
class ErrorDetail:
    """A failure as the core reports it (recread_error)."""

    status: int                 # a Status (a plain int for a code this package does not know)
    system_error: int = 0       # errno of the failed system call, 0 when none
    file: int = FileRole.NONE   # a FileRole
    channel: int = 0            # counted from 1; 0 when none
    value: int = 0              # the width code, the descriptors announced, or the bytes asked for
    path: Optional[bytes] = None
    key: Optional[str] = None   # the header key of Status.NO_DATA_FILE .. Status.NUMBER_OF_CHANNELS
    what: Optional[str] = None  # what memory was for (Status.NO_MEMORY, Status.REFUSED)
    text: str = ""              # the core's one-line description


class RecordingWarning(UserWarning):
    """Something a read's result does not tell: the recording holds less
    than it claims, or a channel asked for is not in it. The result is what
    the reader gives all the same (padded samples, columns of zeros).
    ``path``: the recording or header as given (str); ``detail``: the
    message without the file in front. Each kind is a subclass, so that one
    can be filtered alone
    (``warnings.simplefilter("ignore", recread.UnknownChannelWarning)``)."""

    def __init__(self, message, path=None, detail=None):
        super().__init__(message)
        self.path = path
        self.detail = message if detail is None else detail


class TruncatedChannelWarning(RecordingWarning):
    """Channels of a binary recording whose file holds fewer samples than
    they declare, padded with their last sample. ``channels``: their
    ``binrec.ChannelInfo`` (``number``, ``samples``, ``declared_samples``, ...)."""

    def __init__(self, message, path=None, channels=(), detail=None):
        super().__init__(message, path, detail)
        self.channels = tuple(channels)


class UnknownChannelWarning(RecordingWarning):
    """Listed channels that no line of the text data file has: their
    columns are zeros. ``names``: the names as given; ``data_path``: the
    data file (bytes)."""

    def __init__(self, message, path=None, names=(), data_path=None, detail=None):
        super().__init__(message, path, detail)
        self.names = tuple(names)
        self.data_path = data_path


class ShortDataWarning(RecordingWarning):
    """A text data file with fewer lines or values than its header declares,
    so that cells of the result stay zero. ``data_path`` (bytes),
    ``channels`` (NumberOfChannels) and ``data_points`` (DataPoints) as
    declared; ``lines``: the channel lines found; ``short``: (line number,
    name, values) of each line of fewer than DataPoints values that reaches
    the result; ``zeros``: the cells left zero at the result's end (None
    for a read of listed channels)."""

    def __init__(self, message, path=None, data_path=None, channels=0, data_points=0, lines=0, short=(),
                 zeros=None, detail=None):
        super().__init__(message, path, detail)
        self.data_path = data_path
        self.channels = channels
        self.data_points = data_points
        self.lines = lines
        self.short = tuple(short)
        self.zeros = zeros


class RecordingError(ValueError):
    """A recording the core cannot read as it claims to be, or an argument
    it cannot take. ``status``: the core's code; ``detail``: its
    ErrorDetail (None for an argument this package refused itself)."""

    def __init__(self, message, status=Status.ARGUMENT, detail=None):
        super().__init__(message)
        self.status = status
        self.detail = detail

    @property
    def library_message(self):
        """The message as bytes."""
        return os.fsencode(str(self))


class TruncatedRecordingError(RecordingError):
    """The recording's header or channel table ends early."""


class UnsupportedWidthError(RecordingError):
    """A channel's width code is 3 or more: ``channel`` (from 1), ``width_code``."""

    def __init__(self, message, status=Status.WIDTH_CODE, detail=None):
        super().__init__(message, status, detail)
        self.channel = detail.channel if detail else 0
        self.width_code = detail.value if detail else 0


class ScanDividerError(RecordingError):
    """A channel's scan divider is 0: ``channel`` (from 1)."""

    def __init__(self, message, status=Status.SCAN_DIVIDER, detail=None):
        super().__init__(message, status, detail)
        self.channel = detail.channel if detail else 0


class UnreadableBlockError(RecordingError):
    """A channel's data block cannot be read: ``channel`` (from 1)."""

    def __init__(self, message, status=Status.BLOCK_UNREADABLE, detail=None):
        super().__init__(message, status, detail)
        self.channel = detail.channel if detail else 0


class FileChangedError(UnreadableBlockError):
    """The samples a read needs are no longer in the recording's file, which
    changed since it was opened (truncated, or replaced by another file):
    ``channel`` (from 1, 0 for another file; of a text recording the
    column), ``size`` (a binary file's bytes now), ``values`` (of a text
    recording: the values its data file now holds for the column)."""

    def __init__(self, message, status=Status.CHANGED, detail=None):
        super().__init__(message, status, detail)
        text = detail is not None and detail.file == FileRole.DATA
        self.size = None if detail is None or text else detail.value
        self.values = detail.value if text else None


class HeaderKeyError(RecordingError):
    """A text header's required key is absent or invalid: ``key``."""

    def __init__(self, message, status=Status.NO_DATA_FILE, detail=None):
        super().__init__(message, status, detail)
        self.key = detail.key if detail else None


class ArgumentError(RecordingError):
    """An argument outside what the recording has (rows, columns, a MAT-file
    that is one of the inputs, ...)."""


class FileKind(enum.IntEnum):
    """What a file is, as the core's recread_identify tells it (recread_kind)."""

    UNKNOWN = 0
    BINARY = 1       # a binary recording
    TEXT_HEADER = 2  # a text recording's header
    TEXT_DATA = 3    # a text recording's data file, named by the header of its name beside it


class WrongKindError(RecordingError):
    """Not a recording of the kind asked for: a text header given to the
    binary reader, a binary recording to the text reader, or a text
    recording's data file instead of its header. ``kind``: what the file is
    (a ``FileKind``); ``filename``: the file as given. A file that a reader
    finds damaged because it is of another kind raises a WrongKindError that
    is also the error the damage raised (``TruncatedRecordingError``,
    ``UnsupportedWidthError``, ``HeaderKeyError``), its message what the
    file is and what reads it."""

    kind = FileKind.UNKNOWN
    filename = None
    _damage = None  # in a class that is also the damage's error: that error's class

    def __reduce__(self):
        # The joined class is made at run time: pickled (to a dask worker's
        # client, say) as the two classes it joins.
        if self._damage is None:
            return super().__reduce__()
        return _rebuilt_wrong_kind, (self._damage, self.args, self.__dict__)


class ChannelNameError(KeyError):
    """A text recording has no channel of the name asked for: ``name``, and
    ``channel_names``, the names it has (its columns' labels). The message
    names some of them."""

    shown_names = 12

    def __init__(self, name, channel_names, path):
        super().__init__(name)
        self.name = name
        self.channel_names = tuple(channel_names)
        shown = ", ".join(self.channel_names[:self.shown_names])
        if len(self.channel_names) > self.shown_names:
            shown += ", ... (%d in all)" % len(self.channel_names)
        self.message = "%r: %s has no channel of that name; its channels are %s" % (name, path, shown or "none")

    def __str__(self):
        return self.message


class RecordingMemoryError(MemoryError):
    """Memory the core cannot have: ``status``, ``detail`` (``detail.what``
    tells what it was for, ``detail.value`` the bytes asked for)."""

    def __init__(self, message, status=Status.NO_MEMORY, detail=None):
        super().__init__(message)
        self.status = status
        self.detail = detail


class _DescribedOSError(OSError):
    """An OSError without an errno: its message says what happened, its
    ``filename`` names the file."""

    def __init__(self, message, filename):
        super().__init__(message)
        self.filename = filename

    def __str__(self):
        return self.args[0]


class NotRegularFileError(_DescribedOSError):
    """A FIFO, device or socket where a recording, header or data file was
    expected (a folder raises IsADirectoryError); the message is the core's
    description."""


class MatFileError(_DescribedOSError):
    """A MAT-file that cannot be written; nothing is left of it and an
    existing file keeps its contents. ``filename``: the MAT-file;
    ``library_message``: the writer's fatal message."""

    def __init__(self, message, filename, library_message):
        super().__init__(message, filename)
        self.library_message = library_message
        self.status = None
        self.detail = None


_FILE_STATUSES = (Status.OPEN, Status.NOT_REGULAR, Status.READ)
_MEMORY_STATUSES = (Status.NO_MEMORY, Status.REFUSED)
_RECORDING_ERRORS = {
    Status.HEADER_TRUNCATED: TruncatedRecordingError,
    Status.TABLE_TRUNCATED: TruncatedRecordingError,
    Status.WIDTH_CODE: UnsupportedWidthError,
    Status.SCAN_DIVIDER: ScanDividerError,
    Status.BLOCK_UNREADABLE: UnreadableBlockError,
    Status.CHANGED: FileChangedError,
    Status.NO_DATA_FILE: HeaderKeyError,
    Status.SAMPLING_INTERVAL: HeaderKeyError,
    Status.DATA_POINTS: HeaderKeyError,
    Status.NUMBER_OF_CHANNELS: HeaderKeyError,
    Status.ARGUMENT: ArgumentError,
    Status.WRONG_KIND: WrongKindError,
}


def _status(code):
    try:
        return Status(code)
    except ValueError:
        return code


def _text(raw):
    return None if raw is None else raw.decode("ascii", errors="replace")


def detail_from(error, text):
    """An ErrorDetail copied from a recread_error structure (its strings
    belong to the handle) and its description (bytes)."""
    return ErrorDetail(status=_status(error.status), system_error=error.system_error, file=_status_role(error.file),
                       channel=error.channel, value=error.value, path=error.path, key=_text(error.key),
                       what=_text(error.what), text=message_text(text))


def _status_role(code):
    try:
        return FileRole(code)
    except ValueError:
        return code


def exception_for(detail, shown=None):
    """The exception for a failure. shown: the path of the file the caller
    opened, as given (str), used when the failure concerns that file."""
    status = detail.status
    if status in _FILE_STATUSES:
        filename = shown if shown is not None and detail.file != FileRole.DATA else None
        if filename is None and detail.path is not None:
            filename = os.fsdecode(detail.path)
        if detail.system_error:
            error = OSError(detail.system_error, os.strerror(detail.system_error), filename)
        else:  # a FIFO, device or socket: no errno
            error = NotRegularFileError(detail.text, filename)
        error.status, error.detail = status, detail
        return error
    if status in _MEMORY_STATUSES:
        return RecordingMemoryError(detail.text, status, detail)
    return _RECORDING_ERRORS.get(status, RecordingError)(detail.text, status, detail)


# What reads each kind of file, from this package.
_KIND_TEXTS = {
    FileKind.TEXT_HEADER: "%s is a text recording's header: use recread.txtrec or recread.open",
    FileKind.BINARY: "%s is a binary recording: use recread.binrec or recread.open",
    FileKind.TEXT_DATA: "%s is the data file of a text recording: open its header",
}
_BINARY_CONTENT = (Status.HEADER_TRUNCATED, Status.TABLE_TRUNCATED, Status.WIDTH_CODE, Status.SCAN_DIVIDER)
_TEXT_CONTENT = (Status.NO_DATA_FILE, Status.SAMPLING_INTERVAL, Status.DATA_POINTS, Status.NUMBER_OF_CHANNELS)
_WRONG_KINDS = {}


def _wrong_kind_class(base):
    """WrongKindError and base in one class, shown as WrongKindError."""
    if base is WrongKindError or issubclass(base, WrongKindError):
        return base
    if base not in _WRONG_KINDS:
        _WRONG_KINDS[base] = type("WrongKindError", (WrongKindError, base),
                                  {"__module__": __name__, "__qualname__": "WrongKindError",
                                   "__doc__": WrongKindError.__doc__, "_damage": base})
    return _WRONG_KINDS[base]


def _rebuilt_wrong_kind(base, args, state):
    joined = _wrong_kind_class(base)
    error = joined.__new__(joined)
    error.args = args
    error.__dict__.update(state)
    return error


def other_kind(error, text_reader, identify, shown):
    """error (a failure of opening a file with the binary reader, or with
    text_reader the text one) as a WrongKindError when the file is of
    another kind (identify(): recread_identify's answer, asked only after a
    failure the file's content caused), else error as it is."""
    status = getattr(error, "status", None)
    if status not in (_TEXT_CONTENT if text_reader else _BINARY_CONTENT):
        return error
    try:
        kind = FileKind(identify())
    except ValueError:
        return error
    if kind == FileKind.UNKNOWN or kind == (FileKind.TEXT_HEADER if text_reader else FileKind.BINARY):
        return error
    return _rebuilt_wrong_kind(type(error), (_KIND_TEXTS[kind] % path_text(shown),),
                               dict(error.__dict__, kind=kind, filename=shown))


def argument_error(message):
    """An ArgumentError for an argument refused before the core was asked."""
    return ArgumentError("invalid argument: " + message, Status.ARGUMENT, None)
