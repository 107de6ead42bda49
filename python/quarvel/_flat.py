"""The flat schema of a scan: one row of scalars for each of quarvel-json's objects, the same
columns whatever the file holds, for dataframes and CSV files."""
import csv
import io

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
