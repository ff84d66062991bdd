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
"""

import enum
import io
import sys
from typing import Callable, Iterable, NamedTuple, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

from . import _arguments
from ._arguments import whole as _whole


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
from ._core import Code, HitStats, Monocycle
from ._version import __version__
from .search import SearchResult, costas_arrays, design_codes, is_costas, search_codes

__all__ = [
    "Code", "Family", "HitStats", "HitTable", "Monocycle", "HopsSweep", "MultiplicitySweep",
    "hcc", "pn", "pnf", "hccx", "hccsx",
    "hcc_family", "pn_family", "pnf_family", "hccx_family", "hccsx_family",
    "welch_costas", "welch_costas_family", "linear_congruence", "quadratic_congruence",
    "cubic_congruence", "congruence_family",
    "hit_matrix", "hit_stats", "hit_table", "shifts", "sweep_hops", "sweep_multiplicity",
    "correlate", "monocycle", "signal", "set_trace", "SWEPT_PRIMES", "__version__",
    "LinkBER", "LinkBERExact", "link_ber", "link_ber_exact", "link_ber_gaussian",
    "link_ber_random_codes",
    "SearchResult", "costas_arrays", "design_codes", "is_costas", "search_codes",
    "ChannelFigures", "ChannelRealisation", "ChannelStats", "channel", "channel_figures",
    "channel_stats", "GaussianPulse", "fcc_indoor_mask", "pulse_correlation",
]

Seed = Union[None, int, np.integer, np.random.Generator, np.random.RandomState]
Progress = Union[None, bool, Callable[[int, int], object]]


class Family(enum.IntEnum):
    """The family a code was built as (the identifiers of the console program).

    ``NONE`` is a code built from its hop values or by one of the classic
    constructions (Welch-Costas, congruence codes).
    """

    NONE = 0
    HCC = 1
    PN = 2
    PNF = 3
    HCCX = 4
    HCCSX = 5


# ------------------------------------------------------------------ codes

Code.__doc__ = """An immutable time-hopping code.

A code of period np and ``slots`` hop slots has np columns (time frames);
each column occupies at most one hop slot (row), 0 being the lowest.

Parameters
----------
hops : array_like of int
    The hop value of every column: the occupied slot, from 0 to
    ``slots - 1``, or -1 for a column without a pulse.
slots : int
    The number of hop slots.
label : str, optional
    The name the code goes by in tables and pictures.  Without one, a
    family code goes by its family and index (``"HCC 3"``).

Raises
------
ValueError
    For a hop value outside -1 ... slots - 1 (the message names the
    column and the value), or a size below one column or one slot.
TypeError
    For hop values or slots that are no integers (floats, strings and
    booleans are refused, not rounded), or a label that is no str.

See Also
--------
Code.from_grid : The code of a 0/1 grid.
hcc, pn, pnf, hccx, hccsx : The family constructors, which return Codes too.

Notes
-----
``len(code)`` is the period and ``np.asarray(code)`` the hop values.  Two
codes are equal when they have the same period, slots and hop values;
family, index and label are names that take no part.  A code pickles by its
values and label, checked again when it is loaded.

Examples
--------
>>> code = hopsim.Code([0, 2, -1, 1], 3, label="mine")
>>> code.period, code.slots, code.label
(4, 3, 'mine')
>>> code.grid()
array([[1, 0, 0, 0],
       [0, 0, 0, 1],
       [0, 1, 0, 0]], dtype=uint8)
