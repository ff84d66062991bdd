"""The classic constructions of codes from a prime: Welch-Costas arrays and the
linear, quadratic and cubic congruence codes, one code or a whole family."""

from . import _core
from ._arguments import whole as _whole
from .codes import Code
from .codes import _set_label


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
    return _welch_costas(_prime_code_size(p, 1), _whole(g, "g"))


def _welch_costas(p: int, g: int) -> Code:
    """welch_costas of a prime whose size is checked already."""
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
    # One size check for the family: every array has the same p - 1 columns.
    p = _prime_code_size(p, 1)
    return [_welch_costas(p, g) for g in _core.primitive_roots(p)]


_DEGREES = {1: "linear", 2: "quadratic", 3: "cubic"}


def _congruence(p: int, a: int, degree: int) -> Code:
    """The congruence code of a prime whose size is checked already."""
    return _set_label(_core.congruence(p, a, degree), f"{_DEGREES[degree]} congruence {a}")


def _one_congruence(p, a, degree: int) -> Code:
    return _congruence(_prime_code_size(p, 0), _whole(a, "a"), degree)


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
    return _one_congruence(p, a, 1)


def quadratic_congruence(p: int, a: int) -> Code:
    return _one_congruence(p, a, 2)


def cubic_congruence(p: int, a: int) -> Code:
    return _one_congruence(p, a, 3)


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
    # The library refuses a degree other than 1, 2 or 3, naming it.
    degree = _whole(degree, "degree")
    # One size check for the family: every code has the same p columns.
    p = _prime_code_size(p, 0)
    return [_congruence(p, a, degree) for a in range(1, p)]
