"""quarvel-dask: quarvel-json's scan of a collection, spread over a Dask cluster, into a run
directory of partitions (see quarvel-dask(1)).

The names are found here by quarvel-json's own walk (the directories named, in byte order of
names; a list's names, a directory among them walked too), cut into partitions of consecutive
names, and each
partition is scanned in a worker's process by the library. Each name is opened by its absolute
path on the worker and written as it was given, so the lines are those that quarvel-json
would print here. A worker that sees the run directory under its name (the same machine, or a
shared file system) writes its partition there itself, under a temporary name renamed into
place once whole, while the attempt it scans for is the one working there; any other sends
the text back to this process, which writes it so. This process then records the partition,
with its digest, in the run's ledger: a partition is either listed there and whole, or made
again by --resume.

The parts of a run each have their module: the walk that finds the names (_partitions), the run
directory (_run_directory), the cluster and the task its workers run (_cluster), the statuses
(_statuses); this one holds the command line and the course of a run.
"""
import argparse
import hashlib
import os
import signal
import sys

from quarvel._cluster import cluster_scans, connecting
from quarvel._partitions import WALK_THREAD, digest_of_partitions, files_in, partitions_of
from quarvel._run_directory import run_directory
from quarvel._statuses import CLUSTER_FAILED, USAGE, failure


DEFAULT_PARTITION = 2000
PROGRAM = "quarvel-dask"


class argument_parser(argparse.ArgumentParser):
    def error(self, message):
        self.print_usage(sys.stderr)
        self.exit(USAGE, f"{self.prog}: {message}\n")


def parse_arguments(argv):
    parser = argument_parser(
        prog=PROGRAM, description="Scan GIFs as quarvel-json does, on a Dask cluster, into a "
        "run directory of JSON Lines or CSV partitions.")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="the scheduler's address, tcp://HOST:8786")
    where.add_argument("--local", type=int, metavar="N",
                       help="start a cluster of N worker processes on this machine")
    run = parser.add_mutually_exclusive_group(required=True)
    run.add_argument("--output", metavar="DIR",
                     help="the run directory to make: it must not exist, or be empty")
    run.add_argument("--resume", metavar="DIR",
                     help="finish the run in DIR, of the same inputs and options")
    parser.add_argument("--merged", metavar="FILE",
                        help="and join the partitions, in order, into FILE")
    parser.add_argument("--csv", action="store_true",
                        help="the flat columns as CSV, in place of JSON Lines")
    parser.add_argument("--files-from", metavar="FILE", help="names to scan, one a line")
    parser.add_argument("-0", "--null", action="store_true", help="FILE is NUL-separated")
    parser.add_argument("-r", "--recursive", action="store_true", help="walk subdirectories")
    parser.add_argument("--partition", type=int, default=DEFAULT_PARTITION, metavar="N",
                        help=f"files a partition (default {DEFAULT_PARTITION})")
    parser.add_argument("--timeout", type=float, default=10.0, metavar="SECONDS",
                        help="how long to try to reach the scheduler (default 10)")
    parser.add_argument("--colors", action="store_true", help="quarvel-json --colors")
    parser.add_argument("--summary", action="store_true", help="quarvel-json --summary")
    parser.add_argument("--verify", action="store_true", help="quarvel-json --verify")
    parser.add_argument("--version", action="version", version=f"{PROGRAM} {_version()}")
    parser.add_argument("paths", nargs="*", metavar="PATH")
    options = parser.parse_args(argv)
    if options.files_from is None and not options.paths:
        parser.error("name a PATH or --files-from FILE")
    if "-" in options.paths:
        parser.error("standard input cannot be scanned on a worker: name files")
    if options.partition < 1 or (options.local is not None and options.local < 1):
        parser.error("--partition and --local take a number above 0")
    if options.timeout <= 0:
        parser.error("--timeout takes a number of seconds above 0")
    return options


def _version():
    from quarvel import _quarvel

    return _quarvel.library_version()


def scan_options(options):
    import quarvel

    try:
        return quarvel._options(options.colors, options.summary, options.verify)
    except NotImplementedError as error:
        raise failure(USAGE, str(error)) from None


