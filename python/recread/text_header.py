"""What a text recording's files say before its values are read: whether a
file is a header, where its data file is, and the channel names in the data
file. The rules are the text reader's, so a name found here is a name the
reader can select.
"""

import os

from . import _native

_KEYS = (b"dataformat", b"numberofchannels", b"datapoints", b"samplinginterval", b"datafile")
_LINE_LIMIT = 4095  # the reader takes a header line in pieces of at most this many bytes
_SNIFF = 4096
_BLOCK = 1 << 20


def _pieces(line):
    # Pieces between equals signs: runs count once, leading ones are skipped.
    return [piece for piece in line.split(b"=") if piece]


def _starts_with_key(line):
    stripped = line.lstrip(b"=")
    equals = stripped.find(b"=")
    return equals > 0 and stripped[:equals].lower() in _KEYS


def is_text_header(path):
    """True for a text recording's header: the extension .hdr (any case), or
    a first line, after any [section] lines, that starts with a header key
    and "=". Directories and unreadable files are not headers."""
    name = _native.path_bytes(path, "path")
    if os.path.splitext(name)[1].lower() == b".hdr":
        return True
    try:
        if not os.path.isfile(name):
            return False
        with open(name, "rb") as stream:
            start = stream.read(_SNIFF)
    except OSError:
        return False
    for line in start.split(b"\n"):
        line = line[:-1] if line.endswith(b"\r") else line
        if not line.startswith(b"["):
            return _starts_with_key(line)
    return False


def data_file(header):
    """The path at which the text reader looks for the header's data file:
    the header's folder followed by the last DataFile value, as bytes; None
    when the header names none. The header's own OSError when it cannot be
    read."""
    name = _native.path_bytes(header, "header")
    with open(name, "rb") as stream:
        text = stream.read().replace(b"\r\n", b"\n")
    value = None
    position = 0
    while position < len(text):
        end = text.find(b"\n", position, position + _LINE_LIMIT)
        stop = end + 1 if end >= 0 else min(position + _LINE_LIMIT, len(text))
        line = text[position:stop].split(b"\0", 1)[0]
        position = stop
        pieces = _pieces(line)
        if len(pieces) >= 2 and pieces[0].lower() == b"datafile":
            value = pieces[1][:-1] if pieces[1].endswith(b"\n") else pieces[1]
    if value is None:
        return None
    folder = max(name.rfind(b"/"), name.rfind(b"\\")) + 1
    return name[:folder] + value


def channel_names(header):
    """The names of the header's data file, one per line that starts with a
    name, in file order, as the reader reads them (bytes, a comma read as a
    full stop). A name is the line's text up to its first blank; a line that
    starts with a blank has none, nor has a line whose only token runs into
    its line feed. Only the start of each line is read."""
    path = data_file(header)
    if path is None:
        return []
    names = []
    token = bytearray()
    collecting = True  # at the start of a line, before its first blank
    with open(path, "rb") as stream:
        while True:
            block = stream.read(_BLOCK)
            if not block:
                break
            position = 0
            while position < len(block):
                if not collecting:
                    end = block.find(b"\n", position)
                    if end < 0:
                        break
                    position = end + 1
                    collecting = True
                    continue
                stops = [i for i in (block.find(b" ", position), block.find(b"\n", position)) if i >= 0]
                if not stops:
                    token += block[position:]
                    break
                stop = min(stops)
                token += block[position:stop]
                if block[stop] == 0x20:  # a blank ends the name
                    if token.replace(b"\r", b""):
                        names.append(bytes(token.replace(b"\r", b"").replace(b",", b".")))
                    collecting = False
                    position = stop + 1
                else:  # a line feed drops the token
                    position = stop + 1
                token.clear()
    name = bytes(token).replace(b"\r", b"")
    if collecting and name:  # the end of the file ends the last token
        names.append(name.replace(b",", b"."))
    return names
