"""The README's install of the Python package, as a user on this machine
runs it: a fresh venv of Debian's Python that sees Debian's packages (numpy),
pip install --no-build-isolation of the source folder, and no network (a
proxy that answers nothing, no retries). The installed package then reads
and saves a recording with the libraries it carries, away from the source
and build trees and without RECREAD_LIB_DIR.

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


def test_pip_installs_the_package_offline_into_a_fresh_venv(tmp_path):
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
    run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)], env=environment)
    run([str(venv / "bin" / "pip"), "install", "--no-build-isolation", "./python"], cwd=tree, env=environment)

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
