"""quarvel built with each of several read sizes and reads a buffer, and with each variant of
the stop search that runs here, in build/sweep/, each timed on the inputs that show them."""
import subprocess

from harness import HEADING, ROOT, compare, peak_memory_kib, row
from machine import installed_copy, perftest_output


# (read size in KiB, reads a buffer): the read sizes alone, then the reads a buffer holds
SWEEP = ((64, 1), (128, 1), (256, 1), (512, 1), (1024, 1), (128, 2), (128, 4), (128, 8),
         (64, 8))


def sweep_build(name, options):
    """build/sweep/NAME configured with `options`, with quarvel and stop_search_perftest
    built."""
    build = ROOT / "build" / "sweep" / name
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                    "-DCMAKE_CXX_COMPILER=g++", "-DQUARVEL_WERROR=ON", "-DQUARVEL_TESTS=OFF",
                    *options], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build), "--target", "quarvel", "stop_search_perftest",
                    "-j", "4"], check=True, stdout=subprocess.DEVNULL)
    return build


def sweep_binary(kib, reads, inputs):
    """quarvel built with reads of `kib` KiB into a buffer of `reads` of them, in
    build/sweep/KIBxREADS."""
    name = f"{kib}x{reads}"
    build = sweep_build(name, [f"-DQUARVEL_READ_SIZE={kib * 1024}",
                               f"-DQUARVEL_BUFFER_READS={reads}"])
    return installed_copy(build / "quarvel", inputs / f"quarvel-{name}")


def search_binary(variant, inputs):
    """quarvel built to search with `variant`, in build/sweep/search-VARIANT, and the variant
    that it runs here."""
    build = sweep_build(f"search-{variant}", [f"-DQUARVEL_STOP_SEARCH={variant}"])
    return (installed_copy(build / "quarvel", inputs / f"quarvel-{variant}"),
            perftest_output(build / "stop_search_perftest", "--chosen"))


def run_sweep(inputs, runs):
    medium = inputs / "medium"
    pipe_floor = ["/bin/sh", "-c", f"exec /bin/cat '{medium}' | exec /bin/cat"]
    print(f"\nread size sweep (KIBxREADS: reads of KIB KiB, READS of them a buffer): big (cat "
          f"FILE); pipe, medium through a pipe (cat FILE | cat); hole (cat FILE); trailing "
          f"(cat FILE)")
    print(HEADING)
    for kib, reads in SWEEP:
        quarvel = sweep_binary(kib, reads, inputs)
        pipe = ["/bin/sh", "-c", f"exec /bin/cat '{medium}' | exec {quarvel} /dev/stdin"]
        cases = [
            ("big", [quarvel, str(inputs / "big")], ["/bin/cat", str(inputs / "big")], "cat FILE"),
            ("pipe", pipe, pipe_floor, "cat | cat"),
            ("hole", [quarvel, str(inputs / "hole")], ["/bin/cat", str(inputs / "hole")],
             "cat FILE"),
            ("trailing", [quarvel, str(inputs / "trailing")],
             ["/bin/cat", str(inputs / "trailing")], "cat FILE"),
        ]
        for name, tool, floor, floor_name in cases:
            row(f"{name[:4]} {kib}x{reads}", compare(tool, floor, runs, warmup=2), floor_name)
        print(f"{'':12}peak resident memory on big: "
              f"{peak_memory_kib([quarvel, str(inputs / 'big')], inputs)} KiB", flush=True)


def run_search_sweep(inputs, runs, variants):
    print(f"\nstop search sweep (the default read size and buffer, each variant that runs "
          f"here): hole (cat FILE); trailing (cat FILE)")
    print(HEADING)
    for variant in variants:
        quarvel, ran = search_binary(variant, inputs)
        if ran != variant:
            print(f"{variant:12}built to run {variant}, runs {ran}: not timed")
            continue
        for name in ("hole", "trailing"):
            tool = [quarvel, str(inputs / name)]
            row(f"{name[:4]} {variant}", compare(tool, ["/bin/cat", str(inputs / name)], runs,
                                                 warmup=2), "cat FILE")
