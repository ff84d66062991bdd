#!/usr/bin/env python3
"""Two builds of hopsim timed side by side (a benchmark, never a test).

Operation 4 of the console (the statistics of the hyperbolic congruence family at a few periods)
and the package's main calls (the codes' construction, hit_table and hit_stats, hit_matrix of two
period-490 codes beside numpy's bincount of their pulse pairs, the two sweeps, search_codes on
small shapes, link_ber at 10^5 and 10^6 bits, link_ber_exact chip-synchronous), each on one
thread and on every core.  The two builds take turns, before then after, for every repeat of a
case, so both see the same minutes of the machine's load; each cell is the median of the
repeats with their spread (lowest to highest), and the ratio is after / before of the medians
(below 1: the after build is faster).  A call the before build lacks (a function or an argument
that came later) is marked as missing, not as a failure.

BEFORE and AFTER are build directories (with `hopsim` and `python/hopsim`) or install trees
(with `bin/hopsim` and the package under `lib/python3*/`).  Each build's package runs in
processes of its own, one per thread count, started with OMP_NUM_THREADS (and every
--thread-variable) set to that count; calls that take `threads` are given it too.  Prints one
markdown table.  Some 5 minutes on 15 cores at load 6 to 15 with the default 5 repeats.

  /usr/bin/python3 bench/before_after.py BEFORE AFTER [--repeats 5] [--threads N]
      [--only WORD ...] [--thread-variable NAME ...]
"""

import argparse
import glob
import inspect
import json
import math
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

# Operation 4 on the hyperbolic congruence family (family 1) of these periods.
CONSOLE_PERIODS = (52, 112, 226, 490)
# A sample of a call lasts at least this long (short calls are repeated within it).
SAMPLE_SECONDS = 0.2
LINK = dict(pulses_per_bit=4, chips_per_frame=8, chip_time=1.0)


# ------------------------------------------------------------------ the cases (in a worker)

def _takes(function, name):
    try:
        return name in inspect.signature(function).parameters
    except (TypeError, ValueError):
        return False


class Missing(Exception):
    """A function or an argument the build lacks."""


def _needs(hopsim, name, *arguments):
    function = getattr(hopsim, name, None)
    if function is None:
        raise Missing(f"no hopsim.{name}")
    for argument in arguments:
        if not _takes(function, argument):
            raise Missing(f"hopsim.{name} takes no {argument}")
    return function


def _threaded(function, threads):
    """The thread count for a call that takes one (the others follow OMP_NUM_THREADS)."""
    return {"threads": threads} if _takes(function, "threads") else {}


def _pulse_pairs(a, b):
    """The bincount of the pulse pairs of b against a over the flat matrix cells."""
    import numpy as np

    columns_a = np.nonzero(a.hop_values >= 0)[0]
    columns_b = np.nonzero(b.hop_values >= 0)[0]
    hops_a, hops_b = a.hop_values[columns_a], b.hop_values[columns_b]
    width = a.period + b.period - 1
    cells = (a.slots + b.slots - 1) * width

    def count():
        vertical = hops_a[:, None] - hops_b[None, :] + b.slots - 1
        horizontal = columns_a[:, None] - columns_b[None, :] + b.period - 1
        flat = np.bincount((vertical * width + horizontal).ravel(), minlength=cells)
        return flat.reshape(a.slots + b.slots - 1, width)

    return count


