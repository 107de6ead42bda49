"""The flat schema of a scan: one row of scalars for each of quarvel-json's objects, the same
columns whatever the file holds, for dataframes and CSV files."""
import csv
import io

# (column, pandas dtype). Counts are of the lists a full object has, or the counts a summary
# object has in their place; a member the object lacks gives null.
COLUMNS = [
    ("path", "string"),
    ("status", "Int64"),          # the console program's exit status for the file; null: error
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


def _faults(facts):
    """Images whose LZW data has a fault: from their "lzw" members (null where the scan did
    not verify), or in a summary, which has no images, from the "lzw_" findings, one for each
    image at fault (0 there also when the scan did not verify)."""
    images = facts.get("images")
    if isinstance(images, list):
        checked = [image["lzw"] for image in images if isinstance(image.get("lzw"), dict)]
        if checked:
            return sum(1 for lzw in checked if lzw.get("first_fault") is not None)
        return None
    findings = facts.get("findings")
    if isinstance(images, int) and isinstance(findings, list):
        return sum(1 for finding in findings if str(finding.get("code", "")).startswith("lzw_"))
    return None


def row_of(facts):
    """The flat row of one object, in the order of COLUMNS."""
    screen = facts.get("screen") or {}
    animation = facts.get("animation") or {}
    return [
        facts.get("path"),
        facts.get("status"),
        facts.get("bytes"),
        facts.get("version"),
        screen.get("width"),
        screen.get("height"),
        animation.get("frames"),
        _count(facts.get("images")),
        _count(facts.get("extensions")),
        _count(facts.get("warnings")),
        _count(facts.get("findings")),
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


def csv_rows(objects):
    """CSV text of the rows of `objects`, without a header: an empty field for null."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    for facts in objects:
        writer.writerow(["" if value is None else
                         ("true" if value is True else "false" if value is False else value)
                         for value in row_of(facts)])
    return out.getvalue()
