"""The package's long computations from the shell: ``python3 -m hopsim COMMAND ...``.

Each command cuts its work into independent pieces (the subtrees of a Costas enumeration, the
runs of blocks of bits of each Eb/N0 point of a link's simulated error rate, the runs of the
receivers' code phases of its exact one; a search or a design is one piece), computes them on
the machine's cores or, run under ``mpirun``, on the processes of an MPI job (process 0 hands the
pieces out on demand and writes every file), and joins the pieces' results in piece order, so
that a file is the same on any number of threads or processes.  ``--checkpoint FILE`` keeps the
finished pieces in FILE (written beside it under a temporary name and renamed over it, never
through a link, at most once a second and when the run is stopped): the same command started
again computes only the missing pieces.  A completed run removes FILE.

Exit statuses: 0 completed; 1 the computation failed (a search that found nothing, say); 2 bad
arguments; 3 a file could not be written; 75 stopped by ``--max-pieces`` with the checkpoint
saved; 130 and 143 stopped by SIGINT or SIGTERM (the checkpoint saved).
"""

from __future__ import annotations

import argparse
import concurrent.futures
import csv
import io
import json
import math
import os
import signal
import stat
import sys
import tempfile
import time
from typing import Callable, Optional

import numpy as np

STOPPED_BY_LIMIT = 75
CHECKPOINT_FORMAT = "hopsim checkpoint of a command"
# Seconds between two saves of a checkpoint while pieces keep finishing.
SAVE_INTERVAL = 1.0
# The pieces a Costas enumeration is cut into (at most).
COSTAS_PIECES = 2048
# A link's point is cut into at most this many runs of at least LINK_LEAST_BLOCKS blocks of
# bits (16 384 bits).
LINK_RUNS = 1024
LINK_LEAST_BLOCKS = 16
# An exact rate's tasks (the receivers' code phases) are cut into at most this many runs.
EXACT_PIECES = 1024


class CommandError(Exception):
    """A refusal of the command line: the message is written as is, with the status."""

    def __init__(self, message: str, status: int = 2):
        super().__init__(message)
        self.status = status


class Interrupted(Exception):
    def __init__(self, signum: int):
        super().__init__(signal.Signals(signum).name)
        self.status = 128 + signum


# ------------------------------------------------------------------ files

def _temporaries(path: str) -> tuple[str, str]:
    folder = os.path.dirname(os.path.abspath(path))
    return folder, "." + os.path.basename(path) + ".tmp-"


def clear_temporaries(path: str) -> None:
    """Removes the temporary files an earlier run killed while writing ``path`` left beside it."""
    folder, prefix = _temporaries(path)
    try:
        names = os.listdir(folder)
    except OSError:
        return
    for name in names:
        if name.startswith(prefix):
            full = os.path.join(folder, name)
            try:
                if stat.S_ISREG(os.lstat(full).st_mode):
                    os.unlink(full)
            except OSError:
                pass


def write_file(path: str, data: bytes, private: bool = False) -> None:
    """Writes ``data`` as the whole of ``path``, so that a reader finds the old file or the new.

    A regular file (or nothing) at ``path`` is replaced by renaming a complete temporary file
    over it; a device or a FIFO the user named is written through; anything else is refused.
    A new file has the permissions the umask leaves, or the owner's alone if ``private``.
    """
    try:
        mode = os.lstat(path).st_mode
    except FileNotFoundError:
        mode = None
    except OSError as error:
        raise CommandError(f"hopsim: {path}: {error.strerror}", 3) from None
    try:
        if mode is not None and (stat.S_ISCHR(mode) or stat.S_ISFIFO(mode)):
            with open(path, "wb") as stream:
                stream.write(data)
            return
        if mode is not None and not (stat.S_ISREG(mode) or stat.S_ISLNK(mode)):
            raise CommandError(f"hopsim: {path}: not a regular file, not written", 2)
        folder, prefix = _temporaries(path)
        handle, temporary = tempfile.mkstemp(prefix=prefix, dir=folder)
        try:
            with os.fdopen(handle, "wb") as stream:
                stream.write(data)
                stream.flush()
                os.fsync(stream.fileno())
            if not private:
                # mkstemp's file is the owner's alone.
                mask = os.umask(0)
                os.umask(mask)
                os.chmod(temporary, 0o666 & ~mask)
            os.replace(temporary, path)
        except BaseException:
            os.unlink(temporary)
            raise
    except OSError as error:
        raise CommandError(f"hopsim: {path}: {error.strerror}", 3) from None


def _rows_text(rows: np.ndarray) -> str:
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerows(rows.tolist())
    return out.getvalue()


