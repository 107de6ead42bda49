#!/usr/bin/python3
"""Scans a collection of GIFs with quarvel-json on a Dask cluster, into JSON Lines.

The names to scan (a list, or what a walk of directories finds, in the order quarvel-json walks
them) are written once, NUL-separated, to OUTPUT/names; a partition is a run of consecutive
names in it. Each task reads its partition's names from there, feeds them to `quarvel-json -0
--files-from -` on a worker, and writes what it prints to a temporary file beside the
partition's own, OUTPUT/part-NNNNNN.jsonl. Only when quarvel-json has ended on its own and has
written one line for every name is that file renamed into place. So a worker that dies
mid-partition leaves no partition file, only a temporary one; the scheduler runs the task again
on another worker, and a task that runs twice (its worker died after the rename) writes the same
bytes under the same name: every name of the list is in the output exactly once. With --merged
FILE the partitions are then joined in order, so that FILE holds what quarvel-json over the
whole list on one machine would print.

OUTPUT and every name must be reached by the same path from this client and from every worker:
a shared file system (NFS, CephFS, Lustre), or an object store mounted at the same place on
each machine (s3fs, rclone mount, gcsfuse). Each worker runs the quarvel-json named by --binary.

Usage: dask_scan.py (--scheduler ADDRESS | --local WORKERS) --output DIR [--merged FILE]
                    [--files-from LIST [-0]] [-r] [PATH...] [--partition N] [--jobs N]
                    [--binary PATH] [--summary] [--colors]
  PATH            a file (scanned as named) or a directory (its *.gif, case-insensitively, in
                  byte order of names; -r: and those of the directories below, each once)
  --files-from    names one a line (-0: NUL-separated), - for standard input; taken as they
                  are, without a look at each on this machine (on a shared file system of
                  millions of files that alone takes hours): name directories as PATHs
  --local N       a cluster of N worker processes on this machine, for a trial
Exit status: quarvel-json's over the whole list, the highest that applies (0: every file
scanned to its end with status 0; 1: some file with status 1, 2 or 3; 6: some file that could
not be opened or read); 4 for a wrong command line; 5 when a partition could not be written
on any try (a line on standard error says why).
"""
import argparse
import os
import subprocess
import sys
import time
import uuid
from pathlib import Path

DEFAULT_PARTITION = 2000  # files a task: a hundred million files make 50,000 tasks
# Exit statuses as quarvel-json's: 0 every file sound, 1 some file not, 6 some file unreadable,
# the highest that applies; and
USAGE = 4  # the command line is wrong
NOT_WRITTEN = 5  # the output could not be written (quarvel-json: a full disk)


def partition_name(index):
    return f"part-{index:06d}.jsonl"


def scan_partition(binary, options, names_path, start, end, count, part_path):
    """Runs on a worker: scans the names held in bytes [start, end) of names_path (`count` of
    them) and writes quarvel-json's output to part_path, whole or not at all. Gives
    quarvel-json's status; raises when the output is not whole, and Dask runs the task again."""
    with open(names_path, "rb") as names_file:
        names_file.seek(start)
        names = names_file.read(end - start)
    # Unique to this run of the task, so that a run that dies leaves no half file where another
    # run of the same task writes.
    temporary = f"{part_path}.{uuid.uuid4().hex}.tmp"
    try:
        with open(temporary, "wb") as out:
            process = subprocess.run([binary, "-0", "--files-from", "-", "--no-progress",
                                      *options], input=names, stdout=out,
                                     stderr=subprocess.PIPE, check=False)
            out.flush()
            os.fsync(out.fileno())
        problem = None
        if process.returncode < 0 or process.returncode in (USAGE, NOT_WRITTEN):
            problem = f"ended with status {process.returncode}"
        else:
            lines = count_lines(temporary)
            if lines != count:
                problem = (f"wrote {lines} objects for {count} names (a directory in the list? "
                           f"name directories as PATHs)")
        if problem is not None:
            words = process.stderr.decode(errors="replace").strip()
            raise RuntimeError(f"{binary} on {part_path}: {problem}" + (f": {words}" if words
                                                                         else ""))
        os.replace(temporary, part_path)
        temporary = None
        return process.returncode
    finally:
        if temporary is not None:
            try:
                os.unlink(temporary)
            except OSError:
                pass


