"""What a read's result does not tell, found from the reading core's facts
and issued through ``warnings``: the findings recread prints and Octave
warns (the text ones in the same words).

- Truncated channels of a binary recording (from its channel table).
- Listed channels that no line of a text data file has.
- A text data file with fewer lines or values than its header declares:
  without a channel list, fewer channel lines than NumberOfChannels, lines
  of fewer than DataPoints values, or zeros left at the result's end; with
  one, a listed channel whose line holds fewer than DataPoints values.

The text facts are the core's (recread_text_shortfall_get, from a scan of
the data file as it is after the read, so a data file cut while it was read
is noticed too); only the words are made here.
"""

import contextlib
import warnings

from . import errors
from ._shown_text import name_text, path_text

_LISTED = 5  # items past this many are counted, not listed
_NAME_SHOWN = 40  # characters of a name shown; a longer one is cut, with "..."


def _joined(items, what):
    text = "; ".join(items[:_LISTED])
    if len(items) > _LISTED:
        text += "; and %d more %s" % (len(items) - _LISTED, what)
    return text


def _values(count):
    return "%d value%s" % (count, "" if count == 1 else "s")


def warn_truncated(shown, channels, stacklevel, total=None):
    """Warns of the truncated ones among channels (binrec.ChannelInfo of the
    columns read) of the recording shown (the path as given), which has total
    channels, in recread's words: the warning of a read of every channel is
    recread's and Octave's for the same file."""
    truncated = [channel for channel in channels if channel.truncated]
    if not truncated:
        return
    listed = ["channel %d declares %d samples and holds %d" % (c.number, c.declared_samples, c.samples)
              for c in truncated]
    verb = "is" if len(truncated) == 1 else "are"
    if total is None or len(channels) == total:
        count = "%d of %d channels %s" % (len(truncated), len(channels), verb)
    elif len(channels) == 1:
        count = "the channel read is"
    else:
        count = "%d of the %d channels read %s" % (len(truncated), len(channels), verb)
    detail = "%s truncated: %s" % (count, _joined(listed, "channels"))
    warnings.warn(errors.TruncatedChannelWarning(_about(shown, detail), shown, truncated, detail=detail),
                  stacklevel=stacklevel + 1)


def _about(shown, detail):
    """A warning's message: the file concerned, then what is wrong."""
    return "%s: %s" % (path_text(shown), detail)


def warn_text(shown, info, shortfall, names, stacklevel):
    """Warns of what a text read of the header shown (the path as given)
    with the channel names (typed, or None) does not tell. info: the core's
    TextInfo; shortfall: Text.shortfall of the channel list read."""
    facts, short, unknown = shortfall
    data_path = info.data_path or b""
    if names and unknown:
        listed = [names[column - 1] for column in unknown]
        one = len(listed) == 1
        detail = "no line of the data file %s has the channel%s %s; %s" % (
            path_text(data_path), "" if one else "s", ", ".join('"%s"' % name_text(name, _NAME_SHOWN) for name in listed),
            "its column is zeros" if one else "their columns are zeros")
        warnings.warn(errors.UnknownChannelWarning(_about(shown, detail), shown, listed, data_path, detail=detail),
                      stacklevel=stacklevel + 1)
    points, channels = info.data_points, info.channels
    if points <= 0 or channels <= 0:
        return
    lines = [(number, name, values) for number, name, values, _ in short]
    if names:
        zeros = None
        detail = _joined(['channel "%s" (line %d) holds %s' % (name_text(names[column - 1], _NAME_SHOWN), number, _values(values))
                          for number, _, values, column in short], "short channels")
        declared = "(DataPoints=%d): " % points
    else:
        zeros = facts.zero_cells
        detail = _sequential_shortage(facts, lines, channels)
        declared = "(NumberOfChannels=%d, DataPoints=%d): " % (channels, points)
    if not detail:
        return
    detail = "the data file %s holds fewer values than the header declares %s%s" % (
        path_text(data_path), declared, detail)
    warnings.warn(errors.ShortDataWarning(_about(shown, detail), shown, data_path, channels, points, facts.lines,
                                          lines, zeros, detail=detail),
                  stacklevel=stacklevel + 1)


def _sequential_shortage(facts, short, channels):
    named, zeros, cells = facts.lines, facts.zero_cells, facts.cells
    parts = []
    if named < channels:
        parts.append("%d line%s for %d channels" % (named, "" if named == 1 else "s", channels))
    if short:
        parts.append(_joined(["line %d (%s) holds %s" % (number, name_text(name, _NAME_SHOWN), _values(values))
                              for number, name, values in short], "short lines"))
    if zeros == 1:
        parts.append("the last of the result's %d cells is zero" % cells)
    elif zeros > 1:
        parts.append("the last %d of the result's %d cells are zeros" % (zeros, cells))
    return "; ".join(parts)


@contextlib.contextmanager
def passed_on(stacklevel):
    """Issues the RecordingWarnings of the reads inside again, pointed at the
    line stacklevel frames above the function holding the with block (2:
    its caller), for functions that read on their caller's behalf."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        yield
    for entry in caught:
        if isinstance(entry.message, errors.RecordingWarning):
            warnings.warn(entry.message, stacklevel=stacklevel + 2)  # past this generator and contextlib's exit
        else:
            warnings.warn_explicit(entry.message, entry.category, entry.filename, entry.lineno)
