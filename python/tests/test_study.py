"""pcmlayer.study: every case run, the varied values beside each summary row,
and the same bits serially, in local threads and on a Dask cluster."""
import pandas as pd
import pytest

import pcmlayer
from conftest import EXAMPLE

VARY = {"pcm-board.peakTemperature": [22, 23.5, 25], "pcm-board.thickness": [0.01, 0.015]}


@pytest.fixture(scope="module")
def serial():
    return pcmlayer.study(EXAMPLE, VARY, workers=1)


def test_every_combination_is_one_case_with_one_row_per_unit(serial):
    assert list(serial.columns[:4]) == ["case", "pcm-board.peakTemperature", "pcm-board.thickness", "unit"]
    assert len(serial) == 3 * 2 * 2
    assert list(serial["case"]) == [c for c in range(6) for _ in range(2)]
    assert list(serial["unit"]) == ["pcm-board", "plain-board"] * 6
    # The first key varies slowest.
    assert list(serial["pcm-board.peakTemperature"][::2]) == [22, 22, 23.5, 23.5, 25, 25]
    assert list(serial["pcm-board.thickness"][::2]) == [0.01, 0.015] * 3
    # Each case's rows are the summary of that run, bit for bit.
    run = pcmlayer.load(EXAMPLE)
    run["unit"][0].update(peakTemperature=23.5, thickness=0.01)
    alone = pcmlayer.summary(run, base_directory=EXAMPLE.parent)
    case = serial[serial["case"] == 2].drop(columns=list(VARY) + ["case"]).reset_index(drop=True)
    pd.testing.assert_frame_equal(case, alone, check_exact=True)


def test_cases_run_together_give_each_case_the_bits_it_gets_alone():
    # Cases of several node counts, thicknesses (so sub-step counts that differ
    # within one register of layers) and host steps (time grids that cannot
    # share a register) in one study on one worker: every case's rows are the
    # summary of that case run alone.
    vary = {"pcm-board.nodeCount": [4, 6, 9], "pcm-board.thickness": [0.012, 0.015, 0.02],
            "simulation.step": [0.25, 0.5]}
    table = pcmlayer.study(EXAMPLE, vary, workers=1)
    keys = list(vary)
    for i, (nodes, thickness, step) in enumerate(table[keys].drop_duplicates().itertuples(index=False)):
        run = pcmlayer.load(EXAMPLE)
        run["unit"][0].update(nodeCount=nodes, thickness=thickness)
        run["simulation"]["step"] = step
        alone = pcmlayer.summary(run, base_directory=EXAMPLE.parent)
        case = table[table["case"] == i].drop(columns=keys + ["case"]).reset_index(drop=True)
        pd.testing.assert_frame_equal(case, alone, check_exact=True)


def test_local_threads_give_the_serial_bits(serial):
    pd.testing.assert_frame_equal(pcmlayer.study(EXAMPLE, VARY, workers=2), serial, check_exact=True)


def test_a_local_cluster_of_two_processes_gives_the_serial_bits(serial, cluster):
    on_cluster = pcmlayer.study(EXAMPLE, VARY, client=cluster)
    pd.testing.assert_frame_equal(on_cluster, serial, check_exact=True)
    # Both workers took part.
    assert len(cluster.scheduler_info()["workers"]) == 2


def test_listed_cases_and_series_inputs(serial):
    week = pd.read_csv(EXAMPLE.parent / "week.csv", comment="#", index_col="time", float_precision="round_trip")
    cases = [{"pcm-board.peakTemperature": 25, "pcm-board.thickness": 0.015},
             {"pcm-board.peakTemperature": 22, "pcm-board.leftFluidTemperature": week["room"]}]
    table = pcmlayer.study(EXAMPLE, cases=cases, workers=2)
    assert list(table.columns[:4]) == ["case", "pcm-board.peakTemperature", "pcm-board.thickness",
                                       "pcm-board.leftFluidTemperature"]
    same = serial[serial["case"] == 5].drop(columns=list(VARY) + ["case"]).reset_index(drop=True)
    got = table[table["case"] == 0].drop(columns=table.columns[:4]).reset_index(drop=True)
    pd.testing.assert_frame_equal(got, same, check_exact=True)
    # The room air as a Series is the room air of the CSV.
    same = serial[serial["case"] == 1].drop(columns=list(VARY) + ["case"]).reset_index(drop=True)
    got = table[table["case"] == 1].drop(columns=table.columns[:4]).reset_index(drop=True)
    pd.testing.assert_frame_equal(got, same, check_exact=True)


@pytest.mark.parametrize("vary, cases, message", [
    ({"kitchen.peakTemperature": [22]}, None, "no unit named 'kitchen'; the run's units are 'pcm-board', 'plain-board'"),
    ({"peakTemperature": [22]}, None, "expected 'UNIT.key'"),
    ({"pcm-board.peakTemperature": 22}, None, "expected a list of values"),
    (None, None, "give either vary"),
    ({"pcm-board.peakTemperature": []}, None, "no cases to run"),
])
def test_bad_studies_are_refused_before_running(vary, cases, message):
    with pytest.raises(ValueError, match=message):
        pcmlayer.study(EXAMPLE, vary, cases=cases)


@pytest.mark.parametrize("client", [False, True], ids=["local", "cluster"])
def test_a_bad_case_raises_the_runners_line(client, cluster):
    with pytest.raises(ValueError, match=r"\(case 1\):\d+: \[\[unit\]\] 'pcm-board' 'density' = -770: must be greater than 0$"):
        pcmlayer.study(EXAMPLE, {"pcm-board.density": [770, -770]}, client=cluster if client else None)
