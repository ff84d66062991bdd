"""The pictures draw what they are given on the Axes they are given."""

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from typing import NamedTuple  # noqa: E402
import pytest  # noqa: E402

import hopsim  # noqa: E402
import hopsim.plot  # noqa: E402


@pytest.fixture
def axes():
    figure, ax = plt.subplots()
    yield ax
    plt.close(figure)


def test_grid_shows_the_pulses(axes):
    code = hopsim.hcc(10, 3)
    assert hopsim.plot.grid(code, ax=axes) is axes
    np.testing.assert_array_equal(axes.images[0].get_array(), code.grid())


def test_hits_shows_the_matrix_over_the_shifts(axes):
    a, b = hopsim.hcc(10, 3), hopsim.pn(7, 4, seed=1)
    assert hopsim.plot.hits(a, b, ax=axes) is axes
    np.testing.assert_array_equal(axes.images[0].get_array(), hopsim.hit_matrix(a, b))
    assert list(axes.images[0].get_extent()) == [-6.5, 9.5, -3.5, 9.5]


def test_hits_shows_the_periodic_matrix_over_its_shifts(axes):
    a, b = hopsim.hcc(10, 3), hopsim.pn(10, 4, seed=1)
    hopsim.plot.hits(a, b, ax=axes, periodic=True)
    np.testing.assert_array_equal(axes.images[0].get_array(), hopsim.hit_matrix(a, b, True))
    assert list(axes.images[0].get_extent()) == [-0.5, 9.5, -3.5, 9.5]
    assert axes.get_title() == "periodic cross hits of PN against HCC 3"
    assert axes.get_xlabel() == "horizontal shift (frames, modulo 10)"


def test_hits3d_draws_one_bar_per_shift_with_hits():
    code = hopsim.hcc(4, 1)
    ax = hopsim.plot.hits3d(code)
    assert ax.name == "3d"
    assert len(ax.collections) == 1
    plt.close(ax.figure)


@pytest.mark.parametrize("draw, text", [
    (lambda: hopsim.plot.hits3d(hopsim.hcc(4, 0), hopsim.hcc(4, 1)), "never hit"),
    (lambda: hopsim.plot.table(hopsim.hit_table(hopsim.hcc_family(4)), figure="median"),
     "not 'median'"),
    (lambda: hopsim.plot.hits(hopsim.hcc(4, 1), hopsim.hcc(10, 1), periodic=True),
     "one period"),
    (lambda: hopsim.plot.ber(hopsim.link_ber(hopsim.hcc_family(4)[:2], 3.0, receivers="all",
                                             bits=100, seed=1)), "2 receivers"),
])
def test_what_a_picture_cannot_show_is_refused(draw, text):
    with pytest.raises(ValueError, match=text):
        draw()
    plt.close("all")


def test_table_and_sweep(axes):
    table = hopsim.hit_table(hopsim.hcc_family(4))
    assert hopsim.plot.table(table, ax=axes, figure="mean") is axes
    np.testing.assert_array_equal(axes.images[0].get_array(), table.mean)
    figure, ax = plt.subplots()
    sweep = hopsim.sweep_multiplicity(10, 3)
    assert hopsim.plot.sweep(sweep, ax=ax) is ax
    np.testing.assert_array_equal(ax.lines[2].get_ydata(), sweep.mean)
    plt.close(figure)


def whole(values):
    return all(float(v).is_integer() for v in values)


