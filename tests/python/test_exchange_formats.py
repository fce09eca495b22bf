"""EDF+ and BDF+ files of recread read, text and convert, read back by MNE's own readers."""

import os
import re
import subprocess

import numpy as np
import pytest

import recread
from recordings import binary_recording, mixed_rate_binary, text_recording, truncated_binary

mne = pytest.importorskip("mne")
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning", "ignore::recread.RecordingWarning")

RECREAD = os.path.join(os.environ.get("RECREAD_LIB_DIR", ""), "recread")


def run(*arguments):
    return subprocess.run([RECREAD, *map(str, arguments)], capture_output=True, text=True, timeout=120)


def reader(fmt):
    return mne.io.read_raw_edf if fmt == "edf" else mne.io.read_raw_bdf


def quantized_errors(stdout):
    """{channel number: largest error} from the "channel N ... quantized: largest error E" lines."""
    return {int(m.group(1)): float(m.group(2))
            for m in re.finditer(r"^channel (\d+)(?: \(.*\))? quantized: largest error (\S+)$", stdout, re.M)}


def integer_text(folder, names, rows, interval=1000, offset=0):
    """Channels named names of rows integer values each (channel k: offset + k * 1000 + a ramp)."""
    lines = b"".join(name + b" " + b" ".join(b"%d" % (offset + k * 1000 + i % 97 - 40) for i in range(rows)) + b" \n"
                     for k, name in enumerate(names))
    return text_recording(folder, [b"NumberOfChannels=%d" % len(names), b"DataPoints=%d" % rows,
                                   b"SamplingInterval=%d" % interval, b"DataFile=rec.dat"], lines)


def decimal_text(folder, rows=240, constant=False):
    """Two channels with fractions (the second constant when asked) at 2000 microseconds."""
    rng = np.random.default_rng(3)
    first = rng.normal(0, 80, rows)
    second = np.full(rows, 2.5) if constant else rng.normal(10, 1, rows)
    lines = [b"Fp1 " + b" ".join(b"%.4f" % v for v in first) + b" \n",
             b"Fp2 " + b" ".join(b"%.4f" % v for v in second) + b" \n"]
    return text_recording(folder, [b"NumberOfChannels=2", b"DataPoints=%d" % rows, b"SamplingInterval=2000",
                                   b"DataFile=rec.dat"], b"".join(lines))


def wide_binary(path, rows=120):
    """A 2-byte channel and a 4-byte one whose values span more than 24 bits, at R = 1200."""
    rng = np.random.default_rng(5)
    return binary_recording(path, 64, [(1, 1, 1, rng.integers(0, 65536, rows).tolist()),
                                       (2, 1, 1, rng.integers(-2 ** 30, 2 ** 30, rows).tolist())])


def shifted_binary(path, rows=96):
    """4-byte values 100000 .. 130000: beyond 16 bits, within a 16-bit span."""
    return binary_recording(path, 64, [(2, 1, 1, [100000 + (i * 313) % 30001 for i in range(rows)]),
                                       (0, 1, 1, [255 if i % 2 else 0 for i in range(rows)])])


def base_rate_binary(path):
    """At R = 1200: 42 samples at the base rate, and 10 at scan divider 4 (40 rows): no record holds
    whole samples of both and the recording's 42 rows."""
    return binary_recording(path, 64, [(1, 1, 1, [(i * 1001) % 65536 for i in range(42)]),
                                       (0, 2, 2, [3, 1, 4, 1, 5, 9, 2, 6, 5, 3])])


def binary_case(kind):
    def make(tmp_path):
        path = tmp_path / "rec.bin"
        {"mixed": lambda: mixed_rate_binary(path, 600), "shifted": lambda: shifted_binary(path),
         "base_rate": lambda: base_rate_binary(path), "truncated": lambda: truncated_binary(path),
         "wide": lambda: wide_binary(path)}[kind]()
        full = recread.binrec.read(path)
        info = recread.binrec.info(path)
        return path, "read", full, info
    return make


def text_case(make_text):
    def make(tmp_path):
        path = make_text(tmp_path)
        return path, "text", recread.txtrec.read(path), None
    return make