def write_rows(path: str, rows: np.ndarray, settings: dict) -> None:
    """Rows of hop values (Costas arrays, a family's codes) as .npy, .csv or .json."""
    suffix = os.path.splitext(path)[1].lower()
    if suffix == ".npy":
        out = io.BytesIO()
        np.save(out, rows)
        write_file(path, out.getvalue())
    elif suffix == ".csv":
        header = "".join(f"# {key}: {json.dumps(value)}\n" for key, value in settings.items())
        write_file(path, (header + _rows_text(rows)).encode())
    elif suffix == ".json":
        document = dict(settings, rows=rows.tolist())
        write_file(path, (json.dumps(document) + "\n").encode())
    else:
        raise CommandError(f"hopsim: {path}: the file's suffix is .npy, .csv or .json")


def write_table(path: str, columns: dict, settings: dict) -> None:
    """Columns of figures (one row per point) as .csv (with the settings above) or .json."""
    suffix = os.path.splitext(path)[1].lower()
    names = list(columns)
    if suffix == ".csv":
        header = "".join(f"# {key}: {json.dumps(value)}\n" for key, value in settings.items())
        body = [names] + [list(row) for row in zip(*(columns[n] for n in names))]
        out = io.StringIO()
        csv.writer(out, lineterminator="\n").writerows(body)
        write_file(path, (header + out.getvalue()).encode())
    elif suffix == ".json":
        document = dict(settings, **{n: list(columns[n]) for n in names})
        write_file(path, (json.dumps(document) + "\n").encode())
    else:
        raise CommandError(f"hopsim: {path}: the file's suffix is .csv or .json")


# ------------------------------------------------------------------ checkpoints

class Checkpoint:
    """The finished pieces of one command, kept in a file between runs."""

    def __init__(self, path: Optional[str], key: dict, pieces: int, quiet: bool):
        self.path = path
        self.key = key
        self.pieces = pieces
        self.done: dict[int, object] = {}
        self.saved_at = time.monotonic()
        self.changed = False
        if path is None:
            return
        clear_temporaries(path)
        try:
            with open(path, "rb") as stream:
                text = stream.read()
        except FileNotFoundError:
            return
        except OSError as error:
            raise CommandError(f"hopsim: {path}: {error.strerror}") from None
        try:
            document = json.loads(text)
            is_checkpoint = document.get("format") == CHECKPOINT_FORMAT
        except (ValueError, AttributeError):
            is_checkpoint = False
        if not is_checkpoint:
            raise CommandError(f"hopsim: {path}: not a checkpoint, left as it is")
        if document.get("key") != key or document.get("pieces") != pieces:
            if not quiet:
                print(f"hopsim: {path}: a checkpoint of another command, starting afresh",
                      file=sys.stderr)
            return
        self.done = {int(index): result for index, result in document["done"].items()}

    def add(self, index: int, result) -> None:
        self.done[index] = result
        self.changed = True

    def save(self, now: bool = False) -> None:
        if self.path is None or not self.changed:
            return
        if not now and time.monotonic() - self.saved_at < SAVE_INTERVAL:
            return
        document = {"format": CHECKPOINT_FORMAT, "key": self.key, "pieces": self.pieces,
                    "done": {str(index): result for index, result in sorted(self.done.items())}}
        write_file(self.path, json.dumps(document).encode(), private=True)
        self.saved_at = time.monotonic()
        self.changed = False

    def remove(self) -> None:
        if self.path is not None and os.path.isfile(self.path):
            os.unlink(self.path)


# ------------------------------------------------------------------ running the pieces

class Work:
    """A command's work: ``pieces`` independent calls ``compute(index)`` whose JSON-able results
    ``finish`` joins (in piece order) once all are there."""

    def __init__(self, key: dict, pieces: int, compute: Callable[[int], object],
                 unit: str = "piece"):
        self.key = key
        self.pieces = pieces
        self.compute = compute
        self.unit = unit
        # The pieces process 0 started in its run (what --max-pieces counts).
        self.started = 0


def _mpi_world():
    """The MPI job this process belongs to, or None when it runs alone."""
    launched = any(name in os.environ for name in
                   ("OMPI_COMM_WORLD_SIZE", "PMI_SIZE", "PMIX_RANK", "MPI_LOCALNRANKS"))
    if not launched:
        return None
    try:
        from mpi4py import MPI
    except ImportError:
        raise CommandError("hopsim: run under mpirun, but mpi4py is missing "
                           "(Debian: apt-get install python3-mpi4py)") from None
    world = MPI.COMM_WORLD
    return world if world.Get_size() > 1 else None


