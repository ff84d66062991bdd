"""Labels, the pandas frame, what a notebook shows, seeds, the version and the signatures."""

import inspect
import pathlib
import pickle
import re

import numpy as np
import pytest

import hopsim
import hopsim.plot


@pytest.mark.parametrize("code, label", [
    (hopsim.hcc(10, 3), "HCC 3"),
    (hopsim.hccx(2, 10, 1), "HCCX 1"),
    (hopsim.hccsx(2, 10, 4), "HCCSX 4"),
    (hopsim.pn(5, 4, seed=1), "PN"),
    (hopsim.pnf_family(2, 5, 5, seed=1)[1], "PNF 2"),
    (hopsim.welch_costas(7, 3), "Welch-Costas 3"),
    (hopsim.cubic_congruence(5, 2), "cubic congruence 2"),
    (hopsim.Code([0, 1], 2, label="mine"), "mine"),
    (hopsim.Code([0, 1], 2), None),
])
def test_every_code_has_its_label(code, label):
    assert code.label == label


def test_a_label_takes_no_part_in_equality_and_survives_pickling():
    mine = hopsim.Code([1, 0, -1], 2, label="mine")
    assert mine == hopsim.Code([1, 0, -1], 2) and hash(mine) == hash(hopsim.Code([1, 0, -1], 2))
    copy = pickle.loads(pickle.dumps(mine))
    assert copy == mine and copy.label == "mine"
    assert pickle.loads(pickle.dumps(hopsim.hcc(4, 2))).label == "HCC 2"


def test_a_code_stays_immutable():
    code = hopsim.Code([0, 1], 2, label="mine")
    with pytest.raises(AttributeError):
        code.label = "other"
    with pytest.raises(AttributeError):
        code.anything = 1
    with pytest.raises(TypeError):
        hopsim.Code([0, 1], 2, label=3)


def test_a_table_carries_its_codes_and_labels():
    rows = hopsim.hcc_family(4)
    columns = [hopsim.Code([0, 1, 2], 3), hopsim.Code([2, 1, 0], 3, label="down")]
    table = hopsim.hit_table(rows, columns)
    assert table.rows == tuple(rows) and table.columns == tuple(columns)
    assert table.row_labels == ("HCC 1", "HCC 2", "HCC 3", "HCC 4")
    assert table.column_labels == ("code 0", "down")
    assert hopsim.hit_table(rows).column_labels == table.row_labels
    maximum, submaximum, mean = table  # still the three figures as a tuple
    assert maximum.shape == (4, 2)
    copy = pickle.loads(pickle.dumps(table))
    assert copy.column_labels == table.column_labels
    assert table._replace(mean=table.mean * 2).row_labels == ("code 0", "code 1", "code 2",
                                                             "code 3")
    np.testing.assert_array_equal(copy.mean, table.mean)


def test_to_pandas_gives_one_row_per_pair():
    pandas = pytest.importorskip("pandas")
    rows = hopsim.hcc_family(4)
    columns = [hopsim.pn(6, 3, seed=2), hopsim.Code([2, 1, 0], 3, label="down")]
    table = hopsim.hit_table(rows, columns)
    frame = table.to_pandas()
    assert isinstance(frame, pandas.DataFrame)
    assert list(frame.columns) == ["row", "column", "maximum", "submaximum", "mean"]
    assert len(frame) == 8
    for row in frame.itertuples():
        i, j = table.row_labels.index(row.row), table.column_labels.index(row.column)
        assert (row.maximum, row.submaximum, row.mean) == tuple(hopsim.hit_stats(rows[i],
                                                                                 columns[j]))
    assert len(hopsim.hit_table([], columns).to_pandas()) == 0


PNG = b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize("shown", [
    hopsim.hcc(10, 3),
    hopsim.Code([0, 3, -1], 4, label="a <b>"),
    hopsim.hit_table(hopsim.hcc_family(4)),
])
def test_a_notebook_shows_codes_and_tables(shown):
    assert shown._repr_png_().startswith(PNG)
    assert "<table" in shown._repr_html_()


def test_the_html_of_large_things_stays_small():
    assert hopsim.hcc(100, 3)._repr_html_() is None  # the picture shows it instead
    assert "<table" not in hopsim.hit_table(hopsim.hcc_family(28))._repr_html_()
    assert "&lt;b&gt;" in hopsim.Code([0, 3, -1], 4, label="a <b>")._repr_html_()


@pytest.mark.parametrize("make", [
    lambda seed: hopsim.pn(30, 7, seed),
    lambda seed: hopsim.pnf(30, 40, seed),
])
def test_seeds_as_int_generator_or_random_state(make):
    assert make(5) == make(np.random.default_rng(5)) == make(np.int64(5))
    assert make(np.random.RandomState(5)) == make(np.random.RandomState(5))
    assert make(np.random.RandomState(5)) != make(np.random.RandomState(6))


def test_a_random_state_draws_the_values_of_the_columns():
    values = np.random.RandomState(5).randint(0, 2**31, size=30, dtype=np.int64)
    code = hopsim.pn(30, 7, np.random.RandomState(5))
    assert code.hop_values.tolist() == (7 * values >> 31).tolist()


@pytest.mark.parametrize("seed", [1.5, "7", True, [1]])
def test_other_seeds_are_refused(seed):
    with pytest.raises(TypeError, match="seed"):
        hopsim.pn(5, 4, seed=seed)


def test_the_version_is_the_projects():
    cmake = (pathlib.Path(__file__).parents[2] / "CMakeLists.txt").read_text()
    assert re.search(r"project\(hopsim VERSION ([0-9.]+)", cmake).group(1) == hopsim.__version__


@pytest.mark.parametrize("function, returns", [
    (hopsim.hit_stats, hopsim.HitStats),
    (hopsim.hit_table, hopsim.HitTable),
    (hopsim.hit_matrix, np.ndarray),
    (hopsim.hcc, hopsim.Code),
    (hopsim.monocycle, hopsim.Monocycle),
    (hopsim.correlate, np.ndarray),
])
def test_signatures_show_the_real_return_types(function, returns):
    assert inspect.signature(function).return_annotation is returns
    assert function.__doc__.count("Returns\n    -------") == 1


PUBLIC_FUNCTIONS = [getattr(module, name) for module in (hopsim, hopsim.plot)
                    for name in module.__all__ if inspect.isfunction(getattr(module, name))]


@pytest.mark.parametrize("function", PUBLIC_FUNCTIONS, ids=lambda f: f.__name__)
def test_every_function_has_numpys_sections(function):
    sections = {"Parameters", "Examples"}
    if inspect.signature(function).return_annotation is not None:
        sections.add("Returns")
    underlined = {line.strip() for line, below in zip(function.__doc__.splitlines(),
                                                      function.__doc__.splitlines()[1:])
                  if below.strip() and set(below.strip()) == {"-"}}
    assert sections <= underlined
