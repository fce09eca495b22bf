"""recread.convert, here and on a local dask cluster of worker processes,
against recread convert on the same study: the same files, the same MAT
contents, the same summary and exit status, reruns that skip what is up to
date, and --strict reruns that do not pass outputs converted with warnings.
The dask example of docs/python.md is that call."""

import os
import re
import shlex
import subprocess
import sys

import numpy as np
import pytest
import scipy.io

import recread
from recordings import binary_recording, text_recording, truncated_binary, worked_binary, worked_text

PACKAGE_ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python")
EXAMPLE = os.path.join(PACKAGE_ROOT, "examples", "convert_with_dask.py")
RECREAD = recread._libraries.program("recread")

pytestmark = [pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning"),
              pytest.mark.filterwarnings("ignore::recread.RecordingWarning")]


@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("distributed")
    # Worker processes import the package as this process does.
    saved = os.environ.get("PYTHONPATH")
    os.environ["PYTHONPATH"] = os.path.abspath(PACKAGE_ROOT)
    try:
        cluster = distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                                           dashboard_address=":0")
    except Exception as error:
        pytest.skip("dask.distributed cannot start local worker processes here: %s" % error)
    finally:
        if saved is None:
            del os.environ["PYTHONPATH"]
        else:
            os.environ["PYTHONPATH"] = saved
    with cluster, distributed.Client(cluster) as dask_client:
        yield dask_client


def study(root):
    """A nested study: recordings that convert, two with warnings, one that
    fails, two whose outputs would collide (both refused), a file that is not a recording,
    a hidden one and a link to a folder."""
    (root / "s1").mkdir(parents=True)
    (root / "s2" / "deep").mkdir(parents=True)
    worked_binary(root / "top.bin")
    binary_recording(root / "s1" / "rec.bin", 75, [(2, 1, 1, list(range(-50, 50))), (0, 1, 4, list(range(25)))])
    truncated_binary(root / "s1" / "cut.bin")
    (root / "s1" / "broken.bin").write_bytes(b"\0" * 20)
    worked_binary(root / "s2" / "rec.bin")
    worked_text(root / "s2")  # rec.hdr: its output would also be s2/rec.mat
    text_recording(root / "s2" / "deep", [b"NumberOfChannels=2", b"DataPoints=2", b"SamplingInterval=500",
                                          b"DataFile=short.dat"], b"A 1 2 \n", name="short")
    (root / "notes.txt").write_bytes(b"not a recording\n")
    (root / ".hidden").write_bytes(b"not looked at")
    os.symlink("s1", root / "link")
    # An hour old, so that every output is newer than its recording however
    # coarse the file system's clock (an output as old as its recording is
    # converted again).
    for top, _, names in os.walk(root):
        for name in names:
            os.utime(os.path.join(top, name), (os.path.getmtime(os.path.join(top, name)) - 3600,) * 2)


