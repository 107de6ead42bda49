"""The flat schema of a scan: one row of scalars for each of quarvel-json's objects, the same
columns whatever the file holds, for dataframes and CSV files."""
import codecs
import csv
import io

from quarvel import _quarvel

# (column, pandas dtype). Counts are of the lists a full object has, or the counts a summary
# object has in their place (its warning_count and finding_counts, for it lists only the first
# warnings and findings); a member the object lacks gives null.
COLUMNS = [
    ("path", "string"),
    # A name that is not valid UTF-8 has U+FFFD in "path" for each byte that is not: its bytes
    # here (in CSV, in hexadecimal), as quarvel-json's "path_bytes"; null for any other name.
    ("path_bytes", "object"),
    # The console program's exit status for the file; a file that could not be opened (an
    # "error"), 6, quarvel-json's exit status for it.
    ("status", "Int64"),
    ("bytes", "Int64"),
    ("version", "string"),
    ("width", "Int64"),           # of the logical screen
    ("height", "Int64"),
    ("frames", "Int64"),          # the animation's, where the scan gives one
    ("images", "Int64"),
    ("extensions", "Int64"),
    ("warnings", "Int64"),
    ("findings", "Int64"),
    ("terminator", "boolean"),
    ("duration_cs", "Int64"),     # the animation's, in hundredths of a second
    ("loop_count", "Int64"),      # null: none given; 0: for ever
    ("lzw_faults", "Int64"),      # with verify: images whose LZW data has a fault
    ("read_error", "string"),
    ("error", "string"),          # a file that could not be opened: the system's words
]
NAMES = [name for name, _ in COLUMNS]


def _count(value):
    if isinstance(value, list):
        return len(value)
    return value


def _findings(facts):
    """Every finding: a summary counts them by code, for it lists only the first."""
    counts = facts.get("finding_counts")
    if isinstance(counts, dict):
        return sum(counts.values())
    return _count(facts.get("findings"))


def _warnings(facts):
    counted = facts.get("warning_count")
    return counted if isinstance(counted, int) else _count(facts.get("warnings"))


def _faults(facts):
    """Images whose LZW data has a fault: from their "lzw" members (null where the scan did
    not verify), or in a summary, which has no images, from the counts of the "lzw_" codes,
    one for each image at fault (0 there also when the scan did not verify)."""
    images = facts.get("images")
    if isinstance(images, list):
        checked = [image["lzw"] for image in images if isinstance(image.get("lzw"), dict)]
        if checked:
            return sum(1 for lzw in checked if lzw.get("first_fault") is not None)
        return None
    counts = facts.get("finding_counts")
    if isinstance(images, int) and isinstance(counts, dict):
        return sum(n for code, n in counts.items() if code.startswith("lzw_"))
    return None


# The status of a file that could not be opened, whose object may have none.
NOT_OPENED_STATUS = 6


def _status(facts):
    status = facts.get("status")
    if status is None and "error" in facts:
        return NOT_OPENED_STATUS
    return status


def _path_bytes(facts):
    numbers = facts.get("path_bytes")
    return bytes(numbers) if isinstance(numbers, list) else None


def row_of(facts):
    """The flat row of one object, in the order of COLUMNS."""
    screen = facts.get("screen") or {}
    animation = facts.get("animation") or {}
    return [
        facts.get("path"),
        _path_bytes(facts),
        _status(facts),
        facts.get("bytes"),
        facts.get("version"),
        screen.get("width"),
        screen.get("height"),
        animation.get("frames"),
        _count(facts.get("images")),
        _count(facts.get("extensions")),
        _warnings(facts),
        _findings(facts),
        facts.get("terminator"),
        animation.get("duration_cs"),
        animation.get("loop_count"),
        _faults(facts),
        facts.get("read_error"),
        facts.get("error"),
    ]


def empty_frame():
    import pandas

    return pandas.DataFrame({name: pandas.Series([], dtype=dtype) for name, dtype in COLUMNS})


def frame_of(objects):
    """A pandas DataFrame of the rows of `objects`, in the dtypes of COLUMNS."""
    import pandas

    rows = [row_of(facts) for facts in objects]
    columns = list(zip(*rows)) if rows else [[] for _ in COLUMNS]
    return pandas.DataFrame({name: pandas.Series(list(values), dtype=dtype)
                             for (name, dtype), values in zip(COLUMNS, columns)})


