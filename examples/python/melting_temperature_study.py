#!/usr/bin/python3
"""Which melting temperature calms the room side of the PCM wallboard most?

A study of the bundled example (examples/pcm-wallboard.toml: a 15 mm gypsum
board with micro-encapsulated paraffin beside the same board without latent
heat, through one summer week of room and outdoor air): the paraffin's
melting temperature (the input peakTemperature) moves from 19 to 28 degC in
steps of 0.25 K, every case runs on the local cores, and the figure shows the
mean daily swing of the board's room-side surface against the plain board's.

Run from the repository's root, after building the package
(cmake --build --preset release --target pcmlayer):

    PYTHONPATH=build/release/python /usr/bin/python3 examples/python/melting_temperature_study.py

Writes docs/figures/python-melting-study.png and prints the optimum.
"""
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # files only, no window
import matplotlib.pyplot as plt
import numpy as np

import pcmlayer

ROOT = Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "pcm-wallboard.toml"
FIGURE = ROOT / "docs" / "figures" / "python-melting-study.png"

# The summary's column for the room-side (left) face's mean daily swing, K.
SWING = "leftSurfaceTemperatureDailySwing"


def main() -> None:
    melting = [float(t) for t in np.arange(19.0, 28.0 + 1e-9, 0.25)]
    table = pcmlayer.study(EXAMPLE, vary={"pcm-board.peakTemperature": melting})
    pcm = table[table["unit"] == "pcm-board"]
    plain = table[table["unit"] == "plain-board"]
    swing = pcm[SWING].to_numpy()
    plain_swing = plain[SWING].iloc[0]  # the plain board has no peak: the same in every case
    best = int(np.argmin(swing))
    best_t, best_swing = melting[best], swing[best]

    fig, ax = plt.subplots(figsize=(7.5, 4.2), dpi=120)
    ax.plot(melting, swing, "o-", ms=3, color="tab:red", label="PCM board, room side")
    ax.axhline(plain_swing, color="tab:gray", ls="--", label="plain board, room side")
    ax.plot([best_t], [best_swing], "*", ms=14, color="black",
            label=f"optimum: {best_t:g} °C, {best_swing:.2f} K ({100 * (1 - best_swing / plain_swing):.0f} % less)")
    ax.set_xlabel("melting temperature of the paraffin (peakTemperature), °C")
    ax.set_ylabel("mean daily swing of the surface, K")
    ax.set_title("PCM wallboard through a summer week: which melting temperature?")
    ax.grid(alpha=0.3)
    ax.legend(loc="upper center", fontsize=9)
    fig.tight_layout()
    FIGURE.parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(FIGURE)
    print(f"optimum melting temperature {best_t:g} degC: room-side swing {best_swing:.3f} K "
          f"against {plain_swing:.3f} K for the plain board; figure {FIGURE.relative_to(ROOT)}")


# Only when run as a script: a study given a Dask client (client=) starts
# worker processes that import this file again, and must not start a study
# of their own there.
if __name__ == "__main__":
    main()
