"""The Dask side of a run: the task a worker runs over a partition, the connection to a
scheduler (or to a cluster started on this machine), and the partitions' tasks with their
results as they come back."""
import hashlib

from quarvel import _flat
from quarvel._run_directory import publish
from quarvel._statuses import CLUSTER_FAILED, UNREACHABLE, failure


# Scans of a partition whose result no worker could hand over, before the run ends with
# CLUSTER_FAILED.
FETCH_TRIES = 3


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
    if output == "csv":
        # The rows straight from the scan's facts: no line is written to be parsed again.
        shown = list(names)
        for index, _, *given in errors:
            if given:
                shown[index] = given[0]
        frame = _flat.rows_of_paths(opened, shown, bool(options & _quarvel.json_verify),
                                    bool(options & _quarvel.json_summary), errors)
        lines = (_flat.csv_header() + _flat.csv_of_frame(frame)).encode()
        status = _flat.run_status(frame)
    else:
        lines, status = _quarvel.lines_of_paths(opened, names, options, list(errors))
    # The digest of the ledger, worked out here, on the worker, beside the scan.
    hexdigest = hashlib.sha256(lines).hexdigest()
    if publish(part, lines, attempt):
        return None, status, hexdigest
    return lines, status, hexdigest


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
