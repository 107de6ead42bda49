"""The structural scan of GIF files, in this process.

quarvel reads a GIF once, front to back, decodes no pixels, and tells what the file declares
and what it holds: the version, the logical screen, each colour table, each image descriptor
with its LZW code size and data bytes, each extension, stray bytes between blocks, the
terminator, and every warning in the words of the console program's report. A scan gives the
same object that quarvel-json writes for the file, as a dict:

    >>> import quarvel
    >>> facts = quarvel.scan("upload.gif")
    >>> facts["status"], len(facts["images"]), facts["warnings"]
    (0, 1, [])

``scan`` takes a path, the file's bytes (any bytes-like object, an ``mmap`` too), or a binary
file object (anything with ``readinto`` or ``read``, such as what ``open(path, "rb")`` or
``fsspec.open`` give). ``scan_many`` scans many paths on threads of its own and yields their
objects in order. ``status`` is what the console program would exit with for the file: 0 read
to its end (warnings or not), 1 not a GIF (an empty file too), 2 cut inside a data sub-block, 3
cut where a sub-block's length was due, 6 a read failed (and, in scan_many, the file could not
be opened). The keys are described in quarvel-json(1) and by its JSON Schema
(``quarvel-json --schema``).

``quarvel.dask`` scans collections on a Dask cluster into bags and dataframes, and the
command ``quarvel-dask`` writes them as JSON Lines or CSV.
"""
import collections
import concurrent.futures
import json
import os
import tempfile


def _built_for_another(missing):
    """The ImportError of an extension that this interpreter cannot load because it was built
    for another Python (a package copied, or put on the path of another interpreter): one that
    names both, in place of Python's "No module named quarvel._quarvel"."""
    import glob
    import platform
    import sysconfig

    ours = sysconfig.get_config_var("EXT_SUFFIX") or ""
    here = os.path.dirname(os.path.abspath(__file__))
    if os.path.exists(os.path.join(here, "_quarvel" + ours)):
        return missing  # this Python's own, which failed for a reason of its own
    built = sorted(os.path.basename(found) for found in glob.glob(os.path.join(here, "_quarvel.*"))
                   if found.endswith((".so", ".pyd")))
    if not built:
        return missing
    this = f"{platform.python_implementation()} {platform.python_version()} ({ours.strip('.')})"
    return ImportError(f"quarvel was built for another Python ({', '.join(built)}), not for "
                       f"this one, {this}: install quarvel with this Python's pip, or run it "
                       f"with the Python it was built for", name="quarvel._quarvel")


try:
    from quarvel import _quarvel
except ImportError as missing:
    raise _built_for_another(missing) from missing

__all__ = ["scan", "scan_many", "rows", "check", "fix", "library_version", "__version__",
           "STATUS_OK", "STATUS_NOT_GIF", "STATUS_EOF_IN_SUB_BLOCK", "STATUS_EOF_BEFORE_LENGTH",
           "STATUS_READ_FAILED"]

# The values of "status", the console program's exit statuses. scan_many gives a file that
# could not be opened STATUS_READ_FAILED too, quarvel-json's exit status for it.
STATUS_OK = 0
STATUS_NOT_GIF = 1
STATUS_EOF_IN_SUB_BLOCK = 2
STATUS_EOF_BEFORE_LENGTH = 3
STATUS_READ_FAILED = 6

# The "path" of bytes or of a file object that has no name of its own: what quarvel-json
# writes for its standard input.
UNNAMED = "-"


def library_version():
    """The version of the scan this package runs, such as "1.1.1"."""
    return _quarvel.library_version()


# The package's version is the scan's: both come from the project's one version, which the
# extension was built with (and pip's metadata was read from).
__version__ = library_version()


def _options(colors, summary, verify):
    options = 0
    if colors:
        options |= _quarvel.json_colors
    if summary:
        options |= _quarvel.json_summary
    if verify:
        flag = getattr(_quarvel, "json_verify", None)
        if flag is None:
            raise NotImplementedError(
                f"verify: the LZW check is not in this build of quarvel ({library_version()})")
        options |= flag
    return options


