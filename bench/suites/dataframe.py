"""The dataframe of 200,000 files: quarvel.rows (pandas, no Dask) over the names of quarvel-json's
walk, and quarvel.dask.to_dataframe(read_gifs(...)) on Dask's threads, against quarvel-json -r
over the same tree on the same number of jobs, alternately. Both frames take their columns from
the scan's facts, with no JSON object made (python/flat_rows.h)."""
import os
import statistics
import subprocess

import make_inputs
from harness import ROOT, spread
from suites.quarvel_dask import DASK_FILES, DASK_FOLDERS

# quarvel.rows, walk included, within twice quarvel-json's whole run over the same files.
ROWS_TARGET = 2.0

# Run in Debian's interpreter, which has pandas and Dask, with the build's package: each run's
# seconds as one line, "json", "rows" or "dask" and the time.
TIMED = r"""
import subprocess, sys, time
import quarvel
from quarvel import dask as quarvel_dask
program, tree, jobs, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
shown = None
for _ in range(runs):
    began = time.perf_counter()
    subprocess.run([program, "-r", "-j", str(jobs), "--no-progress", tree],
                   stdout=subprocess.DEVNULL, check=False)
    print("json", time.perf_counter() - began, flush=True)
    began = time.perf_counter()
    frame = quarvel.rows([name for name, _ in quarvel_dask._walked(tree)], jobs=jobs)
    print("rows", time.perf_counter() - began, flush=True)
    began = time.perf_counter()
    whole = quarvel_dask.to_dataframe(quarvel_dask.read_gifs(tree, files_per_partition=2000))
    whole = whole.compute(scheduler="threads", num_workers=jobs)
    print("dask", time.perf_counter() - began, flush=True)
    assert len(frame) == len(whole) and frame["bytes"].sum() == whole["bytes"].sum()
print("files", len(frame))
"""


def run_dataframe(inputs, quarvel_json, python_dir, runs, jobs):
    """The three runs over a tree of DASK_FILES files, `runs` times each, alternately; their
    medians and ranges, the ratios to quarvel-json's, and whether rows met its target."""
    if not (python_dir / "quarvel").is_dir():
        print(f"\ndataframe: no {python_dir / 'quarvel'} (the Python package is not built)")
        return False
    tree = inputs / "dataframe-collection"
    if not tree.exists():
        print(f"\nmaking a collection of {DASK_FILES} files in {DASK_FOLDERS} folders ...",
              flush=True)
        make_inputs.write_collection(tree, make_inputs.collection_sources(ROOT), DASK_FILES,
                                     DASK_FOLDERS)
    environment = dict(os.environ, PYTHONPATH=str(python_dir))
    process = subprocess.run(["/usr/bin/python3", "-c", TIMED, str(quarvel_json), str(tree),
                              str(jobs), str(runs)], env=environment, capture_output=True,
                             text=True, check=False)
    if process.returncode != 0:
        print(f"\ndataframe: the runs failed: {process.stderr.strip().splitlines()[-1:]}")
        return False
    times = {"json": [], "rows": [], "dask": []}
    files = 0
    for line in process.stdout.splitlines():
        what, value = line.split()
        if what == "files":
            files = int(value)
        else:
            times[what].append(float(value))
    alone = statistics.median(times["json"])
    print(f"\ndataframe of {files} files, {jobs} jobs, {runs} runs each, medians (range) in s:")
    print(f"  {'quarvel-json -r:':39s}{spread(times['json'])}")
    met = True
    for what, words, target in (("rows", "quarvel.rows, with the walk:", ROWS_TARGET),
                                ("dask", "to_dataframe(read_gifs) on threads:", None)):
        median = statistics.median(times[what])
        ratio = median / alone
        verdict = "" if target is None else (f" (target {target})" if ratio <= target
                                             else f" MISSED (target {target})")
        met = met and (target is None or ratio <= target)
        print(f"  {words:39s}{spread(times[what])}, {ratio:.2f} x{verdict}")
    return met
