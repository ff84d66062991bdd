"""Code design by search: the codes whose hits stay low.

``design_codes`` minimises an objective over families of one pulse per column (the largest or
the mean cross hits, aperiodic or periodic, the exact bit error rate of the link the codes form,
or a callable on the hop values) and returns a
:class:`SearchResult` that says what was proved and how the search ended; ``search_codes``
finds a family of codes whose auto and cross hits stay under two bounds, starting from the
classic constructions; ``costas_arrays`` lists every Costas array of an order (the permutation
codes with at most one auto hit off the zero shift).  The searches run in the compiled core on
every core without the GIL; Ctrl-C stops them within a fraction of a second.
"""

from __future__ import annotations

import concurrent.futures
import math
import os
import time
from typing import Callable, Optional, Union

import numpy as np

from . import _arguments, _core
from ._arguments import Progress, Reporter
from .codes import Code

__all__ = ["SearchResult", "costas_arrays", "design_codes", "is_costas", "search_codes"]

# Seconds a family search tries when no time limit is given: the library's.
DEFAULT_TIME_LIMIT = _core.default_time_limit

_PROGRESS_DOC = """progress : callable(done, total) or True, optional
        {what}; True shows a progress bar (tqdm when installed)."""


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
    {progress}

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
    reporter = Reporter(progress, unit="subtree")
    try:
        return _core.costas_arrays(n, threads, reporter.active())
    finally:
        reporter.close()


costas_arrays.__doc__ = costas_arrays.__doc__.format(progress=_PROGRESS_DOC.format(
    what="Called a few times a second with the subtrees of the search done so far and their\n"
         "        number"))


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
    TypeError
        When the hop values are no integers (floats and booleans are refused, not rounded).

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
    hops = np.asarray(code)
    if hops.ndim == 1 and hops.size == 0:
        return False
    try:
        values = _arguments.integers(hops, "the code's hop values", _arguments.LONG_BITS)
    except OverflowError:
        return False  # a value past 64 bits is no slot of an array of order 32 or less
    return bool(_core.is_costas(values))