>>> hopsim.Code.from_grid(code.grid()) == code
True
>>> len(code), np.asarray(code).tolist()
(4, [0, 2, -1, 1])
"""

_core_code_init = Code.__init__


def _code_init(self, hops, slots, label: Optional[str] = None) -> None:
    _core_code_init(self, hops, slots)
    _set_label(self, label)


def _set_label(code: Code, label: Optional[str]) -> Code:
    if label is not None:
        if not isinstance(label, str):
            raise TypeError(f"a label is a str, not {type(label).__name__}")
        object.__setattr__(code, "_label", label)
    return code


def _frozen(code: Code, name: str, value: object) -> None:
    raise AttributeError(f"a Code is immutable: {name} cannot be set")


def _restore_code(hops, slots, family, index, label=None) -> Code:
    """The code a pickle holds, every value checked as Code checks it."""
    return _set_label(_core._with_labels(hops, slots, family, index), label)


def _code_reduce(code: Code):
    return _restore_code, (tuple(code.hop_values.tolist()), code.slots, code._family_id,
                           code.index, code.__dict__.get("_label"))


def _family(code: Code) -> Family:
    return Family(code._family_id)


def _label(code: Code) -> Optional[str]:
    given = code.__dict__.get("_label")
    if given is not None:
        return given
    if code.family == Family.NONE:
        return None
    return f"{code.family.name} {code.index}" if code.index else code.family.name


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
    if "_label" in code.__dict__:
        labels += f", label={code.__dict__['_label']!r}"
    return f"Code([{shown}], slots={code.slots}{labels})"


def _title(code: Code) -> str:
    """The code named for a picture: its label, or its period and slots alone."""
    size = f"period {code.period}, {code.slots} slots"
    return f"{code.label}: {size}" if code.label else f"code of {size}"


def _png(draw) -> Optional[bytes]:
    """The PNG of a picture drawn on a figure of its own, or None without matplotlib."""
    try:
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.figure import Figure
    except ImportError:
        return None
    figure = Figure(figsize=(6, 4.5))
    FigureCanvasAgg(figure)
    draw(figure.add_subplot())
    figure.tight_layout()
    buffer = io.BytesIO()
    figure.savefig(buffer, format="png", dpi=80)
    return buffer.getvalue()


def _code_png(code: Code) -> Optional[bytes]:
    from . import plot

    return _png(lambda ax: plot.grid(code, ax=ax))


_HTML_CELLS = 4096


def _code_html(code: Code) -> Optional[str]:
    """The grid as a table of small squares, highest slot first; None for a large code."""
    import html

    if code.period * code.slots > _HTML_CELLS:
        return None
    square = "width:6px;height:6px;padding:0;border:1px solid #ddd;"
    grid = code.grid()
    lines = []
    for slot in range(code.slots - 1, -1, -1):
        cells = "".join(f'<td style="{square}background:{"#000" if on else "#fff"}"></td>'
                        for on in grid[slot])
        lines.append(f"<tr>{cells}</tr>")
    caption = html.escape(_title(code))
    return (f'<table style="border-collapse:collapse"><caption>{caption}</caption>'
            f'{"".join(lines)}</table>')


Code.__module__ = Monocycle.__module__ = "hopsim"
Code.__init__ = _code_init
Code.__setattr__ = _frozen
# Every protocol pickles a code by its values and label, and unpickling checks them.
Code.__reduce__ = _code_reduce
Code.family = property(_family, doc="The Family the code was built as (Family.NONE for any other).")
Code.label = property(_label, doc="""The name of the code in tables and pictures, or None.

