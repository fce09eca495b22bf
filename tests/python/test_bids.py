"""recread bids: a nested study made into a BIDS data set that the BIDS validator (bids-validator, npm)
passes, read back by MNE, then rerun with one more recording."""

import json
import os
import shutil
import subprocess

import numpy as np
import pytest

import recread
from recordings import mixed_rate_binary, named_text, truncated_binary

mne = pytest.importorskip("mne")
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning", "ignore::recread.RecordingWarning")

RECREAD = os.path.join(os.environ.get("RECREAD_LIB_DIR", ""), "recread")
VALIDATOR = shutil.which("bids-validator")


def run(*arguments):
    return subprocess.run([RECREAD, *map(str, arguments)], capture_output=True, text=True, timeout=120)


def validate(dataset):
    """The validator's errors (and the keys of its warnings) for dataset."""
    if VALIDATOR is None:
        pytest.skip("bids-validator is not installed (scripts/install-deps.sh installs it with npm)")
    done = subprocess.run([VALIDATOR, "--json", str(dataset)], capture_output=True, text=True, timeout=300)
    report = json.loads(done.stdout)
    return report["issues"]["errors"], {w["key"] for w in report["issues"]["warnings"]}


def study(tmp_path):
    """Subjects 01 (sessions a and b) and 02 (no session): mixed rates, a truncated channel, text recordings."""
    root = tmp_path / "study"
    for folder in ("01/a", "01/b", "02"):
        (root / folder).mkdir(parents=True)
    mixed_rate_binary(root / "01" / "a" / "rec.bin", 600)
    named_text(root / "01" / "b", 400)
    truncated_binary(root / "02" / "short.bin")
    named_text(root / "02", 300)
    return root


def read_raw(fmt, path, **arguments):
    return {"edf": mne.io.read_raw_edf, "bdf": mne.io.read_raw_bdf, "set": mne.io.read_raw_eeglab}[fmt](
        path, verbose="error", **arguments)


