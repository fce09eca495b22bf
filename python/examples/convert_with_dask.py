"""Converts a study of recordings to MAT-files with dask.distributed.

    python3 convert_with_dask.py IN_DIR OUT_DIR [--recursive] [--strict] [--force]
                                 [--workers N | --scheduler ADDRESS]

recread.convert with a dask client: the study is converted as `recread
convert IN_DIR -o OUT_DIR` converts it (the same outputs, mirroring
IN_DIR's subfolders with --recursive; outputs that are up to date skipped;
warnings; --strict), each recording to convert a task on the cluster's
workers: a local cluster of N worker processes (two by default), or the
cluster whose scheduler is at ADDRESS (the workers need recread installed
and the folders shared). Prints the command's summary (as `recread convert
-q` does) and exits with its status: 1 when any recording failed.
"""

import argparse
import contextlib
import os
import sys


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


@contextlib.contextmanager
def dask_client(workers=2, scheduler=None):
    """A dask client of the scheduler at that address, or of a local cluster
    of worker processes, one thread each (each task runs one recread)."""
    from distributed import Client, LocalCluster

    if scheduler is not None:
        with Client(scheduler) as client:
            yield client
        return
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=":0") as cluster, Client(cluster) as client:
        yield client


def main(argv=None):
    parser = argparse.ArgumentParser(description="Converts a study of recordings to MAT-files with dask.")
    parser.add_argument("in_dir")
    parser.add_argument("out_dir")
    parser.add_argument("-r", "--recursive", action="store_true", help="convert subfolders too, mirrored")
    parser.add_argument("--strict", action="store_true", help="count a recording with warnings as failed")
    parser.add_argument("--force", action="store_true", help="convert also what is up to date")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--workers", type=int, default=2, help="local worker processes (default 2)")
    where.add_argument("--scheduler", help="address of a running cluster's scheduler")
    arguments = parser.parse_args(argv)
    if arguments.workers < 1:
        parser.error("--workers must be at least 1")
    recread = _import_recread()
    with dask_client(arguments.workers, arguments.scheduler) as client:
        result = recread.convert(arguments.in_dir, arguments.out_dir, recursive=arguments.recursive,
                                 strict=arguments.strict, force=arguments.force, client=client)
    print(result)
    return result.exit_status


if __name__ == "__main__":
    sys.exit(main())
