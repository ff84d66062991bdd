"""Exact hit matrices and hit statistics of time-hopping codes.

A time-hopping code of period np with a number of hop slots nh is a pattern of
np columns (time frames) and nh rows (hop slots) in which every column occupies
at most one slot.  Two codes *hit* wherever an occupied cell of one falls on an
occupied cell of the other; ``hit_matrix`` counts the hits under every relative
shift, ``hit_stats`` condenses them to three figures, and ``hit_table`` computes
those figures for every pair of two code lists on every core.  Each takes
``periodic=True`` for the hits of codes repeated frame after frame: the time
shift taken modulo the common period, the slot shift not.

    >>> import hopsim
    >>> family = hopsim.hcc_family(28)
    >>> table = hopsim.hit_table(family)
    >>> int(table.maximum.max())
    28

Arguments are taken strictly: a count or an index that is no integer (a float,
a bool, a string) is a ``TypeError``, a value outside its range a ``ValueError``
whose message names the argument and the value, a number beyond the int range
an ``OverflowError``, and a size that memory cannot hold (or a thread that
cannot start) a ``MemoryError``, each raised before anything that large is
built.  The library prints nothing unless ``set_trace(True)`` asks for its trace
lines.
"""

from __future__ import annotations

import enum
import operator
import sys
from typing import Callable, Iterable, NamedTuple, Optional, Union

import numpy as np

from . import _core
from ._core import Code, HitStats, HitTable, Monocycle, correlate, hit_matrix, hit_stats
from ._core import monocycle, set_trace, signal
from .search import costas_arrays, is_costas, search_codes

__all__ = [
    "Code", "Family", "HitStats", "HitTable", "Monocycle", "HopsSweep", "MultiplicitySweep",
    "hcc", "pn", "pnf", "hccx", "hccsx",
    "hcc_family", "pn_family", "pnf_family", "hccx_family", "hccsx_family",
    "welch_costas", "welch_costas_family", "linear_congruence", "quadratic_congruence",
    "cubic_congruence", "congruence_family",
    "hit_matrix", "hit_stats", "hit_table", "shifts", "sweep_hops", "sweep_multiplicity",
    "correlate", "monocycle", "signal", "set_trace", "SWEPT_PRIMES",
    "costas_arrays", "is_costas", "search_codes",
]

Seed = Union[None, int, np.random.Generator]
Progress = Union[None, bool, Callable[[int, int], object]]


class Family(enum.IntEnum):
    """The family a code was built as (the identifiers of the console program)."""

    NONE = 0
    HCC = 1
    PN = 2
    PNF = 3
    HCCX = 4
    HCCSX = 5


# ------------------------------------------------------------------ codes

def _family(code: Code) -> Family:
    return Family(code._family_id)


def _code_key(code: Code):
    return (code.period, code.slots, code.hop_values.tobytes())


def _code_eq(code: Code, other: object):
    if not isinstance(other, Code):
        return NotImplemented
    return _code_key(code) == _code_key(other)


def _code_repr(code: Code) -> str:
    hops = code.hop_values.tolist()
    shown = ", ".join(map(str, hops[:16])) + (", ..." if len(hops) > 16 else "")
    labels = ""
    if code.family != Family.NONE:
        labels = f", family={code.family.name}, index={code.index}"
    return f"Code([{shown}], slots={code.slots}{labels})"


def _restore_code(hops, slots, family, index) -> Code:
    """The code a pickle holds, every value checked as Code checks it."""
    return _core._with_labels(hops, slots, family, index)


def _code_reduce(code: Code):
    return _restore_code, (tuple(code.hop_values.tolist()), code.slots, code._family_id,
                           code.index)


Code.family = property(_family, doc="The Family the code was built as (Family.NONE for any other).")
Code.__eq__ = _code_eq
Code.__hash__ = lambda code: hash(_code_key(code))
Code.__repr__ = _code_repr
# Every protocol pickles a code by its values, and unpickling checks them.
Code.__reduce__ = _code_reduce


