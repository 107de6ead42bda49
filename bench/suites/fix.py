"""quarvel-fix on the big file: --strip comments, which has nothing to strip there and copies
every byte, against `cp`; --drop-broken, which checks every image's LZW codes on the way, against
quarvel-json --verify and then `cp`, on big (whose filler bytes are no LZW: every image is
dropped) and on the pictures of the --verify suite (sound LZW: every byte is copied); and its
peak memory on big, one_mib and blocks (2,000,000 blocks in 23 MB), which must be the same
within a few pages: the plan keeps the changes alone, not a record a block, and the copy one
buffer."""
import make_inputs
from harness import HEADING, compare, peak_memory_kib, row

FIX_COPY_TARGET = 1.2
FIX_VERIFY_TARGET = 1.2
FIX_MEMORY_LIMIT_KIB = 2 * 1024
FIX_MEMORY_FLAT_KIB = 64


def run_fix(inputs, quarvel_fix, quarvel_json, runs):
    """The two runs against their floors, then the peak memory; whether every target was met."""
    big = inputs / "big"
    out = inputs / "big.fixed"
    print(f"\nquarvel-fix on big ({big.stat().st_size / 2**30:.1f} GiB) into a file beside it, "
          "the floor's copy there too")
    print(HEADING)
    make_inputs.write_pictures(inputs)

    def verify_then_copy(name):
        return ["/bin/sh", "-c", '"$0" --verify "$1" >/dev/null && exec /bin/cp "$1" "$2"',
                str(quarvel_json), str(inputs / name), str(out)]

    cases = [
        ("strip", [str(quarvel_fix), "--strip", "comments", str(big), "-o", str(out)],
         ["/bin/cp", str(big), str(out)], "cp", FIX_COPY_TARGET),
        ("drop-broken", [str(quarvel_fix), "--drop-broken", str(big), "-o", str(out)],
         verify_then_copy("big"), "verify + cp", FIX_VERIFY_TARGET),
    ] + [(f"{name}", [str(quarvel_fix), "--drop-broken", str(inputs / name), "-o", str(out)],
          verify_then_copy(name), "verify + cp", FIX_VERIFY_TARGET)
         for name in make_inputs.PICTURES]
    all_met = True
    for name, tool, floor, floor_name, target in cases:
        result = compare(tool, floor, runs, warmup=max(2, runs // 10))
        all_met = all_met and result.ratio <= target
        row(name, result, floor_name, target)
    peaks = {name: peak_memory_kib([str(quarvel_fix), "--drop-broken", str(inputs / name), "-o",
                                    str(out)], inputs)
             for name in ("big", "one_mib", "blocks")}
    out.unlink(missing_ok=True)
    met = (max(peaks.values()) < FIX_MEMORY_LIMIT_KIB
           and max(peaks.values()) - min(peaks.values()) <= FIX_MEMORY_FLAT_KIB)
    print("\nquarvel-fix --drop-broken peak resident memory (KiB): "
          + ", ".join(f"{name} {kib}" for name, kib in peaks.items())
          + f"; limits: under {FIX_MEMORY_LIMIT_KIB} each, within {FIX_MEMORY_FLAT_KIB} of each "
          f"other  {'ok' if met else 'MISSED'}", flush=True)
    return all_met and met
