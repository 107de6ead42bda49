"""quarvel-dask over 200,000 files on a cluster of worker processes started beforehand,
against quarvel-json over the same tree, each run cut into its start, its partitions and its
close; the scheduler's memory; and quarvel-dask --local, its cluster started by the run."""
import json
import os
import shutil
import statistics
import subprocess
import time

import make_inputs
from harness import ROOT, spread


DASK_FILES = 200_000
DASK_FOLDERS = 1000
DASK_PARTITION = 2000
# quarvel-dask against a running cluster of as many worker processes as quarvel-json has jobs,
# on the same cores: its partitions, from the first written to the last, within 1.2 times
# quarvel-json's whole run over the same files; and its whole run within quarvel-json's and
# 1.2 s, what a Dask client costs however few the files (loading Dask, connecting, the first
# partition's turn, closing).
DASK_SPAN_TARGET = 1.2
DASK_WHOLE_OVER_LIMIT = 1.2  # seconds
# The scheduler's resident memory after a run over 200,000 files against that after one over
# 20,000: what it keeps must not grow with the files (the names of a partition are dropped with
# its task). Python's heap moves by a few MiB from run to run.
DASK_SCHEDULER_GROWTH_LIMIT_KIB = 16 * 1024
# Every server of the benchmark's cluster listens on the loopback interface alone, its HTTP
# servers too (which Dask starts on every interface unless told).
LOOPBACK = "127.0.0.1"


