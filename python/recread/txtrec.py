"""Text recordings (libtxtrec.so): a key=value header file and the data file
it names, one line per channel."""

from . import _native

_LIBRARY = "libtxtrec.so"
# The reader's fatal message for a header file it cannot open.
_HEADER_NOT_OPENED = b"Datei konnte nicht geladen werden!\n"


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


def read(header, mat_file=None, channels=None):
    """The text recording described by header: column 0 the time in ms, then
    one column per channel, or only the named channels in the order given
    (channels: a list of names or one colon-joined string; names match
    ignoring case). When mat_file is given, the matrix is also saved there as
    "data". A header that cannot be opened raises the system's OSError."""
    name = _native.path_bytes(header, "header")
    target = None if mat_file is None else _native.path_bytes(mat_file, "mat_file")
    try:
        return _native.call(_LIBRARY, "readFile", "sss", [name, target, _channel_list(channels)])
    except _native.RecordingError as error:
        if error.library_message == _HEADER_NOT_OPENED:
            try:
                _native.raise_open_error(name)
            except OSError as reason:
                raise reason from error
        raise
