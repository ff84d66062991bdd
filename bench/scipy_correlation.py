#!/usr/bin/python3
"""scipy's FFT correlation of the access point's sequences, read back from the
script of a real run: the reference is the first code period of TXSEQ, the
received sequence RXSEQ.  Prints the best of three times in seconds after
checking the result against the script's CORR (rounded to whole hits).

    scipy_correlation.py SCRIPT
"""
import re
import sys
import time

import numpy as np
from scipy import signal


def block(text, name):
    start = text.index(name + " = [ ") + len(name) + 4
    end = text.index("];", start)
    return np.array(text[start:end].replace("...", " ").split(), dtype=np.float64)


def main():
    text = open(sys.argv[1]).read()
    period = int(re.search(r"set\(gca,'XTick',\[0:(\d+):", text).group(1))
    reference = block(text, "TXSEQ")[:period]
    received = block(text, "RXSEQ")
    expected = block(text, "CORR")
    best = None
    for _ in range(3):
        start = time.perf_counter()
        result = signal.correlate(received, reference, mode="full", method="fft")
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    if not np.array_equal(np.rint(result), expected):
        sys.exit("scipy's correlation differs from the script's CORR")
    print(f"{best:.4f}")


if __name__ == "__main__":
    main()
