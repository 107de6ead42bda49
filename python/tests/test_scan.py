"""quarvel.scan and quarvel.scan_many against quarvel-json's own lines: every kind of input on
every example and corpus file, with each option; the errors; the order of scan_many; the views
of the scan's buffer that a file object is lent; quarvel-json's names reader."""
import errno
import io
import itertools
import json
import mmap
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading

import pytest

import quarvel
from conftest import EXAMPLES, gif_files, ordered, parsed, program_lines

OPTIONS = [({}, []), ({"colors": True}, ["--colors"]), ({"summary": True}, ["--summary"]),
           ({"verify": True}, ["--verify"]), ({"verify": True, "summary": True},
                                              ["--verify", "--summary"])]


class read_only:
    """A file object with read() alone, giving at most `step` bytes a call: the scan must ask
    again after a short read."""

    def __init__(self, data, step):
        self.data, self.step, self.at = data, step, 0

    def read(self, size=-1):
        size = self.step if size < 0 else min(size, self.step)
        chunk = self.data[self.at:self.at + size]
        self.at += len(chunk)
        return chunk


class short_readinto(io.RawIOBase):
    """readinto() that fills 1000 bytes at most, as a socket or a pipe would."""

    def __init__(self, data):
        self.stream = io.BytesIO(data)

    def readable(self):
        return True

    def readinto(self, buffer):
        chunk = self.stream.read(min(len(buffer), 1000))
        buffer[:len(chunk)] = chunk
        return len(chunk)


TESTS = pathlib.Path(__file__).resolve().parent


def python_environment(*more):
    """The environment of a Python of another process that imports this very package (and
    modules of `more`), from any directory."""
    package = pathlib.Path(quarvel.__file__).resolve().parents[1]
    return dict(os.environ, PYTHONPATH=os.pathsep.join(str(path) for path in (package, *more)))


