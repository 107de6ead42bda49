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
"""
import argparse
import hashlib
import json
import os
import re
import signal
import sys
import uuid

from quarvel import _flat

# Exit statuses: quarvel-json's (0 every file sound, 1 some file not a GIF or cut short, 6
# some file not opened or not read, the highest that applies), and
USAGE = 4         # the command line is wrong, or the run directory is not one to use
NOT_WRITTEN = 5   # the output could not be written
UNREACHABLE = 7   # the scheduler could not be reached
CLUSTER_FAILED = 8  # the cluster lost or failed a partition on every try

# Scans of a partition whose result no worker could hand over, before the run ends with
# CLUSTER_FAILED.
FETCH_TRIES = 3

DEFAULT_PARTITION = 2000
MANIFEST = "manifest.json"
LEDGER = "done"
LOCK = "lock"
ATTEMPT = "attempt"
PROGRAM = "quarvel-dask"


# The walk's thread, and how long a run that ends waits for it to stop, in seconds.
WALK_THREAD = "quarvel-dask-walk"
WALK_STOP_WAIT = 1.0


class failure(Exception):
    """Ends the run with `status` and one line on standard error."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


class _raised:
    """What the walk's thread raised, for the thread that takes its partitions."""

    def __init__(self, error):
        self.error = error


class partitions_of:
    """The names to scan, as quarvel-json finds them (the PATHs', a directory's GIFs in byte
    order of names, then the list's, a directory there walked too), in partitions of `size`:
    each (names, errors), the names each ended by a NUL in one bytes object, the errors the
    (index, words) of the names that the walk could not read (or (index, words, name) for a
    name that no file can have, whose place among the names is empty). The walk is quarvel-json's own
    (_quarvel.partition_finder), begun at once on a thread of its own, without the
    interpreter's lock, a few partitions ahead of what is taken. close() ends it, as it must
    be before the interpreter ends."""

    def __init__(self, options, size):
        import queue
        import threading

        from quarvel import _quarvel

        self._handed = queue.Queue(maxsize=64)
        self._done = object()
        self._finder = _quarvel.partition_finder(options.recursive, size, self._take)
        self._options = options
        self._thread = threading.Thread(target=self._walk, name=WALK_THREAD, daemon=True)
        self._thread.start()

    def _take(self, names, errors):
        self._handed.put((names, errors))

    def _walk(self):
        try:
            self._finder.add_paths([os.fsencode(path) for path in self._options.paths])
            if self._options.files_from is not None:
                self._walk_list()
            self._finder.finish()
            self._handed.put(self._done)
        except BaseException as error:  # raised again where the partitions are taken
            self._handed.put(_raised(error))

    def _walk_list(self):
        """The names of --files-from, read by quarvel-json's own reader of a names list, as it
        reads them (a pipe's names as they come): the same names, and the same error object
        for a name that no file can have (one with a NUL byte)."""
        listed = self._options.files_from
        if listed == "-":
            error = self._finder.add_list(sys.stdin.fileno(), self._options.null)
        else:
            try:
                source = open(listed, "rb")
            except OSError as error:
                raise failure(6, f"{listed}: {error.strerror}") from None
            with source:
                error = self._finder.add_list(source.fileno(), self._options.null)
        if error:
            raise failure(6, f"{listed}: {os.strerror(error)}")

    def __iter__(self):
        while (item := self._handed.get()) is not self._done:
            if isinstance(item, _raised):
                raise item.error
            yield item

    def close(self):
        """Ends the walk. One that waits for more of a names list (a pipe whose writer neither
        writes nor closes it) cannot be woken: it is left, handing over nothing more, after
        WALK_STOP_WAIT, and main() ends the process without the interpreter's finalization,
        which that thread's return could meet."""
        import queue
        import time

        self._finder.stop()
        given_up = time.monotonic() + WALK_STOP_WAIT
        while self._thread.is_alive() and time.monotonic() < given_up:
            try:
                self._handed.get(timeout=0.05)  # a partition it may be waiting to hand over
            except queue.Empty:
                pass


def files_in(names):
    return names.count(b"\0")


def temporary_name(path):
    """A name beside `path` for its text while it is being written, of this writer alone."""
    return f"{path}.{uuid.uuid4().hex}.tmp"


def _unlink(path):
    try:
        os.unlink(path)
    except OSError:
        pass


