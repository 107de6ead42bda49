"""quarvel-json as the gate before a decoder: the collection with --verify and a policy of six
limits against its floor, and against vipsheader -a (libvips reading what it needs to apply its
pixel limit) over the same files; the bombs' peak memory, flat in the number of frames."""
import json
import shutil
import struct

import make_inputs
from harness import HEADING, compare, peak_memory_kib, row
from suites.collection import checked_json_status, find_xargs


# With --verify and a policy, within twice the floor over the collection, as --verify alone.
GATE_COLLECTION_TARGET = 2.0
# A bomb's peak memory: a million frames within 1 MiB of a thousand.
BOMB_MEMORY_DIFFERENCE_LIMIT_KIB = 1024
# What a service might hold uploads to: six limits, the LZW data whole among them; and the
# five that trust the header, as libvips' pixel limit does.
POLICY = {"bytes": 20_000_000, "width": 8192, "height": 8192, "total_pixels": 100_000_000,
          "frames": 1000, "require": ["complete"]}
TRUSTING = {name: value for name, value in POLICY.items() if name != "require"}


def write_bomb(path, frames):
    """`frames` images of 65,535 x 65,535 on a screen as large, each with two data bytes."""
    head = (b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0x80, 0, 0)
            + bytes([0, 0, 0, 255, 255, 255]))
    frame = b"," + struct.pack("<HHHHB", 0, 0, 65535, 65535, 0) + bytes([2, 2, 0xAA, 0xAA, 0])
    with open(path, "wb") as out:
        out.write(head)
        for _ in range(frames // 10_000):
            out.write(frame * 10_000)
        out.write(frame * (frames % 10_000))
        out.write(b";")


def run_gate(inputs, quarvel_json, collection, runs, jobs):
    """The gate's cases against their floors and vipsheader, then the bombs' peak memory;
    whether every target was met."""
    policy = inputs / "policy.json"
    policy.write_text(json.dumps(POLICY))
    gated = [quarvel_json, "--verify", "--policy", str(policy), "-r", "-j", str(jobs),
             str(collection)]
    status = checked_json_status(quarvel_json, gated[1:], inputs / "collection-gate.json",
                                 make_inputs.COLLECTION_FILES)
    refused = sum(1 for line in open(inputs / "collection-gate.json", "rb")
                  if json.loads(line).get("verdict", {}) and
                  not json.loads(line)["verdict"]["accept"])
    print(f"\nquarvel-json --verify --policy ({len(POLICY)} limits: "
          f"{', '.join(POLICY)}) over the collection, {refused} of "
          f"{make_inputs.COLLECTION_FILES} refused, its status {status}")
    print(HEADING)
    floor = find_xargs(collection, jobs, 500, "/bin/cat")
    result = compare(gated, floor, runs, warmup=max(2, runs // 10), accept=(0, status))
    all_met = result.ratio <= GATE_COLLECTION_TARGET
    row("collection", result, "xargs cat", GATE_COLLECTION_TARGET)
    trusting = inputs / "trusting.json"
    trusting.write_text(json.dumps(TRUSTING))
    plain = [quarvel_json, "--policy", str(trusting), "-r", "-j", str(jobs), str(collection)]
    plain_status = checked_json_status(quarvel_json, plain[1:],
                                       inputs / "collection-policy.json",
                                       make_inputs.COLLECTION_FILES)
    vipsheader = shutil.which("vipsheader")
    if vipsheader is None:
        print("vipsheader: not installed (tools/install_deps.sh \"vipsheader libvips-tools\")")
    else:
        # vipsheader ends with 1 on a file it cannot read, and xargs then with 123: the
        # floor's status must be 0.
        vips = find_xargs(collection, jobs, 500, f"{vipsheader} -a >/dev/null 2>&1 || true")
        vips_result = compare(plain, vips, max(3, runs // 4), warmup=1,
                              accept=(0, plain_status))
        row("5 limits", vips_result, "vipsheader -a")
        verify_result = compare(gated, vips, max(3, runs // 4), warmup=1,
                                accept=(0, status))
        row("6, --verify", verify_result, "vipsheader -a")

    thousand = inputs / "bomb_1000.gif"
    million = inputs / "bomb_1000000.gif"
    write_bomb(thousand, 1000)
    write_bomb(million, 1_000_000)
    # A gate wants the verdict, not the list of a million images: --summary, whose line is a
    # few hundred bytes for any file. The whole line is measured too, without a target.
    all_bombs_met = True
    for form in (["--summary"], []):
        bomb_policy = [quarvel_json, *form, "--verify", "--policy", str(policy)]
        peak_thousand = peak_memory_kib([*bomb_policy, str(thousand)], inputs, accept=(2,))
        peak_million = peak_memory_kib([*bomb_policy, str(million)], inputs, accept=(2,))
        difference = peak_million - peak_thousand
        met = difference <= BOMB_MEMORY_DIFFERENCE_LIMIT_KIB
        verdict = (f"limit: within {BOMB_MEMORY_DIFFERENCE_LIMIT_KIB} KiB (difference "
                   f"{difference} KiB)  {'ok' if met else 'MISSED'}" if form else
                   f"difference {difference} KiB, no target")
        if form:
            all_bombs_met = met
        print(f"\nquarvel-json {' '.join(form + ['--verify', '--policy'])} on bombs of "
              f"65,535 x 65,535 frames, peak resident memory (KiB): 1,000 frames "
              f"{peak_thousand}, 1,000,000 frames ({million.stat().st_size / 1e6:.0f} MB) "
              f"{peak_million}; {verdict}", flush=True)
    return all_met and all_bombs_met