def count_lines(path):
    lines = 0
    with open(path, "rb") as data:
        while chunk := data.read(1 << 20):
            lines += chunk.count(b"\n")
    return lines


def walk(directory, recursive, seen):
    """The GIFs of `directory` as quarvel-json walks it: entries in byte order of their names,
    regular files named *.gif in any case (a link to one too, and a link that leads nowhere,
    which gets its error); with `recursive` the directories among them too, in their place,
    each directory once whatever links lead to it. A directory that cannot be read is named
    itself, and the scan of its name gives its error."""
    try:
        status = os.stat(directory)
        if (status.st_dev, status.st_ino) in seen:
            return
        seen.add((status.st_dev, status.st_ino))
        entries = sorted(os.scandir(directory), key=lambda entry: entry.name)
    except OSError:
        yield directory
        return
    for entry in entries:
        try:
            if entry.is_dir():
                if recursive:
                    yield from walk(entry.path, recursive, seen)
            elif entry.name.lower().endswith(b".gif") and (
                    entry.is_file() or (entry.is_symlink() and not os.path.exists(entry.path))):
                yield entry.path
        except OSError:
            continue


def names_of(options):
    """Every name to scan, as bytes, in order: the PATHs', then the list's. A directory is
    walked once in a run, however often it is named or reached."""
    seen = set()
    for path in options.paths:
        path = os.fsencode(path)
        if os.path.isdir(path):
            yield from walk(path, options.recursive, seen)
        else:
            yield path
    if options.files_from is not None:
        separator = b"\0" if options.null else b"\n"
        source = (sys.stdin.buffer if options.files_from == "-"
                  else open(options.files_from, "rb"))
        with source:
            pending = b""
            while chunk := source.read(1 << 20):
                *names, pending = (pending + chunk).split(separator)
                yield from (name for name in names if name)
            if pending:
                yield pending


def write_names(names, path, partition):
    """Writes the names NUL-separated to `path`; the byte range and the count of names of each
    partition."""
    partitions = []
    start = offset = count = 0
    with open(path, "wb") as out:
        for name in names:
            if b"\0" in name:
                continue
            out.write(name + b"\0")
            offset += len(name) + 1
            count += 1
            if count == partition:
                partitions.append((start, offset, count))
                start, count = offset, 0
    if count:
        partitions.append((start, offset, count))
    return partitions


def merge(parts, counts, merged):
    """Joins the partition files in order into `merged`, through a temporary name, checking
    that each holds one line for each of its names."""
    temporary = Path(f"{merged}.{uuid.uuid4().hex}.tmp")
    try:
        with open(temporary, "wb") as out:
            for part, count in zip(parts, counts):
                lines = 0
                with open(part, "rb") as data:
                    while chunk := data.read(1 << 20):
                        lines += chunk.count(b"\n")
                        out.write(chunk)
                if lines != count:
                    raise RuntimeError(f"{part} holds {lines} lines for {count} names")
        os.replace(temporary, merged)
    finally:
        temporary.unlink(missing_ok=True)


class argument_parser(argparse.ArgumentParser):
    def error(self, message):
        self.print_usage(sys.stderr)
        self.exit(USAGE, f"{self.prog}: {message}\n")


