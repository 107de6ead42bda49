"""The names a run scans, found by quarvel-json's own walk on a thread of its own and cut into
partitions of consecutive names, and the digest that proves a run's names the same on
--resume."""
import hashlib
import os
import sys

from quarvel._statuses import failure


# The walk's thread, and how long a run that ends waits for it to stop, in seconds.
WALK_THREAD = "quarvel-dask-walk"
WALK_STOP_WAIT = 1.0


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
