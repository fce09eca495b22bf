"""Where the package finds its shared libraries.

Each library is looked for, by file name, in the folder named by the
environment variable ``RECREAD_LIB_DIR``, in the package's own ``lib``
folder, in the build tree beside the package's source (``build/bin``), and,
for a package that ``cmake --install`` installed, in the library folders of
its prefix (``_installed_layout``, written by the install, tells where they
are relative to the package); when none holds it, the system's loader
searches. The ``recread`` program (which ``recread.convert`` runs) is found
in the same folders, else on ``PATH``.
"""

import ctypes
import os

_HERE = os.path.dirname(os.path.abspath(__file__))


def installed_dirs():
    """The install prefix's library folders (the libraries, then the
    stand-in's), or none when the package was not installed by cmake."""
    try:
        from . import _installed_layout
    except ImportError:
        return []
    return [os.path.normpath(os.path.join(_HERE, folder))
            for folder in (_installed_layout.LIB_DIR, _installed_layout.STANDIN_DIR)]


def candidate_dirs():
    configured = os.environ.get("RECREAD_LIB_DIR")
    if configured:
        yield configured
    yield os.path.join(_HERE, "lib")
    yield os.path.join(os.path.dirname(os.path.dirname(_HERE)), "build", "bin")
    yield from installed_dirs()


def find(name):
    """The path of the first candidate folder's copy of library name, or the
    bare name for the system's loader."""
    for folder in candidate_dirs():
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            return path
    return name


def program(name):
    """The path of the program name (``recread``): in the candidate folders,
    as the libraries are found (for an installed package also in its
    prefix's ``bin``), else on ``PATH``; None when none has it."""
    import shutil

    folders = list(candidate_dirs())
    # An installed package's prefix keeps its programs in bin, beside lib.
    folders += [os.path.join(os.path.dirname(folder), "bin") for folder in installed_dirs()[:1]]
    for folder in folders:
        for file_name in (name, name + ".exe"):
            path = os.path.join(folder, file_name)
            if os.path.isfile(path) and os.access(path, os.X_OK):
                return path
    return shutil.which(name)


def load(name, purpose):
    path = find(name)
    try:
        return ctypes.CDLL(path)
    except OSError as error:
        raise ImportError(
            "recread: cannot load %s (%s; set RECREAD_LIB_DIR to the folder that holds it): %s"
            % (name, purpose, error)) from error