def _name_bytes(name):
    """A name as the bytes of the line's "path"."""
    if isinstance(name, bytes):
        return name
    return os.fsencode(name)


def _is_path(source):
    return isinstance(source, (str, os.PathLike))


def _is_buffer(source):
    try:
        memoryview(source).release()
    except TypeError:
        return False
    return True


def _line(source, options, path):
    """(line, status, errno) of any source."""
    if _is_path(source):
        name = os.fsencode(source)
        return _quarvel.line_of_path(name, name if path is None else _name_bytes(path), options)
    # Bytes first: an mmap has read() too, which would read it from its position and move it.
    if _is_buffer(source):
        return _quarvel.line_of_buffer(source, _name_bytes(UNNAMED if path is None else path),
                                       options)
    if hasattr(source, "readinto") or hasattr(source, "read"):
        if path is None:
            path = getattr(source, "name", None)
            if not isinstance(path, (str, bytes)):
                path = UNNAMED
        return _quarvel.line_of_file_object(source, _name_bytes(path), options)
    raise TypeError(f"quarvel.scan takes a path, a bytes-like object or a binary file "
                    f"object, not {type(source).__name__}")


def scan(source, *, colors=False, summary=False, verify=False, path=None):
    """Scans one GIF and returns quarvel-json's object for it, as a dict.

    source   a path (str or os.PathLike), the file's bytes
             (bytes, bytearray, memoryview, mmap, any bytes-like object: read whole, an
             mmap's position neither used nor moved), or a binary file object with
             readinto() or read(), read from where it stands to its end
    colors   each colour table as a list of [r, g, b] (quarvel-json --colors)
    summary  counts and totals in place of the lists of images, extensions and stray runs
             (quarvel-json --summary): a small dict for any file
    verify   check every image's LZW data (quarvel-json --verify); NotImplementedError where
             the scan has no such check
    path     the dict's "path": by default the path as given, a file object's name, or "-"

    A file that cannot be opened (or a directory) raises OSError with its errno and name; so
    does a name with a NUL byte, which no file can have (EINVAL). A read that fails midway is
    no exception: the dict has status 6 and "read_error", and the facts of the bytes read
    before it, as quarvel-json writes them. Whatever a file object's read raises is raised;
    the memoryview that its readinto() is given is released when the call returns, so a view
    kept past it raises ValueError. The scan runs without the interpreter's lock, so threads
    scan at once (a file object's reads take the lock again).
    """
    line, status, error = _line(source, _options(colors, summary, verify), path)
    if status == _quarvel.not_opened:
        raise OSError(error, os.strerror(error), os.fsdecode(source) if _is_path(source)
                      else path)
    return json.loads(line)


def _limit_texts(limits):
    """The keyword arguments of check as quarvel-json's --limit NAME=VALUE."""
    texts = []
    for name, value in limits.items():
        if name == "require":
            names = [value] if isinstance(value, str) else list(value)
            if not names or not all(isinstance(each, str) for each in names):
                raise TypeError("quarvel.check: require takes a name or a list of names "
                                "(complete, verified, opens)")
            texts.append("require=" + ",".join(names))
        elif isinstance(value, bool) or not isinstance(value, int):
            raise TypeError(f"quarvel.check: {name} takes an int, not {type(value).__name__}")
        else:
            texts.append(f"{name}={value}")
    return texts