def _each_byte(error):
    """The JSON's reading of bytes that are not UTF-8: U+FFFD for each of them."""
    return "\ufffd" * (error.end - error.start), error.end


codecs.register_error("quarvel.each_byte", _each_byte)


def shown(name):
    """(text, bytes) of a name's or version's bytes as quarvel-json writes them: the text, with
    U+FFFD for each byte that is not UTF-8, and the bytes beside it only then."""
    try:
        return name.decode("utf-8"), None
    except UnicodeDecodeError:
        return name.decode("utf-8", "quarvel.each_byte"), bytes(name)


def frame_of_rows(names, columns):
    """A pandas DataFrame in the dtypes of COLUMNS of `names` (bytes, as "path" writes them)
    and the columns that _quarvel.rows_of_paths gives for them: no object made a row."""
    import numpy
    import pandas

    numbers, given, terminators, versions, read_errors, errors = columns
    count = len(names)
    width = len(_quarvel.flat_number_names)
    values = numpy.frombuffer(numbers, dtype=numpy.int64).reshape(count, width)
    nulls = numpy.frombuffer(given, dtype=numpy.uint8).reshape(count, width) == 0
    ended = numpy.frombuffer(terminators, dtype=numpy.uint8)
    paths, path_bytes = zip(*map(shown, names)) if count else ((), ())
    # Most files share a few versions.
    texts = {}
    versions = [None if version is None else texts.get(version) or
                texts.setdefault(version, shown(version)[0]) for version in versions]
    made = {
        "path": pandas.Series(paths, dtype="string"),
        "path_bytes": pandas.Series(path_bytes, dtype="object"),
        "version": pandas.Series(versions, dtype="string"),
        "terminator": pandas.Series(pandas.arrays.BooleanArray(ended == 1, ended == 2)),
        "read_error": pandas.Series(read_errors, dtype="string"),
        "error": pandas.Series(errors, dtype="string"),
    }
    for index, name in enumerate(_quarvel.flat_number_names):
        made[name] = pandas.Series(pandas.arrays.IntegerArray(
            numpy.ascontiguousarray(values[:, index]), numpy.ascontiguousarray(nulls[:, index])))
    return pandas.DataFrame({name: made[name] for name, _ in COLUMNS})


def rows_of_paths(open_paths, names, verify=False, summary=False, unreadable=()):
    """The DataFrame of the files at `open_paths` (bytes), each named by its entry of `names`,
    made from the scan's facts (see frame_of_rows); `unreadable` as lines_of_paths takes it."""
    return frame_of_rows(names, _quarvel.rows_of_paths(open_paths, verify, summary,
                                                        list(unreadable)))


# quarvel-json's exit status over files of each status: 0 sound or warned, 1 not a GIF or
# cut short, 6 not opened or not read.
_RUN_STATUS = {0: 0, 1: 1, 2: 1, 3: 1, 6: 6}


def run_status(frame):
    """quarvel-json's exit status over the files of a frame of rows."""
    return max((_RUN_STATUS[status] for status in frame["status"].tolist()), default=0)


def csv_of_frame(frame):
    """CSV text of a frame's rows, without a header, as csv_rows writes those of objects."""
    import pandas

    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    # A boolean column's values come out as numpy's booleans, not Python's.
    columns = [[None if value is pandas.NA else bool(value) for value in frame[name].tolist()]
               if dtype == "boolean" else frame[name].tolist() for name, dtype in COLUMNS]
    for row in zip(*columns):
        writer.writerow(["" if value is pandas.NA else _field(value) for value in row])
    return out.getvalue()


def csv_header():
    out = io.StringIO()
    csv.writer(out, lineterminator="\n").writerow(NAMES)
    return out.getvalue()


def _field(value):
    if value is None:
        return ""
    if value is True or value is False:
        return "true" if value else "false"
    if isinstance(value, bytes):
        return value.hex()
    return value


def csv_rows(objects):
    """CSV text of the rows of `objects`, without a header: an empty field for null, bytes in
    hexadecimal."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    for facts in objects:
        writer.writerow([_field(value) for value in row_of(facts)])
    return out.getvalue()