def publish(part, data, attempt):
    """On a worker: writes `data` as the partition file `part` when this process sees the
    run directory under its name (the same machine, or a shared file system) and `attempt`
    is the attempt working in it now, as its file ATTEMPT says; True when it did.

    The text is written under a temporary name, and renamed into place while the worker holds
    ATTEMPT shared and finds its attempt there; an attempt that begins takes ATTEMPT exclusive
    to write its own token. So a worker still scanning for a client that died (or whose run
    was stopped) never puts a partition of its own in place once another attempt works in the
    directory, which may have other names in that partition."""
    import fcntl

    try:
        descriptor = os.open(os.path.join(os.path.dirname(part), ATTEMPT), os.O_RDONLY)
    except OSError:
        return False
    with os.fdopen(descriptor, "rb") as marker:
        if marker.read() != attempt.encode():
            return False
        temporary = temporary_name(part)
        try:
            with open(temporary, "wb") as out:
                out.write(data)
            fcntl.flock(descriptor, fcntl.LOCK_SH)
            marker.seek(0)
            if marker.read() == attempt.encode():
                os.replace(temporary, part)
                return True
        except OSError:
            pass  # written by the client, then
        finally:
            _unlink(temporary)  # a name no longer there once renamed
        return False


def scan_partition(names, here, options, output, part, attempt, errors=()):
    """Runs on a worker, over `names`, NUL-ended in one bytes object: the partition's text
    (JSON Lines, or CSV with its header),
    quarvel-json's status over it and the text's digest. Relative names are opened from
    `here`, the client's directory; those at the indexes of `errors`, (index, words), could
    not be read by the walk, and their lines are those words ((index, words, name): a name
    that no file can have, its line under that name). When the run directory is there
    under the same name and `attempt` is the one working in it (see publish), the worker
    writes the partition into it itself and hands back no text (None)."""
    from quarvel import _quarvel

    names = names.split(b"\0")[:-1]
    opened = [name if name.startswith(b"/") else here + b"/" + name for name in names]
    lines, status = _quarvel.lines_of_paths(opened, names, options, list(errors))
    if output == "csv":
        objects = [json.loads(line) for line in lines.split(b"\n")[:-1]]
        lines = _flat.csv_header().encode() + _flat.csv_rows(objects).encode()
    # The digest of the ledger, worked out here, on the worker, beside the scan.
    hexdigest = hashlib.sha256(lines).hexdigest()
    if publish(part, lines, attempt):
        return None, status, hexdigest
    return lines, status, hexdigest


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


# The names a run puts in its directory: its files, and theirs while they are being written.
RUN_FILE = re.compile(r"(manifest\.json|done|lock|attempt|part-[0-9]{6}\.(jsonl|csv))"
                      r"(\.[0-9a-f]{32}\.tmp)?")
MANIFEST_BEING_WRITTEN = re.compile(r"manifest\.json\.[0-9a-f]{32}\.tmp")


