import os
import re
import stat
import subprocess
import sys

import matplotlib.image
import numpy as np
import pytest

import recread
from recread.plot import MAX_CHANNELS
from recordings import SHORT_ON_PURPOSE, binary_recording, text_recording, worked_binary, worked_text

PNG_MAGIC = b"\x89PNG\r\n\x1a\n"


def long_binary(folder):
    return binary_recording(folder / "long.bin", 75, [(1, 1, 1, list(range(100, 120))), (0, 2, 2, [1, 5, 2, 8, 3])])


def header_without_extension(folder):
    header = worked_text(folder)
    renamed = folder / "session"
    header.rename(renamed)
    return renamed


def ramp_array(rows=6, channels=3):
    array = np.zeros((rows, channels + 1))
    array[:, 0] = np.arange(rows) * 0.5
    for channel in range(1, channels + 1):
        array[:, channel] = np.sin(np.arange(rows) * channel) * 10 * channel
    return array


def traces(figure):
    return [(line.get_label(), line.get_xdata(), line.get_ydata()) for axes in figure.axes for line in axes.get_lines()]


def assert_traces(figure, window, columns, labels):
    """The traces are the window's columns, named: by default one axis per
    channel, named on its y axis; with overlay one axis and a legend."""
    drawn = traces(figure)
    assert [label for label, _, _ in drawn] == labels
    if len(figure.axes) == 1 and figure.axes[0].get_legend() is not None:
        assert [text.get_text() for text in figure.axes[0].get_legend().get_texts()] == labels
    else:
        assert [axes.get_ylabel() for axes in figure.axes] == labels
        assert all(len(axes.get_lines()) == 1 for axes in figure.axes)
    for (_, x, y), column in zip(drawn, columns):
        np.testing.assert_array_equal(x, window[:, 0])
        np.testing.assert_array_equal(y, window[:, column])


# (make the source, skip, count, the expected window, its channel labels)
SOURCES = {
    "binary window": (long_binary, 5, 10, lambda p: recread.binrec.read_window(p, 5, 10), ["channel_1", "channel_2"]),
    "binary to the end": (lambda f: worked_binary(f / "w.bin"), 1, 0,
                          lambda p: recread.binrec.read(p)[1:], ["channel_1", "channel_2"]),
    "text header": (worked_text, 1, 2, lambda p: recread.txtrec.read(p)[1:3], ["A", "B"]),
    "header by content": (header_without_extension, 0, None, lambda p: recread.txtrec.read(p), ["A", "B"]),
    "array": (lambda f: ramp_array(), 2, 3, lambda a: a[2:5], ["channel_1", "channel_2", "channel_3"]),
}


@pytest.mark.parametrize("source", SOURCES)
def test_plot_writes_a_png_whose_traces_are_the_window(tmp_path, source):
    make, skip, count, expected, labels = SOURCES[source]
    recording = make(tmp_path)
    out = tmp_path / "look.png"
    figure = recread.plot(recording, skip=skip, count=count, out=out)
    window = expected(recording)
    assert window.shape[0] > 0
    assert_traces(figure, window, range(1, len(labels) + 1), labels)
    assert figure.axes[-1].get_xlabel() == "time (ms)"
    assert out.read_bytes()[:8] == PNG_MAGIC
    umask = os.umask(0o22)
    os.umask(umask)
    assert stat.S_IMODE(out.stat().st_mode) == 0o666 & ~umask  # like any new file
    pixels = matplotlib.image.imread(out)
    assert pixels.ndim == 3 and pixels.shape[0] > 100 and pixels.shape[1] > 100
    assert len(np.unique(pixels.reshape(-1, pixels.shape[2]), axis=0)) > 10  # drawn, not a blank canvas
    assert not [name for name in os.listdir(tmp_path) if name.startswith(".")]  # no temporary file


@pytest.mark.parametrize("overlay", [False, True], ids=["an axis per channel", "overlay"])
def test_channels_of_different_scales_each_fill_an_axis_unless_overlaid(overlay):
    array = ramp_array(rows=50, channels=2)
    array[:, 2] *= 1000  # channel 2 a thousand times the scale of channel 1
    figure = recread.plot(array, overlay=overlay)
    assert_traces(figure, array, [1, 2], ["channel_1", "channel_2"])
    if overlay:
        (axes,) = figure.axes
        assert axes.get_ylim()[1] > 1000 * abs(array[:, 1]).max() / 2  # channel 1 drawn flat on channel 2's scale
        return
    first, second = figure.axes
    assert first.get_shared_x_axes().joined(first, second)  # one time axis
    for axes, column in zip(figure.axes, (1, 2)):
        low, high = axes.get_ylim()
        assert low <= array[:, column].min() and array[:, column].max() <= high
        assert high - low < 2 * np.ptp(array[:, column])  # scaled to its own channel


