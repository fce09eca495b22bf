"""What a read's result does not tell, found from the reading core's facts
and issued through ``warnings``: the findings recread prints and Octave
warns (the text ones in the same words).

- Truncated channels of a binary recording (from its channel table).
- Listed channels that no line of a text data file has.
- A text data file with fewer lines or values than its header declares:
  without a channel list, fewer channel lines than NumberOfChannels, lines
  of fewer than DataPoints values, or zeros left at the result's end; with
  one, a listed channel whose line holds fewer than DataPoints values. The
  lines come from a scan made after the read, so a data file cut while it
  was read is noticed too.
"""

import warnings

from . import _channel_names, errors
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


def warn_truncated(shown, channels, stacklevel):
    """Warns of the truncated ones among channels (binrec.ChannelInfo of the
    columns read) of the recording shown (the path as given)."""
    truncated = [channel for channel in channels if channel.truncated]
    if not truncated:
        return
    listed = ["%d (%d samples declared, %d in the file)" % (c.number, c.declared_samples, c.samples)
              for c in truncated]
    many = len(listed) > 1
    detail = "truncated channel%s %s, padded with %s last sample" % (
        "s" if many else "", ", ".join(listed), "their" if many else "its")
    warnings.warn(errors.TruncatedChannelWarning(_about(shown, detail), shown, truncated, detail=detail),
                  stacklevel=stacklevel + 1)


def _about(shown, detail):
    """A warning's message: the file concerned, then what is wrong."""
    return "%s: %s" % (path_text(shown), detail)


def _groups(lines):
    """(first line, values) of each named line with the nameless lines after
    it, whose values continue it. lines: (number, offset, name, values)."""
    groups = []
    for line in lines:
        if line[2] is not None or not groups:
            groups.append([line, 0])
        groups[-1][1] += line[3]
    return groups


def warn_text(shown, info, lines, names, stacklevel):
    """Warns of what a text read of the header shown (the path as given)
    with the channel names (typed, or None) does not tell. info: the core's
    TextInfo; lines: the data file's lines after the read."""
    data_path = info.data_path or b""
    line_names = [line[2] for line in lines if line[2] is not None]
    if names:
        unknown = []
        for name in names:
            if _channel_names.in_data_file(name, line_names) is None and name not in unknown:
                unknown.append(name)
        if unknown:
            one = len(unknown) == 1
            detail = "no line of the data file %s has the channel%s %s; %s" % (
                path_text(data_path), "" if one else "s",
                ", ".join('"%s"' % name_text(name, _NAME_SHOWN) for name in unknown),
                "its column is zeros" if one else "their columns are zeros")
            warnings.warn(errors.UnknownChannelWarning(_about(shown, detail), shown, unknown, data_path, detail=detail),
                          stacklevel=stacklevel + 1)
    points, channels = info.data_points, info.channels
    if points <= 0 or channels <= 0:
        return
    groups = _groups(lines)
    if names:
        short, detail, zeros = _selection_shortage(groups, names, line_names, points)
        declared = "(DataPoints=%d): " % points
    else:
        short, detail, zeros = _sequential_shortage(groups, channels, points)
        declared = "(NumberOfChannels=%d, DataPoints=%d): " % (channels, points)
    if not detail:
        return
    detail = "the data file %s holds fewer values than the header declares %s%s" % (
        path_text(data_path), declared, detail)
    named = sum(1 for group in groups if group[0][2] is not None)
    warnings.warn(errors.ShortDataWarning(_about(shown, detail), shown, data_path, channels, points, named, short,
                                          zeros, detail=detail),
                  stacklevel=stacklevel + 1)


def _sequential_shortage(groups, channels, points):
    named = total = 0
    short = []
    for first, values in groups:
        total += values
        if first[2] is None:
            continue
        named += 1
        if named <= channels and values < points:
            short.append((first[0], first[2], values))
    cells = points * channels
    zeros = cells - min(total, cells)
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
    return short, "; ".join(parts), zeros


def _selection_shortage(groups, names, line_names, points):
    forms = [_channel_names.in_data_file(name, line_names) for name in names]
    held = [-1] * len(names)
    line_of = [None] * len(names)
    for first, values in groups:
        if first[2] is None:
            continue
        # A line writes into the column of the first name that matches it.
        for k, form in enumerate(forms):
            if form is None or form.lower() != first[2].lower():
                continue
            if values > held[k]:
                held[k], line_of[k] = values, first
            break
    short = [(line_of[k][0], line_of[k][2], held[k]) for k in range(len(names)) if 0 <= held[k] < points]
    shown = ['channel "%s" (line %d) holds %s' % (name_text(names[k], _NAME_SHOWN), line_of[k][0], _values(held[k]))
             for k in range(len(names)) if 0 <= held[k] < points]
    return short, _joined(shown, "short channels"), None
