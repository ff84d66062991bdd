"""The bit error rate of a chip-synchronous link by direct enumeration, as a check of the library.

Nothing of the library is in it: the pulse's correlation is the closed form of the monocycle's
autocorrelation, written out here; every phase of the receiver's code, its tested bit, every chip
delay of every interferer over the period of its signal (lcm(p_k, Ns) frames) and every data bit
of every user whose pulses reach the bit's templates are enumerated, and the noise is averaged
exactly (the tail of the normal distribution at each value of the interference).

Through fixed channels (one list of real taps per user, of unit energy) every pulse reaches a
template through each pair of the user's taps j with the receiver's fingers f, with the weight
g_j g_f at the offset d_j - d_f, and the noise through the fingers (maximal-ratio combining).
"""

import itertools
import math

TAU = 0.28769999742507935  # the program's τ of 0.2877 ns, a single-precision constant
B = math.pi / TAU ** 2
SCALE = 0.5 * math.sqrt(math.pi / B)
REACH = math.sqrt(52 / B)  # past this offset |R| < 1e-18 Ep: the library drops it
EP = 0.375 * TAU


def autocorrelation(s):
    x = B * s * s
    return SCALE * (x * x - 3 * x + 0.75) * math.exp(-x)


def q(x):
    return 0.5 * math.erfc(x / math.sqrt(2))


class Enumerated:
    def __init__(self, codes, chips_per_frame, pulses_per_bit, modulation="ppm",
                 ppm_shift=0.156, chip_time=1.0, powers_db=None, channels=None, fingers=None):
        self.codes = [list(c) for c in codes]
        self.nc, self.ns, self.tc = chips_per_frame, pulses_per_bit, chip_time
        self.tf = self.nc * self.tc
        self.pam = modulation == "pam"
        self.delta = 0.0 if self.pam else ppm_shift
        powers = [0.0] * len(codes) if powers_db is None else list(powers_db)
        self.amplitudes = [10 ** ((p - powers[0]) / 20) for p in powers]
        # (offset, weight) of every tap of each user with every finger; one tap of gain 1 without.
        channels = channels or [([0.0], [1.0])] * len(codes)
        own = channels[0]
        chosen = range(len(own[0])) if fingers is None else fingers
        self.fingers = [(own[0][f], own[1][f]) for f in chosen]
        self.pairs = [[(d - fd, g * fg) for d, g in zip(*taps) for fd, fg in self.fingers]
                      for taps in channels]
        self.margin = max(abs(o) for pairs in self.pairs for o, _ in pairs) / self.tf

    def c(self, s):
        d = self.delta
        if not min(0, d) - REACH <= s <= max(0, d) + REACH:
            return 0.0
        return autocorrelation(s) if self.pam else autocorrelation(s) - autocorrelation(s - d)

    def _source(self, code, delays, templates, tested=None, user=0):
        """The distribution {value: probability} of one user's output at the templates."""
        p, ns, tf = len(code), self.ns, self.tf
        reach = math.ceil(self.margin)
        atoms = {}
        for delay in delays:
            frames = [m for m in range(-int(delay / tf) - 4 - reach, ns + 4 + reach)
                      if -(2 + reach) * tf <= delay + m * tf <= (ns + 1 + reach) * tf
                      and code[m % p] >= 0]
            free = sorted({m // ns for m in frames} - ({0} if tested is not None else set()))
            for bits in itertools.product((0, 1), repeat=len(free)):
                bit = dict(zip(free, bits))
                if tested is not None:
                    bit[0] = tested
                value = 0.0
                for m in frames:
                    b = bit[m // ns]
                    t = delay + m * tf + code[m % p] * self.tc + (self.delta if b else 0.0)
                    out = sum(w * self.c(t - u + o) for u in templates
                              for o, w in self.pairs[user])
                    value += -out if (self.pam and b) else out
                weight = 1 / (len(delays) * 2 ** len(free))
                atoms[value] = atoms.get(value, 0.0) + weight
        return atoms

    def ber(self, ebn0_db):
        own, ns, tf = self.codes[0], self.ns, self.tf
        p0 = len(own)
        phases = [(i * ns) % p0 for i in range(p0 // math.gcd(ns, p0))]
        total = 0.0
        for phase in phases:
            templates = [f * tf + own[(phase + f) % p0] * self.tc for f in range(ns)]
            var = 0.0
            for a in templates:
                for b in templates:
                    for (fa, ga), (fb, gb) in itertools.product(self.fingers, repeat=2):
                        u, d = a - b + fa - fb, self.delta
                        var += ga * gb * (autocorrelation(u) if self.pam else 2 * autocorrelation(u)
                                          - autocorrelation(u - d) - autocorrelation(u + d))
            sigma = math.sqrt(0.5 * ns * EP / 10 ** (ebn0_db / 10) * var) \
                if ebn0_db != math.inf else 0.0
            shifted = [own[(phase + m) % p0] for m in range(p0)]
            for tested in (0, 1):
                law = self._source(shifted, [0.0], templates, tested)
                for user, (code, amplitude) in enumerate(zip(self.codes[1:], self.amplitudes[1:]),
                                                         start=1):
                    frames = len(code) * ns // math.gcd(len(code), ns)
                    other = self._source(code, [k * self.tc for k in range(frames * self.nc)],
                                         templates, user=user)
                    joined = {}
                    for a, pa in law.items():
                        for b, pb in other.items():
                            v = a + amplitude * b
                            joined[v] = joined.get(v, 0.0) + pa * pb
                    law = joined
                for v, pv in law.items():
                    if sigma > 0:
                        total += pv * (q(v / sigma) if tested == 0 else q(-v / sigma))
                    else:  # a zero sum (to rounding: within 1e-6 Ep) decides a zero
                        tie = -1e-6 * EP
                        total += pv * ((v < tie) if tested == 0 else (v >= tie))
        return total / (2 * len(phases))
