"""Code design by search: the codes whose hits stay under given bounds.

``costas_arrays`` lists every Costas array of an order (the permutation codes with at most one
auto hit off the zero shift), ``search_codes`` finds a family of codes whose auto and cross hits
stay under two bounds.  Both run in the compiled core on every core without the GIL; Ctrl-C stops
them within a fraction of a second.
"""

from __future__ import annotations

from typing import Callable, Optional

import numpy as np

from . import _core
from ._core import Code

__all__ = ["costas_arrays", "is_costas", "search_codes"]

Progress = Optional[Callable[[int, int], object]]

# Seconds a family search tries when no time limit is given.
DEFAULT_TIME_LIMIT = 60.0


def _progress(progress: Progress):
    if progress is not None and not callable(progress):
        raise TypeError("progress is a callable(done, total) or None")
    return progress


def costas_arrays(n: int, threads: Optional[int] = None, progress: Progress = None) -> np.ndarray:
    """Every Costas array of order ``n``.

    A Costas array of order n is a permutation code of n columns and n hop slots whose
    distance vectors (column distance, slot difference) between any two pulses are all
    distinct: its auto hits are at most 1 at every shift but the zero shift.

    Parameters
    ----------
    n : int
        The order, 1 to 32 (orders above 20 or so take days).
    threads : int, optional
        Threads of the search; all cores by default.  The result does not depend on it.
    progress : callable(done, total), optional
        Called a few times a second with the subtrees of the search done so far and their
        number.

    Returns
    -------
    numpy.ndarray
        An int32 array of shape (number of arrays, n); row k holds the hop values of array k
        (a permutation of 0 ... n - 1), rows in lexicographic order.

    Raises
    ------
    TypeError
        When ``n`` or ``threads`` is not an integer.
    ValueError
        When ``n`` or ``threads`` is out of range.
    KeyboardInterrupt
        When Ctrl-C stops the search (as does any exception raised by ``progress``).

    Examples
    --------
    >>> import hopsim
    >>> hopsim.costas_arrays(3)
    array([[0, 2, 1],
           [1, 0, 2],
           [1, 2, 0],
           [2, 0, 1]], dtype=int32)
    >>> len(hopsim.costas_arrays(10))
    2160
    """
    return _core.costas_arrays(n, threads, _progress(progress))


def is_costas(code) -> bool:
    """Whether a code, or a sequence of hop values, is a Costas array.

    Parameters
    ----------
    code : Code or sequence of int
        A :class:`Code` (its hop values; it must have as many slots as columns) or the hop
        values themselves, one per column.

    Returns
    -------
    bool
        True when the values are a permutation of 0 ... n - 1 (n from 1 to 32) whose distance
        vectors between any two columns are all distinct.

    Raises
    ------
    ValueError
        When the hop values are not one-dimensional.

    Examples
    --------
    >>> import hopsim
    >>> hopsim.is_costas([1, 0, 2]), hopsim.is_costas([0, 1, 2])
    (True, False)
    >>> hopsim.is_costas(hopsim.welch_costas(7, 3))
    True
    """
    if isinstance(code, Code):
        if code.slots != code.period:
            return False
        return bool(_core.is_costas(code.hop_values))
    return bool(_core.is_costas(np.asarray(code, dtype=np.int64)))


def search_codes(period: int, slots: int, count: int, max_cross: int, max_auto: int,
                 seed: Optional[int] = None, time_limit: Optional[float] = None,
                 threads: Optional[int] = None, progress: Progress = None) -> list[Code]:
    """A family of ``count`` codes whose hits stay under two bounds.

    Every code has ``period`` columns, each holding one pulse in a slot 0 ... slots - 1.  Off
    the zero shift no code hits itself more than ``max_auto`` times, and no two codes hit each
    other more than ``max_cross`` times at any shift (aperiodic hits, as :func:`hit_matrix`
    counts them).  Where every code of the period and slots can be listed (at most 2^20 of
    them) the search is exhaustive and either finds a family or proves there is none;
    otherwise the search starts from the largest family within the bounds that the classic
    constructions give (hyperbolic and quadratic congruence codes, Welch and Lempel-Golomb
    Costas arrays, with their time shifts and reversals, trimmed or extended periodically to
    the period), and a randomised local search enlarges it, moving one pulse at a time, until
    the family meets the bounds or the time limit passes.  The codes are distinct; whatever is
    found is counted again, cell by cell, before it is returned.

    Parameters
    ----------
    period, slots : int
        Columns and hop slots of every code (at least 1).
    count : int
        Codes in the family (at least 1).
    max_cross, max_auto : int
        The largest cross hits of a pair and auto hits of a code off the zero shift allowed
        (at least 0).
    seed : int, optional
        Seed of the local search (0 ... 2^64 - 1): the same seed and threads give the same
        family.  A fresh seed by default.
    time_limit : float, optional
        Seconds before the search gives up, 60 by default; ``float('inf')`` (or any limit
        beyond what the clock can reach, some 140 years) searches until it succeeds.
    threads : int, optional
        Threads (independent chains of the local search); all cores by default, and more
        than the cores are as many as the cores.
    progress : callable(done, total), optional
        Called a few times a second with the milliseconds spent and the time limit in
        milliseconds (None for a search without a limit).

    Returns
    -------
    list of Code
        ``count`` codes of ``period`` columns and ``slots`` slots meeting both bounds.

    Raises
    ------
    ValueError
        When no family can meet the bounds (a counting argument or the exhaustive search shows
        it; the message says which), or an argument is out of range.
    TypeError
        When a size, a bound or ``threads`` is not an integer.
    TimeoutError
        When the time limit passes before a family is found (nothing is proven then).
    KeyboardInterrupt
        When Ctrl-C stops the search (as does any exception raised by ``progress``).

    Examples
    --------
    >>> import hopsim
    >>> family = hopsim.search_codes(12, 12, 6, max_cross=2, max_auto=2, seed=1)
    >>> len(family), family[0].period
    (6, 12)
    >>> hopsim.search_codes(6, 6, 2, max_cross=0, max_auto=1)
    Traceback (most recent call last):
        ...
    ValueError: max_cross 0 is below what any two codes of period 6 and 6 slots meet: at the zero frame shift their 6 pulse pairs fall into at most 11 cells, so one holds at least 1
    """
    if seed is None:
        seed = int(np.random.SeedSequence().generate_state(1, dtype=np.uint64)[0])
    elif isinstance(seed, bool) or not isinstance(seed, (int, np.integer)) or not (
            0 <= seed < 2**64):
        raise ValueError(f"the seed is a whole number in 0 ... 2^64 - 1, not {seed!r}")
    limit = DEFAULT_TIME_LIMIT if time_limit is None else float(time_limit)
    if not limit >= 0.0:
        raise ValueError(f"the time limit is a number of seconds of at least 0, not {time_limit!r}")
    outcome, codes, reason, _exhaustive, _steps = _core.search_codes(
        period, slots, count, max_cross, max_auto, int(seed), limit, threads, _progress(progress))
    if outcome == "impossible":
        raise ValueError(reason)
    if outcome == "timed out":
        raise TimeoutError(reason)
    return [Code(hops, slots) for hops in codes]