@pytest.mark.parametrize("draw", [
    lambda ax: hopsim.plot.hits(hopsim.hcc(10, 3), hopsim.hcc(10, 7), ax=ax),
    lambda ax: hopsim.plot.hits(hopsim.pnf(28, 28, seed=3), ax=ax),
    lambda ax: hopsim.plot.table(hopsim.hit_table(hopsim.hcc_family(10)), ax=ax),
    lambda ax: hopsim.plot.table(hopsim.hit_table(hopsim.pnf_family(6, 9, 9, seed=1)), ax=ax,
                                 figure="submaximum"),
])
def test_counts_get_one_colour_each_and_whole_ticks(axes, draw):
    draw(axes)
    axes.figure.canvas.draw()
    image = axes.images[0]
    values = np.asarray(image.get_array())
    bar = image.colorbar
    ticks = [t for t in bar.get_ticks() if bar.vmin <= t <= bar.vmax]
    assert ticks and whole(ticks)
    # Every count sits in the middle of a colour band of its own.
    assert (bar.vmin, bar.vmax) == (values.min() - 0.5, values.max() + 0.5)
    assert image.cmap.N == values.max() - values.min() + 1
    if axes.get_xlabel().startswith("horizontal"):
        assert whole(axes.get_xticks()) and whole(axes.get_yticks())


@pytest.mark.parametrize("draw, title", [
    (lambda ax: hopsim.plot.grid(hopsim.hcc(10, 3), ax=ax), "HCC 3: period 10, 10 slots"),
    (lambda ax: hopsim.plot.grid(hopsim.Code([0, 2, 1], 3, label="mine"), ax=ax),
     "mine: period 3, 3 slots"),
    (lambda ax: hopsim.plot.grid(hopsim.Code([0, 2, 1], 3), ax=ax), "code of period 3, 3 slots"),
    (lambda ax: hopsim.plot.hits(hopsim.hccx(2, 10, 1), hopsim.Code([1, 0], 2, label="two"),
                                 ax=ax), "cross hits of two against HCCX 1"),
    (lambda ax: hopsim.plot.hits(hopsim.Code([1, 0], 2), ax=ax),
     "auto hits of a code of period 2"),
    (lambda ax: hopsim.plot.table(hopsim.hit_table(hopsim.hcc_family(4),
                                                   hopsim.welch_costas_family(7)), ax=ax),
     "maximum hits of the HCC codes of period 4 against the Welch-Costas codes of period 6"),
])
def test_titles_name_the_codes(axes, draw, title):
    draw(axes)
    # A title too wide for the figure is broken between words.
    assert " ".join(axes.get_title().split()) == title
    axes.figure.canvas.draw()
    drawn = axes.title.get_window_extent()
    assert 0 <= drawn.x0 and drawn.x1 <= axes.figure.bbox.width


def tick_texts(axis):
    axis.figure.canvas.draw()
    return [t.get_text() for t in axis.get_ticklabels() if t.get_text()]


def test_table_axes_show_family_indices_or_labels(axes):
    rows = hopsim.hccx_family(2, 22)
    columns = hopsim.hcc_family(4) + [hopsim.Code([0, 1], 2, label="mine")]
    hopsim.plot.table(hopsim.hit_table(rows, columns), ax=axes)
    assert axes.get_ylabel() == "HCCX code"
    assert set(tick_texts(axes.yaxis)) <= {str(code.index) for code in rows}
    assert axes.get_xlabel() == "column code"
    assert tick_texts(axes.xaxis) == ["HCC 1", "HCC 2", "HCC 3", "HCC 4", "mine"]


def test_a_table_of_indices_that_skip_ticks_every_code(axes):
    # The primitive roots of 29: twelve indices from 2 to 27 with gaps.
    codes = hopsim.welch_costas_family(29)
    hopsim.plot.table(hopsim.hit_table(codes), ax=axes)
    expected = [str(code.index) for code in codes]
    assert tick_texts(axes.xaxis) == expected and tick_texts(axes.yaxis) == expected