def shifted_text(folder):
    """A short line A shifts a sequential read: A is 1, 2, 4 and B 5, 6, 0,
    while the reader's selection of B gives 4, 5, 6."""
    lines = [b"NumberOfChannels=2", b"DataPoints=3", b"SamplingInterval=2000", b"DataFile=shift.dat"]
    return text_recording(folder, lines, b"A 1 2 \nB 4 5 6 \n", name="shift")


# (make the source, channels, the matrix the traces come from, its columns, labels)
SELECTIONS = [
    ("binary by index", lambda f: worked_binary(f / "w.bin"), [2], recread.binrec.read, [2], ["channel_2"]),
    ("binary by name", lambda f: worked_binary(f / "w.bin"), "CHANNEL_1", recread.binrec.read, [1], ["channel_1"]),
    ("binary mixed", lambda f: worked_binary(f / "w.bin"), [2, "channel_1"], recread.binrec.read, [2, 1],
     ["channel_2", "channel_1"]),
    ("text by index", worked_text, 2, recread.txtrec.read, [2], ["B"]),
    ("text names in any case", worked_text, ["b", "A", "B"], recread.txtrec.read, [2, 1, 2], ["B", "A", "B"]),
    ("text names use the reader's selection", shifted_text, ["b"],
     lambda h: recread.txtrec.read(h, channels="B"), [1], ["B"]),
    ("text indices use the sequential read", shifted_text, [1, 2], recread.txtrec.read, [1, 2], ["A", "B"]),
    ("array by numpy index", lambda f: ramp_array(), [np.int64(3), 1], lambda a: a, [3, 1],
     ["channel_3", "channel_1"]),
]


@SHORT_ON_PURPOSE
@pytest.mark.parametrize("make, channels, matrix, columns, labels", [case[1:] for case in SELECTIONS],
                         ids=[case[0] for case in SELECTIONS])
def test_plot_selects_channels_by_index_and_name(tmp_path, make, channels, matrix, columns, labels):
    recording = make(tmp_path)
    figure = recread.plot(recording, channels=channels)
    assert_traces(figure, matrix(recording), columns, labels)


@SHORT_ON_PURPOSE
def test_shifted_text_differs_between_selection_and_sequential_read(tmp_path):
    # Keeps the table above honest: the two readings of this file differ.
    header = shifted_text(tmp_path)
    np.testing.assert_array_equal(recread.txtrec.read(header)[:, 2], [5, 6, 0])
    np.testing.assert_array_equal(recread.txtrec.read(header, channels="B")[:, 1], [4, 5, 6])


ERRORS = [
    ("channel 0", "binary", {"channels": 0}, ValueError, "unknown channel 0: the recording has channels 1 to 2"),
    ("channel past the last", "binary", {"channels": [1, 3]}, ValueError, "unknown channel 3"),
    ("unknown binary name", "binary", {"channels": "channel_3"}, ValueError, "unknown channel 'channel_3'"),
    ("unknown text name", "text", {"channels": ["A", "C"]}, ValueError, "unknown channel 'C': the channels are A, B"),
    ("text name past the names", "text", {"channels": "channel_3"}, ValueError, "unknown channel"),
    ("no channels", "array", {"channels": []}, ValueError, "no channels selected"),
    ("too many channels", "array", {"channels": [1] * (MAX_CHANNELS + 1)}, ValueError, "at most 16"),
    ("channel of a wrong type", "array", {"channels": [1.5]}, TypeError, "not float"),
    ("binary window past the end", "binary", {"skip": 4}, ValueError, "empty window: skip 4 but only 4 rows"),
    ("text window past the end", "text", {"skip": 3, "count": 1}, ValueError, "empty window"),
    ("array without rows", np.zeros((0, 3)), {}, ValueError, "empty window: skip 0 but only 0 rows"),
    ("negative skip", "array", {"skip": -1}, ValueError, "skip -1 must not be negative"),
    ("one-dimensional array", np.arange(4.0), {}, ValueError, "shape (rows, 1 + channels)"),
    ("time column only", np.zeros((5, 1)), {}, ValueError, "got (5, 1)"),
    ("three dimensions", np.zeros((2, 3, 4)), {}, ValueError, "got (2, 3, 4)"),
    ("text in an array", np.array([["0", "a"]]), {}, ValueError, "real numbers"),
]


