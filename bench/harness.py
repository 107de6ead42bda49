"""What every suite of bench/run times with: a run of a command with its wall, user and system
times, pairs of a tool and its floor run alternately with the medians of each side and the
median and spread of the pairs' ratios, a row of the table they are printed in, and the peak
resident memory of a run."""
import os
import statistics
import sys
import time
from pathlib import Path

BENCH = Path(__file__).resolve().parent
ROOT = BENCH.parent


class timing:
    """Wall, user and system seconds of one run."""

    def __init__(self, wall, user, system):
        self.wall, self.user, self.system = wall, user, system


def spawn(argv, quiet=False, accept=(0,)):
    """Runs argv with standard input and output (and, when quiet, standard error) on
    /dev/null; its times. An exit status outside `accept` ends the benchmark."""
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
    ]
    if quiet:
        actions.append((os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0))
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code not in accept:
        sys.exit(f"{' '.join(argv)} ended with status {code}")
    return timing(elapsed, usage.ru_utime, usage.ru_stime)


def peak_memory_kib(argv, scratch, accept=(0,)):
    """The peak resident memory of a run of argv, as /usr/bin/time sees it, the largest of
    three. Not measured here: a child spawned from this (large) process would inherit its
    high-water mark."""
    record = scratch / "time.out"
    peaks = []
    for _ in range(3):
        spawn(["/usr/bin/time", "-f", "%M", "-o", str(record), *argv], accept=accept)
        peaks.append(int(record.read_text().split()[-1]))
    return max(peaks)


class comparison:
    """Medians of the tool's and the floor's times, and the median ratio of the pairs."""

    def __init__(self, tool, floor):
        self.tool = [statistics.median(getattr(t, f) for t in tool) for f in FIELDS]
        self.floor = [statistics.median(getattr(t, f) for t in floor) for f in FIELDS]
        ratios = [t.wall / f.wall for t, f in zip(tool, floor)]
        self.ratio = statistics.median(ratios)
        self.spread = (min(ratios), max(ratios))


FIELDS = ("wall", "user", "system")


def compare(tool, floor, runs, warmup, quiet=False, accept=(0,)):
    """Alternates tool and floor, each going first in every other pair; `accept` holds the
    tool's exit statuses that are no failure."""
    for _ in range(warmup):
        spawn(tool, quiet, accept)
        spawn(floor)
    tool_times, floor_times = [], []
    for run in range(runs):
        if run % 2 == 0:
            tool_times.append(spawn(tool, quiet, accept))
            floor_times.append(spawn(floor))
        else:
            floor_times.append(spawn(floor))
            tool_times.append(spawn(tool, quiet, accept))
    return comparison(tool_times, floor_times)


def milliseconds(seconds, width=8):
    return f"{seconds * 1000:{width}.2f}"


def times(medians):
    wall, user, system = medians
    return f"{milliseconds(wall)} ms ({milliseconds(user, 6)} +{milliseconds(system, 6)})"


HEADING = (f"{'input':12}{'wall (user + system)':>29}{'floor: wall (user + system)':>32}  "
           f"{'floor is':12}{'ratio':>7}{'spread':>13}{'target':>8}")


def row(name, result, floor_name, target=None):
    verdict = ""
    if target is not None:
        shown = f"{target:8.2f}" if target < 1 else f"{target:8.1f}"
        verdict = f"{shown}  {'ok' if result.ratio <= target else 'MISSED'}"
    low, high = result.spread
    print(f"{name:12}{times(result.tool)}   {times(result.floor)}  {floor_name:12}"
          f"{result.ratio:7.2f}  {low:5.2f}-{high:<5.2f}{verdict}", flush=True)


def spread(values, digits=2):
    return (f"{statistics.median(values):.{digits}f} ({min(values):.{digits}f} to "
            f"{max(values):.{digits}f})")
