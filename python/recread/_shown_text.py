"""How paths and channel names appear in messages and warnings.

A path is shown as the file system has it: UTF-8 as it is, a byte that is
not UTF-8 as ``\\xHH`` (not read in some 8-bit code page), and a control
character (a line feed, an escape, ...) as ``\\xHH`` too, so that a message
stays one line and tells the bytes of an odd name. A channel name of a data
file reads as UTF-8 when it is, else as code page 1252, the encoding of the
readers' own texts, so that a name displays alike from data files of either
encoding. ``OSError.filename`` keeps ``os.fsdecode`` of the path, which
round-trips to its bytes.
"""

import re

_CONTROLS = re.compile("[\x00-\x1f\x7f-\x9f]")


def _escaped_controls(text):
    return _CONTROLS.sub(lambda found: "".join("\\x%02X" % byte for byte in found.group().encode("utf-8")), text)


def _utf8_or_escaped(raw):
    parts = []
    while raw:
        try:
            parts.append(raw.decode("utf-8"))
            break
        except UnicodeDecodeError as error:
            parts.append(raw[:error.start].decode("utf-8"))
            parts.append("".join("\\x%02X" % byte for byte in raw[error.start:error.end]))
            raw = raw[error.end:]
    return "".join(parts)


def path_text(path):
    """path (bytes, or str as os.fsdecode gives it) as messages show it."""
    if isinstance(path, str):
        path = path.encode("utf-8", "surrogateescape")
    return _escaped_controls(_utf8_or_escaped(path))


def message_text(raw):
    """A message of the core or the stand-in (bytes), whose paths are the
    file system's bytes, as a str: the line feed that ends it dropped, a
    control character within it escaped, so that it stays one line."""
    return path_text(raw.rstrip(b"\r\n"))


def console_lines(raw):
    """The lines a writer printed to its console (bytes, each line ended by a
    line feed) as messages show them; a line feed within a line (of a path)
    is escaped, not taken for a line's end."""
    return [message_text(line) for line in re.split(b"\n(?=MAT-file: )", raw.rstrip(b"\r\n")) if line.strip()]


def name_text(name, characters=None):
    """A channel name (bytes as in the data file, or a str as typed) as
    messages, legends and labels show it; with characters, cut after that
    many characters with "..." where it is longer (a warning stays of
    bounded length whatever a data file holds)."""
    if isinstance(name, str):
        decoded = name
    else:
        try:
            decoded = name.decode("utf-8")
        except UnicodeDecodeError:
            decoded = name.decode("cp1252", "replace")
    if characters is not None and len(decoded) > characters:
        return _escaped_controls(decoded[:characters]) + "..."
    return _escaped_controls(decoded)
