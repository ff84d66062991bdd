#!/usr/bin/env python3
"""Codes designed for a link's error rate beside the classic families.

8 users of a link of 8 chips per frame (Nc = 8, Tc = 1 ns), codes of period 16 with one pulse
per frame, binary PPM, 4 pulses per bit, delays in whole chips (chip-synchronous), every user's
receiver measured.  The families:

  hyperbolic congruence  hcc(16, a) for a = 1 ... 8, their 16 slots folded into the 8 chips
                         (slot h to chip h // 2);
  Welch-Costas           the 8 arrays of p = 17, folded alike;
  pseudo-random          8 codes drawn over the 8 chips;
  fewest hits            design_codes' "max_cross": the fewest cross hits of any pair;
  designed               design_codes' "ber_worst": the exact error rate of the worst receiver
                         at 12 dB, minimised from the folded hyperbolic codes.

The exact rate (link_ber_exact, receivers="all") of the worst receiver and the mean over the
8 receivers, against Eb/N0; the script prints a table (markdown) and saves

  design_link.png  the worst and the mean rate of every family against Eb/N0.

    PYTHONPATH=build/python /usr/bin/python3 examples/design_link.py [FOLDER] [--time-limit S]
"""

import argparse
import pathlib

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import hopsim  # noqa: E402

USERS, PERIOD, CHIPS = 8, 16, 8
LINK = dict(pulses_per_bit=4, chips_per_frame=CHIPS, chip_time=1.0, synchronous=True)
DESIGN_EBN0 = 12.0
POINTS = [0.0, 2.0, 4.0, 6.0, 8.0, 10.0, 12.0, 14.0, 16.0, 18.0, 20.0, np.inf]
TABLE_POINTS = [4.0, 8.0, 12.0, 16.0, np.inf]
STYLE = {"hyperbolic congruence": "o-", "Welch-Costas": "s-", "pseudo-random": "^-",
         "fewest hits": "v-", "designed": "D-"}


def folded(codes):
    """Codes of 16 slots in a frame of 8 chips: two neighbouring slots share a chip."""
    return [hopsim.Code([h * CHIPS // code.slots for h in code.hop_values], CHIPS)
            for code in codes]


def largest_cross(codes, periodic):
    return max(hopsim.hit_stats(a, b, periodic).maximum
               for i, a in enumerate(codes) for b in codes[i + 1:])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", nargs="?", default=".")
    parser.add_argument("--time-limit", type=float, default=120.0,
                        help="seconds of each design (default 120)")
    arguments = parser.parse_args()
    folder = pathlib.Path(arguments.folder)
    folder.mkdir(parents=True, exist_ok=True)

    hyperbolic = folded(hopsim.hcc_family(PERIOD)[:USERS])
    families = {
        "hyperbolic congruence": hyperbolic,
        "Welch-Costas": folded(hopsim.welch_costas_family(PERIOD + 1)),
        "pseudo-random": hopsim.pn_family(USERS, PERIOD, CHIPS, seed=7),
    }
    fewest = hopsim.design_codes(USERS, PERIOD, CHIPS, "max_cross", seed=1,
                                 time_limit=arguments.time_limit)
    families["fewest hits"] = fewest.codes
    link = {key: value for key, value in LINK.items() if key != "chips_per_frame"}
    designed = hopsim.design_codes(USERS, PERIOD, CHIPS, "ber_worst", ebn0_db=DESIGN_EBN0,
                                   link=link, start=hyperbolic, seed=1,
                                   time_limit=arguments.time_limit)
    families["designed"] = designed.codes
    print(f"designed: worst rate {designed.fun:.5g} at {DESIGN_EBN0:g} dB after "
          f"{designed.nit} families rated in {designed.time:.1f} s; hop values:")
    for code in designed.codes:
        print("   ", " ".join(f"{h}" for h in code.hop_values))

    rates = {name: hopsim.link_ber_exact(codes, POINTS, receivers="all", **LINK)
             for name, codes in families.items()}

    header = " | ".join(f"{p:g} dB" if np.isfinite(p) else "no noise" for p in TABLE_POINTS)
    print(f"\n| codes | cross hits | {header} |")
    print("|---|:---:|" + "---:|" * len(TABLE_POINTS))
    for name, exact in rates.items():
        cells = " | ".join(f"{exact.worst[POINTS.index(p)]:.4g} ({exact.mean[POINTS.index(p)]:.4g})"
                           for p in TABLE_POINTS)
        hits = f"{largest_cross(families[name], False)} / {largest_cross(families[name], True)}"
        print(f"| {name} | {hits} | {cells} |")
    print("\n(cross hits: the largest of any pair, aperiodic / periodic; the rates: the worst "
          "receiver's, the mean over the 8 receivers in brackets; the design minimised the "
          f"worst at {DESIGN_EBN0:g} dB)")

    figure, axes = plt.subplots(1, 2, figsize=(11, 4.5), sharey=True)
    finite = np.array([p if np.isfinite(p) else 24.0 for p in POINTS])
    for ax, which in zip(axes, ("worst", "mean")):
        for name, exact in rates.items():
            ax.semilogy(finite, getattr(exact, which), STYLE[name], label=name,
                        fillstyle="none", markersize=5)
        ax.set_xticks([0, 4, 8, 12, 16, 20, 24], ["0", "4", "8", "12", "16", "20", "∞"])
        ax.set_xlabel("Eb/N0 (dB)")
        ax.set_title(f"{'the worst receiver' if which == 'worst' else 'the mean of the receivers'}")
        ax.grid(True, which="both", alpha=0.3)
        ax.axvline(DESIGN_EBN0, color="0.6", linestyle=":", linewidth=1)
    axes[0].set_ylabel("exact bit error rate")
    axes[1].legend()
    figure.suptitle(f"{USERS} users, period {PERIOD}, Nc = {CHIPS}, PPM, Ns = "
                    f"{LINK['pulses_per_bit']}, chip-synchronous")
    figure.tight_layout()
    figure.savefig(folder / "design_link.png", dpi=110)


if __name__ == "__main__":
    main()