def hcc(period: int, index: int) -> Code:
    """The hyperbolic congruence code of period and hop slots ``period`` and parameter ``index``.

    Column x - 1 (x = 1 ... p) occupies slot (a * x^-1 mod (p + 1)) - 1, the inverse taken
    modulo p + 1.  ``period + 1`` must be a prime and ``0 <= index <= period`` (index 0 gives a
    code without pulses); otherwise ValueError.  Every prime p + 1 gives full codes (every
    column and every slot used once); for primes of the form 3m + 1 (p = 6, 12, 18, 30, ...)
    too, whose families hold at most two hits off the zero shift.  The console program keeps
    its own condition and refuses those periods: it asks for a prime of the form 3m + 2.
    """
    return _core.hcc(period, index)


def hccx(multiplicity: int, period: int, index: int) -> Code:
    """The hyperbolic congruence extended code: ``multiplicity`` blocks of ``period`` columns.

    Block k is the hyperbolic congruence code of parameter index + k * (period // multiplicity),
    so the code has multiplicity * period columns and ``period`` hop slots.  The base period
    follows the console's rule (``period + 1`` a prime of the form 3m + 2); the multiplicity
    lies in 1 ... period and the index in 0 ... period // multiplicity, so that every block is
    a code of the family of its own.
    """
    return _core.hccx(multiplicity, period, index)


def hccsx(multiplicity: int, period: int, index: int) -> Code:
    """The hyperbolic congruence shift extended code of ``multiplicity`` blocks.

    Block 0 is ``hcc(period, index)``; block q is block 0 rotated left by q columns and raised
    by one slot (modulo ``period``).  The base period as for :func:`hccx`, the multiplicity
    in 1 ... period, the index in 0 ... period.
    """
    return _core.hccsx(multiplicity, period, index)


def _draws(seed: Seed):
    """A callable(count) giving count generator values in 0 ... 2^31 - 1, or None for the C
    library's rand; the core calls it once the code's size is known to be sound."""
    if seed is None:
        return None
    generator = seed if isinstance(seed, np.random.Generator) else np.random.default_rng(seed)
    return lambda count: generator.integers(0, 2**31, size=count, dtype=np.int64)


def pn(period: int, slots: int, seed: Seed = None) -> Code:
    """A pseudo-random code: every column draws its slot independently (repetitions allowed).

    Column c takes floor(slots * r / 2^31) for the next generator value r.  ``seed`` (an int or
    a numpy Generator) makes the code reproducible; with None the values come from the C
    library's unseeded generator, as the console program draws them.
    """
    return _core.pn(period, slots, _draws(seed))


def pnf(period: int, slots: int, seed: Seed = None) -> Code:
    """A pseudo-random full code: the slots are drawn without repetition (needs slots >= period).

    Column c draws e in 0 ... slots - c - 1 and takes the free slot at position e among the free
    slots in ascending order.  ``seed`` as for :func:`pn`.
    """
    return _core.pnf(period, slots, _draws(seed))


def hcc_family(period: int) -> list[Code]:
    """The ``period`` hyperbolic congruence codes of a period: indices 1 ... period, for every
    prime ``period + 1`` (see :func:`hcc`)."""
    return _core.hcc_family(period)


def hccx_family(multiplicity: int, period: int) -> list[Code]:
    """The extended codes the console's family uses: indices 1 ... period // multiplicity."""
    return _core.hccx_family(multiplicity, period)


def hccsx_family(multiplicity: int, period: int) -> list[Code]:
    """The shift extended codes of indices 1 ... period // multiplicity."""
    return _core.hccsx_family(multiplicity, period)


def pn_family(count: int, period: int, slots: int, seed: Seed = None) -> list[Code]:
    """``count`` pseudo-random codes drawn one after the other from one generator."""
    return _core.pn_family(count, period, slots, _draws(seed))


def pnf_family(count: int, period: int, slots: int, seed: Seed = None) -> list[Code]:
    """``count`` pseudo-random full codes drawn one after the other from one generator."""
    return _core.pnf_family(count, period, slots, _draws(seed))


