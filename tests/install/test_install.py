"""cmake --install into a temporary prefix: a C program builds against it
with pkg-config and with find_package(recread), the installed Python package finds the installed
libraries with nothing set but PYTHONPATH, the installed recread and recgen
run as docs/reading-core.md calls them, and Octave reads through the installed loader
after one addpath.

Run by CTest (install_tree) with RECREAD_BUILD_DIR, RECREAD_CMAKE and
RECREAD_CC set."""

import os
import re
import shlex
import shutil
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
                 "lib/recread/libcallentry.so", "lib/python3/dist-packages/recread/__init__.py",
                 "bin/recread", "bin/recgen"):
        assert (prefix / name).is_file(), name
    # Octave's loader, built where Octave's mkoctfile is.
    if shutil.which("mkoctfile"):
        for name in ("loadlibrary.m", "calllib.m", "__recread_calllib__.oct", "binrec.h", "txtrec.h", "libbinrec.so"):
            assert (prefix / "lib" / "recread" / name).is_file(), name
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
        import re, sys, recread
        data = recread.binrec.read(sys.argv[1], mat_file=sys.argv[2])
        info = recread.binrec.info(sys.argv[1])
        maps = open("/proc/self/maps").read()
        print(recread.__file__)
        print(*[lib for lib in ("librecread.so", "libcallentry.so")
                if not any(re.search(re.escape(sys.argv[3]) + "/(recread/)?" + re.escape(lib) + "([.][0-9]+)*$", line)
                           for line in maps.splitlines())])
        print(info.base_rate, len(info.channels), info.rows, repr(float(data[-1, 0])), repr(float(data[-1, 1])))
    """
    lines = run([sys.executable, "-c", code, str(recording), str(tmp_path / "rec.mat"), str(prefix / "lib")],
                env=environment, cwd=tmp_path).splitlines()
    assert lines[0].startswith(str(prefix / "lib" / "python3" / "dist-packages" / "recread"))
    assert lines[1] == ""  # both libraries loaded from the installed tree
    assert lines[2].split() == from_c[:3] + [repr(float(from_c[3])), repr(float(from_c[4]))]
    assert (tmp_path / "rec.mat").stat().st_size > 5000 * 4 * 8


def test_c_program_builds_with_the_cmake_package_alike(prefix, tmp_path):
    recording = tmp_path / "rec.bin"
    run([os.path.join(BUILD, "bin", "recgen"), "bin", str(recording), "--channels", "3", "--rows", "5000"])
    flags = shlex.split(pkg_config(prefix, "--cflags", "--libs"))
    by_pkg_config = tmp_path / "by_pkg_config"
    run([os.environ["RECREAD_CC"], "-std=c99", os.path.join(HERE, "open_recording.c"), "-o", str(by_pkg_config),
         *flags, "-Wl,-rpath," + pkg_config(prefix, "--variable=libdir")])
    cmake = os.environ["RECREAD_CMAKE"]
    build = tmp_path / "build"
    run([cmake, "-S", os.path.join(HERE, "find_package"), "-B", str(build), "-DCMAKE_PREFIX_PATH=" + str(prefix),
         "-DCMAKE_C_COMPILER=" + os.environ["RECREAD_CC"]])
    run([cmake, "--build", str(build)])
    by_package = run([str(build / "open_recording"), str(recording), "1.0.0"])
    assert by_package == run([str(by_pkg_config), str(recording), "1.0.0"])
    assert len(by_package.split()) == 5
    # The program needs the library by the name of its interface's version.
    assert "librecread.so.1" in run(["readelf", "-d", str(build / "open_recording")])


def library_name(path):
    """A library file's name without the version its file carries
    (librecread.so.1.0.0 is librecread.so)."""
    return re.sub(r"\.so(\.[0-9]+)+$", ".so", os.path.basename(path))


def loaded_from_elsewhere(maps, prefix, names):
    """Those of names (library files) that /proc/PID/maps shows loaded from
    outside prefix, or not at all."""
    paths = {line.split()[-1] for line in maps.splitlines() if "/" in line}
    return [name for name in names
            if not any(library_name(path) == name and path.startswith(str(prefix) + "/") for path in paths)]


def test_installed_recread_recgen_and_octave_read_from_the_prefix(prefix, tmp_path):
    # The installed tools only: recgen writes, recread reads, from the prefix's bin.
    environment = {key: value for key, value in os.environ.items() if key != "RECREAD_LIB_DIR"}
    environment["PATH"] = str(prefix / "bin") + os.pathsep + environment.get("PATH", "")
    run(["recgen", "bin", "rec.bin", "--channels", "3", "--rows", "5000"], env=environment, cwd=tmp_path)
    assert run(["recread", "read", "rec.bin", "-q", "-o", "rec.mat"], env=environment, cwd=tmp_path) == \
        'saved 5000 rows x 4 columns as "data" in rec.mat\n'
    process = subprocess.Popen(["recread", "read", "rec.bin", "--csv"], stdout=subprocess.PIPE, env=environment,
                               cwd=tmp_path)
    process.stdout.readline()  # running: its libraries are mapped
    maps = open("/proc/%d/maps" % process.pid).read()
    process.kill()
    process.wait()
    assert loaded_from_elsewhere(maps, prefix, ["librecread.so", "libmx.so", "libmat.so"]) == []

    octave = shutil.which("octave-cli")
    if octave is None:
        pytest.skip("octave-cli is not installed")
    script = ("addpath('%s'); loadlibrary('libbinrec', 'binrec.h'); loadlibrary('libtxtrec', 'txtrec.h');"
              "d = calllib('libbinrec', 'readFile', 'rec.bin', ''); m = load('rec.mat');"
              "printf('read: %%d %%d %%d\\n', rows(d), columns(d), isequal(d, m.data)); puts(fileread('/proc/self/maps'));"
              % (prefix / "lib" / "recread"))
    output = run([octave, "--no-init-file", "--no-gui", "--quiet", "--eval", script], env=environment, cwd=tmp_path)
    assert [line for line in output.splitlines() if line.startswith("read: ")] == ["read: 5000 4 1"]
    assert loaded_from_elsewhere(output, prefix, ["__recread_calllib__.oct", "librecread.so", "libbinrec.so",
                                                  "libtxtrec.so", "libcallentry.so", "libmx.so"]) == []