def _case(hopsim, name, threads):
    """The call of a case, its arguments built once (not timed)."""
    import numpy as np

    if name == "hcc_family(490)":
        return lambda: hopsim.hcc_family(490)
    if name == "hccx_family(2, 490)":
        return lambda: hopsim.hccx_family(2, 490)
    if name == "pnf_family(100, 490, 490)":
        return lambda: hopsim.pnf_family(100, 490, 490, seed=1)
    if name == "welch_costas_family(491)":
        _needs(hopsim, "welch_costas_family")
        return lambda: hopsim.welch_costas_family(491)
    if name.startswith("hit_table(hcc_family("):
        family = hopsim.hcc_family(int(name.split("(")[2].rstrip(")")))
        extra = _threaded(hopsim.hit_table, threads)
        return lambda: hopsim.hit_table(family, **extra)
    if name == "hit_stats, period 490":
        a, b = hopsim.hcc(490, 3), hopsim.hcc(490, 100)
        return lambda: hopsim.hit_stats(a, b)
    if name == "hit_matrix, period 490":
        a, b = hopsim.hcc(490, 3), hopsim.hcc(490, 100)
        if not (hopsim.hit_matrix(a, b) == _pulse_pairs(a, b)()).all():
            raise RuntimeError("hit_matrix differs from the count of the pulse pairs")
        return lambda: hopsim.hit_matrix(a, b)
    if name == "numpy bincount, period 490":
        return _pulse_pairs(hopsim.hcc(490, 3), hopsim.hcc(490, 100))
    if name == "sweep_hops(5, 211)":
        extra = _threaded(hopsim.sweep_hops, threads)
        return lambda: hopsim.sweep_hops(5, 211, **extra)
    if name == "sweep_multiplicity(100, 50)":
        extra = _threaded(hopsim.sweep_multiplicity, threads)
        return lambda: hopsim.sweep_multiplicity(100, 50, **extra)
    if name == "search_codes(4, 4, 2, 1, 1), exhaustive":
        search = _needs(hopsim, "search_codes")
        extra = _threaded(search, threads)
        return lambda: search(4, 4, 2, max_cross=1, max_auto=1, seed=1, **extra)
    if name == "search_codes(12, 8, 3, 2, 2), backtracked":
        search = _needs(hopsim, "search_codes")
        extra = _threaded(search, threads)
        return lambda: search(12, 8, 3, max_cross=2, max_auto=2, seed=1, **extra)
    if name == "search_codes(12, 12, 6, 2, 2), local":
        search = _needs(hopsim, "search_codes")
        extra = _threaded(search, threads)
        return lambda: search(12, 12, 6, max_cross=2, max_auto=2, seed=1, **extra)
    if name.startswith("link_ber, "):
        link = _needs(hopsim, "link_ber")
        bits = {"10^5": 10**5, "10^6": 10**6}[name.split()[1]]
        codes = hopsim.pn_family(30, 8, 8, seed=2026)
        extra = _threaded(link, threads)
        return lambda: link(codes, 8.0, bits=bits, seed=1, **LINK, **extra)
    if name == "link_ber_exact, chip-synchronous":
        exact = _needs(hopsim, "link_ber_exact", "synchronous")
        codes = hopsim.pn_family(30, 31, 8, seed=2026)
        points = [0.0, 4.0, 8.0, 12.0, np.inf]
        extra = _threaded(exact, threads)
        return lambda: exact(codes, points, synchronous=True, tolerance=1e-6, **LINK, **extra)
    raise KeyError(name)


PACKAGE_CASES = (
    "hcc_family(490)", "hccx_family(2, 490)", "pnf_family(100, 490, 490)",
    "welch_costas_family(491)",
    "hit_table(hcc_family(112))", "hit_table(hcc_family(490))", "hit_stats, period 490",
    "hit_matrix, period 490", "numpy bincount, period 490",
    "sweep_hops(5, 211)", "sweep_multiplicity(100, 50)",
    "search_codes(4, 4, 2, 1, 1), exhaustive", "search_codes(12, 8, 3, 2, 2), backtracked",
    "search_codes(12, 12, 6, 2, 2), local",
    "link_ber, 10^5 bits", "link_ber, 10^6 bits", "link_ber_exact, chip-synchronous",
)