# (name, recording, format, extra arguments, whether the result is exact, expected header notes)
CASES = [
    ("1-, 2- and 24-bit 4-byte, three rates", binary_case("mixed"), "bdf", [], True, []),
    ("4-byte in a shifted 16-bit range", binary_case("shifted"), "edf", [], True, []),
    ("rates that fall back to the base rate", binary_case("base_rate"), "edf", [], True, ["channels_at_base_rate"]),
    ("truncated channel, padded last record", binary_case("truncated"), "bdf", [], True, ["padded_last_record"]),
    ("text of integers", text_case(lambda d: integer_text(d, [b"Fp1", b"Fp2", b"Cz"], 500)), "edf", [], True, []),
    ("text of large integers", text_case(lambda d: integer_text(d, [b"A", b"B"], 300, offset=5000000)), "bdf", [],
     True, []),
    ("text with decimals, quantized", text_case(decimal_text), "edf", ["--quantize"], False, []),
    ("constant text channel, quantized", text_case(lambda d: decimal_text(d, constant=True)), "bdf", ["--quantize"],
     False, []),
    ("4-byte beyond 24 bits, quantized", binary_case("wide"), "bdf", ["--quantize"], False, []),
]
CASES.append(("three rates in EDF, the 4-byte channel quantized", binary_case("mixed"), "edf", ["--quantize"], False,
              []))


@pytest.mark.parametrize("name,make,fmt,extra,exact,notes", CASES, ids=[c[0] for c in CASES])
def test_mne_reads_back_every_channel(tmp_path, name, make, fmt, extra, exact, notes):
    path, command, full, info = make(tmp_path)
    out = tmp_path / ("out." + fmt)
    done = run(command, path, "-o", out, "--format", fmt, *extra)
    assert done.returncode == 0, done.stderr
    errors = quantized_errors(done.stdout)
    assert bool(errors) != exact
    header = out.read_bytes()[:256]
    assert header[192:197] == (b"EDF+C" if fmt == "edf" else b"BDF+C")
    # No --start: EDF+'s unknown date.
    assert header[168:184] == b"01.01.8500.00.00" and header[88:100] == b"Startdate X "
    for note in notes:
        assert note.encode() in header[88:168]
    padded = "padded_last_record" in notes
    at_base = "channels_at_base_rate" in notes
    labels = list(reader(fmt)(out, verbose="error").ch_names)
    columns = full.shape[1] - 1
    assert len(labels) == columns
    base_rate = 1000.0 / (full[1, 0] - full[0, 0]) if info is None else float(info.base_rate)
    for c in range(columns):
        raw = reader(fmt)(out, include=[labels[c]], preload=True, verbose="error")
        divider = 1 if info is None or at_base else info.channels[c].scan_divider
        assert raw.info["sfreq"] == pytest.approx(base_rate / divider, rel=1e-12)
        expected = full[::divider, c + 1]
        got = raw.get_data()[0]
        if padded:
            assert len(got) > len(expected)
            assert np.all(got[len(expected):] == expected[-1])
            got = got[:len(expected)]
        assert len(got) == len(expected)
        if exact or c + 1 not in errors:
            assert np.array_equal(got, expected), labels[c]
        else:
            assert 0 < errors[c + 1] <= (expected.max() - expected.min() + 2) / 65535 * 1.01
            assert np.max(np.abs(got - expected)) <= errors[c + 1] * (1 + 1e-9) + 1e-12
    annotations = reader(fmt)(out, verbose="error").annotations
    truncated = [c for c in info.channels if c.truncated] if info is not None else []
    assert sorted(annotations.description) == sorted(
        ["channel %d ends" % c.number for c in truncated] + (["recording ends"] if padded else []))
    if padded:
        assert annotations.onset[list(annotations.description).index("recording ends")] == pytest.approx(
            full.shape[0] / base_rate, abs=1e-6)  # MNE keeps onsets to the microsecond


# (recording, format, the refusal's words): each lossy case without --quantize
REFUSALS = [
    (text_case(decimal_text), "edf", "channel 1 (Fp1): holds values with decimals"),
    (text_case(decimal_text), "bdf", "channel 1 (Fp1): holds values with decimals"),
    (binary_case("mixed"), "edf", "channel 3: values from"),
    (binary_case("wide"), "bdf", "channel 2: values from"),
]