def search_codes(period: int, slots: int, count: int, max_cross: int, max_auto: int,
                 seed: Optional[int] = None, time_limit: Optional[float] = None,
                 threads: Optional[int] = None, progress: Progress = None) -> list[Code]:
    """A family of ``count`` codes whose hits stay under two bounds.

    Every code has ``period`` columns, each holding one pulse in a slot 0 ... slots - 1.  Off
    the zero shift no code hits itself more than ``max_auto`` times, and no two codes hit each
    other more than ``max_cross`` times at any shift (aperiodic hits, as :func:`hit_matrix`
    counts them).  Where every code of the period and slots can be listed (at most 2^20 of
    them) the search is exhaustive and either finds a family or proves there is none; where no
    construction gives even one code within ``max_auto``, an exact search for one code
    (column by column, up to the reflection of the slots) finds one or proves that none
    exists; otherwise the search starts from the largest family within the bounds that the classic
    constructions give (hyperbolic and quadratic congruence codes, Welch and Lempel-Golomb
    Costas arrays, with their time shifts and reversals, trimmed or extended periodically to
    the period, and windows of period x slots cut from the torus of a prime's quadratic and
    hyperbolic codes, whose pairs keep at most two hits wherever they are cut), and a
    randomised local search enlarges it, moving one pulse at a time, until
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
    {seed}
        The same seed and threads give the same family.
    time_limit : float, optional
        Seconds before the search gives up, {limit:g} by default; ``float('inf')`` (or any limit
        beyond what the clock can reach, some 140 years) searches until it succeeds.
    threads : int, optional
        Threads (independent chains of the local search); all cores by default, and more
        than the cores are as many as the cores.
    {progress}

    Returns
    -------
    list of Code
        ``count`` codes of ``period`` columns and ``slots`` slots meeting both bounds.

    Raises
    ------
    ValueError
        When no family can meet the bounds (a counting argument or the exhaustive search shows
        it; the message says which), or an argument is out of range.  Its ``result`` is the
        :class:`SearchResult` (``proved`` True, no codes).
    TypeError
        When a size, a bound, the seed or ``threads`` is not an integer, the time limit is no
        number, or ``progress`` is neither a callable nor True, False or None.
    TimeoutError
        When the time limit passes before a family is found (nothing is proven then).  Its
        ``result`` is the :class:`SearchResult` whose ``codes`` are the largest family within
        the bounds that the search held.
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
    seed = _arguments.seed(seed)
    limit = _arguments.time_limit(time_limit)
    reporter = Reporter(progress, unit="ms")
    try:
        result = _search(period, slots, count, max_cross, max_auto, seed, limit, threads,
                         reporter.active())
    finally:
        reporter.close()
    if result.status == IMPOSSIBLE:
        error = ValueError(result.message)
        error.result = result
        raise error
    if result.status == TIMED_OUT:
        error = TimeoutError(result.message)
        error.result = result
        raise error
    return result.codes


search_codes.__doc__ = search_codes.__doc__.format(
    seed=_arguments.SEED_DOC, limit=DEFAULT_TIME_LIMIT, progress=_PROGRESS_DOC.format(
        what="Called a few times a second with the milliseconds spent and the time limit in\n"
             "        milliseconds (None for a search without a limit)"))


# The ends of a search, as SearchResult.status holds them.
MET = 0
TIMED_OUT = 1
IMPOSSIBLE = 2


class SearchResult(dict):
    """How a code search or design ended, in the way of scipy's ``OptimizeResult``.

    A dict whose keys are also attributes:

    Attributes
    ----------
    codes : list of Code
        The family: the one asked for, or the best found when the search ended first (fewer
        codes for a bounds search out of time; none when none can exist).
    success : bool
        Whether the search did what it was asked: a family meeting the bounds, or a design
        whose optimum was proved.
    status : int
        0: the bounds were met (or, for a design, the optimum proved); 1: the time limit
        passed first, ``codes`` is the best family held; 2: no family can meet the bounds,
        proved by a counting argument or an exhaustive search.
    message : str
        The end in words (the reason of a proof, the size held at a timeout).
    proved : bool
        Whether what the result says is proved: an impossibility, or (for a design) that no
        family has a lower objective.
    fun : float
        The objective's value of ``codes`` (for a bounds search: the largest cross hits of the
        family; nan without codes).
    nit : int
        The moves of the local search, or the nodes of the exhaustive search.
    known : int
        The codes of classic constructions the local search started from.
    time : float
        Seconds spent.
    """

    def __getattr__(self, name):
        try:
            return self[name]
        except KeyError as missing:
            raise AttributeError(name) from missing

    __setattr__ = dict.__setitem__

    def __repr__(self):
        items = ", ".join(f"{key}={value!r}" for key, value in self.items() if key != "codes")
        return f"SearchResult({items}, codes=<{len(self['codes'])} codes>)"


def _largest_cross(codes, periodic=False):
    largest = 0
    for i, a in enumerate(codes):
        for b in codes[i + 1:]:
            largest = max(largest, _core.hit_stats(a, b, periodic).maximum)
    return largest


def _search(period, slots, count, max_cross, max_auto, seed, limit, threads, progress):
    started = time.monotonic()
    outcome, family, reason, _exhaustive, steps, known, largest_cross = _core.search_codes(
        period, slots, count, max_cross, max_auto, seed, limit, threads, progress)
    status = {"found": MET, "timed out": TIMED_OUT, "impossible": IMPOSSIBLE}[outcome]
    message = reason if reason else f"a family of {count} codes meets the bounds"
    return SearchResult(
        codes=family, success=status == MET, status=status, message=message,
        proved=status == IMPOSSIBLE, fun=float(largest_cross) if family else math.nan,
        nit=steps, known=known, time=time.monotonic() - started)


# ------------------------------------------------------------------ design

Objective = Union[str, Callable[[np.ndarray], float]]

# The objectives that are a link's exact error rate: the worst receiver's or the mean.
LINK_OBJECTIVES = ("ber_worst", "ber_mean")
# The link settings an error-rate objective takes (the receivers are every user's).
LINK_SETTINGS = ("modulation", "pulses_per_bit", "chip_time", "chips_per_frame", "ppm_shift",
                 "synchronous", "powers_db", "tolerance")


def _pair_figure(objective, periodic):
    if objective == "max_cross":
        return lambda a, b: float(_core.hit_stats(a, b, periodic).maximum), max
    if objective == "mean_hits":
        return lambda a, b: float(_core.hit_stats(a, b, periodic).mean), None
    raise ValueError(f"the objective is 'max_cross', 'mean_hits', 'ber_worst', 'ber_mean' or a "
                     f"callable on the hop values, not {objective!r}")


def _link_objective(objective, ebn0_db, link, slots, threads):
    """The error rate of the link the hop values' codes form, as a callable on them: the
    worst receiver's or the mean over every user's receiver at one Eb/N0."""
    if ebn0_db is None:
        raise ValueError(f"the objective {objective!r} needs the Eb/N0 of the link (ebn0_db=)")
    # The link refuses what is no Eb/N0 when the start family is rated.
    point = _arguments.real(ebn0_db, "ebn0_db")
    if link is None:
        link = {}
    if not isinstance(link, dict):
        raise TypeError(f"link is a dict of the link's settings, not {link!r}")
    unknown = sorted(set(link) - set(LINK_SETTINGS))
    if unknown:
        raise ValueError(f"link takes {', '.join(LINK_SETTINGS)}; not {', '.join(unknown)}")
    settings = {"synchronous": True, **link}
    from .link import link_ber_exact
    worst = objective == "ber_worst"

    def rate(hops, threads=threads):
        codes = [Code(row.tolist(), slots) for row in hops]
        exact = link_ber_exact(codes, point, receivers="all", threads=threads, **settings)
        return float(exact.worst[0] if worst else exact.mean[0])

    return rate


def _start_family(start, count, period, slots):
    """The hop values of a family the design starts from, checked against its shape."""
    if isinstance(start, (list, tuple)) and start and all(isinstance(c, Code) for c in start):
        for code in start:
            if code.period != period or code.slots != slots:
                raise ValueError(f"a start code has period {code.period} and {code.slots} "
                                 f"slots, not {period} and {slots}")
        rows = [code.hop_values for code in start]
    else:
        rows = start
    hops = _arguments.integers(np.asarray(rows), "start", _arguments.LONG_BITS)
    if hops.shape != (count, period):
        raise ValueError(f"start holds {count} codes of {period} columns (one hop value each), "
                         f"not an array of shape {hops.shape}")
    if hops.min() < 0 or hops.max() >= slots:
        raise ValueError(f"the hop values of start lie in 0 ... {slots - 1}")
    if not _distinct(hops):
        raise ValueError("the codes of start are not distinct")
    return hops.astype(np.int64)


class _Family:
    """The codes of a design with their pair figures, kept up to date one moved pulse at a
    time: the objective of a named figure is recomputed from the pairs of the moved code."""

    def __init__(self, hops, slots, objective, periodic):
        self.hops = np.array(hops, dtype=np.int64)
        self.slots = slots
        self.callable = objective if callable(objective) else None
        if self.callable is None:
            self.figure, self.reduce = _pair_figure(objective, periodic)
            self.codes = [Code(row.tolist(), slots) for row in self.hops]
            n = len(self.codes)
            self.pairs = np.zeros((n, n))
            for i in range(n):
                for j in range(i + 1, n):
                    self.pairs[i, j] = self.figure(self.codes[i], self.codes[j])

    def value(self):
        if self.callable is not None:
            return float(self.callable(self.hops.copy()))
        n = len(self.hops)
        upper = self.pairs[np.triu_indices(n, 1)]
        if upper.size == 0:
            return 0.0
        return float(upper.max() if self.reduce is max else upper.mean())

    def move(self, i, c, v):
        """Puts code i's pulse of column c in slot v; returns what undoes it."""
        kept = int(self.hops[i, c])
        self.hops[i, c] = v
        if self.callable is not None:
            return kept, None
        self.codes[i] = Code(self.hops[i].tolist(), self.slots)
        row = self.pairs[i].copy(), self.pairs[:, i].copy()
        for j in range(len(self.codes)):
            if j != i:
                figure = self.figure(self.codes[min(i, j)], self.codes[max(i, j)])
                self.pairs[min(i, j), max(i, j)] = figure
        return kept, row

    def undo(self, i, c, undo):
        kept, row = undo
        self.hops[i, c] = kept
        if row is not None:
            self.codes[i] = Code(self.hops[i].tolist(), self.slots)
            self.pairs[i], self.pairs[:, i] = row


