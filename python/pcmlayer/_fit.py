"""The layer's material law fitted to a PCM datasheet's enthalpy table."""
from __future__ import annotations

import math
import os
from typing import Any, Union

from . import _core

_UNITS = {"kJ/kg": 1000.0, "J/kg": 1.0}


def fit_datasheet(table: Union[str, os.PathLike[str], Any], *, temperature_column: str = "temperature",
                  enthalpy_column: str | None = None, cumulative: bool = False, unit: str = "kJ/kg",
                  cooling: bool = False) -> dict[str, Any]:
    """Fits baseSpecificHeat, peakSpecificHeat, peakWidth and peakTemperature to an enthalpy table.

    ``table`` is a CSV path (read as ``pcm-run fit`` reads it) or a pandas
    DataFrame with the two columns.  Each row holds the heat taken up from the
    previous row's temperature to its own (partial enthalpy; the first row's
    value is not used and may be NaN), or with ``cumulative`` the enthalpy at
    the row's temperature.  ``unit`` is "kJ/kg" (default) or "J/kg"; a
    ``cooling`` table may list falling temperatures.

    Returns a dict: the four values (J/(kg K), K2, degC, rounded as pcm-run
    prints them) and the fit's quality: ``tableLatentHeat``,
    ``fittedLatentHeat``, ``missedLatentHeat``, ``rmsDeviation`` and
    ``largestDeviation`` (J/kg), ``missedShare`` (a fraction), ``warnings``,
    and the table's ``temperature``, ``intervalHeat`` and ``fittedHeat``.
    Raises ValueError with one line naming the table, the row and the rule.
    """
    if unit not in _UNITS:
        raise ValueError(f"unit {unit!r}: expected one of {', '.join(_UNITS)}")
    joules = _UNITS[unit]
    heading = enthalpy_column or ("enthalpy" if cumulative else "partialEnthalpy")
    if isinstance(table, (str, os.PathLike)):
        return _core.fit_file(os.fspath(table), temperature_column, heading, cumulative, joules, cooling)
    for column in (temperature_column, heading):
        if column not in table.columns:
            raise ValueError(f"the table has no column {column!r}")
    temperature = [float(v) for v in table[temperature_column]]
    values = [float(v) if v is not None else math.nan for v in table[heading]]
    return _core.fit_table("DataFrame", temperature, values, cumulative, joules, cooling)