def worker():
    """Answers one JSON line per case asked on stdin: the seconds of one call of it.

    The replies go to the standard output this process was started with; the process's own
    standard output is /dev/null from then on, so whatever the library writes stays out of
    the protocol.
    """
    replies = os.fdopen(os.dup(1), "w", buffering=1)
    quiet = os.open(os.devnull, os.O_WRONLY)
    os.dup2(quiet, 1)
    threads = int(os.environ["BEFORE_AFTER_THREADS"])
    import hopsim

    calls, counts = {}, {}
    for line in sys.stdin:
        name = json.loads(line)
        try:
            if name not in calls:
                calls[name] = _case(hopsim, name, threads)
                start = time.perf_counter()
                calls[name]()  # a first call, untimed: pages, caches and threads warmed up
                first = time.perf_counter() - start
                counts[name] = max(1, math.ceil(SAMPLE_SECONDS / max(first, 1e-7)))
            call, count = calls[name], counts[name]
            start = time.perf_counter()
            for _ in range(count):
                call()
            reply = {"seconds": (time.perf_counter() - start) / count}
        except Missing as missing:
            reply = {"missing": str(missing)}
        except Exception as error:  # a failure is reported in the table, the run goes on
            reply = {"error": f"{type(error).__name__}: {error}"}
        replies.write(json.dumps(reply) + "\n")


# ------------------------------------------------------------------ the builds (in the parent)

class Build:
    """The console and the package of one build directory or install tree."""

    def __init__(self, label, folder, thread_variables):
        self.label = label
        self.folder = pathlib.Path(folder).resolve()
        self.thread_variables = thread_variables
        programs = [self.folder / "hopsim", self.folder / "bin" / "hopsim"]
        self.program = next((p for p in programs if os.access(p, os.X_OK) and p.is_file()), None)
        packages = [self.folder / "python" / "hopsim"] + [
            pathlib.Path(p) for p in sorted(glob.glob(str(self.folder / "lib*/python3*/*/hopsim")))]
        package = next((p for p in packages if glob.glob(str(p / "_core*.so"))), None)
        if self.program is None or package is None:
            sys.exit(f"{folder}: no hopsim program ({' or '.join(map(str, programs))}) or no "
                     "built package (python/hopsim or lib/python3*/*/hopsim with its _core)")
        self.python_path = str(package.parent)
        self.workers = {}

    def environment(self, threads):
        environment = {**os.environ, "PYTHONPATH": self.python_path,
                       "BEFORE_AFTER_THREADS": str(threads)}
        for variable in self.thread_variables:
            environment[variable] = str(threads)
        return environment

    def package(self, name, threads):
        """The seconds of one call of a package case (or a dict that says why there are none)."""
        if threads not in self.workers:
            self.workers[threads] = subprocess.Popen(
                [sys.executable, os.path.abspath(__file__), "--worker"], text=True, bufsize=1,
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=self.environment(threads))
        process = self.workers[threads]
        process.stdin.write(json.dumps(name) + "\n")
        line = process.stdout.readline()
        if not line:
            return {"error": f"the worker ended (status {process.wait()})"}
        reply = json.loads(line)
        return reply.get("seconds", reply)

    def console(self, period, threads):
        """The wall time of operation 4 on the family of a period, output discarded."""
        with tempfile.TemporaryDirectory() as folder:
            start = time.perf_counter()
            run = subprocess.run([str(self.program)], input=f"4\n1\n{period}\n", text=True,
                                 cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 env=self.environment(threads))
            took = time.perf_counter() - start
        if run.returncode != 0:
            return {"error": f"status {run.returncode}: {run.stderr.strip()[:80]}"}
        return took

    def close(self):
        for process in self.workers.values():
            process.stdin.close()
            process.wait()


def scale_of(seconds):
    """The unit a time is shown in and its size in seconds."""
    for unit, scale in (("s", 1.0), ("ms", 1e-3)):
        if seconds >= scale:
            return unit, scale
    return "µs", 1e-6


def figure(value):
    """Three significant digits, never in exponent form (a spread may pass 1000 of a unit)."""
    return f"{value:.3g}" if value < 100 else f"{value:.0f}"