@pytest.mark.parametrize("source, arguments, error, message", [case[1:] for case in ERRORS],
                         ids=[case[0] for case in ERRORS])
def test_plot_rejects_what_it_cannot_draw(tmp_path, source, arguments, error, message):
    sources = {"binary": lambda: worked_binary(tmp_path / "w.bin"), "text": lambda: worked_text(tmp_path),
               "array": ramp_array}
    recording = sources[source]() if isinstance(source, str) else source
    with pytest.raises(error) as caught:
        recread.plot(recording, out=tmp_path / "never.png", **arguments)
    assert message in str(caught.value)
    assert not (tmp_path / "never.png").exists()


def test_plot_passes_on_the_readers_errors(tmp_path):
    with pytest.raises(FileNotFoundError):
        recread.plot(tmp_path / "missing.bin")
    header = text_recording(tmp_path, [b"NumberOfChannels=1", b"DataPoints=2", b"SamplingInterval=1000",
                                       b"DataFile=gone.dat"], name="nodata")
    for channels in (None, "A"):
        with pytest.raises(FileNotFoundError) as caught:
            recread.plot(header, channels=channels)
        assert caught.value.filename == str(tmp_path / "gone.dat")  # the reader's own report: the data file
        assert caught.value.status == recread.Status.OPEN


def test_plot_of_many_channels_draws_the_first_and_warns():
    many = ramp_array(rows=4, channels=MAX_CHANNELS + 4)
    with pytest.warns(UserWarning, match="plotting channels 1 to 16 of 20; pass channels=... to choose others"):
        figure = recread.plot(many)
    assert_traces(figure, many, range(1, MAX_CHANNELS + 1), ["channel_%d" % n for n in range(1, MAX_CHANNELS + 1)])


def test_plot_output_that_cannot_be_written_leaves_nothing(tmp_path):
    (tmp_path / "taken").mkdir()
    os.mkfifo(tmp_path / "pipe")
    for out, error, text in ((tmp_path / "taken", IsADirectoryError, "Is a directory"),
                             (tmp_path / "no" / "x.png", FileNotFoundError, "No such file or directory"),
                             (tmp_path / "pipe", OSError, "cannot write %s: not a regular file" % (tmp_path / "pipe")),
                             (tmp_path / "x.nosuchformat", ValueError, "Format 'nosuchformat' is not supported")):
        with pytest.raises(error, match=re.escape(text)) as caught:
            recread.plot(ramp_array(), out=out)
        if error not in (OSError, ValueError):
            assert caught.value.filename == str(out)
    assert sorted(os.listdir(tmp_path)) == ["pipe", "taken"] and os.listdir(tmp_path / "taken") == []
    assert stat.S_ISFIFO(os.lstat(tmp_path / "pipe").st_mode)  # left as it was, not replaced


def test_plot_images_go_through_the_one_writer(tmp_path):
    # The name as long as the file system allows: the temporary file's name still fits.
    longest = tmp_path / ("p" * 251 + ".png")
    recread.plot(ramp_array(), out=longest)
    assert longest.read_bytes()[:8] == PNG_MAGIC
    # Replacing keeps the old file's permission bits, as every save of recread does.
    os.chmod(longest, 0o640)
    recread.plot(ramp_array(), out=longest)
    assert stat.S_IMODE(longest.stat().st_mode) == 0o640
    assert os.listdir(tmp_path) == [longest.name]


def test_import_recread_does_not_import_matplotlib():
    code = ("import sys; sys.modules['matplotlib'] = None; import recread; "
            "assert callable(recread.plot)\n"
            "try:\n    recread.plot([[0.0, 1.0]])\nexcept ImportError:\n    print('needs matplotlib')")
    python_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True,
                          env=dict(os.environ, PYTHONPATH=python_dir))
    assert done.stdout == "needs matplotlib\n"
