"""quarvel-json --verify, which checks every image's LZW codes: on the pictures against giflib
decoding every pixel, over the collection against its floor, and its peak memory."""
import subprocess
from pathlib import Path

import make_inputs
from harness import HEADING, compare, peak_memory_kib, row
from suites.collection import checked_json_status, find_xargs


# quarvel-json --verify: at most a third of giflib's time decoding the same picture, within
# twice the floor over the collection, and no pixels kept whatever the image.
LZW_PEER_TARGET = 1 / 3
LZW_COLLECTION_TARGET = 2.0
LZW_MEMORY_LIMIT_KIB = 10 * 1024


def giflib_peer(quarvel_json, default_build):
    """giflib_decode beside the quarvel-json timed (built first for the release build), or
    None when giflib is not installed."""
    binary = Path(quarvel_json).parent / "giflib_decode"
    if default_build:
        subprocess.run(["cmake", "--build", str(binary.parent), "--target", "giflib_decode",
                        "-j", "4"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return binary if binary.exists() else None


def run_lzw(inputs, quarvel_json, giflib, collection, runs, jobs):
    """quarvel-json --verify against giflib on the pictures and against the floor over the
    collection, then its peak memory; whether every target was met."""
    make_inputs.write_pictures(inputs)
    sizes = ", ".join(f"{name} {(inputs / name).stat().st_size / 1e6:.1f} MB"
                      for name in make_inputs.PICTURES)
    print(f"\nquarvel-json --verify: {make_inputs.PICTURE_SIZE}x{make_inputs.PICTURE_SIZE} "
          f"pictures ({sizes}) against giflib decoding every pixel (DGifSlurp); the collection "
          f"against `xargs cat` as above")
    print(HEADING)
    all_met = True
    cases = []
    if giflib is None:
        print("giflib_decode: not built (no giflib: tools/install_deps.sh brings libgif-dev)")
        all_met = False
    else:
        cases = [(name, [quarvel_json, "--verify", str(inputs / name)],
                  [str(giflib), str(inputs / name)], "giflib", LZW_PEER_TARGET, (0,))
                 for name in make_inputs.PICTURES]
    status = checked_json_status(quarvel_json, ["--verify", "-r", "-j", str(jobs),
                                                str(collection)],
                                 inputs / "collection-verify.json", make_inputs.COLLECTION_FILES)
    cases.append(("collection", [quarvel_json, "--verify", "-r", "-j", str(jobs),
                                 str(collection)],
                  find_xargs(collection, jobs, 500, "/bin/cat"), "xargs cat",
                  LZW_COLLECTION_TARGET, (0, status)))
    for name, tool, floor, floor_name, target, accept in cases:
        result = compare(tool, floor, runs, warmup=max(2, runs // 10), accept=accept)
        all_met = all_met and result.ratio <= target
        row(name, result, floor_name, target)
    peaks = {name: peak_memory_kib([quarvel_json, "--verify", str(inputs / name)], inputs)
             for name in make_inputs.PICTURES}
    met = max(peaks.values()) < LZW_MEMORY_LIMIT_KIB
    print("\nquarvel-json --verify peak resident memory (KiB): "
          + ", ".join(f"{name} {kib}" for name, kib in peaks.items())
          + f"; limit: under {LZW_MEMORY_LIMIT_KIB} each  {'ok' if met else 'MISSED'}",
          flush=True)
    return all_met and met
