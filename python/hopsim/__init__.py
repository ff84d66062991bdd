"""Exact hit matrices and hit statistics of time-hopping codes.

A time-hopping code of period np with a number of hop slots nh is a pattern of
np columns (time frames) and nh rows (hop slots) in which every column occupies
at most one slot.  Two codes *hit* wherever an occupied cell of one falls on an
occupied cell of the other; ``hit_matrix`` counts the hits under every relative
shift, ``hit_stats`` condenses them to three figures, and ``hit_table`` computes
those figures for every pair of two code lists on every core.

    >>> import hopsim
    >>> family = hopsim.hcc_family(28)
    >>> table = hopsim.hit_table(family)
    >>> int(table.maximum.max())
    28

Every violated condition of the library is a ``ValueError`` (``OverflowError``
for a number outside the int range, ``MemoryError`` when memory runs out) and
the library prints nothing unless ``set_trace(True)`` asks for its trace lines.
"""

from __future__ import annotations

import enum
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


Code.family = property(_family, doc="The Family the code was built as (Family.NONE for any other).")
Code.__eq__ = _code_eq
Code.__hash__ = lambda code: hash(_code_key(code))
Code.__repr__ = _code_repr


def hcc(period: int, index: int) -> Code:
    """The hyperbolic congruence code of period and hop slots ``period`` and parameter ``index``.

    Column x - 1 (x = 1 ... p) occupies slot (a * x^-1 mod (p + 1)) - 1, the inverse taken
    modulo p + 1.  ``period + 1`` must be a prime leaving remainder 2 when divided by 3, and
    ``0 <= index <= period`` (index 0 gives a code without pulses); otherwise ValueError.
    """
    return _core.hcc(period, index)


def hccx(multiplicity: int, period: int, index: int) -> Code:
    """The hyperbolic congruence extended code: ``multiplicity`` blocks of ``period`` columns.

    Block k is the hyperbolic congruence code of parameter index + k * (period // multiplicity),
    so the code has multiplicity * period columns and ``period`` hop slots.  The base period
    follows the rule of :func:`hcc`; the multiplicity must be at least 1.
    """
    return _core.hccx(multiplicity, period, index)


def hccsx(multiplicity: int, period: int, index: int) -> Code:
    """The hyperbolic congruence shift extended code of ``multiplicity`` blocks.

    Block 0 is ``hcc(period, index)``; block q is block 0 rotated left by q columns and raised
    by one slot (modulo ``period``).
    """
    return _core.hccsx(multiplicity, period, index)


def _draws(seed: Seed, count: int):
    """One generator value in 0 ... 2^31 - 1 per column, or None for the C library's rand."""
    if seed is None:
        return None
    generator = seed if isinstance(seed, np.random.Generator) else np.random.default_rng(seed)
    return generator.integers(0, 2**31, size=max(int(count), 0), dtype=np.int64)


def pn(period: int, slots: int, seed: Seed = None) -> Code:
    """A pseudo-random code: every column draws its slot independently (repetitions allowed).

    Column c takes floor(slots * r / 2^31) for the next generator value r.  ``seed`` (an int or
    a numpy Generator) makes the code reproducible; with None the values come from the C
    library's unseeded generator, as the console program draws them.
    """
    return _core.pn(period, slots, _draws(seed, period))


def pnf(period: int, slots: int, seed: Seed = None) -> Code:
    """A pseudo-random full code: the slots are drawn without repetition (needs slots >= period).

    Column c draws e in 0 ... slots - c - 1 and takes the free slot at position e among the free
    slots in ascending order.  ``seed`` as for :func:`pn`.
    """
    return _core.pnf(period, slots, _draws(seed, period))


def hcc_family(period: int) -> list[Code]:
    """The ``period`` hyperbolic congruence codes of a period: indices 1 ... period."""
    return [hcc(period, index) for index in range(1, period + 1)]


