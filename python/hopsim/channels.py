"""The standard UWB multipath channels: IEEE 802.15.3a (CM1-CM4) and IEEE 802.15.4a (CM1-CM8).

``channel`` draws realisations of a channel model as lists of taps in continuous time (no sampling
grid), each reproducible from a seed; ``channel_stats`` gives the figures the two reports tabulate,
so that a generator can be held against their tables; ``channel_figures`` gives them per
realisation.

The 802.15.3a model (IEEE P802.15-02/490r1-SG3a) is a modified Saleh-Valenzuela model: clusters
and rays arrive as Poisson processes, their mean powers decay exponentially, cluster and ray have
independent lognormal fading, each path inverts the pulse or not (real gains), and the whole
response is shadowed lognormally (3 dB). The 802.15.4a model (IEEE P802.15-04-0662-02-004a) has
a Poisson number of Poisson clusters, mixed-Poisson rays (a tapped delay line in the industrial
rooms), a delay-dependent intra-cluster decay, Nakagami fading of lognormal m, a rising first
cluster in office and industrial NLOS, uniform phases (complex gains), shadowing and, given a
distance, path loss. Each realisation has a multipath energy of 1 before its shadowing.
"""

from __future__ import annotations

from typing import Iterable, NamedTuple, Optional, Union

import numpy as np

from . import _arguments, _core

__all__ = ["ChannelRealisation", "ChannelFigures", "ChannelStats", "channel", "channel_figures",
           "channel_stats"]

class ChannelRealisation(NamedTuple):
    """One realisation of a channel: its taps in ascending delay.

    Attributes
    ----------
    delays : numpy.ndarray
        float64, ns from the first arrival (the first tap at 0).
    gains : numpy.ndarray
        float64 for 802.15.3a (its paths only invert the pulse), complex128 for 802.15.4a.
    model : str
        "802.15.3a" or "802.15.4a".
    cm : int
        The channel model's number.
    arrival : float
        When the first path arrived on the model's clock (ns; 0 for a model whose first cluster
        is at 0, an exponential delay for the NLOS ones that draw it): where the reports'
        samplers put their grid.
    """

    delays: np.ndarray
    gains: np.ndarray
    model: str
    cm: int
    arrival: float = 0.0


class ChannelFigures(NamedTuple):
    """The figures of each realisation, one array entry per realisation.

    Attributes
    ----------
    mean_excess_delay, rms_delay : numpy.ndarray
        ns: the energy-weighted mean of the delays from the first arrival, and their spread.
    paths_10db : numpy.ndarray
        int64: the taps (or samples) within 10 dB of the strongest.
    paths_85 : numpy.ndarray
        int64: the fewest strongest taps (or samples) that hold 85 % of the energy.
    energy_db : numpy.ndarray
        10 log10 of the energy.
    """

    mean_excess_delay: np.ndarray
    rms_delay: np.ndarray
    paths_10db: np.ndarray
    paths_85: np.ndarray
    energy_db: np.ndarray


class ChannelStats(NamedTuple):
    """The figures the reports tabulate over a set of realisations.

    Attributes
    ----------
    mean_excess_delay, rms_delay, paths_10db, paths_85 : float
        The means over the realisations of each figure of :class:`ChannelFigures`.
    energy_mean_db, energy_std_db : float
        The mean and the standard deviation (n - 1; 0 for one realisation) of the energy in dB.
    count : int
        The number of realisations.
    """

    mean_excess_delay: float
    rms_delay: float
    paths_10db: float
    paths_85: float
    energy_mean_db: float
    energy_std_db: float
    count: int


@_arguments.seeded
def channel(model: str, cm: int, *, count: int = 1, seed: Optional[int] = None,
            distance: Optional[float] = None) -> list[ChannelRealisation]:
    """Realisations of a standard UWB channel model, as taps in continuous time.

    Parameters
    ----------
    model : {"802.15.3a", "802.15.4a"}
        The report's model.
    cm : int
        The channel model: 1 ... 4 for 802.15.3a (LOS 0-4 m, NLOS 0-4 m, NLOS 4-10 m, extreme
        NLOS), 1 ... 8 for 802.15.4a (residential, office, outdoor and industrial, each line of
        sight then not).
    count : int
        The number of realisations, at least 1.
    {seed}
        Realisation i of a seed is the same whatever ``count``.
    distance : float, optional
        802.15.4a only: the distance in m, whose path loss PL0 + 10 n log10(d) (the report's
        table) attenuates the gains; None (or 0) for none.

    Returns
    -------
    list of ChannelRealisation
        ``count`` realisations, each with ``delays`` (ns, from the first arrival) and ``gains``
        (real for 802.15.3a, complex for 802.15.4a) as numpy arrays, of multipath energy 1 before
        the lognormal shadowing (and the path loss).

    Raises
    ------
    ValueError
        An unknown model, a cm out of range, count < 1, a seed outside its range, a distance that
        is not positive, or a distance for 802.15.3a (which has no path loss).
    TypeError
        A model that is no str, a cm or a count that is no integer.

    Examples
    --------
    >>> import hopsim
    >>> taps = hopsim.channel("802.15.3a", 1, count=2, seed=1)
    >>> len(taps), float(taps[0].delays[0]), taps[0].gains.dtype.name
    (2, 0.0, 'float64')
    >>> hopsim.channel("802.15.4a", 3, seed=1)[0].gains.dtype.name
    'complex128'
    """
    model = _arguments.text(model, "model")
    far = 0.0 if distance is None else _arguments.real(distance, "distance")
    drawn = _core._channel(model, cm, count, _arguments.seed(seed), far)
    return [ChannelRealisation(delays, gains, model, int(cm), arrival)
            for delays, gains, arrival in drawn]