def check(source, **limits):
    """Holds one GIF to a service's limits in one scan, before any decode, and says what a
    decoder would spend on it and how browsers play it.

        >>> quarvel.check("upload.gif", bytes=10_000_000, total_pixels=100_000_000,
        ...               frames=1000, require=["opens", "complete"])["verdict"]
        {'accept': False, 'reasons': [{'limit': 'frames', 'max': 1000, 'value': 4000}]}

    source   a path (str or os.PathLike) or the file's bytes (any bytes-like object)
    limits   those of quarvel-json's --limit, by name: bytes, width, height, canvas_pixels,
             frames, frame_pixels, total_pixels, area_sum, duration_ms (ints from 1 to
             2**64 - 2), and require: "complete", "verified" or "opens", or a list of them
             (complete and verified check each image's LZW data)

    Returns a dict: status (the console program's exit status for the file, which passes a
    header cut short where scan's status is 3), bytes, verdict ({"accept", "reasons"} as quarvel-json
    writes it; None when a read failed midway: the file is neither accepted nor refused),
    cost (quarvel-json's member) and playback (the file as browsers play it, its frames
    counted). A limit that is unknown or out of range raises ValueError in quarvel-json's
    words, one of the wrong type TypeError; a file that cannot be opened OSError.
    """
    texts = _limit_texts(limits)
    if _is_path(source):
        result, status, error = _quarvel.check_of_path(os.fsencode(source), texts)
        if result is None:
            raise OSError(error, os.strerror(error), os.fsdecode(source))
        return result
    if _is_buffer(source):
        return _quarvel.check_of_buffer(source, texts)
    raise TypeError(f"quarvel.check takes a path or a bytes-like object, not "
                    f"{type(source).__name__}")


_STRIPS = {"comments": 1, "xmp": 2, "icc": 4, "plain-text": 8, "unknown-applications": 16,
           "all-metadata": 0x17}


def _fix_frames(frames):
    """--frames' list ("1,3-5,8-") or an iterable of image numbers, as (first, last) pairs."""
    if isinstance(frames, str):
        pairs = []
        for item in frames.split(","):
            first, dash, last = item.partition("-")
            if not (first or last) or not (first or "1").isdigit() or (last and not last.isdigit()):
                raise ValueError(f"quarvel.fix: frames {frames!r} is not a list such as 1,3-5,8-")
            low = int(first or 1)
            high = (int(last) if last else 0) if dash else low
            if low == 0 or (high and high < low):
                raise ValueError(f"quarvel.fix: frames {frames!r} is not a list such as 1,3-5,8-")
            pairs.append((low, high))
        return pairs
    numbers = [int(number) for number in frames]
    if not numbers or min(numbers) < 1:
        raise ValueError("quarvel.fix: frames are image numbers from 1")
    return [(number, number) for number in numbers]


def _fix_delay(ms):
    if isinstance(ms, bool) or not isinstance(ms, int) or not 0 <= ms <= 655350:
        raise ValueError(f"quarvel.fix: a delay of {ms!r} ms is out of range (0 to 655350)")
    return (ms + 5) // 10


def _fix_request(trailer, drop_trailing, drop_stray, cut_partial, drop_broken, screen, strip,
                 loop, delay, delays, frames):
    names = [strip] if isinstance(strip, str) else list(strip)
    flags = 0
    for name in names:
        if name not in _STRIPS:
            raise ValueError(f"quarvel.fix: strip {name!r} is none of {', '.join(_STRIPS)}")
        flags |= _STRIPS[name]
    if loop is None:
        loop_code = -1
    elif loop == "none":
        loop_code = -2
    elif loop == "forever":
        loop_code = 0
    elif isinstance(loop, int) and not isinstance(loop, bool) and 0 <= loop <= 65535:
        loop_code = loop
    else:
        raise ValueError(f"quarvel.fix: loop {loop!r} is not a count of 0 to 65535, "
                         "'forever' or 'none'")
    pairs = [] if delay is None else [(0, _fix_delay(delay))]
    for image, ms in (delays or {}).items():
        if isinstance(image, bool) or not isinstance(image, int) or image < 1:
            raise ValueError(f"quarvel.fix: delays names image {image!r}; images count from 1")
        pairs.append((image, _fix_delay(ms)))
    return {"trailer": bool(trailer), "drop_trailing": bool(drop_trailing),
            "drop_stray": bool(drop_stray), "cut_partial": bool(cut_partial),
            "drop_broken": bool(drop_broken), "screen": bool(screen), "strip": flags,
            "loop": loop_code, "delays": pairs,
            "frames": [] if frames is None else _fix_frames(frames)}