@pytest.mark.parametrize("arguments,words", [
    (["read", "REC", "--format", "edf"], "--format edf needs -o FILE"),
    (["read", "REC", "-o", "-", "--format", "bdf"], "--format bdf needs -o FILE"),
    (["read", "REC", "-o", "OUT", "--format", "set", "--csv"], "--format set and --csv cannot be combined"),
    (["read", "REC", "-o", "OUT", "--format", "edf", "--count", "5"], "writes the whole recording"),
    (["read", "REC", "-o", "OUT", "--format", "edf", "--stream"], "are for MAT-files and CSV, not --format edf"),
    (["read", "REC", "-o", "OUT", "--format", "edf", "--start", "2085-01-01T00:00:00"], "years 1985 to 2084"),
    (["read", "REC", "-o", "OUT", "--format", "edf", "--start", "2023-02-29T00:00:00"], "years 1985 to 2084"),
    (["convert", "REC", "--format", "bdf", "--compress"], "--compress is for MAT-files, not --format bdf"),
    (["convert", "REC", "--format", "set", "--memory", "1G"], "are for MAT-files and CSV, not --format set"),
])
def test_usage_errors(tmp_path, arguments, words):
    path = mixed_rate_binary(tmp_path / "rec.bin", 60)
    done = run(*[{"REC": path, "OUT": tmp_path / "out.edf"}.get(a, a) for a in arguments])
    assert done.returncode == 2 and words in done.stderr, done.stderr
    assert sorted(os.listdir(tmp_path)) == ["rec.bin"]


@pytest.mark.parametrize("make,fmt,words", REFUSALS)
def test_lossy_cases_are_refused_without_quantize(tmp_path, make, fmt, words):
    path, command, _, _ = make(tmp_path)
    out = tmp_path / "out" / ("rec." + fmt)
    out.parent.mkdir()
    out.write_bytes(b"kept")
    done = run(command, path, "-o", out, "--format", fmt)
    assert done.returncode == 1 and words in done.stderr and "--quantize" in done.stderr
    assert ("%s-bit" % (16 if fmt == "edf" else 24) in done.stderr) == ("values from" in words)
    # The file it would have replaced stays as it was, and nothing else is left.
    assert out.read_bytes() == b"kept" and os.listdir(out.parent) == [out.name]


def test_convert_writes_each_recording_and_names_the_refused(tmp_path):
    study = tmp_path / "study"
    (study / "s1").mkdir(parents=True)
    mixed_rate_binary(study / "s1" / "a.bin", 600)
    integer_text(study / "s1", [b"Fp1", b"Fp2"], 200)
    decimal_text(study)
    done = run("convert", study, "-o", tmp_path / "out", "-r", "--format", "bdf", "--start", "2024-05-17T09:30:00")
    assert done.returncode == 1
    assert re.search(r"failed: .*rec\.hdr: channel 1 \(Fp1\): holds values with decimals", done.stdout)
    raw = mne.io.read_raw_bdf(tmp_path / "out" / "s1" / "a.bdf", include=["channel 1"], preload=True, verbose="error")
    assert np.array_equal(raw.get_data()[0], recread.binrec.read(study / "s1" / "a.bin")[:, 1])
    assert raw.info["meas_date"].isoformat() == "2024-05-17T09:30:00+00:00"
    raw = mne.io.read_raw_bdf(tmp_path / "out" / "s1" / "rec.bdf", preload=True, verbose="error")
    assert raw.ch_names == ["Fp1", "Fp2"] and raw.info["meas_date"] is not None
    assert np.array_equal(raw.get_data(), recread.txtrec.read(study / "s1" / "rec.hdr")[:, 1:].T)
    assert not (tmp_path / "out" / "rec.bdf").exists()
    # With --quantize the decimals are written too, each channel's error told.
    done = run("convert", study, "-o", tmp_path / "out", "--format", "bdf", "--quantize")
    assert done.returncode == 0, done.stdout
    assert mne.io.read_raw_bdf(tmp_path / "out" / "rec.bdf", verbose="error").ch_names == ["Fp1", "Fp2"]


