"""``recread.convert``: recread convert's conversion of many recordings, on
this machine or on the workers of a ``dask.distributed`` client.

The rules are the command's own, never decided here: which files are
recordings, the outputs mirroring the study's folders, which outputs are up
to date (including the warnings record that a ``strict`` run does not pass),
the collisions, the warnings and the failures. Locally the package runs
``recread convert --records`` once and takes its records (one per
recording, NUL-separated: tools/recread/convert_records.h). On a client it
asks the command for the plan (``--plan``) and runs each recording to
convert as a task of its own, ``recread convert INPUT -o FOLDER -j 1
--records``, whose single record is that recording's outcome.
"""

import dataclasses
import os
import signal
import subprocess
import time
import warnings
from typing import List, Optional, Tuple

from . import _libraries, errors
from ._shown_text import path_text


@dataclasses.dataclass(frozen=True)
class ConvertOutcome:
    """One recording's outcome. ``state``: ``"converted"``, ``"skipped"``,
    ``"failed"`` or ``"not started"`` (the run was interrupted); ``shape``:
    (rows, columns) of a converted one, else None; ``warnings``: what its
    result does not tell, as recread words it ("" when nothing);
    ``warning_kinds``: their identifiers (``"recread:truncated"``,
    ``"recread:shortData"``, ``"recread:unknownChannel"``); ``reason``: why
    it was skipped or failed ("" otherwise)."""
    input: str
    output: str
    state: str
    shape: Optional[Tuple[int, int]] = None
    warnings: str = ""
    reason: str = ""
    warning_kinds: Tuple[str, ...] = ()


@dataclasses.dataclass(frozen=True)
class ConvertResult:
    """What ``recread convert`` would have told of the same run:
    ``recordings`` (a ``ConvertOutcome`` each, in the command's order: the
    inputs in command-line order, each folder's files sorted, then its
    subfolders), the files passed over (``ignored``: not recordings;
    ``not_descended``: subfolders not converted; ``unreadable``: "FOLDER:
    REASON" of folders that could not be listed), the counts, and
    ``exit_status``, the command's (0; 1 when any recording failed or a
    folder could not be read; 130 when interrupted). ``str()`` of it is the
    command's summary."""
    recordings: List[ConvertOutcome]
    ignored: List[str]
    not_descended: List[str]
    unreadable: List[str]
    exit_status: int
    seconds: float
    recursive: bool = False

    def _count(self, state):
        return sum(1 for outcome in self.recordings if outcome.state == state)

    @property
    def converted(self):
        return self._count("converted")

    @property
    def skipped(self):
        return self._count("skipped")

    @property
    def failed(self):
        return self._count("failed")

    @property
    def not_started(self):
        return self._count("not started")

    @property
    def with_warnings(self):
        """The converted recordings whose result does not tell all."""
        return [outcome for outcome in self.recordings if outcome.state == "converted" and outcome.warnings]

    @property
    def summary(self):
        """The summary line: "converted 40 (2 with warnings), skipped 3,
        failed 1 of 44 recordings in 12.3 s"."""
        converted = str(self.converted)
        if self.with_warnings:
            converted += " (%d with warnings)" % len(self.with_warnings)
        return "converted %s, skipped %d, failed %d of %d recordings in %.1f s" % (
            converted, self.skipped, self.failed, len(self.recordings), self.seconds)

    def __str__(self):
        lines = [self.summary]
        if self.not_started:
            lines.append("not started: %d (interrupted)" % self.not_started)
        lines += ["failed: %s: %s" % (path_text(o.input), path_text(o.reason))
                  for o in self.recordings if o.state == "failed"]
        lines += ["with warnings: %s: %s" % (path_text(o.input), path_text(o.warnings)) for o in self.with_warnings]
        if self.ignored:
            what = "file that is not a recording" if len(self.ignored) == 1 else "files that are not recordings"
            lines.append("ignored %d %s: %s" % (len(self.ignored), what, " ".join(map(path_text, self.ignored))))
        if self.not_descended:
            one, many = (("link to a folder (not followed)", "links to folders (not followed)") if self.recursive
                         else ("subfolder (--recursive converts subfolders)",
                               "subfolders (--recursive converts subfolders)"))
            lines.append("not converted: %d %s: %s" % (len(self.not_descended),
                                                       one if len(self.not_descended) == 1 else many,
                                                       " ".join(map(path_text, self.not_descended))))
        lines += ["cannot read folder %s" % path_text(folder) for folder in self.unreadable]
        return "\n".join(lines)


