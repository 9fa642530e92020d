"""pcmlayer.fit_datasheet: the same fit as pcm-run fit, from a file or a DataFrame."""
import math
import os
import subprocess

import pandas as pd
import pytest

import pcmlayer

# A law like a paraffin's (J/(kg K), K2, degC), tabulated per 1 K and rounded
# to 0.1 kJ/kg as a datasheet prints it.
LAW = dict(baseSpecificHeat=2100.0, peakSpecificHeat=45000.0, peakWidth=3.2, peakTemperature=24.3)


def interval_heat(a, b):
    r = math.sqrt(LAW["peakWidth"])
    peak = LAW["peakSpecificHeat"] * r * math.sqrt(math.pi) / 2 * (
        math.erf((b - LAW["peakTemperature"]) / r) - math.erf((a - LAW["peakTemperature"]) / r))
    return LAW["baseSpecificHeat"] * (b - a) + peak


def datasheet():
    temperature = list(range(15, 36))
    partial = [math.nan] + [round(interval_heat(t - 1, t) / 1000, 1) for t in temperature[1:]]
    return pd.DataFrame({"temperature": temperature, "partialEnthalpy": partial})


def test_a_dataframe_gives_the_law_back_and_the_file_the_same_as_pcm_run(tmp_path):
    frame = datasheet()
    got = pcmlayer.fit_datasheet(frame)
    assert got["baseSpecificHeat"] == pytest.approx(LAW["baseSpecificHeat"], rel=0.03)
    assert got["peakSpecificHeat"] == pytest.approx(LAW["peakSpecificHeat"], rel=0.02)
    assert got["peakWidth"] == pytest.approx(LAW["peakWidth"], rel=0.02)
    assert got["peakTemperature"] == pytest.approx(LAW["peakTemperature"], abs=0.02)
    assert got["missedShare"] < 0.02 and got["warnings"] == []

    path = tmp_path / "sheet.csv"
    frame.to_csv(path, index=False, na_rep="")
    from_file = pcmlayer.fit_datasheet(path)
    keys = ["baseSpecificHeat", "peakSpecificHeat", "peakWidth", "peakTemperature"]
    assert {k: from_file[k] for k in keys} == {k: got[k] for k in keys}
    # pcm-run fit prints the same four values.
    printed = subprocess.run([os.environ["PCM_RUN"], "fit", str(path)], capture_output=True, text=True, check=True)
    values = dict(line.split(" = ") for line in printed.stdout.splitlines()[:4])
    assert {k: float(v) for k, v in values.items()} == {k: got[k] for k in keys}


def test_a_refused_table_raises_with_its_row():
    frame = datasheet()
    frame.loc[5, "partialEnthalpy"] = -1.0
    with pytest.raises(ValueError, match=r"DataFrame row 6: 'partialEnthalpy' -1 is negative"):
        pcmlayer.fit_datasheet(frame)
    with pytest.raises(ValueError, match="no column 'enthalpy'"):
        pcmlayer.fit_datasheet(frame, cumulative=True)