@pytest.mark.parametrize("figure", ["maximum", "mean"])
def test_table_cells_are_readable(axes, figure):
    codes = hopsim.pnf_family(12, 60, 60, seed=5)
    hopsim.plot.table(hopsim.hit_table(codes), ax=axes, figure=figure)
    axes.figure.canvas.draw()
    renderer = axes.figure.canvas.get_renderer()
    image = axes.images[0]
    cell = axes.transData.transform([(1, 1)]) - axes.transData.transform([(0, 0)])
    texts = axes.texts
    assert len(texts) == 144
    for text in texts:
        box = text.get_window_extent(renderer)
        assert box.width < abs(cell[0, 0]) and box.height < abs(cell[0, 1])
        assert len(text.get_text()) <= 4
        # Dark text on light cells, light text on dark ones.
        x, y = text.get_position()
        colour = image.cmap(image.norm(np.asarray(image.get_array())[int(y), int(x)]))
        background = 0.299 * colour[0] + 0.587 * colour[1] + 0.114 * colour[2]
        ink = matplotlib.colors.to_rgb(text.get_color())
        assert (background > 0.5) == (sum(ink) == 0)


@pytest.mark.parametrize("result", [hopsim.sweep_hops(5, 120), hopsim.sweep_multiplicity(22, 11)])
@pytest.mark.parametrize("size", [(6.4, 4.8), (9, 4)])
def test_sweeps_cover_and_clip_nothing(result, size):
    ax = hopsim.plot.sweep(result)
    figure = ax.figure
    figure.set_size_inches(*size)
    figure.canvas.draw()
    renderer = figure.canvas.get_renderer()
    legend = ax.get_legend().get_window_extent(renderer)
    everything = figure.bbox
    for each in figure.axes:
        for line in each.lines:
            points = each.transData.transform(line.get_xydata())
            assert not legend.count_contains(points), line.get_label()
        for label in (each.yaxis.label, each.xaxis.label, each.title):
            if label.get_text():
                box = label.get_window_extent(renderer)
                assert everything.x0 <= box.x0 and box.x1 <= everything.x1, label.get_text()
                assert everything.y0 <= box.y0 and box.y1 <= everything.y1, label.get_text()
    assert len(ax.get_legend().get_texts()) == 4
    assert whole(ax.get_xticks())
    plt.close(figure)


class Exact(NamedTuple):
    """The shape of an exact result: a rate and its proved bound per point."""
    ebn0_db: np.ndarray
    ber: np.ndarray
    abs_error: np.ndarray
    rel_error: np.ndarray


@pytest.fixture(scope="module")
def simulated():
    codes = hopsim.hcc_family(10)[:4]
    return hopsim.link_ber(codes, [0.0, 4.0, 8.0, np.inf], pulses_per_bit=2, bits=4000, seed=2,
                           threads=2)


def drawn_x(artist):
    """Where an artist's points land on the screen, and where its data would put them."""
    ax = artist.axes
    data = np.column_stack([artist.get_xdata(), artist.get_ydata()])
    return artist.get_transform().transform(data)[:, 0], ax.transData.transform(data)[:, 0]


def test_the_axis_spans_the_points_not_an_approximation_far_below(axes, simulated):
    line = np.array([1e-2, 1e-5, 1e-12, 1e-37])
    hopsim.plot.ber(simulated, axes, approximation=line, label="HCC")
    low, high = axes.get_ylim()
    # The lowest thing shown: an interval's lower end, or a triangle (no error) at its upper end.
    lowest = min(simulated.low[simulated.errors > 0].min(), simulated.high.min())
    assert low <= lowest and simulated.high.max() <= high <= 1
    assert low >= lowest / 10 ** 1.2  # whole decades, no more
    np.testing.assert_array_equal(axes.lines[-1].get_ydata(), line)  # still drawn in full
    legend = [t.get_text() for t in axes.get_legend().get_texts()]
    assert legend == ["HCC, Gaussian approximation", "HCC",
                      "no error: the 95 % interval's upper end"]


