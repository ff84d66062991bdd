"""Pictures of codes, hit matrices, tables and sweeps with matplotlib.

Every function draws on the Axes it is given (a new figure's Axes when None)
and returns it, so pictures combine in subplots and notebooks alike.  Counts
are drawn as counts: one colour per hit count, integer ticks on the colour
bars and on the shift axes.  Titles name the codes by their labels (family
and index, or the label a code was given).
"""

from typing import Optional, Sequence, Union

import numpy as np

from . import _core
from .codes import Code, _title
from .hits import HitTable, hit_matrix, shifts
from .link import LinkBER
from .sweeps import HopsSweep, MultiplicitySweep

__all__ = ["grid", "hits", "hits3d", "table", "sweep", "ber", "caption"]


def _axes(ax, projection: Optional[str] = None):
    if ax is not None:
        return ax
    import matplotlib.pyplot as plt

    # A figure of our own lays itself out, so that no label is clipped.
    figure = plt.figure(layout="constrained")
    return figure.add_subplot(projection=projection)


def _integer_axes(ax, *axes: str) -> None:
    from matplotlib.ticker import MaxNLocator

    for name in axes:
        getattr(ax, f"{name}axis").set_major_locator(MaxNLocator(integer=True))


def _counts_image(ax, values: np.ndarray, cmap: str, label: str, **options):
    """A heat map of counts: one colour per count, the colour bar ticked at whole counts."""
    import matplotlib
    from matplotlib.ticker import MaxNLocator

    low, high = (int(values.min()), int(values.max())) if values.size else (0, 1)
    colours = matplotlib.colormaps[cmap].resampled(high - low + 1)
    image = ax.imshow(values, cmap=colours, vmin=low - 0.5, vmax=high + 0.5,
                      interpolation="nearest", **options)
    bar = ax.figure.colorbar(image, ax=ax, label=label, ticks=MaxNLocator(integer=True))
    bar.minorticks_off()
    return image


def _set_title(ax, text: str) -> None:
    """The title, kept inside the figure and the axes' column of subplots: a title too wide
    for them is broken into two lines between words, then set in a smaller font (down to 7 pt)
    if it is still too wide."""
    title = ax.set_title(text)
    figure = ax.figure
    try:
        renderer = figure.canvas.get_renderer()
    except AttributeError:  # a canvas that cannot measure text: the title as it is
        return
    width = figure.bbox.width
    box = ax.get_position()
    # The title is centred over the axes: each half must fit on its side.
    centre = (box.x0 + box.x1) / 2 * width
    room = 0.96 * 2 * min(centre, width - centre)
    place = ax.get_subplotspec() if hasattr(ax, "get_subplotspec") else None
    if place is not None:
        room = min(room, 0.96 * width / place.get_gridspec().ncols)
    size = title.get_fontsize()

    def needed() -> float:
        return title.get_window_extent(renderer).width

    words = text.split(" ")
    if needed() > room and len(words) > 1 and size * room / needed() < 10:
        middle = len(text) / 2
        k = min(range(1, len(words)), key=lambda k: abs(len(" ".join(words[:k])) - middle))
        title.set_text(" ".join(words[:k]) + "\n" + " ".join(words[k:]))
    if needed() > room:
        title.set_fontsize(max(7.0, size * room / needed()))


def _name(code: Code) -> str:
    return code.label or f"a code of period {code.period}"


def grid(code: Code, ax=None, title: Optional[str] = None):
    """The code as a grid: one dark cell per pulse, time frames across, hop slots up.

    Parameters
    ----------
    code : Code
        The code.
    ax : matplotlib.axes.Axes, optional
        Where to draw; a new figure's when None.
    title : str, optional
        The title; by default the code's label (family and index, or the
        label given) with its period and slots.

    Returns
    -------
    matplotlib.axes.Axes
        The Axes drawn on.

    Raises
    ------
    ImportError
        Without matplotlib.

    Examples
    --------
    >>> ax = hopsim.plot.grid(hopsim.hcc(10, 3))
    >>> ax.get_title()
    'HCC 3: period 10, 10 slots'
    """
    ax = _axes(ax)
    ax.imshow(code.grid(), origin="lower", cmap="Greys", vmin=0, vmax=1, aspect="equal",
              interpolation="nearest",
              extent=(-0.5, code.period - 0.5, -0.5, code.slots - 0.5))
    _integer_axes(ax, "x", "y")
    if max(code.period, code.slots) <= 40:  # thin lines between the cells of a small code
        ax.set_xticks(np.arange(code.period + 1) - 0.5, minor=True)
        ax.set_yticks(np.arange(code.slots + 1) - 0.5, minor=True)
        ax.grid(which="minor", color="0.85", linewidth=0.5)
        ax.tick_params(which="minor", length=0)
    ax.set_xlabel("time frame")
    ax.set_ylabel("hop slot")
    _set_title(ax, title if title is not None else _title(code))
    return ax


