"""The package's build backend (PEP 517), in the source tree itself: it
writes the wheel with the standard library alone, so that pip installs the
package with any Python 3.9 or later, offline and with or without build
isolation, where a setuptools build would need setuptools and wheel of the
Python that builds (a Python of one's own, such as pyenv's, may lack wheel).

The wheel carries the shared libraries the package loads, so that an
installed copy needs neither the build tree nor RECREAD_LIB_DIR:
librecread.so (the reading core) and the stand-in's MAT-file writer
libcallentry.so with libmx.so, libmex.so and libmat.so, which find each
other beside themselves. They are taken from the folder RECREAD_LIB_DIR
names, else from the build tree beside this folder (../build/bin, what
scripts/demo.sh builds), and go into recread/lib. Without them the package
is installed alone and looks for the libraries at run time
(recread/_libraries.py).

    python3 -m venv --system-site-packages .venv
    .venv/bin/pip install ./python
"""

import base64
import hashlib
import io
import os
import sys
import sysconfig
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
NAME = "recread"
VERSION = "1.0.0"
LIBRARIES = ["librecread.so", "libcallentry.so", "libmx.so", "libmex.so", "libmat.so"]
METADATA = """Metadata-Version: 2.1
Name: %s
Version: %s
Summary: Binary and text measurement recordings as numpy arrays, read by the binrec and txtrec libraries
Requires-Python: >=3.9
Requires-Dist: numpy
""" % (NAME, VERSION)


def _library_folder():
    """The first folder that holds every library, or None."""
    candidates = [os.environ.get("RECREAD_LIB_DIR"), os.path.join(HERE, os.pardir, "build", "bin")]
    for folder in filter(None, candidates):
        if all(os.path.isfile(os.path.join(folder, name)) for name in LIBRARIES):
            return os.path.abspath(folder)
    return None


def _package_files():
    """(path in the archive, path on disk) of the package's modules."""
    package = os.path.join(HERE, NAME)
    return [(NAME + "/" + name, os.path.join(package, name))
            for name in sorted(os.listdir(package)) if name.endswith(".py")]


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return "%s,sha256=%s,%d" % (name, digest, len(data))


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    files = _package_files()
    folder = _library_folder()
    if folder is None:
        sys.stderr.write("recread: no built libraries found (set RECREAD_LIB_DIR or build with scripts/demo.sh); "
                         "the package will look for them at run time\n")
        tag, pure = "py3-none-any", "true"
    else:
        sys.stderr.write("recread: the libraries of %s go into recread/lib\n" % folder)
        files += [(NAME + "/lib/" + name, os.path.join(folder, name)) for name in LIBRARIES]
        # Shared libraries of this platform.
        tag, pure = "py3-none-" + sysconfig.get_platform().replace("-", "_").replace(".", "_"), "false"
    info = "%s-%s.dist-info" % (NAME, VERSION)
    generated = [(info + "/METADATA", METADATA.encode("utf-8")),
                 (info + "/WHEEL", ("Wheel-Version: 1.0\nGenerator: recread build_backend\nRoot-Is-Purelib: %s\n"
                                    "Tag: %s\n" % (pure, tag)).encode("utf-8"))]
    wheel_name = "%s-%s-%s.whl" % (NAME, VERSION, tag)
    records = []
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, path in files:
            with open(path, "rb") as source:
                data = source.read()
            info_entry = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info_entry.external_attr = (0o755 if name.endswith(".so") else 0o644) << 16
            info_entry.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info_entry, data)
            records.append(_record_line(name, data))
        for name, data in generated:
            wheel.writestr(name, data)
            records.append(_record_line(name, data))
        records.append(info + "/RECORD,,")
        wheel.writestr(info + "/RECORD", "\n".join(records) + "\n")
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    base = "%s-%s" % (NAME, VERSION)
    files = _package_files() + [(name, os.path.join(HERE, name)) for name in ("pyproject.toml", "build_backend.py")]
    with tarfile.open(os.path.join(sdist_directory, base + ".tar.gz"), "w:gz") as sdist:
        for name, path in files:
            sdist.add(path, arcname=base + "/" + name)
        data = METADATA.encode("utf-8")
        entry = tarfile.TarInfo(base + "/PKG-INFO")
        entry.size = len(data)
        sdist.addfile(entry, io.BytesIO(data))
    return base + ".tar.gz"
