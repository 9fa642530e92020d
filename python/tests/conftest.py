"""Shared fixtures: where the project and pcm-run are, a time limit on every
test, and a Dask cluster of two worker processes."""
import os
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "pcm-wallboard.toml"

# No test may hang the suite: each gets this many seconds, then fails with a
# TimeoutError raised in whatever it waits on.
TEST_SECONDS = 240


@pytest.fixture(autouse=True)
def time_limit(request):
    def expire(signum, frame):
        raise TimeoutError(f"{request.node.name} took more than {TEST_SECONDS} s")

    previous = signal.signal(signal.SIGALRM, expire)
    signal.alarm(TEST_SECONDS)
    try:
        yield
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)


@pytest.fixture(scope="session")
def pcm_run():
    """The pcm-run built beside this package (the ctest sets PCM_RUN)."""
    path = os.environ.get("PCM_RUN")
    if not path or not os.access(path, os.X_OK):
        pytest.fail("PCM_RUN must name the built pcm-run (ctest sets it)")
    return path


def run_pcm_run(pcm_run, runfile, output):
    done = subprocess.run([pcm_run, "--quiet", "--output", str(output), str(runfile)],
                          capture_output=True, text=True, timeout=120)
    return done


def watch_while_running(work):
    """Runs work() in a thread while this one keeps running Python; returns
    (seconds it took, longest pause of this thread's loop).  With the
    interpreter lock held by the work, the pause would be the whole run."""
    worker = threading.Thread(target=work)
    started = time.monotonic()
    worker.start()
    last, longest_gap = time.monotonic(), 0.0
    while worker.is_alive():
        now = time.monotonic()
        longest_gap = max(longest_gap, now - last)
        last = now
    return time.monotonic() - started, longest_gap


@pytest.fixture(scope="session")
def cluster():
    """A LocalCluster of two worker processes, one thread each, and a client."""
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=40) as cluster:
        with distributed.Client(cluster, timeout="60s") as client:
            client.wait_for_workers(2, timeout=60)
            yield client
