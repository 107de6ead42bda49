"""quarvel-json over the collection of 20,000 GIFs, the big file, the many blocks and the
million commented frames, each against its floor, and its peak memory flat in the number of
files and of frames."""
import json
import shlex
import subprocess
import sys

import make_inputs
from harness import HEADING, ROOT, compare, peak_memory_kib, row


# quarvel-json: each against its floor, as for the console program
COLLECTION_TARGET = 1.5
BIG_JSON_TARGET = 1.2
BLOCKS_JSON_TARGET = 2.0
# A million frames, each with a graphic control and a 1 KiB comment: their texts wait in a
# temporary file for the images to be written first, and come back from it.
COMMENTS_JSON_TARGET = 2.5
# Memory flat in the number of frames: a tenth of them against all.
COMMENTS_MEMORY_DIFFERENCE_LIMIT_KIB = 256
# Memory flat in the number of files: one folder of 200 against all 20,000. Each job's buffers,
# and its room for the lines that wait for their turn, are there from the first file on, so what
# may grow is only what the queue of names and the threads' heaps keep. Threads make the peak
# move by about 0.5 MiB between two runs on the same folder (8.7 to 9.2 MiB with 7 jobs), hence
# the room.
COLLECTION_MEMORY_DIFFERENCE_LIMIT_KIB = 1024


def find_xargs(folder, jobs, files_a_process, command):
    """`command` over every file below `folder`, as a shell script feeds many files to a tool:
    `files_a_process` names a process, `jobs` processes at a time."""
    return ["/bin/sh", "-c", f"find {shlex.quote(str(folder))} -type f -print0 | "
            f"xargs -0 -n {files_a_process} -P {jobs} {command}"]


def checked_json_status(quarvel_json, argv, output, lines):
    """Runs quarvel-json with argv once into `output`, checks that it wrote `lines` objects
    that parse, each with a path, and gives its exit status, which the timed runs then
    accept: over files with faults it is not 0."""
    with open(output, "wb") as out:
        status = subprocess.run([quarvel_json, *argv], stdout=out).returncode
    written = 0
    with open(output, "rb") as written_lines:
        for line in written_lines:
            if "path" not in json.loads(line):
                sys.exit(f"quarvel-json wrote an object without a path: {line[:200]!r}")
            written += 1
    if written != lines or status < 0 or status == 5:
        sys.exit(f"quarvel-json {' '.join(argv)}: status {status}, {written} objects of {lines}")
    return status


def run_collection(inputs, quarvel_json, runs, jobs):
    """quarvel-json's cases against their floors, then its peak memory; whether every target
    was met."""
    collection = inputs / "collection"
    sources = make_inputs.collection_sources(ROOT)
    print(f"\nmaking a collection of {make_inputs.COLLECTION_FILES} files from {len(sources)} "
          f"GIFs ...", flush=True)
    make_inputs.write_collection(collection, sources)
    size = sum(path.stat().st_size for path in collection.glob("*/*"))
    status = checked_json_status(quarvel_json, ["-r", "-j", str(jobs), str(collection)],
                                 inputs / "collection.json", make_inputs.COLLECTION_FILES)
    checked_json_status(quarvel_json, [str(inputs / "blocks")], inputs / "blocks.json", 1)
    checked_json_status(quarvel_json, [str(inputs / "comments")], inputs / "comments.json", 1)

    # input, tool command, floor command, what the floor is, target ratio, statuses accepted
    cases = [
        ("collection", [quarvel_json, "-r", "-j", str(jobs), str(collection)],
         find_xargs(collection, jobs, 500, "/bin/cat"), "xargs cat", COLLECTION_TARGET,
         (0, status)),
        ("big JSON", [quarvel_json, str(inputs / "big")], ["/bin/cat", str(inputs / "big")],
         "cat FILE", BIG_JSON_TARGET, (0,)),
        ("blocks JSON", [quarvel_json, str(inputs / "blocks")],
         ["/bin/cat", str(inputs / "blocks.json")], "cat JSON", BLOCKS_JSON_TARGET, (0,)),
        ("comments JSON", [quarvel_json, str(inputs / "comments")],
         ["/bin/cat", str(inputs / "comments.json")], "cat JSON", COMMENTS_JSON_TARGET, (0,)),
    ]
    print(f"\nquarvel-json: collection of {make_inputs.COLLECTION_FILES} files, "
          f"{size / 1e6:.0f} MB in {make_inputs.COLLECTION_FOLDERS} folders, {jobs} jobs "
          f"(processors this may use), its status {status}; floor `find DIR -type f -print0 | "
          f"xargs -0 -n 500 -P {jobs} cat`")
    print(HEADING)
    all_met = True
    for name, tool, floor, floor_name, target, accept in cases:
        result = compare(tool, floor, runs, warmup=max(2, runs // 10), accept=accept)
        all_met = all_met and result.ratio <= target
        row(name, result, floor_name, target)

    folders = sorted(collection.iterdir())
    one_folder = peak_memory_kib([quarvel_json, "-r", "-j", str(jobs), str(folders[0])],
                                 inputs, accept=(0, status))
    ten_folders = peak_memory_kib([quarvel_json, "-r", "-j", str(jobs), *map(str, folders[:10])],
                                  inputs, accept=(0, status))
    everything = peak_memory_kib(cases[0][1], inputs, accept=(0, status))
    big = peak_memory_kib(cases[1][1], inputs)
    blocks = peak_memory_kib(cases[2][1], inputs)
    comments = peak_memory_kib(cases[3][1], inputs)
    comments_tenth = peak_memory_kib([quarvel_json, str(inputs / "comments_tenth")], inputs)
    difference = everything - one_folder
    comments_difference = comments - comments_tenth
    met = difference <= COLLECTION_MEMORY_DIFFERENCE_LIMIT_KIB
    comments_met = comments_difference <= COMMENTS_MEMORY_DIFFERENCE_LIMIT_KIB
    files = make_inputs.COLLECTION_FILES
    few = files // make_inputs.COLLECTION_FOLDERS
    print(f"\nquarvel-json peak resident memory (KiB): {few} files {one_folder}, {few * 10} "
          f"files {ten_folders}, {files} files {everything}; big {big}, blocks {blocks}")
    print(f"limit: {files} files within {COLLECTION_MEMORY_DIFFERENCE_LIMIT_KIB} KiB of {few} "
          f"(difference {difference} KiB)  {'ok' if met else 'MISSED'}", flush=True)
    frames = make_inputs.COMMENT_FRAMES
    print(f"quarvel-json over comments: {frames // 10} frames {comments_tenth} KiB, {frames} "
          f"frames {comments} KiB; limit: within {COMMENTS_MEMORY_DIFFERENCE_LIMIT_KIB} KiB "
          f"(difference {comments_difference} KiB)  {'ok' if comments_met else 'MISSED'}",
          flush=True)
    return all_met and met and comments_met, collection
