"""Runs as pcm-run does them: a run file, or the same content as a dict.

A dict is written out as TOML text and handed to the runner's own parser, so
a dict and the file it mirrors are read by the same code and give the same
bits; pandas Series given as inputs become in-memory input tables that the
runner reads as it reads a CSV's columns.
"""
from __future__ import annotations

import copy
import os
import tomllib
from dataclasses import dataclass, field
from numbers import Integral, Real
from typing import Any, Mapping, Union

import numpy as np
import pandas as pd
import tomli_w

from . import _core

#: A run: the path of a run file, or its content as a dict (``tomllib``'s
#: reading of it, with pandas Series allowed as inputs).
Run = Union[str, os.PathLike, Mapping[str, Any]]

def _plain(value: Any, where: str) -> Any:
    """The value in the Python types tomli_w writes: NumPy's scalars become
    Python's bool, int and float, tuples become lists, keys become strings."""
    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    if isinstance(value, Integral):
        return int(value)
    if isinstance(value, Real):
        return float(value)
    if isinstance(value, str):
        return str(value)
    if isinstance(value, Mapping):
        return {str(k): _plain(v, f"{where}.{k}" if where else str(k)) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_plain(v, f"{where}[{i}]") for i, v in enumerate(value)]
    raise ValueError(f"{where}: cannot write {type(value).__name__} into a run file")


def to_toml(run: Mapping[str, Any]) -> str:
    """The run-file text of a run given as a dict (without pandas Series).

    Numbers are written in their shortest exact form (Python's float text,
    with nan and inf as TOML spells them), so the runner reads back the very
    doubles the dict holds.  Plain keys come first, then tables and arrays of
    tables (``[[unit]]``), in the dict's order.
    """
    return tomli_w.dumps(_plain(run, ""))


def _series_hours(series: pd.Series, where: str) -> np.ndarray:
    index = series.index
    if isinstance(index, pd.TimedeltaIndex):
        return index.total_seconds().to_numpy(dtype=float) / 3600.0
    if isinstance(index, pd.DatetimeIndex) or not pd.api.types.is_numeric_dtype(index.dtype):
        raise ValueError(f"{where}: a Series input needs its index in hours (numbers) or as timedeltas, "
                         f"got {index.dtype}")
    return index.to_numpy(dtype=float)


@dataclass
class Prepared:
    """A run ready for the C++ runner: run-file text (or a path), the folder
    its relative paths start from, and the in-memory input tables."""

    name: str
    content: dict[str, Any] | None = None  # None: read the run file at `name`
    base_directory: str = ""
    tables: list[tuple[str, np.ndarray, list[str], list[np.ndarray]]] = field(default_factory=list)

    @property
    def text(self) -> str | None:
        return None if self.content is None else to_toml(self.content)


def _take_series(run: dict[str, Any]) -> list[tuple[str, np.ndarray, list[str], list[np.ndarray]]]:
    """Replaces each pandas Series among the units' values by a reference to
    an in-memory table named after the unit and key."""
    tables = []
    for unit in run.get("unit", []):
        if not isinstance(unit, dict):
            continue
        for key, value in list(unit.items()):
            if isinstance(value, pd.Series):
                # An absolute name, which the runner takes as it is (a relative
                # one would be resolved against the base folder) and matches
                # to the in-memory table of that name.
                name = f"/(pandas Series)/{unit.get('name', '?')}.{key}"
                time = _series_hours(value, name)
                values = pd.to_numeric(value, errors="raise").to_numpy(dtype=float)
                tables.append((name, np.ascontiguousarray(time), ["value"], [np.ascontiguousarray(values)]))
                unit[key] = {"file": name, "column": "value"}
    return tables


def prepare(run: Run, *, name: str = "<run dict>", base_directory: str | None = None) -> Prepared:
    """The run in the form the C++ runner takes.

    A path is read by the runner itself.  A dict is copied, its Series taken
    out as in-memory tables and the rest written as TOML; its relative CSV
    paths and output folder are taken from ``base_directory`` (default: the
    current folder, made absolute now so that the run means the same on a
    Dask worker whose current folder differs).
    """
    if isinstance(run, (str, os.PathLike)):
        return Prepared(name=os.fspath(run))
    if not isinstance(run, Mapping):
        raise TypeError(f"run: expected a run-file path or a dict, got {type(run).__name__}")
    content = copy.deepcopy(dict(run)) if not _holds_series(run) else _copy_keeping_series(run)
    tables = _take_series(content)
    base = os.path.abspath(base_directory if base_directory is not None else os.getcwd())
    return Prepared(name=name, content=content, base_directory=base, tables=tables)


def _holds_series(run: Mapping[str, Any]) -> bool:
    return any(isinstance(v, pd.Series) for u in run.get("unit", []) if isinstance(u, Mapping) for v in u.values())


def _copy_keeping_series(run: Mapping[str, Any]) -> dict[str, Any]:
    # Series are read, never changed: share them instead of copying the data.
    out = {}
    for key, value in run.items():
        if key == "unit" and isinstance(value, (list, tuple)):
            out[key] = [dict(u) if isinstance(u, Mapping) else u for u in value]
        else:
            out[key] = copy.deepcopy(value)
    return out


def load(path: str | os.PathLike) -> dict[str, Any]:
    """A run file's content as a dict (``tomllib``'s reading of it), to change
    and run, e.g. in a study.  Relative CSV paths in it still refer to the run
    file's folder: pass that as ``base_directory`` (``study`` does)."""
    with open(path, "rb") as f:
        return tomllib.load(f)
