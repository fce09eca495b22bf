"""Converts a folder of recordings to MAT-files with dask.distributed.

    python3 convert_with_dask.py IN_DIR OUT_DIR [--workers N]

Each recording in IN_DIR (binary recordings and text headers, recognised by
content) becomes OUT_DIR/<name>.mat holding the matrix "data", one dask task
per recording on a local cluster of worker processes. A recording that fails
is reported with its reason and does not stop the others; the exit status is
1 when any failed. A recording whose result does not tell all (truncated
channels, a text data file short of lines or values) is converted and
reported "with warnings", with their details. For a study that outgrows one machine, give
convert_folder a dask Client connected to a cluster's scheduler instead of
the local cluster (the workers need recread installed and the folders
shared).

A task sends back only a short summary, never the matrix: the MAT-file is
written on the worker, complete or not at all.
"""

import argparse
import contextlib
import os
import sys
import warnings


def _import_recread():
    # From the source tree the package sits beside this folder; worker
    # processes inherit PYTHONPATH and find it too.
    try:
        import recread
    except ImportError:
        package_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        sys.path.insert(0, package_root)
        os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [package_root, os.environ.get("PYTHONPATH")]))
        import recread
    return recread


recread = _import_recread()


def find_recordings(in_dir):
    """The recordings of in_dir, sorted: every regular file except hidden
    ones, MAT-files and the data files that its text headers name."""
    entries = sorted(entry.path for entry in os.scandir(in_dir)
                     if entry.is_file() and not entry.name.startswith(".")
                     and not entry.name.lower().endswith(".mat"))
    data_files = set()
    for path in entries:
        if recread.text_header.is_text_header(path):
            try:
                named = recread.text_header.data_file(path)
            except (OSError, recread.RecordingError):
                continue  # the reader reports an unreadable or invalid header
            if named is not None:
                data_files.add(os.path.realpath(os.fsdecode(named)))
    return [path for path in entries if os.path.realpath(path) not in data_files]


def convert_one(path, mat_file):
    """Runs on a worker: reads one recording with the package's reader and
    saves it as mat_file. Returns (rows, columns, warnings), warnings the
    details of what the result does not tell (recread.RecordingWarning:
    truncated channels, short text data), or the reader's error as the text
    of its reason (a failed file is an answer, not a crash)."""
    partial = os.path.join(os.path.dirname(mat_file), "." + os.path.basename(mat_file) + ".partial")
    try:
        # A worker runs one task at a time (one thread each), so the warnings
        # caught here are this recording's.
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", recread.RecordingWarning)
            if recread.text_header.is_text_header(path):
                data = recread.txtrec.read(path, mat_file=partial)
            else:
                data = recread.binrec.read(path, mat_file=partial)
        shape = data.shape
        del data
        os.replace(partial, mat_file)
        told = [entry.message.detail for entry in caught if isinstance(entry.message, recread.RecordingWarning)]
        return shape + (told,)
    except Exception as error:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(partial)
        return _reason(error)


def _reason(error):
    return "%s: %s" % (type(error).__name__, error)


def convert_folder(in_dir, out_dir, client):
    """Converts every recording of in_dir into out_dir on the dask client's
    workers. Returns {"converted": [(input, output, rows, columns)],
    "warnings": [(input, [detail, ...])] of the converted ones whose result
    does not tell all, "failed": [(input, reason)]}, each in the order of
    the inputs."""
    from distributed import as_completed

    os.makedirs(out_dir, exist_ok=True)
    summary = {"converted": [], "warnings": [], "failed": []}
    tasks = {}
    owners = {}
    for path in find_recordings(in_dir):
        output = os.path.join(out_dir, os.path.splitext(os.path.basename(path))[0] + ".mat")
        if output in owners:
            summary["failed"].append((path, "its output %s is also that of %s" % (output, owners[output])))
            continue
        owners[output] = path
        # pure=False: a recording changed on disk is converted again.
        tasks[client.submit(convert_one, path, output, pure=False)] = (path, output)
    for future in as_completed(tasks):
        path, output = tasks[future]
        try:
            result = future.result()
        except Exception as error:  # a worker lost while converting
            result = _reason(error)
        if isinstance(result, str):
            summary["failed"].append((path, result))
        else:
            rows, columns, told = result
            summary["converted"].append((path, output, rows, columns))
            if told:
                summary["warnings"].append((path, told))
        future.release()
    for entries in summary.values():
        entries.sort()
    return summary


@contextlib.contextmanager
def local_client(workers=2):
    """A dask client of a cluster of worker processes on this machine, one
    thread each (a worker runs one reader call at a time)."""
    from distributed import Client, LocalCluster

    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        yield client


def main(argv=None):
    parser = argparse.ArgumentParser(description="Converts a folder of recordings to MAT-files with dask.")
    parser.add_argument("in_dir")
    parser.add_argument("out_dir")
    parser.add_argument("--workers", type=int, default=2, help="worker processes (default 2)")
    arguments = parser.parse_args(argv)
    if arguments.workers < 1:
        parser.error("--workers must be at least 1")
    with local_client(arguments.workers) as client:
        summary = convert_folder(arguments.in_dir, arguments.out_dir, client)
    told = dict(summary["warnings"])
    for path, output, rows, columns in summary["converted"]:
        if path in told:
            print("converted with warnings %s -> %s (%d x %d): %s" % (path, output, rows, columns,
                                                                      "; ".join(told[path])))
        else:
            print("converted %s -> %s (%d x %d)" % (path, output, rows, columns))
    for path, reason in summary["failed"]:
        print("failed %s: %s" % (path, reason))
    with_warnings = " (%d with warnings)" % len(told) if told else ""
    print("%d converted%s, %d failed" % (len(summary["converted"]), with_warnings, len(summary["failed"])))
    return 1 if summary["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
