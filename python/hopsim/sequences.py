"""Chip sequences and their pulses: the correlation of two sequences, the
sampled Gaussian monocycle, the signal of a chip sequence, and the switch of
the library's trace lines."""

import numpy as np
import numpy.typing as npt

from . import _arguments, _core
from ._core import Monocycle


def correlate(x: npt.ArrayLike, y: npt.ArrayLike) -> np.ndarray:
    """The full cross-correlation of two chip sequences.

    Parameters
    ----------
    x, y : array_like
        The two chip sequences, one-dimensional, at least one chip each.

    Returns
    -------
    numpy.ndarray
        ``np.correlate(x, y, mode="full")``: ``len(x) + len(y) - 1`` chips,
        chip k summing ``x[n + k - len(y) + 1] * y[n]`` over the n where both
        indices lie inside, in ascending n; chip ``len(y) - 1`` is the zero
        lag.  Two float32 sequences are correlated in float32 as the console
        program does (each product in extended precision, the sum rounded to
        float32 after every addition); any other input is computed and
        returned in float64.

    Raises
    ------
    ValueError
        For an empty or a multi-dimensional sequence.
    TypeError
        For values that are no numbers.

    Examples
    --------
    >>> hopsim.correlate([1, 0, 2], [1, 1])
    array([1., 1., 2., 2.])
    >>> hopsim.correlate(np.float32([1, 0, 2]), np.float32([1, 1])).dtype
    dtype('float32')
    """
    return _core.correlate(x, y)


def monocycle(samples: int, start: float, end: float) -> Monocycle:
    """The Gaussian monocycle sampled at the midpoints of equal slices.

    The pulse is (1 - 4 pi (x/tau)^2) exp(-2 pi (x/tau)^2) with
    tau = 0.2877.

    Parameters
    ----------
    samples : int
        The number of samples, at least 1.
    start, end : float
        The interval [start, end] cut into ``samples`` equal slices.

    Returns
    -------
    Monocycle
        The pulse; ``np.asarray(pulse)`` or ``pulse.samples`` gives its
        float32 samples.

    Raises
    ------
    ValueError
        For fewer than one sample.

    Examples
    --------
    >>> pulse = hopsim.monocycle(5, -0.5, 0.5)
    >>> len(pulse), float(pulse.samples[2])
    (5, 1.0)
    """
    return _core.monocycle(samples, start, end)


def signal(chips: npt.ArrayLike, pulse: Monocycle) -> np.ndarray:
    """The sampled signal of a chip sequence.

    Parameters
    ----------
    chips : array_like
        The chip sequence, one-dimensional (for instance ``Code.chips()``).
    pulse : Monocycle
        The pulse of one chip.

    Returns
    -------
    numpy.ndarray
        float32, ``len(chips) * len(pulse)`` samples: block i is the pulse
        scaled by ``chips[i]``, or silence for a zero chip.

    Raises
    ------
    ValueError
        For an empty or a multi-dimensional chip sequence.

    Examples
    --------
    >>> pulse = hopsim.monocycle(4, -0.5, 0.5)
    >>> hopsim.signal([0, 2], pulse).shape
    (8,)
    """
    return _core.signal(chips, pulse)


def set_trace(enabled: bool) -> None:
    """Writes the library's trace lines, or silences them.

    Parameters
    ----------
    enabled : bool
        True writes the trace lines of the constructors and destructors on
        the process's standard output; False (as at import) silences them.

    Examples
    --------
    >>> hopsim.set_trace(False)
    """
    _core.set_trace(_arguments.flag(enabled, "enabled"))

