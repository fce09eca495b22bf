"""The install of the Python package in docs/python.md, as a user on this machine
runs it: a fresh venv that sees its Python's packages, pip install of the
source folder, and no network (a proxy that answers nothing, no retries),
with Debian's Python (which has numpy) and with the python3 on PATH (here a
Python of one's own without wheel, or numpy: the build needs neither; numpy,
which pip would fetch from the network, is then Debian's, when its version
fits). The installed package then reads and saves a recording with the
libraries it carries, away from the source and build trees and without
RECREAD_LIB_DIR.

Run by CTest (python_venv_install) with RECREAD_BUILD_DIR and
RECREAD_SOURCE_DIR set."""

import os
import shutil
import subprocess
import sys

import pytest

BUILD = os.environ.get("RECREAD_BUILD_DIR", "")
SOURCE = os.environ.get("RECREAD_SOURCE_DIR", "")

pytestmark = pytest.mark.skipif(not BUILD or not SOURCE, reason="run by CTest, which names the build")

OFFLINE = {"http_proxy": "http://127.0.0.1:9", "https_proxy": "http://127.0.0.1:9", "HTTP_PROXY": "http://127.0.0.1:9",
           "HTTPS_PROXY": "http://127.0.0.1:9", "PIP_RETRIES": "0", "PIP_TIMEOUT": "2",
           "PIP_DISABLE_PIP_VERSION_CHECK": "1"}


def run(command, **options):
    done = subprocess.run(command, capture_output=True, text=True, **options)
    assert done.returncode == 0, "%s\n%s\n%s" % (command, done.stdout, done.stderr)
    return done.stdout


def python_on_path():
    return shutil.which("python3")


def has_numpy(python):
    return subprocess.run([python, "-c", "import numpy"], capture_output=True).returncode == 0


def same_version(python):
    version = "import sys; print(sys.version_info[:2])"
    return run([python, "-c", version]) == run(["/usr/bin/python3", "-c", version])


@pytest.mark.parametrize("python", ["/usr/bin/python3", "python3 on PATH"])
@pytest.mark.parametrize("isolation", [[], ["--no-build-isolation"]])
def test_pip_installs_the_package_offline_into_a_fresh_venv(tmp_path, python, isolation):
    if python == "python3 on PATH":
        python = python_on_path()
        if python is None:
            pytest.skip("no python3 on PATH")
    # A copy of the source tree's layout: python/ beside build/bin, as after scripts/demo.sh.
    tree = tmp_path / "clone"
    shutil.copytree(os.path.join(SOURCE, "python"), tree / "python",
                    ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info", "lib"))
    (tree / "build").mkdir()
    os.symlink(os.path.join(BUILD, "bin"), tree / "build" / "bin")
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("RECREAD_LIB_DIR", "PYTHONPATH", "PIP_NO_INDEX", "PIP_FIND_LINKS")}
    environment.update(OFFLINE)
    venv = tmp_path / "venv"
    run([python, "-m", "venv", "--system-site-packages", str(venv)], env=environment)
    # Offline, pip can only install numpy that the Python has: without it, Debian's, of the same Python version.
    numpy = [] if has_numpy(python) else ["--no-deps"]
    if numpy and not same_version(python):
        pytest.skip("%s has no numpy, and Debian's is for another Python version" % python)
    run([str(venv / "bin" / "pip"), "install", *isolation, *numpy, "./python"], cwd=tree, env=environment)
    if numpy:
        environment["PYTHONPATH"] = "/usr/lib/python3/dist-packages"

    recording = tmp_path / "rec.bin"
    run([os.path.join(BUILD, "bin", "recgen"), "bin", str(recording), "--channels", "3", "--rows", "2000"])
    shutil.rmtree(tree)  # nothing of the source or build tree is needed any more
    code = """if True:
        import sys, recread
        data = recread.binrec.read(sys.argv[1], mat_file=sys.argv[2])
        loaded = [line.split()[-1] for line in open("/proc/self/maps") if line.rstrip().endswith(".so")]
        print(recread.__file__)
        print(*sorted({path for path in loaded if "recread" in path.rsplit("/", 1)[-1] or "callentry" in path}))
        print(data.shape, float(data[-1, 0]))
    """
    lines = run([str(venv / "bin" / "python"), "-c", code, str(recording), str(tmp_path / "rec.mat")],
                cwd=tmp_path, env=environment).splitlines()
    package = os.path.dirname(lines[0])
    assert package.startswith(str(venv)) and package.endswith("site-packages/recread")
    assert lines[1].split() == [package + "/lib/libcallentry.so", package + "/lib/librecread.so"]
    assert lines[2] == "(2000, 4) %r" % (1999 * 1000 / 1024)
    assert (tmp_path / "rec.mat").stat().st_size > 2000 * 4 * 8