def design_codes(count: int, period: int, slots: int, objective: Objective = "max_cross",
                 periodic: bool = False, max_auto: Optional[int] = None,
                 seed: Optional[int] = None, time_limit: Optional[float] = None,
                 threads: Optional[int] = None, progress: Progress = None, *,
                 ebn0_db: Optional[float] = None, link: Optional[dict] = None,
                 start=None) -> SearchResult:
    """A family of ``count`` codes (one pulse per column) that minimises an objective.

    The named objectives are figures of the cross hits of every pair of codes, aperiodic or
    (``periodic=True``) with the time shift taken modulo the period, as :func:`hit_stats`
    counts them: ``"max_cross"`` the largest cross hits of any pair, ``"mean_hits"`` the mean
    over the pairs of their mean non-zero hit count.  ``"ber_worst"`` and ``"ber_mean"`` are
    the exact bit error rate of the link the codes form, :func:`link_ber_exact` with every
    user's receiver (``receivers="all"``) at ``ebn0_db``: the highest rate of the receivers or
    their mean.  The link's settings are ``link``, chip-synchronous unless it says otherwise
    (the exact rate of whole-chip delays is exact and takes milliseconds; the asynchronous one
    is slow and needs a loose ``tolerance``).  Any other objective is a callable that takes the
    hop values, an int64 array of shape (count, period), and returns the number to minimise.

    For the aperiodic ``"max_cross"`` the compiled family search runs bound after bound, from
    the classic constructions down (see :func:`search_codes`), until a bound is proved out of
    reach or the time is up.  Every other objective starts from the best such family found
    in a third of the time and moves one pulse at a time, keeping moves that do not raise the
    objective, for the rest of it.

    Parameters
    ----------
    count, period, slots : int
        Codes in the family, and columns and hop slots of every code.
    objective : {{"max_cross", "mean_hits", "ber_worst", "ber_mean"}} or callable, optional
        What to minimise ("max_cross" by default).
    periodic : bool, optional
        Periodic hits for the named objectives (False: aperiodic).
    max_auto : int, optional
        A bound on every code's off-peak aperiodic auto hits that the family search keeps;
        the period (no bound) by default.
    seed, time_limit, threads, progress
        As for :func:`search_codes`; the time limit ({limit:g} s by default) covers the whole
        design, and progress reports the milliseconds spent of it.  An error-rate objective
        rates ``threads`` moved families side by side, each on one thread.
    ebn0_db : float
        The Eb/N0 in dB (``inf``: no noise) of an error-rate objective; required by them.
    link : dict, optional
        The link of an error-rate objective: any of ``modulation``, ``pulses_per_bit``,
        ``chip_time``, ``chips_per_frame`` (the slots by default), ``ppm_shift``,
        ``synchronous`` (True by default here), ``powers_db`` and ``tolerance``, as
        :func:`link_ber_exact` takes them.
    start : sequence of Code or array of int, optional
        The family to start the moves from (count distinct codes of period columns in slots
        slots) instead of the family search's best.

    Returns
    -------
    SearchResult
        ``codes`` the best family, ``fun`` its objective, ``proved`` whether no family can do
        better (the aperiodic ``"max_cross"`` only, where the next bound down is proved out of
        reach, or where the objective meets the counting bound), ``status`` 0 when proved, 1
        when the time limit ended the design (the moves from a family make one round at
        least, whatever the time left).

    Raises
    ------
    ValueError
        An unknown objective, an error-rate objective without ``ebn0_db`` or with a link
        setting it does not take, a ``start`` of another shape or with repeated codes, or a
        link that :func:`link_ber_exact` refuses for the start family.
    TypeError
        A ``periodic`` that is not True or False, a ``link`` that is no dict.

    Examples
    --------
    >>> import hopsim
    >>> result = hopsim.design_codes(4, 3, 3, seed=1)
    >>> result.proved, result.fun, len(result.codes)
    (True, 2.0, 4)
    >>> ber = hopsim.design_codes(3, 8, 4, "ber_worst", ebn0_db=8.0, seed=1, time_limit=1,
    ...                           link=dict(pulses_per_bit=2))
    >>> worst = hopsim.link_ber_exact(ber.codes, 8.0, pulses_per_bit=2, synchronous=True,
    ...                               receivers="all").worst[0]
    >>> bool(abs(ber.fun - worst) <= 1e-9 * worst)  # the last bits follow the threads
    True
    """
    # The sizes take part in the design's own arithmetic: integers, whose values the library
    # checks when it searches.
    count, period, slots = (_arguments.whole(value, name, bits=_arguments.INT_BITS)
                            for value, name in ((count, "count"), (period, "period"),
                                                (slots, "slots")))
    if max_auto is not None:
        max_auto = _arguments.whole(max_auto, "max_auto", bits=_arguments.INT_BITS)
    periodic = _arguments.flag(periodic, "periodic")
    seed = _arguments.seed(seed)
    limit = _arguments.time_limit(time_limit)
    reporter = Reporter(progress, unit="ms")
    try:
        return _design(count, period, slots, objective, periodic, max_auto, seed, limit, threads,
                       reporter.active(), ebn0_db, link, start)
    finally:
        reporter.close()


