"""The standard UWB channels and the pulse under the FCC mask: the figures and the pictures.

Prints the figures of 1000 realisations of every channel model beside the 802.15.3a report's
model characteristics (sampled at 0.167 ns as the report did), and draws a power delay profile of
802.15.3a CM1 and 802.15.4a CM4 with their taps, and the pulses' spectra under the FCC indoor mask.

    PYTHONPATH=build/python python3 examples/channels.py [OUTPUT_DIR]
"""

import pathlib
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import hopsim  # noqa: E402
import hopsim.plot  # noqa: E402

# IEEE P802.15-02/490r1-SG3a, Table 2: model characteristics of its 100 realisations.
PUBLISHED_3A = {1: (5.0, 5, 12.5, 20.8, -0.4, 2.9), 2: (9.9, 8, 15.3, 33.9, -0.5, 3.1),
                3: (15.9, 15, 24.9, 64.7, 0.0, 3.1), 4: (30.1, 25, 41.2, 123.3, 0.3, 2.7)}


def main(output: pathlib.Path) -> None:
    output.mkdir(parents=True, exist_ok=True)
    print("| model | sampled | mean excess delay (ns) | RMS delay (ns) | NP10dB | NP(85%) "
          "| energy mean (dB) | energy std (dB) |")
    print("|---|---|---|---|---|---|---|---|")
    for model, count in (("802.15.3a", 4), ("802.15.4a", 8)):
        for cm in range(1, count + 1):
            taps = hopsim.channel(model, cm, count=1000, seed=2024)
            rows = [("taps", hopsim.channel_stats(taps))]
            if model == "802.15.3a":
                rows.append(("0.167 ns", hopsim.channel_stats(taps, sample_time=0.167)))
            for how, s in rows:
                print(f"| {model} CM{cm} | {how} | {s.mean_excess_delay:.2f} | {s.rms_delay:.2f} "
                      f"| {s.paths_10db:.1f} | {s.paths_85:.1f} | {s.energy_mean_db:.2f} "
                      f"| {s.energy_std_db:.2f} |")
            if model == "802.15.3a":
                p = PUBLISHED_3A[cm]
                print(f"| {model} CM{cm} | report | {p[0]} | {p[1]} | {p[2]} | {p[3]} | {p[4]} "
                      f"| {p[5]} |")
    figure, axes = plt.subplots(1, 2, figsize=(11, 4), layout="constrained")
    hopsim.plot.channel(hopsim.channel("802.15.3a", 1, seed=3)[0], ax=axes[0], sample_time=0.167)
    hopsim.plot.channel(hopsim.channel("802.15.4a", 4, seed=3)[0], ax=axes[1])
    figure.savefig(output / "channel_pdp.png", dpi=80)
    figure = plt.figure(figsize=(7, 4.5), layout="constrained")
    hopsim.plot.pulse_spectrum(ax=figure.add_subplot())
    figure.savefig(output / "pulse_spectrum.png", dpi=80)


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "."))
