#!/usr/bin/env python3
"""The bit error rate of a multi-user time-hopping link on three kinds of codes.

Every user gets a code of period 16 with 16 hop slots: a hyperbolic congruence code (period
16, indices 1 ... 8), a Welch–Costas array (p = 17, its 8 primitive roots) or a pseudo-random
code.  User 0, the receiver, uses the first code.  Binary PPM, 2 pulses per bit, Tc = 1 ns,
16 chips per frame (Tf = 16 ns).  The script prints the figures and saves two pictures:

  ber_users.png  BER against the number of users without noise, the delays continuous
                 (asynchronous) and in whole chips (synchronous), simulated, beside the
                 Gaussian approximation and, for whole chips, the exact rate
                 (hopsim.link_ber_exact, proved to 1e-6 relative; without noise the bound it
                 proves for continuous delays is too loose to draw);
  ber_ebn0.png   BER against Eb/N0 for 8 users, asynchronous, simulated, beside the exact rate
                 (proved to 1e-6 relative) and the approximation;
  ber_low.png    BER against Eb/N0 for 2 and 3 users on hyperbolic congruence codes, 4 pulses
                 per bit, down to 1e-12: the exact rates of both kinds of delay (lines, the
                 proved bound a band where it is wide enough to see) beside the simulated
                 points.

    PYTHONPATH=build/python /usr/bin/python3 examples/link_ber.py [FOLDER] [--bits N]
"""

import argparse
import pathlib

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import hopsim  # noqa: E402
import hopsim.plot  # noqa: E402

PULSES_PER_BIT = 2
FRAME_TIME = 16.0


MARKERS = {"hyperbolic congruence": "o", "Welch-Costas": "s", "pseudo-random": "^"}
COLORS = {"hyperbolic congruence": "C0", "Welch-Costas": "C1", "pseudo-random": "C2"}


