"""The arrays reads fill, asked for only when the process can have them:
a result beyond what the reading core says the process can still have
(recread_available_memory: its control group's limit, v2 or v1, and the
system's memory) is refused with RecordingMemoryError naming both sizes,
instead of the kernel ending the process while the core fills it."""

import numpy as np

from . import _contract, errors

CHECKED_BYTES = 64 << 20  # results from this size on are checked


def available_memory():
    return _contract.core().recread_available_memory()


def _size_text(size):
    return "%.1f GB" % (size / 1e9) if size >= 1e8 else "%.1f MB" % (size / 1e6)


def checked(rows, columns, advice):
    """Raises RecordingMemoryError when rows x columns doubles are more than
    the process can have; advice: what to do instead."""
    size = rows * columns * 8
    if size < CHECKED_BYTES:
        return
    available = available_memory()
    if size > available:
        message = "a result of %d x %d doubles (%s) is more than the %s this process can have; %s" % (
            rows, columns, _size_text(size), _size_text(available), advice)
        detail = errors.ErrorDetail(status=errors.Status.NO_MEMORY, value=size, what="the result", text=message)
        raise errors.RecordingMemoryError(message, errors.Status.NO_MEMORY, detail)


def empty(rows, columns, advice):
    """An empty Fortran-ordered float64 result of rows x columns, checked first."""
    checked(rows, columns, advice)
    return np.empty((rows, columns), dtype=np.float64, order="F")
