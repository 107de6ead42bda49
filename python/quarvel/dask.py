"""Collections of GIFs on a Dask cluster: bags of quarvel-json's objects, and dataframes.

    >>> import quarvel.dask
    >>> gifs = quarvel.dask.read_gifs("s3://uploads/2026-12-*/*.gif", summary=True,
    ...                               storage_options={"anon": False})
    >>> broken = gifs.filter(lambda facts: facts.get("status") != 0).pluck("path")
    >>> frame = quarvel.dask.to_dataframe(gifs)
    >>> frame.groupby("status").bytes.sum().compute()

The names are listed (and globs expanded) once, where read_gifs is called; each partition of
files is then opened and scanned in a worker's own process through fsspec, so any file system
fsspec reaches will do (a local disk, s3://, gcs://, http://) and no worker needs a shared disk
or a program at a path of its own. Local files are opened by the library itself, at the speed
of quarvel-json. memory:// files, which only the process that made them has, are read where
read_gifs is called, and their bytes travel with the tasks.
"""
import errno
import json
import os

import dask.bag
import fsspec
from fsspec.implementations.local import LocalFileSystem
from fsspec.implementations.memory import MemoryFileSystem

import quarvel
from quarvel import _flat, _quarvel

__all__ = ["read_gifs", "to_dataframe", "COLUMNS"]

DEFAULT_FILES_PER_PARTITION = 1000
COLUMNS = _flat.COLUMNS


def _walked(directory):
    """The names of a local directory as quarvel-json -r finds them, by its very walk (its
    GIFs, *.gif in any case, in byte order of names, each directory once), each with the
    words of what the walk could not read there (a directory it may not read, a link that
    loops), or None."""
    found = []

    def take(names, errors):
        names = names.split(b"\0")[:-1]
        words = {}
        for index, error, *given in errors:
            # A name with a NUL byte, which no file can have: its place among the names is
            # empty, its own name given beside its words.
            words[index] = error
            if given:
                names[index] = given[0]
        found.extend((os.fsdecode(name), words.get(index)) for index, name in enumerate(names))

    finder = _quarvel.partition_finder(True, 1 << 16, take)
    finder.add_paths([os.fsencode(directory)])
    finder.finish()
    return found


def _listed(fs, paths, local):
    """The files named, each (path, words): a directory stands for the GIFs below it (*.gif
    in any case, in order of their names); words, where not None, say why a name found in a
    local directory could not be read."""
    listed = []
    for path in paths:
        if not fs.isdir(path):
            listed.append((path, None))
        elif local:
            listed += _walked(path)
        else:
            listed += [(found, None) for found in sorted(fs.find(path))
                       if found.lower().endswith(".gif")]
    return listed


def _bag_of_names(listed, files_per_partition):
    """A bag of the (path, words) of `listed` in partitions of `files_per_partition`, as
    dask.bag.from_sequence makes it, but named by a digest of one string of them all, their
    repr: Dask's token of 200,000 pairs, taken pair by pair, cost 0.8 s, more than their
    scans."""
    import dask.base

    name = "quarvel-names-" + dask.base.tokenize(repr(listed), files_per_partition)
    parts = {(name, index): listed[start:start + files_per_partition]
             for index, start in enumerate(range(0, len(listed), files_per_partition))}
    return dask.bag.Bag(parts, name, len(parts))


def read_gifs(urlpath_or_paths, files_per_partition=DEFAULT_FILES_PER_PARTITION,
              storage_options=None, *, colors=False, summary=False, verify=False):
    """A dask.bag of quarvel-json's objects (the dicts of quarvel.scan), one for each file.

    urlpath_or_paths     a path or URL, a glob ("data/*.gif", "s3://bucket/**/*.gif"), a
                         directory (its *.gif below it), or a list of paths or URLs of one
                         file system; relative local paths are made absolute here, where they
                         are given, not in the workers' directories
    files_per_partition  files a partition (a task) holds
    storage_options      the file system's options (credentials, endpoints), for fsspec
    colors, summary, verify
                         as quarvel.scan takes them

    Each object's "path" is the file's absolute path, or its URL with the protocol
    ("memory:///d/a.gif"). A file that cannot be opened gets quarvel-json's object of "path"
    and "error" in its place, with "status" 6 as quarvel.scan_many gives it, so that one
    missing file does not fail a partition; so does what a local directory's walk could not
    read (a directory it may not read), as quarvel-json reports it. A glob that matches
    nothing, or an empty list, gives an empty bag.

    memory:// files are read here, where read_gifs is called, and their bytes travel with the
    tasks: each process has a memory file system of its own, so a worker's process (Dask's
    process scheduler, a cluster) would find none of them.
    """
    options = quarvel._options(colors, summary, verify)
    if not isinstance(files_per_partition, int) or files_per_partition < 1:
        raise ValueError(f"files_per_partition must be a whole number above 0, "
                         f"not {files_per_partition!r}")
    if isinstance(urlpath_or_paths, (list, tuple)) and not urlpath_or_paths:
        return dask.bag.from_sequence([], npartitions=1)
    fs, _, paths = fsspec.get_fs_token_paths(urlpath_or_paths, mode="rb",
                                             storage_options=storage_options)
    local = isinstance(fs, LocalFileSystem)
    listed = _listed(fs, paths, local)
    if not listed:
        return dask.bag.from_sequence([], npartitions=1)
    if local:
        names = _bag_of_names(listed, files_per_partition)
        scanned = names.map_partitions(_scan_local, options)
        return _local_gifs(scanned.dask, scanned.name, scanned.npartitions, names, options)
    if isinstance(fs, MemoryFileSystem):
        items, scan, arguments = [_carried(fs, path) for path, _ in listed], _scan_carried, ()
    else:
        items = [(path, fs.unstrip_protocol(path)) for path, _ in listed]
        scan, arguments = _scan_opened, (fs,)
    return dask.bag.from_sequence(items, partition_size=files_per_partition).map_partitions(
        scan, *arguments, options)