def mapped(data):
    """An mmap of `data`, its position in the middle: a scan reads it whole and leaves it."""
    memory = mmap.mmap(-1, len(data))
    memory.write(data)
    memory.seek(len(data) // 2)
    return memory


def every_kind(path):
    """(kind, source, path keyword) for each way of handing scan the file at `path`."""
    data = path.read_bytes()
    name = str(path)
    # An mmap of no bytes cannot be made.
    maps = [("mmap", mapped(data), name)] if data else []
    return maps + [
        ("str", name, None),
        ("PathLike", pathlib.Path(name), None),
        ("bytes", data, name),
        ("bytearray", bytearray(data), name),
        ("memoryview", memoryview(data)[0:], name),
        ("open file", open(path, "rb"), None),
        ("unbuffered file", open(path, "rb", buffering=0), None),
        ("BytesIO", io.BytesIO(data), name),
        ("short readinto", short_readinto(data), name),
        ("read only, 7 bytes a call", read_only(data, 7), name),
    ]


@pytest.mark.parametrize("keywords,flags", OPTIONS,
                         ids=["plain", "colors", "summary", "verify", "verify summary"])
def test_every_kind_of_input_gives_the_line_of_quarvel_json(quarvel_json, keywords, flags):
    if keywords.get("verify") and not hasattr(quarvel._quarvel, "json_verify"):
        pytest.skip("this build has no LZW check")
    files = gif_files()
    lines, _ = program_lines(quarvel_json, files, *flags)
    for path, line in zip(files, lines):
        expected = parsed(line)
        for kind, source, name in every_kind(path):
            got = quarvel.scan(source, path=name, **keywords)
            assert ordered(got) == expected, f"{path.name} as {kind}"
            if kind == "mmap":
                assert source.tell() == len(source) // 2, f"{path.name}: the mmap moved"
                assert ordered(quarvel.scan(source, path=name, **keywords)) == expected
            if hasattr(source, "close"):
                source.close()


def test_a_file_object_is_read_from_where_it_stands(quarvel_json):
    path = EXAMPLES / "animation.gif"
    (line,), _ = program_lines(quarvel_json, [path])
    with open(path, "rb") as file:
        quarvel.scan(file)
        # At its end now: nothing left but an empty input, which is no GIF.
        assert quarvel.scan(file)["status"] == quarvel.STATUS_NOT_GIF
        file.seek(0)
        assert ordered(quarvel.scan(file)) == parsed(line)


def test_bytes_and_nameless_files_are_named_as_standard_input_is(quarvel_json):
    data = (EXAMPLES / "stray_bytes.gif").read_bytes()
    line = subprocess.run([quarvel_json, "-"], input=data, capture_output=True,
                          check=False).stdout
    assert ordered(quarvel.scan(data)) == parsed(line)
    assert ordered(quarvel.scan(io.BytesIO(data))) == parsed(line)


def test_read_errors_and_unopenable_files(quarvel_json, tmp_path):
    missing = tmp_path / "missing.gif"
    with pytest.raises(FileNotFoundError) as raised:
        quarvel.scan(missing)
    assert raised.value.errno == 2 and raised.value.filename == str(missing)
    with pytest.raises(IsADirectoryError):
        quarvel.scan(str(tmp_path))
    if os.path.exists("/proc/self/mem"):
        # Opened, but its first read fails: a dict with status 6, as quarvel-json gives it.
        (line,), status = program_lines(quarvel_json, ["/proc/self/mem"])
        assert status == 6
        got = quarvel.scan("/proc/self/mem")
        assert got["status"] == quarvel.STATUS_READ_FAILED
        assert ordered(got) == parsed(line)


def test_what_a_file_object_raises_is_raised():
    class failing(io.RawIOBase):
        def readable(self):
            return True

        def readinto(self, buffer):
            raise ConnectionResetError("the upload broke off")

    with pytest.raises(ConnectionResetError, match="broke off"):
        quarvel.scan(failing())

    class wrong_type:
        def read(self, size):
            return "text, not bytes"

    with pytest.raises(TypeError):
        quarvel.scan(wrong_type())

    class too_much:
        def read(self, size):
            return b"G" * (size + 1)

    with pytest.raises(ValueError):
        quarvel.scan(too_much())


@pytest.mark.parametrize("source", [42, None, 3.5, ["a.gif"]])
def test_what_is_no_input_is_refused(source):
    with pytest.raises(TypeError):
        quarvel.scan(source)


def test_verify_is_refused_where_the_scan_has_no_lzw_check():
    if hasattr(quarvel._quarvel, "json_verify"):
        pytest.skip("this build has the LZW check")
    with pytest.raises(NotImplementedError):
        quarvel.scan(EXAMPLES / "still.gif", verify=True)


def test_a_graphic_control_goes_to_the_next_image_across_a_plain_text():
    # A 2 x 2 GIF89a: a control of delay 50, a plain text, an image, an image; as Chromium and
    # Firefox play it, the first image gets the control, the plain text none, the second none.
    screen = b"GIF89a\x02\x00\x02\x00\x80\x00\x00" + b"\x00\x00\x00\xff\xff\xff"
    control = b"!\xf9\x04\x00\x32\x00\x00\x00"
    plain_text = b"!\x01\x0c" + bytes([0, 0, 0, 0, 2, 0, 2, 0, 1, 1, 1, 0]) + b"\x02AB\x00"
    image = b",\x00\x00\x00\x00\x02\x00\x02\x00\x00" + b"\x02\x03\x84\x8f\x02\x00"
    line = quarvel.scan(screen + control + plain_text + image + image + b";")
    assert [image["control"] and image["control"]["delay_cs"] for image in line["images"]] == \
        [50, None]
    assert [sorted(extension) for extension in line["extensions"]][1] == \
        ["code", "data_bytes", "kind", "offset", "plain_text", "text", "text_length"]
    assert line["animation"]["duration_cs"] == 50
    assert line["findings"] == []


def test_playback_and_complete_are_what_browsers_show():
    # The same 2 x 2 file as above with a third image after the trailer, which browsers never
    # read: two frames of 500 and 100 ms, and a finding at the byte after the trailer; the
    # third image's codes (clear, 1, end) end after one pixel of four, so that --verify finds
    # it not whole.
    screen = b"GIF89a\x02\x00\x02\x00\x80\x00\x00" + b"\x00\x00\x00\xff\xff\xff"
    control = b"!\xf9\x04\x00\x32\x00\x00\x00"
    plain_text = b"!\x01\x0c" + bytes([0, 0, 0, 0, 2, 0, 2, 0, 1, 1, 1, 0]) + b"\x02AB\x00"
    image = b",\x00\x00\x00\x00\x02\x00\x02\x00\x00" + b"\x02\x03\x84\x8f\x02\x00"
    filler = b",\x00\x00\x00\x00\x02\x00\x02\x00\x00" + b"\x02\x02\x4c\x01\x00"
    gif = screen + control + plain_text + image + image + b";" + filler
    line = quarvel.scan(gif)
    assert line["playback"] == {
        "opens": True, "canvas": {"width": 2, "height": 2},
        "frames": [{"image": 0, "delay_ms": 500}, {"image": 1, "delay_ms": 100}],
        "loop_count": None, "plays": 1, "duration_ms": 600, "all_plays_ms": 600}
    assert line["animation"]["frames"] == 3
    trailer = gif.index(b";", len(gif) - len(filler) - 1)
    assert [(f["code"], f["offset"]) for f in line["findings"]] == \
        [("content_after_trailer", trailer + 1)]
    assert line["complete"] is None
    assert quarvel.scan(gif, verify=True)["complete"] is False
    assert quarvel.scan(gif[:trailer + 1], verify=True)["complete"] is True
    assert quarvel.scan(gif, summary=True)["playback"]["frames"] == 2


def test_a_summary_row_counts_every_warning_and_finding():
    # A 1 x 1 GIF89a: 30 controls before one image (29 findings), then 20 images of 2 x 1 with
    # reserved bits set (a warning and a finding each). A summary lists the first 16 of each
    # and counts them all; its flat row counts what the full line's does.
    from quarvel import _flat

    screen = b"GIF89a\x01\x00\x01\x00\x00\x00\x00"
    image = b",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x01\x44\x00"
    wide = b",\x00\x00\x00\x00\x02\x00\x01\x00\x18\x02\x01\x44\x00"
    gif = screen + b"!\xf9\x04\x00\x05\x00\x00\x00" * 30 + image + wide * 20 + b";"
    full = quarvel.scan(gif)
    summary = quarvel.scan(gif, summary=True)
    assert (len(full["findings"]), len(full["warnings"])) == (49, 20)
    assert summary["findings"] == full["findings"][:16]
    assert summary["warnings"] == full["warnings"][:16]
    assert summary["finding_counts"] == {"graphic_control_repeated": 29, "image_outside_screen": 20}
    assert summary["warning_count"] == 20
    rows = [dict(zip(_flat.NAMES, _flat.row_of(facts))) for facts in (full, summary)]
    assert [(row["warnings"], row["findings"]) for row in rows] == [(20, 49), (20, 49)]


def test_the_scan_releases_the_interpreter_lock(tmp_path):
    # The scan waits in open() of a FIFO until a Python thread opens it for writing; holding
    # the lock, it would wait for ever.
    fifo = tmp_path / "pipe.gif"
    os.mkfifo(fifo)
    data = (EXAMPLES / "still.gif").read_bytes()

    def write():
        with open(fifo, "wb") as out:
            out.write(data)

    writer = threading.Thread(target=write)
    writer.start()
    got = quarvel.scan(fifo)
    writer.join()
    assert got["status"] == 0 and got["bytes"] == len(data)


@pytest.mark.parametrize("jobs", [1, 3, 16])
def test_scan_many_yields_in_order_what_quarvel_json_writes(quarvel_json, tmp_path, jobs):
    files = gif_files()
    # Files that cannot be opened among them, in their place: their error objects.
    names = [str(path) for path in files]
    names[5:5] = [str(tmp_path / "missing.gif"), "/proc/self/mem"]
    names.append(str(tmp_path / "gone.gif"))
    lines, _ = program_lines(quarvel_json, names, "--summary")
    got = list(quarvel.scan_many(iter(names), jobs=jobs, summary=True))
    assert [ordered(item) for item in got] == [with_status(line) for line in lines]


def with_status(line):
    """quarvel-json's line as scan_many gives it: a file that could not be opened has the
    status that quarvel-json's run gives it."""
    facts = parsed(line)
    if "status" not in json.loads(line):
        facts.append(("status", quarvel.STATUS_READ_FAILED))
    return facts


def test_scan_many_gives_a_directory_its_error(tmp_path):
    # quarvel-json walks a directory it is given; scan_many scans files, and a directory is
    # a file that cannot be opened.
    assert list(quarvel.scan_many([tmp_path])) == [
        {"path": str(tmp_path), "error": os.strerror(errno.EISDIR), "status": 6}]


def test_scan_many_reports_an_unreadable_directory_as_quarvel_json_does(quarvel_json):
    # Each in a process of a user who may not read the directory (root may read any), in a
    # directory of /tmp that the user may reach (pytest's own are the test's user's alone).
    if os.geteuid() == 0 and shutil.which("setpriv") is None:
        pytest.skip("root, and no setpriv to run as another user")
    user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] \
        if os.geteuid() == 0 else []
    base = pathlib.Path(tempfile.mkdtemp(prefix="quarvel_locked_"))
    locked = base / "locked"
    try:
        base.chmod(0o755)
        locked.mkdir(mode=0o000)
        script = ("import json, sys, quarvel\n"
                  "print(json.dumps(list(quarvel.scan_many(sys.argv[1:]))))")
        run = subprocess.run([*user, sys.executable, "-c", script, str(locked)],
                             capture_output=True, check=False, cwd=base,
                             env=python_environment())
        program = subprocess.run([*user, os.path.abspath(quarvel_json), "--no-progress",
                                  str(locked)], capture_output=True, check=False, cwd=base)
    finally:
        locked.chmod(0o700)
        shutil.rmtree(base)
    assert run.returncode == 0, run.stderr.decode()
    assert program.returncode == 6
    assert ordered(json.loads(run.stdout)) == [with_status(program.stdout)]
    assert json.loads(run.stdout)[0]["error"] == os.strerror(errno.EACCES)


