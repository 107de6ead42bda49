"""Collections of GIFs on a Dask cluster: bags of quarvel-json's objects, and dataframes.

    >>> import quarvel.dask
    >>> gifs = quarvel.dask.read_gifs("s3://uploads/2026-12-*/*.gif", summary=True,
    ...                               storage_options={"anon": False})
    >>> broken = gifs.filter(lambda facts: facts.get("status") != 0).pluck("path")
    >>> frame = quarvel.dask.to_dataframe(gifs)
    >>> frame.groupby("status").bytes.sum().compute()

The names are listed (and globs expanded) once, where read_gifs is called; each partition of
files is then opened and scanned in a worker's own process through fsspec, so any file system
fsspec reaches will do (a local disk, memory://, s3://, gcs://, http://) and no worker needs a
shared disk or a program at a path of its own. Local files are opened by the library itself,
at the speed of quarvel-json.
"""
import errno
import json
import os

import dask.bag
import fsspec
from fsspec.implementations.local import LocalFileSystem

import quarvel
from quarvel import _flat, _quarvel

__all__ = ["read_gifs", "to_dataframe", "COLUMNS"]

DEFAULT_FILES_PER_PARTITION = 1000
COLUMNS = _flat.COLUMNS


def _listed(fs, paths):
    """The files named: a directory stands for the GIFs below it (*.gif in any case, in
    order of their names)."""
    listed = []
    for path in paths:
        if fs.isdir(path):
            listed += sorted(found for found in fs.find(path)
                             if found.lower().endswith(".gif"))
        else:
            listed.append(path)
    return listed


def read_gifs(urlpath_or_paths, files_per_partition=DEFAULT_FILES_PER_PARTITION,
              storage_options=None, **scan_options):
    """A dask.bag of quarvel-json's objects (the dicts of quarvel.scan), one for each file.

    urlpath_or_paths     a path or URL, a glob ("data/*.gif", "s3://bucket/**/*.gif"), a
                         directory (its *.gif below it), or a list of paths or URLs of one
                         file system; relative local paths are made absolute here, where they
                         are given, not in the workers' directories
    files_per_partition  files a partition (a task) holds
    storage_options      the file system's options (credentials, endpoints), for fsspec
    scan_options         colors, summary, verify, as quarvel.scan takes them

    Each object's "path" is the file's absolute path, or its URL with the protocol
    ("memory:///d/a.gif"). A file that cannot be opened gets quarvel-json's object of "path"
    and "error" in its place, so that one missing file does not fail a partition.
    """
    options = _scan_options(**scan_options)
    if not isinstance(files_per_partition, int) or files_per_partition < 1:
        raise ValueError(f"files_per_partition must be a whole number above 0, "
                         f"not {files_per_partition!r}")
    fs, _, paths = fsspec.get_fs_token_paths(urlpath_or_paths, mode="rb",
                                             storage_options=storage_options)
    paths = _listed(fs, paths)
    local = isinstance(fs, LocalFileSystem)
    names = paths if local else [fs.unstrip_protocol(path) for path in paths]
    if not paths:
        return dask.bag.from_sequence([], npartitions=1)
    pairs = list(zip(paths, names))
    return dask.bag.from_sequence(pairs, partition_size=files_per_partition).map_partitions(
        _scan_partition, fs, local, options)


def _scan_options(colors=False, summary=False, verify=False):
    return quarvel._options(colors, summary, verify)


# The errno of the exceptions that fsspec's file systems raise for a file they cannot open,
# which often carry none of their own.
_ERRNO_OF = [(FileNotFoundError, errno.ENOENT), (IsADirectoryError, errno.EISDIR),
             (PermissionError, errno.EACCES)]


def _error_object(name, error):
    number = error.errno
    if number is None:
        number = next((value for kind, value in _ERRNO_OF if isinstance(error, kind)), None)
    words = os.strerror(number) if number is not None else str(error) or type(error).__name__
    return {"path": name, "error": words}


def _scan_partition(pairs, fs, local, options):
    """Runs in a worker: the objects of a partition's files."""
    if local:
        lines, _ = _quarvel.lines_of_paths([os.fsencode(path) for path, _ in pairs],
                                           [os.fsencode(name) for _, name in pairs], options)
        return [json.loads(line) for line in lines.split(b"\n")[:-1]]
    found = []
    for path, name in pairs:
        try:
            file = fs.open(path, "rb")
        except OSError as error:
            found.append(_error_object(name, error))
            continue
        with file:
            line, _, _ = _quarvel.line_of_file_object(file, os.fsencode(name), options)
        found.append(json.loads(line))
    return found


def to_dataframe(bag):
    """A dask.dataframe of one row for each object of `bag` (read_gifs'), in the flat
    columns of COLUMNS, with one meta for every partition whatever its files hold: counts
    where the objects have lists, null where an object lacks a member (a file that could not
    be opened has a path and an error alone; findings, animation and lzw only where the scan
    gives them)."""
    import dask.dataframe

    meta = _flat.empty_frame()
    parts = [dask.delayed(_flat.frame_of)(part) for part in bag.to_delayed()]
    return dask.dataframe.from_delayed(parts, meta=meta, verify_meta=True)