def test_an_exact_line_widens_the_axis_and_shows_its_bound_where_visible(axes, simulated):
    rates = np.array([0.1, 1e-4, 1e-8, 1e-12])
    bound = np.array([1e-9, 1e-11, 5e-9, 1e-16])  # visible at the third point alone
    exact = Exact(np.array([0.0, 4.0, 8.0, 12.0]), rates, bound, bound / rates)
    hopsim.plot.ber(exact, axes, label="HCC, exact")
    hopsim.plot.ber(simulated, axes, label="HCC")
    line = axes.lines[0]
    np.testing.assert_array_equal(line.get_ydata(), rates)
    on_screen, from_data = drawn_x(line)
    np.testing.assert_allclose(on_screen, from_data)  # a line is never shifted
    low, high = axes.get_ylim()
    assert low <= 1e-12 and low >= 1e-13 and high >= simulated.high.max()
    bands = [c for c in axes.collections if hasattr(c, "get_paths") and c.get_paths()
             and c.get_alpha() == 0.3]
    assert len(bands) == 1 and len(bands[0].get_paths()) == 1
    xs = bands[0].get_paths()[0].vertices[:, 0]
    assert xs.min() >= 4.0 and xs.max() <= 12.0  # around the visible bound, not elsewhere
    legend = [t.get_text() for t in axes.get_legend().get_texts()]
    assert {"HCC, exact", "HCC", "exact: its proved bound"} <= set(legend)
    figure, bare = plt.subplots()
    hopsim.plot.ber(Exact(exact.ebn0_db, rates, rates * 1e-9, np.full(4, 1e-9)), bare)
    assert not bare.collections  # a bound thinner than the line draws no band
    plt.close(figure)


def test_families_stand_side_by_side_and_users_are_whole_ticks(axes):
    users = [1, 2, 3]
    families = {"HCC": hopsim.hcc_family(10), "PN": hopsim.pn_family(3, 10, 10, seed=1),
                "PNF": hopsim.pnf_family(3, 10, 10, seed=1)}
    for name, codes in families.items():
        results = [hopsim.link_ber(codes[:n], 6.0, bits=3000, seed=1, threads=2)
                   for n in users]
        hopsim.plot.ber(results, axes, users=users, label=name)
    axes.figure.canvas.draw()
    shifts = []
    for bars in axes.containers:
        on_screen, from_data = drawn_x(bars[0])
        np.testing.assert_array_equal(bars[0].get_xdata(), users)  # the data stay the x
        shifts.append(np.unique(np.round(on_screen - from_data, 6)))
    assert all(len(s) == 1 for s in shifts)
    shifts = [float(s[0]) for s in shifts]
    # Equal steps, centred on the x, wider than nothing and narrower than the x's spacing.
    assert shifts[0] < 0 < shifts[2]
    assert shifts[1] == pytest.approx(0, abs=1e-6) and shifts[2] == pytest.approx(-shifts[0])
    spacing = np.diff(axes.transData.transform([(1, 1), (2, 1)])[:, 0])[0]
    assert 0 < shifts[2] - shifts[0] < spacing / 2
    assert axes.get_xlabel() == "number of users"
    assert whole(t for t in axes.get_xticks() if 1 <= t <= 3)
    assert [t.get_text() for t in axes.get_legend().get_texts()] == list(families)
    # The users vary: the title names the settings they share, not their count.
    assert " ".join(axes.get_title().split()) == "PPM, Ns = 1, Tc = 1 ns, Nc = 10, continuous delays, " \
                               "3 000 bits a point"


@pytest.mark.parametrize("synchronous, delays", [(False, "continuous delays"),
                                                 (True, "whole-chip delays")])
