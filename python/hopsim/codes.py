"""The codes: the compiled Code with its labels, pickling and pictures, and the
constructors of the five families of the console program and their whole
families."""

import enum
import io
from typing import Optional, Union

import numpy as np

from . import _arguments, _core


Seed = Union[None, int, np.integer, np.random.Generator, np.random.RandomState]


# The identifiers are the library's, as the core hands them out.
Family = enum.IntEnum("Family", _core._family_ids, module="hopsim", qualname="Family")
Family.__doc__ = """The family a code was built as (the identifiers of the console program).

``NONE`` is a code built from its hop values or by one of the classic
constructions (Welch-Costas, congruence codes).
"""


def _set_label(code: "Code", label: Optional[str]) -> "Code":
    if label is not None:
        if not isinstance(label, str):
            raise TypeError(f"a label is a str, not {type(label).__name__}")
        object.__setattr__(code, "_label", label)
    return code


def _restore_code(hops, slots, family, index, label=None) -> "Code":
    """The code a pickle holds, every value checked as Code checks it."""
    return _set_label(_core._with_labels(hops, slots, family, index), label)


def _title(code: "Code") -> str:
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


_HTML_CELLS = 4096


def _code_key(code) -> tuple:
    """What two equal codes share: period, slots and hop values."""
    return (code.period, code.slots, code.hop_values.tobytes())


class Code(_core.Code):
    """An immutable time-hopping code.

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

    __module__ = "hopsim"

    def __init__(self, hops, slots, label: Optional[str] = None) -> None:
        super().__init__(hops, slots)
        _set_label(self, label)

    def __setattr__(self, name: str, value: object) -> None:
        raise AttributeError(f"a Code is immutable: {name} cannot be set")

    # Every protocol pickles a code by its values and label, and unpickling checks them.
    def __reduce__(self):
        return _restore_code, (tuple(self.hop_values.tolist()), self.slots, self._family_id,
                               self.index, self.__dict__.get("_label"))

    @property
    def family(self) -> Family:
        """The Family the code was built as (Family.NONE for any other)."""
        return Family(self._family_id)

    @property
    def label(self) -> Optional[str]:
        """The name of the code in tables and pictures, or None.

        The label given at construction; else ``"HCC 3"`` for the hyperbolic
        congruence code of index 3 (likewise for the other families, ``"PN"`` for a
        pseudo-random code without an index); else None."""
        given = self.__dict__.get("_label")
        if given is not None:
            return given
        if self.family == Family.NONE:
            return None
        return f"{self.family.name} {self.index}" if self.index else self.family.name

    def __eq__(self, other: object):
        if not isinstance(other, _core.Code):
            return NotImplemented
        return _code_key(self) == _code_key(other)

    def __hash__(self) -> int:
        return hash(_code_key(self))

    def __repr__(self) -> str:
        hops = self.hop_values.tolist()
        shown = ", ".join(map(str, hops[:16])) + (", ..." if len(hops) > 16 else "")
        labels = ""
        if self.family != Family.NONE:
            labels = f", family={self.family.name}, index={self.index}"
        if "_label" in self.__dict__:
            labels += f", label={self.__dict__['_label']!r}"
        return f"Code([{shown}], slots={self.slots}{labels})"

    def _repr_png_(self) -> Optional[bytes]:
        from . import plot

        return _png(lambda ax: plot.grid(self, ax=ax))

    def _repr_html_(self) -> Optional[str]:
        """The grid as a table of small squares, highest slot first; None for a large code."""
        import html

        if self.period * self.slots > _HTML_CELLS:
            return None
        square = "width:6px;height:6px;padding:0;border:1px solid #ddd;"
        grid = self.grid()
        lines = []
        for slot in range(self.slots - 1, -1, -1):
            cells = "".join(f'<td style="{square}background:{"#000" if on else "#fff"}"></td>'
                            for on in grid[slot])
            lines.append(f"<tr>{cells}</tr>")
        caption = html.escape(_title(self))
        return (f'<table style="border-collapse:collapse"><caption>{caption}</caption>'
                f'{"".join(lines)}</table>')


# Every code the core builds is handed out as a Code of the package.
_core._use_code_class(Code)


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


def _draws(seed: Seed):
    """A callable(count) giving count generator values in 0 ... 2^31 - 1, of a generator of
    this call's own (threads that draw at once do not mix their draws); the core calls it once
    the code's size is known to be sound."""
    if isinstance(seed, (np.random.Generator, np.random.RandomState)):
        generator = seed
    else:
        generator = np.random.default_rng(_arguments.seed(seed))
    if isinstance(generator, np.random.RandomState):
        return lambda count: generator.randint(0, 2**31, size=count, dtype=np.int64)
    return lambda count: generator.integers(0, 2**31, size=count, dtype=np.int64)


_SEED_DOC = _arguments.SEED_DOC.replace("seed : int, optional", """seed : int, numpy.random.Generator or numpy.random.RandomState, optional""") + """
        One value in 0 ... 2^31 - 1 is drawn per column; a numpy Generator
        or RandomState is drawn from as it stands."""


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
        For a period or a number of slots below 1, or a seed outside its range.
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
        For fewer slots than columns, or a seed outside its range.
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
    {seed}
        One generator is drawn from code after code.""".replace("{seed}", _SEED_DOC)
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


# A code's pickle names its restorer as the package's, so that it loads wherever hopsim does.
_restore_code.__module__ = "hopsim"
