"""The machine and the build that bench/run measures: the binaries (built first when missing),
copied as an install writes them, the processor and its caches, the read size of the source
and the variant of the stop search that runs here."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from harness import ROOT


def built_binary(path, name="quarvel"):
    if path is not None:
        return Path(path).resolve()
    binary = ROOT / "build" / "release" / name
    if not binary.exists():
        subprocess.run(["cmake", "--workflow", "--preset", "release"], cwd=ROOT, check=True)
    if not binary.exists():
        sys.exit(f"{binary} is missing after the release build")
    return binary


def installed_copy(binary, path):
    """A copy of binary at path, written as an install writes it, to be timed and measured in
    its place: run from the linker's own output file, as it lies in the page cache, the same
    code counted about 270 KiB more resident (1448 against 1176 KiB on big), mapped in larger
    pieces at each page fault."""
    shutil.copyfile(binary, path)
    os.chmod(path, 0o755)
    return str(path)


def perftest_output(perftest, option):
    """What stop_search_perftest prints with `option`, or None when it is missing."""
    if not perftest.exists():
        return None
    return subprocess.run([str(perftest), option], check=True, capture_output=True,
                          text=True).stdout.strip()


def stop_search_of(binary, default_build):
    """The variant of the stop search that `binary` runs here, by the stop_search_perftest
    beside it (built first for the release build), and those that run here."""
    perftest = binary.parent / "stop_search_perftest"
    if default_build:
        subprocess.run(["cmake", "--build", str(binary.parent), "--target",
                        "stop_search_perftest", "-j", "4"], check=True, stdout=subprocess.DEVNULL)
    chosen = perftest_output(perftest, "--chosen")
    here = perftest_output(perftest, "--here")
    return chosen, (here.split() if here else [])


def default_buffer():
    """The default read size in KiB and the reads a buffer holds, from the source."""
    header = (ROOT / "scan" / "byte_source.h").read_text()
    size = re.search(r"read_size = (\d+) \* 1024;", header)
    reads = re.search(r"buffer_reads = (\d+);", header)
    return (int(size.group(1)) if size else None, int(reads.group(1)) if reads else None)


def cache_sizes():
    """The caches of the first CPU this process may run on, as the kernel lists them."""
    cpu = min(os.sched_getaffinity(0))
    caches = []
    for index in sorted(Path(f"/sys/devices/system/cpu/cpu{cpu}/cache").glob("index*")):
        try:
            kind = (index / "type").read_text().strip()
            if kind == "Instruction":
                continue
            level = (index / "level").read_text().strip()
            size = (index / "size").read_text().strip()
            shared = (index / "shared_cpu_list").read_text().strip()
        except OSError:
            continue
        caches.append(f"L{level}{'d' if kind == 'Data' else ''} {size} (CPUs {shared})")
    return f"cpu {cpu}: " + ", ".join(caches) if caches else "cache sizes unknown"


def cpu_model():
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown processor"