def _threads_per_process(threads: Optional[int], world) -> int:
    if threads is not None:
        return threads
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    local = int(os.environ.get("OMPI_COMM_WORLD_LOCAL_SIZE", "1")) if world is not None else 1
    return max(1, (cores or 1) // max(1, local))


class _Bar:
    def __init__(self, wanted: bool, total: int, done: int, unit: str):
        self.bar = None
        if wanted:
            from tqdm import tqdm
            self.bar = tqdm(total=total, initial=done, unit=unit, file=sys.stderr,
                            dynamic_ncols=True)

    def update(self, count: int = 1) -> None:
        if self.bar is not None:
            self.bar.update(count)

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()


def _poll(request, interrupted):
    """Waits for a non-blocking receive without spinning a core, as Open MPI's blocking one
    would, and without missing a signal."""
    while True:
        ready, message = request.test()
        if ready:
            return message
        interrupted()
        time.sleep(0.0005)


def run_work(work: Work, args, finish: Callable[[list], None]) -> None:
    """Computes every piece of ``work`` (here and on the job's other processes) and hands the
    results in piece order to ``finish`` on process 0; then removes the checkpoint.  Raises
    Interrupted, or CommandError(status 75) when ``--max-pieces`` stopped the run first; either
    way (and when ``finish`` fails) the finished pieces stay in the checkpoint."""
    checkpoint_path, threads, max_pieces = args.checkpoint, args.threads, args.max_pieces
    if checkpoint_path is not None and os.path.abspath(checkpoint_path) == os.path.abspath(
            getattr(args, "out", "")):
        raise CommandError(f"hopsim: {checkpoint_path}: the checkpoint cannot be the output")
    world = _mpi_world()
    rank = 0 if world is None else world.Get_rank()
    threads = _threads_per_process(threads, world)
    received: list[int] = []

    def on_signal(signum, frame):
        received.append(signum)

    previous = {s: signal.signal(s, on_signal) for s in (signal.SIGINT, signal.SIGTERM)}

    def interrupted():
        if received:
            raise Interrupted(received[0])

    try:
        if rank != 0:
            _serve(work, world, threads, interrupted)
            return
        checkpoint = Checkpoint(checkpoint_path, work.key, work.pieces, args.quiet)
        try:
            finish(_lead(work, world, threads, checkpoint, max_pieces, args.progress,
                         interrupted))
        finally:
            checkpoint.save(now=True)
        checkpoint.remove()
    finally:
        for s, handler in previous.items():
            signal.signal(s, handler)


def _lead(work, world, threads, checkpoint, max_pieces, progress, interrupted):
    pending = [i for i in range(work.pieces) if i not in checkpoint.done]
    pending.reverse()  # pieces are handed out from the end of the list: in order
    limit = math.inf if max_pieces is None else max_pieces
    started = 0
    bar = _Bar(progress, work.pieces, len(checkpoint.done), work.unit)
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=threads)
    running: dict[concurrent.futures.Future, int] = {}
    others = 0 if world is None else world.Get_size() - 1
    departed = 0
    requests = {}
    # The threads of the job's processes, as each one's first message gives them.
    job_threads = threads
    asked: set[int] = set()

    def next_pieces(want: int) -> list[int]:
        nonlocal started
        given = []
        while pending and started < limit and len(given) < want:
            given.append(pending.pop())
            started += 1
        return given

    def record(index, result):
        checkpoint.add(index, result)
        checkpoint.save()
        bar.update()

    try:
        if world is not None:
            for other in range(1, others + 1):
                requests[other] = world.irecv(source=other, tag=1)
        while True:
            interrupted()
            for index in next_pieces(threads - len(running)):
                running[pool.submit(work.compute, index)] = index
            busy = False
            finished = [f for f in running if f.done()]
            for future in finished:
                record(running.pop(future), future.result())
                busy = True
            for other, request in list(requests.items()):
                ready, message = request.test()
                if not ready:
                    continue
                busy = True
                results, want, idle = message
                for index, result in results:
                    record(index, result)
                if want < 0:
                    departed += 1
                    del requests[other]
                    continue
                if other not in asked:
                    asked.add(other)
                    job_threads += idle
                # Pieces ahead of a process's idle threads only while there are pieces for
                # every thread of the job: at the end of a run, a piece queued behind a long
                # one would wait while other processes stand idle.
                if len(pending) <= job_threads:
                    want = min(want, idle)
                world.send((next_pieces(want), bool(pending) and started < limit), dest=other,
                           tag=2)
                requests[other] = world.irecv(source=other, tag=1)
            if not running and departed == others and (not pending or started >= limit):
                break
            if not busy:
                if running and world is None:
                    concurrent.futures.wait(running, timeout=0.1,
                                            return_when=concurrent.futures.FIRST_COMPLETED)
                else:
                    time.sleep(0.0005)
    except BaseException:
        bar.close()
        pool.shutdown(wait=False, cancel_futures=True)
        raise
    bar.close()
    pool.shutdown()
    if len(checkpoint.done) < work.pieces:
        checkpoint.save(now=True)
        raise CommandError(
            f"hopsim: stopped after {len(checkpoint.done)} of {work.pieces} {work.unit}s "
            f"(--max-pieces); the same command with --checkpoint resumes", STOPPED_BY_LIMIT)
    work.started = started
    return [checkpoint.done[i] for i in range(work.pieces)]