@pytest.mark.parametrize("make", [binary_case("mixed"), binary_case("truncated"), text_case(decimal_text)],
                         ids=["three rates", "truncated", "text with decimals"])
def test_mne_reads_eeglab_datasets_whole(tmp_path, make):
    path, command, full, info = make(tmp_path)
    out = tmp_path / "rec.set"
    done = run(command, path, "-o", out, "--format", "set")
    assert done.returncode == 0, done.stderr
    raw = mne.io.read_raw_eeglab(out, preload=True, verbose="error")
    base_rate = 1000.0 / (full[1, 0] - full[0, 0]) if info is None else float(info.base_rate)
    assert raw.info["sfreq"] == pytest.approx(base_rate, rel=1e-12) and raw.n_times == full.shape[0]
    assert raw.ch_names == (["Fp1", "Fp2"] if info is None else ["channel %d" % c.number for c in info.channels])
    # MNE takes EEGLAB's values as microvolts: each is the recording's, times 1e-6.
    assert np.array_equal(raw.get_data(), full[:, 1:].T * 1e-6)
    truncated = [c for c in info.channels if c.truncated] if info is not None else []
    assert list(raw.annotations.description) == ["channel %d ends" % c.number for c in truncated]
    for c, onset in zip(truncated, raw.annotations.onset):
        assert onset == pytest.approx(c.samples * c.scan_divider / base_rate, abs=1e-6)


@pytest.mark.parametrize("fmt", ["edf", "bdf", "set"])
def test_python_writes_the_files_recread_writes(tmp_path, fmt):
    path = truncated_binary(tmp_path / "rec.bin")
    out = tmp_path / ("out." + fmt)
    assert run("read", path, "-o", out, "--format", fmt, "--quantize", "--start", "2020-02-29T23:59:58").returncode == 0
    cli = out.read_bytes()
    with pytest.warns(recread.TruncatedChannelWarning, match="truncated: channel 3 declares 10 samples and holds 7"):
        notes = recread.exchange.export(path, out, quantize=True, start="2020-02-29T23:59:58")
    assert any(note.startswith("channel 3 quantized: largest error ") for note in notes) == (fmt == "edf")
    py = out.read_bytes()
    # A MAT-file's header holds the time it was made.
    assert (cli[128:] == py[128:]) if fmt == "set" else (cli == py)


def test_python_refusals(tmp_path):
    header = decimal_text(tmp_path)
    out = tmp_path / "rec.edf"
    out.write_bytes(b"kept")
    with pytest.raises(recread.exchange.ExportError, match=r"rec\.edf not written: channel 1 \(Fp1\): holds values"):
        recread.exchange.export(header, out)
    assert out.read_bytes() == b"kept"
    with pytest.raises(recread.ArgumentError, match="over the header or data file"):
        recread.exchange.export(header, tmp_path / "rec.dat", format="set")
    with pytest.raises(ValueError, match="start needs a date and time"):
        recread.exchange.export(header, out, quantize=True, start="2100-01-01T00:00:00")
    with pytest.raises(FileNotFoundError):
        recread.exchange.export(tmp_path / "absent.bin", out)
    assert out.read_bytes() == b"kept"


@pytest.mark.parametrize("fmt", ["edf", "set"])
def test_a_file_that_cannot_be_written_is_told_in_the_writers_words(tmp_path, fmt):
    # A refusal of the recording says the output was not written; a failure of
    # the file itself is the writer's reason, which names the file, on both ways in.
    path = truncated_binary(tmp_path / "rec.bin")
    out = tmp_path / "no such folder" / ("out." + fmt)
    with pytest.raises(recread.exchange.ExportError) as raised:
        recread.exchange.export(path, out, quantize=True)
    told = run("read", path, "-o", out, "--format", fmt, "--quantize")
    assert told.returncode == 1
    assert str(raised.value).startswith("cannot write ") and " not written: " not in str(raised.value)
    assert told.stderr.startswith("recread: cannot write ") and " not written: " not in told.stderr
