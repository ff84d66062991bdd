"""The multi-user link: the bit error rate of a time-hopping impulse-radio link of N users.

``link_ber`` simulates the link exactly (a Monte Carlo on pulse offsets, on every core, the same
errors for a seed on any number of threads); ``link_ber_gaussian`` is the Gaussian approximation
of the multiple-access interference that analyses usually judge such a link by.
"""

from __future__ import annotations

import numbers
from typing import Any, Callable, Iterable, Mapping, NamedTuple, Optional, Union

import numpy as np

from . import Code, _codes, _core, _Reporter
from ._results import Recorded, settings_of

__all__ = ["LinkBER", "link_ber", "link_ber_gaussian"]

_MODEL = """
    The model:

    - Times in ns. Chip time Tc, `chips_per_frame` Nc (default: the code's slots), frame time
      Tf = Nc·Tc. User k sends one pulse per frame: frame j at j·Tf + c_k[j mod p_k]·Tc, where
      c_k is its code's hop value for that column (a column without a pulse sends nothing). A
      bit spans `pulses_per_bit` Ns consecutive frames. Binary PPM: a one delays the bit's
      pulses by δ (`ppm_shift`); antipodal PAM: a one negates them.
    - The receiver of user 0 (the first code) correlates the received signal with
      v(t) = w(t) − w(t − δ) (PPM) or w(t) (PAM) at each of its own Ns pulse positions of the
      bit and decides on the sum's sign. w is the continuous monocycle, not its samples.
    - Interferers (the other codes) arrive with user 0's power. Each one's delay is uniform
      over its code's whole period p_k·Tf, drawn afresh for every bit of user 0; its data bits
      are random, one per Ns of its own frames counted from its delay.
    - White Gaussian noise of two-sided density N0/2; Eb = Ns·Ep, Ep the energy of w.
      `ebn0_db` may hold `inf` (no noise: the interference alone).
    - Optionally (`synchronous=True`) the delays are whole chips, where the codes' hit figures
      decide the collisions.

    w is the program's Gaussian monocycle (1 − 4π(t/τ)²)·exp(−2π(t/τ)²), τ = 0.2877 ns; the
    PPM shift δ = 0.156 ns gives a normalised autocorrelation R(δ) of about −0.618.
"""

class _LinkBERFields(NamedTuple):
    ebn0_db: np.ndarray
    ber: np.ndarray
    errors: np.ndarray
    bits: np.ndarray
    low: np.ndarray
    high: np.ndarray


class LinkBER(_LinkBERFields, Recorded):
    """The simulated bit error rate per Eb/N0 point, with its 95 % Wilson score interval and the
    settings that made it.

    A named tuple ``(ebn0_db, ber, errors, bits, low, high)`` of arrays with one entry per
    point: ``ebn0_db`` (float64), ``ber`` = ``errors / bits`` (float64), ``errors`` and ``bits``
    (int64), ``low`` and ``high`` (float64), the ends of the interval.

    Attributes
    ----------
    settings : mapping
        How it was made: ``made_by`` (``"link_ber"``), the package's ``version``, the ``codes``'
        labels (``"code i"`` for a code without one), ``modulation``, ``pulses_per_bit``,
        ``chip_time``, ``chips_per_frame`` (Nc as used, also when it was left to the codes),
        ``ppm_shift``, ``synchronous``, ``bits`` and ``seed`` (the seed used, also one drawn
        afresh for ``seed=None``: it repeats the run).  Empty for a LinkBER built by hand.

    Examples
    --------
    >>> result = hopsim.link_ber(hopsim.hcc_family(10)[:2], [4.0, 8.0], bits=1000, seed=1)
    >>> result.settings["codes"], result.settings["chips_per_frame"], result.settings["seed"]
    (['HCC 1', 'HCC 2'], 10, 1)
    >>> list(result.to_pandas().columns)
    ['ebn0_db', 'ber', 'errors', 'bits', 'low', 'high']

    ``to_csv``, ``to_json`` or ``save`` (by the suffix) write it with its settings, and
    ``LinkBER.load`` reads such a file back.
    """

    _integers = ("errors", "bits")

    def __new__(cls, ebn0_db, ber, errors, bits, low, high, *,
                settings: Optional[Mapping[str, Any]] = None):
        return cls._keep(super().__new__(cls, ebn0_db, ber, errors, bits, low, high), settings)

    def _replace(self, **fields):
        """A copy with the fields given replaced; the settings stay."""
        unknown = fields.keys() - set(self._fields)
        if unknown:
            raise ValueError(f"Got unexpected field names: {sorted(unknown)!r}")
        return type(self)(*(fields.get(name, getattr(self, name)) for name in self._fields),
                          settings=self.settings)


