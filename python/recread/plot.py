"""A quick look at a window of a recording's channels, drawn with matplotlib:
each channel on an axis of its own by default, or all on one (overlay).

matplotlib is imported only when a plot is drawn, so that the readers work
without it. The figure is drawn off screen (Agg) and leaves pyplot's state
and backend alone.
"""

import io
import operator
import os
import warnings

import numpy as np

from . import _arguments, _channel_names, _file_writer, _recording_warnings, binrec, text_header, txtrec
from ._shown_text import name_text, path_text

MAX_CHANNELS = 16  # traces in one plot; more make the legend unreadable


def _window_bounds(skip, count):
    skip = operator.index(skip)
    count = 0 if count is None else operator.index(count)
    if skip < 0:
        raise ValueError("skip %d must not be negative" % skip)
    return skip, count


def _requested(channels):
    """The caller's channels as a list of ints and names (str or bytes), or None for all."""
    if channels is None:
        return None
    if isinstance(channels, (str, bytes)) or not hasattr(channels, "__iter__"):
        channels = [channels]
    wanted = []
    for channel in channels:
        if isinstance(channel, (str, bytes)):
            wanted.append(channel)
        elif isinstance(channel, (bool, np.bool_)):
            raise TypeError("channels are numbers or names, not bool")
        else:
            try:
                wanted.append(operator.index(channel))
            except TypeError:
                raise TypeError("channels are numbers or names, not %s" % type(channel).__name__) from None
    if not wanted:
        raise ValueError("no channels selected")
    if len(wanted) > MAX_CHANNELS:
        raise ValueError("%d channels selected; at most %d fit in one plot" % (len(wanted), MAX_CHANNELS))
    return wanted


def _resolve(wanted, names):
    """Column numbers (1-based) for the wanted channels; names[k] is column
    k + 1's name (bytes). A name matches as the text reader's selection
    does (channel_names: the case of A to Z only; a str as UTF-8, else as
    code page 1252)."""
    if wanted is None:  # all, up to the maximum (plot() warns of the rest)
        return list(range(1, min(len(names), MAX_CHANNELS) + 1))
    lowered = [name.lower() for name in names]
    columns = []
    for channel in wanted:
        if isinstance(channel, int):
            if not 1 <= channel <= len(names):
                raise ValueError("unknown channel %d: the recording has channels 1 to %d" % (channel, len(names)))
            columns.append(channel)
            continue
        found = _channel_names.in_data_file(channel, names)
        if found is None:
            shown = ", ".join(_label(name) for name in names[:8]) + (", ..." if len(names) > 8 else "")
            raise ValueError("unknown channel %r: the channels are %s" % (_label(channel), shown))
        columns.append(lowered.index(found.lower()) + 1)
    return columns


def _label(name):
    return name_text(name)


def _generic_names(count):
    return [b"channel_%d" % number for number in range(1, count + 1)]


def _checked_array(data):
    array = np.asarray(data)
    if array.ndim != 2 or array.shape[1] < 2:
        raise ValueError("an array to plot has shape (rows, 1 + channels) with column 0 the time in ms; got %s"
                         % (array.shape,))
    if not (np.issubdtype(array.dtype, np.number) and not np.issubdtype(array.dtype, np.complexfloating)):
        raise ValueError("an array to plot holds real numbers, not %s" % array.dtype)
    return array


def _empty_window(skip, rows):
    return ValueError("empty window: skip %d but only %d rows" % (skip, rows))


def _window(array, skip, count):
    if skip >= array.shape[0]:
        raise _empty_window(skip, array.shape[0])
    return array[skip:] if count <= 0 else array[skip:skip + count]


def _from_binary(path, wanted, skip, count):
    info = binrec.info(path)
    names = _generic_names(len(info.channels))
    columns = _resolve(wanted, names)
    if skip >= info.rows:
        raise _empty_window(skip, info.rows)
    # Only the time and the channels drawn are read.
    window = binrec.read_window(path, skip, count, columns=[0] + columns)
    return window, list(range(1, len(columns) + 1)), [names[column - 1] for column in columns], len(names)


