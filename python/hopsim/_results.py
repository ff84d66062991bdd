"""Results that keep how they were made: a table of points and the settings of the run.

A result here is a named tuple of arrays, its first field the x of each point (``ebn0_db``), the
others one entry per point or, for a field of two dimensions, one row per receiver (shape
(receivers, points), the receivers named by a field ``receivers``), with a ``settings`` mapping
beside it: the model's arguments as the function used them, the codes' labels, the seed and the
package's version.  ``Recorded`` gives such a tuple its frame (one row per point and receiver)
and its files.  A subclass passes ``settings=`` to ``__new__`` (through ``_keep``), names its
integer fields in ``_integers``, and the fields that follow from the others (a mean over the
receivers) in ``_derived``, which ``_derive`` recomputes when a table is read back.

The files:

- CSV: the settings as comment lines at the head, ``# name: value`` with the value in JSON, then
  one header line and one line per row of :meth:`Recorded.to_pandas`.
- JSON: ``{"settings": {...}, "points": {field: [...], ...}}``; the floats that JSON cannot hold
  (inf, -inf, nan) are written as the strings ``"inf"``, ``"-inf"`` and ``"nan"``.

Both read back into the result they came from (:meth:`Recorded.load`) with its settings.
"""

from __future__ import annotations

import json
import math
import pathlib
import types
from typing import Any, Mapping, Optional

import numpy as np

from ._version import __version__

__all__ = ["Recorded", "code_labels", "settings_of"]

_NONFINITE = {"inf": math.inf, "-inf": -math.inf, "nan": math.nan}


def code_labels(codes) -> list[str]:
    """The codes' labels as tables show them: ``"code i"`` for a code without one."""
    return [code.label or f"code {i}" for i, code in enumerate(codes)]


def settings_of(made_by: str, codes, **settings) -> dict[str, Any]:
    """The settings a result keeps: what made it, the package's version, the codes' labels and
    the model's arguments as used (plain Python values, so that they go into JSON)."""
    kept = {"made_by": made_by, "version": __version__}
    if codes is not None:
        kept["codes"] = code_labels(codes)
    for name, value in settings.items():
        kept[name] = _plain(value)
    return kept


def _plain(value):
    if isinstance(value, (np.integer,)):
        return int(value)
    if isinstance(value, (np.floating,)):
        return float(value)
    if isinstance(value, np.ndarray):
        return [_plain(v) for v in value.tolist()]
    if isinstance(value, (list, tuple)):
        return [_plain(v) for v in value]
    return value


def _to_json(value):
    """A value JSON can hold: non-finite floats as strings."""
    if isinstance(value, float) and not math.isfinite(value):
        return "nan" if math.isnan(value) else ("inf" if value > 0 else "-inf")
    if isinstance(value, (list, tuple)):
        return [_to_json(v) for v in value]
    if isinstance(value, dict):
        return {k: _to_json(v) for k, v in value.items()}
    return value


def _number(text: str) -> float:
    word = text.strip().lower()
    return _NONFINITE[word] if word in _NONFINITE else float(text)


