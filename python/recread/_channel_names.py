"""Channel names typed by the user matched with the names of a text
recording's data file, whose bytes may be UTF-8 or code page 1252.

The rule: a name given as ``str`` selects the lines whose name has its UTF-8
bytes; when no line has them, the lines whose name has its code page 1252
bytes, so ``"Tür"`` finds the channel in data files of either encoding. A
name given as ``bytes`` is used as it is. Names compare as the text reader
compares them: the letters A to Z in either case, every other byte exactly
(``"TÜR"`` does not find ``"Tür"``).
"""


def check(channels):
    """channels (None; one name or a colon-joined list as str or bytes; or
    a sequence of names) checked, before any file is opened: ValueError or
    TypeError for names the reader cannot be given."""
    typed_names(channels, lambda joined: [])


def typed_names(channels, split):
    """The names of channels (as check takes them), checked; None for no
    selection. A colon-joined list is split as the reading core splits it
    for a read (split: the open recording's list_names, bytes to bytes)."""
    if channels is None:
        return None
    if isinstance(channels, (str, bytes)):
        joined = channels.encode("utf-8") if isinstance(channels, str) else channels
        if b"\0" in joined:
            raise ValueError("channel names must not contain a NUL character")
        names = split(joined)
        # Split at the ASCII colon, a str's UTF-8 names are whole characters.
        return [name.decode("utf-8") for name in names] if isinstance(channels, str) else names
    names = list(channels)
    for name in names:
        if not isinstance(name, (str, bytes)):
            raise TypeError("channel names must be str or bytes, not %s" % type(name).__name__)
        raw = name.encode("utf-8") if isinstance(name, str) else name
        if b"\0" in raw:
            raise ValueError("channel names must not contain a NUL character")
        if b":" in raw:
            raise ValueError("a channel name in a list must not contain ':'")
    return [name for name in names if name]


def _forms(name):
    """The bytes a name may have in a data file, in the order tried."""
    if isinstance(name, bytes):
        return [name]
    forms = [name.encode("utf-8")]
    try:
        cp1252 = name.encode("cp1252")
    except UnicodeEncodeError:
        return forms
    if cp1252 != forms[0]:
        forms.append(cp1252)
    return forms


def needs_lines(names):
    """True when a name's form in the data file depends on the file's lines
    (a str with letters outside ASCII)."""
    return names is not None and any(isinstance(name, str) and not name.isascii() for name in names)


def in_data_file(name, line_names):
    """The bytes name has in the data file whose named lines have
    line_names (bytes, as the reader reads them; compared lowered, the case
    of A to Z only); None when no line has it."""
    lowered = {line.lower() for line in line_names}
    for form in _forms(name):
        if form.lower() in lowered:
            return form
    return None


def channel_list(names, line_names=None):
    """The channel list to hand to the reader: the names joined by colons,
    each in the form its line has (line_names given), else as UTF-8; None
    for no selection."""
    if names is None:
        return None
    encoded = []
    for name in names:
        found = in_data_file(name, line_names) if line_names is not None else None
        encoded.append(found if found is not None else _forms(name)[0])
    return b":".join(encoded)
