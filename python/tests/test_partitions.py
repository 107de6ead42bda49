"""The names a quarvel-dask run scans, alone, without a cluster: quarvel-json's walk cut into
partitions, held to the names quarvel-json itself prints, and the digest that proves them the
same on --resume."""
import hashlib
import json
import shutil
import subprocess
import types

import pytest

from conftest import EXAMPLES
from quarvel._partitions import digest_of_partitions, partitions_of
from quarvel._statuses import failure


def options(paths, files_from=None, null=False, recursive=True):
    return types.SimpleNamespace(paths=paths, files_from=files_from, null=null,
                                 recursive=recursive)


def taken(chosen, size):
    found = partitions_of(chosen, size)
    try:
        return list(found)
    finally:
        found.close()


def printed(quarvel_json, chosen, cwd):
    """quarvel-json's objects over the same names, in its order."""
    argv = [quarvel_json, "--no-progress", *(["-r"] if chosen.recursive else [])]
    if chosen.files_from is not None:
        argv += ["--files-from", chosen.files_from] + (["-0"] if chosen.null else [])
    process = subprocess.run(argv + chosen.paths, capture_output=True, cwd=cwd, check=False)
    return [json.loads(line) for line in process.stdout.splitlines()]


@pytest.fixture
def tree(tmp_path):
    for place, example in (("t/a/x.gif", "animation"), ("t/b/Y.GIF", "still"),
                           ("t/c/d/e.gif", "still"), ("t/z.gif", "animation"),
                           ("t/notes.txt", "still")):
        (tmp_path / place).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(EXAMPLES / f"{example}.gif", tmp_path / place)
    return tmp_path


@pytest.mark.parametrize("size", [1, 2, 3, 100])
@pytest.mark.parametrize("chosen, listed", [
    (options(["t"]), None),
    (options(["t"], recursive=False), None),
    (options(["t/z.gif", "missing.gif", "t/b"]), None),
    # A name that no file can have (a NUL byte in a line) has its place, empty, and its error.
    (options(["t/b"], "list"), b"t/z.gif\nmissing.gif\nbad\0name.gif\nt/a/x.gif\n"),
    (options([], "list", null=True), b"t/z.gif\0t/c\0\0t/a/x.gif\0"),
])
def test_the_partitions_hold_quarvel_jsons_names_in_its_order(quarvel_json, tree, monkeypatch,
                                                              chosen, listed, size):
    monkeypatch.chdir(tree)
    if listed is not None:
        (tree / "list").write_bytes(listed)
    partitions = taken(chosen, size)
    expected = printed(quarvel_json, chosen, tree)
    assert expected, "quarvel-json printed nothing"

    names, errors = [], {}
    for part, (blob, part_errors) in enumerate(partitions):
        assert blob.endswith(b"\0")
        part_names = blob.split(b"\0")[:-1]
        # Consecutive names, every partition full but the last.
        assert len(part_names) == size or (part == len(partitions) - 1
                                           and 0 < len(part_names) <= size)
        for index, words, *name in part_errors:
            if name:
                assert part_names[index] == b""
            errors[len(names) + index] = (words, name[0] if name else None)
        names += part_names
    for index, (words, name) in errors.items():
        if name is not None:
            names[index] = name
    assert [name.decode() for name in names] == [line["path"] for line in expected]
    # The walk's errors are quarvel-json's error objects; a file it could not open is the
    # scan's to find, on the worker.
    for index, line in enumerate(expected):
        if index in errors:
            assert line.get("error") == errors[index][0], line

    hexdigest, files = digest_of_partitions(partitions)
    assert files == len(expected)
    assert hexdigest == hashlib.sha256(b"".join(blob for blob, _ in partitions)).hexdigest()


def test_a_names_list_that_cannot_be_opened_ends_the_walk_with_status_6(tmp_path,
                                                                      monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(failure) as raised:
        taken(options([], "absent"), 2)
    assert (raised.value.status, str(raised.value)) == (
        6, "absent: No such file or directory")