def _serve(work, world, threads, interrupted):
    """A process other than 0: asks for pieces, computes them on its threads, hands back the
    results, until process 0 has none left.  Each message to process 0 carries the results, the
    pieces wanted and how many of them a thread would start at once; each answer the pieces
    and whether any are left."""
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=threads)
    running: dict[concurrent.futures.Future, int] = {}
    queued: list[int] = []
    exhausted = False

    def ask(results):
        nonlocal exhausted
        # One piece more than threads is asked for, so a thread that finishes finds the next.
        held = len(running) + len(queued)
        want, idle = (0, 0) if exhausted else (threads + 1 - held, max(0, threads - held))
        world.send((results, want, idle), dest=0, tag=1)
        given, more = _poll(world.irecv(source=0, tag=2), interrupted)
        queued.extend(given)
        exhausted = exhausted or not more

    ask([])
    while True:
        while queued and len(running) < threads:
            index = queued.pop(0)
            running[pool.submit(work.compute, index)] = index
        if not running and not queued:
            if exhausted:
                break
            ask([])
            continue
        done, _ = concurrent.futures.wait(running, timeout=0.1,
                                          return_when=concurrent.futures.FIRST_COMPLETED)
        interrupted()
        if done:
            ask([(running.pop(f), f.result()) for f in done])
    world.send(([], -1, 0), dest=0, tag=1)
    pool.shutdown()


# ------------------------------------------------------------------ the commands

def _settings(command: str, **values) -> dict:
    import hopsim
    return dict(command=command, **values, version=hopsim.__version__)


