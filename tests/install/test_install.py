"""cmake --install into a temporary prefix: a C program builds against it
with pkg-config, and the installed Python package finds the installed
libraries with nothing set but PYTHONPATH.

Run by CTest (install_tree) with RECREAD_BUILD_DIR, RECREAD_CMAKE and
RECREAD_CC set."""

import os
import shlex
import subprocess
import sys

import pytest

BUILD = os.environ.get("RECREAD_BUILD_DIR", "")
HERE = os.path.dirname(os.path.abspath(__file__))

pytestmark = pytest.mark.skipif(not BUILD, reason="run by CTest, which names the build")


def run(command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options).stdout


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    root = tmp_path_factory.mktemp("prefix")
    run([os.environ["RECREAD_CMAKE"], "--install", BUILD, "--prefix", str(root)])
    return root


def pkg_config(prefix, *arguments):
    environment = dict(os.environ, PKG_CONFIG_PATH=str(prefix / "lib" / "pkgconfig"))
    return run(["pkg-config", *arguments, "recread"], env=environment).strip()


def test_installed_tree_holds_the_libraries_headers_and_package(prefix):
    for name in ("lib/libbinrec.so", "lib/libtxtrec.so", "lib/librecread.so", "lib/pkgconfig/recread.pc",
                 "include/recread.h", "include/binrec/binrec.h", "include/txtrec/txtrec.h",
                 "lib/recread/libcallentry.so", "lib/python3/dist-packages/recread/__init__.py"):
        assert (prefix / name).is_file(), name
    assert pkg_config(prefix, "--modversion") == "1.0.0"


def test_c_program_builds_with_pkg_config_and_the_package_reads_alike(prefix, tmp_path):
    recording = tmp_path / "rec.bin"
    run([os.path.join(BUILD, "bin", "recgen"), "bin", str(recording), "--channels", "3", "--rows", "5000"])
    program = tmp_path / "open_recording"
    flags = shlex.split(pkg_config(prefix, "--cflags", "--libs"))
    run([os.environ["RECREAD_CC"], "-std=c99", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
         os.path.join(HERE, "open_recording.c"), "-o", str(program), *flags,
         "-Wl,-rpath," + pkg_config(prefix, "--variable=libdir")])
    from_c = run([str(program), str(recording), pkg_config(prefix, "--modversion")]).split()

    # Only PYTHONPATH: no RECREAD_LIB_DIR, away from the source and build trees.
    environment = {key: value for key, value in os.environ.items() if key != "RECREAD_LIB_DIR"}
    environment["PYTHONPATH"] = str(prefix / "lib" / "python3" / "dist-packages")
    code = """if True:
        import sys, recread
        data = recread.binrec.read(sys.argv[1], mat_file=sys.argv[2])
        info = recread.binrec.info(sys.argv[1])
        maps = open("/proc/self/maps").read()
        print(recread.__file__)
        print(*[lib for lib in ("librecread.so", "libcallentry.so")
                if not any(line.endswith(sys.argv[3] + "/" + lib) or line.endswith(sys.argv[3] + "/recread/" + lib)
                           for line in maps.splitlines())])
        print(info.base_rate, len(info.channels), info.rows, repr(float(data[-1, 0])), repr(float(data[-1, 1])))
    """
    lines = run([sys.executable, "-c", code, str(recording), str(tmp_path / "rec.mat"), str(prefix / "lib")],
                env=environment, cwd=tmp_path).splitlines()
    assert lines[0].startswith(str(prefix / "lib" / "python3" / "dist-packages" / "recread"))
    assert lines[1] == ""  # both libraries loaded from the installed tree
    assert lines[2].split() == from_c[:3] + [repr(float(from_c[3])), repr(float(from_c[4]))]
    assert (tmp_path / "rec.mat").stat().st_size > 5000 * 4 * 8