class Recorded:
    """What a result of equal-length arrays and its settings share: a pandas frame and files.

    Mixed into a named tuple whose fields are arrays, the first of them the x of each point
    (``ebn0_db``); a field of two dimensions holds one column per receiver.
    """

    __slots__ = ()
    # What a result made by the tuple's own _make holds: no settings.  (A plain dict, so that
    # the result pickles; never changed in place.)
    _settings: dict = {}
    # The fields read back as int64 (the others as float64).
    _integers: tuple = ()
    # The fields that follow from the others: left out of the table, recomputed by _derive.
    _derived: tuple = ()

    @staticmethod
    def _keep(result, settings: Optional[Mapping[str, Any]]):
        if settings is not None:
            object.__setattr__(result, "_settings", dict(settings))
        return result

    @property
    def settings(self) -> Mapping[str, Any]:
        """How the result was made (read-only)."""
        return types.MappingProxyType(self._settings)

    # ---------------------------------------------------------------- the table
    def _columns(self) -> dict[str, np.ndarray]:
        """The table's columns: one row per point, or per point and receiver.

        The first field is the x of each point.  A field of two dimensions holds one row per
        receiver (shape (receivers, points)); a field ``receivers`` names them (else they are
        0, 1, ...) and becomes the column ``receiver`` beside the x.  The fields of
        ``_derived`` follow from the others and are left out.
        """
        names = [name for name in self._fields
                 if name not in self._derived and getattr(self, name) is not None]
        fields = {name: np.asarray(getattr(self, name)) for name in names}
        x_name = self._fields[0]
        x = fields.pop(x_name)
        named = fields.pop("receivers", None)
        wide = [a for a in fields.values() if a.ndim == 2]
        receivers = wide[0].shape[0] if wide else 1
        columns: dict[str, np.ndarray] = {x_name: np.repeat(x, receivers)}
        if named is not None or wide:
            if named is None or named.size != receivers:
                named = np.arange(receivers)
            columns["receiver"] = np.tile(named, x.size)
        for name, array in fields.items():
            columns[name] = array.T.ravel() if array.ndim == 2 else np.repeat(array, receivers)
        return columns

    @classmethod
    def _derive(cls, fields: dict) -> dict:
        """The fields of ``_derived`` from the others (a table read back lacks them)."""
        return fields

    def to_pandas(self):
        """The result as a pandas DataFrame: one row per point (and receiver, where there are
        several), one column per field; ``frame.attrs["settings"]`` holds the settings.

        Raises
        ------
        ImportError
            Without pandas.
        """
        try:
            import pandas
        except ImportError as missing:
            raise ImportError(f"{type(self).__name__}.to_pandas needs pandas "
                              "(Debian: python3-pandas)") from missing
        frame = pandas.DataFrame(self._columns())
        frame.attrs["settings"] = dict(self.settings)
        return frame

    # ---------------------------------------------------------------- the files
    def to_csv(self, path) -> None:
        """Writes the table as CSV, the settings as ``# name: value`` lines (JSON values) above
        it; floats are written exactly (``repr``), inf as ``inf``."""
        columns = self._columns()
        lines = [f"# {name}: {json.dumps(_to_json(value), ensure_ascii=False)}"
                 for name, value in self.settings.items()]
        lines.append(",".join(columns))
        rows = len(next(iter(columns.values()))) if columns else 0
        for i in range(rows):
            lines.append(",".join(_cell(columns[name][i]) for name in columns))
        pathlib.Path(path).write_text("\n".join(lines) + "\n", encoding="utf-8")

    def to_json(self, path) -> None:
        """Writes ``{"settings": ..., "points": {field: values}}`` as JSON (strict: inf, -inf
        and nan as strings); a field of two dimensions as a list of rows."""
        document = {
            "settings": _to_json(dict(self.settings)),
            "points": {name: None if getattr(self, name) is None else
                       _to_json(_plain(np.asarray(getattr(self, name))))
                       for name in self._fields},
        }
        pathlib.Path(path).write_text(json.dumps(document, indent=1, ensure_ascii=False) + "\n",
                                      encoding="utf-8")

    def save(self, path) -> None:
        """:meth:`to_csv` or :meth:`to_json` by the path's suffix (``.csv`` or ``.json``).

        Raises
        ------
        ValueError
            For another suffix.
        """
        suffix = pathlib.Path(path).suffix.lower()
        if suffix == ".csv":
            self.to_csv(path)
        elif suffix == ".json":
            self.to_json(path)
        else:
            raise ValueError(f"a result is saved as .csv or .json, not {suffix or 'no suffix'!r}")

    @classmethod
    def load(cls, path):
        """The result a :meth:`save` (CSV or JSON, by the suffix) wrote, with its settings.

        Raises
        ------
        ValueError
            For a file that holds no such result (another suffix, missing fields).
        """
        path = pathlib.Path(path)
        suffix = path.suffix.lower()
        if suffix == ".json":
            document = json.loads(path.read_text(encoding="utf-8"))
            try:
                settings, points = document["settings"], document["points"]
                fields = [points[name] for name in cls._fields]
            except (KeyError, TypeError) as missing:
                raise ValueError(f"{path} holds no {cls.__name__}: {missing} is missing") \
                    from None
            arrays = [None if values is None else _array(name, values, cls._integers)
                      for name, values in zip(cls._fields, fields)]
            return cls(*arrays, settings=_from_json_settings(settings))
        if suffix != ".csv":
            raise ValueError(f"a result is read from .csv or .json, not {suffix or 'no suffix'!r}")
        settings: dict[str, Any] = {}
        header = None
        rows: list[list[str]] = []
        for line in path.read_text(encoding="utf-8").splitlines():
            if line.startswith("# "):
                name, _, value = line[2:].partition(": ")
                settings[name] = _from_json_settings(json.loads(value))
            elif header is None:
                header = line.split(",")
            elif line:
                rows.append(line.split(","))
        wanted = [name for name in cls._fields if name not in cls._derived]
        table = {name: [row[k] for row in rows] for k, name in enumerate(header or [])}
        missing = [name for name in wanted if name not in table and name != "receivers"]
        if missing:
            raise ValueError(f"{path} holds no {cls.__name__}: no column {missing[0]!r}")
        x_name = cls._fields[0]
        fields: dict[str, Any] = {}
        if "receiver" in table:
            named = _array("receivers", [_number(v) for v in table["receiver"]],
                           cls._integers + ("receivers",))
            receivers = len(dict.fromkeys(named.tolist()))
            # A result of one receiver that listed none keeps one value per point.
            listed = settings.get("receivers", []) is not None
            if "receivers" in cls._fields:
                fields["receivers"] = named[:receivers]
        else:
            receivers, listed = 1, False
        for name in wanted:
            if name not in table:
                continue
            values = _array(name, [_number(v) for v in table[name]], cls._integers)
            values = values.reshape(-1, receivers)
            if name == x_name:
                values = values[:, 0]
            elif receivers > 1 or listed:
                values = values.T
            else:
                values = values[:, 0]
            fields[name] = values
        fields = cls._derive(fields)
        return cls(*(fields.get(name) for name in cls._fields), settings=settings)


def _cell(value) -> str:
    if isinstance(value, (float, np.floating)):
        return repr(float(value))
    if isinstance(value, (int, np.integer)):
        return str(int(value))
    text = str(value)
    if "," in text or "\n" in text:
        raise ValueError(f"a CSV cell cannot hold {text!r}")
    return text


def _array(name: str, values, integers) -> np.ndarray:
    values = [[_fromjson(v) for v in row] if isinstance(row, list) else _fromjson(row)
              for row in values]
    return np.asarray(values, dtype=np.int64 if name in integers else np.float64)


def _fromjson(value):
    return _NONFINITE[value] if isinstance(value, str) and value in _NONFINITE else value


def _from_json_settings(value):
    if isinstance(value, dict):
        return {k: _from_json_settings(v) for k, v in value.items()}
    if isinstance(value, list):
        return [_from_json_settings(v) for v in value]
    return _fromjson(value)