def _matrix_and_axes(a: Code, b: Optional[Code], periodic: bool):
    b = a if b is None else b
    vertical, horizontal = shifts(a, b, periodic)
    return hit_matrix(a, b, periodic), vertical, horizontal


def _pair_title(what: str, a: Code, b: Optional[Code], periodic: bool) -> str:
    kind = "periodic " if periodic else ""
    if b is None or b is a:
        return f"{kind}auto {what} of {_name(a)}"
    return f"{kind}cross {what} of {_name(b)} against {_name(a)}"


def hits(a: Code, b: Optional[Code] = None, ax=None, title: Optional[str] = None,
         periodic: bool = False):
    """The hit matrix of b against a as a heat map over the shifts.

    Parameters
    ----------
    a : Code
        The code that stays.
    b : Code, optional
        The code that moves; a itself (the auto hits) when None.
    ax : matplotlib.axes.Axes, optional
        Where to draw; a new figure's when None.
    title : str, optional
        The title; by default one that names both codes.
    periodic : bool, optional
        The periodic hits (both codes of one period): the time shift taken
        modulo the period, 0 ... np - 1 across.

    Returns
    -------
    matplotlib.axes.Axes
        The Axes drawn on; one colour per hit count.

    Raises
    ------
    ValueError
        With ``periodic`` for codes of different periods.
    ImportError
        Without matplotlib.

    Examples
    --------
    >>> ax = hopsim.plot.hits(hopsim.hcc(10, 3), hopsim.hcc(10, 7))
    >>> ax.get_title()
    'cross hits of HCC 7 against HCC 3'
    >>> hopsim.plot.hits(hopsim.hcc(10, 3), periodic=True).get_title()
    'periodic auto hits of HCC 3'
    """
    ax = _axes(ax)
    matrix, vertical, horizontal = _matrix_and_axes(a, b, periodic)
    _counts_image(ax, matrix, "viridis", "hits", origin="lower", aspect="auto",
                  extent=(horizontal[0] - 0.5, horizontal[-1] + 0.5,
                          vertical[0] - 0.5, vertical[-1] + 0.5))
    _integer_axes(ax, "x", "y")
    ax.set_xlabel(f"horizontal shift (frames, modulo {a.period})" if periodic else
                  "horizontal shift (frames)")
    ax.set_ylabel("vertical shift (slots)")
    _set_title(ax, title if title is not None else _pair_title("hits", a, b, periodic))
    return ax


def hits3d(a: Code, b: Optional[Code] = None, ax=None, title: Optional[str] = None,
           periodic: bool = False):
    """The hit matrix as 3-D bars, one bar per shift with at least one hit.

    Parameters
    ----------
    a, b, title, periodic
        As for :func:`hits`.
    ax : mpl_toolkits.mplot3d.axes3d.Axes3D, optional
        Where to draw (it needs a 3-D projection); a new one when None.

    Returns
    -------
    mpl_toolkits.mplot3d.axes3d.Axes3D
        The Axes drawn on.

    Raises
    ------
    ValueError
        When the codes never hit (there are no bars to draw).

    Examples
    --------
    >>> ax = hopsim.plot.hits3d(hopsim.hcc(4, 1))
    >>> ax.name, ax.get_title()
    ('3d', 'auto hit matrix of HCC 1')
    """
    matrix, vertical, horizontal = _matrix_and_axes(a, b, periodic)
    rows, columns = np.nonzero(matrix)
    if not rows.size:
        raise ValueError("the codes never hit (a code without pulses): there are no bars to draw")
    ax = _axes(ax, projection="3d")
    heights = matrix[rows, columns]
    import matplotlib

    colours = matplotlib.colormaps["viridis"](heights / heights.max())
    ax.bar3d(horizontal[columns] - 0.4, vertical[rows] - 0.4, np.zeros(heights.size), 0.8, 0.8,
             heights, color=colours, shade=True)
    _integer_axes(ax, "x", "y", "z")
    ax.set_xlabel("horizontal shift")
    ax.set_ylabel("vertical shift")
    ax.set_zlabel("hits")
    _set_title(ax, title if title is not None else _pair_title("hit matrix", a, b, periodic))
    return ax


def _numbered(labels: Sequence[str]):
    """The common name and the numbers of labels such as "HCC 1", "HCC 2", or None."""
    parts = [label.rpartition(" ") for label in labels]
    names = {name for name, _, _ in parts}
    if len(names) != 1 or not all(number.isdigit() for _, _, number in parts):
        return None
    return names.pop(), [number for _, _, number in parts]


