"""The console program, quarvel, on the big file, the many tables, the many blocks, the tiny
file, the long run of stray bytes and the hole, each against its floor, and its peak memory on
each."""
import subprocess

from harness import HEADING, compare, peak_memory_kib, row


MEMORY_LIMIT_KIB = 1536  # under cat's peak (about 1.7 MiB)
MEMORY_DIFFERENCE_LIMIT_KIB = 64  # between the big file and the 1 MiB one


def run_console(inputs, quarvel, built, runs):
    """The console program's cases against their floors, then its peak resident memory on each
    input (and on one by `built`, the linker's output file); whether every target was met, and
    the cases, which the peers are timed on too."""
    cat = "/bin/cat"
    for name in ("tables", "blocks"):
        with open(inputs / f"{name}.report", "wb") as report:
            subprocess.run([quarvel, str(inputs / name)], stdout=report, check=True)

    # input, tool command, floor command, what the floor is, target ratio, pairs timed
    cases = [
        ("big", [quarvel, str(inputs / "big")], [cat, str(inputs / "big")],
         "cat FILE", 1.1, runs),
        ("tables", [quarvel, str(inputs / "tables")], [cat, str(inputs / "tables.report")],
         "cat REPORT", 2.0, runs),
        ("blocks", [quarvel, str(inputs / "blocks")], [cat, str(inputs / "blocks.report")],
         "cat REPORT", 2.0, runs),
        ("tiny", [quarvel, str(inputs / "tiny")], ["/bin/true"],
         "/bin/true", 1.0, runs * 20),
        ("trailing", [quarvel, str(inputs / "trailing")], [cat, str(inputs / "trailing")],
         "cat FILE", 1.1, runs),
        ("hole", [quarvel, str(inputs / "hole")], [cat, str(inputs / "hole")],
         "cat FILE", 1.1, runs),
    ]
    print("\ntimes in ms; ratio: the median of the pairs' ratios, spread: their range")
    print(HEADING)
    all_met = True
    for name, tool, floor, floor_name, target, pairs in cases:
        result = compare(tool, floor, pairs, warmup=max(2, pairs // 10))
        all_met = all_met and result.ratio <= target
        row(name, result, floor_name, target)

    names = ["big", "one_mib", "tables", "blocks", "tiny", "trailing", "hole"]
    peaks = {name: peak_memory_kib([quarvel, str(inputs / name)], inputs) for name in names}
    cat_peak = peak_memory_kib([cat, str(inputs / "big")], inputs)
    built_peak = peak_memory_kib([str(built), str(inputs / "blocks")], inputs)
    difference = abs(peaks["big"] - peaks["one_mib"])
    met = difference <= MEMORY_DIFFERENCE_LIMIT_KIB and max(peaks.values()) < MEMORY_LIMIT_KIB
    all_met = all_met and met
    print("\npeak resident memory (KiB): "
          + ", ".join(f"{name} {kib}" for name, kib in peaks.items())
          + f"; cat of big {cat_peak}; blocks by the linker's output file {built_peak}")
    print(f"limits: under {MEMORY_LIMIT_KIB} KiB each, big and one_mib within "
          f"{MEMORY_DIFFERENCE_LIMIT_KIB} KiB (difference {difference} KiB)  "
          f"{'ok' if met else 'MISSED'}", flush=True)
    return all_met, cases
