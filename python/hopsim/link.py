"""The multi-user link: the bit error rate of a time-hopping impulse-radio link of N users.

``link_ber`` simulates the link exactly (a Monte Carlo on pulse offsets, on every core, the same
errors for a seed on any number of threads); ``link_ber_exact`` computes the same model's rate
with an error bound it proves; ``link_ber_gaussian`` is the Gaussian approximation
of the multiple-access interference that analyses usually judge such a link by.
"""

from __future__ import annotations

import numbers
from typing import Any, Callable, Iterable, Mapping, NamedTuple, Optional, Union

import numpy as np

from . import _arguments, _core
from . import channels as _channels
from .codes import Code
from ._arguments import Reporter
from ._results import Recorded, settings_of

__all__ = ["LinkBER", "LinkBERExact", "LinkBERExactAverage", "link_ber", "link_ber_exact",
           "link_ber_gaussian", "link_ber_random_codes"]

_MODEL = """
    The model:

    - Times in ns. Chip time Tc, `chips_per_frame` Nc (default: the code's slots), frame time
      Tf = Nc·Tc. User k sends one pulse per frame: frame j at j·Tf + c_k[j mod p_k]·Tc, where
      c_k is its code's hop value for that column (a column without a pulse sends nothing). A
      bit spans `pulses_per_bit` Ns consecutive frames. Binary PPM: a one delays the bit's
      pulses by δ (`ppm_shift`); antipodal PAM: a one negates them.
    - The receiver of user 0 (the first code; or of each user `receivers` lists) correlates
      the received signal with v(t) = w(t) − w(t − δ) (PPM) or w(t) (PAM) at each of its own
      Ns pulse positions of the bit and decides on the sum's sign. w is the continuous
      monocycle, not its samples.
    - Interferers (the other codes) arrive with the receiver's power, or, with `powers_db`,
      with their own: ``powers_db[k]`` is user k's received power in dB (any common
      reference), and at receiver r interferer k's pulses have the amplitude
      10^((P_k − P_r)/20) of r's own. Each interferer's delay is uniform over the period of
      its whole signal, lcm(p_k, Ns)·Tf (its code's period p_k·Tf where Ns divides p_k),
      drawn afresh for every bit of the receiver; its data bits are random, one per Ns of its
      own frames counted from its delay. Over lcm(p_k, Ns) frames every alignment of its bits
      with its code occurs equally often, as in a link that has run for long.
    - White Gaussian noise of two-sided density N0/2; Eb = Ns·Ep, Ep the energy of w.
      `ebn0_db` may hold `inf` (no noise: the interference alone).
    - Optionally (`synchronous=True`) the delays are whole chips, where the codes' hit figures
      decide the collisions.
    - A zero sum decides a zero, and a sum within 10⁻⁶·Ep of zero is a zero sum: whole-chip
      collisions cancel the receiver's own output exactly, and there the rounding of the
      pulse's tabulated correlation (below 10⁻¹² Ep) must not decide the bit.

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
    receivers: Optional[np.ndarray] = None
    mean: Optional[np.ndarray] = None
    worst: Optional[np.ndarray] = None


def _mean_and_worst(cls, fields: dict) -> dict:
    """A rate result's mean and worst over its receivers, from its rates read back."""
    table = np.atleast_2d(fields["ber"])
    fields["mean"], fields["worst"] = table.mean(axis=0), table.max(axis=0)
    return fields


def _replace_keeping_settings(self, **fields):
    """A copy with the fields given replaced; the settings stay."""
    unknown = fields.keys() - set(self._fields)
    if unknown:
        raise ValueError(f"Got unexpected field names: {sorted(unknown)!r}")
    return type(self)(*(fields.get(name, getattr(self, name)) for name in self._fields),
                      settings=self.settings)


class LinkBER(_LinkBERFields, Recorded):
    """The simulated bit error rate per Eb/N0 point, with its 95 % Wilson score interval and the
    settings that made it.

    A named tuple of arrays.  ``ebn0_db`` (float64) has one entry per point; ``ber`` =
    ``errors / bits`` (float64), ``errors`` and ``bits`` (int64), ``low`` and ``high``
    (float64), the ends of the interval, have one per point, or, where the call listed
    receivers, one row per receiver (shape (receivers, points)). ``receivers`` (int64) names
    the receivers of the rows (``[0]`` when none were listed); ``mean`` and ``worst``
    (float64, one per point) are the mean and the highest rate over them.

    Attributes
    ----------
    settings : mapping
        How it was made: ``made_by`` (``"link_ber"``), the package's ``version``, the ``codes``'
        labels (``"code i"`` for a code without one), ``modulation``, ``pulses_per_bit``,
        ``chip_time``, ``chips_per_frame`` (Nc as used, also when it was left to the codes),
        ``ppm_shift``, ``synchronous``, ``bits``, ``receivers`` (as listed, or None),
        ``powers_db`` (or None) and ``seed`` (the seed used, also one drawn afresh for
        ``seed=None``: it repeats the run).  Empty for a LinkBER built by hand.

    Examples
    --------
    >>> result = hopsim.link_ber(hopsim.hcc_family(10)[:2], [4.0, 8.0], bits=1000, seed=1)
    >>> result.settings["codes"], result.settings["chips_per_frame"], result.settings["seed"]
    (['HCC 1', 'HCC 2'], 10, 1)
    >>> list(result.to_pandas().columns)
    ['ebn0_db', 'receiver', 'ber', 'errors', 'bits', 'low', 'high']

    The frame has a row per point and receiver (``mean`` and ``worst`` follow from it).
    ``to_csv``, ``to_json`` or ``save`` (by the suffix) write it with its settings, and
    ``LinkBER.load`` reads such a file back.
    """

    _integers = ("errors", "bits", "receivers")
    _derived = ("mean", "worst")

    def __new__(cls, ebn0_db, ber, errors, bits, low, high, receivers=None, mean=None,
                worst=None, *, settings: Optional[Mapping[str, Any]] = None):
        return cls._keep(super().__new__(cls, ebn0_db, ber, errors, bits, low, high, receivers,
                                         mean, worst), settings)

    _derive = classmethod(_mean_and_worst)
    _replace = _replace_keeping_settings