def convert(inputs, out=None, *, recursive=False, format="mat", compress=False, strict=False, force=False,
            memory=None, stream=False, jobs=None, quiet=False, client=None, program=None):
    """Converts recordings to MAT-files (or CSV) as ``recread convert`` does
    and returns a ``ConvertResult``.

    inputs: a recording, a text header or a folder, or a list of them; out:
    the folder of the outputs (None: beside each input); ``recursive``,
    ``format``, ``compress``, ``strict``, ``force``, ``memory`` (bytes, or a
    size such as "2G") and ``stream`` as the command's options. Without a
    client the command runs here (``jobs`` recordings at once, default as
    many as cores and memory allow; ``quiet`` hides its progress line on a
    terminal); with a ``dask.distributed`` client each recording to convert
    is a task on its workers, which need ``recread`` (found as the package's
    libraries are, else on PATH) and the same paths to the files. Each
    recording converted with warnings is also warned of as a
    ``recread.RecordingWarning``; failures are in the result (and its
    ``exit_status``), not raised. ``program``: the ``recread`` to run.
    """
    started = time.monotonic()
    if isinstance(inputs, (str, bytes, os.PathLike)):
        inputs = [inputs]
    inputs = [os.fsencode(path) for path in inputs]
    if not inputs:
        raise ValueError("convert: no inputs")
    if format not in ("mat", "csv"):
        raise ValueError("convert: format must be 'mat' or 'csv', not %r" % (format,))
    if jobs is not None and (isinstance(jobs, bool) or not isinstance(jobs, int) or jobs < 1):
        raise ValueError("convert: jobs must be a positive integer, not %r" % (jobs,))
    if program is None:
        program = _libraries.program("recread")
        if program is None:
            raise FileNotFoundError("recread.convert: the recread program was not found (set RECREAD_LIB_DIR to "
                                    "its folder, or put it on PATH)")
    program = os.fsencode(program)
    each = [b"--format", format.encode()]
    each += [flag for flag, wanted in ((b"--compress", compress), (b"--strict", strict), (b"--force", force),
                                        (b"--stream", stream)) if wanted]
    if memory is not None:
        each += [b"--memory", str(memory).encode()]
    whole = [program, b"convert"] + ([b"-o", _not_an_option(os.fsencode(out))] if out is not None else [])
    whole += [b"-r"] if recursive else []
    if client is None:
        # On a terminal recread's progress line shows; elsewhere what it
        # says goes into the error of a run that could not start.
        shown = not quiet and os.isatty(2)
        status, records, err = _run(whole + each + ([b"-j", str(jobs).encode()] if jobs else [])
                                    + ([b"--quiet"] if quiet else []) + [b"--records", b"--", *inputs],
                                    capture_errors=not shown)
        if status != 0 and not records:
            _refused(status, err)
    else:
        status, records = _on_client(client, program, whole + each + [b"--records", b"--plan", b"--", *inputs], each)
    result = _result(records, status, time.monotonic() - started, recursive)
    for outcome in result.with_warnings:
        kinds = {_WARNING_CLASSES.get(kind, errors.RecordingWarning) for kind in outcome.warning_kinds}
        kind = kinds.pop() if len(kinds) == 1 else errors.RecordingWarning
        warnings.warn(kind("%s: %s" % (path_text(outcome.input), outcome.warnings), outcome.input,
                           detail=outcome.warnings), stacklevel=2)
    return result


def _run(arguments, capture_errors=True, environment=None, folder=None):
    """Runs recread: (exit status, records, standard error or None). An
    interrupt here reaches recread too (it stops its conversions and cleans
    up) and is raised once recread has ended."""
    process = subprocess.Popen(arguments, stdout=subprocess.PIPE, env=environment, cwd=folder,
                               stderr=subprocess.PIPE if capture_errors else None)
    try:
        out, err = process.communicate()
    except BaseException:
        try:
            process.send_signal(signal.SIGINT)
        except (OSError, ValueError):  # no SIGINT to send on Windows
            process.kill()
        process.communicate()
        raise
    return process.returncode, _records(out), err


def _not_an_option(path):
    """path, as recread reads it after -o: "./-name" for "-name"."""
    return os.path.join(b".", path) if path.startswith(b"-") else path


def _refused(status, err):
    """Raises what recread said when it converted nothing: ValueError for
    arguments it refused (status 2, such as a memory size it cannot read),
    else RuntimeError (an output folder it cannot create)."""
    said = os.fsdecode(err or b"").strip() or "recread convert ended with status %d" % status
    raise (ValueError if status == 2 else RuntimeError)("recread.convert: %s" % said)