def fix(source, dest=None, *, trailer=False, drop_trailing=False, drop_stray=False,
        cut_partial=False, drop_broken=False, screen=False, strip=(), loop=None, delay=None,
        delays=None, frames=None):
    """Mends or strips a GIF without touching its pictures, as quarvel-fix does: each block kept
    is copied byte for byte, so every image keeps its descriptor, local table and LZW data.

        >>> quarvel.fix("cut.gif", "whole.gif", cut_partial=True, trailer=True)["changes"]
        [{'change': 'drop', 'kind': 'image', 'reason': 'cut', 'offset': 9120, 'bytes': 511,
          'image': 3}, {'change': 'add', 'kind': 'trailer', 'reason': 'trailer', ...}]

    source   a path (str or os.PathLike) or the file's bytes (any bytes-like object)
    dest     the path the output goes to, by way of a temporary file beside it renamed into
             place when whole; None: nothing is written, the changes are only told
    the rest quarvel-fix's options by name: trailer, drop_trailing, drop_stray, cut_partial,
             drop_broken, screen (bools); strip, a name or a list of them (comments, xmp, icc,
             plain-text, unknown-applications, all-metadata); loop, a count, "forever" or
             "none"; delay, every image's delay in ms; delays, {image: ms}; frames, "1,3-5,8-"
             or a list of image numbers

    Returns a dict: changes (each as quarvel-fix --json writes it), input_bytes, output_bytes,
    unchanged, written. A file that is no GIF, cut without cut_partial or trailer, or that
    frames or delays name no image of, raises ValueError with quarvel-fix's words; a file
    that cannot be read or a dest that cannot be written, OSError.
    """
    request = _fix_request(trailer, drop_trailing, drop_stray, cut_partial, drop_broken, screen,
                           strip, loop, delay, delays, frames)
    if _is_path(source):
        given, is_path = os.fsencode(source), True
    elif _is_buffer(source):
        given, is_path = source, False
    else:
        raise TypeError(f"quarvel.fix takes a path or a bytes-like object, not "
                        f"{type(source).__name__}")
    if dest is None:
        return _fix_result(_quarvel.fix_of(given, is_path, -1, request), source, False)
    dest = os.fspath(dest)
    if is_path and os.path.exists(dest) and os.path.samefile(source, dest):
        raise ValueError("quarvel.fix: dest names the source")
    directory = os.path.dirname(os.path.abspath(dest))
    descriptor, temporary = tempfile.mkstemp(prefix="." + os.path.basename(dest) + ".",
                                             dir=directory)
    try:
        try:
            result = _quarvel.fix_of(given, is_path, descriptor, request)
        finally:
            os.close(descriptor)
        fixed = _fix_result(result, source, True)
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(temporary, 0o666 & ~mask)
        os.replace(temporary, dest)
        temporary = None
        return fixed
    finally:
        if temporary is not None:
            os.unlink(temporary)


def _fix_result(result, source, written):
    status = result["status"]
    if status in (1, 2, 3, 4):
        raise ValueError(f"quarvel.fix: {result['refusal']}")
    if status != 0:
        raise OSError(f"quarvel.fix: {result['refusal']}")
    return {"changes": result["changes"], "input_bytes": result["input_bytes"],
            "output_bytes": result["output_bytes"], "unchanged": result["unchanged"],
            "written": written}


def _default_jobs():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def scan_many(paths, *, jobs=None, colors=False, summary=False, verify=False):
    """Scans the files named by an iterable of paths on `jobs` threads (default: the
    processors this process may use) and yields their dicts in the order of the paths.

    Each dict is what scan() returns, with one difference: a file that cannot be opened
    yields quarvel-json's object for it, with the status quarvel-json's run gives it,
    {"path": ..., "error": "No such file or directory", "status": 6}, in its place, rather
    than raising, so that one missing file does not end a batch. One path alone (a str) is
    no iterable of paths: TypeError. What is not a path raises TypeError when its turn comes.
    The paths are taken as they come, at most 512 a thread ahead of what has been yielded,
    so an endless iterable works; scans run without the interpreter's lock, many files to a
    call. Leaving the loop early cancels the scans not yet started.
    """
    if isinstance(paths, (str, bytes, bytearray, memoryview, os.PathLike)):
        raise TypeError(f"scan_many takes an iterable of paths, not one "
                        f"{type(paths).__name__}: scan_many([path]) for one file")
    options = _options(colors, summary, verify)
    jobs = _default_jobs() if jobs is None else jobs
    if not isinstance(jobs, int) or jobs < 1:
        raise ValueError(f"jobs must be a whole number above 0, not {jobs!r}")
    return _scan_many(iter(paths), jobs, options)