The label given at construction; else ``"HCC 3"`` for the hyperbolic
congruence code of index 3 (likewise for the other families, ``"PN"`` for a
pseudo-random code without an index); else None.""")
Code.__eq__ = _code_eq
Code.__hash__ = lambda code: hash(_code_key(code))
Code.__repr__ = _code_repr
Code._repr_png_ = _code_png
Code._repr_html_ = _code_html


def hcc(period: int, index: int) -> Code:
    """The hyperbolic congruence code of a period and an index.

    Column x - 1 (x = 1 ... p) occupies slot (a * x^-1 mod (p + 1)) - 1,
    the inverse taken modulo p + 1, so the code has p columns and p slots.

    Parameters
    ----------
    period : int
        The period p, also the number of hop slots; p + 1 must be a prime.
    index : int
        The parameter a, from 0 to p (0 gives a code without pulses).

    Returns
    -------
    Code
        The code, of family ``Family.HCC`` and index a.

    Raises
    ------
    ValueError
        For a period or an index outside these ranges.
    TypeError
        For an argument that is no integer.

    Notes
    -----
    Every prime p + 1 gives full codes (every column and every slot used
    once); for primes of the form 3m + 1 (p = 6, 12, 18, 30, ...) too, whose
    families hold at most two hits off the zero shift.  The console program
    keeps its own condition and refuses those periods: it asks for a prime
    of the form 3m + 2.

    Examples
    --------
    >>> hopsim.hcc(4, 1).hop_values
    array([0, 2, 1, 3], dtype=int32)
    >>> hopsim.hcc(4, 1).label
    'HCC 1'
    """
    return _core.hcc(period, index)


def _extended_doc(what: str, period: str, index: str, family: str, example: str) -> str:
    return f"""{what}

    Parameters
    ----------
    multiplicity : int
        The number of blocks, from 1 to ``period``.
    period : int
        The period of a block{period}.
    index : int
        The index of block 0, from 0 to {index}.

    Returns
    -------
    Code
        The code, of family ``Family.{family}``.

    Raises
    ------
    ValueError
        For a multiplicity, period or index outside these ranges.
    TypeError
        For an argument that is no integer.

    Examples
    --------
    {example}
    """


def hccx(multiplicity: int, period: int, index: int) -> Code:
    return _core.hccx(multiplicity, period, index)


def hccsx(multiplicity: int, period: int, index: int) -> Code:
    return _core.hccsx(multiplicity, period, index)


hccx.__doc__ = _extended_doc(
    """The hyperbolic congruence extended code of ``multiplicity`` blocks.

    Block k is the hyperbolic congruence code of index
    ``index + k * (period // multiplicity)``, so the code has
    ``multiplicity * period`` columns and ``period`` hop slots.""",
    ": ``period + 1`` a prime of the form 3m + 2,\n        as the console asks",
    "``period // multiplicity``, so that\n        every block is a code of the family of its own",
    "HCCX",
    """>>> hopsim.hccx(2, 4, 1).hop_values
    array([0, 2, 1, 3, 2, 3, 0, 1], dtype=int32)""")
hccsx.__doc__ = _extended_doc(
    """The hyperbolic congruence shift extended code of ``multiplicity`` blocks.

    Block 0 is ``hcc(period, index)``; block q is block 0 rotated left by q
    columns and raised by one slot (modulo ``period``).""",
    ", as for :func:`hccx`", "``period``", "HCCSX",
    """>>> hopsim.hccsx(2, 4, 1).hop_values
    array([0, 2, 1, 3, 3, 2, 0, 1], dtype=int32)""")


def _generator(seed: Seed):
    """The numpy generator a seed stands for, None for the C library's rand."""
    if seed is None or isinstance(seed, (np.random.Generator, np.random.RandomState)):
        return seed
    if isinstance(seed, (int, np.integer)) and not isinstance(seed, bool):
        return np.random.default_rng(seed)
    raise TypeError("a seed is an int, a numpy Generator or RandomState, or None, "
                    f"not {type(seed).__name__}")


def _draws(seed: Seed):
    """A callable(count) giving count generator values in 0 ... 2^31 - 1, or None for the C
    library's rand; the core calls it once the code's size is known to be sound."""
    generator = _generator(seed)
    if generator is None:
        return None
    if isinstance(generator, np.random.RandomState):
        return lambda count: generator.randint(0, 2**31, size=count, dtype=np.int64)
    return lambda count: generator.integers(0, 2**31, size=count, dtype=np.int64)


_SEED_DOC = """seed : int, numpy.random.Generator or numpy.random.RandomState, optional
        Makes the code reproducible: one value in 0 ... 2^31 - 1 is drawn
        per column.  With None the values come from the C library's unseeded
        generator, as the console program draws them."""


def pn(period: int, slots: int, seed: Seed = None) -> Code:
    """A pseudo-random code: every column draws its slot independently.

    Column c takes floor(slots * r / 2^31) for the next generator value r,
    so slots may repeat.

    Parameters
    ----------
    period : int
        The number of columns.
    slots : int
        The number of hop slots.
    {seed}

    Returns
    -------
    Code
        The code, of family ``Family.PN``.

    Raises
    ------
    ValueError
        For a period or a number of slots below 1.
    TypeError
        For a seed of another type.

    Examples
    --------
    >>> a = hopsim.pn(6, 4, seed=7)
    >>> a == hopsim.pn(6, 4, seed=np.random.default_rng(7))
    True
    >>> a.period, a.slots, a.label
    (6, 4, 'PN')
    """
    return _core.pn(period, slots, _draws(seed))


def pnf(period: int, slots: int, seed: Seed = None) -> Code:
    """A pseudo-random full code: the slots are drawn without repetition.

    Column c draws e in 0 ... slots - c - 1 and takes the free slot at
    position e among the free slots in ascending order.

    Parameters
    ----------
    period : int
        The number of columns.
    slots : int
        The number of hop slots, at least ``period``.
    {seed}

    Returns
    -------
    Code
        The code, of family ``Family.PNF``.

    Raises
    ------
    ValueError
        For fewer slots than columns.
    TypeError
        For a seed of another type.

    Examples
    --------
    >>> code = hopsim.pnf(5, 5, seed=np.random.RandomState(1))
    >>> sorted(code.hop_values.tolist())
    [0, 1, 2, 3, 4]
    """
    return _core.pnf(period, slots, _draws(seed))


pn.__doc__ = pn.__doc__.format(seed=_SEED_DOC)
pnf.__doc__ = pnf.__doc__.format(seed=_SEED_DOC)


def _family_doc(what: str, returns: str, example: str) -> str:
    return f"""{what}

    Returns
    -------
    list of Code
        {returns}

    Raises
    ------
    ValueError
        For the arguments the code constructor refuses.
    TypeError
        For an argument that is no integer.

    Examples
    --------
    {example}
    """


def hcc_family(period: int) -> list[Code]:
    return _core.hcc_family(period)


def hccx_family(multiplicity: int, period: int) -> list[Code]:
    return _core.hccx_family(multiplicity, period)


def hccsx_family(multiplicity: int, period: int) -> list[Code]:
    return _core.hccsx_family(multiplicity, period)


def _numbered(codes: list[Code], name: str) -> list[Code]:
    return [_set_label(code, f"{name} {k}") for k, code in enumerate(codes, 1)]


def pn_family(count: int, period: int, slots: int, seed: Seed = None) -> list[Code]:
    return _numbered(_core.pn_family(count, period, slots, _draws(seed)), "PN")


def pnf_family(count: int, period: int, slots: int, seed: Seed = None) -> list[Code]:
    return _numbered(_core.pnf_family(count, period, slots, _draws(seed)), "PNF")


hcc_family.__doc__ = _family_doc(
    """The hyperbolic congruence codes of a period: indices 1 ... period.

    Parameters
    ----------
    period : int
        The period, as for :func:`hcc`.""",
    "``hcc(period, a)`` for a = 1 ... period, for every prime ``period + 1``.",
    """>>> [code.label for code in hopsim.hcc_family(4)]
    ['HCC 1', 'HCC 2', 'HCC 3', 'HCC 4']""")
_EXTENDED_PARAMETERS = """

    Parameters
    ----------
    multiplicity : int
        The number of blocks of each code.
    period : int
        The period of a block, as for :func:`hcc`."""
hccx_family.__doc__ = _family_doc(
    "The extended codes the console's family uses: indices 1 ... period // multiplicity."
    + _EXTENDED_PARAMETERS,
    "``hccx(multiplicity, period, a)`` for a = 1 ... period // multiplicity.",
    """>>> len(hopsim.hccx_family(2, 10))
    5""")
hccsx_family.__doc__ = _family_doc(
    "The shift extended codes of indices 1 ... period // multiplicity." + _EXTENDED_PARAMETERS,
    "``hccsx(multiplicity, period, a)`` for a = 1 ... period // multiplicity.",
    """>>> [code.index for code in hopsim.hccsx_family(3, 10)]
    [1, 2, 3]""")
_RANDOM_PARAMETERS = """

    Parameters
    ----------
    count : int
        The number of codes.
    period, slots : int
        The size of every code.
    seed : int, numpy.random.Generator or numpy.random.RandomState, optional
        One generator, drawn from code after code; None for the C
        library's generator."""
pn_family.__doc__ = _family_doc(
    "``count`` pseudo-random codes drawn one after the other from one generator."
    + _RANDOM_PARAMETERS,
    'The codes, labelled ``"PN 1"`` ... ``"PN count"``.',
    """>>> [code.label for code in hopsim.pn_family(2, 9, 5, seed=1)]
    ['PN 1', 'PN 2']""")
pnf_family.__doc__ = _family_doc(
    "``count`` pseudo-random full codes drawn one after the other from one generator."
    + _RANDOM_PARAMETERS,
    'The codes, labelled ``"PNF 1"`` ... ``"PNF count"``.',
    """>>> len(hopsim.pnf_family(3, 6, 9, seed=np.random.default_rng(2)))
    3""")


# --------------------------------------------------- classic constructions

def _prime_code_size(p, slots_less: int) -> int:
    """The prime ``p`` of a construction of p - slots_less columns and slots, its size checked
    before anything is built."""
    p = _whole(p, "p")
    _core.require_code_size(p - slots_less, p - slots_less)
    return p


def welch_costas(p: int, g: int) -> Code:
    """The Welch-Costas array of a prime and a primitive root modulo it.

    Column i (i = 0 ... p - 2) occupies slot (g^i mod p) - 1: p - 1 columns
    and p - 1 slots, every slot once.  Any two of its pulses differ by a
    displacement no other pair shares, so every shift but the zero shift
    gives at most one auto hit.

    Parameters
    ----------
    p : int
        A prime.
    g : int
        A primitive root modulo p.

    Returns
    -------
    Code
        The array as a code of family ``Family.NONE`` and index g, labelled
        ``"Welch-Costas g"``.

    Raises
    ------
    ValueError
        When p is not a prime or g not a primitive root modulo p.
    TypeError
        For an argument that is no integer.

    Examples
    --------
    >>> code = hopsim.welch_costas(5, 2)
    >>> code.hop_values, code.label
    (array([0, 1, 3, 2], dtype=int32), 'Welch-Costas 2')
    """
    p = _prime_code_size(p, 1)
    g = _whole(g, "g")
    return _set_label(_core.welch_costas(p, g), f"Welch-Costas {g}")


def welch_costas_family(p: int) -> list[Code]:
    """The Welch-Costas arrays of a prime, one per primitive root.

    Parameters
    ----------
    p : int
        A prime.

    Returns
    -------
    list of Code
        ``welch_costas(p, g)`` for the primitive roots g in ascending order.

    Raises
    ------
    ValueError
        When p is not a prime.
    TypeError
        For an argument that is no integer.

    Examples
    --------
    >>> [code.index for code in hopsim.welch_costas_family(7)]
    [3, 5]
    """
    p = _prime_code_size(p, 1)
    return [welch_costas(p, g) for g in _core.primitive_roots(p)]


_DEGREES = {1: "linear", 2: "quadratic", 3: "cubic"}


def _congruence(p: int, a: int, degree: int) -> Code:
    p = _prime_code_size(p, 0)
    a = _whole(a, "a")
    return _set_label(_core.congruence(p, a, degree), f"{_DEGREES[degree]} congruence {a}")


def _congruence_doc(degree: int, example: str) -> str:
    power = {1: "k", 2: "k^2", 3: "k^3"}[degree]
    return f"""The {_DEGREES[degree]} congruence code of a prime: slot a * {power} mod p.

    Column k (k = 0 ... p - 1) occupies slot a * {power} mod p: p columns
    and p slots.

    Parameters
    ----------
    p : int
        A prime.
    a : int
        The multiplier, from 1 to p - 1.

    Returns
    -------
    Code
        The code, of family ``Family.NONE`` and index a, labelled
        ``"{_DEGREES[degree]} congruence a"``.

    Raises
    ------
    ValueError
        When p is not a prime or a lies outside 1 ... p - 1.
    TypeError
        For an argument that is no integer.

    Examples
    --------
    {example}
    """


def linear_congruence(p: int, a: int) -> Code:
    return _congruence(p, a, 1)


def quadratic_congruence(p: int, a: int) -> Code:
    return _congruence(p, a, 2)


def cubic_congruence(p: int, a: int) -> Code:
    return _congruence(p, a, 3)


linear_congruence.__doc__ = _congruence_doc(1, """>>> hopsim.linear_congruence(5, 2).hop_values
    array([0, 2, 4, 1, 3], dtype=int32)""")
quadratic_congruence.__doc__ = _congruence_doc(2, """>>> hopsim.quadratic_congruence(5, 1).hop_values
    array([0, 1, 4, 4, 1], dtype=int32)""")
cubic_congruence.__doc__ = _congruence_doc(3, """>>> hopsim.cubic_congruence(5, 1).hop_values
    array([0, 1, 3, 2, 4], dtype=int32)""")


def congruence_family(p: int, degree: int) -> list[Code]:
    """The p - 1 congruence codes of a prime and a degree.

    Parameters
    ----------
    p : int
        A prime.
    degree : int
        1, 2 or 3: the linear, quadratic or cubic codes.

    Returns
    -------
    list of Code
        The codes a * k^degree mod p for a = 1 ... p - 1.

    Raises
    ------
    ValueError
        When p is not a prime or the degree is not 1, 2 or 3.
    TypeError
        For an argument that is no integer.

    Examples
    --------
    >>> [code.label for code in hopsim.congruence_family(3, 2)]
    ['quadratic congruence 1', 'quadratic congruence 2']
    """
    degree = _whole(degree, "degree")
    if degree not in _DEGREES:
        raise ValueError(f"degree must be 1, 2 or 3, not {degree}")
    p = _prime_code_size(p, 0)
    return [_congruence(p, a, degree) for a in range(1, p)]


# ------------------------------------------------------------------- hits

_PAIR_RAISES = """Raises
    ------
    ValueError
        With ``periodic`` for codes of different periods.
    TypeError
        When a or b is no Code."""
_PERIODIC_DOC = """periodic : bool, optional
        False (the default): shifts never wrap around.  True: both codes
        have one period np and the time shift is taken modulo np (b's column
        c - h is read as (c - h) mod np), as an asynchronous user sees a code
        that repeats frame after frame; the slot shift never wraps."""


def hit_matrix(a: Code, b: Code, periodic: bool = False) -> np.ndarray:
    """The hits of code b against code a under every relative shift.

    The cell of shift (v, h) counts the columns c and slots r at which a
    occupies (r, c) and b occupies (r - v, c - h), that is b moved h frames
    later and v slots higher.

    Parameters
    ----------
    a, b : Code
        The two codes (the same code twice for the auto hits).
    {periodic}

    Returns
    -------
    numpy.ndarray
        int32, in Fortran order (the counts of one horizontal shift lie
        together).  Aperiodic: of shape
        ``(a.slots + b.slots - 1, a.period + b.period - 1)``, shift (v, h) at
        ``[v + b.slots - 1, h + b.period - 1]``.  Periodic: of shape
        ``(a.slots + b.slots - 1, np)``, shift (v, h) at ``[v + b.slots - 1, h]``
        for h = 0 ... np - 1.

    {raises}
    KeyboardInterrupt
        On Ctrl-C during a long matrix.

    See Also
    --------
    shifts : The shifts along both axes.
    hit_stats : The three figures of the matrix, without building it.

    Notes
    -----
    A long matrix is filled on every core without the GIL.

    Examples
    --------
    >>> code = hopsim.hcc(4, 1)
    >>> m = hopsim.hit_matrix(code, code)
    >>> m.shape, int(m[3, 3])
    ((7, 7), 4)
    >>> hopsim.hit_matrix(code, code, periodic=True).shape
    (7, 4)
    """
    return _core.hit_matrix(a, b, periodic)


def hit_stats(a: Code, b: Code, periodic: bool = False) -> HitStats:
    """The three figures of ``hit_matrix(a, b, periodic)``, computed without the matrix.

    Parameters
    ----------
    a, b : Code
        The two codes.
    {periodic}

    Returns
    -------
    HitStats
        ``(maximum, submaximum, mean)``: the largest count (the zero shift
        included), the largest count strictly below it (0 if none), and the
        mean of the non-zero counts (0.0 if none).

    {raises}

    Examples
    --------
    >>> hopsim.hit_stats(hopsim.hcc(4, 1), hopsim.hcc(4, 2))
    HitStats(maximum=2, submaximum=1, mean=1.1428571428571428)
    """
    return _core.hit_stats(a, b, periodic)


hit_matrix.__doc__ = hit_matrix.__doc__.format(periodic=_PERIODIC_DOC, raises=_PAIR_RAISES)
hit_stats.__doc__ = hit_stats.__doc__.format(periodic=_PERIODIC_DOC, raises=_PAIR_RAISES)


HitStats.__doc__ = """The three figures of a pair of codes, a named tuple.

Attributes
----------
maximum : int
    The largest hit count over every shift, the zero shift included.
submaximum : int
    The largest count strictly below the maximum, 0 if there is none.
mean : float
    The mean of the non-zero counts, 0.0 if there is none.
"""


def shifts(a: Code, b: Code, periodic: bool = False) -> tuple[np.ndarray, np.ndarray]:
    """The shifts along the axes of ``hit_matrix(a, b, periodic)``.

    Parameters
    ----------
    a, b : Code
        The two codes.
    periodic : bool, optional
        The axes of the periodic matrix (both codes of one period).

    Returns
    -------
    vertical : numpy.ndarray
        The vertical shift of every row: ``1 - b.slots + r`` for row r.
    horizontal : numpy.ndarray
        The horizontal shift of every column: ``1 - b.period + c``, or with
        ``periodic`` the time shift c = 0 ... np - 1.

    {raises}

    Examples
    --------
    >>> vertical, horizontal = hopsim.shifts(hopsim.hcc(4, 1), hopsim.pn(2, 3, seed=1))
    >>> vertical.tolist(), horizontal.tolist()
    ([-2, -1, 0, 1, 2, 3], [-1, 0, 1, 2, 3])
    >>> hopsim.shifts(hopsim.hcc(4, 1), hopsim.hcc(4, 2), periodic=True)[1].tolist()
    [0, 1, 2, 3]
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


shifts.__doc__ = shifts.__doc__.format(raises=_PAIR_RAISES)


class _Bar:
    """The fallback progress display without tqdm: one line on standard error."""

    def __init__(self, total: int, unit: str = "pair"):
        self.total = total
        self.unit = unit

    def update(self, done: int) -> None:
        sys.stderr.write(f"\r{done}/{self.total} {self.unit}s")
        sys.stderr.flush()

    def close(self) -> None:
        sys.stderr.write("\n")


def _progress_bar(total: int, unit: str = "pair"):
    import warnings

    try:
        # A widget in a notebook, a text bar in a terminal or where the notebook lacks
        # ipywidgets (of which tqdm would warn).
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            from tqdm.auto import tqdm
    except ImportError:
        return _Bar(total, unit)
    # Counts of millions of pairs or bits read as 1.23M, their rate as 183.59Mpair/s.
    bar = tqdm(total=total, unit=unit, unit_scale=True, file=sys.stderr)

    class _Tqdm:
        def update(self, done: int) -> None:
            bar.update(done - bar.n)

        def close(self) -> None:
            bar.close()

    return _Tqdm()


class _Reporter:
    """Turns the ``progress`` argument into the callable(done, total) the core calls.

    The bar is made at the start when the total is known here, else at the core's first call.
    """

    def __init__(self, progress: Progress, total: Optional[int] = None, unit: str = "pair"):
        self.unit = unit
        self.wanted = _arguments.progress(progress) is True
        self.bar = _progress_bar(total, unit) if self.wanted and total is not None else None
        self.call = progress if callable(progress) else None

    def __call__(self, done: int, total: int) -> None:
        if self.wanted and self.bar is None:
            self.bar = _progress_bar(total, self.unit)
        if self.bar is not None:
            self.bar.update(done)
        if self.call is not None:
            self.call(done, total)

    def active(self):
        return self if (self.wanted or self.call is not None) else None

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()


class HitTable(_core.HitTable):
    """The figures of every pair of two code lists, with the codes' labels.

    A named tuple ``(maximum, submaximum, mean)`` of three arrays of shape
    (rows, columns): entry [i, j] holds the figures of row code i against
    column code j, as :func:`hit_stats` gives them.

    Attributes
    ----------
    maximum, submaximum : numpy.ndarray
        int32: the largest count of each pair and the largest below it.
    mean : numpy.ndarray
        float64: the mean of the non-zero counts of each pair.
    rows, columns : tuple of Code
        The codes of the rows and of the columns.
    row_labels, column_labels : tuple of str
        Their labels (:attr:`Code.label`), ``"code i"`` for a code without
        one (i its position in its list).

    Examples
    --------
    >>> table = hopsim.hit_table(hopsim.hcc_family(4))
    >>> table.row_labels[:2], int(table.maximum[0, 0])
    (('HCC 1', 'HCC 2'), 4)
    """

    # What a table made by the tuple's own _make or _replace holds: no codes.
    rows: tuple = ()
    columns: tuple = ()

    def __new__(cls, maximum, submaximum, mean, rows: Sequence[Code] = (),
                columns: Optional[Sequence[Code]] = None):
        table = super().__new__(cls, maximum, submaximum, mean)
        table.rows = tuple(rows)
        table.columns = table.rows if columns is None else tuple(columns)
        return table

    @property
    def row_labels(self) -> tuple[str, ...]:
        return _labels(self.rows, self.maximum.shape[0])

    @property
    def column_labels(self) -> tuple[str, ...]:
        return _labels(self.columns, self.maximum.shape[1])

    def to_pandas(self):
        """The table as a pandas DataFrame of one row per pair.

        Returns
        -------
        pandas.DataFrame
            Columns ``row`` and ``column`` (the two codes' labels),
            ``maximum``, ``submaximum`` and ``mean``; the pairs in the order
            of the table (row code by row code).

        Raises
        ------
        ImportError
            Without pandas.

        Examples
        --------
        >>> frame = hopsim.hit_table(hopsim.hcc_family(4)).to_pandas()
        >>> frame.iloc[1].tolist()
        ['HCC 1', 'HCC 2', 2, 1, 1.1428571428571428]
        """
        try:
            import pandas
        except ImportError as missing:
            raise ImportError("HitTable.to_pandas needs pandas (Debian: python3-pandas)") \
                from missing
        rows, columns = np.indices(self.maximum.shape)
        return pandas.DataFrame({
            "row": np.array(self.row_labels, dtype=object)[rows.ravel()],
            "column": np.array(self.column_labels, dtype=object)[columns.ravel()],
            "maximum": self.maximum.ravel(),
            "submaximum": self.submaximum.ravel(),
            "mean": self.mean.ravel(),
        })

    def _repr_png_(self) -> Optional[bytes]:
        from . import plot

        return _png(lambda ax: plot.table(self, ax=ax))

    def _repr_html_(self) -> str:
        import html

        shape = self.maximum.shape
        summary = (f"<p>HitTable of {shape[0]} &times; {shape[1]} pairs" +
                   (f": maximum {int(self.maximum.max())}, mean of the means "
                    f"{float(self.mean.mean()):.4g}" if self.maximum.size else "") + "</p>")
        if not 0 < max(shape) <= _HTML_TABLE:
            return summary
        head = "".join(f"<th>{html.escape(label)}</th>" for label in self.column_labels)
        body = []
        for i, label in enumerate(self.row_labels):
            cells = "".join(
                f"<td>{self.maximum[i, j]} / {self.submaximum[i, j]} / {self.mean[i, j]:.3g}</td>"
                for j in range(shape[1]))
            body.append(f"<tr><th>{html.escape(label)}</th>{cells}</tr>")
        return (f"{summary}<table><caption>maximum / submaximum / mean</caption>"
                f"<tr><th></th>{head}</tr>{''.join(body)}</table>")


_HTML_TABLE = 12


def _labels(codes: Sequence[Code], count: int) -> tuple[str, ...]:
    if len(codes) != count:
        return tuple(f"code {i}" for i in range(count))
    return tuple(code.label or f"code {i}" for i, code in enumerate(codes))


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

    Parameters
    ----------
    rows : iterable of Code
        The codes of the rows.
    columns : iterable of Code, optional
        The codes of the columns; None for the auto table of ``rows``
        against itself.
    threads : int, optional
        The number of threads (all cores by default; a number above the
        machine's cores is taken as all of them); the pairs are computed
        without holding the GIL.
    progress : callable or bool, optional
        A callable(done, total) called a few times a second from this
        thread, or True for a progress bar (``tqdm.auto``, a widget in a
        notebook, when tqdm is installed).
    periodic : bool, optional
        The figures of ``hit_stats(a, b, periodic=True)``: every pair has one
        period and the time shift is taken modulo it.

    Returns
    -------
    HitTable
        Three arrays of shape (len(rows), len(columns)): ``maximum`` and
        ``submaximum`` (int32) and ``mean`` (float64), entry [i, j] equal to
        ``hit_stats(rows[i], columns[j])``, with the codes and their labels.

    Raises
    ------
    TypeError
        When a list holds something else than Codes, or ``progress`` is
        neither a callable nor a bool.
    ValueError
        For a number of threads below 1, or with ``periodic`` for a pair of
        codes of different periods.
    KeyboardInterrupt
        On Ctrl-C, within a second; an exception raised by the progress
        callable likewise stops the table and propagates.

    Examples
    --------
    >>> table = hopsim.hit_table(hopsim.hcc_family(10), threads=2)
    >>> table.maximum.shape, int(table.maximum.diagonal().min())
    ((10, 10), 10)
    >>> table.column_labels[-1]
    'HCC 10'
    """
    row_codes = _codes(rows, "rows")
    column_codes = None if columns is None else _codes(columns, "columns")
    count = len(row_codes) * len(row_codes if column_codes is None else column_codes)
    reporter = _Reporter(progress, count)
    try:
        table = _core.hit_table(row_codes, column_codes, threads, reporter.active(), periodic)
    finally:
        reporter.close()
    return HitTable(*table, rows=row_codes, columns=column_codes)


# ------------------------------------------------- sequences and pulses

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


Monocycle.__doc__ = """A Gaussian monocycle, sampled; made by :func:`monocycle`.

``len(pulse)`` is its number of samples and ``np.asarray(pulse)`` gives them.
"""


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
    _core.set_trace(enabled)


# ----------------------------------------------------------------- sweeps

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
    reporter = _Reporter(progress)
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


# -------------------------------------------------------- further concepts
# The code search and the link simulation are modules of their own (search.py and link.py, over
# the core's register_search and register_link); each is imported here, after everything they
# may use from this module, and adds its names to __all__.
from .link import (LinkBER, LinkBERExact, link_ber, link_ber_exact,  # noqa: E402  (needs the
                   link_ber_gaussian, link_ber_random_codes)         # names above)
from .channels import (ChannelFigures, ChannelRealisation, ChannelStats, channel,  # noqa: E402
                       channel_figures, channel_stats)
from .pulses import GaussianPulse, fcc_indoor_mask, pulse_correlation  # noqa: E402