class run_directory:
    """The run's directory: its manifest (the inputs and options, proven by a digest of the
    names), its ledger of whole partitions, a lock held while a run works in it, so that two
    runs never write into one directory, and the token of the attempt working in it (see
    publish), so that no worker of an attempt before puts a partition in place."""

    def __init__(self, path, resume, manifest):
        self.path = os.path.abspath(path)
        self.resume = resume
        self.manifest = manifest
        # Each attempt, a run or a --resume of it, has a token of its own.
        self.attempt = uuid.uuid4().hex
        self.done = {}

    def part(self, index):
        suffix = "csv" if self.manifest["csv"] else "jsonl"
        return os.path.join(self.path, f"part-{index:06d}.{suffix}")

    def open(self):
        """Takes the directory for this attempt: a new run's (empty, or left by a run that
        stopped before it had found all its names), or, resumed, the run's of the same inputs
        and options, whose ledger's partitions are kept where their files are whole."""
        import fcntl

        if not self.resume:
            try:
                os.makedirs(self.path, exist_ok=True)
            except OSError as error:
                raise failure(NOT_WRITTEN, f"{self.path}: {error.strerror}") from None
        try:
            self.lock = os.open(os.path.join(self.path, LOCK), os.O_RDWR | os.O_CREAT, 0o644)
            fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except FileNotFoundError:
            raise failure(USAGE, f"{self.path}: no run to resume there") from None
        except BlockingIOError:
            raise failure(USAGE, f"{self.path}: another run is working in it") from None
        except OSError as error:
            raise failure(NOT_WRITTEN, f"{self.path}: {error.strerror}") from None
        if self.resume:
            recorded = self._recorded()
            if recorded is None:
                raise failure(USAGE, f"{self.path}: no run to resume there (no {MANIFEST})")
            self._check_manifest(recorded)
            # A run that stopped before it had found all its names recorded none, and no
            # partition either (they are recorded once the walk has ended): it is begun
            # again, as a new run would begin it.
            again = recorded.get("names") is None
        else:
            self._check_left_behind()
            again = True
        self._begin_attempt()
        self._clear_away(again)
        if again:
            self.ledger = self._open_ledger()
        else:
            self._keep_whole()
        self.write_manifest()

    def _clear_away(self, everything):
        """Removes what attempts before left half written and, for a run begun again, every
        file of its own. Listed once this attempt has begun: a worker of an attempt before
        may have put a partition in place until then, and none does after."""
        for name in os.listdir(self.path):
            if (name in (LOCK, ATTEMPT) or not RUN_FILE.fullmatch(name)
                    or not (everything or name.endswith(".tmp"))):
                continue
            try:
                os.unlink(os.path.join(self.path, name))
            except FileNotFoundError:
                pass
            except OSError as error:
                raise failure(NOT_WRITTEN, f"{os.path.join(self.path, name)}: "
                              f"{error.strerror}") from None

    def _recorded(self):
        """The manifest in the directory, or None."""
        try:
            with open(os.path.join(self.path, MANIFEST)) as file:
                recorded = json.load(file)
        except (OSError, ValueError):
            return None
        return recorded if isinstance(recorded, dict) else None

    def _check_left_behind(self):
        """A new run takes an empty directory, or one left by a run that stopped before it
        had found all its names (the scheduler could not be reached, its client was killed),
        whose files it clears away; any other directory that holds anything is refused."""
        entries = sorted(set(os.listdir(self.path)) - {LOCK, ATTEMPT})
        if not entries:
            return
        recorded = self._recorded()
        if all(RUN_FILE.fullmatch(name) for name in entries) and (
                (recorded is not None and "format" in recorded and recorded.get("names") is None)
                or (recorded is None
                    and all(MANIFEST_BEING_WRITTEN.fullmatch(name) for name in entries))):
            return
        raise failure(USAGE, f"{self.path}: not empty (it holds {entries[0]}); name a new "
                      f"directory, or --resume a run")

    def _begin_attempt(self):
        """Writes this attempt's token into ATTEMPT, once no worker of an attempt before is
        putting a partition in place (publish): from then on none does."""
        import fcntl

        path = os.path.join(self.path, ATTEMPT)
        try:
            descriptor = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
            try:
                fcntl.flock(descriptor, fcntl.LOCK_EX)
                os.ftruncate(descriptor, 0)
                os.pwrite(descriptor, self.attempt.encode(), 0)
            finally:
                os.close(descriptor)
        except OSError as error:
            raise failure(NOT_WRITTEN, f"{path}: {error.strerror}") from None

    def _check_manifest(self, recorded):
        keys = ("partition", "options", "csv")
        if recorded.get("names") is not None:
            keys = ("names", "files", *keys)
        for key in keys:
            if recorded.get(key) != self.manifest.get(key):
                raise failure(USAGE, f"{self.path}: a run of other inputs or options "
                              f"({key} differ); name the same ones to resume it")

    def _keep_whole(self):
        ledger_path = os.path.join(self.path, LEDGER)
        try:
            with open(ledger_path) as ledger:
                entries = ledger.read().split("\n")
        except FileNotFoundError:
            entries = []
        except OSError as error:
            raise failure(NOT_WRITTEN, f"{ledger_path}: {error.strerror}") from None
        for entry in entries:
            # An entry cut short by a client that died while writing it proves nothing.
            fields = entry.split(" ")
            try:
                index, status = int(fields[0]), int(fields[1])
            except (ValueError, IndexError):
                continue
            if len(fields) == 3 and self._digest_of(self.part(index)) == fields[2]:
                self.done[index] = status
        self.ledger = self._open_ledger()
        if entries and entries[-1] != "":
            self._add_to_ledger("\n")

    def _open_ledger(self):
        path = os.path.join(self.path, LEDGER)
        try:
            return open(path, "a")
        except OSError as error:
            raise failure(NOT_WRITTEN, f"{path}: {error.strerror}") from None

    def _add_to_ledger(self, text):
        try:
            self.ledger.write(text)
            self.ledger.flush()
        except OSError as error:
            raise failure(NOT_WRITTEN, f"{os.path.join(self.path, LEDGER)}: "
                          f"{error.strerror}") from None

    @staticmethod
    def _digest_of(path):
        hashed = hashlib.sha256()
        try:
            with open(path, "rb") as file:
                while chunk := file.read(1 << 20):
                    hashed.update(chunk)
        except OSError:
            return None
        return hashed.hexdigest()

    def _write(self, path, data):
        # No fsync: a run that stops, its client killed, leaves what it wrote in the page
        # cache, and after a crash of the machine a partition not whole on the disk fails its
        # digest on --resume and is made again.
        temporary = temporary_name(path)
        try:
            with open(temporary, "wb") as out:
                out.write(data.encode() if isinstance(data, str) else data)
            os.replace(temporary, path)
        except OSError as error:
            try:
                os.unlink(temporary)
            except OSError:
                pass
            raise failure(NOT_WRITTEN, f"{path}: {error.strerror}") from None

    def write_manifest(self):
        self._write(os.path.join(self.path, MANIFEST),
                    json.dumps(self.manifest, indent=1) + "\n")

    def record(self, index, data, status, hexdigest):
        """Writes partition `index` whole (unless its worker wrote it: `data` None), then
        lists it in the ledger with its digest."""
        if data is not None:
            self._write(self.part(index), data)
        self._add_to_ledger(f"{index} {status} {hexdigest}\n")
        self.done[index] = status

    def merge(self, merged, count):
        temporary = f"{merged}.{uuid.uuid4().hex}.tmp"
        try:
            with open(temporary, "wb") as out:
                for index in range(count):
                    with open(self.part(index), "rb") as part:
                        if self.manifest["csv"] and index > 0:
                            part.readline()
                        while chunk := part.read(1 << 20):
                            out.write(chunk)
            os.replace(temporary, merged)
        except OSError as error:
            try:
                os.unlink(temporary)
            except OSError:
                pass
            raise failure(NOT_WRITTEN, f"{merged}: {error.strerror}") from None