def _from_text(header, wanted, skip, count):
    # The data file's names first: a bad header or data file gets the
    # reader's own error, an unknown name its ValueError before any read.
    names = text_header.channel_names(header)
    if wanted is not None and all(isinstance(channel, (str, bytes)) for channel in wanted):
        # Names alone: the reader's own selection gives each named line's
        # values. Each channel is asked for once: the reader fills only the
        # first of repeated names.
        columns = _resolve(wanted, names)
        asked = list(dict.fromkeys(columns))
        # Each as first typed: the reader finds the same line, and its warnings show the name as the caller gave it.
        typed = {}
        for channel, column in zip(wanted, columns):
            typed.setdefault(column, channel)
        data = txtrec.read(header, channels=[typed[column] for column in asked])
        found = [names[column - 1] for column in columns]  # as spelled in the file
        return _window(data, skip, count), [asked.index(column) + 1 for column in columns], found, len(names)
    data = txtrec.read(header)
    names = names[: data.shape[1] - 1]
    names += _generic_names(data.shape[1] - 1)[len(names):]
    return _window(data, skip, count), _resolve(wanted, names), names, len(names)


def _write(figure, out):
    """Saves the figure at out with the one writer of files: complete or not at all."""
    target = os.fspath(out)
    name = os.path.basename(os.fsdecode(target))
    extension = os.path.splitext(name)[1].lstrip(".").lower() or "png"
    image = io.BytesIO()
    figure.savefig(image, format=extension)
    _file_writer.write_bytes(target, image.getvalue())


def _draw(figure, time, window, columns, labels, overlay):
    """The traces: one axis per channel, stacked on one time axis, each
    scaled to its channel; or with overlay all on one axis with a legend."""
    if overlay:
        axes = figure.add_subplot()
        for column, label in zip(columns, labels):
            axes.plot(time, window[:, column], linewidth=0.8, label=label)
        axes.set_ylabel("value")
        axes.legend(loc="upper right", fontsize="small", ncol=1 if len(columns) <= 8 else 2)
        return [axes]
    stack = figure.subplots(len(columns), 1, sharex=True, squeeze=False)[:, 0]
    for axes, column, label in zip(stack, columns, labels):
        axes.plot(time, window[:, column], linewidth=0.8, label=label)
        axes.set_ylabel(label, rotation=0, horizontalalignment="right", verticalalignment="center")
        axes.tick_params(axis="y", labelsize="small")
    return list(stack)


def plot(path_or_array, channels=None, skip=0, count=0, out=None, overlay=False):
    """Draws rows skip to skip + count - 1 (count <= 0 or None: up to the
    last row) of a recording's channels against time in ms and returns the
    matplotlib Figure: by default each channel on an axis of its own (named
    on its left, scaled to its own values, all sharing the time axis), so
    that channels of different scales can be read; with overlay=True all on
    one axis, named in a legend.

    path_or_array: a binary recording (only the window is read), a text
    recording's header (.hdr, or a file that reads as a header; the whole
    recording is read, then windowed), or an array shaped like the readers'
    results (column 0 the time in ms).
    channels: a channel number (1 for the first column after time), a name,
    or a list of them; default all, up to MAX_CHANNELS (a warning names what
    is left out). A text recording's names are those of its data file,
    matched as the text reader's selection matches them (the case of A to
    Z; a str in UTF-8 or code page 1252); a list of names alone is read
    with the reader's selection. Binary recordings and arrays name their
    channels channel_1, channel_2, ...
    out: when given, the figure is saved there (format from the extension,
    PNG without one); a failed write raises OSError and leaves no file.

    Raises ValueError for an unknown channel, an empty window or an array of
    the wrong shape.
    """
    skip, count = _window_bounds(skip, count)
    wanted = _requested(channels)
    if isinstance(path_or_array, (str, bytes, os.PathLike)):
        path = _arguments.path_bytes(path_or_array, "path")
        title = path_text(os.path.basename(path))
        with _recording_warnings.passed_on(stacklevel=2):  # the reads' warnings point at the caller
            if text_header.is_text_header(path):
                window, columns, names, total = _from_text(path, wanted, skip, count)
            else:
                window, columns, names, total = _from_binary(path, wanted, skip, count)
    else:
        array = _checked_array(path_or_array)
        names = _generic_names(array.shape[1] - 1)
        total = len(names)
        columns = _resolve(wanted, names)
        window = _window(array, skip, count)
        title = "array"
    if channels is None and total > MAX_CHANNELS:
        warnings.warn("plotting channels 1 to %d of %d; pass channels=... to choose others"
                      % (MAX_CHANNELS, total), stacklevel=2)

    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    height = 5 if overlay else max(5, 0.2 + 1.1 * len(columns))
    figure = Figure(figsize=(10, height), layout="constrained")
    FigureCanvasAgg(figure)
    labels = [_label(names[column - 1]) for column in columns]
    drawn = _draw(figure, window[:, 0], window, columns, labels, overlay)
    drawn[-1].set_xlabel("time (ms)")
    drawn[0].set_title("%s, rows %d to %d" % (title, skip, skip + window.shape[0] - 1))
    if out is not None:
        _write(figure, out)
    return figure