# The warning class of each of recread's warning identifiers, as the readers raise them.
_WARNING_CLASSES = {"recread:truncated": errors.TruncatedChannelWarning, "recread:shortData": errors.ShortDataWarning,
                    "recread:unknownChannel": errors.UnknownChannelWarning}

# The fields of each kind of record, after its kind.
_FIELDS = {b"recording": 8, b"ignored": 1, b"not-descended": 1, b"unreadable": 1}


def _records(out):
    """recread's records: [(kind, fields...)] as bytes."""
    fields = out.split(b"\0")
    if fields and fields[-1] == b"":
        fields.pop()
    records = []
    at = 0
    while at < len(fields):
        kind = fields[at]
        count = _FIELDS.get(kind)
        if count is None or at + 1 + count > len(fields):
            raise RuntimeError("recread.convert: recread's records cannot be read (at %r)" % kind)
        records.append(tuple(fields[at:at + 1 + count]))
        at += 1 + count
    return records


def _outcome(record):
    _, state, source, output, rows, columns, told, kinds, reason = record
    return ConvertOutcome(os.fsdecode(source), os.fsdecode(output),
                          "not started" if state == b"pending" else state.decode(),
                          (int(rows), int(columns)) if rows else None, os.fsdecode(told), os.fsdecode(reason),
                          tuple(kind.decode() for kind in kinds.split(b",") if kind))


def _result(records, status, seconds, recursive):
    listed = {kind: [os.fsdecode(record[1]) for record in records if record[0] == kind]
              for kind in (b"ignored", b"not-descended", b"unreadable")}
    return ConvertResult([_outcome(record) for record in records if record[0] == b"recording"],
                         listed[b"ignored"], listed[b"not-descended"], listed[b"unreadable"], status, seconds,
                         recursive)


def _on_client(client, program, plan_arguments, each):
    """The plan here, each recording to convert as a task on client's
    workers: (exit status, records) as one run of the command would give."""
    status, planned, err = _run(plan_arguments)
    if status != 0:
        _refused(status, err)
    pending = [at for at, record in enumerate(planned) if record[0] == b"recording" and record[1] == b"pending"]
    shares = _threads_per_host(client) if pending else {}
    # Paths as given, relative to this process's folder: the tasks run there too.
    here = os.getcwd()
    futures = [client.submit(_convert_on_worker, program, here, planned[at][2], os.path.dirname(planned[at][3]),
                             each, shares, pure=False) for at in pending]
    records = list(planned)
    try:
        for at, future in zip(pending, futures):
            records[at] = _task_record(planned[at], future)
    except BaseException:
        client.cancel(futures)
        raise
    failed = any(record[0] == b"recording" and record[1] == b"failed" for record in records)
    return (1 if failed or any(record[0] == b"unreadable" for record in records) else 0), records


def _task_record(planned, future):
    """The record of the recording planned, from its task."""
    def failed(reason):
        return (b"recording", b"failed") + planned[2:4] + (b"", b"", b"", b"", os.fsencode(reason))
    try:
        status, records, err = future.result()
    except Exception as error:  # the task raised, or its worker was lost
        return failed("the task failed: %s: %s" % (type(error).__name__, error))
    finally:
        future.release()
    mine = [record for record in records if record[0] == b"recording"]
    if len(mine) == 1:
        return mine[0]
    said = os.fsdecode(err).strip().splitlines()
    return failed(said[-1] if said else "recread convert ended with status %d" % status)


def _threads_per_host(client):
    """{worker address: threads of all workers on its host}, to share a
    host's cores among the recreads its workers run at once."""
    workers = client.scheduler_info().get("workers", {})
    per_host = {}
    for info in workers.values():
        per_host[info.get("host")] = per_host.get(info.get("host"), 0) + int(info.get("nthreads", 1))
    return {address: per_host[info.get("host")] for address, info in workers.items()}


def _convert_on_worker(program, here, source, folder, each, shares):
    """A task: one recording converted by recread on this worker, in the
    driver's folder here, into folder (its output's, so that the output is
    the one planned). Each recread
    gets its share of the host's cores, as convert's children do, unless
    RECREAD_THREADS is set already."""
    environment = None
    if "RECREAD_THREADS" not in os.environ:
        try:
            from distributed import get_worker
            sharing = shares.get(get_worker().address)
        except (ImportError, ValueError):
            sharing = None
        if sharing:
            cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1
            environment = dict(os.environ, RECREAD_THREADS=str(max(1, cores // sharing)))
    return _run([program, b"convert", b"-o", _not_an_option(folder), b"-j", b"1", b"--quiet", b"--records", *each,
                 b"--", source],
                environment=environment, folder=here)
