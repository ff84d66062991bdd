#!/usr/bin/env python3
"""The bit error rate of a time-hopping link in the IEEE 802.15.4a multipath channels.

Four users on codes of period 16 with 16 hop slots: hyperbolic congruence codes, Welch–Costas
arrays (p = 17) or pseudo-random codes, user 0 the receiver.  Binary PPM, 2 pulses per bit,
Tc = 1 ns, 16 chips per frame (Tf = 16 ns).  Every user's signal goes through its own
realisation of CM1 (residential, line of sight) or CM4 (office, no line of sight), drawn afresh
for every block of bits; the receiver combines a Rake of 1, of 5 (the strongest paths) or of
all paths of its own realisation.  The script prints the figures and saves

  ber_channel.png  BER against Eb/N0, a panel per channel model (rows) and Rake (columns),
                   each code family a marker.

    PYTHONPATH=build/python /usr/bin/python3 examples/link_channel.py [FOLDER] [--bits N]
"""

import argparse
import pathlib

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import hopsim  # noqa: E402
import hopsim.plot  # noqa: E402

USERS = 4
MARKERS = {"hyperbolic congruence": "o", "Welch-Costas": "s", "pseudo-random": "^"}
RAKES = {"1 finger": ("strongest", 1), "5 fingers": ("strongest", 5), "all fingers": "all"}
COLOURS = {"1 finger": "tab:red", "5 fingers": "tab:blue", "all fingers": "tab:green"}


def families():
    return {
        "hyperbolic congruence": hopsim.hcc_family(16)[:USERS],
        "Welch-Costas": hopsim.welch_costas_family(17)[:USERS],
        "pseudo-random": hopsim.pn_family(USERS, 16, 16, seed=7),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", nargs="?", default=".")
    parser.add_argument("--bits", type=int, default=20_000)
    arguments = parser.parse_args()
    folder = pathlib.Path(arguments.folder)
    folder.mkdir(parents=True, exist_ok=True)
    points = np.arange(0.0, 21.0, 4.0)
    settings = dict(pulses_per_bit=2, bits=arguments.bits, seed=2027)

    figure, axes = plt.subplots(2, 3, figsize=(13, 8), sharex=True, sharey=True)
    for row, cm in zip(axes, (1, 4)):
        for ax, (rake_name, rake) in zip(row, RAKES.items()):
            for name, codes in families().items():
                result = hopsim.link_ber(codes, points, channel=("802.15.4a", cm), rake=rake,
                                         **settings)
                hopsim.plot.ber(result, ax, label=name, fmt=MARKERS[name],
                                color=COLOURS[rake_name], fillstyle="none")
                print(f"CM{cm} {rake_name:11s} {name:22s} BER "
                      + " ".join(f"{b:.2e}" for b in result.ber))
            ax.set_ylim(1e-5, 0.6)
            ax.set_title(f"802.15.4a CM{cm}, Rake of {rake_name}")
            ax.legend(fontsize=7)
    figure.suptitle(f"{USERS} users, PPM, Ns = 2, Tc = 1 ns, Nc = 16, channels drawn per block")
    figure.tight_layout()
    figure.savefig(folder / "ber_channel.png", dpi=110)
    plt.close(figure)


if __name__ == "__main__":
    main()
