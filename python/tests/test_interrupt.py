"""Ctrl-C stops a long run: the C++ loop lets Python handle the signal, and
KeyboardInterrupt comes out within a second."""
import json
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

# A run of many minutes: one fine-gridded layer over years of constant inputs.
LONG_RUN = textwrap.dedent("""
    import sys, time
    import pcmlayer
    unit = dict(name="wall", conductivity=0.27, density=770, baseSpecificHeat=1000, peakSpecificHeat=8060,
                peakWidth=4, nodeCount=51, thickness=0.015, initialTemperature=22, peakTemperature=23,
                leftFluidTemperature=26, leftFilmCoefficient=8, leftHeatFlux=0, rightFluidTemperature=15,
                rightFilmCoefficient=0.3, rightHeatFlux=0)
    run = {"simulation": {"start": 0, "stop": 87600, "step": 0.25}, "unit": [unit]}
    print("started", flush=True)
    try:
        {call}
    except KeyboardInterrupt:
        print(f"interrupted at {time.monotonic()!r}", flush=True)
        raise
    print("finished", flush=True)
""")


@pytest.mark.parametrize("call", ["pcmlayer.run(run)", "pcmlayer.study(run, {'wall.peakTemperature': [22, 23, 24, 25]}, workers=2)"],
                         ids=["run", "study in two threads"])
def test_ctrl_c_stops_a_long_run_within_a_second(call):
    child = subprocess.Popen([sys.executable, "-c", LONG_RUN.replace("{call}", call)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=os.environ)
    try:
        assert child.stdout.readline().strip() == "started"
        time.sleep(1.0)  # well inside the C++ loop
        assert child.poll() is None, "the run ended before the signal"
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=10)
        exited = time.monotonic() - sent
    finally:
        child.kill()
        child.wait()
    assert "KeyboardInterrupt" in err, err
    assert "finished" not in out
    # The monotonic clock is the machine's: the child's reading when the
    # exception reached it against ours when we sent the signal.
    took = float(out.split("interrupted at ")[1]) - sent
    assert 0 < took < 1.0, f"KeyboardInterrupt {took:.2f} s after Ctrl-C"
    assert child.returncode != 0 and exited < 5.0


# One long host step: 201 nodes over 1000 h take about 10^8 sub-steps, minutes
# of work.  A timer thread sends SIGINT half a second in.
LONG_STEP = textwrap.dedent("""
    import json, os, signal, threading, time
    import pcmlayer
    parameters = dict(conductivity=0.2, density=800, baseSpecificHeat=2000, peakSpecificHeat=20000, peakWidth=4,
                      nodeCount=201, thickness=0.02, initialTemperature=20)
    inputs = dict(peakTemperature=25, leftFluidTemperature=30, leftFilmCoefficient=8, leftHeatFlux=100,
                  rightFluidTemperature=18, rightFilmCoefficient=25, rightHeatFlux=0)
    layer = pcmlayer.Layer(**parameters, **inputs)
    layer.step(0.25)
    before = dict(temperatures=layer.temperatures.tolist(), steps=layer.steps, inputs=layer.inputs,
                  subStepCount=layer.subStepCount, leftSurfaceHeatFlux=layer.leftSurfaceHeatFlux)
    sent = []
    def interrupt():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)
    threading.Timer(0.5, interrupt).start()
    started = time.monotonic()
    try:
        layer.step(1000, leftFluidTemperature=40)
        outcome = "finished"
    except KeyboardInterrupt:
        outcome = "interrupted"
    stopped = time.monotonic()
    after = dict(temperatures=layer.temperatures.tolist(), steps=layer.steps, inputs=layer.inputs,
                 subStepCount=layer.subStepCount, leftSurfaceHeatFlux=layer.leftSurfaceHeatFlux)
    # The next step, on the interrupted layer and on one never interrupted.
    layer.step(0.25)
    fresh = pcmlayer.Layer(**parameters, **inputs)
    fresh.step(0.25)
    fresh.step(0.25)
    print(json.dumps(dict(outcome=outcome, took=stopped - sent[0], ran=stopped - started, same=before == after,
                          next=layer.temperatures.tolist() == fresh.temperatures.tolist(),
                          flux=[layer.leftSurfaceHeatFlux, fresh.leftSurfaceHeatFlux])))
""")


def test_ctrl_c_stops_a_long_layer_step_and_leaves_the_layer_as_it_was():
    child = subprocess.run([sys.executable, "-c", LONG_STEP], capture_output=True, text=True, env=os.environ,
                           timeout=60)
    assert child.returncode == 0, child.stderr
    got = json.loads(child.stdout)
    assert got["outcome"] == "interrupted", got
    assert 0 < got["took"] < 1.0, f"KeyboardInterrupt {got['took']:.2f} s after Ctrl-C"
    assert got["same"], "the interrupted step changed the layer"
    assert got["next"], "the step after the interrupted one differs from an uninterrupted layer's"
    assert got["flux"][0] == got["flux"][1]