design_codes.__doc__ = design_codes.__doc__.format(limit=DEFAULT_TIME_LIMIT)


def _design(count, period, slots, objective, periodic, max_auto, seed, limit, threads, progress,
            ebn0_db, link, start) -> SearchResult:
    """design_codes with its seed, time limit and progress read."""
    linked = isinstance(objective, str) and objective in LINK_OBJECTIVES
    if linked:
        figure = _link_objective(objective, ebn0_db, link, slots, threads)
        # What the link refuses (a hop past its chips per frame, say) is refused before the
        # search spends its time: every pulse in the last slot.
        figure(np.full((count, period), slots - 1, dtype=np.int64))
    else:
        if ebn0_db is not None or link is not None:
            raise ValueError("ebn0_db and link are settings of the error-rate objectives "
                             f"{LINK_OBJECTIVES}, not of {objective!r}")
        if not callable(objective):
            _pair_figure(objective, periodic)
        figure = objective
    first = None if start is None else _start_family(start, count, period, slots)
    started = time.monotonic()
    auto = period if max_auto is None else max_auto
    direct = objective == "max_cross" and not periodic and first is None
    search_share = 0.0 if first is not None else limit if direct else limit / 3
    # The cross bounds from the counting bound up: at the zero shift the period's pulse
    # pairs fall into at most 2 * slots - 1 cells.
    floor = -(-period // (2 * slots - 1)) if count >= 2 else 0
    best = None
    proved = False
    steps = 0
    known = 0
    bound = period
    if first is not None:
        best = [Code(row.tolist(), slots) for row in first]
        bound = floor - 1  # no bound search: the moves start from the family given
    while bound >= floor:
        left = search_share - (time.monotonic() - started)
        if best is not None and left <= 0:
            break
        found = _search(period, slots, count, bound, auto, seed, max(left, 0.0),
                        threads, progress)
        steps += found.nit
        known = max(known, found.known)
        if found.status == MET:
            best = found.codes
            bound = int(found.fun) - 1
            continue
        if found.status == IMPOSSIBLE:
            # Below a bound that was met, or at the top: nothing lower exists.
            if best is None:
                return SearchResult(codes=[], success=False, status=IMPOSSIBLE,
                                    message=found.message, proved=True, fun=math.nan,
                                    nit=steps, known=known, time=time.monotonic() - started)
            proved = direct
        break
    if best is not None and direct and bound < floor:
        proved = True
    if best is None:
        return SearchResult(codes=[], success=False, status=TIMED_OUT,
                            message="the time limit passed before any family was found",
                            proved=False, fun=math.nan, nit=steps, known=known,
                            time=time.monotonic() - started)
    family = _Family([code.hop_values for code in best], slots, figure, periodic)
    value = family.value()
    if not direct:
        random = np.random.default_rng(seed)
        lowest = (float(floor) if objective == "max_cross" else
                  0.0 if linked else -math.inf)
        reported = time.monotonic()
        if linked:
            value, moves = _descend_link(family, value, figure, random, slots, max_auto,
                                         threads, lambda: time.monotonic() - started < limit,
                                         progress, lambda: (time.monotonic() - started, limit))
            steps += moves
        first = True
        while (not linked and (first or time.monotonic() - started < limit)
               and value > lowest):
            first = False
            for _ in range(64):
                i = int(random.integers(count))
                c = int(random.integers(period))
                v = int(random.integers(slots))
                if v == family.hops[i, c]:
                    continue
                undo = family.move(i, c, v)
                if max_auto is not None and _off_peak_auto(family.hops[i], slots) > max_auto:
                    family.undo(i, c, undo)
                    continue
                moved = family.value()
                steps += 1
                if moved <= value and _distinct(family.hops):
                    value = moved
                else:
                    family.undo(i, c, undo)
            if progress is not None and time.monotonic() - reported >= 0.1:
                reported = time.monotonic()
                progress(int((reported - started) * 1000), int(limit * 1000))
        # No rate is below 0, and no family has fewer cross hits than the counting bound.
        proved = value <= lowest
    codes = [Code(row.tolist(), slots) for row in family.hops]
    message = ("no family has a lower objective" if proved else
               "the time limit ended the design: the best family found")
    return SearchResult(codes=codes, success=proved, status=MET if proved else TIMED_OUT,
                        message=message, proved=proved, fun=value, nit=steps, known=known,
                        time=time.monotonic() - started)


def _descend_link(family, value, rate, random, slots, max_auto, threads, running, progress,
                  clock):
    """The moves of an error-rate design: each round draws one moved pulse per worker, rates
    the moved families side by side (one thread each: a link's exact rate takes milliseconds,
    and rates apart keep the cores busier than one rate on all of them) and keeps the lowest
    when it does not raise the rate.  Returns the rate reached and the families rated."""
    count, period = family.hops.shape
    if threads is None:
        threads = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (
            os.cpu_count() or 1)
    workers = max(1, min(int(threads), 64))
    rated = 0
    reported = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        # One round at least, whatever the time left: a design always tries its start's moves.
        first = True
        while (first or running()) and value > 0.0:
            first = False
            moved = []
            for _ in range(64 * workers):
                if len(moved) == workers:
                    break
                i = int(random.integers(count))
                c = int(random.integers(period))
                v = int(random.integers(slots))
                if v == family.hops[i, c]:
                    continue
                candidate = family.hops.copy()
                candidate[i, c] = v
                if max_auto is not None and _off_peak_auto(candidate[i], slots) > max_auto:
                    continue
                if _distinct(candidate):
                    moved.append(candidate)
            rates = list(pool.map(lambda hops: rate(hops, 1), moved))
            rated += len(rates)
            if rates:
                k = int(np.argmin(rates))
                if rates[k] <= value:
                    family.hops, value = moved[k], rates[k]
            if progress is not None and time.monotonic() - reported >= 0.1:
                reported = time.monotonic()
                spent, limit = clock()
                progress(int(spent * 1000), int(limit * 1000))
    return value, rated


def _off_peak_auto(hops, slots):
    code = Code(hops.tolist(), slots)
    return _core.hit_stats(code, code, False).submaximum


def _distinct(hops):
    return len({row.tobytes() for row in hops}) == len(hops)