def _code_axis(ax, axis: str, labels: Sequence[str], what: str) -> str:
    """Ticks the codes of one table axis by their family index (or label); returns its name."""
    from matplotlib.ticker import FuncFormatter, MaxNLocator

    numbered = _numbered(labels) if labels else None
    names = numbered[1] if numbered else list(labels)
    if not names:
        return f"{what} code"
    long = not numbered and max(len(name) for name in names) > 3
    # Indices that skip (the primitive roots of Welch-Costas arrays) cannot be read off a
    # sparse axis: a table of few codes ticks each of them.
    skipping = numbered and any(int(b) - int(a) != 1 for a, b in zip(names, names[1:]))
    every = long or (skipping and len(names) <= 32)

    def name_of(position, _):
        k = int(round(position))
        return names[k] if abs(position - k) < 1e-6 and 0 <= k < len(names) else ""

    target = getattr(ax, f"{axis}axis")
    target.set_major_locator(MaxNLocator(integer=True, nbins=len(names) if every else "auto"))
    target.set_major_formatter(FuncFormatter(name_of))
    if long and axis == "x":
        ax.tick_params(axis="x", labelrotation=90)
    return f"{numbered[0]} code" if numbered else f"{what} code"


def _cell_texts(ax, values: np.ndarray, image, integer: bool) -> None:
    """Each cell's figure, in the size the cell allows and a colour that stands out on it."""
    size = ax.figure.get_size_inches() * ax.get_position().size * 72  # points of the axes
    cell = min(size[0] / values.shape[1], size[1] / values.shape[0])
    texts = [str(int(v)) if integer else f"{v:.2g}" for v in values.ravel()]
    widest = max(len(text) for text in texts)
    points = min(10.0, 0.8 * cell / (0.62 * widest), 0.6 * cell)
    if points < 4.5:
        return  # too small to read: the colours tell
    colours = image.cmap(image.norm(values.ravel()))
    for (i, j), text, colour in zip(np.ndindex(values.shape), texts, colours):
        light = 0.299 * colour[0] + 0.587 * colour[1] + 0.114 * colour[2] > 0.5
        ax.text(j, i, text, ha="center", va="center", fontsize=points,
                color="black" if light else "white")


def _codes_name(codes: Sequence[Code], labels: Sequence[str]) -> str:
    numbered = _numbered(labels) if labels else None
    if numbered is None:
        return f"{len(labels)} codes"
    periods = {code.period for code in codes}
    return f"{numbered[0]} codes" + (f" of period {periods.pop()}" if len(periods) == 1 else "")


def table(figures: Union[HitTable, np.ndarray], ax=None, figure: str = "maximum",
          title: Optional[str] = None):
    """One figure of a hit table as a heat map, row codes down and column codes across.

    Parameters
    ----------
    figures : HitTable or numpy.ndarray
        The table (or any 2-D array).
    ax : matplotlib.axes.Axes, optional
        Where to draw; a new figure's when None.
    figure : str
        ``"maximum"``, ``"submaximum"`` or ``"mean"``.
    title : str, optional
        The title; by default one that names the figure and the codes.

    Returns
    -------
    matplotlib.axes.Axes
        The Axes drawn on: counts in one colour each, the axes ticked by the
        codes' family indices (or labels), each cell labelled where it is
        large enough to be read.

    Raises
    ------
    ValueError
        For a figure other than these three.
    ImportError
        Without matplotlib.

    Examples
    --------
    >>> ax = hopsim.plot.table(hopsim.hit_table(hopsim.hcc_family(10)))
    >>> ax.get_title(), ax.get_xlabel()
    ('maximum hits of the HCC codes of period 10', 'HCC code')
    """
    if figure not in _core.HitTable._fields:
        raise ValueError(f'figure is "maximum", "submaximum" or "mean", not {figure!r}')
    ax = _axes(ax)
    labelled = isinstance(figures, HitTable)
    values = np.asarray(getattr(figures, figure) if isinstance(figures, _core.HitTable)
                        else figures)
    integer = np.issubdtype(values.dtype, np.integer)
    if integer:
        image = _counts_image(ax, values, "magma", figure, aspect="auto")
    else:
        image = ax.imshow(values, cmap="magma", interpolation="nearest", aspect="auto")
        ax.figure.colorbar(image, ax=ax, label=figure)
    if values.size:
        _cell_texts(ax, values, image, integer)
    rows = figures.row_labels if labelled else ()
    columns = figures.column_labels if labelled else ()
    ax.set_ylabel(_code_axis(ax, "y", rows, "row"))
    ax.set_xlabel(_code_axis(ax, "x", columns, "column"))
    if title is None:
        title = f"{figure} hits of every pair"
        if labelled:
            row_name = _codes_name(figures.rows, rows)
            title = f"{figure} hits of the {row_name}"
            if figures.columns is not figures.rows:
                title += f" against the {_codes_name(figures.columns, columns)}"
    _set_title(ax, title)
    return ax


