"""How the package reads its arguments, in one place for every function.

The convention: a value of the wrong kind (a float or a bool where an integer is due, a string
where a number is, anything but True or False for a flag) is a ``TypeError``; an integer past the
range the library holds it in (int or 64 bits) an ``OverflowError``; a value of the right kind
outside its range a ``ValueError``.  Each message names the argument and the value.
"""

from __future__ import annotations

import numbers
import operator
from typing import Optional

import numpy as np

INT_BITS = 32
LONG_BITS = 64
_RANGE_NAMES = {INT_BITS: "the int range", LONG_BITS: "the 64-bit range"}


def _shown(value) -> str:
    return f"{type(value).__name__} {value!r}"


def whole(value, name: str, least: Optional[int] = None, bits: Optional[int] = None) -> int:
    """An integer argument, strictly: no bool, float or string.

    ``bits`` (INT_BITS or LONG_BITS) is the signed range the library holds it in, past which
    it is an OverflowError; ``least`` its smallest value, below which it is a ValueError.
    """
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, not {_shown(value)}")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {_shown(value)}") from None
    if bits is not None and not -2**(bits - 1) <= number < 2**(bits - 1):
        raise OverflowError(f"{name} {number} is outside {_RANGE_NAMES[bits]}")
    if least is not None and number < least:
        raise ValueError(f"{name} must be at least {least}, not {number}")
    return number


def integers(values, name: str, bits: int = INT_BITS) -> np.ndarray:
    """An integer or an array_like of them, as an int64 array of the same shape, each held to
    the signed range of ``bits`` (OverflowError past it); bools and floats are a TypeError."""
    array = np.asarray(values)
    if array.dtype == object:
        checked = [whole(item, name) for item in array.flat]
    elif array.dtype.kind in "iu":
        checked = [int(array.min()), int(array.max())] if array.size else []
    else:
        raise TypeError(f"{name} must be integers, not {array.dtype} values {values!r}")
    for number in checked:
        if not -2**(bits - 1) <= number < 2**(bits - 1):
            raise OverflowError(f"{name} {number} is outside {_RANGE_NAMES[bits]}")
    return array.astype(np.int64)


def real(value, name: str) -> float:
    """A real-number argument (an int, a float or a numpy number; no bool, no string)."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {_shown(value)}")
    return float(value)


def reals(values, name: str) -> np.ndarray:
    """A number or an array_like of them, as a float64 array of the same shape."""
    array = np.asarray(values)
    if array.dtype == object:
        for item in array.flat:
            real(item, name)
    elif array.dtype.kind not in "iuf":
        raise TypeError(f"{name} must be numbers, not {array.dtype} values {values!r}")
    return array.astype(np.float64)


def flag(value, name: str) -> bool:
    """A switch: True or False (a numpy bool too), never a number or a string read as one."""
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be True or False, not {_shown(value)}")
    return bool(value)


def seed(value, name: str = "seed") -> int:
    """A seed of the library's generators: 0 ... 2^64 - 1, or None for a fresh one."""
    if value is None:
        return int(np.random.SeedSequence().generate_state(1, np.uint64)[0])
    number = whole(value, name)
    if not 0 <= number < 2**64:
        raise ValueError(f"{name} must be None or an integer in 0 ... 2^64 - 1, not {number}")
    return number


def progress(value, bar: bool = True):
    """A ``progress`` argument: None, a callable(done, total), or (where ``bar``) True or False
    for a progress bar; a number is none of them."""
    if value is None or callable(value) or (bar and isinstance(value, bool)):
        return value
    wanted = "a callable(done, total), True, False or None" if bar else \
        "a callable(done, total) or None"
    raise TypeError(f"progress must be {wanted}, not {_shown(value)}")
