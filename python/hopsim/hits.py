"""The hits of two codes (their hit matrix, shifts and three figures) and the
table of the figures of every pair of two code lists."""

from typing import Iterable, Optional, Sequence

import numpy as np

from . import _arguments, _core
from ._arguments import Progress, Reporter
from ._core import HitStats
from .codes import Code, _png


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
    return _core.hit_matrix(a, b, _arguments.flag(periodic, "periodic"))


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
    return _core.hit_stats(a, b, _arguments.flag(periodic, "periodic"))


hit_matrix.__doc__ = hit_matrix.__doc__.format(periodic=_PERIODIC_DOC, raises=_PAIR_RAISES)
hit_stats.__doc__ = hit_stats.__doc__.format(periodic=_PERIODIC_DOC, raises=_PAIR_RAISES)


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
    for code, name in ((a, "a"), (b, "b")):
        if not isinstance(code, _core.Code):
            raise TypeError(f"{name} must be a Code, not {type(code).__name__}")
    vertical = np.arange(1 - b.slots, a.slots)
    if _arguments.flag(periodic, "periodic"):
        _core._require_common_period(a, b)
        return vertical, np.arange(a.period)
    return vertical, np.arange(1 - b.period, a.period)


shifts.__doc__ = shifts.__doc__.format(raises=_PAIR_RAISES)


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
    """The codes of an iterable, held in a list; the core refuses what is no Code."""
    return _arguments.listed(codes, what)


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
    periodic = _arguments.flag(periodic, "periodic")
    reporter = Reporter(progress, count)
    try:
        table = _core.hit_table(row_codes, column_codes, threads, reporter.active(), periodic)
    finally:
        reporter.close()
    return HitTable(*table, rows=row_codes, columns=column_codes)


# The public classes read as the package's own: in pickles, reprs and the documentation.
HitTable.__module__ = "hopsim"