def command_costas(args) -> int:
    import hopsim
    from . import _core
    prefixes = _core.costas_subtrees(args.n)
    # Runs of consecutive subtrees, as many whatever the threads and processes (a checkpoint
    # resumes on any number of them): enough to keep 64 processes busy to the end, few enough
    # that a piece's call costs nothing beside its work.
    size = -(-len(prefixes) // COSTAS_PIECES)
    runs = [prefixes[start:start + size] for start in range(0, len(prefixes), size)]

    def compute(index):
        rows, nodes = _core.costas_in_subtrees(args.n, runs[index])
        return {"rows": rows.tolist(), "nodes": nodes}

    work = Work({"command": "costas", "n": args.n, "version": hopsim.__version__},
                len(runs), compute, unit="piece")

    def finish(results):
        representatives = [row for result in results for row in result["rows"]]
        reps = np.array(representatives, dtype=np.int64).reshape(-1, args.n)
        rows = _core.expand_by_symmetries(args.n, reps)
        nodes = sum(result["nodes"] for result in results)
        write_rows(args.out, rows, _settings("costas", n=args.n, arrays=int(rows.shape[0]),
                                             nodes=nodes))
        if not args.quiet:
            print(f"{rows.shape[0]} Costas arrays of order {args.n} ({nodes} nodes) in "
                  f"{args.out}", file=sys.stderr)

    run_work(work, args, finish)
    return 0


def command_search(args) -> int:
    import hopsim
    world = _mpi_world()
    if world is not None and world.Get_rank() != 0:
        return 0
    try:
        found = hopsim.search_codes(args.period, args.slots, args.count, args.max_cross,
                                    args.max_auto, seed=args.seed, time_limit=args.time_limit,
                                    threads=args.threads)
    except (ValueError, TimeoutError) as error:
        raise CommandError(f"hopsim: {error}", 1) from None
    codes = getattr(found, "codes", found)
    rows = np.array([np.asarray(code.hop_values) for code in codes], dtype=np.int32)
    write_rows(args.out, rows, _settings(
        "search", period=args.period, slots=args.slots, count=args.count,
        max_cross=args.max_cross, max_auto=args.max_auto, seed=args.seed))
    return 0


def _read_rows(path: str) -> np.ndarray:
    """Rows of hop values, one code a row, from .npy or .csv (as write_rows writes them)."""
    try:
        if path.endswith(".npy"):
            rows = np.load(path)
        else:
            rows = np.loadtxt(path, delimiter=",", comments="#", dtype=np.int64, ndmin=2)
    except (OSError, ValueError) as error:
        raise CommandError(f"hopsim: {path}: {error}") from None
    if rows.ndim != 2:
        raise CommandError(f"hopsim: {path}: rows of hop values, one code a row")
    return rows


def _family_codes(args):
    import hopsim
    if args.codes is not None:
        rows = _read_rows(args.codes)
        slots = args.slots if args.slots is not None else int(rows.max()) + 1
        codes = [hopsim.Code(row.tolist(), slots) for row in rows]
    else:
        builders = {
            "hcc": lambda: hopsim.hcc_family(args.period),
            "welch": lambda: hopsim.welch_costas_family(args.period + 1),
            "pn": lambda: hopsim.pn_family(args.users, args.period,
                                           args.slots or args.period, seed=args.seed),
        }
        codes = builders[args.family]()
    if args.users is not None:
        if args.users > len(codes):
            raise CommandError(f"hopsim: the family holds {len(codes)} codes, "
                               f"not {args.users} users")
        codes = codes[:args.users]
    return codes


def _link_arguments(args) -> dict:
    return dict(modulation=args.modulation, pulses_per_bit=args.pulses_per_bit,
                chip_time=args.chip_time, chips_per_frame=args.chips_per_frame,
                ppm_shift=args.ppm_shift, synchronous=args.synchronous)


def _codes_key(codes) -> list:
    return [[int(h) for h in code.hop_values] + [int(code.slots)] for code in codes]


def _link_runs(bits: int) -> list[tuple[int, int]]:
    """The runs of blocks a link's point is cut into: as many whatever the threads and
    processes (a checkpoint resumes on any number of them), enough to keep 64 processes busy
    to the end of a long point, long enough that a piece's call costs nothing beside its
    bits."""
    import hopsim
    blocks = -(-bits // hopsim.link.BITS_PER_BLOCK)
    size = max(LINK_LEAST_BLOCKS, -(-blocks // LINK_RUNS))
    return [(first, min(blocks, first + size)) for first in range(0, blocks, size)]


def command_link(args) -> int:
    import hopsim
    from . import _core
    codes = _family_codes(args)
    link = _link_arguments(args)
    seed = args.seed if args.seed is not None else int(
        np.random.SeedSequence().generate_state(1, np.uint64)[0])
    world = _mpi_world()
    if world is not None:
        seed = world.bcast(seed, root=0)
    points = list(args.ebn0)
    # What the call refuses (a pulse past the frame, a bad point, too many bits) is refused
    # here, before any piece: the first block of every point.
    hopsim.link_ber(codes, points, bits=args.bits, seed=seed, threads=1, blocks=(0, 1), **link)
    runs = _link_runs(args.bits)

    # A piece is one run of blocks of one point, on one thread: the blocks draw their bits
    # from the seed and their own index, so the errors of the runs add up to link_ber's.
    def compute(index):
        point, run = divmod(index, len(runs))
        found = hopsim.link_ber(codes, [points[point]], bits=args.bits, seed=seed, threads=1,
                                blocks=runs[run], **link)
        return int(found.errors[0])

    key = dict(command="link", codes=_codes_key(codes), ebn0_db=points, bits=args.bits,
               seed=seed, **link, blocks_per_piece=runs[0][1] - runs[0][0],
               version=hopsim.__version__)
    work = Work(key, len(points) * len(runs), compute, unit="piece")

    def finish(results):
        errors = [sum(results[p * len(runs):(p + 1) * len(runs)]) for p in range(len(points))]
        bits = [args.bits] * len(points)
        intervals = [_core._wilson_interval(e, b) for e, b in zip(errors, bits)]
        write_table(args.out, {
            # As the library divides: both counts as doubles.
            "ebn0_db": points, "ber": [float(e) / float(b) for e, b in zip(errors, bits)],
            "errors": errors, "bits": bits, "low": [low for low, _ in intervals],
            "high": [high for _, high in intervals],
        }, _settings("link", users=len(codes), seed=seed, **link))

    run_work(work, args, finish)
    return 0


def _receivers_listed(text: Optional[str]):
    if text is None or text == "all":
        return text
    return [int(part) for part in text.split(",") if part.strip()]


def _checkpoint_key(path: Optional[str]):
    """The key of the checkpoint at ``path``, or None (no file, or none of a command's)."""
    if path is None:
        return None
    try:
        with open(path, "rb") as stream:
            document = json.loads(stream.read())
        return document.get("key") if document.get("format") == CHECKPOINT_FORMAT else None
    except (OSError, ValueError, AttributeError):
        return None


def command_exact(args) -> int:
    import hopsim
    from . import _core
    from .link import _exact_arguments
    codes = _family_codes(args)
    link = _link_arguments(args)
    points = list(args.ebn0)
    try:
        receivers = _receivers_listed(args.receivers)
    except ValueError:
        raise CommandError(f'hopsim: --receivers is "all" or users such as 0,2,5, not '
                           f'{args.receivers!r}') from None
    # What the call refuses is refused here, before any piece, and cheaply: the arguments as
    # link_ber_exact checks them, the link as the library does before its first task.
    arguments = _exact_arguments(codes, points, receivers=receivers, tolerance=args.tolerance,
                                 **link)
    tasks = _core._link_ber_exact_tasks(*arguments)
    rows = [None] if receivers is None else list(arguments[8])
    # A task is a receiver's code phase (the receivers in turn); a piece is a run of
    # consecutive tasks at every point, as many whatever the threads and processes.  The
    # call sums the tasks' bounds in task order: joined in piece order, they are its sums.
    size = -(-tasks // EXACT_PIECES)
    runs = [(first, min(tasks, first + size)) for first in range(0, tasks, size)]
    world = _mpi_world()
    rank = 0 if world is None else world.Get_rank()
    # A task's bounds are the same bits on any number of threads: where the pieces are fewer
    # than a process's threads, each piece takes its share of them.
    per_piece = max(1, _threads_per_process(args.threads, world) // len(runs))
    key = dict(command="exact", codes=_codes_key(codes), ebn0_db=points,
               receivers=receivers, tolerance=args.tolerance, **link,
               tasks_per_piece=size, version=hopsim.__version__)
    # Where a noisy point of continuous delays misses the tolerance with cells cut for a guess
    # of its rate, the call tries once more with finer cells: so do the pieces, a second run
    # of them (a checkpoint of that run resumes it).
    finer = rank == 0 and _checkpoint_key(args.checkpoint) == dict(key, finer=True)
    if world is not None:
        finer = world.bcast(finer, root=0)
    while True:
        def compute(index, finer=finer):
            low, high = _core._link_ber_exact_bounds(*arguments, *runs[index], finer,
                                                     per_piece, None)
            return [low, high]

        work = Work(dict(key, finer=finer), len(runs), compute, unit="piece")
        found = []

        def finish(results, finer=finer):
            low = [value for result in results for value in result[0]]
            high = [value for result in results for value in result[1]]
            joined = _core._link_ber_exact_joined(*arguments, low, high, finer)
            found.append(joined)
            if joined is None:
                return
            # Receiver-major from the library; a row per point and receiver, the receivers
            # within a point, as LinkBER.to_pandas lays them out.
            order = [r * len(points) + e for e in range(len(points)) for r in range(len(rows))]
            columns = {"ebn0_db": [p for p in points for _ in rows]}
            if receivers is not None:
                columns["receiver"] = rows * len(points)
            columns.update(ber=[joined.ber[i] for i in order],
                           abs_error=[joined.abs_error[i] for i in order],
                           rel_error=[joined.rel_error[i] for i in order])
            write_table(args.out, columns, _settings("exact", users=len(codes),
                                                     receivers=receivers,
                                                     tolerance=args.tolerance, **link))

        again = False
        if rank == 0:
            going = False
            try:
                run_work(work, args, finish)
                again = found[0] is None
                if again and args.max_pieces is not None:
                    # --max-pieces counts the pieces of both runs.
                    args = argparse.Namespace(**vars(args))
                    args.max_pieces -= work.started
                    if args.max_pieces < 1:
                        _stop_before_finer(args, dict(key, finer=True), len(runs))
                going = again
            finally:
                # Every process learns whether the finer run follows (not when this one
                # failed or stopped).
                if world is not None:
                    world.bcast(going, root=0)
        else:
            run_work(work, args, finish)
            again = world.bcast(None, root=0)
        if not again or finer:
            return 0
        finer = True


def _stop_before_finer(args, key: dict, pieces: int) -> None:
    """--max-pieces spent before the finer run: its checkpoint, empty, resumes it."""
    checkpoint = Checkpoint(args.checkpoint, key, pieces, args.quiet)
    checkpoint.changed = True
    checkpoint.save(now=True)
    raise CommandError(f"hopsim: stopped after 0 of {pieces} pieces (--max-pieces); the same "
                       f"command with --checkpoint resumes", STOPPED_BY_LIMIT)


def command_design(args) -> int:
    import hopsim
    world = _mpi_world()
    if world is not None and world.Get_rank() != 0:
        return 0
    linked = args.objective in ("ber_worst", "ber_mean")
    if linked and args.ebn0 is None:
        raise CommandError(f"hopsim: the objective {args.objective} needs the link's Eb/N0 "
                           "(--ebn0 DB)")
    if not linked and args.ebn0 is not None:
        raise CommandError(f"hopsim: --ebn0 and the link's settings belong to ber_worst and "
                           f"ber_mean, not to {args.objective}")
    link = None
    if linked:
        link = dict(modulation=args.modulation, pulses_per_bit=args.pulses_per_bit,
                    chip_time=args.chip_time, chips_per_frame=args.chips_per_frame,
                    ppm_shift=args.ppm_shift, synchronous=args.synchronous)
        if args.tolerance is not None:
            link["tolerance"] = args.tolerance
    start = None
    if args.start is not None:
        start = _read_rows(args.start)
    result = hopsim.design_codes(args.count, args.period, args.slots, objective=args.objective,
                                 periodic=args.periodic, max_auto=args.max_auto,
                                 seed=args.seed, time_limit=args.time_limit,
                                 threads=args.threads, ebn0_db=args.ebn0 if linked else None,
                                 link=link, start=start)
    if not result.codes:
        raise CommandError(f"hopsim: {result.message}", 1)
    rows = np.array([np.asarray(code.hop_values) for code in result.codes], dtype=np.int32)
    settings = dict(count=args.count, period=args.period, slots=args.slots,
                    objective=args.objective, periodic=args.periodic, max_auto=args.max_auto,
                    seed=args.seed, time_limit=args.time_limit)
    if linked:
        settings.update(ebn0_db=args.ebn0, **link)
    settings.update(fun=float(result.fun), proved=bool(result.proved),
                    status=int(result.status), message=result.message)
    write_rows(args.out, rows, _settings("design", **settings))
    if not args.quiet:
        print(f"{len(rows)} codes, {args.objective} {result.fun:.6g}"
              f"{' (proved)' if result.proved else ''}, in {args.out}", file=sys.stderr)
    return 0


# ------------------------------------------------------------------ the parser

def _positive_int(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"at least 1, not {value}")
    return value


def _whole(text: str) -> int:
    try:
        return int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None


def _number(text: str) -> float:
    try:
        return float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None


def _points(text: str) -> list[float]:
    return [_number(part) for part in text.split(",") if part.strip()]


def _common(parser: argparse.ArgumentParser, pieces: str) -> None:
    parser.add_argument("--out", required=True, metavar="FILE",
                        help="the file written at the end (its suffix gives the format)")
    parser.add_argument("--threads", type=_positive_int, metavar="T",
                        help="threads of each process (default: its share of the cores)")
    parser.add_argument("--checkpoint", metavar="FILE",
                        help=f"keep the finished {pieces}s in FILE, to resume from them")
    parser.add_argument("--max-pieces", type=_positive_int, metavar="K",
                        help=f"stop after K {pieces}s (and those under way), saving the "
                             "checkpoint: a batch job's slice (exit status 75)")
    bar = parser.add_mutually_exclusive_group()
    bar.add_argument("--progress", dest="progress", action="store_true", default=None,
                     help="a progress bar on the error stream (default: when it is a terminal)")
    bar.add_argument("--no-progress", dest="progress", action="store_false")
    parser.add_argument("--quiet", action="store_true", help="no closing line")


def _link_options(parser: argparse.ArgumentParser) -> None:
    _codes_options(parser)
    link = parser.add_argument_group("the link")
    link.add_argument("--ebn0", type=_points, required=True, metavar="DB,DB,...",
                      help="the Eb/N0 points in dB (inf: no noise)")
    _link_settings(link)
    link.add_argument("--synchronous", action="store_true", help="delays in whole chips")


def _link_settings(link) -> None:
    link.add_argument("--modulation", choices=("ppm", "pam"), default="ppm")
    link.add_argument("--pulses-per-bit", type=_positive_int, default=1)
    link.add_argument("--chip-time", type=_number, default=1.0, help="ns")
    link.add_argument("--chips-per-frame", type=_positive_int)
    link.add_argument("--ppm-shift", type=_number, default=0.156, help="ns")


def _codes_options(parser: argparse.ArgumentParser) -> None:
    codes = parser.add_argument_group("the users' codes")
    codes.add_argument("--family", choices=("hcc", "welch", "pn"), default="hcc",
                       help="hcc: the hyperbolic congruence family of PERIOD; welch: the "
                            "Welch-Costas arrays of the prime PERIOD + 1; pn: USERS "
                            "pseudo-random codes (with --seed)")
    codes.add_argument("--period", type=_positive_int, default=16)
    codes.add_argument("--slots", type=_positive_int, help="hop slots (pn, --codes)")
    codes.add_argument("--codes", metavar="FILE",
                       help="the codes' hop values instead, a row per code (.npy or .csv)")
    codes.add_argument("--users", type=_positive_int, help="the first USERS codes")


def parser() -> argparse.ArgumentParser:
    from .search import DEFAULT_TIME_LIMIT

    top = argparse.ArgumentParser(
        prog="python3 -m hopsim",
        description="The long computations of hopsim, on one machine or, under mpirun, on the "
                    "processes of an MPI job.",
        epilog="Exit status: 0 completed, 1 the computation failed, 2 bad arguments, 3 a file "
               "could not be written, 75 stopped by --max-pieces (checkpoint saved), 130/143 "
               "stopped by SIGINT/SIGTERM (checkpoint saved).")
    commands = top.add_subparsers(dest="command", required=True, metavar="COMMAND")

    costas = commands.add_parser("costas", help="every Costas array of an order",
                                 description="Every Costas array of order N, rows sorted, as "
                                             "costas_arrays gives them; runs of subtrees of "
                                             "the search are the pieces.")
    costas.add_argument("n", type=_whole, metavar="N", help="the order, 1 to 32")
    _common(costas, "piece")
    costas.set_defaults(run=command_costas)

    search = commands.add_parser("search", help="a family of codes under hit bounds",
                                 description="search_codes: COUNT codes of PERIOD columns and "
                                             "SLOTS slots under the hit bounds (process 0 alone "
                                             "under mpirun).")
    search.add_argument("period", type=_whole)
    search.add_argument("slots", type=_whole)
    search.add_argument("count", type=_whole)
    search.add_argument("--max-cross", type=_whole, required=True)
    search.add_argument("--max-auto", type=_whole, required=True)
    search.add_argument("--seed", type=_whole, default=0)
    search.add_argument("--time-limit", type=_number, default=DEFAULT_TIME_LIMIT,
                        help="seconds")
    _common(search, "piece")
    search.set_defaults(run=command_search)

    link = commands.add_parser("link", help="the simulated bit error rate of a link",
                               description="link_ber at every Eb/N0 point (the same seed at "
                                           "each, as link_ber does); the pieces are runs of "
                                           "its blocks of 1024 bits, at most 1024 runs a "
                                           "point, so one point spreads over the processes, "
                                           "with link_ber's errors on any number of them.")
    _link_options(link)
    link.add_argument("--bits", type=_positive_int, default=100_000, help="bits a point")
    link.add_argument("--seed", type=_whole, help="default: fresh entropy, written to the file")
    _common(link, "piece")
    link.set_defaults(run=command_link)

    exact = commands.add_parser("exact", help="the exact bit error rate of a link",
                                description="link_ber_exact at every Eb/N0 point, with the "
                                            "error bound it proves; the pieces are runs of "
                                            "the receivers' code phases at every point (at "
                                            "most 1024 runs), so one rate spreads over the "
                                            "processes, with link_ber_exact's rates and "
                                            "bounds on any number of them.")
    _link_options(exact)
    exact.add_argument("--receivers", metavar="all|R,R,...",
                       help="the users whose rates are written, a row per point and receiver "
                            "(default: user 0, a row per point)")
    exact.add_argument("--tolerance", type=_number, default=1e-6,
                       help="the relative error to prove (default 1e-6)")
    exact.add_argument("--seed", type=_whole, default=0, help="the seed of the pn codes")
    _common(exact, "piece")
    exact.set_defaults(run=command_exact)

    design = commands.add_parser(
        "design", help="a family of codes that minimises an objective",
        description="design_codes: COUNT codes of PERIOD columns and SLOTS slots that minimise "
                    "the objective within the time limit; the file holds the codes and, with "
                    "the settings, the objective's value (fun) and whether it was proved "
                    "(process 0 alone under mpirun).")
    design.add_argument("count", type=_whole)
    design.add_argument("period", type=_whole)
    design.add_argument("slots", type=_whole)
    design.add_argument("--objective", default="max_cross",
                        choices=("max_cross", "mean_hits", "ber_worst", "ber_mean"),
                        help="the largest or mean cross hits, or the link's exact error rate "
                             "of the worst receiver or the mean (default max_cross)")
    design.add_argument("--periodic", action="store_true", help="periodic hits")
    design.add_argument("--max-auto", type=_whole, help="a bound on every code's auto hits")
    design.add_argument("--start", metavar="FILE",
                        help="the family to start from, a row of hop values per code "
                             "(.npy or .csv)")
    design.add_argument("--seed", type=_whole, default=0)
    design.add_argument("--time-limit", type=_number, default=DEFAULT_TIME_LIMIT,
                        help="seconds")
    ber = design.add_argument_group("the link of ber_worst and ber_mean")
    ber.add_argument("--ebn0", type=_number, metavar="DB", help="the Eb/N0 in dB (inf: no noise)")
    _link_settings(ber)
    ber.add_argument("--asynchronous", dest="synchronous", action="store_false",
                     help="continuous delays (default: whole chips, exact and fast)")
    ber.add_argument("--tolerance", type=_number,
                     help="the relative error each rate proves (default 1e-6)")
    _common(design, "piece")
    design.set_defaults(run=command_design)
    return top


def main(argv: Optional[list[str]] = None) -> int:
    args = parser().parse_args(argv)
    if args.progress is None:
        args.progress = sys.stderr.isatty() and not args.quiet
    try:
        return args.run(args)
    except CommandError as error:
        print(error, file=sys.stderr)
        return error.status
    except Interrupted as error:
        print(f"hopsim: stopped by {error}", file=sys.stderr)
        return error.status
    except (TypeError, ValueError, OverflowError) as error:
        print(f"hopsim: {error}", file=sys.stderr)
        return 2
    except MemoryError as error:
        print(f"hopsim: out of memory: {error}", file=sys.stderr)
        return 2
