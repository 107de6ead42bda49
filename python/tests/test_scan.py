"""quarvel.scan and quarvel.scan_many against quarvel-json's own lines: every kind of input on
every example and corpus file, with each option; the errors; the order of scan_many."""
import errno
import io
import json
import os
import pathlib
import subprocess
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


def every_kind(path):
    """(kind, source, path keyword) for each way of handing scan the file at `path`."""
    data = path.read_bytes()
    name = str(path)
    return [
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
    assert [ordered(item) for item in got] == [parsed(line) for line in lines]


def test_scan_many_gives_a_directory_its_error(tmp_path):
    # quarvel-json walks a directory it is given; scan_many scans files, and a directory is
    # a file that cannot be opened.
    assert list(quarvel.scan_many([tmp_path])) == [
        {"path": str(tmp_path), "error": os.strerror(errno.EISDIR)}]


def test_scan_many_raises_what_is_no_path_in_its_turn():
    still = EXAMPLES / "still.gif"
    results = quarvel.scan_many([still, still, b"not a path", still], jobs=2)
    assert next(results)["status"] == 0
    assert next(results)["status"] == 0
    with pytest.raises(TypeError):
        next(results)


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
