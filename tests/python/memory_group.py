"""A memory control group of the tests' own (root and a writable cgroup
file system, v1 or v2), for reads that must be refused before the kernel
ends the process."""

import contextlib
import os
import subprocess
import sys


def _own_group():
    """The folder of this process's memory group and its limit file's name, or None."""
    mounts = {}
    with open("/proc/self/mountinfo") as lines:
        for line in lines:
            fields = line.split()
            kind = fields[fields.index("-") + 1]
            options = fields[-1].split(",")
            if kind == "cgroup" and "memory" in options:
                mounts["v1"] = (fields[3], fields[4])
            elif kind == "cgroup2":
                mounts.setdefault("v2", (fields[3], fields[4]))
    with open("/proc/self/cgroup") as lines:
        entries = [line.rstrip("\n").split(":", 2) for line in lines]
    for version, limit in (("v1", "memory.limit_in_bytes"), ("v2", "memory.max")):
        if version not in mounts:
            continue
        root, point = mounts[version]
        for _, controllers, path in entries:
            if (version == "v1" and "memory" in controllers.split(",")) or (version == "v2" and controllers == ""):
                relative = os.path.relpath(path, root) if path.startswith(root) else path.lstrip("/")
                return os.path.normpath(os.path.join(point, relative)), limit
    return None


@contextlib.contextmanager
def memory_group(limit_bytes):
    """A new group limited to limit_bytes, as (folder, reason): reason is
    why none could be had (folder None then)."""
    found = _own_group() if os.geteuid() == 0 else None
    if found is None:
        yield None, "needs root and a memory cgroup"
        return
    parent, limit_file = found
    folder = os.path.join(parent, "recread-pytest-%d" % os.getpid())
    try:
        os.mkdir(folder)
    except OSError as error:
        yield None, "cannot make a cgroup under %s: %s" % (parent, error)
        return
    try:
        try:
            with open(os.path.join(folder, limit_file), "w") as limit:
                limit.write(str(limit_bytes))
        except OSError as error:
            yield None, "cannot set a limit in %s: %s" % (folder, error)
            return
        yield folder, None
    finally:
        os.rmdir(folder)


def run_in_group(folder, code, timeout=120):
    """Runs Python code in a child process that joins the group first."""
    procs = os.path.join(folder, "cgroup.procs")

    def join():
        with open(procs, "w") as stream:
            stream.write(str(os.getpid()))

    here = os.path.dirname(os.path.abspath(__file__))
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.join(here, "..", "..", "python"), here]))
    return subprocess.run([sys.executable, "-c", code], preexec_fn=join, env=environment, capture_output=True,
                          text=True, timeout=timeout)
