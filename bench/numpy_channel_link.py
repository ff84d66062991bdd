"""A vectorised numpy model of the link through multipath channels, for the benchmark only.

The same link as hopsim.link_ber(..., channel=(model, cm), rake=("strongest", L)): every block
of 1024 bits draws each user's realisation (hopsim.channel, the library's generator of the
channel alone), takes Re(g) renormalised to an energy of 1, puts the receiver's L fingers on
its strongest paths with the paths' gains as weights, and sums, for every pulse of every user
near the bit, w c(t - T + d_j - d_f) over every (tap, finger) pair and template, c read from
the sampled correlation of the sampled monocycle and template.  The noise has the variance
N0/2 sum over the bit's templates and the fingers' pairs of w w R_v.
"""

import numpy as np

import hopsim

TAU = 0.2877
STEP = 1e-3
BLOCK = 1024


def monocycle(t):
    x = np.pi * (t / TAU) ** 2
    return (1 - 4 * x) * np.exp(-2 * x)


class ChannelLink:
    def __init__(self, codes, slots, model, cm, fingers, pulses_per_bit=1, chip_time=1.0,
                 ppm_shift=0.156):
        self.codes = [np.asarray(c, dtype=np.int64) for c in codes]
        self.ns, self.tc = pulses_per_bit, chip_time
        self.nc = max(slots)
        self.tf = self.nc * chip_time
        self.delta = ppm_shift
        self.model, self.cm, self.fingers = model, cm, fingers
        t = np.arange(-1.5, 1.5 + STEP / 2, STEP)
        w = monocycle(t)
        v = w - monocycle(t - self.delta)
        self.energy = np.sum(w * w) * STEP
        self.response = np.correlate(v, w, mode="full") * STEP
        self.auto = np.correlate(v, v, mode="full") * STEP
        self.lags = (np.arange(self.response.size) - (t.size - 1)) * STEP
        support = np.nonzero(np.abs(self.response) > 1e-14)[0]
        self.lowest, self.highest = self.lags[support[0]], self.lags[support[-1]]

    def c(self, s):
        return np.interp(s, self.lags, self.response, left=0.0, right=0.0)

    def rv(self, s):
        return np.interp(s, self.lags, self.auto, left=0.0, right=0.0)

    def taps(self, seed):
        found = []
        for r in hopsim.channel(self.model, self.cm, count=len(self.codes), seed=seed):
            g = np.real(r.gains)
            keep = g != 0
            d, g = r.delays[keep], g[keep]
            found.append((d, g / np.sqrt(np.sum(g * g))))
        return found

    def errors(self, ebn0_db, bits, rng):
        total = 0
        for block, first in enumerate(range(0, bits, BLOCK)):
            total += self._block(ebn0_db, np.arange(first, min(bits, first + BLOCK)),
                                 self.taps(1000 + block), rng)
        return total

    def _block(self, ebn0_db, index, taps, rng):
        n, ns, tf = index.size, self.ns, self.tf
        d0, g0 = taps[0]
        chosen = np.sort(np.argsort(-np.abs(g0), kind="stable")[:self.fingers])
        df, wf = d0[chosen], g0[chosen]
        own = self.codes[0]
        phase = (index * ns) % own.size
        frames = np.arange(ns)
        templates = frames * tf + own[(phase[:, None] + frames) % own.size] * self.tc
        bit = rng.integers(0, 2, n)
        total = np.zeros(n)
        reach = (self.nc - 1) * self.tc + self.delta
        for k, code in enumerate(self.codes):
            d, g = taps[k]
            offsets = (d[:, None] - df[None, :]).ravel()
            weights = (g[:, None] * wf[None, :]).ravel()
            span = int(np.ceil((ns * tf + self.highest - self.lowest + reach + offsets.max()
                                - offsets.min()) / tf)) + 2
            period = code.size
            if k == 0:
                delay = np.zeros(n)
            else:
                delay = rng.random(n) * np.lcm(period, ns) * tf
            first = np.floor((self.lowest - offsets.max() - reach - delay) / tf).astype(np.int64)
            m = first[:, None] + np.arange(span)
            hop = code[((phase[:, None] if k == 0 else 0) + m) % period]
            q = np.floor_divide(m, ns)
            b = rng.integers(0, 2, (n, span))
            if k == 0:
                b = np.where(q == 0, bit[:, None], b)
            t = delay[:, None] + m * tf + np.maximum(hop, 0) * self.tc + self.delta * b
            x = t[:, :, None] - templates[:, None, :]
            out = np.zeros(x.shape)
            for part in range(0, offsets.size, 64):
                o, w = offsets[part:part + 64], weights[part:part + 64]
                out += (w * self.c(x[..., None] + o)).sum(axis=-1)
            total += np.where(hop >= 0, out.sum(axis=2), 0.0).sum(axis=1)
        if np.isfinite(ebn0_db):
            n0 = ns * self.energy / 10 ** (ebn0_db / 10)
            dd = (df[:, None] - df[None, :]).ravel()
            ww = (wf[:, None] * wf[None, :]).ravel()
            gaps = templates[:, :, None] - templates[:, None, :]
            variance = (ww * self.rv(gaps[..., None] + dd)).sum(axis=(1, 2, 3))
            total += rng.standard_normal(n) * np.sqrt(n0 / 2 * variance)
        decided = (total < -1e-6 * self.energy).astype(np.int64)
        return int(np.count_nonzero(decided != bit))