# The errno of the exceptions that fsspec's file systems raise for a file they cannot open,
# which often carry none of their own.
_ERRNO_OF = [(FileNotFoundError, errno.ENOENT), (IsADirectoryError, errno.EISDIR),
             (PermissionError, errno.EACCES)]


def _error_words(error):
    number = error.errno
    if number is None:
        number = next((value for kind, value in _ERRNO_OF if isinstance(error, kind)), None)
    return os.strerror(number) if number is not None else str(error) or type(error).__name__


def _error_object(name, words):
    return {"path": name, "error": words, "status": quarvel.STATUS_READ_FAILED}


def _objects(lines):
    """The dicts of JSON lines; a file that could not be opened gets its status."""
    objects = [json.loads(line) for line in lines.split(b"\n")[:-1]]
    for facts in objects:
        if "status" not in facts:
            facts["status"] = quarvel.STATUS_READ_FAILED
    return objects


def _carried(fs, path):
    """(name, the bytes of the file, or the words of why they could not be read)."""
    name = fs.unstrip_protocol(path)
    try:
        return name, fs.cat_file(path)
    except OSError as error:
        return name, _error_words(error)


def _scan_carried(items, options):
    """Runs in a worker: the objects of a partition's (name, bytes or words)."""
    found = []
    for name, data in items:
        if isinstance(data, str):
            found.append(_error_object(name, data))
        else:
            found.append(json.loads(_quarvel.line_of_buffer(data, os.fsencode(name),
                                                            options)[0]))
    return found


def _scan_local(items, options):
    """Runs in a worker: the objects of a partition's local (path, words or None), opened by
    the library itself, at the speed of quarvel-json."""
    names = [os.fsencode(path) for path, _ in items]
    unreadable = [(index, words) for index, (_, words) in enumerate(items) if words is not None]
    return _objects(_quarvel.lines_of_paths(names, names, options, unreadable)[0])


def _scan_opened(items, fs, options):
    """Runs in a worker: the objects of a partition's (path, name), opened through fsspec."""
    found = []
    for path, name in items:
        try:
            file = fs.open(path, "rb")
        except OSError as error:
            found.append(_error_object(name, _error_words(error)))
            continue
        with file:
            line, _, _ = _quarvel.line_of_file_object(file, os.fsencode(name), options)
        found.append(json.loads(line))
    return found


class _local_gifs(dask.bag.Bag):
    """The bag read_gifs gives of local files, which knows its partitions' names, so that
    to_dataframe scans them into rows straight from the scan's facts rather than parse the
    objects of the bag. A bag that Dask makes from it (a filter, a map) is of its type too, as
    Dask makes them, but knows no names: its objects are read."""

    def __init__(self, dsk, name, npartitions, names=None, options=0):
        super().__init__(dsk, name, npartitions)
        self.quarvel_names = names
        self.quarvel_options = options


def _rows_local(items, options):
    """Runs in a worker: the rows of a partition's local (path, words or None)."""
    names = [os.fsencode(path) for path, _ in items]
    unreadable = [(index, words) for index, (_, words) in enumerate(items) if words is not None]
    return _flat.rows_of_paths(names, names, bool(options & _quarvel.json_verify),
                               bool(options & _quarvel.json_summary), unreadable)


def to_dataframe(bag):
    """A dask.dataframe of one row for each object of `bag` (read_gifs'), in the flat
    columns of COLUMNS, with one meta for every partition whatever its files hold: counts
    where the objects have lists, null where an object lacks a member (a file that could not
    be opened has a path and an error alone; findings, animation and lzw only where the scan
    gives them). The bag of local files that read_gifs gives is scanned into rows from the
    scan's facts, with no object made; any other bag's objects are read."""
    import dask.dataframe

    meta = _flat.empty_frame()
    if getattr(bag, "quarvel_names", None) is not None:
        parts = [dask.delayed(_rows_local)(part, bag.quarvel_options)
                 for part in bag.quarvel_names.to_delayed()]
    else:
        parts = [dask.delayed(_flat.frame_of)(part) for part in bag.to_delayed()]
    return dask.dataframe.from_delayed(parts, meta=meta, verify_meta=True)