def cli(*arguments):
    done = subprocess.run([RECREAD, "convert", *arguments, "-q"], capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout


def timeless(text):
    """A summary without the time the run took."""
    return re.sub(r" recordings in [0-9.]+ s\n", " recordings\n", text, count=1)


def tree(folder):
    """The files under folder (the warnings records too), relative, sorted."""
    return sorted(os.path.relpath(os.path.join(top, name), folder)
                  for top, _, names in os.walk(folder) for name in names)


def same_outputs(mine, theirs):
    assert tree(mine) == tree(theirs)
    for name in tree(theirs):
        if name.endswith(".mat"):
            np.testing.assert_array_equal(scipy.io.loadmat(os.path.join(mine, name))["data"],
                                          scipy.io.loadmat(os.path.join(theirs, name))["data"])
        else:
            with open(os.path.join(mine, name), "rb") as a, open(os.path.join(theirs, name), "rb") as b:
                assert a.read() == b.read(), name


@pytest.mark.parametrize("where", ["here", "dask"])
def test_convert_is_the_commands_conversion_first_and_on_reruns(tmp_path, monkeypatch, client, where):
    monkeypatch.chdir(tmp_path)
    study(tmp_path / "study")
    on = {"client": client} if where == "dask" else {}

    def both(*flags, **options):
        """recread.convert into py/ and recread convert into cli/, with the
        summaries' outputs named alike."""
        result = recread.convert("study", "py", recursive=True, **options, **on)
        status, said = cli("study", "-o", "cli", "-r", *flags)
        assert result.exit_status == status
        assert timeless(str(result) + "\n") == timeless(said).replace("cli/", "py/")
        same_outputs("py", "cli")
        return result

    with pytest.warns(recread.RecordingWarning) as told:
        first = both()
    assert (first.converted, first.skipped, first.failed, first.exit_status) == (4, 0, 3, 1)
    outcomes = {outcome.input: outcome for outcome in first.recordings}
    assert outcomes["study/s1/rec.bin"].output == "py/s1/rec.mat"
    assert outcomes["study/s1/rec.bin"].shape == (100, 3)
    np.testing.assert_array_equal(scipy.io.loadmat("py/s1/rec.mat")["data"],
                                  recread.binrec.read("study/s1/rec.bin"))
    assert [outcome.input for outcome in first.with_warnings] == ["study/s1/cut.bin", "study/s2/deep/short.hdr"]
    assert sorted(str(entry.message) for entry in told) == sorted(
        "%s: %s" % (outcome.input, outcome.warnings) for outcome in first.with_warnings)
    assert outcomes["study/s2/rec.hdr"].state == "failed"
    assert first.ignored == ["study/notes.txt"] and first.not_descended == ["study/link"]

    # A rerun skips what is up to date and tries the failures again.
    rerun = both()
    assert (rerun.converted, rerun.skipped, rerun.failed) == (0, 4, 3)
    # --strict converts again those converted with warnings, and fails them.
    strict = both("--strict", strict=True)
    assert (strict.converted, strict.skipped, strict.failed) == (0, 2, 5)
    assert all(o.reason.endswith(" (--strict: not converted)") for o in strict.recordings
               if o.input in ("study/s1/cut.bin", "study/s2/deep/short.hdr"))


def test_a_dask_conversion_plans_here_and_converts_each_recording_as_a_task(tmp_path, monkeypatch, client):
    study(tmp_path / "study")
    workers = client.run(os.getpid)
    assert len(set(workers.values())) == 3 and os.getpid() not in workers.values()
    submitted = []
    submit = client.submit

    def counted(function, *arguments, **options):
        submitted.append(os.path.relpath(os.fsdecode(arguments[2]), tmp_path / "study"))
        return submit(function, *arguments, **options)

    monkeypatch.setattr(client, "submit", counted)
    result = recread.convert(tmp_path / "study", tmp_path / "out", recursive=True, client=client)
    # The two recordings that would share an output fail in the plan; every
    # other recording is one task.
    assert submitted == ["top.bin", "s1/broken.bin", "s1/cut.bin", "s1/rec.bin", "s2/deep/short.hdr"]
    assert (result.converted, result.failed) == (4, 3)
    submitted.clear()
    again = recread.convert(tmp_path / "study", tmp_path / "out", recursive=True, client=client)
    assert submitted == ["s1/broken.bin"]  # what is up to date is not sent
    assert (again.converted, again.skipped, again.failed) == (0, 4, 3)


def test_the_dask_example_prints_the_commands_summary_and_exits_with_its_status(tmp_path, client):
    # Run as a script from the source tree: it finds the package beside it.
    study(tmp_path / "study")
    environment = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    for flags in (["--workers", "2"], ["--scheduler", client.scheduler.address, "--strict"]):
        done = subprocess.run([sys.executable, EXAMPLE, "study", "py", "--recursive", *flags], cwd=tmp_path,
                              env=environment, capture_output=True, text=True, timeout=120)
        command = subprocess.run([RECREAD, "convert", "study", "-o", "cli", "-r", "-q", *flags[2:]], cwd=tmp_path,
                                 capture_output=True, text=True, timeout=120)
        assert done.returncode == command.returncode == 1, done.stderr
        assert timeless(done.stdout) == timeless(command.stdout).replace("cli/", "py/")
        same_outputs(tmp_path / "py", tmp_path / "cli")


def test_each_task_gets_its_share_of_the_hosts_cores(tmp_path, client):
    # A recread that notes the RECREAD_THREADS it was given, then runs.
    noted = tmp_path / "noted"
    program = tmp_path / "recread"
    program.write_text('#!/bin/sh\nprintf "%%s\\n" "${RECREAD_THREADS-unset}" >> %s\nexec %s "$@"\n'
                       % (shlex.quote(str(noted)), shlex.quote(RECREAD)))
    program.chmod(0o755)
    study(tmp_path / "study")
    result = recread.convert(tmp_path / "study", tmp_path / "out", recursive=True, client=client, program=program)
    assert result.converted == 4
    given = os.environ.get("RECREAD_THREADS")  # the user's own is passed on as it is
    cores = len(os.sched_getaffinity(0))
    plan, *tasks = noted.read_text().splitlines()
    assert plan == (given or "unset")
    assert tasks == [given or str(max(1, cores // 3))] * 5  # three workers of one thread on this host


def test_arguments_the_command_would_refuse_are_refused_before_it_runs(tmp_path):
    for options, message in [({"format": "xls"}, "format"), ({"jobs": 0}, "jobs")]:
        with pytest.raises(ValueError, match=message):
            recread.convert(tmp_path, tmp_path / "out", **options)
    with pytest.raises(ValueError, match="no inputs"):
        recread.convert([], tmp_path / "out")
    # What only recread knows to refuse, in its words.
    with pytest.raises(ValueError, match="--memory"):
        recread.convert(tmp_path, tmp_path / "out", memory="lots")
    (tmp_path / "file").write_bytes(b"")
    with pytest.raises(RuntimeError, match="cannot create"):
        recread.convert(tmp_path, tmp_path / "file" / "out")


def test_paths_that_look_like_options_are_paths_here_and_on_dask(tmp_path, monkeypatch, client):
    monkeypatch.chdir(tmp_path)
    worked_binary(tmp_path / "-rec.bin")
    for on in ({}, {"client": client}):
        result = recread.convert("-rec.bin", "-out", force=True, **on)
        assert [(o.input, o.output, o.state) for o in result.recordings] == [("-rec.bin", "./-out/-rec.mat",
                                                                               "converted")]
        np.testing.assert_array_equal(scipy.io.loadmat("-out/-rec.mat")["data"], recread.binrec.read("-rec.bin"))


@pytest.mark.parametrize("where", ["here", "dask"])
def test_outputs_beside_their_recordings_are_no_news_on_a_rerun(tmp_path, client, where):
    folder = tmp_path / "study"
    folder.mkdir()
    worked_binary(folder / "a.bin")
    worked_text(folder)  # rec.hdr, and its data file rec.dat
    for name in os.listdir(folder):
        os.utime(folder / name, (os.path.getmtime(folder / name) - 3600,) * 2)
    on = {"client": client} if where == "dask" else {}
    first = recread.convert(folder, **on)
    assert [(o.output, o.state) for o in first.recordings] == [(str(folder / "a.mat"), "converted"),
                                                               (str(folder / "rec.mat"), "converted")]
    again = recread.convert(folder, **on)
    status, said = cli(str(folder))
    assert (again.skipped, again.ignored, again.exit_status) == (2, [], status)  # the outputs are not "ignored"
    assert timeless(str(again) + "\n") == timeless(said)


def test_the_commands_options_reach_each_conversion_here_and_on_dask(tmp_path, client):
    binary_recording(tmp_path / "rec.bin", 75, [(2, 1, 1, list(range(-500, 500)))])
    expected = recread.binrec.read(tmp_path / "rec.bin")
    for on in ({}, {"client": client}):
        streamed = recread.convert(tmp_path / "rec.bin", tmp_path / "out", stream=True, force=True, **on)
        assert streamed.recordings[0].shape == expected.shape
        with open(tmp_path / "out" / "rec.mat", "rb") as mat:
            assert mat.read(520)[512:516] == b"\x89HDF"  # a MAT-file 7.3
        as_csv = recread.convert(tmp_path / "rec.bin", tmp_path / "out", format="csv", **on)
        assert as_csv.recordings[0].output == str(tmp_path / "out" / "rec.csv")
        np.testing.assert_allclose(np.loadtxt(tmp_path / "out" / "rec.csv", delimiter=",", skiprows=1), expected)
        os.unlink(tmp_path / "out" / "rec.csv")


def test_a_task_whose_recread_gives_no_outcome_fails_that_recording_with_what_it_said(tmp_path, client):
    # A recread that plans, and then fails each conversion before it starts.
    program = tmp_path / "recread"
    program.write_text('#!/bin/sh\ncase " $* " in *" --plan "*) exec %s "$@";; esac\n'
                       'echo "recread: cannot start here" >&2\nexit 1\n' % shlex.quote(RECREAD))
    program.chmod(0o755)
    worked_binary(tmp_path / "a.bin")
    result = recread.convert(tmp_path / "a.bin", tmp_path / "out", client=client, program=program)
    assert [(o.state, o.reason) for o in result.recordings] == [("failed", "recread: cannot start here")]
    assert result.exit_status == 1
