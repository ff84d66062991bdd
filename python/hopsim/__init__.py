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
a bool, a string), a time or a level that is no number (a string, a bool), and a
switch that is not True or False are a ``TypeError``, a value outside its range
a ``ValueError`` whose message names the argument and the value, a number beyond
the int range (or the 64 bits of a count of bits) an ``OverflowError``, and a size that memory cannot hold (or a thread that
cannot start) a ``MemoryError``, each raised before anything that large is
built.  The library prints nothing unless ``set_trace(True)`` asks for its trace
lines.

The package is made of modules by concept, whose public names it all hands
out here: ``codes`` (the Code and the five families), ``constructions`` (the
Welch-Costas and congruence codes), ``hits`` (hit matrices, figures, tables),
``sweeps``, ``sequences`` (chip sequences and the monocycle), ``search``,
``link``, ``channels``, ``pulses``, and ``plot`` for the pictures.
"""

import sys


def _core_missing(error: ImportError) -> str:
    """Why the compiled core did not load, and what builds it."""
    import importlib.machinery
    import pathlib

    folder = pathlib.Path(__file__).resolve().parent
    wanted = ["_core" + suffix for suffix in importlib.machinery.EXTENSION_SUFFIXES]
    built = sorted(path.name for path in folder.glob("_core*.so"))
    interpreter = f"Python {sys.version.split()[0]} ({sys.executable})"
    if not built:
        return (f"the compiled core of hopsim ({wanted[0]}) is not in {folder}: build the CMake "
                "target hopsim_python (cmake --build build --target hopsim_python, or the whole "
                "build, cmake --build build, which has it), or install the package with pip")
    if not set(built) & set(wanted):
        return (f"the compiled core in {folder} ({', '.join(built)}) was built for another "
                f"Python than {interpreter}, which loads {wanted[0]}: build the target "
                f"hopsim_python of a build configured with -DPython_EXECUTABLE={sys.executable}, "
                "or install the package with pip from this interpreter")
    return f"the compiled core of hopsim in {folder} could not be loaded by {interpreter}: {error}"


# A core never built would otherwise read as a circular import of the package.
try:
    from . import _core
except ImportError as missing:
    raise ImportError(_core_missing(missing)) from None
from ._core import HitStats, Monocycle
from ._version import __version__
from .channels import (ChannelFigures, ChannelRealisation, ChannelStats, channel, channel_figures,
                       channel_stats)
from .codes import (Code, Family, Seed, hcc, hcc_family, hccsx, hccsx_family, hccx, hccx_family, pn,
                    pn_family, pnf, pnf_family)
from .constructions import (congruence_family, cubic_congruence, linear_congruence,
                            quadratic_congruence, welch_costas, welch_costas_family)
from .hits import HitTable, Progress, hit_matrix, hit_stats, hit_table, shifts
from .sequences import correlate, monocycle, set_trace, signal
from .sweeps import SWEPT_PRIMES, HopsSweep, MultiplicitySweep, sweep_hops, sweep_multiplicity
from .link import (LinkBER, LinkBERExact, LinkBERExactAverage, link_ber, link_ber_exact,
                   link_ber_gaussian, link_ber_random_codes)
from .pulses import GaussianPulse, fcc_indoor_mask, pulse_correlation
from .search import SearchResult, costas_arrays, design_codes, is_costas, search_codes
# Pickles of codes name their restorer as the package's.
from .codes import _restore_code  # noqa: F401

__all__ = [
    "Code", "Family", "HitStats", "HitTable", "Monocycle", "HopsSweep", "MultiplicitySweep",
    "hcc", "pn", "pnf", "hccx", "hccsx",
    "hcc_family", "pn_family", "pnf_family", "hccx_family", "hccsx_family",
    "welch_costas", "welch_costas_family", "linear_congruence", "quadratic_congruence",
    "cubic_congruence", "congruence_family",
    "hit_matrix", "hit_stats", "hit_table", "shifts", "sweep_hops", "sweep_multiplicity",
    "correlate", "monocycle", "signal", "set_trace", "SWEPT_PRIMES", "__version__",
    "LinkBER", "LinkBERExact", "LinkBERExactAverage", "link_ber", "link_ber_exact",
    "link_ber_gaussian", "link_ber_random_codes",
    "SearchResult", "costas_arrays", "design_codes", "is_costas", "search_codes",
    "ChannelFigures", "ChannelRealisation", "ChannelStats", "channel", "channel_figures",
    "channel_stats", "GaussianPulse", "fcc_indoor_mask", "pulse_correlation",
]
