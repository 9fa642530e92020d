"""pcmlayer: layers of phase-change material from Python.

The physics and the runner are the project's C++ (the same bits as the
component and ``pcm-run``); this package adds NumPy views, pandas tables and
parameter studies over local cores or a Dask cluster.

- ``Layer``: one layer, stepped one host step at a time as the component does.
- ``run``: a run file (or a dict of its content) -> results.csv as a DataFrame.
- ``summary``: the same run -> summary.csv as a DataFrame.
- ``study``: many runs varying parameters or inputs -> one summary row per case
  and unit, on local cores or a ``dask.distributed`` cluster.
- ``fit_datasheet``: a PCM datasheet's enthalpy table -> the four material
  values and the fit's quality, as ``pcm-run fit`` gives them.
- ``check_run``, ``load``, ``to_toml``: check a run without running it; a run
  file as a dict; a dict as run-file text.

Install it with pip from the repository (``pip install --no-build-isolation .``
in a virtual environment made with ``--system-site-packages`` on Debian's
``/usr/bin/python3``), or import it from a build tree:
``PYTHONPATH=build/release/python /usr/bin/python3`` (docs/python.md).
``__version__`` is the project's version.
"""
from ._version import __version__
from ._core import Cancelled, Layer
from ._api import SuspiciousValueWarning, check_run, run, summary
from ._fit import fit_datasheet
from ._run import load, to_toml
from ._study import study

__all__ = ["Layer", "run", "summary", "study", "fit_datasheet", "check_run", "load", "to_toml", "Cancelled",
           "SuspiciousValueWarning"]
