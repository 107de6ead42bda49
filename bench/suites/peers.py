"""Other GIF programs on the same inputs, as ratios to the same floors: giftext and gifsicle
--info on the console program's inputs, gifsicle --info and ImageMagick's identify over the
collection."""
import shutil
import subprocess
import time

from harness import HEADING, compare, row
from suites.collection import find_xargs


PEER_TIME_LIMIT = 30  # seconds
# The collection's peers: files a process, as a script would feed them
PEER_FILES_A_PROCESS = 200


def probe_seconds(argv, limit):
    """Wall seconds of one run of argv, or None when it takes longer than `limit`."""
    start = time.perf_counter()
    try:
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=limit,
                       check=True)
    except subprocess.TimeoutExpired:
        return None
    return time.perf_counter() - start


def run_peers(inputs, cases, runs):
    peers = []
    if shutil.which("giftext"):
        peers.append(("giftext", [shutil.which("giftext")]))
    if shutil.which("gifsicle"):
        peers.append(("gifsicle", [shutil.which("gifsicle"), "--info"]))
    if not peers:
        print("\npeers: neither giftext nor gifsicle is installed")
        return
    print(f"\npeers, {runs} pairs each (tiny: x4), against the same floors")
    print(HEADING)
    for peer, command in peers:
        print(f"{' '.join(command)}:")
        for name, tool, floor, floor_name, _, _ in cases:
            # A peer that takes seconds over an input is timed once, one that takes more than
            # half a minute not at all, so that the run stays within minutes.
            seconds = probe_seconds(command + [tool[-1]], PEER_TIME_LIMIT)
            if seconds is None:
                print(f"{name:10}more than {PEER_TIME_LIMIT} s, not timed")
                continue
            pairs = 1 if seconds > 2 else runs * 4 if name == "tiny" else runs
            result = compare(command + [tool[-1]], floor, pairs, warmup=0, quiet=True)
            row(name, result, floor_name)


def run_collection_peers(collection, runs, jobs):
    peers = [(name, command) for name, command in (("gifsicle", "gifsicle --info"),
                                                   ("identify", "identify"))
             if shutil.which(name)]
    if not peers:
        print("\ncollection peers: neither gifsicle nor identify is installed")
        return
    floor = find_xargs(collection, jobs, 500, "/bin/cat")
    print(f"\ncollection peers, {runs} pairs each, {PEER_FILES_A_PROCESS} files a process, "
          f"{jobs} at a time, against the same floor")
    print(HEADING)
    for name, command in peers:
        tool = find_xargs(collection, jobs, PEER_FILES_A_PROCESS, f"{command} >/dev/null")
        # xargs ends with 123 when a process did: these peers fail on the broken files.
        result = compare(tool, floor, runs, warmup=1, quiet=True, accept=(0, 123))
        row(name, result, "xargs cat")