@pytest.mark.parametrize("fmt,extra", [("edf", ["--quantize"]), ("set", [])])
def test_a_study_becomes_a_valid_data_set_and_a_rerun_adds_what_is_new(tmp_path, fmt, extra):
    root = study(tmp_path)
    dataset = tmp_path / "bids"
    done = run("bids", root, "-o", dataset, "--task", "rest", "--format", fmt, "--line-frequency", "50", *extra)
    assert done.returncode == 0, done.stdout + done.stderr
    eeg = {
        "01a": dataset / "sub-01" / "ses-a" / "eeg" / "sub-01_ses-a_task-rest",
        "01b": dataset / "sub-01" / "ses-b" / "eeg" / "sub-01_ses-b_task-rest",
        "02short": dataset / "sub-02" / "eeg" / "sub-02_task-rest_acq-short",
        "02rec": dataset / "sub-02" / "eeg" / "sub-02_task-rest_acq-rec",
    }
    for base in eeg.values():
        for suffix in ("_eeg." + fmt, "_eeg.json", "_channels.tsv"):
            assert os.path.exists(str(base) + suffix), str(base) + suffix
    errors, _ = validate(dataset)
    assert errors == []

    # The mixed-rate recording: the sidecars state its rates, the file holds its channels.
    sidecar = json.loads(open(str(eeg["01a"]) + "_eeg.json").read())
    assert sidecar["SamplingFrequency"] == 1200 and sidecar["PowerLineFrequency"] == 50
    assert sidecar["EEGReference"] == "n/a" and sidecar["TaskName"] == "rest" and sidecar["EEGChannelCount"] == 3
    assert sidecar["RecordingDuration"] == 0.5
    rows = [line.split("\t") for line in open(str(eeg["01a"]) + "_channels.tsv").read().splitlines()]
    assert rows[0] == ["name", "type", "units", "sampling_frequency", "status", "status_description"]
    rates = [1200, 600, 200] if fmt == "edf" else [1200, 1200, 1200]
    assert [(r[0], float(r[3])) for r in rows[1:]] == [("channel %d" % (i + 1), rate) for i, rate in enumerate(rates)]
    full = recread.binrec.read(root / "01" / "a" / "rec.bin")
    raw = read_raw(fmt, str(eeg["01a"]) + "_eeg." + fmt, preload=True,
                   **({"include": ["channel 1"]} if fmt == "edf" else {}))
    scale = 1 if fmt == "edf" else 1e-6
    assert np.array_equal(raw.get_data()[0], full[:, 1] * scale)
    # The truncated channel is named so in its channels.tsv.
    rows = open(str(eeg["02short"]) + "_channels.tsv").read().splitlines()
    assert "truncated: its samples end at" in rows[3] and "truncated" not in rows[1] + rows[2]
    participants = open(dataset / "participants.tsv").read()
    assert participants == "participant_id\nsub-01\nsub-02\n"

    # A rerun with a new subject and a second recording in a folder that held one converts these two alone;
    # the first keeps its name and bytes (the second alone is named by its stem); edited files stay.
    (dataset / "participants.tsv").write_text("participant_id\tage\nsub-01\t31\nsub-02\tn/a\n")
    (dataset / "README").write_text("Our study of rest, with its own description long enough for the validator. " * 3)
    readme = (dataset / "README").read_text()
    kept = {base: (os.stat(str(base) + "_eeg." + fmt).st_mtime_ns, open(str(base) + "_eeg." + fmt, "rb").read())
            for base in eeg.values()}
    (root / "03").mkdir()
    mixed_rate_binary(root / "03" / "new.bin", 1200)
    mixed_rate_binary(root / "01" / "a" / "second.bin", 300)
    files = set()
    for rerun in range(2):
        done = run("bids", root, "-o", dataset, "--task", "rest", "--format", fmt, "--line-frequency", "50", *extra)
        assert done.returncode == 0, done.stdout + done.stderr
        assert "converted %d, skipped %d, failed 0 of 6 recordings" % ((2, 4) if rerun == 0 else (0, 6)) in done.stdout
        assert all((os.stat(str(b) + "_eeg." + fmt).st_mtime_ns, open(str(b) + "_eeg." + fmt, "rb").read()) == k
                   for b, k in kept.items())
        assert files in (set(), {str(p) for p in dataset.rglob("*")})
        files = {str(p) for p in dataset.rglob("*")}
    assert sorted(p.name for p in (dataset / "sub-01" / "ses-a" / "eeg").glob("*_eeg." + fmt)) == [
        "sub-01_ses-a_task-rest_acq-second_eeg." + fmt, "sub-01_ses-a_task-rest_eeg." + fmt]
    assert read_raw(fmt, dataset / "sub-01" / "ses-a" / "eeg" / ("sub-01_ses-a_task-rest_acq-second_eeg." + fmt)).n_times == 300
    assert open(dataset / "participants.tsv").read() == "participant_id\tage\nsub-01\t31\nsub-02\tn/a\nsub-03\tn/a\n"
    assert (dataset / "README").read_text() == readme
    new = dataset / "sub-03" / "eeg" / ("sub-03_task-rest_eeg." + fmt)
    assert read_raw(fmt, new).n_times == 1200
    errors, _ = validate(dataset)
    assert errors == []


def test_folders_outside_the_layout_and_a_map(tmp_path):
    root = study(tmp_path)
    mixed_rate_binary(root / "loose.bin", 60)
    (root / "01" / "a" / "deep").mkdir()
    mixed_rate_binary(root / "01" / "a" / "deep" / "d.bin", 60)
    done = run("bids", root, "-o", tmp_path / "bids", "--task", "rest", "--format", "set")
    assert done.returncode == 1
    assert "failed: %s: not in a subject's folder" % (root / "loose.bin") in done.stdout
    assert "failed: %s: not in a subject's folder" % (root / "01" / "a" / "deep" / "d.bin") in done.stdout
    # A map places the folders as it says; folders it does not name are left out.
    (tmp_path / "map.tsv").write_text("folder\tsubject\tsession\n01/a\tP7\t1\n02\tP8\tn/a\n.\tP9\t\n")
    done = run("bids", root, "-o", tmp_path / "mapped", "--task", "rest", "--format", "set", "--map",
               tmp_path / "map.tsv")
    assert done.returncode == 1
    assert (tmp_path / "mapped" / "sub-P7" / "ses-1" / "eeg" / "sub-P7_ses-1_task-rest_eeg.set").exists()
    assert (tmp_path / "mapped" / "sub-P8" / "eeg" / "sub-P8_task-rest_acq-short_eeg.set").exists()
    assert (tmp_path / "mapped" / "sub-P9" / "eeg" / "sub-P9_task-rest_eeg.set").exists()
    assert "failed: %s: its folder is not in the map" % (root / "01" / "b" / "rec.hdr") in done.stdout
    errors, _ = validate(tmp_path / "mapped")
    assert errors == []
