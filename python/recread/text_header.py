"""What a text recording's files say before its values are read: whether a
file is a header, where its data file is, and the channel names in the data
file. Each answer comes from the reading core, so a name found here is a
name the reader can select.
"""

from . import _arguments, _contract, errors, txtrec


def is_text_header(path):
    """True for a text recording's header: the extension .hdr (any case), or
    a first line, after any [section] lines, that starts with a header key
    and "=". Directories and unreadable files are not headers."""
    name = _arguments.path_bytes(path, "path")
    return _contract.core().recread_identify(name) == _contract.KIND_TEXT_HEADER


def _unless_no_data_file(read, header):
    try:
        return read(header)
    except errors.HeaderKeyError as error:
        if error.status == errors.Status.NO_DATA_FILE:
            return None
        raise


def data_file(header):
    """The path at which the text reader looks for the header's data file:
    the header's folder followed by the DataFile value, as bytes; None when
    the header names none. The header's own OSError when it cannot be read,
    its HeaderKeyError when another required key is absent or invalid."""
    fields = _unless_no_data_file(txtrec.info, header)
    return None if fields is None else fields.data_path


def channel_names(header):
    """The names of the header's data file, one per line that starts with a
    name, in file order, as the reader reads them (bytes, a comma read as a
    full stop); [] when the header names no data file. Nothing of the
    values is kept."""
    found = _unless_no_data_file(txtrec.lines, header)
    return [] if found is None else [line.name for line in found if line.name is not None]