def connect(options):
    """A client of the scheduler named, or of a cluster started here, and that cluster."""
    import logging

    from distributed import Client, LocalCluster

    # Dask's own log lines (a worker lost, a task run again) are not this command's words, nor
    # those of the event loops it runs on (a future of the connection's that failed while the
    # client closed after a failure of the run, which says so itself). Dask's configuration
    # gives some loggers below these levels of their own (distributed.client warns,
    # tornado.application logs errors), which a level set above them does not reach.
    for name, logger in list(logging.root.manager.loggerDict.items()):
        if (isinstance(logger, logging.Logger)
                and name.split(".")[0] in ("distributed", "asyncio", "tornado")):
            logger.setLevel(logging.CRITICAL)
    for name in ("distributed", "asyncio", "tornado"):
        logging.getLogger(name).setLevel(logging.CRITICAL)
    if options.scheduler is not None:
        try:
            return Client(options.scheduler, timeout=options.timeout), None
        except Exception as error:  # an OSError, a TimeoutError, a bad address
            words = str(error).split("\n")[0] or type(error).__name__
            raise failure(UNREACHABLE, f"could not reach the scheduler at "
                          f"{options.scheduler}: {words}") from None
    import dask

    dask.config.set({
        # A worker that dies is started again by its nanny; the cluster would close that
        # nanny for good (and with it the last worker of --local 1) if, lost-worker-timeout
        # after one death, the worker were away again, starting after another.
        "distributed.deploy.lost-worker-timeout": "100 days",
        # The workers' processes set up Dask's logging as they import it, before any setting
        # of this process reaches them; what they log (a stale lock file of a worker killed
        # before, purged) would reach this command's standard error.
        "distributed.nanny.pre-spawn-environ": {
            **dask.config.get("distributed.nanny.pre-spawn-environ", {}),
            "DASK_LOGGING__DISTRIBUTED": "critical"},
    })
    # Only this machine takes part: every server of the cluster (the scheduler, the nannies,
    # the workers, and the HTTP servers of the scheduler and of each worker, which Dask starts
    # whether or not a dashboard is asked for, on every interface unless told) listens on the
    # loopback interface alone, on a port of the system's choosing.
    loopback = "127.0.0.1"
    cluster = LocalCluster(n_workers=options.local, threads_per_worker=1, processes=True,
                           host=loopback, dashboard_address=f"{loopback}:0",
                           worker_dashboard_address=f"{loopback}:0",
                           scheduler_kwargs={"dashboard": False},
                           silence_logs=logging.CRITICAL)
    return Client(cluster), cluster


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


