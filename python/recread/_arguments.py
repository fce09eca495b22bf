"""Checking and converting the arguments of the package's functions."""

import operator
import os

from . import errors

_INT32_MIN, _INT32_MAX = -(2**31), 2**31 - 1


def path_bytes(value, what):
    """A str, bytes or os.PathLike path as the bytes the C library gets."""
    try:
        encoded = os.fsencode(value)
    except TypeError:
        raise TypeError("%s must be str, bytes or os.PathLike, not %s" % (what, type(value).__name__)) from None
    if b"\0" in encoded:
        raise ValueError("%s must not contain a NUL character" % what)
    return encoded


def shown(path):
    """A path as messages and OSError.filename show it."""
    return os.fsdecode(path)


def integer(value, what):
    if isinstance(value, bool) or type(value).__name__ == "bool_":
        raise TypeError("%s must be an integer, not bool" % what)
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError("%s must be an integer, not %s" % (what, type(value).__name__)) from None


def int32(value, what):
    number = integer(value, what)
    if not _INT32_MIN <= number <= _INT32_MAX:
        raise ValueError("%s %d is outside the signed 32-bit range" % (what, number))
    return number


def column_numbers(columns, count, what="columns"):
    """columns (None: all; an integer, a slice, or a sequence of integers;
    negative ones count from the end, as numpy's do) as a list of column
    numbers from 0 to count - 1."""
    if columns is None:
        return list(range(count))
    if isinstance(columns, slice):
        return list(range(count)[columns])
    if isinstance(columns, (str, bytes)):
        raise TypeError("%s are integers, not %s" % (what, type(columns).__name__))
    try:
        listed = [integer(columns, what)]
    except TypeError:
        if not hasattr(columns, "__iter__"):
            raise
        listed = [integer(column, what) for column in columns]
    numbers = []
    for column in listed:
        if not -count <= column < count:
            raise errors.argument_error("column %d is outside the %d columns 0 to %d" % (column, count, count - 1))
        numbers.append(column % count)
    return numbers
