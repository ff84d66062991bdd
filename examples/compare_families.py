"""Hyperbolic congruence codes against Welch-Costas arrays and pseudo-random codes.

All three families here have codes of 28 time frames and 28 hop slots: the hyperbolic
congruence family of period 28 (29 is a prime 3m + 2), the Welch-Costas arrays of the prime 29
(one per primitive root) and as many pseudo-random full codes.  The script prints the hit
figures of each family against itself and saves the pictures as PNG files.  It runs as a plain
script (``python3 compare_families.py [FOLDER]``) and cell by cell in Jupyter.
"""

import pathlib
import sys

import matplotlib

if "ipykernel" not in sys.modules:
    matplotlib.use("Agg")  # no display needed outside a notebook
import matplotlib.pyplot as plt
import numpy as np

import hopsim
import hopsim.plot

PERIOD = 28
folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 and "ipykernel" not in sys.modules
                      else "figures")
folder.mkdir(parents=True, exist_ok=True)

# %% The families
hcc = hopsim.hcc_family(PERIOD)
welch = hopsim.welch_costas_family(PERIOD + 1)
pnf = hopsim.pnf_family(len(welch), PERIOD, PERIOD, seed=2026)
families = {"hyperbolic congruence": hcc, "Welch-Costas": welch, "pseudo-random full": pnf}

# %% Their figures: the auto hits off the zero shift (submaximum of a code against itself)
# and the cross hits of two different codes.
print(f"{'family':<24}{'codes':>6}{'auto side':>11}{'cross max':>11}{'cross mean max':>16}"
      f"{'mean hits':>11}")
tables = {}
for name, codes in families.items():
    table = hopsim.hit_table(codes)
    tables[name] = table
    cross = ~np.eye(len(codes), dtype=bool)
    print(f"{name:<24}{len(codes):>6}{table.submaximum.diagonal().max():>11}"
          f"{table.maximum[cross].max():>11}{table.maximum[cross].mean():>16.3f}"
          f"{table.mean[cross].mean():>11.3f}")

# %% Pictures
pictures = []


def save(figure, name):
    path = folder / f"{name}.png"
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    plt.close(figure)
    pictures.append(path)


figure, axes = plt.subplots(1, 3, figsize=(12, 4))
for ax, (name, codes) in zip(axes, families.items()):
    hopsim.plot.grid(codes[1], ax=ax)
save(figure, "codes")

figure, axes = plt.subplots(1, 2, figsize=(11, 4.5))
hopsim.plot.hits(hcc[2], hcc[6], ax=axes[0])
hopsim.plot.hits(pnf[2], pnf[6], ax=axes[1])
save(figure, "cross_hits")

figure = plt.figure(figsize=(6, 5))
hopsim.plot.hits3d(hcc[2], ax=figure.add_subplot(projection="3d"))
save(figure, "auto_hits_3d")

figure, axes = plt.subplots(1, 3, figsize=(15, 4.5))
for ax, (name, table) in zip(axes, tables.items()):
    hopsim.plot.table(table, ax=ax)
save(figure, "tables")

figure, ax = plt.subplots(figsize=(7, 4.5))
hopsim.plot.sweep(hopsim.sweep_hops(5, 90), ax=ax)
save(figure, "sweep_hops")

figure, ax = plt.subplots(figsize=(7, 4.5))
hopsim.plot.sweep(hopsim.sweep_multiplicity(28, 14), ax=ax)
save(figure, "sweep_multiplicity")

for path in pictures:
    print(f"wrote {path}")