def resident_kib(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


class dask_phases:
    """One run of quarvel-dask, in seconds: `start`, from its start to the first partition
    written (by the partitions' times of modification), `span`, from there to the last one,
    `close`, from there to its end, and `whole`."""

    def __init__(self, argv, run_directory, environment, stdout):
        started = time.time_ns()
        began = time.perf_counter()
        subprocess.run(argv, env=environment, stdout=stdout, check=False)
        self.whole = time.perf_counter() - began
        ended = started + round(self.whole * 1e9)
        written = [entry.stat().st_mtime_ns for entry in os.scandir(run_directory)
                   if entry.name.startswith("part-")]
        first, last = min(written), max(written)
        self.start = (first - started) / 1e9
        self.span = (last - first) / 1e9
        self.close = (ended - last) / 1e9


def run_dask(inputs, quarvel_json, dask_program, runs, jobs):
    """quarvel-dask over 200,000 files on a cluster of JOBS worker processes started beforehand
    on this machine (a scheduler and a worker command of Dask's own), against quarvel-json -r
    -j JOBS over the same tree, alternately, each writing its output into the same temporary
    directory (quarvel-dask its partitions, quarvel-json one file), each run of quarvel-dask
    cut into its start, its partitions and its close; the scheduler's resident memory after
    runs over a tenth of the tree and over all of it; and quarvel-dask --local JOBS, whose
    start holds the start of its cluster."""
    if not dask_program.exists():
        print(f"\ndask: no {dask_program} (the Python package is not built)")
        return False
    tree = inputs / "dask-collection"
    sources = make_inputs.collection_sources(ROOT)
    print(f"\nmaking a collection of {DASK_FILES} files in {DASK_FOLDERS} folders ...", flush=True)
    make_inputs.write_collection(tree, sources, DASK_FILES, DASK_FOLDERS)
    tenth = inputs / "dask-tenth"
    tenth.mkdir()
    for folder in sorted(tree.iterdir())[:DASK_FOLDERS // 10]:
        os.symlink(folder, tenth / folder.name)
    environment = dict(os.environ, PYTHONPATH=str(dask_program.parent / "python"))
    scheduler_file = inputs / "scheduler.json"
    python = "/usr/bin/python3"
    scheduler = subprocess.Popen(
        [python, "-m", "distributed.cli.dask_scheduler", "--host", LOOPBACK, "--port", "0",
         "--no-dashboard", "--dashboard-address", f"{LOOPBACK}:0", "--scheduler-file",
         str(scheduler_file)],
        env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    workers = None
    try:
        while not scheduler_file.exists():
            time.sleep(0.1)
        time.sleep(0.5)
        address = json.loads(scheduler_file.read_text())["address"]
        workers = subprocess.Popen(
            [python, "-m", "distributed.cli.dask_worker", address, "--nworkers", str(jobs),
             "--nthreads", "1", "--host", LOOPBACK, "--no-dashboard", "--dashboard-address",
             f"{LOOPBACK}:0", "--memory-limit", "0"],
            env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Dask loads in Debian's interpreter, which need not be the one running this.
        subprocess.run([python, "-c", "import sys; from distributed import Client; "
                        "Client(sys.argv[1]).wait_for_workers(int(sys.argv[2]))", address,
                        str(jobs)], env=environment, check=True)
        outputs = inputs / "dask-runs"
        outputs.mkdir()
        serial = 0

        def dask_command(top, cluster=("--scheduler", address)):
            nonlocal serial
            serial += 1
            run = outputs / f"run-{serial}"
            return [str(dask_program), *cluster, "--output", str(run), "--partition",
                    str(DASK_PARTITION), "-r", str(top)], run

        def clean():
            for run in outputs.iterdir():
                if run.is_dir():
                    shutil.rmtree(run)
                else:
                    run.unlink()

        # The output is checked once: the same bytes as quarvel-json's.
        check, _ = dask_command(tree)
        subprocess.run(check + ["--merged", str(inputs / "dask.jsonl")], env=environment,
                       check=False)
        with open(inputs / "alone.jsonl", "wb") as alone:
            subprocess.run([quarvel_json, "-r", "-j", str(jobs), str(tree)], stdout=alone,
                           check=False)
        same = (inputs / "dask.jsonl").read_bytes() == (inputs / "alone.jsonl").read_bytes()
        (inputs / "dask.jsonl").unlink()
        (inputs / "alone.jsonl").unlink()
        clean()
        memory = []
        for top, count in ((tenth, DASK_FILES // 10), (tree, DASK_FILES), (tenth,
                                                                            DASK_FILES // 10),
                           (tree, DASK_FILES)):
            subprocess.run(dask_command(top)[0], env=environment, check=False,
                           stdout=subprocess.DEVNULL)
            clean()
            memory.append((count, resident_kib(scheduler.pid)))
        pairs = []
        for index in range(runs):
            first_dask = index % 2 == 0
            pair = {}
            for side in (("dask", "alone") if first_dask else ("alone", "dask")):
                with open(outputs / "alone.jsonl", "wb") as alone:
                    if side == "dask":
                        pair[side] = dask_phases(*dask_command(tree), environment, alone)
                    else:
                        start = time.perf_counter()
                        subprocess.run([quarvel_json, "-r", "-j", str(jobs), str(tree)],
                                       stdout=alone, check=False)
                        pair[side] = time.perf_counter() - start
                clean()
            pairs.append(pair)
        memory.append((DASK_FILES, resident_kib(scheduler.pid)))
    finally:
        for process in (workers, scheduler):
            if process is not None:
                process.terminate()
                process.wait()
    local = []
    for _ in range(runs):
        local.append(dask_phases(*dask_command(tree, ("--local", str(jobs))), environment,
                                 subprocess.DEVNULL))
        clean()
    alone_times = [pair["alone"] for pair in pairs]
    runs_of = [pair["dask"] for pair in pairs]
    spans = [pair["dask"].span / pair["alone"] for pair in pairs]
    over = [pair["dask"].whole - pair["alone"] for pair in pairs]
    span_met = statistics.median(spans) <= DASK_SPAN_TARGET
    whole_met = statistics.median(over) <= DASK_WHOLE_OVER_LIMIT
    growth = memory[-1][1] - memory[0][1]
    print(f"\nquarvel-dask: {DASK_FILES} files, {jobs} worker processes of one thread (started "
          f"beforehand), partitions of {DASK_PARTITION}, against quarvel-json -r -j {jobs}, "
          f"both writing their output into the same directory; {runs} pairs, wall times in s, "
          f"medians (range)")
    print(f"  quarvel-json                          {spread(alone_times)}")
    print(f"  quarvel-dask                          {spread([run.whole for run in runs_of])}")
    print(f"    start, to the first partition       {spread([run.start for run in runs_of])}")
    print(f"    partitions, the first to the last   {spread([run.span for run in runs_of])}")
    print(f"    close, from the last partition      {spread([run.close for run in runs_of])}")
    print(f"  partitions against quarvel-json       {spread(spans)}, target {DASK_SPAN_TARGET}"
          f"  {'ok' if span_met else 'MISSED'}")
    print(f"  quarvel-dask over quarvel-json        {spread(over)}, limit "
          f"{DASK_WHOLE_OVER_LIMIT}  {'ok' if whole_met else 'MISSED'}")
    print(f"  output the same bytes as quarvel-json's: {'yes' if same else 'NO'}")
    print("  scheduler's resident memory (KiB) after runs over "
          + ", ".join(f"{count} files: {kib}" for count, kib in memory)
          + f"; growth {growth} KiB, limit {DASK_SCHEDULER_GROWTH_LIMIT_KIB}  "
          + ("ok" if growth <= DASK_SCHEDULER_GROWTH_LIMIT_KIB else "MISSED"))
    print(f"  quarvel-dask --local {jobs}, its cluster started by the run, {runs} runs:")
    print(f"    whole                               {spread([run.whole for run in local])}")
    print(f"    start, with the cluster's           {spread([run.start for run in local])}")
    print(f"    partitions, the first to the last   {spread([run.span for run in local])}")
    print(f"    close, with the cluster's           {spread([run.close for run in local])}",
          flush=True)
    return same and span_met and whole_met and growth <= DASK_SCHEDULER_GROWTH_LIMIT_KIB
