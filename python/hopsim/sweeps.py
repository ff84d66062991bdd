"""The sweeps of the console program as data: the averages of the figures of a
hyperbolic congruence family per prime, and of the extended families per
multiplicity."""

from typing import NamedTuple, Optional

import numpy as np

from . import _core
from . import _arguments
from ._arguments import whole as _whole
from ._arguments import Progress, Reporter


#: The primes p whose hyperbolic congruence family of period p - 1 the
#: console's sweep over the number of hops visits (the primes 3m + 2 from 5 to
#: 491, 479 left out).
SWEPT_PRIMES: tuple[int, ...] = tuple(_core.swept_primes)


class HopsSweep(NamedTuple):
    """The averages over every ordered pair of a family per swept prime p.

    Attributes
    ----------
    primes : numpy.ndarray
        The primes p.
    hops : numpy.ndarray
        The period and number of hops of each family, p - 1.
    maximum, submaximum, mean : numpy.ndarray
        The three figures averaged over the (p - 1)^2 ordered pairs.
    """

    primes: np.ndarray
    hops: np.ndarray
    maximum: np.ndarray
    submaximum: np.ndarray
    mean: np.ndarray


class MultiplicitySweep(NamedTuple):
    """The averages over every ordered pair of the extended codes per multiplicity.

    Attributes
    ----------
    multiplicity : numpy.ndarray
        The multiplicities m.
    codes : numpy.ndarray
        The number of codes of each family, hops // m.
    period : numpy.ndarray
        The period of its codes, m * hops.
    maximum, submaximum, mean : numpy.ndarray
        The three figures averaged over all ordered pairs of the family.
    """

    multiplicity: np.ndarray
    codes: np.ndarray
    period: np.ndarray
    maximum: np.ndarray
    submaximum: np.ndarray
    mean: np.ndarray


def _sweep(run, arguments, threads: Optional[int], progress: Progress, periodic: bool):
    """The library's sweep: (swept values, codes, periods, maximum, submaximum, mean)."""
    periodic = _arguments.flag(periodic, "periodic")
    reporter = Reporter(progress)
    try:
        return run(*arguments, threads, reporter.active(), periodic)
    finally:
        reporter.close()


def sweep_hops(left: int = 5, right: int = 491, threads: Optional[int] = None,
               progress: Progress = None, periodic: bool = False) -> HopsSweep:
    """The hit averages of the hyperbolic congruence family against the number of hops.

    For every p of :data:`SWEPT_PRIMES` with left <= p <= right, the family
    ``hcc_family(p - 1)`` against itself: the maxima, submaxima and means
    averaged over all (p - 1)^2 ordered pairs, as the console's sweep over
    the number of hops computes them.

    Parameters
    ----------
    left, right : int
        The range of the primes.
    threads, progress, periodic
        As for :func:`hit_table`; the progress counts the pairs of the whole
        sweep.

    Returns
    -------
    HopsSweep
        One entry per prime.

    Raises
    ------
    TypeError
        For a bound or a number of threads that is no integer.
    ValueError
        For a number of threads below 1.
    MemoryError
        When memory cannot hold the largest family and its table.
    KeyboardInterrupt
        On Ctrl-C, within a second; an exception raised by the progress
        callable likewise stops the sweep and propagates.

    Examples
    --------
    >>> sweep = hopsim.sweep_hops(1, 12)
    >>> sweep.hops.tolist(), sweep.maximum.tolist()
    ([4, 10], [2.0, 2.8])
    """
    left, right = _whole(left, "left"), _whole(right, "right")
    primes, _codes, hops, maximum, submaximum, mean = _sweep(
        _core.sweep_hops, (left, right), threads, progress, periodic)
    return HopsSweep(primes, hops, maximum, submaximum, mean)


def sweep_multiplicity(hops: int, max_multiplicity: int, threads: Optional[int] = None,
                       progress: Progress = None, periodic: bool = False) -> MultiplicitySweep:
    """The hit averages of the extended family against the multiplicity.

    For m = 1 ... min(hops // 2, max_multiplicity), the codes
    ``hccx_family(m, hops)`` against themselves, averaged over all ordered
    pairs, as the console's sweep over the multiplicity computes them.

    Parameters
    ----------
    hops : int
        The period of a block and number of hop slots, as for :func:`hcc`.
    max_multiplicity : int
        The largest multiplicity.
    threads, progress, periodic
        As for :func:`hit_table`.

    Returns
    -------
    MultiplicitySweep
        One entry per multiplicity.

    Raises
    ------
    TypeError
        For an argument that is no integer.
    ValueError
        For a number of hops without full hyperbolic congruence codes
        (``hops + 1`` a prime of the form 3m + 2, as the console asks), or a
        number of threads below 1.
    OverflowError
        For a number of hops beyond the int range.
    MemoryError
        When memory cannot hold the family of multiplicity 1 and its table.
    KeyboardInterrupt
        As for :func:`sweep_hops`.

    Examples
    --------
    >>> sweep = hopsim.sweep_multiplicity(10, 3)
    >>> sweep.codes.tolist(), sweep.period.tolist()
    ([10, 5, 3], [10, 20, 30])
    """
    hops, max_multiplicity = _whole(hops, "hops"), _whole(max_multiplicity, "max_multiplicity")
    return MultiplicitySweep(*_sweep(_core.sweep_multiplicity, (hops, max_multiplicity), threads,
                                     progress, periodic))


# The public classes read as the package's own: in pickles, reprs and the documentation.
HopsSweep.__module__ = "hopsim"
MultiplicitySweep.__module__ = "hopsim"