def _realisations(realisations) -> list:
    if isinstance(realisations, ChannelRealisation):
        return [realisations]
    listed = list(realisations)
    if not listed:
        raise ValueError("no channel realisations were given")
    for r in listed:
        if not isinstance(r, ChannelRealisation):
            raise TypeError(f"channel realisations are ChannelRealisation, not {type(r).__name__}")
    return listed


def _sample_time(sample_time: Optional[float]) -> float:
    """The sample time as the library takes it (0 for the taps as drawn), which checks it."""
    return 0.0 if sample_time is None else _arguments.real(sample_time, "sample_time")


def channel_figures(realisations: Union[ChannelRealisation, Iterable[ChannelRealisation]], *,
                    sample_time: Optional[float] = None) -> ChannelFigures:
    """The reports' figures of each realisation.

    Parameters
    ----------
    realisations : ChannelRealisation or iterable of them
        What :func:`channel` returned.
    sample_time : float, optional
        None: the figures of the taps as drawn. A time in ns: the figures of the response
        band-limited and sampled as the reports' programs do it (each path moved to a fine grid of
        at least 100 GHz at or before its delay, decimated through a Kaiser-windowed sinc
        low-pass), with the grid's origin on the model's clock; 0.167 is the 802.15.3a report's.

    Returns
    -------
    ChannelFigures
        One entry per realisation of each figure.

    Raises
    ------
    ValueError
        No realisations, or a sample time that is not positive.
    TypeError
        Something else than realisations.

    Examples
    --------
    >>> import hopsim
    >>> figures = hopsim.channel_figures(hopsim.channel("802.15.3a", 2, count=3, seed=1))
    >>> figures.rms_delay.shape
    (3,)
    """
    listed = _realisations(realisations)
    parts = _core._channel_figures([(r.delays, r.gains, float(r.arrival)) for r in listed],
                                   _sample_time(sample_time))
    return ChannelFigures(*parts)


def channel_stats(realisations: Union[ChannelRealisation, Iterable[ChannelRealisation]], *,
                  sample_time: Optional[float] = None) -> ChannelStats:
    """The figures the reports tabulate over a set of realisations.

    The means of the mean excess delay, the RMS delay spread, the number of paths within 10 dB of
    the strongest and the number of paths that hold 85 % of the energy, and the mean and
    standard deviation of the energy in dB (the reports' "channel energy mean" and "std").  The
    802.15.3a report computed its model characteristics on 100 realisations sampled at 0.167 ns:
    ``sample_time=0.167`` computes them the same way.

    Parameters
    ----------
    realisations : ChannelRealisation or iterable of them
        What :func:`channel` returned.
    sample_time : float, optional
        As for :func:`channel_figures`.

    Returns
    -------
    ChannelStats
        The means, the energy's spread and the number of realisations.

    Raises
    ------
    ValueError, TypeError
        As for :func:`channel_figures`.

    Examples
    --------
    >>> import hopsim
    >>> stats = hopsim.channel_stats(hopsim.channel("802.15.3a", 1, count=100, seed=1),
    ...                              sample_time=0.167)
    >>> 3 < stats.rms_delay < 8, stats.count
    (True, 100)
    """
    f = channel_figures(realisations, sample_time=sample_time)
    n = f.energy_db.size
    return ChannelStats(float(f.mean_excess_delay.mean()), float(f.rms_delay.mean()),
                        float(f.paths_10db.mean()), float(f.paths_85.mean()),
                        float(f.energy_db.mean()),
                        float(f.energy_db.std(ddof=1)) if n > 1 else 0.0, int(n))


def _sampled(realisation: ChannelRealisation, sample_time: float) -> np.ndarray:
    """The band-limited response of a realisation, sample m at m sample_time on its clock."""
    return _core._channel_sampled(realisation.delays, realisation.gains,
                                  float(realisation.arrival), _sample_time(sample_time))
