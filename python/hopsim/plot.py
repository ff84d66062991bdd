"""Pictures of codes, hit matrices, tables and sweeps with matplotlib.

Every function draws on the Axes it is given (a new figure's Axes when None) and returns it,
so pictures combine in subplots and notebooks alike.
"""

from __future__ import annotations

from typing import Optional, Union

import numpy as np

from . import Code, HitTable, HopsSweep, MultiplicitySweep, hit_matrix, shifts

__all__ = ["grid", "hits", "hits3d", "table", "sweep"]


def _axes(ax, projection: Optional[str] = None):
    if ax is not None:
        return ax
    import matplotlib.pyplot as plt

    figure = plt.figure()
    return figure.add_subplot(projection=projection)


def grid(code: Code, ax=None, title: Optional[str] = None):
    """The code as a grid: one dark cell per pulse, time frames across, hop slots up."""
    ax = _axes(ax)
    ax.imshow(code.grid(), origin="lower", cmap="Greys", vmin=0, vmax=1, aspect="equal",
              interpolation="nearest",
              extent=(-0.5, code.period - 0.5, -0.5, code.slots - 0.5))
    ax.set_xlabel("time frame")
    ax.set_ylabel("hop slot")
    ax.set_title(title if title is not None else repr(code) if code.period <= 8 else
                 f"{code.family.name} code, period {code.period}, {code.slots} slots")
    return ax


def _matrix_and_axes(a: Code, b: Optional[Code]):
    b = a if b is None else b
    vertical, horizontal = shifts(a, b)
    return hit_matrix(a, b), vertical, horizontal


def hits(a: Code, b: Optional[Code] = None, ax=None, title: Optional[str] = None):
    """The hit matrix of b against a (a against itself when b is None) as a heat map over the
    horizontal and vertical shifts."""
    ax = _axes(ax)
    matrix, vertical, horizontal = _matrix_and_axes(a, b)
    image = ax.imshow(matrix, origin="lower", cmap="viridis", interpolation="nearest",
                      aspect="auto",
                      extent=(horizontal[0] - 0.5, horizontal[-1] + 0.5,
                              vertical[0] - 0.5, vertical[-1] + 0.5))
    ax.figure.colorbar(image, ax=ax, label="hits")
    ax.set_xlabel("horizontal shift (frames)")
    ax.set_ylabel("vertical shift (slots)")
    ax.set_title(title if title is not None else
                 "auto-hit matrix" if b is None or b is a else "cross-hit matrix")
    return ax


def hits3d(a: Code, b: Optional[Code] = None, ax=None, title: Optional[str] = None):
    """The hit matrix as 3-D bars, one bar per shift with at least one hit (ax needs a 3-D
    projection; a new one is made when None)."""
    matrix, vertical, horizontal = _matrix_and_axes(a, b)
    rows, columns = np.nonzero(matrix)
    if not rows.size:
        raise ValueError("the codes never hit (a code without pulses): there are no bars to draw")
    ax = _axes(ax, projection="3d")
    heights = matrix[rows, columns]
    import matplotlib.cm as cm

    colours = cm.viridis(heights / heights.max())
    ax.bar3d(horizontal[columns] - 0.4, vertical[rows] - 0.4, np.zeros(heights.size), 0.8, 0.8,
             heights, color=colours, shade=True)
    ax.set_xlabel("horizontal shift")
    ax.set_ylabel("vertical shift")
    ax.set_zlabel("hits")
    ax.set_title(title if title is not None else "hit matrix")
    return ax


def table(figures: Union[HitTable, np.ndarray], ax=None, figure: str = "maximum",
          title: Optional[str] = None):
    """One figure of a hit table (``maximum``, ``submaximum`` or ``mean``, or any 2-D array)
    as a heat map, row codes down and column codes across, each cell labelled when few."""
    ax = _axes(ax)
    values = np.asarray(getattr(figures, figure) if isinstance(figures, HitTable) else figures)
    image = ax.imshow(values, cmap="magma", interpolation="nearest", aspect="auto")
    ax.figure.colorbar(image, ax=ax, label=figure)
    if values.size <= 144:
        for (i, j), value in np.ndenumerate(values):
            ax.text(j, i, f"{value:g}", ha="center", va="center", fontsize=7, color="grey")
    ax.set_xlabel("column code")
    ax.set_ylabel("row code")
    ax.set_title(title if title is not None else f"{figure} hits of every pair")
    return ax


def sweep(result: Union[HopsSweep, MultiplicitySweep], ax=None, normalised: bool = True,
          title: Optional[str] = None):
    """The averages of a sweep against the number of hops or the multiplicity; with
    ``normalised`` the mean divided by the period (the console's NAV curve) on a second axis."""
    ax = _axes(ax)
    if isinstance(result, HopsSweep):
        x, periods, label = result.hops, result.hops, "number of hops"
    else:
        x, periods, label = result.multiplicity, result.period, "multiplicity"
    ax.plot(x, result.maximum, "o-", label="maximum")
    ax.plot(x, result.submaximum, "s-", label="submaximum")
    ax.plot(x, result.mean, "^-", label="mean")
    ax.set_xlabel(label)
    ax.set_ylabel("average hits")
    ax.legend(loc="upper left")
    if normalised and len(x):
        other = ax.twinx()
        other.plot(x, result.mean / periods, "k--", label="mean / period")
        other.set_ylabel("mean hits / period")
        other.legend(loc="upper right")
    ax.set_title(title if title is not None else f"hit averages against the {label}")
    return ax