def test_scan_many_raises_what_is_no_path_in_its_turn():
    still = EXAMPLES / "still.gif"
    results = quarvel.scan_many([still, still, b"not a path", still], jobs=2)
    assert next(results)["status"] == 0
    assert next(results)["status"] == 0
    with pytest.raises(TypeError):
        next(results)


@pytest.mark.parametrize("one", ["a.gif", b"a.gif", bytearray(b"a.gif"),
                                 pathlib.Path("a.gif")], ids=["str", "bytes", "bytearray",
                                                              "PathLike"])
def test_scan_many_refuses_one_path_for_a_list_of_them(one):
    # A str is an iterable of characters, each of which would be scanned as a file.
    with pytest.raises(TypeError, match=r"scan_many\(\[path\]\)"):
        quarvel.scan_many(one)


@pytest.mark.parametrize("call", [lambda: quarvel.scan(EXAMPLES / "still.gif", color=True),
                                  lambda: quarvel.scan_many([], sumary=True)],
                         ids=["scan", "scan_many"])
def test_an_unknown_keyword_is_named_by_the_function_called(call):
    with pytest.raises(TypeError) as raised:
        call()
    assert "unexpected keyword argument" in str(raised.value)
    assert str(raised.value).startswith(("scan()", "scan_many()")), raised.value


