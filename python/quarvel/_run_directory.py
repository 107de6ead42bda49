"""A run's directory: its manifest, its ledger of whole partitions, its lock, the file that
names the attempt working in it, and the partitions, each written under a temporary name and
renamed into place once whole, by this process or by a worker that sees the directory."""
import hashlib
import json
import os
import re
import uuid

from quarvel._statuses import NOT_WRITTEN, USAGE, failure


MANIFEST = "manifest.json"
LEDGER = "done"
LOCK = "lock"
ATTEMPT = "attempt"


def temporary_name(path):
    """A name beside `path` for its text while it is being written, of this writer alone."""
    return f"{path}.{uuid.uuid4().hex}.tmp"


def _unlink(path):
    try:
        os.unlink(path)
    except OSError:
        pass


def write_whole(path, write):
    """Writes the file `path` by `write`, given the file open, under a temporary name renamed
    into place once whole: a reader never meets it half written. A failure ends the run with
    NOT_WRITTEN, and leaves no temporary file."""
    temporary = temporary_name(path)
    try:
        with open(temporary, "wb") as out:
            write(out)
        os.replace(temporary, path)
    except OSError as error:
        _unlink(temporary)
        raise failure(NOT_WRITTEN, f"{path}: {error.strerror}") from None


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
        write_whole(path, lambda out: out.write(data.encode() if isinstance(data, str) else data))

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
        def join(out):
            for index in range(count):
                with open(self.part(index), "rb") as part:
                    if self.manifest["csv"] and index > 0:
                        part.readline()
                    while chunk := part.read(1 << 20):
                        out.write(chunk)

        write_whole(merged, join)