# --------------------------------------------------- classic constructions

def _whole(value, name: str) -> int:
    """An integer argument, strictly: no bool, float or string."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, not bool {value!r}")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__} {value!r}") from None


def _require_prime_code(p, slots_less: int) -> int:
    """The prime ``p`` of a construction of p - slots_less columns and slots, its size checked
    before anything is built."""
    p = _whole(p, "p")
    _core.require_code_size(p - slots_less, p - slots_less)
    if not _core.is_prime(p):
        raise ValueError(f"p must be a prime, not {p}")
    return p


def _prime_factors(n: int) -> list[int]:
    factors, d = [], 2
    while d * d <= n:
        if n % d == 0:
            factors.append(d)
            while n % d == 0:
                n //= d
        d += 1
    return factors + ([n] if n > 1 else [])


def _is_primitive_root(g: int, p: int, factors: list[int]) -> bool:
    return g % p != 0 and all(pow(g, (p - 1) // q, p) != 1 for q in factors)


def welch_costas(p: int, g: int) -> Code:
    """The Welch-Costas array of the prime ``p`` and the primitive root ``g`` modulo p.

    Column i (i = 0 ... p - 2) occupies slot (g^i mod p) - 1: p - 1 columns and p - 1 slots,
    every slot once.  Any two of its pulses differ by a displacement no other pair shares, so
    every shift but the zero shift gives at most one auto hit.
    """
    p = _require_prime_code(p, 1)
    g = _whole(g, "g")
    if not _is_primitive_root(g, p, _prime_factors(p - 1)):
        raise ValueError(f"g must be a primitive root modulo {p}, not {g}")
    hops = [pow(g, i, p) - 1 for i in range(p - 1)]
    return _core._with_labels(hops, p - 1, 0, g)


def welch_costas_family(p: int) -> list[Code]:
    """The Welch-Costas arrays of the prime ``p``, one per primitive root in ascending order."""
    p = _require_prime_code(p, 1)
    factors = _prime_factors(p - 1)
    return [welch_costas(p, g) for g in range(1, p) if _is_primitive_root(g, p, factors)]


def _congruence(p: int, a: int, degree: int) -> Code:
    p = _require_prime_code(p, 0)
    a = _whole(a, "a")
    if not 1 <= a < p:
        raise ValueError(f"a must lie in 1 ... {p - 1}, not {a}")
    hops = [a * pow(k, degree, p) % p for k in range(p)]
    return _core._with_labels(hops, p, 0, a)


def linear_congruence(p: int, a: int) -> Code:
    """The linear congruence code of the prime ``p``: column k (k = 0 ... p - 1) occupies slot
    a * k mod p, with 1 <= a < p; p columns and p slots."""
    return _congruence(p, a, 1)


def quadratic_congruence(p: int, a: int) -> Code:
    """The quadratic congruence code of the prime ``p``: column k occupies slot a * k^2 mod p."""
    return _congruence(p, a, 2)


def cubic_congruence(p: int, a: int) -> Code:
    """The cubic congruence code of the prime ``p``: column k occupies slot a * k^3 mod p."""
    return _congruence(p, a, 3)


def congruence_family(p: int, degree: int) -> list[Code]:
    """The p - 1 congruence codes a * k^degree mod p (a = 1 ... p - 1) of degree 1, 2 or 3."""
    degree = _whole(degree, "degree")
    if degree not in (1, 2, 3):
        raise ValueError(f"degree must be 1, 2 or 3, not {degree}")
    p = _require_prime_code(p, 0)
    return [_congruence(p, a, degree) for a in range(1, p)]


# ------------------------------------------------------------------- hits

def shifts(a: Code, b: Code, periodic: bool = False) -> tuple[np.ndarray, np.ndarray]:
    """The shifts along the axes of ``hit_matrix(a, b, periodic)``: (vertical, horizontal).

    Row r of the matrix is the vertical shift 1 - b.slots + r.  Aperiodic, column c is the
    horizontal shift 1 - b.period + c and the zero shift is at [b.slots - 1, b.period - 1];
    periodic (both codes of one period np, ValueError otherwise), column c is the time shift
    c = 0 ... np - 1 and the zero shift is at [b.slots - 1, 0].
    """
    if not isinstance(a, Code) or not isinstance(b, Code):
        raise TypeError("shifts takes two Codes")
    vertical = np.arange(1 - b.slots, a.slots)
    if periodic:
        if a.period != b.period:
            raise ValueError(f"periodic hits need codes of one period, not {a.period} and "
                             f"{b.period}")
        return vertical, np.arange(a.period)
    return vertical, np.arange(1 - b.period, a.period)


class _Bar:
    """The fallback progress display without tqdm: one line on standard error."""

    def __init__(self, total: int):
        self.total = total

    def update(self, done: int) -> None:
        sys.stderr.write(f"\r{done}/{self.total} pairs")
        sys.stderr.flush()

    def close(self) -> None:
        sys.stderr.write("\n")


def _progress_bar(total: int):
    try:
        from tqdm import tqdm
    except ImportError:
        return _Bar(total)
    bar = tqdm(total=total, unit="pair", file=sys.stderr)

    class _Tqdm:
        def update(self, done: int) -> None:
            bar.update(done - bar.n)

        def close(self) -> None:
            bar.close()

    return _Tqdm()


class _Reporter:
    """Turns the ``progress`` argument into a callable(done, total), offset for a sweep."""

    def __init__(self, progress: Progress, total: int):
        self.offset = 0
        self.total = total
        self.bar = _progress_bar(total) if progress is True else None
        self.call = progress if callable(progress) else None
        if progress not in (None, False, True) and self.call is None:
            raise TypeError("progress is a callable(done, total), True or None")

    def __call__(self, done: int, pairs: int) -> None:
        if self.bar is not None:
            self.bar.update(self.offset + done)
        if self.call is not None:
            self.call(self.offset + done, self.total)

    def active(self):
        return self if (self.bar is not None or self.call is not None) else None

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()


def _codes(codes: Iterable[Code], what: str) -> list[Code]:
    listed = list(codes)
    for code in listed:
        if not isinstance(code, Code):
            raise TypeError(f"{what} must hold Codes, not {type(code).__name__}")
    return listed


def hit_table(rows: Iterable[Code], columns: Optional[Iterable[Code]] = None,
              threads: Optional[int] = None, progress: Progress = None,
              periodic: bool = False) -> HitTable:
    """The figures of every pair (row code i, column code j) of two code lists.

    With ``columns`` None it is the auto table of ``rows`` against itself.  Returns a HitTable
    of three arrays of shape (len(rows), len(columns)): ``maximum`` and ``submaximum`` (int32)
    and ``mean`` (float64), entry [i, j] equal to ``hit_stats(rows[i], columns[j])``.

    With ``periodic`` the figures are those of ``hit_stats(a, b, periodic=True)``: every pair
    has one period (ValueError otherwise) and the time shift is taken modulo it.

    The pairs are computed on ``threads`` threads (all cores by default; a number above the
    machine's cores is taken as all of them) without holding the GIL.  ``progress`` is a
    callable(done, total) called a few times a second from this thread,
    or True for a progress bar (tqdm when installed).  Ctrl-C, or an exception raised by the
    callable, stops the table within a second and propagates (KeyboardInterrupt).
    """
    row_codes = _codes(rows, "rows")
    column_codes = None if columns is None else _codes(columns, "columns")
    count = len(row_codes) * len(row_codes if column_codes is None else column_codes)
    reporter = _Reporter(progress, count)
    try:
        return _core.hit_table(row_codes, column_codes, threads, reporter.active(), periodic)
    finally:
        reporter.close()


# ----------------------------------------------------------------- sweeps

SWEPT_PRIMES: tuple[int, ...] = tuple(_core.swept_primes)
"""The primes p whose hyperbolic congruence family of period p - 1 the console's sweep over
the number of hops visits (the primes 3m + 2 from 5 to 491, 479 left out)."""


class HopsSweep(NamedTuple):
    """The averages over every ordered pair of a family per swept prime p (hops = p - 1)."""

    primes: np.ndarray
    hops: np.ndarray
    maximum: np.ndarray
    submaximum: np.ndarray
    mean: np.ndarray


class MultiplicitySweep(NamedTuple):
    """The averages over every ordered pair of the extended codes per multiplicity."""

    multiplicity: np.ndarray
    codes: np.ndarray
    period: np.ndarray
    maximum: np.ndarray
    submaximum: np.ndarray
    mean: np.ndarray


def _averages(table: HitTable) -> tuple[float, float, float]:
    """The three averages over all pairs, summed in the order of the pairs as the console does."""
    pairs = table.maximum.size
    maxima = int(table.maximum.sum(dtype=np.int64))
    subMaxima = int(table.submaximum.sum(dtype=np.int64))
    means = float(np.cumsum(table.mean, dtype=np.float64)[-1])
    return maxima / pairs, subMaxima / pairs, means / pairs


def _sweep(families: list[list[Code]], threads: Optional[int], progress: Progress,
           periodic: bool):
    reporter = _Reporter(progress, sum(len(codes) ** 2 for codes in families))
    averages = []
    try:
        for codes in families:
            table = _core.hit_table(codes, None, threads, reporter.active(), periodic)
            averages.append(_averages(table))
            reporter.offset += len(codes) ** 2
    finally:
        reporter.close()
    columns = np.array(averages, dtype=np.float64).reshape(len(averages), 3)
    return columns[:, 0], columns[:, 1], columns[:, 2]


def sweep_hops(left: int = 5, right: int = 491, threads: Optional[int] = None,
               progress: Progress = None, periodic: bool = False) -> HopsSweep:
    """The hit averages of the hyperbolic congruence family against the number of hops.

    For every p of SWEPT_PRIMES with left <= p <= right, the family ``hcc_family(p - 1)``
    against itself: the maxima, submaxima and means averaged over all (p - 1)^2 ordered pairs,
    as the console's sweep over the number of hops computes them.  ``threads`` and ``progress``
    as for :func:`hit_table` (the progress counts the pairs of the whole sweep); with
    ``periodic`` the figures of the periodic hits.
    """
    left, right = _whole(left, "left"), _whole(right, "right")
    primes = [p for p in SWEPT_PRIMES if left <= p <= right]
    maximum, submaximum, mean = _sweep([hcc_family(p - 1) for p in primes], threads, progress,
                                       periodic)
    primes_array = np.array(primes, dtype=np.int64)
    return HopsSweep(primes_array, primes_array - 1, maximum, submaximum, mean)


def sweep_multiplicity(hops: int, max_multiplicity: int, threads: Optional[int] = None,
                       progress: Progress = None, periodic: bool = False) -> MultiplicitySweep:
    """The hit averages of the extended family against the multiplicity.

    For m = 1 ... min(hops // 2, max_multiplicity), the codes ``hccx_family(m, hops)``
    (``codes``: hops // m of them, ``period`` m * hops) against themselves, averaged over all
    ordered pairs, as the console's sweep over the multiplicity computes them; with
    ``periodic`` the figures of the periodic hits.
    """
    hops, max_multiplicity = _whole(hops, "hops"), _whole(max_multiplicity, "max_multiplicity")
    multiplicities = list(range(1, min(hops // 2, max_multiplicity) + 1))
    families = [hccx_family(m, hops) for m in multiplicities]
    maximum, submaximum, mean = _sweep(families, threads, progress, periodic)
    multiplicity = np.array(multiplicities, dtype=np.int64)
    return MultiplicitySweep(multiplicity,
                             np.array([len(codes) for codes in families], dtype=np.int64),
                             multiplicity * hops, maximum, submaximum, mean)


# -------------------------------------------------------- further concepts
# The code search and the link simulation are modules of their own (search.py and link.py, over
# the core's register_search and register_link); each is imported here, after everything they
# may use from this module, and adds its names to __all__.