def parse_arguments(argv):
    parser = argument_parser(
        prog="dask_scan.py", description="Scan GIFs with quarvel-json on a Dask cluster.")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", help="the scheduler's address, tcp://HOST:8786")
    where.add_argument("--local", type=int, metavar="WORKERS",
                       help="start a cluster of WORKERS processes on this machine")
    parser.add_argument("--output", required=True, type=Path,
                        help="directory on a file system all workers see, for the partitions")
    parser.add_argument("--merged", type=Path,
                        help="join the partitions into this file, then remove them")
    parser.add_argument("--files-from", metavar="LIST", help="names to scan, - for stdin")
    parser.add_argument("-0", "--null", action="store_true", help="LIST is NUL-separated")
    parser.add_argument("-r", "--recursive", action="store_true", help="walk subdirectories")
    parser.add_argument("--partition", type=int, default=DEFAULT_PARTITION, metavar="N",
                        help=f"files a task (default {DEFAULT_PARTITION})")
    parser.add_argument("--jobs", type=int, metavar="N",
                        help="quarvel-json's -j on each worker (default: its own)")
    parser.add_argument("--binary", default="quarvel-json", help="quarvel-json on the workers")
    parser.add_argument("--summary", action="store_true", help="quarvel-json --summary")
    parser.add_argument("--colors", action="store_true", help="quarvel-json --colors")
    parser.add_argument("paths", nargs="*", metavar="PATH")
    options = parser.parse_args(argv)
    if options.files_from is None and not options.paths:
        parser.error("name a PATH or --files-from LIST")
    if "-" in options.paths:
        parser.error("standard input cannot be read on a worker: name files")
    if options.partition < 1 or (options.local is not None and options.local < 1):
        parser.error("--partition and --local take a number above 0")
    return options


def connect(options):
    """A client of the scheduler named, or of a cluster started here (and its cluster)."""
    from distributed import Client, LocalCluster  # only here: --help needs no Dask
    if options.scheduler is not None:
        return Client(options.scheduler), None
    cluster = LocalCluster(n_workers=options.local, threads_per_worker=1, processes=True,
                           dashboard_address=None)
    return Client(cluster), cluster


def main(argv=None):
    options = parse_arguments(argv)
    output = options.output.resolve()
    output.mkdir(parents=True, exist_ok=True)
    names_path = output / "names"
    partitions = write_names(names_of(options), names_path, options.partition)
    jobs = options.jobs
    if jobs is None and options.local is not None:
        # The workers share this machine: each its share of the processors.
        jobs = max(1, len(os.sched_getaffinity(0)) // options.local)
    quarvel_options = ((["-j", str(jobs)] if jobs else []) + (["--summary"] if options.summary
                       else []) + (["--colors"] if options.colors else []))
    parts = [str(output / partition_name(index)) for index in range(len(partitions))]

    start = time.perf_counter()
    client, cluster = connect(options)
    try:
        run = uuid.uuid4().hex[:8]
        # One map, not a submit a partition: the task and its arguments go to the scheduler
        # at once, which costs less than the scans of a small collection would otherwise.
        count = len(partitions)
        futures = client.map(scan_partition, [options.binary] * count, [quarvel_options] * count,
                             [str(names_path)] * count, [first for first, _, _ in partitions],
                             [end for _, end, _ in partitions], [n for _, _, n in partitions],
                             parts, key=[f"quarvel-json-{run}-{index:06d}"
                                         for index in range(count)], retries=2)
        statuses = client.gather(futures)
    except Exception as error:  # a task that failed on every try: what it said
        print(f"dask_scan: {error}", file=sys.stderr)
        return NOT_WRITTEN
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    # A run of a task whose worker died may have left its temporary file.
    for leftover in output.glob("part-*.tmp"):
        leftover.unlink(missing_ok=True)
    if options.merged is not None:
        try:
            merge(parts, [count for _, _, count in partitions], options.merged)
        except (OSError, RuntimeError) as error:
            print(f"dask_scan: {error}", file=sys.stderr)
            return NOT_WRITTEN
        for part in parts:
            os.unlink(part)
        names_path.unlink()
    files = sum(count for _, _, count in partitions)
    if sys.stderr.isatty():
        print(f"dask_scan: {files} files in {len(partitions)} partitions, "
              f"{time.perf_counter() - start:.1f} s", file=sys.stderr)
    return max(statuses, default=0)


if __name__ == "__main__":
    sys.exit(main())
