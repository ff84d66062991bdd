"""An independent numpy model of the multi-user link, as a researcher would write it.

Nothing of the library is in it but the codes' hop values: the correlator output of a pulse is
the cross-correlation of the sampled monocycle with the sampled template (np.correlate on a
fine grid, read back by linear interpolation), every bit's interferers are drawn as arrays of
delays and data bits, and the noise has the variance Ns (N0/2) ∫ v².  The tests check the
library against it and the benchmark times it.
"""

import numpy as np

TAU = 0.2877
STEP = 1e-3  # ns, the grid of the sampled pulse and its correlation


def monocycle(t):
    x = np.pi * (t / TAU) ** 2
    return (1 - 4 * x) * np.exp(-2 * x)


class Link:
    """The link of hop arrays ``codes`` (the receiver's first) and its settings."""

    def __init__(self, codes, slots, modulation="ppm", pulses_per_bit=1, chip_time=1.0,
                 chips_per_frame=None, ppm_shift=0.156, synchronous=False):
        self.codes = [np.asarray(c, dtype=np.int64) for c in codes]
        self.ns = pulses_per_bit
        self.tc = chip_time
        self.nc = max(slots) if chips_per_frame is None else chips_per_frame
        self.tf = self.nc * chip_time
        self.pam = modulation == "pam"
        self.delta = 0.0 if self.pam else ppm_shift
        self.synchronous = synchronous
        t = np.arange(-1.5, 1.5 + STEP / 2, STEP)
        w = monocycle(t)
        v = w if self.pam else w - monocycle(t - self.delta)
        self.energy = np.sum(w * w) * STEP
        self.template_energy = np.sum(v * v) * STEP
        # c(s) = ∫ w(x - s) v(x) dx on the lags s = k STEP.
        self.response = np.correlate(v, w, mode="full") * STEP
        self.lags = (np.arange(self.response.size) - (t.size - 1)) * STEP
        support = np.nonzero(np.abs(self.response) > 1e-14)[0]
        self.lowest, self.highest = self.lags[support[0]], self.lags[support[-1]]

    def c(self, s):
        return np.interp(s, self.lags, self.response, left=0.0, right=0.0)

    def errors(self, ebn0_db, bits, rng, chunk=20_000):
        total = 0
        for first in range(0, bits, chunk):
            total += self._chunk(ebn0_db, np.arange(first, min(bits, first + chunk)), rng)
        return total

    def _chunk(self, ebn0_db, index, rng):
        n, ns, tf = index.size, self.ns, self.tf
        own = self.codes[0]
        phase = (index * ns) % own.size
        frames = np.arange(ns)
        templates = frames * tf + own[(phase[:, None] + frames) % own.size] * self.tc
        bit = rng.integers(0, 2, n)
        if self.pam:
            total = ns * self.c(0.0) * (1 - 2 * bit)
        else:
            total = ns * self.c(self.delta * bit)
        reach = (self.nc - 1) * self.tc + self.delta
        span = int(np.ceil((ns * tf + self.highest - self.lowest + reach) / tf)) + 2
        for code in self.codes[1:]:
            period = code.size
            # Over the period of the interferer's whole signal, code and bits together.
            frames = np.lcm(period, ns)
            if self.synchronous:
                delay = rng.integers(0, frames * self.nc, n) * self.tc
            else:
                delay = rng.random(n) * frames * tf
            first = np.floor((self.lowest - reach - delay) / tf).astype(np.int64)
            m = first[:, None] + np.arange(span)
            hop = code[m % period]
            q = np.floor_divide(m, ns)
            data = rng.integers(0, 2, (n, span // ns + 2))
            b = np.take_along_axis(data, q - q[:, :1], axis=1)
            t = delay[:, None] + m * tf + np.maximum(hop, 0) * self.tc + self.delta * b
            out = self.c(t[:, :, None] - templates[:, None, :]).sum(axis=2)
            if self.pam:
                out = out * (1 - 2 * b)
            total = total + np.where(hop >= 0, out, 0.0).sum(axis=1)
        if np.isfinite(ebn0_db):
            n0 = ns * self.energy / 10 ** (ebn0_db / 10)
            total = total + rng.standard_normal(n) * np.sqrt(ns * n0 / 2 * self.template_energy)
        decided = (total < -1e-6 * self.energy).astype(np.int64)  # a zero sum, to rounding
        return int(np.count_nonzero(decided != bit))