def _whole(value, name: str, least: int) -> int:
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or value < least:
        raise ValueError(f"{name} must be a whole number of at least {least}, not {value!r}")
    return int(value)


def _positive(value, name: str) -> float:
    number = float(value)
    if not (np.isfinite(number) and number > 0):
        raise ValueError(f"{name} must be positive and finite, not {value!r}")
    return number


def _modulation(name: str) -> str:
    if name not in ("ppm", "pam"):
        raise ValueError(f'modulation is "ppm" or "pam", not {name!r}')
    return name


def _seed(seed: Optional[int]) -> int:
    if seed is None:
        return int(np.random.SeedSequence().generate_state(1, np.uint64)[0])
    if isinstance(seed, bool) or not isinstance(seed, numbers.Integral) or not 0 <= seed < 2**64:
        raise ValueError(f"seed must be None or a whole number in 0 ... 2^64 - 1, not {seed!r}")
    return int(seed)


def _points(ebn0_db) -> np.ndarray:
    points = np.atleast_1d(np.asarray(ebn0_db, dtype=np.float64))
    if points.ndim != 1 or points.size == 0:
        raise ValueError("ebn0_db must be a number or a one-dimensional sequence of them")
    if np.isnan(points).any() or (points == -np.inf).any():
        raise ValueError("Eb/N0 must be a number of dB or +inf (no noise)")
    return points


def link_ber(codes: Iterable[Code], ebn0_db, *, modulation: str = "ppm",
             pulses_per_bit: int = 1, chip_time: float = 1.0,
             chips_per_frame: Optional[int] = None, ppm_shift: float = 0.156,
             bits: int = 100_000, synchronous: bool = False, seed: Optional[int] = None,
             threads: Optional[int] = None,
             progress: Union[None, bool, Callable[[int, int], object]] = None) -> LinkBER:
    """The bit error rate of user 0 of a time-hopping link, simulated exactly.
    {model}
    The simulation works on pulse offsets: the correlator output of a pulse at offset s from a
    template is the cross-correlation of w and v at s, in closed form, so its cost grows with
    the pulses that fall near a template, not with samples.  The noise of a bit is one normal
    deviate with the exact variance of the sum of its templates.  A zero sum decides a zero.

    Parameters
    ----------
    codes : iterable of Code
        The users' codes, the receiver's first; it needs a pulse in every column.
    ebn0_db : float or sequence of float
        Eb/N0 in dB of each point; ``inf`` for no noise.
    modulation : {{"ppm", "pam"}}
        Binary PPM or antipodal PAM.
    pulses_per_bit : int
        Ns, the frames (pulses) of one bit.
    chip_time : float
        Tc in ns.
    chips_per_frame : int, optional
        Nc; by default the largest number of slots among the codes.
    ppm_shift : float
        δ in ns (PPM only).
    bits : int
        The bits simulated at each point.
    synchronous : bool
        Delays in whole chips instead of continuous ones.
    seed : int, optional
        0 ... 2^64 - 1; the same seed gives the same errors on any number of threads (and each
        point draws from the same seed).  None draws a fresh one.
    threads : int, optional
        Threads; every core by default, and a number above the cores is as many as the
        cores.
    progress : callable(done, total) or True, optional
        Called a few times a second from this thread with the bits done of all points; True
        shows a progress bar (tqdm when installed).

    Returns
    -------
    LinkBER
        ``ebn0_db``, ``ber``, ``errors``, ``bits`` and the 95 % Wilson score interval
        ``low`` ... ``high`` of each point, with the ``settings`` of the run (the arguments
        above as used, the codes' labels, the seed, the version), which ``to_pandas``,
        ``to_csv``, ``to_json`` and ``save`` carry along.

    Raises
    ------
    ValueError
        No codes, bits < 1, a PPM shift or a pulse that leaves the frame (a hop value of Nc or
        more, or a shifted pulse past the frame's end), a first code with an empty column, or
        any other argument outside its range.
    KeyboardInterrupt
        Ctrl-C stops the simulation within a fraction of a second; so does an exception raised
        by ``progress``, which propagates.

    Examples
    --------
    >>> import hopsim
    >>> users = hopsim.hcc_family(10)[:4]
    >>> result = hopsim.link_ber(users, [4.0, 8.0], pulses_per_bit=2, bits=20_000, seed=1)
    >>> bool(result.ber[0] > result.ber[1])
    True
    """
    code_list = _codes(codes, "codes")
    if not code_list:
        raise ValueError("a link needs at least one code (no codes were given)")
    bits = _whole(bits, "bits", 1)
    points = _points(ebn0_db)
    nc = 0 if chips_per_frame is None else _whole(chips_per_frame, "chips_per_frame", 1)
    modulation = _modulation(modulation)
    pulses_per_bit = _whole(pulses_per_bit, "pulses_per_bit", 1)
    chip_time = _positive(chip_time, "chip_time")
    seed = _seed(seed)
    reporter = _Reporter(progress, bits * points.size, unit="bit")
    try:
        found = _core._link_ber(
            code_list, points.tolist(), modulation, pulses_per_bit, chip_time, nc,
            float(ppm_shift), bits, bool(synchronous), seed, threads, reporter.active())
    finally:
        reporter.close()
    settings = settings_of(
        "link_ber", code_list, modulation=modulation, pulses_per_bit=pulses_per_bit,
        chip_time=chip_time, chips_per_frame=nc or max(code.slots for code in code_list),
        ppm_shift=float(ppm_shift), synchronous=bool(synchronous), bits=bits, seed=seed)
    return LinkBER(points, np.asarray(found.ber, dtype=np.float64),
                   np.asarray(found.errors, dtype=np.int64),
                   np.full(points.size, bits, dtype=np.int64),
                   np.asarray(found.low, dtype=np.float64), np.asarray(found.high, dtype=np.float64),
                   settings=settings)