@pytest.mark.parametrize("jobs", [1, 4])
def test_scan_many_takes_an_endless_iterable_a_bounded_number_ahead(jobs):
    taken = 0

    def endless():
        nonlocal taken
        while True:
            taken += 1
            yield EXAMPLES / "still.gif"

    results = quarvel.scan_many(endless(), jobs=jobs, summary=True)
    assert [facts["status"] for facts in itertools.islice(results, 1000)] == [0] * 1000
    assert taken <= 1000 + 512 * jobs
    results.close()


def test_scan_many_refuses_a_wrong_number_of_jobs():
    for jobs in (0, -1, 2.5):
        with pytest.raises(ValueError):
            quarvel.scan_many([], jobs=jobs)
    assert list(quarvel.scan_many([], jobs=2)) == []


def test_the_walk_for_quarvel_dask_is_quarvel_jsons(quarvel_json, tmp_path):
    # quarvel-dask's client finds its names with quarvel-json's walk, in partitions: the
    # names in its order, each partition full but the last, what it cannot read with its
    # words; what the taker raises ends the walk and comes out where it was started.
    from quarvel import _quarvel

    tree = tmp_path / "tree"
    (tree / "b").mkdir(parents=True)
    for name in ("c.gif", "a.GIF", "b/x.gif", "notes.txt"):
        (tree / name).write_bytes((EXAMPLES / "still.gif").read_bytes())
    os.symlink("loop.gif", tree / "loop.gif")
    os.symlink("..", tree / "b" / "up")
    process = subprocess.run([quarvel_json, "--no-progress", "-r", str(tree)],
                             capture_output=True, check=False)
    expected = [os.fsencode(json.loads(line)["path"]) for line in process.stdout.splitlines()]
    assert len(expected) == 4
    partitions = []
    finder = _quarvel.partition_finder(True, 3, lambda names, errors: partitions.append(
        (names, errors)))
    finder.add_paths([os.fsencode(str(tree))])
    finder.finish()
    assert [names.count(b"\0") for names, _ in partitions] == [3, 1]
    assert b"".join(names for names, _ in partitions).split(b"\0")[:-1] == expected
    loop = expected.index(os.fsencode(str(tree / "loop.gif")))
    assert partitions[loop // 3][1] == [(loop % 3, os.strerror(errno.ELOOP))]

    class enough(Exception):
        pass

    taken = []

    def take(names, errors):
        taken.append(names)
        raise enough()

    finder = _quarvel.partition_finder(True, 1, take)
    with pytest.raises(enough):
        finder.add_paths([os.fsencode(str(tree))])
    assert len(taken) == 1


class keeping(io.RawIOBase):
    """A file object that keeps what its readinto() is lent, as a wrapper or a cache might:
    each view, or what `keep` makes of it; `then` says how each call ends."""

    def __init__(self, data, keep=lambda view: view, then="count"):
        self.stream, self.keep, self.then, self.kept = io.BytesIO(data), keep, then, []

    def readable(self):
        return True

    def readinto(self, buffer):
        count = self.stream.readinto(buffer)
        self.kept.append(self.keep(buffer))
        if self.then == "raise":
            raise ConnectionResetError("the upload broke off")
        if self.then == "None":
            return None
        if self.then == "too many":
            return len(buffer) + 1
        return count


@pytest.mark.parametrize("then,raised", [("count", None), ("raise", ConnectionResetError),
                                         ("None", ValueError), ("too many", ValueError)])
def test_a_view_of_the_scans_buffer_kept_past_readinto_is_released(then, raised):
    data = (EXAMPLES / "animation.gif").read_bytes()
    file = keeping(data, then=then)
    if raised is None:
        assert quarvel.scan(file)["bytes"] == len(data)
    else:
        with pytest.raises(raised):
            quarvel.scan(file)
    assert file.kept
    for view in file.kept:
        # len() reads no byte of the buffer: before the release it would answer.
        with pytest.raises(ValueError, match="released"):
            len(view)


def test_what_a_file_object_makes_of_the_buffer_outlives_the_scan():
    # A slice of the view lent, or an array made over it, holds the buffer itself: after the
    # scan its bytes are still the ones read there. In a process of its own, which memory that
    # has been freed would end.
    script = """if True:
        import ctypes, sys, quarvel
        from test_scan import keeping
        data = open(sys.argv[1], "rb").read()
        for keep in (lambda view: view[:4], lambda view: (ctypes.c_char * 4).from_buffer(view)):
            file = keeping(data, keep)
            assert quarvel.scan(file)["bytes"] == len(data)
            del file.stream
            quarvel.scan(b"GIF89a" + bytes(200000))  # memory freed would be used again
            assert bytes(file.kept[0]) == data[:4], bytes(file.kept[0])
        print("kept")
    """
    run = subprocess.run([sys.executable, "-c", script, str(EXAMPLES / "animation.gif")],
                         capture_output=True, env=python_environment(TESTS), check=False)
    assert run.returncode == 0 and run.stdout == b"kept\n", run.stderr.decode()


def test_an_mmap_is_read_as_bytes_from_its_start_and_not_moved(quarvel_json):
    path = EXAMPLES / "animation.gif"
    (line,), _ = program_lines(quarvel_json, [path])
    with open(path, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as memory:
        memory.seek(7)
        for _ in range(2):
            assert ordered(quarvel.scan(memory, path=str(path))) == parsed(line)
            assert memory.tell() == 7


def names_of(lines):
    """The names of quarvel-json's lines, as bytes."""
    return [bytes(facts["path_bytes"]) if "path_bytes" in facts else os.fsencode(facts["path"])
            for facts in map(json.loads, lines)]


@pytest.mark.parametrize("null", [False, True], ids=["lines", "NUL-separated"])
def test_the_names_reader_is_quarvel_jsons(quarvel_json, tmp_path, null):
    # A names list read by quarvel-json's own reader gives the names that quarvel-json names
    # its lines with, in their order: an empty name passed over, a line's "\r" kept, a name
    # with a NUL (in a list of lines) given with the words of its error; read in pieces of any
    # size, the same. Walked as quarvel-dask's client walks it, in partitions (its names, or
    # the list read by the finder itself), and scanned as its workers scan them, the same lines
    # as quarvel-json's, byte for byte.
    from quarvel import _quarvel

    still = (EXAMPLES / "still.gif").read_bytes()
    root = os.fsencode(tmp_path) + b"/"
    (tmp_path / "d").mkdir()
    for name in (b"a.gif", b"b\r", b"d/c.gif", b"\xe9t\xe9.gif"):  # the last not UTF-8
        with open(root + name, "wb") as file:
            file.write(still)
    separator = b"\0" if null else b"\n"
    names = [root + b"a.gif", root + b"b\r", root + b"missing.gif", root + b"d",
             root + b"\xe9t\xe9.gif", root + b"a.gif"]
    if not null:
        names[2:2] = [root + b"a.gif\0junk", root + b"d\0x", b"\0"]
    data = separator + separator.join(names[:3]) + separator * 2 + \
        separator.join(names[3:]) + separator
    listed = tmp_path / "list"
    listed.write_bytes(data)
    process = subprocess.run([quarvel_json, "--no-progress", *(["-0"] if null else []),
                              "--files-from", str(listed)], capture_output=True, check=False)
    assert process.returncode == 6, process.stderr
    lines = process.stdout.splitlines(keepends=True)
    walked = [root + b"d/c.gif"]  # the directory's GIFs, in its place
    expected = names[:names.index(root + b"d")] + walked + names[names.index(root + b"d") + 1:]
    assert names_of(lines) == expected

    got, errors = _quarvel.read_names(data, null)
    assert got == names
    unnamable = [index for index, name in enumerate(names) if b"\0" in name]
    assert errors == [(index, os.strerror(errno.EINVAL)) for index in unnamable]
    for index, words in errors:
        assert json.loads(lines[expected.index(names[index])]) == {
            "path": os.fsdecode(names[index]), "error": words}
    for piece in range(1, len(data) + 1):
        reader = _quarvel.names_reader(null)
        pieces = [reader.read(data[at:at + piece]) for at in range(0, len(data), piece)]
        pieces.append(reader.end())
        assert [name for found, _ in pieces for name in found] == names, piece
        assert [(found[index], words) for found, errors in pieces
                for index, words in errors] == [(names[i], words) for i, words in errors]

    for given in ("names", "list"):
        partitions = []
        finder = _quarvel.partition_finder(False, 2, lambda found, errors: partitions.append(
            (found, errors)))
        if given == "names":
            finder.add_names(got)
        else:
            with open(listed, "rb") as file:
                assert finder.add_list(file.fileno(), null) == 0
        finder.finish()
        scanned = b""
        for found, errors in partitions:
            found = found.split(b"\0")[:-1]
            scanned += _quarvel.lines_of_paths(found, found, 0, errors)[0]
        assert scanned == process.stdout, given
    # A list that cannot be read: the errno value of its read, as quarvel-json says it.
    directory = os.open(tmp_path, os.O_RDONLY)
    try:
        assert finder.add_list(directory, null) == errno.EISDIR
    finally:
        os.close(directory)


def test_a_name_with_a_nul_is_a_file_that_cannot_be_opened(quarvel_json):
    # Not the file of the name before the NUL: scan raises as for any file it cannot open,
    # scan_many gives the object quarvel-json writes for it.
    name = str(EXAMPLES / "still.gif") + "\0junk"
    with pytest.raises(OSError) as raised:
        quarvel.scan(name)
    assert raised.value.errno == errno.EINVAL and raised.value.filename == name
    process = subprocess.run([quarvel_json, "--no-progress", "--files-from", "-"],
                             input=os.fsencode(name) + b"\n", capture_output=True, check=False)
    assert process.returncode == 6
    assert [ordered(facts) for facts in quarvel.scan_many([name, pathlib.Path(name)])] == \
        [with_status(process.stdout)] * 2