# The paths of one call of the scan at most. A call a path cost the interpreter's lock twice a
# file and a future each, and the threads waited on each other for the lock: jobs of 1 to 15
# yielded 20,000 to 25,000 small files a second, where a loop of scan() gave 85,000. The shares
# grow from 1, and each is yielded once it is done, so that the first dicts come at once.
_SHARE = 256


def _scan_many(paths, jobs, options):
    # Enough shares in hand to keep every thread busy while the oldest is parsed and yielded.
    ahead = 2 * jobs
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs,
                                                 thread_name_prefix="quarvel")
    pending = collections.deque()
    share = []
    size = 1
    try:
        for source in paths:
            if not _is_path(source):
                refused = TypeError(f"scan_many takes paths (str or os.PathLike), not "
                                    f"{type(source).__name__}")
                break
            share.append(os.fsencode(source))
            if len(share) < size:
                continue
            pending.append(pool.submit(_quarvel.array_of_paths, share, options))
            share = []
            size = min(2 * size, _SHARE)
            while pending and (len(pending) >= ahead or pending[0].done()):
                yield from _objects(pending.popleft())
        else:
            refused = None
        if share:
            pending.append(pool.submit(_quarvel.array_of_paths, share, options))
        while pending:
            yield from _objects(pending.popleft())
        if refused is not None:
            raise refused
    finally:
        pool.shutdown(wait=True, cancel_futures=True)


def rows(paths, *, jobs=None, verify=False):
    """A pandas DataFrame of one row for each file named by an iterable of paths, in their
    order: the flat columns of quarvel.dask.COLUMNS (path, status, bytes, version, width,
    height, frames, images, extensions, warnings, findings, terminator, duration_cs,
    loop_count, lzw_faults, read_error, error), each value what quarvel-json's object for the
    file says, counted by the scan itself rather than read out of an object. A file that
    cannot be opened has its path, status 6 and its error alone. The files are scanned on
    `jobs` threads (default: the processors this process may use), without the interpreter's
    lock; `verify` checks each image's LZW data, as scan() does, for lzw_faults.
    """
    from quarvel import _flat

    if isinstance(paths, (str, bytes, bytearray, memoryview, os.PathLike)):
        raise TypeError(f"rows takes an iterable of paths, not one {type(paths).__name__}: "
                        f"rows([path]) for one file")
    jobs = _default_jobs() if jobs is None else jobs
    if not isinstance(jobs, int) or jobs < 1:
        raise ValueError(f"jobs must be a whole number above 0, not {jobs!r}")
    names = []
    for source in paths:
        if not _is_path(source):
            raise TypeError(f"rows takes paths (str or os.PathLike), not "
                            f"{type(source).__name__}")
        names.append(os.fsencode(source))
    if not names:
        return _flat.empty_frame()
    # Shares of at most _ROWS_SHARE names, enough for every thread.
    size = max(1, min(_ROWS_SHARE, -(-len(names) // jobs)))
    shares = [names[start:start + size] for start in range(0, len(names), size)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(jobs, len(shares)),
                                               thread_name_prefix="quarvel") as pool:
        frames = list(pool.map(lambda share: _flat.rows_of_paths(share, share, verify),
                               shares))
    if len(frames) == 1:
        return frames[0]
    import pandas

    return pandas.concat(frames, ignore_index=True)


# The names of one call of the scan in rows(): small enough that the threads share the work.
_ROWS_SHARE = 4096


def _objects(scanned):
    """The dicts of a share's JSON array; a file that could not be opened gets its status."""
    objects = json.loads(scanned.result())
    for facts in objects:
        if "status" not in facts:
            facts["status"] = STATUS_READ_FAILED
    return objects