def _points(ebn0_db) -> np.ndarray:
    """The Eb/N0 points as one-dimensional array; the library refuses what is no Eb/N0."""
    points = np.atleast_1d(_arguments.reals(ebn0_db, "ebn0_db"))
    if points.ndim != 1 or points.size == 0:
        raise ValueError("ebn0_db must be a number or a one-dimensional sequence of them")
    return points


def _receivers(receivers, users: int) -> Optional[list]:
    """None, or the listed receivers (a user, a sequence of them, or "all"); the library
    refuses a user it has not and a user listed twice."""
    if receivers is None:
        return None
    if isinstance(receivers, str):
        if receivers != "all":
            raise ValueError(f'receivers is None, a user, a list of users or "all", '
                             f'not {receivers!r}')
        return list(range(users))
    listed = [receivers] if isinstance(receivers, numbers.Integral) else list(receivers)
    if not listed:
        raise ValueError("receivers must list at least one user")
    return [_arguments.whole(r, f"receivers[{k}]", bits=_arguments.INT_BITS)
            for k, r in enumerate(listed)]


def _powers(powers_db) -> list:
    """The powers as numbers; the library refuses a count that is not one per code and a
    power that is not finite."""
    if powers_db is None:
        return []
    return np.atleast_1d(_arguments.reals(powers_db, "powers_db")).ravel().tolist()


def _chips_per_frame(value) -> int:
    """chips_per_frame as the library takes it: 0 for None, the codes' slots."""
    if value is None:
        return 0
    return _arguments.whole(value, "chips_per_frame", 1, _arguments.INT_BITS)


def _settings(modulation, pulses_per_bit, chip_time, ppm_shift, synchronous) -> dict:
    """The settings every model of the link shares, as Python types; the library checks them."""
    return dict(modulation=_arguments.text(modulation, "modulation"),
                pulses_per_bit=_arguments.whole(pulses_per_bit, "pulses_per_bit",
                                                bits=_arguments.INT_BITS),
                chip_time=_arguments.real(chip_time, "chip_time"),
                ppm_shift=_arguments.real(ppm_shift, "ppm_shift"),
                synchronous=_arguments.flag(synchronous, "synchronous"))


def _channel(channel):
    """The channel argument as the library takes it: (model, cm, fixed taps, description)."""
    if channel is None:
        return "", 1, [], None
    if isinstance(channel, tuple) and len(channel) == 2 and isinstance(channel[0], str):
        model, cm = channel
        cm = _arguments.whole(cm, "the channel model's number cm", bits=_arguments.INT_BITS)
        return model, cm, [], {"model": model, "cm": cm, "drawn": "per block"}
    listed = [channel] if hasattr(channel, "delays") else None
    if listed is None:
        try:
            listed = list(channel)
        except TypeError:
            raise TypeError("channel must be (model, cm), a realisation or a list of them, not "
                            f"{type(channel).__name__}") from None
    fixed = []
    for each in listed:
        if not (hasattr(each, "delays") and hasattr(each, "gains")):
            raise TypeError("channel must be (model, cm), a realisation or a list of them; "
                            f"{type(each).__name__} has no delays and gains")
        delays = _arguments.reals(each.delays, "a realisation's delays").ravel()
        gains = np.asarray(each.gains).ravel()
        if gains.dtype.kind not in "iufc":
            raise TypeError(f"a realisation's gains must be numbers, not {gains.dtype} values")
        fixed.append((delays.tolist(), gains.astype(np.complex128).tolist()))
    models = sorted({str(getattr(each, "model", "")) for each in listed} - {""})
    kept = {"fixed": len(fixed), "models": models}
    cms = sorted({int(each.cm) for each in listed
                  if isinstance(getattr(each, "cm", None), numbers.Integral) and each.cm > 0})
    if cms:
        kept["cms"] = cms
    return "", 1, fixed, kept


def _rake(rake):
    """The Rake as (kind, L) and as recorded."""
    if isinstance(rake, str) and rake == "all":
        return "all", 1, "all"
    if (isinstance(rake, tuple) and len(rake) == 2 and isinstance(rake[0], str)
            and rake[0] in ("strongest", "first")):
        fingers = _arguments.whole(rake[1], "a Rake's number of fingers",
                                   bits=_arguments.INT_BITS)
        return rake[0], fingers, [rake[0], fingers]
    raise ValueError('rake is "all", ("strongest", L) or ("first", L), not ' f"{rake!r}")


# The bits of a run are simulated in blocks of this many, each from its own stream of the seed.
BITS_PER_BLOCK = _core._link_bits_per_block


