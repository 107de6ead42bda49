"""The statuses a run of quarvel-dask ends with, and the failure that ends it with one of them
and one line on standard error."""

# Exit statuses: quarvel-json's (0 every file sound, 1 some file not a GIF or cut short, 6
# some file not opened or not read, the highest that applies), and
USAGE = 4         # the command line is wrong, or the run directory is not one to use
NOT_WRITTEN = 5   # the output could not be written
UNREACHABLE = 7   # the scheduler could not be reached
CLUSTER_FAILED = 8  # the cluster lost or failed a partition on every try


class failure(Exception):
    """Ends the run with `status` and one line on standard error."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status