def test_panels_that_share_the_y_axis_have_one_label_and_titles_give_the_link(synchronous,
                                                                              delays):
    figure, panels = plt.subplots(1, 3, sharey=True)
    codes = hopsim.hcc_family(10)[:3]
    results = [hopsim.link_ber(codes, [0.0, 3.0 + 4 * k], pulses_per_bit=2, chips_per_frame=12,
                               synchronous=synchronous, bits=2000, seed=1, threads=2)
               for k in range(3)]
    for ax, result in list(zip(panels, results))[::-1]:  # the order of drawing does not matter
        hopsim.plot.ber(result, ax)
    assert [ax.get_ylabel() for ax in panels] == ["bit error rate", "", ""]
    # The shared axis spans every panel's points, not the last one's alone.
    low, high = panels[0].get_ylim()
    assert low <= min(min(r.low[r.errors > 0].min(), r.high.min()) for r in results)
    assert high >= max(r.high.max() for r in results)
    assert " ".join(panels[0].get_title().split()) == f"3 users, PPM, Ns = 2, Tc = 1 ns, Nc = 12, {delays}, " \
                                    "2 000 bits a point"
    alone, ax = plt.subplots()
    hopsim.plot.ber(hopsim.LinkBER(*(np.array(f) for f in ([1.0], [0.1], [10], [100], [0.05],
                                                           [0.2]))), ax)
    assert ax.get_ylabel() == "bit error rate" and ax.get_title() == "bit error rate against Eb/N0"
    plt.close(figure)
    plt.close(alone)


def test_an_exact_result_is_drawn_as_a_line_under_its_settings(axes):
    codes = hopsim.hcc_family(10)[:3]
    exact = hopsim.link_ber_exact(codes, [0.0, 4.0, 8.0], synchronous=True, tolerance=1e-4,
                                  threads=2)
    hopsim.plot.ber(exact, axes)
    np.testing.assert_array_equal(axes.lines[0].get_ydata(), exact.ber)
    assert [t.get_text() for t in axes.get_legend().get_texts()] == ["exact"]
    assert " ".join(axes.get_title().split()) == \
        "3 users, PPM, Ns = 1, Tc = 1 ns, Nc = 10, whole-chip delays, tolerance 0.0001"
    random = hopsim.link_ber_random_codes(3, [4.0], chips_per_frame=4, tolerance=1e-4)
    assert hopsim.plot.caption(random) == \
        "3 users on random codes, PPM, Ns = 1, Tc = 1 ns, Nc = 4, whole-chip delays, " \
        "tolerance 0.0001"


def test_a_link_through_a_channel_is_named_in_the_title(axes):
    codes = hopsim.hcc_family(10)[:2]
    drawn = hopsim.link_ber(codes, [4.0, 8.0], bits=2048, seed=1, channel=("802.15.3a", 1),
                            rake=("strongest", 5), jitter_rms=0.05)
    assert hopsim.plot.caption(drawn) == \
        "2 users, PPM, Ns = 1, Tc = 1 ns, Nc = 10, continuous delays, 802.15.3a CM1 drawn per " \
        "block, SRake L = 5, MRC, jitter 0.05 ns rms, 2 048 bits a point"
    common = dict(pulses_per_bit=2, synchronous=True, tolerance=1e-2)
    fixed = hopsim.link_ber_exact(codes, [4.0, 8.0], rake=("first", 2),
                                  channel=hopsim.channel("802.15.4a", 1, count=1, seed=2), **common)
    assert "802.15.4a CM1 realisation, PRake L = 2, MRC" in hopsim.plot.caption(fixed)
    average = hopsim.link_ber_exact(codes, [4.0, 8.0], channel=("802.15.3a", 1), realisations=3,
                                    seed=2, **common)
    hopsim.plot.ber(average, axes)
    assert "802.15.3a CM1, mean of 3 realisations, ARake, MRC" in axes.get_title()
    assert [t.get_text() for t in axes.get_legend().get_texts()][0] == \
        "exact, mean over realisations"
    # Its band is the mean's 95 % interval, not the far narrower proved bound.
    band = axes.collections[0].get_paths()[0].vertices[:, 1]
    assert band.max() == pytest.approx((average.ber + 1.96 * average.std_error).max())