def cell(samples):
    """The median and the spread of the samples in the median's unit, or why there are none."""
    if isinstance(samples, str):
        return samples
    middle = statistics.median(samples)
    unit, scale = scale_of(middle)
    return (f"{figure(middle / scale)} {unit} "
            f"({figure(min(samples) / scale)}–{figure(max(samples) / scale)})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("before", nargs="?")
    parser.add_argument("after", nargs="?")
    parser.add_argument("--repeats", type=int, default=5, help="samples of each case and build")
    parser.add_argument("--threads", type=int, default=os.cpu_count(),
                        help="the 'all cores' count (default: every core)")
    parser.add_argument("--only", nargs="+", default=[], metavar="WORD",
                        help="only the cases whose name holds one of these words")
    parser.add_argument("--thread-variable", action="append", default=["OMP_NUM_THREADS"],
                        metavar="NAME", help="a further variable set to the thread count")
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.worker:
        worker()
        return
    if options.before is None or options.after is None or options.repeats < 1:
        parser.error("BEFORE and AFTER are needed, and at least one repeat")
    builds = [Build("before", options.before, options.thread_variable),
              Build("after", options.after, options.thread_variable)]

    cases = [(f"operation 4, hcc period {p}", "console", p) for p in CONSOLE_PERIODS]
    cases += [(name, "package", name) for name in PACKAGE_CASES]
    if options.only:
        cases = [c for c in cases if any(word in c[0] for word in options.only)]
    thread_counts = sorted({1, options.threads})

    def load():
        return " ".join(f"{x:.1f}" for x in os.getloadavg())

    started, load_before = time.strftime("%Y-%m-%d %H:%M:%S %Z"), load()
    rows, medians = [], {}
    try:
        for label, kind, argument in cases:
            for threads in thread_counts:
                samples = {build.label: [] for build in builds}
                for _ in range(options.repeats):
                    for build in builds:  # before, after, before, after ...
                        if isinstance(samples[build.label], str):
                            continue
                        if kind == "console":
                            got = build.console(argument, threads)
                        else:
                            got = build.package(argument, threads)
                        if isinstance(got, dict):
                            samples[build.label] = (f"not in {build.label}: {got['missing']}"
                                                    if "missing" in got
                                                    else f"failed: {got['error']}")
                        else:
                            samples[build.label].append(got)
                before, after = samples["before"], samples["after"]
                ratio = ""
                if not isinstance(before, str) and not isinstance(after, str):
                    quotient = statistics.median(after) / statistics.median(before)
                    ratio = f"{quotient:.2f}" if quotient < 10 else figure(quotient)
                rows.append((label, threads, cell(before), cell(after), ratio))
                medians[label, threads] = {
                    side: statistics.median(got) for side, got in samples.items()
                    if not isinstance(got, str)}
                print(f"{label}, {threads} thread(s): {rows[-1][2]} | {rows[-1][3]} | {ratio}",
                      file=sys.stderr, flush=True)
    finally:
        for build in builds:
            build.close()

    print(f"before: {builds[0].folder}  \nafter: {builds[1].folder}  \n"
          f"{options.repeats} runs of each, taken in turn (before, after); median (lowest–highest)"
          f"; started {started}, load average {load_before} (1, 5, 15 min), at the end "
          f"{load()}, {os.cpu_count()} cores\n")
    print("| call | threads | before | after | after / before |")
    print("|---|---:|---:|---:|---:|")
    for label, threads, before, after, ratio in rows:
        print(f"| {label} | {threads} | {before} | {after} | {ratio} |")
    # The speed-up of hit_matrix over the fastest numpy count of the same pulse pairs.
    print()
    for threads in thread_counts:
        matrix = medians.get(("hit_matrix, period 490", threads), {})
        numpy = medians.get(("numpy bincount, period 490", threads), {})
        if matrix and numpy:
            sides = ", ".join(f"{side} {numpy[side] / matrix[side]:.1f}x" for side in matrix
                              if side in numpy)
            print(f"numpy bincount / hit_matrix at period 490 on {threads} thread(s): {sides}  ")


if __name__ == "__main__":
    main()