def _blocks(blocks) -> tuple[int, int]:
    """(first, end) of a range of blocks of step 1, or of a pair of block indices."""
    if isinstance(blocks, range):
        if blocks.step != 1:
            raise ValueError(f"blocks is a range of step 1, not {blocks!r}")
        first, end = blocks.start, blocks.stop
    else:
        try:
            first, end = blocks
        except (TypeError, ValueError):
            raise TypeError(f"blocks is a range or a pair (first, end) of block indices, not "
                            f"{blocks!r}") from None
    return (_arguments.whole(first, "the first block", 0, _arguments.LONG_BITS),
            _arguments.whole(end, "the end of the blocks", 0, _arguments.LONG_BITS))


def link_ber(codes: Iterable[Code], ebn0_db, *, modulation: str = "ppm",
             pulses_per_bit: int = 1, chip_time: float = 1.0,
             chips_per_frame: Optional[int] = None, ppm_shift: float = 0.156,
             bits: int = 100_000, synchronous: bool = False,
             receivers: Union[None, int, Iterable[int], str] = None,
             powers_db: Optional[Iterable[float]] = None, seed: Optional[int] = None,
             threads: Optional[int] = None,
             progress: Union[None, bool, Callable[[int, int], object]] = None,
             channel=None, rake="all", combining: str = "mrc",
             jitter_rms: float = 0.0, blocks=None) -> LinkBER:
    """The bit error rate of user 0 (or of each receiver listed) of a time-hopping link,
    simulated exactly.
    {model}
    In a multipath `channel` every user's signal goes through its own realisation (taps of
    delay d_j and gain g_j), and the receiver combines a Rake of fingers on its own user's paths,
    with perfect knowledge of them: ``"all"`` of them, the L ``"strongest"`` (largest abs(g), the
    earlier on a tie) or the ``"first"`` L (all of them where there are fewer), each finger a
    template at d_f weighted by its gain (maximal-ratio combining, w_f = g_f). The
    interferers reach the receiver through their own realisations. The pulse is carrier-less
    and real, so a path of complex gain g (802.15.4a) shows it Re(g): each realisation's real
    gains are renormalised to an energy of 1, leaving its shadowing and path loss to
    `powers_db`, so that Eb stays the energy received per bit. A channel given as
    ``(model, cm)`` is drawn afresh for every block of 1024 bits and every user, from streams
    of its own (seeded from the seed, the block and the user), so the bits, delays and noise
    are those of the AWGN link for the same seed; realisations given are fixed for the whole
    run. `jitter_rms` moves each template of a bit (all its fingers together) by its own
    normal deviate, drawn from a stream of its own (0 draws none).

    The simulation works on pulse offsets: the correlator output of a pulse at offset s from a
    template is the cross-correlation of w and v at s, in closed form, so its cost grows with
    the pulses that fall near a template, not with samples.  The noise of a bit is one normal
    deviate with the exact variance of the sum of its templates.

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
    receivers : int, sequence of int or "all", optional
        The users whose receivers are measured, each once; None is user 0 alone and keeps the
        arrays one-dimensional.
    powers_db : sequence of float, optional
        Each user's received power in dB, one per code; None is all equal.
    {seed}
        The same seed gives the same errors on any number of threads (and each point and
        each receiver draws from the same seed).
    threads : int, optional
        Threads; every core by default, and a number above the cores is as many as the
        cores.
    progress : callable(done, total) or True, optional
        Called a few times a second from this thread with the bits done of all points; True
        shows a progress bar (tqdm when installed).
    channel : (str, int), ChannelRealisation or sequence of them, optional
        ``("802.15.3a", cm)`` or ``("802.15.4a", cm)``: drawn per block and user; a
        realisation (of :func:`hopsim.channel`, or anything with ``delays`` in ns and
        ``gains``) for every user, or one per user in the order of the codes: fixed. None is
        the AWGN link.
    rake : "all", ("strongest", L) or ("first", L)
        The receiver's fingers (with a channel).
    combining : "mrc"
        Maximal-ratio combining, the one there is.
    jitter_rms : float
        The rms of the templates' Gaussian timing jitter in ns.
    blocks : range or (int, int), optional
        Only the bits of these blocks (``range(first, end)``, of step 1) of the run of `bits`
        bits, drawn as that run draws them: the errors of the runs of blocks of one run,
        simulated apart (on other processes, or on other days), add up to the whole run's,
        and ``bits`` in the result counts the bits of the range. The bits are simulated in
        blocks of ``hopsim.link.BITS_PER_BLOCK`` (the last one shorter); None is the whole run.

    Returns
    -------
    LinkBER
        ``ebn0_db``, ``ber``, ``errors``, ``bits`` and the 95 % Wilson score interval
        ``low`` ... ``high`` of each point (of each receiver: one row each), the
        ``receivers`` and the ``mean`` and ``worst`` rate over them, with the ``settings`` of
        the run (the arguments above as used, the codes' labels, the seed, the version), which
        ``to_pandas``, ``to_csv``, ``to_json`` and ``save`` carry along.

    Raises
    ------
    ValueError
        No codes, bits < 1, a PPM shift or a pulse that leaves the frame (a hop value of Nc or
        more, or a shifted pulse past the frame's end), a receiver's code (the first one's by
        default) with an empty column, a receiver that is no user or is listed twice, powers
        that are not one finite number per code, an unknown channel model or a cm out of its
        range, realisations neither one nor one per code (or without a path, with delays and
        gains of different lengths, values that are not finite, a negative delay, no energy in
        the real gains), a Rake of another form or of fewer than one finger, a combining other
        than "mrc", a negative jitter rms, a bit too long for its times to keep their
        precision (the chip time, chips per frame and pulses per bit make it), more bits over
        all points and receivers than 2^63 - 1, or any other argument outside its range.
    TypeError
        A count, the seed or ``threads`` that is no integer, a time or an Eb/N0 that is no
        number, a ``synchronous`` that is not True or False, or a ``progress`` that is neither a
        callable nor a bool.
    OverflowError
        ``bits`` past 64 bits, ``pulses_per_bit`` or ``chips_per_frame`` past the int range.
    MemoryError
        When the templates of every thread (pulses_per_bit of them each) do not fit in memory;
        nothing is allocated then.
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
    code_list = _arguments.listed(codes, "codes")
    bits = _arguments.whole(bits, "bits", bits=_arguments.LONG_BITS)
    points = _points(ebn0_db)
    nc = _chips_per_frame(chips_per_frame)
    modulation = _arguments.text(modulation, "modulation")
    pulses_per_bit = _arguments.whole(pulses_per_bit, "pulses_per_bit", bits=_arguments.INT_BITS)
    chip_time = _arguments.real(chip_time, "chip_time")
    ppm_shift = _arguments.real(ppm_shift, "ppm_shift")
    synchronous = _arguments.flag(synchronous, "synchronous")
    listed = _receivers(receivers, len(code_list))
    powers = _powers(powers_db)
    model, cm, fixed, channel_kept = _channel(channel)
    rake_kind, fingers, rake_kept = _rake(rake)
    if not (isinstance(combining, str) and combining == "mrc"):
        raise ValueError(f'combining is "mrc" (maximal-ratio), not {combining!r}')
    jitter_rms = _arguments.real(jitter_rms, "jitter_rms")
    seed = _arguments.seed(seed)
    span = None if blocks is None else _blocks(blocks)
    counted = bits if span is None else max(0, min(bits, span[1] * BITS_PER_BLOCK)
                                              - span[0] * BITS_PER_BLOCK)
    rows = 1 if listed is None else len(listed)
    # The bits of every point and receiver, as progress counts them (the library refuses a
    # total past 63 bits).
    reporter = Reporter(progress, counted * points.size * rows, unit="bit")
    try:
        found = _core._link_ber(
            code_list, points.tolist(), modulation, pulses_per_bit, chip_time, nc,
            ppm_shift, bits, synchronous, listed or [], powers, seed, threads,
            reporter.active(), model, cm, fixed, rake_kind, fingers, jitter_rms, span)
    finally:
        reporter.close()
    settings = settings_of(
        "link_ber", code_list, modulation=modulation, pulses_per_bit=pulses_per_bit,
        chip_time=chip_time, chips_per_frame=nc or max(code.slots for code in code_list),
        ppm_shift=float(ppm_shift), synchronous=bool(synchronous), bits=bits,
        receivers=listed, powers_db=powers or None, seed=seed)
    # The AWGN link's settings stay as they were; a channel or jitter adds its own.
    if channel_kept is not None:
        settings.update(channel=channel_kept, rake=rake_kept, combining="mrc")
    if jitter_rms > 0.0:
        settings.update(jitter_rms=jitter_rms)
    if span is not None:
        settings.update(blocks=list(span))
    shape = (points.size,) if listed is None else (rows, points.size)
    ber = np.asarray(found.ber, dtype=np.float64).reshape(shape)
    table = np.atleast_2d(ber)
    return LinkBER(points, ber, np.asarray(found.errors, dtype=np.int64).reshape(shape),
                   np.full(shape, counted, dtype=np.int64),
                   np.asarray(found.low, dtype=np.float64).reshape(shape),
                   np.asarray(found.high, dtype=np.float64).reshape(shape),
                   np.asarray([0] if listed is None else listed, dtype=np.int64),
                   table.mean(axis=0), table.max(axis=0), settings=settings)



class _LinkBERExactFields(NamedTuple):
    ebn0_db: np.ndarray
    ber: np.ndarray
    abs_error: np.ndarray
    rel_error: np.ndarray
    receivers: Optional[np.ndarray] = None
    mean: Optional[np.ndarray] = None
    worst: Optional[np.ndarray] = None


class LinkBERExact(_LinkBERExactFields, Recorded):
    """The exact bit error rate per Eb/N0 point, with the error bound its computation proved,
    and the settings that made it.

    A named tuple of arrays.  ``ebn0_db`` (float64) has one entry per point; ``ber``,
    ``abs_error`` and ``rel_error`` (float64: the true rate lies within ber ± abs_error,
    abs_error = rel_error·ber) have one per point, or, where the call listed receivers, one row
    per receiver (shape (receivers, points)). ``receivers`` (int64) names the rows' receivers
    (``[0]`` when none were listed), ``mean`` and ``worst`` (float64, one per point) the mean
    and the highest rate over them.

    Attributes
    ----------
    settings : mapping
        How it was made: ``made_by`` (``"link_ber_exact"`` or ``"link_ber_random_codes"``), the
        package's ``version``, the ``codes``' labels (given codes only; ``users`` for random
        codes), ``modulation``, ``pulses_per_bit``, ``chip_time``, ``chips_per_frame`` (Nc as
        used, also when it was left to the codes), ``ppm_shift``, ``synchronous``, ``receivers``
        (as listed, or None) and ``powers_db`` (or None) for given codes, and the ``tolerance``
        asked for.  Empty for a result built by hand.

    Examples
    --------
    >>> exact = hopsim.link_ber_exact(hopsim.hcc_family(10)[:2], [4.0, 8.0], synchronous=True)
    >>> exact.settings["made_by"], exact.settings["codes"], exact.settings["chips_per_frame"]
    ('link_ber_exact', ['HCC 1', 'HCC 2'], 10)
    >>> list(exact.to_pandas().columns)
    ['ebn0_db', 'receiver', 'ber', 'abs_error', 'rel_error']

    ``to_csv``, ``to_json`` or ``save`` (by the suffix) write it with its settings, and
    ``LinkBERExact.load`` reads such a file back.
    """

    _integers = ("receivers",)
    _derived = ("mean", "worst")

    def __new__(cls, ebn0_db, ber, abs_error, rel_error, receivers=None, mean=None, worst=None,
                *, settings: Optional[Mapping[str, Any]] = None):
        return cls._keep(super().__new__(cls, ebn0_db, ber, abs_error, rel_error, receivers,
                                         mean, worst), settings)

    _derive = classmethod(_mean_and_worst)
    _replace = _replace_keeping_settings


def _exact_result(points, shape, found, listed, settings) -> LinkBERExact:
    as_array = lambda values: np.asarray(values, dtype=np.float64).reshape(shape)
    ber = as_array(found.ber)
    table = np.atleast_2d(ber)
    return LinkBERExact(points, ber, as_array(found.abs_error), as_array(found.rel_error),
                        np.asarray([0] if listed is None else listed, dtype=np.int64),
                        table.mean(axis=0), table.max(axis=0), settings=settings)


class _LinkBERExactAverageFields(NamedTuple):
    ebn0_db: np.ndarray
    ber: np.ndarray
    std_error: np.ndarray
    low: np.ndarray
    high: np.ndarray
    abs_error: np.ndarray
    receivers: Optional[np.ndarray] = None
    mean: Optional[np.ndarray] = None
    worst: Optional[np.ndarray] = None


class LinkBERExactAverage(_LinkBERExactAverageFields, Recorded):
    """The exact bit error rate through a channel model, averaged over realisations drawn from
    it, with its spread and the settings that made it.

    A named tuple of arrays.  ``ebn0_db`` (float64) has one entry per point; each of the others
    (float64) has one per point, or, where the call listed receivers, one row per receiver
    (shape (receivers, points)): ``ber``, the mean over the realisations of their exact rates;
    ``std_error``, its standard error (the realisations' sample standard deviation over the
    square root of their number: the mean's 95 % interval is about ber ± 1.96·std_error);
    ``low`` and ``high``, the 10 % and 90 % quantiles of the realisations' rates (how far one
    room differs from another); ``abs_error``, what the computation itself may be off by (the
    mean of the realisations' proved bounds, far below the spread).  ``receivers`` (int64) names
    the rows' receivers, ``mean`` and ``worst`` (float64, one per point) the mean and the highest
    ``ber`` over them.

    Attributes
    ----------
    settings : mapping
        As for :class:`LinkBERExact`, with ``channel`` (``model``, ``cm``, the number of
        ``realisations`` and the ``seed`` they were drawn from, which repeats them), ``rake``
        and ``combining``.  Empty for a result built by hand.

    Examples
    --------
    >>> codes = hopsim.hcc_family(10)[:2]
    >>> average = hopsim.link_ber_exact(codes, 8.0, pulses_per_bit=2, synchronous=True,
    ...                                 channel=("802.15.3a", 1), rake=("strongest", 3),
    ...                                 realisations=4, seed=1, tolerance=1e-4)
    >>> average.settings["channel"]
    {'model': '802.15.3a', 'cm': 1, 'realisations': 4, 'seed': 1}
    >>> list(average.to_pandas().columns)
    ['ebn0_db', 'receiver', 'ber', 'std_error', 'low', 'high', 'abs_error']
    """

    _derived = ("mean", "worst")
    _integers = ("receivers",)

    def __new__(cls, ebn0_db, ber, std_error, low, high, abs_error, receivers=None, mean=None,
                worst=None, *, settings: Optional[Mapping[str, Any]] = None):
        return cls._keep(super().__new__(cls, ebn0_db, ber, std_error, low, high, abs_error,
                                         receivers, mean, worst), settings)

    _derive = classmethod(_mean_and_worst)
    _replace = _replace_keeping_settings


def _drawn_realisations(channel, users: int, realisations, seed):
    """A channel model's realisations for the average: one per user for each draw."""
    model, cm, _, kept = _channel(channel)
    count = _arguments.whole(realisations, "realisations", 2, _arguments.INT_BITS)
    seed = _arguments.seed(seed)
    drawn = _channels.channel(model, cm, count=count * users, seed=seed)
    sets = [drawn[i * users:(i + 1) * users] for i in range(count)]
    return sets, {"model": model, "cm": cm, "realisations": count, "seed": seed}


def _exact_arguments(codes, ebn0_db, *, modulation="ppm", pulses_per_bit=1, chip_time=1.0,
                     chips_per_frame=None, ppm_shift=0.156, synchronous=False, receivers=None,
                     powers_db=None, tolerance=1e-6) -> tuple:
    """The AWGN link's exact rate as the compiled core takes it, checked as
    :func:`link_ber_exact` checks it: the leading arguments of its tasks' count, of a range of
    tasks' bounds and of the rates joined from all of them (a batch run's pieces)."""
    code_list = _arguments.listed(codes, "codes")
    points = _points(ebn0_db)
    nc = _chips_per_frame(chips_per_frame)
    listed = _receivers(receivers, len(code_list))
    tolerance = _arguments.real(tolerance, "tolerance")
    settings = _settings(modulation, pulses_per_bit, chip_time, ppm_shift, synchronous)
    powers = _powers(powers_db)
    return (code_list, points.tolist(), settings["modulation"], settings["pulses_per_bit"],
            settings["chip_time"], nc, settings["ppm_shift"], settings["synchronous"],
            listed or [], powers, tolerance)


def link_ber_exact(codes: Iterable[Code], ebn0_db, *, modulation: str = "ppm",
                   pulses_per_bit: int = 1, chip_time: float = 1.0,
                   chips_per_frame: Optional[int] = None, ppm_shift: float = 0.156,
                   synchronous: bool = False,
                   receivers: Union[None, int, Iterable[int], str] = None,
                   powers_db: Optional[Iterable[float]] = None, tolerance: float = 1e-6,
                   threads: Optional[int] = None,
                   progress: Union[None, bool, Callable[[int, int], object]] = None,
                   channel=None, rake="all", combining: str = "mrc",
                   realisations: Optional[int] = None, seed: Optional[int] = None
                   ) -> Union[LinkBERExact, "LinkBERExactAverage"]:
    """The bit error rate of user 0 (or of each receiver listed) of a time-hopping link, computed
    with an error bound the computation proves: the model :func:`link_ber` simulates.
    {model}
    For each phase of the receiver's code and its tested bit the users are independent.  Whole-
    chip delays, and continuous ones without noise: the statistic's law is the convolution of
    one law per user, each a list of atoms (a probability on an interval that holds the user's
    output), an atom for each whole-chip delay and data bits; continuous delays split, at every
    end of a pulse's reach of a template, into pieces where no pulse reaches one (an exact atom
    at 0) and pieces where the same pulses meet the same templates, where the output is
    analytic, cut into cells whose interval is widened by half the cell times the bound of the
    output's slope.  The error given the statistic y is Q(∓y/σ): monotone in y, so the ends of
    the atoms' intervals bound the rate from below and above; with noise close atoms merge into
    the two atoms that keep their first three moments (which changes the rate by at most the
    fourth derivative's bound over 24 times the fourth moments), without it into the interval
    covering both, and an interval that straddles the tie band counts in the upper bound alone.

    Continuous delays with noise go by the characteristic function: the error of a zero is
    P(Z < 0), Z the statistic plus the noise, whose characteristic function φ_Z is the own
    output's times one per interferer times the noise's exp(−σ²ω²/2).  It is inverted by the
    midpoint rule of Gil-Pelaez's formula, P(Z < 0) = ½ − (1/π)·Σⱼ Im φ_Z(ωⱼ)/(j + ½),
    ωⱼ = (j + ½)h, which differs from the truth by at most the chance that Z leaves
    (−2π/h, 2π/h) (h keeps the statistic's whole range and ten noise deviations inside), its
    tail beyond the terms summed below the Gaussian factor's.  An interferer's function is the integral over its delay of
    exp(iωX): the delays split where a pulse starts or stops reaching a template, and on each
    piece, for each choice of the data bits of the pulses there, the same pairs of pulses and
    templates meet; Gauss–Legendre's rule of five nodes a cell integrates it, each cell's
    remainder bounded through the tenth derivative along the delay (Faà di Bruno's formula on
    bounds of the correlation's derivatives over the cell), and the cells of each kind of
    meeting come from one table.  The nodes are gathered into bins 0.02σ wide, each kept as its
    first six moments about its centre; Taylor's remainder bounds what that drops.

    The bound covers the quadrature, the merging or binning, and the floating-point rounding of
    every correlation (64 ulp of Ep each), sum and probability.  The derivative bounds it uses
    are proved, not sampled: the pulse's correlation and the derivatives of φ are Hermite
    functions Hₙ(y)·exp(−y²) up to scale, whose largest size (over all y, or over each stretch
    of 0.02 in y) is taken on a grid with the next order's bound between its points, the
    rounding of the recurrence bounded beside it and Cramér's inequality beyond the grid.  The
    rate is the middle of the two bounds.  Whole-chip delays meet a tolerance of 1e-6 and below
    at any rate down to some 1e-12.  Continuous delays with noise, on the benchmark link of 30
    users (period 31, Ns = 4, Nc = 8), prove some 3e-11 relative at 0 dB to 4e-10 at 12 dB
    (rates 0.14 to 0.025); the inversion's sum rounds by some 1e-13 of probability, so rates
    below some 1e-10 prove less (two users at Ns = 4: 2e-2 at 5e-11).  Without noise the bound
    of continuous delays is loose (the intervals merged to keep the convolutions' size are wide
    beside the rate).
    A tolerance the bound does not reach is refused, with what it reached.

    Through a multipath `channel` (the link of :func:`link_ber` with fixed realisations: every
    user's signal through its own, the receiver's Rake fingers on its own paths, maximal-ratio
    combining) the rate is conditioned on the realisations, and computed the same way: a fixed
    channel is a sum of shifted pulses, so a pulse of user k at offset s from a template gives
    Σᵢ wᵢ·c(s + oᵢ) over the pairs of its taps j and the fingers f (oᵢ = d_j − d_f,
    wᵢ = g_j·g_f), and the data bits that its paths carry near the bit enter each as a term of
    its own: every assignment of them an atom up to 16 bits, beyond (long channels, noisy points
    only) their atoms convolved one bit at a time and merged, the merges' loss in the bound.  Continuous delays are cut into cells of some 0.05 ns on
    which the pairs within reach are found once; the bound is proved as above, with the
    derivative bounds times the weight Σ|wᵢ| of a cell's pairs.  Given ``(model, cm)``, the
    rate is that averaged over `realisations` sets of realisations drawn from the model (one per
    user each), with its spread: a :class:`LinkBERExactAverage`.

    Parameters
    ----------
    codes, ebn0_db, modulation, pulses_per_bit, chip_time, chips_per_frame, ppm_shift,
    synchronous, receivers, powers_db, threads, progress
        As for :func:`link_ber` (progress counts the phases of the receivers' codes, of every
        realisation).
    tolerance : float
        The relative error to prove, at least 1e-14 (of each realisation's rate).
    channel : ChannelRealisation, sequence of them, or (str, int), optional
        A realisation (of :func:`hopsim.channel`, or anything with ``delays`` in ns and
        ``gains``) for every user, or one per user in the order of the codes, as for
        :func:`link_ber`; or ``("802.15.3a", cm)`` or ``("802.15.4a", cm)``: the average over
        realisations drawn from that model.  None is the AWGN link.
    rake : "all", ("strongest", L) or ("first", L)
        The receiver's fingers, as for :func:`link_ber`.
    combining : "mrc"
        Maximal-ratio combining, the one there is.
    realisations : int, optional
        With a model: the sets of realisations averaged over, at least 2 (20 by default).
    seed : int, optional
        With a model: the seed the realisations are drawn from (:func:`hopsim.channel` with
        ``count=realisations·users`` and this seed gives them, set i being realisations
        i·users ... (i + 1)·users − 1); None draws a fresh one, kept in the settings.

    Returns
    -------
    LinkBERExact or LinkBERExactAverage
        ``ebn0_db``, ``ber``, ``abs_error``, ``rel_error``, ``receivers``, ``mean`` and
        ``worst``, with its ``settings`` (the ``channel``, ``rake`` and ``combining`` through a
        channel); through a model, the average over its realisations with ``std_error`` and the
        10 % and 90 % quantiles ``low`` and ``high``.

    Raises
    ------
    ValueError
        What :func:`link_ber` refuses, a tolerance below 1e-14, and a
        tolerance the bound does not reach (saying the error it proved); through a channel,
        fewer than 2 realisations, ``realisations`` or ``seed`` without a model, and at a point
        without noise (``inf``) paths that carry more than 16 of a user's data bits near the bit.
    KeyboardInterrupt
        Ctrl-C stops the computation within a fraction of a second; so does an exception
        raised by ``progress``, which propagates.

    Examples
    --------
    >>> import hopsim
    >>> codes = hopsim.hcc_family(10)[:3]
    >>> exact = hopsim.link_ber_exact(codes, 6.0, pulses_per_bit=2, synchronous=True)
    >>> bool(exact.rel_error[0] <= 1e-6)
    True
    """
    code_list = _arguments.listed(codes, "codes")
    points = _points(ebn0_db)
    nc = _chips_per_frame(chips_per_frame)
    listed = _receivers(receivers, len(code_list))
    tolerance = _arguments.real(tolerance, "tolerance")
    settings = dict(_settings(modulation, pulses_per_bit, chip_time, ppm_shift, synchronous),
                    chips_per_frame=nc or None)
    powers = _powers(powers_db)
    rake_kind, fingers, rake_kept = _rake(rake)
    if not (isinstance(combining, str) and combining == "mrc"):
        raise ValueError(f'combining is "mrc" (maximal-ratio), not {combining!r}')
    users = len(code_list)
    drawn = isinstance(channel, tuple) and len(channel) == 2 and isinstance(channel[0], str)
    if drawn:
        sets, channel_kept = _drawn_realisations(channel, users, 20 if realisations is None
                                                 else realisations, seed)
        fixed_sets = [_channel(each)[2] for each in sets]
    else:
        if realisations is not None or seed is not None:
            raise ValueError("realisations and seed draw a channel model's realisations: give "
                             "channel=(model, cm) with them")
        _, _, fixed, channel_kept = _channel(channel)
        fixed_sets = [fixed]
    shape = (points.size,) if listed is None else (len(listed), points.size)
    reporter = Reporter(progress, None, unit="phase")
    active = reporter.active()
    found = []
    try:
        for i, fixed in enumerate(fixed_sets):
            # The phases of every realisation in one count.
            report = None if active is None else (
                lambda done, total, i=i: active(i * total + done, len(fixed_sets) * total))
            found.append(_core._link_ber_exact(
                code_list, points.tolist(), settings["modulation"], settings["pulses_per_bit"],
                settings["chip_time"], nc, settings["ppm_shift"], settings["synchronous"],
                listed or [], powers, tolerance, threads, report, fixed, rake_kind, fingers))
    finally:
        reporter.close()
    settings.update(chips_per_frame=nc or max(code.slots for code in code_list),
                    receivers=listed, powers_db=powers or None, tolerance=tolerance)
    # The AWGN link's settings stay as they were; a channel adds its own.
    if channel_kept is not None:
        settings.update(channel=channel_kept, rake=rake_kept, combining="mrc")
    kept = settings_of("link_ber_exact", code_list, **settings)
    if not drawn:
        return _exact_result(points, shape, found[0], listed, kept)
    rates = np.array([np.reshape(each.ber, shape) for each in found])
    bounds = np.array([np.reshape(each.abs_error, shape) for each in found])
    ber = rates.mean(axis=0)
    table = np.atleast_2d(ber)
    return LinkBERExactAverage(
        points, ber, rates.std(axis=0, ddof=1) / np.sqrt(len(found)),
        np.quantile(rates, 0.1, axis=0), np.quantile(rates, 0.9, axis=0), bounds.mean(axis=0),
        np.asarray([0] if listed is None else listed, dtype=np.int64), table.mean(axis=0),
        table.max(axis=0), settings=kept)


def link_ber_random_codes(users: int, ebn0_db, *, modulation: str = "ppm",
                          pulses_per_bit: int = 1, chip_time: float = 1.0,
                          chips_per_frame: int, ppm_shift: float = 0.156,
                          synchronous: bool = True, tolerance: float = 1e-6,
                          threads: Optional[int] = None,
                          progress: Union[None, bool, Callable[[int, int], object]] = None
                          ) -> LinkBERExact:
    """The exact bit error rate of the classic setting of random codes, with a proved bound.

    The link of :func:`link_ber_exact`, but every user's hop in every frame is drawn afresh,
    uniform over the `chips_per_frame` Nc chips (the receiver knows its own), all users of equal
    power, chip-synchronous (or, with noise, with continuous delays): the setting of the
    published analyses, beside which a user's own codes (:func:`link_ber_exact`) and the
    Gaussian approximation (:func:`link_ber_gaussian`) can be drawn.  The receiver's Ns hops of
    a bit are enumerated (Nc^Ns of them, at most 10⁶), and for each, every interferer's law is
    the convolution of one law per frame near the bit over its Nc hops, for each of its chip
    delays, alignments of its bits and data bits.  With continuous delays (uniform over the bit)
    and noise an interferer goes by its characteristic function: the integral over its delay of
    the product over the frames near the bit of the average over their hops of exp(iωX), by
    Gauss–Legendre cells as in :func:`link_ber_exact`, all interferers its power, inverted with
    the noise's Gaussian factor.  The bound is proved as for :func:`link_ber_exact`.

    Parameters
    ----------
    users : int
        N, at least 1.
    ebn0_db, modulation, pulses_per_bit, chip_time, ppm_shift, tolerance, threads, progress
        As for :func:`link_ber_exact`.
    chips_per_frame : int
        Nc, the chips a hop is drawn from.
    synchronous : bool
        Chip-synchronous users; with False, continuous delays (with noise only: without it
        they are refused).

    Returns
    -------
    LinkBERExact
        ``ebn0_db``, ``ber``, ``abs_error``, ``rel_error`` of each point, with its
        ``settings`` (``users`` in place of the codes' labels).

    Raises
    ------
    ValueError
        users < 1, ``synchronous=False`` without noise, Nc^Ns above 10⁶, what
        :func:`link_ber_exact` refuses.
    KeyboardInterrupt
        Ctrl-C stops the computation within a fraction of a second; so does an exception raised
        by ``progress``, which propagates.

    Examples
    --------
    >>> import hopsim
    >>> exact = hopsim.link_ber_random_codes(3, 6.0, pulses_per_bit=2, chips_per_frame=4)
    >>> bool(exact.rel_error[0] <= 1e-6 and 0.05 < exact.ber[0] < 0.08)
    True
    """
    users = _arguments.whole(users, "users", bits=_arguments.INT_BITS)
    points = _points(ebn0_db)
    tolerance = _arguments.real(tolerance, "tolerance")
    settings = dict(_settings(modulation, pulses_per_bit, chip_time, ppm_shift, synchronous),
                    chips_per_frame=_arguments.whole(chips_per_frame, "chips_per_frame",
                                                     bits=_arguments.INT_BITS))
    reporter = Reporter(progress, None, unit="hop choice")
    try:
        found = _core._link_ber_random_codes(
            users, points.tolist(), settings["modulation"], settings["pulses_per_bit"],
            settings["chip_time"], settings["chips_per_frame"], settings["ppm_shift"],
            settings["synchronous"], tolerance, threads, reporter.active())
    finally:
        reporter.close()
    settings.update(users=users, receivers=None, tolerance=tolerance)
    return _exact_result(points, (points.size,), found, None,
                         settings_of("link_ber_random_codes", None, **settings))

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
    TypeError
        Users or pulses_per_bit that are no integers, a time or an Eb/N0 that is no number.
    OverflowError
        Users or pulses_per_bit past the int range.

    Examples
    --------
    >>> import hopsim
    >>> round(hopsim.link_ber_gaussian(1, 8.0, frame_time=10.0), 6)   # one user: Q(sqrt(SNR1))
    0.000698
    """
    modulation = _arguments.text(modulation, "modulation")
    ns = _arguments.whole(pulses_per_bit, "pulses_per_bit", bits=_arguments.INT_BITS)
    tf = _arguments.real(frame_time, "frame_time")
    shift = _arguments.real(ppm_shift, "ppm_shift")
    counts, points = np.broadcast_arrays(_arguments.integers(users, "users"),
                                         _arguments.reals(ebn0_db, "ebn0_db"))
    result = np.array([_core._link_ber_gaussian(int(n), float(e), modulation, ns, tf, shift)
                       for n, e in zip(counts.ravel(), points.ravel())], dtype=np.float64)
    if counts.ndim == 0:
        return float(result[0])
    return result.reshape(counts.shape)


if link_ber.__doc__:  # None under python -OO
    link_ber.__doc__ = link_ber.__doc__.format(model=_MODEL, seed=_arguments.SEED_DOC)
    link_ber_exact.__doc__ = link_ber_exact.__doc__.format(model=_MODEL)