def sweep(result: Union[HopsSweep, MultiplicitySweep], ax=None, normalised: bool = True,
          title: Optional[str] = None):
    """The averages of a sweep against the number of hops or the multiplicity.

    Parameters
    ----------
    result : HopsSweep or MultiplicitySweep
        The sweep.
    ax : matplotlib.axes.Axes, optional
        Where to draw; a new figure's when None.
    normalised : bool
        Also the mean divided by the period (the console's NAV curve), on a
        second axis at the right.
    title : str, optional
        The title; by default one that names the swept codes.

    Returns
    -------
    matplotlib.axes.Axes
        The Axes of the three averages.  One legend for all the curves sits
        in room kept free above them.

    Raises
    ------
    ImportError
        Without matplotlib.

    Examples
    --------
    >>> ax = hopsim.plot.sweep(hopsim.sweep_multiplicity(10, 4))
    >>> ax.get_xlabel(), ax.get_title()
    ('multiplicity', 'hit averages of the HCCX codes of 10 slots against the multiplicity')
    """
    ax = _axes(ax)
    if isinstance(result, HopsSweep):
        x, periods, label = result.hops, result.hops, "number of hops"
        codes = "HCC codes"
    else:
        x, periods, label = result.multiplicity, result.period, "multiplicity"
        slots = periods[0] // x[0] if len(x) else 0
        codes = f"HCCX codes of {slots} slots"
    lines = ax.plot(x, result.maximum, "o-", label="maximum")
    lines += ax.plot(x, result.submaximum, "s-", label="submaximum")
    lines += ax.plot(x, result.mean, "^-", label="mean")
    _integer_axes(ax, "x")
    ax.set_xlabel(label)
    ax.set_ylabel("average hits")
    axes = [(ax, max([float(np.max(line.get_ydata())) for line in lines if len(x)] or [1.0]))]
    if normalised and len(x):
        other = ax.twinx()
        nav = result.mean / periods
        lines += other.plot(x, nav, "k--", label="mean / period")
        other.set_ylabel("mean hits / period")
        axes.append((other, float(np.max(nav))))
    # The legend takes the top band of the axes; every curve stays below it.
    width = ax.figure.get_size_inches()[0] * ax.get_position().width
    columns = 4 if width >= 5.2 else 2
    band = 0.12 * -(-len(lines) // columns) + 0.04
    for each, top in axes:
        each.set_ylim(0, (top if top > 0 else 1.0) / (1 - band))
    ax.legend(lines, [line.get_label() for line in lines], loc="upper center", ncol=columns,
              frameon=False, borderaxespad=0.3)
    _set_title(ax, title if title is not None else
               f"hit averages of the {codes} against the {label}")
    return ax


# ------------------------------------------------------------- error rates
# What plot.ber keeps on an Axes it drew on, so that every call lays out the whole picture again:
# the families' points side by side, the y-axis over what is visible, the legend, the title.
class _Drawn:
    def __init__(self):
        self.families = []  # (artists, horizontal offset in points)
        self.seen = []  # arrays of the rates a point or an exact line shows
        self.lines = []  # arrays of an approximation's rates: they never widen the axis
        self.settings = []  # the settings of every result drawn
        self.triangles = False  # a point without errors, drawn as its interval's upper end
        self.bands = False
        self.spread = False  # a band is a mean's 95 % interval over realisations


# No exact rate below this widens the axis: no link is specified there.
_FLOOR = 1e-15
# Between neighbouring families' points, in points (a marker's width and a little).
_SPACING = 7.0


def _drawn(ax) -> _Drawn:
    state = getattr(ax, "_hopsim_ber", None)
    if state is None:
        state = _Drawn()
        ax._hopsim_ber = state
    return state


def _is_exact(result) -> bool:
    return hasattr(result, "abs_error") and not hasattr(result, "errors")


def _settings(result) -> dict:
    return dict(getattr(result, "settings", None) or {})


def _joined(results):
    """The points of a result or of a sequence of them (one per number of users), its kind, the
    x it carries (its Eb/N0, or its users) and every part's settings."""
    if isinstance(results, LinkBER) or _is_exact(results):
        parts = [results]
    else:
        parts = list(results)
        if not parts:
            raise ValueError("no results to draw")
    exact = _is_exact(parts[0])
    if any(_is_exact(part) != exact for part in parts):
        raise ValueError("a sequence of results is all simulated or all exact")
    fields = ("ber", "abs_error") if exact else ("ber", "errors", "bits", "low", "high")
    if exact and all(hasattr(part, "std_error") for part in parts):
        fields += ("std_error",)  # a mean over channel realisations

    def row(part, name):
        values = np.asarray(getattr(part, name), dtype=np.float64)
        if values.ndim == 2:  # one row per receiver
            if values.shape[0] != 1:
                raise ValueError(f"a result of {values.shape[0]} receivers: draw one receiver's "
                                 "row at a time")
            values = values[0]
        return np.atleast_1d(values)

    joined = {name: np.concatenate([row(part, name) for part in parts]) for name in fields}
    axis = "ebn0_db" if hasattr(parts[0], "ebn0_db") else "users"
    joined["x"] = (np.concatenate([np.atleast_1d(np.asarray(getattr(part, axis),
                                                           dtype=np.float64)) for part in parts])
                   if hasattr(parts[0], axis) else None)
    return exact, axis, joined, [_settings(part) for part in parts]


def _common(settings: Sequence[dict]) -> dict:
    """The settings that every result shares."""
    if not settings:
        return {}
    shared = dict(settings[0])
    for each in settings[1:]:
        shared = {k: v for k, v in shared.items() if k in each and each[k] == v}
    return shared


def _number(value) -> str:
    return f"{value:g}" if isinstance(value, float) else str(value)


def caption(results, users: bool = False) -> str:
    """The link's settings that every result shares, as a title or a caption says them.

    Parameters
    ----------
    results : LinkBER, an exact result, or a sequence of them
        Results with ``settings`` (those without give nothing).
    users : bool
        The results are points of a varying number of users: their count is not named.

    Returns
    -------
    str
        E.g. ``"8 users, PPM, Ns = 2, Tc = 1 ns, Nc = 16, continuous delays, 400 000 bits a
        point"`` (through a channel, ``"..., 802.15.3a CM1 drawn per block, SRake L = 5, MRC,
        ..."``); empty when the results share no settings.

    Examples
    --------
    >>> result = hopsim.link_ber(hopsim.hcc_family(10)[:3], 8.0, bits=1000, seed=1)
    >>> hopsim.plot.caption(result)
    '3 users, PPM, Ns = 1, Tc = 1 ns, Nc = 10, continuous delays, 1 000 bits a point'
    """
    if isinstance(results, LinkBER) or _is_exact(results):
        results = [results]
    return _caption([_settings(r) for r in results], users)


def _caption(settings: Sequence[dict], users: bool) -> str:
    shared = _common(settings)
    parts = []
    if not users and "codes" in shared:  # the codes' labels, or their number
        codes = shared["codes"]
        count = codes if isinstance(codes, int) else len(codes)
        parts.append(f"{count} user{'s' if count != 1 else ''}")
    elif not users and isinstance(shared.get("users"), int):  # random codes' users
        count = shared["users"]
        parts.append(f"{count} user{'s' if count != 1 else ''} on random codes")
    if "modulation" in shared:
        parts.append(str(shared["modulation"]).upper())
    for key, name, unit in (("pulses_per_bit", "Ns", ""), ("chip_time", "Tc", " ns"),
                            ("chips_per_frame", "Nc", "")):
        if shared.get(key):  # a chips_per_frame of 0 (or None) left Nc to the codes
            parts.append(f"{name} = {_number(shared[key])}{unit}")
    if shared.get("modulation") == "ppm" and "ppm_shift" in shared and \
            shared["ppm_shift"] != 0.156:
        parts.append(f"δ = {_number(shared['ppm_shift'])} ns")
    if "synchronous" in shared:
        parts.append("whole-chip delays" if shared["synchronous"] else "continuous delays")
    if isinstance(shared.get("channel"), dict):
        parts.append(_channel_words(shared["channel"]))
        if "rake" in shared:
            parts.append(_rake_words(shared["rake"]))
    if shared.get("jitter_rms"):
        parts.append(f"jitter {_number(shared['jitter_rms'])} ns rms")
    if "bits" in shared:
        parts.append(f"{shared['bits']:,} bits a point".replace(",", " "))
    if "tolerance" in shared:
        parts.append(f"tolerance {_number(shared['tolerance'])}")
    return ", ".join(parts)


def _channel_words(channel: dict) -> str:
    """The channel of a result's settings: its model and CM, drawn, averaged over or fixed."""
    if "model" in channel:
        named = f"{channel['model']} CM{channel.get('cm', '?')}"
        if "realisations" in channel:
            return f"{named}, mean of {channel['realisations']} realisations"
        return f"{named} drawn per block"
    models, cms = channel.get("models") or [], channel.get("cms") or []
    kind = "realisation" if channel.get("fixed", 1) == 1 else "realisations"
    if len(models) == 1:
        named = models[0] + (f" CM{cms[0]}" if len(cms) == 1 else "")
        return f"fixed {named} {kind}"
    return f"fixed channel {kind}"


def _rake_words(rake) -> str:
    """The Rake by its usual name: every path (ARake), the L strongest (SRake), the first L
    (PRake), with maximal-ratio combining."""
    if rake == "all":
        return "ARake, MRC"
    kind, fingers = rake
    return f"{'SRake' if kind == 'strongest' else 'PRake'} L = {fingers}, MRC"


def _offsets(ax, state: _Drawn) -> None:
    """The families' points side by side, centred on their x: a shift in points, so that it
    keeps its size on any scale and the points keep their data."""
    from matplotlib.transforms import ScaledTranslation

    count = len(state.families)
    for k, (artists, _) in enumerate(state.families):
        shift = (k - (count - 1) / 2) * _SPACING
        state.families[k] = (artists, shift)
        moved = ax.transData + ScaledTranslation(shift / 72, 0, ax.figure.dpi_scale_trans)
        for artist in artists:
            artist.set_transform(moved)


def _limits(ax, state: _Drawn) -> None:
    """The y-axis over the points and exact lines, in whole decades; an approximation widens
    it only where the axis is empty of anything else, then down to 12 decades below its top.
    Panels that share the y-axis span what every one of them shows."""
    states = [getattr(other, "_hopsim_ber", None)
              for other in ax.get_shared_y_axes().get_siblings(ax)]
    states = [each for each in states if each is not None] or [state]
    seen = [a for each in states for a in each.seen]
    lines = [a for each in states for a in each.lines]
    shown = np.concatenate(seen) if seen else np.empty(0)
    shown = shown[np.isfinite(shown) & (shown >= _FLOOR)]
    if shown.size == 0:
        lines = np.concatenate(lines) if lines else np.empty(0)
        lines = lines[np.isfinite(lines) & (lines > 0)]
        if lines.size == 0:
            return
        shown = lines[lines >= max(lines.max() * 1e-12, _FLOOR)]
    low = 10.0 ** np.floor(np.log10(shown.min()) - 0.1)
    high = min(1.0, 10.0 ** np.ceil(np.log10(shown.max()) + 0.1))
    ax.set_ylim(low, high)


def _legend(ax, state: _Drawn) -> None:
    from matplotlib.lines import Line2D
    from matplotlib.patches import Patch

    handles, labels = ax.get_legend_handles_labels()
    if state.bands:
        handles.append(Patch(color="0.5", alpha=0.3))
        labels.append("exact: its proved bound" if not state.spread else
                      "exact: its proved bound, or a mean's 95 % interval over realisations")
    if state.triangles:
        handles.append(Line2D([], [], linestyle="none", marker="v", color="0.3",
                              fillstyle="none"))
        labels.append("no error: the 95 % interval's upper end")
    if handles:
        ax.legend(handles, labels, fontsize="small")


def _shares_y_with_a_left_panel(ax) -> bool:
    """Another panel of the same row, left of this one, shares this y-axis (it has the label)."""
    place = ax.get_subplotspec() if hasattr(ax, "get_subplotspec") else None
    if place is None:
        return False
    for other in ax.get_shared_y_axes().get_siblings(ax):
        there = other.get_subplotspec() if other is not ax else None
        if there is not None and there.get_gridspec() is place.get_gridspec() and \
                there.colspan.start < place.colspan.start and \
                there.rowspan.start == place.rowspan.start:
            return True
    return False


def ber(result, ax=None, *, users=None, approximation=None, label: Optional[str] = None,
        title: Optional[str] = None, **style):
    """Bit error rates on a log scale: simulated ones as points with their 95 % intervals, exact
    ones as a line with their proved bound as a band.

    Against Eb/N0 when ``users`` is None: ``result`` is a LinkBER of several points.  Against
    the number of users when ``users`` is given: ``result`` is a sequence of LinkBER, one per
    number of users (or one LinkBER with a point per number).  An exact result is any object
    with ``ber`` and ``abs_error`` (and ``ebn0_db``, or ``users`` for a result over the number
    of users), or a sequence of them, drawn the same way; one with ``std_error`` too (a mean over
    channel realisations, :class:`hopsim.LinkBERExactAverage`) shows the mean's 95 % interval,
    ±1.96 standard errors, as its band.

    Each call adds to the Axes and lays the whole picture out again: the families of points
    drawn on it side by side, a few points apart, rather than on top of each other (their data
    stay their x); the y-axis over the points and the exact lines, in whole decades (an
    approximation is drawn where it falls inside, but never stretches the axis); every family
    and line in the legend; whole-number ticks for the number of users; one y-label for panels
    of a row that share their y-axis; and, as the title, the link's settings that every result
    drawn shares (:func:`caption`), which names the channel (its model and CM, drawn, fixed or
    averaged over) and the Rake of a link through one.  A point without errors shows its interval's upper end as a
    downward triangle.  An exact rate's bound shows as a band where it is wide enough to be
    seen.  ``approximation`` adds a dashed line of the same colour: the BER over the same x, or
    a pair (x, ber) (from :func:`hopsim.link_ber_gaussian`).  ``style`` goes to the error bars
    or the exact line (color, marker, ...).

    Parameters
    ----------
    result : LinkBER, exact result, or sequence of them
        What :func:`hopsim.link_ber` (or an exact computation) returned.
    ax : matplotlib Axes, optional
        Where to draw; a new figure's Axes when None.
    users : array_like of int, optional
        The number of users of each point, for a plot against it.
    approximation : array_like or (array_like, array_like), optional
        The approximation's BER, drawn as a dashed line of the same colour.
    label : str, optional
        The legend entry of the points (``"simulated"`` by default) or of the exact line
        (``"exact"``); the approximation's is ``"<label>, Gaussian approximation"``.
    title : str, optional
        The title; by default the settings the results drawn on the Axes share.

    Returns
    -------
    matplotlib Axes
        The Axes drawn on.

    Raises
    ------
    ValueError
        When ``users`` has not one number per point, a result has no x to draw against, or it
        holds several receivers' rows.
    ImportError
        Without matplotlib.

    Examples
    --------
    >>> import hopsim, hopsim.plot
    >>> codes = hopsim.hcc_family(10)[:4]
    >>> result = hopsim.link_ber(codes, [0, 2, 4, 6], bits=20_000, seed=1)
    >>> line = hopsim.link_ber_gaussian(4, result.ebn0_db, frame_time=10.0)
    >>> ax = hopsim.plot.ber(result, approximation=line, label="4 users")
    >>> ax.get_title()
    '4 users, PPM, Ns = 1, Tc = 1 ns, Nc = 10, continuous delays, 20 000 bits a point'
    """
    ax = _axes(ax)
    state = _drawn(ax)
    exact, axis, points, settings = _joined(result)
    against_users = users is not None or axis == "users"
    x = np.asarray(users, dtype=np.float64) if users is not None else points["x"]
    if x is None:
        raise ValueError("the result has no x to draw against (no ebn0_db): give users")
    if x.shape != points["ber"].shape:
        raise ValueError(f"{x.size} numbers of users for {points['ber'].size} points")
    state.settings.extend(settings)
    rates = points["ber"]
    if exact:
        mean = "std_error" in points
        (line,) = ax.plot(x, rates, "-", label=label if label is not None else
                          "exact, mean over realisations" if mean else "exact", **style)
        colour = line.get_color()
        # A mean over realisations is as good as its spread; a rate, as its proved bound.
        bound = 1.96 * points["std_error"] if mean else points["abs_error"]
        state.spread = state.spread or mean
        upper, lower = rates + bound, np.maximum(rates - bound, 0.0)
        visible = (upper - lower) > 0.05 * np.abs(rates)
        if visible.any():
            ax.fill_between(x, np.where(lower > 0, lower, _FLOOR * 1e-3), upper, where=visible,
                            color=colour, alpha=0.3, linewidth=0)
            state.bands = True
        state.seen.append(rates)
    else:
        seen = points["errors"] > 0
        low, high = points["low"], points["high"]
        bars = ax.errorbar(x[seen], rates[seen],
                           yerr=(rates[seen] - low[seen], high[seen] - rates[seen]),
                           fmt=style.pop("fmt", "o"), capsize=3,
                           label="simulated" if label is None else label, **style)
        colour = bars[0].get_color()
        artists = [bars[0], *bars[1], *bars[2]]
        if (~seen).any():
            artists += ax.plot(x[~seen], high[~seen], "v", color=colour, fillstyle="none")
            state.triangles = True
        state.families.append((artists, 0.0))
        state.seen += [low[seen], high]
        _offsets(ax, state)
    if approximation is not None:
        if isinstance(approximation, tuple):
            line_x, line_y = (np.asarray(a, dtype=np.float64) for a in approximation)
        else:
            line_x, line_y = x, np.asarray(approximation, dtype=np.float64)
        ax.plot(line_x, line_y, "--", color=colour,
                label="Gaussian approximation" if label is None else
                f"{label}, Gaussian approximation")
        state.lines.append(line_y)
    ax.set_yscale("log")
    _limits(ax, state)
    ax.set_xlabel("number of users" if against_users else "Eb/N0 (dB)")
    if against_users:
        _integer_axes(ax, "x")
    ax.set_ylabel("" if _shares_y_with_a_left_panel(ax) else "bit error rate")
    _legend(ax, state)
    ax.grid(True, which="both", alpha=0.3)
    if title is None:
        title = _caption(state.settings, against_users) or (
            "bit error rate against the number of users" if against_users else
            "bit error rate against Eb/N0")
    _set_title(ax, title)
    return ax


# ------------------------------------------------------------- channels and pulses

__all__ += ["channel"]


def channel(realisation, ax=None, *, sample_time: Optional[float] = None,
            title: Optional[str] = None, floor_db: float = -40.0):
    """The power delay profile of a channel realisation: its taps as stems, in dB.

    Each tap is a stem at its delay of height ``10 log10 |g|^2`` (relative to the strongest), the
    taps of a real model coloured by their sign; with ``sample_time`` the band-limited response
    the reports evaluate is drawn over them as a line.

    Parameters
    ----------
    realisation : hopsim.ChannelRealisation
        One realisation of :func:`hopsim.channel`.
    ax : matplotlib Axes, optional
        Where to draw; a new figure's Axes when None.
    sample_time : float, optional
        ns: adds the power of the response sampled as the reports' programs do.
    title : str, optional
        The title; by default the model and its number.
    floor_db : float
        The lowest power drawn (dB below the strongest tap).

    Returns
    -------
    matplotlib Axes
        The Axes drawn on.

    Raises
    ------
    ImportError
        Without matplotlib.

    Examples
    --------
    >>> import hopsim, hopsim.plot
    >>> taps = hopsim.channel("802.15.3a", 1, seed=1)[0]
    >>> ax = hopsim.plot.channel(taps, sample_time=0.167)
    """
    from .channels import _sampled

    ax = _axes(ax)
    power = np.abs(realisation.gains) ** 2
    strongest = power.max()
    db = 10 * np.log10(np.maximum(power / strongest, 10 ** (floor_db / 10)))
    delays = realisation.delays
    if np.iscomplexobj(realisation.gains):
        ax.vlines(delays, floor_db, db, color="C0", linewidth=0.8, label="taps")
        ax.plot(delays, db, ".", color="C0", markersize=3)
    else:
        for sign, colour, name in ((1, "C0", "taps, +"), (-1, "C3", "taps, −")):
            chosen = np.sign(realisation.gains) == sign
            ax.vlines(delays[chosen], floor_db, db[chosen], color=colour, linewidth=0.8,
                      label=name)
            ax.plot(delays[chosen], db[chosen], ".", color=colour, markersize=3)
    if sample_time is not None:
        samples = np.abs(_sampled(realisation, sample_time)) ** 2
        times = np.arange(samples.size) * float(sample_time) - realisation.arrival
        ax.plot(times, 10 * np.log10(np.maximum(samples / strongest, 10 ** (floor_db / 10))),
                color="k", linewidth=0.8, label=f"sampled at {float(sample_time):g} ns")
    ax.set_ylim(floor_db, 3)
    ax.set_xlabel("delay from the first arrival (ns)")
    ax.set_ylabel("power relative to the strongest tap (dB)")
    ax.legend(loc="upper right")
    ax.grid(True, alpha=0.3)
    _set_title(ax, title if title is not None else
               f"power delay profile of {realisation.model} CM{realisation.cm}")
    return ax


__all__ += ["pulse_spectrum"]


def pulse_spectrum(pulses=None, ax=None, *, top: float = 14.0, title: Optional[str] = None):
    """Pulses' power spectral densities under the FCC's indoor emission mask.

    Each pulse's density in dBm/MHz when sent with the most power the mask allows at its
    spectrum's peak (:meth:`hopsim.GaussianPulse.masked_spectrum_dbm`), against the mask drawn as
    steps; a pulse that crosses the mask is labelled so.

    Parameters
    ----------
    pulses : GaussianPulse or sequence of them, optional
        The pulses; by default the mask's pulse ``GaussianPulse.fcc()`` and the program's
        monocycle.
    ax : matplotlib Axes, optional
        Where to draw; a new figure's Axes when None.
    top : float
        The highest frequency drawn (GHz).
    title : str, optional
        The title.

    Returns
    -------
    matplotlib Axes
        The Axes drawn on.

    Raises
    ------
    ImportError
        Without matplotlib.

    Examples
    --------
    >>> import hopsim, hopsim.plot
    >>> ax = hopsim.plot.pulse_spectrum()
    """
    from .pulses import GaussianPulse, fcc_indoor_mask

    ax = _axes(ax)
    if pulses is None:
        pulses = [GaussianPulse.fcc(), GaussianPulse.monocycle()]
    elif isinstance(pulses, GaussianPulse):
        pulses = [pulses]
    f = np.linspace(0.0, float(top), 2801)[1:]
    for pulse in pulses:
        verdict = "meets the mask" if pulse.meets_fcc_indoor_mask() else "exceeds the mask"
        ax.plot(f, pulse.masked_spectrum_dbm(f),
                label=f"order {pulse.order}, τ = {pulse.tau * 1000:.4g} ps: {verdict}")
    edges = np.array([0.0, 0.96, 1.61, 1.99, 3.1, 10.6, float(top)])
    ax.stairs(fcc_indoor_mask(edges[:-1] + 1e-9), edges, baseline=None, color="k",
              linewidth=1.5, label="FCC indoor mask")
    ax.set_xlim(0, float(top))
    ax.set_ylim(-100, -35)
    ax.set_xlabel("frequency (GHz)")
    ax.set_ylabel("EIRP (dBm/MHz)")
    ax.legend(loc="lower center", fontsize="small")
    ax.grid(True, alpha=0.3)
    _set_title(ax, title if title is not None else "pulse spectra under the FCC indoor mask")
    return ax
