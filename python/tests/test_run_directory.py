"""quarvel-dask's run directory alone, without a cluster: which directories a run takes, what a
--resume keeps of a run before, and the merged file."""
import fcntl
import hashlib
import json
import os

import pytest

from quarvel._run_directory import run_directory
from quarvel._statuses import NOT_WRITTEN, USAGE, failure


def manifest(**changed):
    """A manifest as a run writes it, of a run that has found its names."""
    return {"format": 2, "names": "ab" * 32, "files": 3, "partition": 2, "options": 0,
            "csv": False, "here": "/", **changed}


def digest(data):
    return hashlib.sha256(data).hexdigest()


def refusal(path, resume, recorded):
    with pytest.raises(failure) as raised:
        run_directory(str(path), resume, recorded).open()
    return raised.value.status, str(raised.value)


def test_a_new_run_takes_its_directory_and_records_each_partition_whole(tmp_path):
    run = tmp_path / "made" / "run"
    directory = run_directory(str(run), False, manifest())
    directory.open()
    assert json.loads((run / "manifest.json").read_text()) == manifest()
    assert (run / "attempt").read_text() == directory.attempt and len(directory.attempt) == 32
    assert (run / "done").read_bytes() == b""

    # A worker that wrote its partition itself hands back no text (None).
    first, second = b'{"path":"a"}\n', b'{"path":"b"}\n'
    directory.record(1, second, 1, digest(second))
    (run / "part-000000.jsonl").write_bytes(first)
    directory.record(0, None, 0, digest(first))
    assert (run / "part-000001.jsonl").read_bytes() == second
    assert (run / "done").read_text() == f"1 1 {digest(second)}\n0 0 {digest(first)}\n"
    assert directory.done == {1: 1, 0: 0}
    assert sorted(os.listdir(run)) == ["attempt", "done", "lock", "manifest.json",
                                       "part-000000.jsonl", "part-000001.jsonl"]

    # While it works there, no other run takes the directory, nor a --resume of it.
    for resume in (False, True):
        assert refusal(run, resume, manifest()) == (
            USAGE, f"{run}: another run is working in it")


@pytest.mark.parametrize("files, resume, recorded, status, words", [
    ({"notes.txt": b"mine"}, False, manifest(),
     USAGE, "not empty (it holds notes.txt); name a new directory, or --resume a run"),
    # A run's files, of a run that had found all its names: it is resumed, not begun again.
    ({"manifest.json": json.dumps(manifest()).encode(), "done": b""}, False, manifest(),
     USAGE, "not empty (it holds done); name a new directory, or --resume a run"),
    ({"part-000000.jsonl": b"{}\n"}, False, manifest(),
     USAGE, "not empty (it holds part-000000.jsonl); name a new directory, or --resume a run"),
    (None, True, manifest(), USAGE, "no run to resume there"),
    ({}, True, manifest(), USAGE, "no run to resume there (no manifest.json)"),
    ({"manifest.json": b"[1, 2]"}, True, manifest(),
     USAGE, "no run to resume there (no manifest.json)"),
    ({"manifest.json": json.dumps(manifest()).encode()}, True, manifest(options=1),
     USAGE, "a run of other inputs or options (options differ); name the same ones to resume it"),
    ({"manifest.json": json.dumps(manifest()).encode()}, True, manifest(names="cd" * 32),
     USAGE, "a run of other inputs or options (names differ); name the same ones to resume it"),
    ({"manifest.json": json.dumps(manifest()).encode()}, True, manifest(csv=True),
     USAGE, "a run of other inputs or options (csv differ); name the same ones to resume it"),
])
def test_a_directory_that_is_not_one_to_use_is_refused(tmp_path, files, resume, recorded,
                                                        status, words):
    run = tmp_path / "run"
    if files is not None:
        run.mkdir()
        for name, data in files.items():
            (run / name).write_bytes(data)
    assert refusal(run, resume, recorded) == (status, f"{run}: {words}")
    if files is None:
        assert not run.exists()
    else:
        assert {name: (run / name).read_bytes() for name in files} == files


def test_a_directory_that_cannot_be_made_ends_the_run_as_output_not_written(tmp_path):
    (tmp_path / "file").write_bytes(b"")
    status, words = refusal(tmp_path / "file" / "run", False, manifest())
    assert status == NOT_WRITTEN and words.startswith(f"{tmp_path / 'file' / 'run'}: ")


def test_a_run_that_stopped_before_it_had_its_names_is_begun_again(tmp_path):
    # Its client stopped while the walk ran: a manifest without names, perhaps a partition
    # that a worker had put in place, and a manifest being written; a new run or a --resume
    # clears them all away and begins again.
    for resume in (False, True):
        run = tmp_path / f"run-{resume}"
        run.mkdir()
        (run / "manifest.json").write_text(json.dumps(manifest(names=None, files=None)))
        (run / "part-000000.jsonl").write_bytes(b"{}\n")
        (run / "done").write_text("0 0 " + digest(b"{}\n") + "\n")
        (run / f"manifest.json.{'0' * 32}.tmp").write_bytes(b"{")
        directory = run_directory(str(run), resume, manifest())
        directory.open()
        assert directory.done == {}
        assert sorted(os.listdir(run)) == ["attempt", "done", "lock", "manifest.json"]
        assert (run / "done").read_bytes() == b""
        assert json.loads((run / "manifest.json").read_text()) == manifest()
    # Only the manifest being written, of a run stopped at its first write.
    run = tmp_path / "first-write"
    run.mkdir()
    (run / f"manifest.json.{'1' * 32}.tmp").write_bytes(b"")
    run_directory(str(run), False, manifest()).open()
    assert sorted(os.listdir(run)) == ["attempt", "done", "lock", "manifest.json"]