def families():
    return {
        "hyperbolic congruence": hopsim.hcc_family(16)[:8],
        "Welch-Costas": hopsim.welch_costas_family(17),
        "pseudo-random": hopsim.pn_family(8, 16, 16, seed=7),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", nargs="?", default=".")
    parser.add_argument("--bits", type=int, default=400_000)
    arguments = parser.parse_args()
    folder = pathlib.Path(arguments.folder)
    folder.mkdir(parents=True, exist_ok=True)
    users = np.arange(1, 9)
    settings = dict(pulses_per_bit=PULSES_PER_BIT, bits=arguments.bits, seed=2026)

    figure, axes = plt.subplots(1, 2, figsize=(11, 4.5), sharey=True)
    for ax, synchronous in zip(axes, (False, True)):
        for name, codes in families().items():
            results = [hopsim.link_ber(codes[:n], np.inf, synchronous=synchronous, **settings)
                       for n in users]
            hopsim.plot.ber(results, ax, users=users, label=name, fmt=MARKERS[name],
                            fillstyle="none", color=COLORS[name])
            print(f"{'synchronous' if synchronous else 'asynchronous'} {name:22s} BER "
                  + " ".join(f"{r.ber[0]:.2e}" for r in results))
            if synchronous:  # one user alone never errs without noise: from two users on
                exact = [hopsim.link_ber_exact(codes[:n], np.inf, pulses_per_bit=PULSES_PER_BIT,
                                               synchronous=True) for n in users[1:]]
                hopsim.plot.ber(exact, ax, users=users[1:], label=f"{name}, exact",
                                color=COLORS[name], linewidth=1)
                print(f"exact       {name:22s} BER " + " ".join(f"{r.ber[0]:.4e}" for r in exact))
        line = hopsim.link_ber_gaussian(users, np.inf, pulses_per_bit=PULSES_PER_BIT,
                                        frame_time=FRAME_TIME)
        ax.plot(users, np.maximum(line, 1e-12), "k--", label="Gaussian approximation")
        print("Gaussian approximation       BER " + " ".join(f"{b:.2e}" for b in line))
        ax.set_ylim(1e-7, 0.2)
        ax.legend(fontsize=8)
        ax.set_title(f"no noise, {'whole-chip' if synchronous else 'continuous'} delays")
    figure.suptitle(f"PPM, Ns = {PULSES_PER_BIT}, Tc = 1 ns, Nc = 16: the interference alone")
    figure.tight_layout()
    figure.savefig(folder / "ber_users.png", dpi=110)
    plt.close(figure)

    points = np.arange(0.0, 17.0, 2.0)
    figure, ax = plt.subplots(figsize=(6.5, 4.5))
    for name, codes in families().items():
        result = hopsim.link_ber(codes, points, **settings)
        hopsim.plot.ber(result, ax, label=name, fmt=MARKERS[name], fillstyle="none",
                        color=COLORS[name])
        print(f"8 users {name:22s} BER " + " ".join(f"{b:.2e}" for b in result.ber))
        exact = hopsim.link_ber_exact(codes, points, pulses_per_bit=PULSES_PER_BIT,
                                      tolerance=1e-6)
        hopsim.plot.ber(exact, ax, label=f"{name}, exact", color=COLORS[name], linewidth=1)
        print(f"8 users {name:22s} exact " + " ".join(f"{b:.4e}" for b in exact.ber))
        print(f"8 users {name:22s} proved relative error "
              + " ".join(f"{r:.0e}" for r in exact.rel_error))
    fine = np.linspace(points[0], points[-1], 100)
    ax.plot(fine, hopsim.link_ber_gaussian(8, fine, pulses_per_bit=PULSES_PER_BIT,
                                           frame_time=FRAME_TIME), "k--",
            label="Gaussian approximation")
    ax.plot(fine, hopsim.link_ber_gaussian(1, fine, pulses_per_bit=PULSES_PER_BIT,
                                           frame_time=FRAME_TIME), "k:", label="one user")
    ax.set_ylim(1e-6, 0.3)
    ax.legend(fontsize=8)
    ax.set_title("8 users, PPM, Ns = 2, continuous delays")
    figure.tight_layout()
    figure.savefig(folder / "ber_ebn0.png", dpi=110)
    plt.close(figure)

    # Few users and 4 pulses a bit: the rates fall to 1e-12, far below what any simulation
    # sees; the exact lines go on where the points stop.
    points = np.arange(0.0, 21.0, 2.0)
    low = dict(pulses_per_bit=4)
    figure, ax = plt.subplots(figsize=(6.5, 4.5))
    codes = hopsim.hcc_family(16)
    for n, color in ((2, "C0"), (3, "C3")):
        for synchronous, fmt, dashes in ((False, "o", (None, None)), (True, "s", (5, 2))):
            kind = "whole-chip" if synchronous else "continuous"
            result = hopsim.link_ber(codes[:n], points, synchronous=synchronous, bits=arguments.bits,
                                     seed=2026, **low)
            hopsim.plot.ber(result, ax, label=f"{n} users, {kind}", fmt=fmt, fillstyle="none",
                            color=color)
            # Continuous delays to 18 dB: below some 1e-11 their bound widens (the rounding of
            # the correlations, weighed by the frequencies that noise so weak needs), so they
            # are asked for 0.5 and their bound drawn as a band.
            upto = points if synchronous else points[points <= 18.0]
            exact = hopsim.link_ber_exact(codes[:n], upto, synchronous=synchronous,
                                          tolerance=1e-6 if synchronous else 0.5, **low)
            hopsim.plot.ber(exact, ax, label=f"{n} users, {kind}, exact", color=color,
                            linewidth=1, dashes=dashes)
            print(f"{n} users {kind:10s} BER " + " ".join(f"{b:.2e}" for b in result.ber))
            print(f"{n} users {kind:10s} exact " + " ".join(f"{b:.3e}" for b in exact.ber))
            print(f"{n} users {kind:10s} proved relative error "
                  + " ".join(f"{r:.0e}" for r in exact.rel_error))
    ax.plot(points, hopsim.link_ber_gaussian(1, points, pulses_per_bit=4, frame_time=FRAME_TIME),
            "k:", label="one user")
    ax.set_ylim(1e-13, 0.3)
    ax.legend(fontsize=7)
    ax.set_title("hyperbolic congruence codes, PPM, Ns = 4, Nc = 16")
    figure.tight_layout()
    figure.savefig(folder / "ber_low.png", dpi=110)
    plt.close(figure)


if __name__ == "__main__":
    main()