def run(options):
    chosen = scan_options(options)
    manifest = {
        # 2: the attempt working in the directory is named by its file ATTEMPT, not by a
        # token of the manifest.
        "format": 2,
        "names": None,
        "files": None,
        "partition": options.partition,
        "options": chosen,
        "csv": options.csv,
        "here": os.fsdecode(os.getcwdb()),
    }
    resume = options.resume is not None
    found = partitions_of(options, options.partition)
    try:
        names = iter(found)
        if resume:
            # The inputs are proven the same as the run's before anything is scanned again.
            listed = list(names)
            manifest["names"], manifest["files"] = digest_of_partitions(listed)
            names = iter(listed)
        directory = run_directory(options.resume or options.output, resume, manifest)
        directory.open()
        count = scan_on_cluster(options, directory, names, chosen)
    finally:
        found.close()
    if options.merged is not None:
        directory.merge(options.merged, count)
    return max(directory.done.values(), default=0)


def scan_on_cluster(options, directory, partitions, chosen):
    """Scans each partition not yet whole in `directory` as the walk yields it, and records
    each as it comes back; returns the number of partitions."""
    # Dask's client loads on the connection's thread (0.5 s of imports, and as much again for
    # the versions it tells the scheduler), while the walk runs on its own.
    cluster_link = connecting(options)
    client = cluster = None
    try:
        output = "csv" if options.csv else "jsonl"
        here = os.getcwdb()
        scans = None
        hashed = hashlib.sha256()
        files = count = 0

        def arguments(index):
            return (here, chosen, output, directory.part(index), directory.attempt)

        for index, (names, errors) in enumerate(partitions):
            count += 1
            files += files_in(names)
            hashed.update(names)
            if index in directory.done:
                continue
            if client is None:
                client, cluster = cluster_link.get()
                scans = cluster_scans(client, directory.attempt, arguments)
            scans.submit(index, names, errors)
        if directory.manifest["names"] is None:
            directory.manifest["names"], directory.manifest["files"] = hashed.hexdigest(), files
            directory.write_manifest()
        # Each result is let go once recorded, so that neither the workers nor this process
        # hold more than the partitions in flight.
        try:
            for index, data, status, hexdigest in scans.results() if scans else ():
                directory.record(index, data, status, hexdigest)
        except failure:
            raise
        except Exception as error:  # a task failed on every try, or the scheduler went away
            words = str(error).split("\n")[0] or type(error).__name__
            raise failure(CLUSTER_FAILED, f"the cluster failed: {words}") from None
        return count
    finally:
        if client is None and cluster_link.error is None:
            try:
                client, cluster = cluster_link.get()
            except BaseException:
                pass
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()


class stopped(BaseException):
    """SIGINT or SIGTERM, raised in the main thread where it stands, as SIGINT raises
    KeyboardInterrupt: the run's client and cluster are closed on the way out."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number


# The words of each signal that stops a run, and its status: a shell's for a process that
# the signal ended.
STOPPED_BY = {signal.SIGINT: "interrupted", signal.SIGTERM: "terminated"}


def _stop(number, frame):
    # A second signal ends the process at once, as the signal does.
    for each in STOPPED_BY:
        signal.signal(each, signal.SIG_DFL)
    raise stopped(number)


def main(argv=None):
    status = _main(argv)
    import threading

    if any(thread.name == WALK_THREAD for thread in threading.enumerate()):
        # A walk still waiting for more of a names list (see partitions_of.close).
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(status)
    return status


def _main(argv):
    options = parse_arguments(argv)
    for number in STOPPED_BY:
        signal.signal(number, _stop)
    try:
        return run(options)
    except failure as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return error.status
    except ImportError as error:
        print(f"{PROGRAM}: needs Dask's distributed (Debian's python3-distributed): {error}",
              file=sys.stderr)
        return USAGE
    except (stopped, KeyboardInterrupt) as error:
        number = error.number if isinstance(error, stopped) else signal.SIGINT
        print(f"{PROGRAM}: {STOPPED_BY[number]}; --resume the run to finish it",
              file=sys.stderr)
        return 128 + number


if __name__ == "__main__":
    sys.exit(main())