def digest_of_partitions(partitions):
    """The digest of the names of `partitions`, as they are handed to the tasks (each ended by
    a NUL, one bytes object a partition: one argument of a task rather than thousands, which
    the scheduler's client would look into one by one), and their number."""
    hashed = hashlib.sha256()
    files = 0
    for names, _ in partitions:
        files += files_in(names)
        hashed.update(names)
    return hashed.hexdigest(), files


class connecting:
    """The connection to the cluster, made on a thread of its own while the names are found."""

    def __init__(self, options):
        import threading

        self.result = self.error = None

        def work():
            try:
                self.result = connect(options)
            except BaseException as error:  # handed to the main thread, raised there
                self.error = error

        self.thread = threading.Thread(target=work, daemon=True)
        self.thread.start()

    def get(self):
        self.thread.join()
        if self.error is not None:
            raise self.error
        return self.result


class cluster_scans:
    """The partitions' tasks on the cluster, and their results as they come back.

    A result is fetched once its task has ended, in one request to the scheduler, which either
    hands it over or says it cannot (at worst once it has given up connecting to a worker that
    died: distributed.comm.timeouts.connect, 30 s by default). One that cannot be fetched (its
    worker died, or lost it, after the task ended) is scanned again, by a task of its own,
    rather than waited on: Dask's own fetch (as_completed's results, Client.gather) then waits
    until the scheduler says the task ended again, for ever if that task then fails (the
    error ends as_completed's watch of the future, which never comes out) or if the scheduler
    keeps naming a worker that no longer holds the result. A partition whose result cannot be
    fetched on FETCH_TRIES scans ends the run: the cluster failed."""

    def __init__(self, client, token, arguments):
        from distributed import as_completed

        self.client = client
        self.token = token
        self.arguments = arguments
        self.completed = as_completed()
        # The partitions in flight by their tasks' keys: (index, names, errors, scans), what it
        # takes to scan one again (names that the scheduler holds in the tasks too).
        self.flight = {}

    def submit(self, index, names, errors, scans=1):
        # Keys of this attempt alone: two runs on one cluster never share a result; and of
        # this scan alone, so that a scan made again is never taken for the one it replaces.
        key = f"quarvel-dask-{self.token}-{index:06d}"
        if scans > 1:
            key += f"-{scans}"
        future = self.client.submit(scan_partition, names, *self.arguments(index), errors,
                                    key=key, retries=2)
        self.flight[key] = (index, names, errors, scans)
        self.completed.add(future)

    def _again(self, future):
        index, names, errors, scans = self.flight.pop(future.key)
        future.release()
        if scans >= FETCH_TRIES:
            raise failure(CLUSTER_FAILED, f"the cluster failed: no worker could hand over the "
                          f"result of partition {index:06d}, scanned {scans} times")
        self.submit(index, names, errors, scans + 1)

    def results(self):
        """(index, data, status, hexdigest) of each partition, in the order they come back;
        raises the error of a task that failed on every try."""
        while not self.completed.is_empty():
            fetched = []
            for future in self.completed.next_batch(block=True):
                if future.status == "error":
                    raise future.exception()
                if future.status == "cancelled":
                    # Every task is cancelled when the client loses the scheduler, or when
                    # the cluster is restarted: nothing of the run is there any more.
                    raise failure(CLUSTER_FAILED, "the cluster failed: the scheduler went away"
                                  if self.client.status != "running" else
                                  "the cluster failed: its tasks were cancelled")
                else:
                    fetched.append(future)
            if not fetched:
                continue
            response = self.client.sync(self.client.scheduler.gather,
                                        keys=[future.key for future in fetched])
            data = response.get("data", {}) if response["status"] == "OK" else {}
            missing = response.get("keys", ())
            for future in fetched:
                if future.key in data:
                    index = self.flight.pop(future.key)[0]
                    yield (index, *data.pop(future.key))
                    future.release()
                elif future.key in missing:
                    self._again(future)
                else:
                    # Asked for beside one that could not be fetched: asked for again.
                    self.completed.add(future)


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