def hccx_family(multiplicity: int, period: int) -> list[Code]:
    """The extended codes the console's family uses: indices 1 ... period // multiplicity."""
    return [hccx(multiplicity, period, index) for index in range(1, period // multiplicity + 1)]


def hccsx_family(multiplicity: int, period: int) -> list[Code]:
    """The shift extended codes of indices 1 ... period // multiplicity."""
    return [hccsx(multiplicity, period, index) for index in range(1, period // multiplicity + 1)]


def _generator(seed: Seed) -> Optional[np.random.Generator]:
    if seed is None or isinstance(seed, np.random.Generator):
        return seed
    return np.random.default_rng(seed)


def pn_family(count: int, period: int, slots: int, seed: Seed = None) -> list[Code]:
    """``count`` pseudo-random codes drawn one after the other from one generator."""
    generator = _generator(seed)
    return [pn(period, slots, generator) for _ in range(count)]


def pnf_family(count: int, period: int, slots: int, seed: Seed = None) -> list[Code]:
    """``count`` pseudo-random full codes drawn one after the other from one generator."""
    generator = _generator(seed)
    return [pnf(period, slots, generator) for _ in range(count)]


# --------------------------------------------------- classic constructions

def _is_prime(n: int) -> bool:
    return n >= 2 and all(n % d for d in range(2, int(n**0.5) + 1))


def _require_prime(p: int) -> None:
    if not _is_prime(p):
        raise ValueError(f"{p} is not a prime")


def _is_primitive_root(g: int, p: int) -> bool:
    order = p - 1
    factors = {d for d in range(2, order + 1) if order % d == 0 and _is_prime(d)}
    return g % p != 0 and all(pow(g, order // q, p) != 1 for q in factors)


def welch_costas(p: int, g: int) -> Code:
    """The Welch-Costas array of the prime ``p`` and the primitive root ``g`` modulo p.

    Column i (i = 0 ... p - 2) occupies slot (g^i mod p) - 1: p - 1 columns and p - 1 slots,
    every slot once.  Any two of its pulses differ by a displacement no other pair shares, so
    every shift but the zero shift gives at most one auto hit.
    """
    _require_prime(p)
    if not _is_primitive_root(g, p):
        raise ValueError(f"{g} is not a primitive root modulo {p}")
    hops = [pow(g, i, p) - 1 for i in range(p - 1)]
    return _core._with_labels(hops, p - 1, 0, g)


def welch_costas_family(p: int) -> list[Code]:
    """The Welch-Costas arrays of the prime ``p``, one per primitive root in ascending order."""
    _require_prime(p)
    return [welch_costas(p, g) for g in range(1, p) if _is_primitive_root(g, p)]


def _congruence(p: int, a: int, degree: int) -> Code:
    _require_prime(p)
    if not 1 <= a < p:
        raise ValueError(f"the multiplier must lie in 1 ... {p - 1}, not {a}")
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
    if degree not in (1, 2, 3):
        raise ValueError(f"the degree is 1, 2 or 3, not {degree}")
    return [_congruence(p, a, degree) for a in range(1, p)]


# ------------------------------------------------------------------- hits

def shifts(a: Code, b: Code) -> tuple[np.ndarray, np.ndarray]:
    """The shifts along the axes of ``hit_matrix(a, b)``: (vertical, horizontal).

    Row r of the matrix is the vertical shift 1 - b.slots + r and column c the horizontal shift
    1 - b.period + c; the zero shift is at [b.slots - 1, b.period - 1].
    """
    return np.arange(1 - b.slots, a.slots), np.arange(1 - b.period, a.period)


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


def _threads(threads: Optional[int]) -> int:
    if threads is None:
        return _core.cores()
    if not isinstance(threads, (int, np.integer)) or isinstance(threads, bool) or threads < 1:
        raise ValueError(f"threads must be a whole number of at least 1, not {threads!r}")
    return int(threads)


def _codes(codes: Iterable[Code], what: str) -> list[Code]:
    listed = list(codes)
    for code in listed:
        if not isinstance(code, Code):
            raise TypeError(f"{what} must hold Codes, not {type(code).__name__}")
    return listed


def hit_table(rows: Iterable[Code], columns: Optional[Iterable[Code]] = None,
              threads: Optional[int] = None, progress: Progress = None) -> HitTable:
    """The figures of every pair (row code i, column code j) of two code lists.

    With ``columns`` None it is the auto table of ``rows`` against itself.  Returns a HitTable
    of three arrays of shape (len(rows), len(columns)): ``maximum`` and ``submaximum`` (int32)
    and ``mean`` (float64), entry [i, j] equal to ``hit_stats(rows[i], columns[j])``.

    The pairs are computed on ``threads`` threads (all cores by default) without holding the
    GIL.  ``progress`` is a callable(done, total) called a few times a second from this thread,
    or True for a progress bar (tqdm when installed).  Ctrl-C, or an exception raised by the
    callable, stops the table within a second and propagates (KeyboardInterrupt).
    """
    row_codes = _codes(rows, "rows")
    column_codes = None if columns is None else _codes(columns, "columns")
    count = len(row_codes) * len(row_codes if column_codes is None else column_codes)
    reporter = _Reporter(progress, count)
    try:
        return _core.hit_table(row_codes, column_codes, _threads(threads), reporter.active())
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


def _sweep(families: list[list[Code]], threads: Optional[int], progress: Progress):
    reporter = _Reporter(progress, sum(len(codes) ** 2 for codes in families))
    averages = []
    try:
        for codes in families:
            table = _core.hit_table(codes, None, _threads(threads), reporter.active())
            averages.append(_averages(table))
            reporter.offset += len(codes) ** 2
    finally:
        reporter.close()
    columns = np.array(averages, dtype=np.float64).reshape(len(averages), 3)
    return columns[:, 0], columns[:, 1], columns[:, 2]


def sweep_hops(left: int = 5, right: int = 491, threads: Optional[int] = None,
               progress: Progress = None) -> HopsSweep:
    """The hit averages of the hyperbolic congruence family against the number of hops.

    For every p of SWEPT_PRIMES with left <= p <= right, the family ``hcc_family(p - 1)``
    against itself: the maxima, submaxima and means averaged over all (p - 1)^2 ordered pairs,
    as the console's sweep over the number of hops computes them.  ``threads`` and ``progress``
    as for :func:`hit_table` (the progress counts the pairs of the whole sweep).
    """
    primes = [p for p in SWEPT_PRIMES if left <= p <= right]
    maximum, submaximum, mean = _sweep([hcc_family(p - 1) for p in primes], threads, progress)
    primes_array = np.array(primes, dtype=np.int64)
    return HopsSweep(primes_array, primes_array - 1, maximum, submaximum, mean)


def sweep_multiplicity(hops: int, max_multiplicity: int, threads: Optional[int] = None,
                       progress: Progress = None) -> MultiplicitySweep:
    """The hit averages of the extended family against the multiplicity.

    For m = 1 ... min(hops // 2, max_multiplicity), the codes ``hccx_family(m, hops)``
    (``codes``: hops // m of them, ``period`` m * hops) against themselves, averaged over all
    ordered pairs, as the console's sweep over the multiplicity computes them.
    """
    multiplicities = list(range(1, min(hops // 2, max_multiplicity) + 1))
    families = [hccx_family(m, hops) for m in multiplicities]
    maximum, submaximum, mean = _sweep(families, threads, progress)
    multiplicity = np.array(multiplicities, dtype=np.int64)
    return MultiplicitySweep(multiplicity,
                             np.array([len(codes) for codes in families], dtype=np.int64),
                             multiplicity * hops, maximum, submaximum, mean)