def test_a_resume_keeps_the_partitions_listed_whole_and_nothing_else(tmp_path):
    run = tmp_path / "run"
    run.mkdir()
    (run / "manifest.json").write_text(json.dumps(manifest()))
    whole, changed, unlisted = b'{"path":"a"}\n', b'{"path":"b"}\n', b'{"path":"c"}\n'
    (run / "part-000000.jsonl").write_bytes(whole)
    (run / "part-000001.jsonl").write_bytes(changed + b"more")
    (run / "part-000002.jsonl").write_bytes(unlisted)
    (run / f"part-000003.jsonl.{'2' * 32}.tmp").write_bytes(b"half")
    ledger = (f"0 1 {digest(whole)}\n"
              f"1 0 {digest(changed)}\n"  # its file is no longer what was recorded
              "x 0 00\n"                  # not an entry
              "4 6\n"                     # no digest
              f"5 0 {digest(whole)}\n"    # no file
              f"2 6 {digest(unlisted)[:20]}")  # cut short by a client that died writing it
    (run / "done").write_text(ledger)
    directory = run_directory(str(run), True, manifest())
    directory.open()
    assert directory.done == {0: 1}
    assert sorted(os.listdir(run)) == ["attempt", "done", "lock", "manifest.json",
                                       "part-000000.jsonl", "part-000001.jsonl",
                                       "part-000002.jsonl"]
    # The entry cut short is ended, so that the next one stands on a line of its own.
    directory.record(2, unlisted, 6, digest(unlisted))
    assert (run / "done").read_text() == ledger + f"\n2 6 {digest(unlisted)}\n"
    assert directory.done == {0: 1, 2: 6}
    # And the attempt before no longer works in it (a worker of it puts nothing in place).
    assert (run / "attempt").read_text() == directory.attempt


def test_a_resume_takes_the_attempt_and_lets_the_attempts_file_go(tmp_path):
    # A worker takes the attempt's file shared to put a partition in place: an attempt that
    # kept it exclusive once begun would stop every worker of its own from writing.
    run = tmp_path / "run"
    first = run_directory(str(run), False, manifest())
    first.open()
    os.close(first.lock)
    second = run_directory(str(run), True, manifest())
    second.open()
    assert second.attempt != first.attempt
    assert (run / "attempt").read_text() == second.attempt
    descriptor = os.open(run / "attempt", os.O_RDONLY)
    try:
        fcntl.flock(descriptor, fcntl.LOCK_SH | fcntl.LOCK_NB)  # nothing of the run holds it
    finally:
        os.close(descriptor)


@pytest.mark.parametrize("csv, parts, merged", [
    (False, [b'{"path":"a"}\n{"path":"b"}\n', b'{"path":"c"}\n', b""],
     b'{"path":"a"}\n{"path":"b"}\n{"path":"c"}\n'),
    # Every partition of CSV has its header; the merged file has the first one alone.
    (True, [b"path,status\r\na,0\r\n", b"path,status\r\nb,1\r\nc,0\r\n", b"path,status\r\n"],
     b"path,status\r\na,0\r\nb,1\r\nc,0\r\n"),
])
def test_the_merged_file_joins_the_partitions_in_order(tmp_path, csv, parts, merged):
    run = tmp_path / "run"
    directory = run_directory(str(run), False, manifest(csv=csv))
    directory.open()
    for index in reversed(range(len(parts))):
        directory.record(index, parts[index], 0, digest(parts[index]))
    suffix = "csv" if csv else "jsonl"
    assert sorted(name for name in os.listdir(run) if name.startswith("part-")) == [
        f"part-{index:06d}.{suffix}" for index in range(len(parts))]
    directory.merge(str(tmp_path / "merged"), len(parts))
    assert (tmp_path / "merged").read_bytes() == merged
    assert sorted(os.listdir(tmp_path)) == ["merged", "run"]


def test_a_merged_file_that_cannot_be_written_leaves_nothing_behind(tmp_path):
    directory = run_directory(str(tmp_path / "run"), False, manifest())
    directory.open()
    directory.record(0, b"{}\n", 0, digest(b"{}\n"))
    with pytest.raises(failure) as raised:
        directory.merge(str(tmp_path / "absent" / "merged"), 1)
    assert raised.value.status == NOT_WRITTEN
    assert str(raised.value) == f"{tmp_path / 'absent' / 'merged'}: No such file or directory"
    # A partition missing from the directory: the merged file is not put in place.
    with pytest.raises(failure) as raised:
        directory.merge(str(tmp_path / "merged"), 2)
    assert raised.value.status == NOT_WRITTEN
    assert sorted(os.listdir(tmp_path)) == ["run"]
