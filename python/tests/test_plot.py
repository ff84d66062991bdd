"""The pictures draw what they are given on the Axes they are given."""

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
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


def test_hits3d_draws_one_bar_per_shift_with_hits():
    code = hopsim.hcc(4, 1)
    ax = hopsim.plot.hits3d(code)
    assert ax.name == "3d"
    assert len(ax.collections) == 1
    plt.close(ax.figure)


def test_hits3d_of_codes_that_never_hit_is_refused():
    with pytest.raises(ValueError, match="never hit"):
        hopsim.plot.hits3d(hopsim.hcc(4, 0), hopsim.hcc(4, 1))


def test_table_and_sweep(axes):
    table = hopsim.hit_table(hopsim.hcc_family(4))
    assert hopsim.plot.table(table, ax=axes, figure="mean") is axes
    np.testing.assert_array_equal(axes.images[0].get_array(), table.mean)
    figure, ax = plt.subplots()
    sweep = hopsim.sweep_multiplicity(10, 3)
    assert hopsim.plot.sweep(sweep, ax=ax) is ax
    np.testing.assert_array_equal(ax.lines[2].get_ydata(), sweep.mean)
    plt.close(figure)