def link_ber_gaussian(users, ebn0_db, *, modulation: str = "ppm", pulses_per_bit: int = 1,
                      frame_time: float, ppm_shift: float = 0.156):
    """The bit error rate of the Gaussian approximation of the multiple-access interference.

    SNR(N) = [SNR₁⁻¹ + σ_a²·(N − 1) / (Ns·m_p²)]⁻¹ with m_p = ∫ w·v,
    σ_a² = (1/Tf) ∫ (∫ w(x − s) v(x) dx)² ds, SNR₁ = (Eb/N0)(1 − R(δ)) for PPM and 2·Eb/N0 for
    PAM, and BER = Q(√SNR), for the link of :func:`link_ber`: N users, Ns pulses per bit, frame
    time Tf, v(t) = w(t) − w(t − δ) (PPM) or w(t) (PAM), w the program's Gaussian monocycle.
    It treats the interference of the N − 1 other users as Gaussian, which it is not when few
    pulses collide: there it is optimistic.

    Parameters
    ----------
    users : int or array_like of int
        N, at least 1.
    ebn0_db : float or array_like of float
        Eb/N0 in dB; ``inf`` for no noise.  Broadcast against ``users``.
    modulation : {"ppm", "pam"}
        Binary PPM or antipodal PAM.
    pulses_per_bit : int
        Ns.
    frame_time : float
        Tf in ns (Nc·Tc of the simulated link).
    ppm_shift : float
        δ in ns (PPM only); 0 < δ < Tf.

    Returns
    -------
    float or numpy.ndarray
        The BER, a float when both ``users`` and ``ebn0_db`` are scalars.

    Raises
    ------
    ValueError
        users < 1, pulses_per_bit < 1, a frame time that is not positive, a PPM shift outside
        the frame, or an Eb/N0 that is NaN or -inf.

    Examples
    --------
    >>> import hopsim
    >>> round(hopsim.link_ber_gaussian(1, 8.0, frame_time=10.0), 6)   # one user: Q(sqrt(SNR1))
    0.000698
    """
    modulation = _modulation(modulation)
    ns = _whole(pulses_per_bit, "pulses_per_bit", 1)
    tf = _positive(frame_time, "frame_time")
    counts, points = np.broadcast_arrays(np.asarray(users), np.asarray(ebn0_db, dtype=np.float64))
    if not np.issubdtype(counts.dtype, np.integer):
        raise ValueError(f"users must be whole numbers, not {users!r}")
    result = np.array([_core._link_ber_gaussian(int(n), float(e), modulation, ns, tf,
                                                float(ppm_shift))
                       for n, e in zip(counts.ravel(), points.ravel())], dtype=np.float64)
    if counts.ndim == 0:
        return float(result[0])
    return result.reshape(counts.shape)


if link_ber.__doc__:  # None under python -OO
    link_ber.__doc__ = link_ber.__doc__.format(model=_MODEL)
