"""Builds the package with the shared libraries it loads inside it, so that
an installed copy needs neither the build tree nor RECREAD_LIB_DIR:
librecread.so (the reading core) and the stand-in's MAT-file writer
libcallentry.so with libmx.so, libmex.so and libmat.so, which find each
other beside themselves. They are taken from the folder RECREAD_LIB_DIR
names, else from the build tree beside this folder (../build/bin, what
scripts/demo.sh builds), and go into recread/lib. Without them the package
is installed alone and looks for the libraries at run time (recread/_libraries.py).

The metadata is in pyproject.toml. Offline, with Debian's Python:

    python3 -m venv --system-site-packages .venv
    .venv/bin/pip install --no-build-isolation ./python
"""

import os
import shutil

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
LIBRARIES = ["librecread.so", "libcallentry.so", "libmx.so", "libmex.so", "libmat.so"]


def library_folder():
    """The first folder that holds every library, or None."""
    candidates = [os.environ.get("RECREAD_LIB_DIR"), os.path.join(HERE, os.pardir, "build", "bin")]
    for folder in filter(None, candidates):
        if all(os.path.isfile(os.path.join(folder, name)) for name in LIBRARIES):
            return os.path.abspath(folder)
    return None


class BuildWithLibraries(build_py):
    def run(self):
        super().run()
        folder = library_folder()
        if folder is None:
            self.announce("recread: no built libraries found (set RECREAD_LIB_DIR or build with scripts/demo.sh); "
                          "the package will look for them at run time", level=3)
            return
        target = os.path.join(self.build_lib, "recread", "lib")
        os.makedirs(target, exist_ok=True)
        for name in LIBRARIES:
            shutil.copy2(os.path.join(folder, name), os.path.join(target, name))
        self.announce("recread: the libraries of %s go into recread/lib" % folder, level=3)


class BinaryDistribution(Distribution):
    """The wheel holds shared libraries of this platform."""

    def has_ext_modules(self):
        return True


setup(cmdclass={"build_py": BuildWithLibraries}, distclass=BinaryDistribution)
