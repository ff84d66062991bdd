"""How the package reads its arguments, in one place for every function.

The convention: a value of the wrong kind (a float or a bool where an integer is due, a string
where a number is, anything but True or False for a flag) is a ``TypeError``; an integer past the
range the library holds it in (int or 64 bits) an ``OverflowError``; a value of the right kind
outside its range a ``ValueError``.  Each message names the argument and the value.  What
only the type of a Python value decides is checked here; what the library refuses, the library
names.  Every function that draws takes its ``seed`` as :func:`seed` reads it, every long call
its ``progress`` as :class:`Reporter` does.
"""

from __future__ import annotations

import numbers
import operator
import sys
from typing import Callable, Optional, Union

import numpy as np

from . import _core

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


def text(value, name: str) -> str:
    """A string argument (a name among those the library knows, which the library checks)."""
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, not {_shown(value)}")
    return value


def listed(values, name: str) -> list:
    """The items of an iterable argument, in a list (the library checks the items)."""
    try:
        return list(values)
    except TypeError:
        raise TypeError(f"{name} must be an iterable, not {_shown(values)}") from None


def flag(value, name: str) -> bool:
    """A switch: True or False (a numpy bool too), never a number or a string read as one."""
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be True or False, not {_shown(value)}")
    return bool(value)


def seed(value, name: str = "seed") -> int:
    """A seed (see SEED_DOC): 0 ... 2^64 - 1, or None for a fresh one from the entropy of the
    operating system."""
    if value is None:
        return int(np.random.SeedSequence().generate_state(1, np.uint64)[0])
    number = whole(value, name)
    if not 0 <= number < 2**64:
        raise ValueError(f"{name} must be None or an integer in 0 ... 2^64 - 1, not {number}")
    return number


# What every function that draws says of its seed, in the same words.
SEED_DOC = """seed : int, optional
        None (the default) draws a fresh seed from the operating system's
        entropy, so two calls give different results; an integer in
        0 ... 2^64 - 1 makes the result reproducible."""


def seeded(function):
    """A function that draws, its docstring's ``{seed}`` replaced by SEED_DOC."""
    if function.__doc__:  # None under python -OO
        function.__doc__ = function.__doc__.replace("{seed}", SEED_DOC)
    return function


def time_limit(value) -> float:
    """A search's ``time_limit``: None for the library's default, else a number of seconds the
    library takes (at least 0; infinity is none)."""
    if value is None:
        return _core.default_time_limit
    return _core._time_limit(real(value, "time_limit"))


Progress = Union[None, bool, Callable[[int, int], object]]


def progress_argument(value):
    """A ``progress`` argument: None, a callable(done, total), or True or False for a progress
    bar; a number is none of them."""
    if value is None or callable(value) or isinstance(value, bool):
        return value
    raise TypeError("progress must be a callable(done, total), True, False or None, not "
                    f"{_shown(value)}")


class _Bar:
    """The fallback progress display without tqdm: one line on standard error."""

    def __init__(self, total: int, unit: str = "pair"):
        self.total = total
        self.unit = unit

    def update(self, done: int) -> None:
        sys.stderr.write(f"\r{done}/{self.total} {self.unit}s")
        sys.stderr.flush()

    def close(self) -> None:
        sys.stderr.write("\n")


def _progress_bar(total: int, unit: str = "pair"):
    import warnings

    try:
        # A widget in a notebook, a text bar in a terminal or where the notebook lacks
        # ipywidgets (of which tqdm would warn).
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            from tqdm.auto import tqdm
    except ImportError:
        return _Bar(total, unit)
    # Counts of millions of pairs or bits read as 1.23M, their rate as 183.59Mpair/s.
    bar = tqdm(total=total, unit=unit, unit_scale=True, file=sys.stderr)

    class _Tqdm:
        def update(self, done: int) -> None:
            bar.update(done - bar.n)

        def close(self) -> None:
            bar.close()

    return _Tqdm()


class Reporter:
    """Turns the ``progress`` argument into the callable(done, total) the core calls.

    The bar is made at the start when the total is known here, else at the core's first call.
    """

    def __init__(self, progress: Progress, total: Optional[int] = None, unit: str = "pair"):
        self.unit = unit
        self.wanted = progress_argument(progress) is True
        self.bar = _progress_bar(total, unit) if self.wanted and total is not None else None
        self.call = progress if callable(progress) else None

    def __call__(self, done: int, total: int) -> None:
        if self.wanted and self.bar is None:
            self.bar = _progress_bar(total, self.unit)
        if self.bar is not None:
            self.bar.update(done)
        if self.call is not None:
            self.call(done, total)

    def active(self):
        return self if (self.wanted or self.call is not None) else None

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()
