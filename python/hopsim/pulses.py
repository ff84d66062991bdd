"""Pulse shapes: the derivatives of the Gaussian of any order, their correlations and spectra.

:class:`GaussianPulse` is the n-th derivative of exp(-2π(t/τ)²) (times in ns, frequencies in GHz):
of unit energy when built from an order and a τ, or the program's monocycle
(``GaussianPulse.monocycle()``, the second derivative with τ = 0.2877 ns scaled to a peak of 1:
the pulse of :func:`hopsim.link_ber`). Its correlations with any other are in closed form, a
Hermite function of the offset (:func:`pulse_correlation`), and so is its spectrum;
:func:`fcc_indoor_mask` is the FCC's indoor limit on an ultra-wideband emitter, and
``GaussianPulse.fcc()`` a pulse that keeps under it (the fifth derivative with τ = 0.185 ns).
"""

from __future__ import annotations

import numpy as np
import numpy.typing as npt

from . import _core
from ._core import GaussianPulse

__all__ = ["GaussianPulse", "pulse_correlation", "fcc_indoor_mask"]



def pulse_correlation(p: GaussianPulse, q: GaussianPulse, s: npt.ArrayLike) -> np.ndarray:
    """The correlation ∫ p(t) q(t - s) dt of two Gaussian derivatives, in closed form.

    With G(s) = ∫ g_p(t) g_q(t - s) dt = √(π/(a + b)) exp(-c s²), a = 2π/τ_p², b = 2π/τ_q²,
    c = ab/(a + b), integration by parts gives the correlation of the m-th and n-th derivatives as
    (-1)ⁿ G⁽ᵐ⁺ⁿ⁾(s), a Hermite function: (-1)ᵐ √(π/(a + b)) c^((m+n)/2) H_(m+n)(√c s) exp(-c s²),
    times both pulses' scales.

    Parameters
    ----------
    p, q : GaussianPulse
        The two pulses (any orders and widths).
    s : array_like
        Offsets in ns.

    Returns
    -------
    numpy.ndarray
        float64, the shape of ``s``; ``pulse_correlation(p, p, 0)`` is p's energy.

    Examples
    --------
    >>> import hopsim
    >>> p = hopsim.GaussianPulse(5, 0.185)
    >>> round(float(hopsim.pulse_correlation(p, p, 0.0)), 12)
    1.0
    """
    return _core._pulse_correlation(p, q, s)


def fcc_indoor_mask(f: npt.ArrayLike) -> np.ndarray:
    """The FCC's indoor limit on the EIRP of an ultra-wideband emitter, in dBm/MHz.

    -41.3 below 0.96 GHz and in 3.1 ... 10.6 GHz, -75.3 in 0.96 ... 1.61 GHz (the GPS bands),
    -53.3 in 1.61 ... 1.99, -51.3 in 1.99 ... 3.1 and above 10.6 GHz (47 CFR 15.517).

    Parameters
    ----------
    f : array_like
        Frequencies in GHz.

    Returns
    -------
    numpy.ndarray
        float64, the shape of ``f``.

    Examples
    --------
    >>> import hopsim
    >>> hopsim.fcc_indoor_mask([1.2, 5.0]).tolist()
    [-75.3, -41.3]
    """
    return _core._fcc_indoor_mask(f)
