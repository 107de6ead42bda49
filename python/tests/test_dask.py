"""quarvel.dask and quarvel-dask on a local cluster of worker processes, against quarvel-json's
own lines: bags over local files and memory://, the flat dataframe, and the command's runs (a
killed worker, two runs at once, a reused directory, --resume after a killed client, a
scheduler that cannot be reached, a cluster that fails)."""
import errno
import itertools
import json
import logging
import os
import shutil
import signal
import subprocess
import threading
import time

import pytest

distributed = pytest.importorskip("distributed")
fsspec = pytest.importorskip("fsspec")
pytest.importorskip("pandas")

import quarvel  # noqa: E402
import quarvel.dask  # noqa: E402
from conftest import CORPUS, EXAMPLES, gif_files, ordered, parsed, program_lines  # noqa: E402

WORKERS = 3
RUN_LIMIT = 120  # seconds for one run of quarvel-dask, a guard against a hang only
# The tests' clusters listen on the loopback interface alone, their HTTP servers too.
LOOPBACK = {"host": "127.0.0.1", "dashboard_address": "127.0.0.1:0",
            "worker_dashboard_address": "127.0.0.1:0", "scheduler_kwargs": {"dashboard": False}}


@pytest.fixture(scope="module")
def cluster():
    import dask

    # A worker killed by a test is started again by its nanny; the cluster would close that
    # nanny for good if, a while (lost-worker-timeout) after one death, the worker were away
    # again, in the moment of a later death.
    with dask.config.set({"distributed.deploy.lost-worker-timeout": "1 day"}):
        local = distributed.LocalCluster(n_workers=WORKERS, threads_per_worker=1,
                                         processes=True, silence_logs=logging.CRITICAL,
                                         **LOOPBACK)
        client = distributed.Client(local)
        yield client, local.scheduler_address
        client.close()
        local.close()


@pytest.fixture(scope="module")
def quarvel_dask():
    program = os.environ.get("QUARVEL_DASK")
    if not program:
        pytest.skip("QUARVEL_DASK names no quarvel-dask (run the tests through ctest)")
    return program


def with_status(line):
    """quarvel-json's object of `line` as read_gifs gives it: a file that could not be opened
    has the status that quarvel-json's run gives it, as in quarvel.scan_many."""
    facts = json.loads(line)
    facts.setdefault("status", 6)
    return ordered(facts)


def with_path(line, path):
    """quarvel-json's object of `line` as it would be for a file named `path`."""
    facts = json.loads(line)
    facts["path"] = path
    return ordered(facts)


def test_read_gifs_over_local_files(cluster, quarvel_json):
    files = gif_files()
    lines, _ = program_lines(quarvel_json, files)
    got = quarvel.dask.read_gifs([str(path) for path in files], files_per_partition=37)
    assert got.npartitions == (len(files) + 36) // 37
    assert [ordered(facts) for facts in got.compute()] == [with_status(line) for line in lines]
    # A glob, expanded where it is given, in order of names.
    globbed = quarvel.dask.read_gifs(str(EXAMPLES / "*.gif"), summary=True)
    examples = sorted(EXAMPLES.glob("*.gif"))
    lines, _ = program_lines(quarvel_json, examples, "--summary")
    assert [ordered(facts) for facts in globbed.compute()] == [with_status(line) for line in lines]


def test_read_gifs_makes_relative_paths_absolute_where_they_are_given(cluster, quarvel_json,
                                                                      monkeypatch):
    monkeypatch.chdir(EXAMPLES)
    got = quarvel.dask.read_gifs(["still.gif", "missing.gif", "animation.gif"]).compute()
    absolute = [EXAMPLES / "still.gif", EXAMPLES / "missing.gif", EXAMPLES / "animation.gif"]
    lines, _ = program_lines(quarvel_json, absolute)
    assert [ordered(facts) for facts in got] == [with_status(line) for line in lines]


def fill_memory(files):
    import fsspec

    memory = fsspec.filesystem("memory")
    for name, data in files.items():
        with memory.open(name, "wb") as out:
            out.write(data)
    return len(files)


def empty_memory(names):
    import fsspec

    memory = fsspec.filesystem("memory")
    for name in names:
        if memory.exists(name):
            memory.rm(name)


@pytest.mark.filterwarnings("ignore:Running on a single-machine scheduler:UserWarning")
@pytest.mark.parametrize("scheduler", ["the cluster", "processes", "threads"])
def test_read_gifs_over_memory(cluster, quarvel_json, scheduler):
    # Each process has its memory file system of its own: the files are in this one alone,
    # where read_gifs is called, and each worker's holds other bytes under the same names.
    client, _ = cluster
    sources = gif_files()[:40]
    files = {f"/gifs/{index:03d}.gif": path.read_bytes() for index, path in enumerate(sources)}
    fill_memory(files)
    decoys = {name: (EXAMPLES / "still.gif").read_bytes() for name in files}
    assert set(client.run(fill_memory, decoys).values()) == {len(files)}
    try:
        lines, _ = program_lines(quarvel_json, sources)
        expected = [with_path(line, f"memory://{name}") for line, name in zip(lines, files)]
        computed = {"the cluster": {}, "processes": {"scheduler": "processes"},
                    "threads": {"scheduler": "threads"}}[scheduler]
        got = quarvel.dask.read_gifs("memory://gifs/*.gif", files_per_partition=9)
        assert [ordered(facts) for facts in got.compute(**computed)] == expected
        # A name that is not there gets its error object in its place.
        names = ["memory://gifs/000.gif", "memory://gifs/missing.gif"]
        got = quarvel.dask.read_gifs(names).compute(**computed)
        assert ordered(got[0]) == expected[0]
        assert got[1] == {"path": "memory:///gifs/missing.gif",
                          "error": os.strerror(errno.ENOENT), "status": 6}
    finally:
        empty_memory(files)
        client.run(empty_memory, list(files))


@pytest.mark.parametrize("nothing", [[], (), "*.gif"], ids=["list", "tuple", "glob"])
def test_read_gifs_of_nothing_is_an_empty_bag(cluster, tmp_path, nothing):
    if nothing == "*.gif":
        nothing = str(tmp_path / nothing)
    bag = quarvel.dask.read_gifs(nothing, summary=True)
    assert bag.compute() == []
    frame = quarvel.dask.to_dataframe(bag)
    assert len(frame.compute()) == 0
    assert list(frame.columns) == [name for name, _ in quarvel.dask.COLUMNS]


def test_read_gifs_walks_a_local_directory_as_quarvel_json_does(quarvel_json):
    # Run by a user who may not read one of its directories (root may read any), in a
    # directory of /tmp that the user may reach (pytest's own are the test's user's alone):
    # the names in the order of quarvel-json's walk, and an error object where it has one, for
    # the directory it cannot read and for a link that loops.
    import pathlib
    import sys
    import tempfile

    if os.geteuid() == 0 and shutil.which("setpriv") is None:
        pytest.skip("root, and no setpriv to run as another user")
    user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] \
        if os.geteuid() == 0 else []
    base = pathlib.Path(tempfile.mkdtemp(prefix="quarvel_locked_"))
    tree = base / "tree"
    try:
        base.chmod(0o755)
        for place in ("a", "a-b.gif", "a/x.gif", "b/c/y.GIF", "z.gif"):
            if place.lower().endswith(".gif"):
                (tree / place).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy(EXAMPLES / "animation.gif", tree / place)
            else:
                (tree / place).mkdir(parents=True)
        os.symlink("loop.gif", tree / "loop.gif")
        (tree / "locked").mkdir(mode=0o000)
        script = ("import json, sys, quarvel.dask\n"
                  "print(json.dumps(quarvel.dask.read_gifs(sys.argv[1], files_per_partition=2)"
                  ".compute(scheduler='sync')))")
        run = subprocess.run([*user, sys.executable, "-c", script, str(tree)],
                             capture_output=True, check=False, cwd=base)
        program = subprocess.run([*user, os.path.abspath(quarvel_json), "--no-progress", "-r",
                                  str(tree)], capture_output=True, check=False, cwd=base)
    finally:
        (tree / "locked").chmod(0o700)
        shutil.rmtree(base)
    assert run.returncode == 0, run.stderr.decode()
    assert program.returncode == 6
    expected = [with_status(line) for line in program.stdout.splitlines()]
    assert [ordered(facts) for facts in json.loads(run.stdout)] == expected
    assert {"path": str(tree / "locked"), "error": os.strerror(errno.EACCES),
            "status": 6} in json.loads(run.stdout)


def test_read_gifs_refuses_what_it_cannot_do(cluster):
    with pytest.raises(ValueError):
        quarvel.dask.read_gifs(str(EXAMPLES / "*.gif"), files_per_partition=0)
    # An unknown keyword is named as read_gifs' own.
    with pytest.raises(TypeError, match=r"^read_gifs\(\) got an unexpected keyword argument"):
        quarvel.dask.read_gifs(str(EXAMPLES / "*.gif"), colours=True)
    if not hasattr(quarvel._quarvel, "json_verify"):
        with pytest.raises(NotImplementedError):
            quarvel.dask.read_gifs(str(EXAMPLES / "*.gif"), verify=True)


def expected_row(line):
    """The flat row of a quarvel-json line, worked out here from its members."""
    facts = json.loads(line)
    screen = facts.get("screen", {})
    count = (lambda value: len(value) if isinstance(value, list) else value)
    animation = facts.get("animation") or {}
    # A file that could not be opened has quarvel-json's exit status for it, 6.
    status = facts.get("status", 6 if "error" in facts else None)
    path_bytes = bytes(facts["path_bytes"]) if "path_bytes" in facts else None
    return {"path": facts["path"], "path_bytes": path_bytes, "status": status,
            "bytes": facts.get("bytes"),
            "version": facts.get("version"), "width": screen.get("width"),
            "height": screen.get("height"), "frames": animation.get("frames"),
            "images": count(facts.get("images")), "extensions": count(facts.get("extensions")),
            # A summary lists the first warnings and findings, and counts them all.
            "warnings": facts.get("warning_count", count(facts.get("warnings"))),
            "findings": (sum(facts["finding_counts"].values()) if "finding_counts" in facts
                         else count(facts.get("findings"))),
            "terminator": facts.get("terminator"), "duration_cs": animation.get("duration_cs"),
            "loop_count": animation.get("loop_count"), "lzw_faults": lzw_faults(facts),
            "read_error": facts.get("read_error"), "error": facts.get("error")}


def lzw_faults(facts):
    images = facts.get("images")
    if isinstance(images, list):
        if images and "lzw" in images[0]:
            return sum(1 for image in images if image["lzw"]["first_fault"] is not None)
        return None
    if isinstance(images, int):
        # A summary: one "lzw_" finding for each image at fault, each counted by its code.
        return sum(n for code, n in facts["finding_counts"].items() if code.startswith("lzw_"))
    return None


def test_to_dataframe_has_one_meta_for_every_partition(cluster, quarvel_json, tmp_path):
    # The first partition holds only files that cannot be opened: its columns are those of
    # the others all the same.
    (tmp_path / "file.gif").write_bytes(b"")
    names = [str(tmp_path / "gone-1.gif"), str(tmp_path / "gone-2.gif"),
             str(tmp_path / "file.gif" / "under-a-file.gif")]
    names += [str(path) for path in sorted(EXAMPLES.glob("*.gif"))]
    for summary, verify in ((False, False), (True, False), (False, True)):
        if verify and not hasattr(quarvel._quarvel, "json_verify"):
            continue
        bag = quarvel.dask.read_gifs(names, files_per_partition=3, summary=summary,
                                     verify=verify)
        frame = quarvel.dask.to_dataframe(bag)
        assert list(frame.columns) == [name for name, _ in quarvel.dask.COLUMNS]
        parts = [part.compute() for part in frame.partitions]
        for part in parts:
            assert part.dtypes.to_dict() == frame.dtypes.to_dict()
        first = parts[0]
        assert list(first["status"]) == [6] * 3 and first["images"].isna().all()
        assert list(first["error"]) == [os.strerror(errno.ENOENT)] * 2 + [
            os.strerror(errno.ENOTDIR)]
        whole = frame.compute()
        if verify:
            # animation.gif's second image makes more pixels than it holds.
            assert whole["lzw_faults"].sum() >= 1
        lines, _ = program_lines(quarvel_json, names[3:], *(["--summary"] if summary else []),
                                 *(["--verify"] if verify else []))
        for (_, row), line in zip(whole.iloc[3:].iterrows(), lines):
            expected = expected_row(line)
            for column, value in expected.items():
                got = row[column]
                assert (value is None and got is __import__("pandas").NA) or got == value, \
                    (column, row["path"])
    assert whole["images"].sum() == sum(expected_row(line)["images"] for line in lines)


# The command.

def run_command(program, *arguments, cwd=None):
    return subprocess.Popen([program, *arguments], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd)


def finished(process):
    try:
        out, errors = process.communicate(timeout=RUN_LIMIT)
    except subprocess.TimeoutExpired:
        process.kill()
        raise
    return process.returncode, errors.decode(errors="replace")


def corpus_list(tmp_path):
    """Every example and corpus file, a missing name among them, NUL-separated."""
    names = [os.fsencode(str(path)) for path in gif_files()]
    names.insert(len(names) // 2, os.fsencode(str(tmp_path / "missing.gif")))
    listed = tmp_path / "list"
    listed.write_bytes(b"".join(name + b"\0" for name in names))
    return listed, names


def poisoned_list(tmp_path):
    """corpus_list with a copy of an example, poison.gif, in its middle, whose scans a test
    makes fail; the list, its names and the copy's path."""
    listed, names = corpus_list(tmp_path)
    poison = tmp_path / "poison.gif"
    shutil.copy(EXAMPLES / "still.gif", poison)
    names.insert(len(names) // 2, os.fsencode(str(poison)))
    listed.write_bytes(b"".join(name + b"\0" for name in names))
    return listed, names, poison


def quarvel_alone(program, *arguments, names=None, cwd=None):
    process = subprocess.run([program, "--no-progress", *arguments], input=names,
                             capture_output=True, cwd=cwd, check=False)
    return process.stdout, process.returncode


def test_the_command_writes_what_quarvel_json_writes(cluster, quarvel_dask, quarvel_json,
                                                     tmp_path):
    _, address = cluster
    listed, names = corpus_list(tmp_path)
    expected = quarvel_alone(quarvel_json, "-0", "--files-from", "-", names=listed.read_bytes())
    merged = tmp_path / "merged.jsonl"
    status, errors = finished(run_command(
        quarvel_dask, "--scheduler", address, "--output", str(tmp_path / "run"), "--merged",
        str(merged), "-0", "--files-from", str(listed), "--partition", "25"))
    assert (merged.read_bytes(), status) == expected, errors
    parts = sorted((tmp_path / "run").glob("part-*.jsonl"))
    assert len(parts) == (len(names) + 24) // 25
    assert b"".join(part.read_bytes() for part in parts) == expected[0]
    # A tree walked as quarvel-json walks it, relative names written as given, in CSV too; a
    # link that loops gets the walk's words, a link back up is walked once, and a directory
    # in a names list is walked too.
    tree = tmp_path / "tree"
    shutil.copytree(EXAMPLES, tree / "examples")
    (tree / "examples" / "deeper").mkdir()
    shutil.copy(EXAMPLES / "still.gif", tree / "examples" / "deeper" / "UPPER.GIF")
    os.symlink("loop.gif", tree / "examples" / "loop.gif")
    os.symlink("..", tree / "examples" / "deeper" / "up")
    expected = quarvel_alone(quarvel_json, "-r", "examples", "nothere.gif", cwd=tree)
    assert b'"path":"examples/loop.gif","error":' in expected[0]
    status, errors = finished(run_command(
        quarvel_dask, "--scheduler", address, "--output", "run", "--merged", "all.jsonl", "-r",
        "examples", "nothere.gif", "--partition", "2", cwd=tree))
    assert ((tree / "all.jsonl").read_bytes(), status) == expected, errors
    (tree / "list").write_bytes(b"examples/deeper\nexamples/still.gif\n")
    listed = quarvel_alone(quarvel_json, "--files-from", "list", "examples/animation.gif",
                           cwd=tree)
    assert listed[0].count(b"\n") == 3
    status, errors = finished(run_command(
        quarvel_dask, "--scheduler", address, "--output", "listed", "--merged", "listed.jsonl",
        "--files-from", "list", "examples/animation.gif", cwd=tree))
    assert ((tree / "listed.jsonl").read_bytes(), status) == listed, errors
    status, errors = finished(run_command(
        quarvel_dask, "--scheduler", address, "--output", "csv-run", "--merged", "all.csv",
        "--csv", "-r", "examples", "nothere.gif", "--partition", "2", cwd=tree))
    assert status == expected[1], errors
    import pandas

    table = pandas.read_csv(tree / "all.csv", keep_default_na=False, dtype=str)
    assert list(table.columns) == [name for name, _ in quarvel.dask.COLUMNS]
    rows = [expected_row(line) for line in expected[0].splitlines()]
    assert list(table["path"]) == [row["path"] for row in rows]
    assert list(table["images"]) == ["" if row["images"] is None else str(row["images"])
                                     for row in rows]


@pytest.mark.parametrize("listed, null", [
    (b"examples/still.gif\0junk\nexamples/animation.gif\n", False),  # a name with a NUL
    (b"examples\0x\n\nexamples/still.gif\r\nexamples/still.gif", False),  # CR kept, no end
    (b"examples/animation.gif\0\0examples\0nothere.gif", True),  # -0: an empty name, a dir
])
def test_a_names_list_is_read_as_quarvel_json_reads_it(cluster, quarvel_dask, quarvel_json,
                                                       tmp_path, listed, null):
    # Through a pipe and from a file, by quarvel-json's own reader: the same names, the same
    # error object for a name that no file can have, the same line at its place.
    tree = tmp_path / "tree"
    shutil.copytree(EXAMPLES, tree / "examples")
    (tree / "list").write_bytes(listed)
    zero = ["-0"] if null else []
    expected = quarvel_alone(quarvel_json, *zero, "--files-from", "-", names=listed, cwd=tree)
    assert expected[0].count(b"\n") >= 2
    for source, given in (("-", listed), ("list", None)):
        run = f"run-{source}"
        process = subprocess.run(
            [quarvel_dask, "--scheduler", cluster[1], "--output", run, "--merged",
             f"{run}.jsonl", *zero, "--files-from", source, "--partition", "2"],
            input=given if given is not None else b"", capture_output=True, cwd=tree,
            timeout=RUN_LIMIT, check=False)
        assert ((tree / f"{run}.jsonl").read_bytes(), process.returncode) == expected, \
            process.stderr


def csv_field(value):
    """A value of expected_row as --csv writes it."""
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, bytes):
        return value.hex()
    return str(value)


def test_a_name_that_is_not_utf8_keeps_its_bytes_in_the_flat_columns(
        cluster, quarvel_dask, quarvel_json, tmp_path):
    # quarvel-json writes U+FFFD in "path" for each byte that is not UTF-8, and the name's
    # bytes in "path_bytes": the dataframe and the CSV keep them too, and every other column
    # as the line has it; a missing file of such a name as well.
    import pandas

    base = os.fsencode(str(tmp_path))
    names = [base + b"/caf\xe9.gif", base + b"/\xff\xfe-gone.gif", base + b"/plain.gif"]
    shutil.copy(EXAMPLES / "animation.gif", os.fsdecode(names[0]))
    shutil.copy(EXAMPLES / "still.gif", os.fsdecode(names[2]))
    lines, _ = program_lines(quarvel_json, names)
    rows = [expected_row(line) for line in lines]
    assert [row["path_bytes"] for row in rows] == [names[0], names[1], None]
    frame = quarvel.dask.to_dataframe(quarvel.dask.read_gifs(
        [os.fsdecode(name) for name in names], files_per_partition=2)).compute()
    assert [dict(zip(frame.columns, (None if value is pandas.NA else value for value in row)))
            for row in frame.itertuples(index=False)] == rows
    listed = tmp_path / "list"
    listed.write_bytes(b"".join(name + b"\0" for name in names))
    status, errors = finished(run_command(
        quarvel_dask, "--scheduler", cluster[1], "--output", str(tmp_path / "run"), "--csv",
        "--merged", str(tmp_path / "all.csv"), "-0", "--files-from", str(listed),
        "--partition", "2"))
    assert status == 6, errors
    table = pandas.read_csv(tmp_path / "all.csv", keep_default_na=False, dtype=str)
    assert list(table.columns) == [name for name, _ in quarvel.dask.COLUMNS]
    assert [list(row) for row in table.itertuples(index=False)] == [
        [csv_field(row[name]) for name, _ in quarvel.dask.COLUMNS] for row in rows]
    assert bytes.fromhex(table["path_bytes"][0]) == names[0]


class blocking_fifo:
    """A FIFO among the names: its scan waits in the worker until this side writes into it,
    so that a partition is known to be in the middle of its scan."""

    def __init__(self, path, data):
        self.path, self.data = path, data
        os.mkfifo(path)

    def wait_for_reader(self):
        """Waits until a scan has the FIFO open, and keeps it waiting; returns the writing
        end, which holds it."""
        deadline = time.monotonic() + RUN_LIMIT
        while time.monotonic() < deadline:
            try:
                return os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as error:
                if error.errno != errno.ENXIO:
                    raise
            time.sleep(0.02)
        raise AssertionError("no scan opened the FIFO")

    def reader_process(self, pids):
        for pid in pids:
            try:
                for fd in os.listdir(f"/proc/{pid}/fd"):
                    if os.readlink(f"/proc/{pid}/fd/{fd}") == str(self.path):
                        return pid
            except OSError:
                continue
        return None

    def wait_for_no_reader(self, pids):
        """Waits until none of the processes `pids` holds the FIFO open (its scan killed, or
        ended by the end of the file). A scan still waiting in open() holds no descriptor;
        it is the one served next."""
        deadline = time.monotonic() + RUN_LIMIT
        while self.reader_process(pids) is not None:
            assert time.monotonic() < deadline, "a scan keeps the FIFO open"
            time.sleep(0.02)

    def holders(self):
        """Whether any process but this one holds the FIFO open."""
        return self.reader_process(pid for pid in os.listdir("/proc")
                                   if pid.isdigit() and int(pid) != os.getpid())

    def serve(self, pids):
        """Feeds every scan that opens the FIFO from now on, each once, on a thread of its
        own, once no process of `pids` has it open."""
        self.wait_for_no_reader(pids)
        self.stopped = threading.Event()

        def feed():
            while not self.stopped.is_set():
                try:
                    out = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
                except OSError:
                    time.sleep(0.02)
                    continue
                try:
                    os.set_blocking(out, True)
                    os.write(out, self.data)
                    # A scan woken in open() has no descriptor yet: while this end is open it
                    # cannot reach the end of the file, so it is seen holding it before the wait
                    # below, which is then for that scan and not over before it began.
                    while self.holders() is None and not self.stopped.is_set():
                        time.sleep(0.01)
                finally:
                    os.close(out)
                # Not again until that scan has read to the end and closed it: another open
                # now would add a second copy to what it reads.
                while self.holders() is not None and not self.stopped.is_set():
                    time.sleep(0.02)

        self.thread = threading.Thread(target=feed, daemon=True)
        self.thread.start()

    def stop(self):
        self.stopped.set()
        self.thread.join()


def process_state(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def test_a_killed_worker_loses_nothing(cluster, quarvel_dask, quarvel_json, tmp_path):
    client, address = cluster
    still = (EXAMPLES / "still.gif").read_bytes()
    fifo = blocking_fifo(tmp_path / "fifo.gif", still)
    listed, names = corpus_list(tmp_path)
    # In the middle, where partitions before and after it are scanned by other workers.
    place = len(names) // 2
    names.insert(place, os.fsencode(str(fifo.path)))
    listed.write_bytes(b"".join(name + b"\0" for name in names))
    merged = tmp_path / "merged.jsonl"
    run = run_command(quarvel_dask, "--scheduler", address, "--output", str(tmp_path / "run"),
                      "--merged", str(merged), "-0", "--files-from", str(listed),
                      "--partition", "20")
    holding = fifo.wait_for_reader()
    # The writing end opens as soon as a scan is in open(); its descriptor comes a moment later.
    workers = list(client.run(os.getpid).values())
    deadline = time.monotonic() + RUN_LIMIT
    victim = fifo.reader_process(workers)
    while victim is None and time.monotonic() < deadline:
        time.sleep(0.01)
        victim = fifo.reader_process(workers)
    assert victim is not None, "the FIFO was opened outside the cluster's workers"
    # Stopped before this end closes, so that its scan never reads the end of the file, and
    # killed after, so that the scan made again on another worker finds no writer: with this
    # end still open it could open the FIFO at once, and read its end when this end closed.
    os.kill(victim, signal.SIGSTOP)
    deadline = time.monotonic() + RUN_LIMIT
    while process_state(victim) != "T":
        assert time.monotonic() < deadline, "the worker does not stop"
        time.sleep(0.01)
    os.close(holding)
    os.kill(victim, signal.SIGKILL)
    # Dead, its files closed: a zombie, or reaped by its nanny.
    while process_state(victim) not in ("Z", None):
        assert time.monotonic() < deadline, "the killed worker does not die"
        time.sleep(0.02)
    fifo.serve([victim])
    status, errors = finished(run)
    fifo.stop()
    without = [name for name in names if name != os.fsencode(str(fifo.path))]
    lines, expected_status = quarvel_alone(quarvel_json, "-0", "--files-from", "-",
                                           names=b"".join(name + b"\0" for name in without))
    got = merged.read_bytes().splitlines(keepends=True)
    expected = lines.splitlines(keepends=True)
    assert [parsed(line) for line in got[:place] + got[place + 1:]] == [
        parsed(line) for line in expected]
    assert ordered(json.loads(got[place])) == ordered(quarvel.scan(still, path=str(fifo.path)))
    assert status == expected_status, errors
    client.wait_for_workers(WORKERS, timeout=RUN_LIMIT)


def test_two_runs_at_once_keep_to_their_own(cluster, quarvel_dask, quarvel_json, tmp_path):
    _, address = cluster
    listed, _ = corpus_list(tmp_path)
    first = run_command(quarvel_dask, "--scheduler", address, "--output", str(tmp_path / "one"),
                        "--merged", str(tmp_path / "one.jsonl"), "-0", "--files-from",
                        str(listed), "--partition", "10")
    second = run_command(quarvel_dask, "--scheduler", address, "--output",
                         str(tmp_path / "two"), "--merged", str(tmp_path / "two.jsonl"),
                         "--summary", "-r", str(EXAMPLES), "--partition", "1")
    # And a third into the first's directory once the first has taken it: refused, while the
    # first works in it or after.
    deadline = time.monotonic() + RUN_LIMIT
    while not (tmp_path / "one" / "manifest.json").exists():
        assert time.monotonic() < deadline and first.poll() is None, finished(first)
        time.sleep(0.01)
    third = run_command(quarvel_dask, "--scheduler", address, "--output", str(tmp_path / "one"),
                        "-r", str(EXAMPLES))
    results = [finished(process) for process in (first, second, third)]
    one = quarvel_alone(quarvel_json, "-0", "--files-from", "-", names=listed.read_bytes())
    two = quarvel_alone(quarvel_json, "--summary", "-r", str(EXAMPLES))
    assert ((tmp_path / "one.jsonl").read_bytes(), results[0][0]) == one, results[0][1]
    assert ((tmp_path / "two.jsonl").read_bytes(), results[1][0]) == two, results[1][1]
    assert results[2][0] == 4
    assert len(results[2][1].splitlines()) == 1 and str(tmp_path / "one") in results[2][1]


def test_a_reused_directory_is_refused(cluster, quarvel_dask, tmp_path):
    _, address = cluster
    run = tmp_path / "run"
    status, errors = finished(run_command(quarvel_dask, "--scheduler", address, "--output",
                                          str(run), "-r", str(EXAMPLES)))
    assert status == 1, errors
    before = {path.name: path.read_bytes() for path in run.iterdir()}
    for arguments in (["-r", str(EXAMPLES)], ["--summary", str(EXAMPLES / "still.gif")]):
        status, errors = finished(run_command(quarvel_dask, "--scheduler", address,
                                              "--output", str(run), *arguments))
        assert status == 4
        assert errors.count("\n") == 1 and "not empty" in errors and "Traceback" not in errors
        assert {path.name: path.read_bytes() for path in run.iterdir()} == before
    # A directory that holds anything at all, a run's or not.
    other = tmp_path / "other"
    other.mkdir()
    (other / "notes.txt").write_text("mine\n")
    status, errors = finished(run_command(quarvel_dask, "--scheduler", address, "--output",
                                          str(other), str(EXAMPLES / "still.gif")))
    assert status == 4 and (other / "notes.txt").read_text() == "mine\n"
    # An empty one is fine.
    empty = tmp_path / "empty"
    empty.mkdir()
    status, errors = finished(run_command(quarvel_dask, "--scheduler", address, "--output",
                                          str(empty), str(EXAMPLES / "still.gif")))
    assert status == 0, errors


def stop_a_run_early(how, quarvel_dask, address, tmp_path, run):
    """Leaves `run` as a run that stopped before it had found all its names: the scheduler
    could not be reached, or its client was killed while its walk waited for the rest of a
    names list, two partitions of other names already put in place by their workers."""
    if how == "unreachable":
        status, errors = finished(run_command(
            quarvel_dask, "--scheduler", "tcp://127.0.0.1:9", "--timeout", "1", "--output",
            str(run), "--partition", "20", str(EXAMPLES / "still.gif")))
        assert status == 7, errors
        return
    listed = tmp_path / "slow-list"
    os.mkfifo(listed)
    # Held open for reading and writing: the walk waits for more, and never meets its end.
    holding = os.open(listed, os.O_RDWR)
    try:
        # Two whole partitions of 20, whether or not the corpus is beside the project (the
        # examples alone are fewer: a name may come again).
        others = [os.fsencode(str(path))
                  for path in itertools.islice(itertools.cycle(reversed(gif_files())), 40)]
        os.write(holding, b"".join(name + b"\0" for name in others))
        command = run_command(quarvel_dask, "--scheduler", address, "--output", str(run), "-0",
                              "--files-from", str(listed), "--partition", "20")
        deadline = time.monotonic() + RUN_LIMIT
        while not all((run / f"part-00000{index}.jsonl").exists() for index in (0, 1)):
            assert time.monotonic() < deadline and command.poll() is None, finished(command)
            time.sleep(0.02)
        command.kill()
        command.communicate()
    finally:
        os.close(holding)
    assert json.loads((run / "manifest.json").read_text())["names"] is None


@pytest.mark.parametrize("how", ["unreachable", "killed while walking"])
@pytest.mark.parametrize("way", ["--output", "--resume"])
def test_a_run_stopped_before_its_names_were_found_is_begun_again(
        cluster, quarvel_dask, quarvel_json, tmp_path, how, way):
    # Its directory is neither refused by a new run nor by --resume: either begins it again,
    # of any names, and nothing of the run before is left in it (here, of fewer partitions
    # than the run before put in place).
    _, address = cluster
    run = tmp_path / "run"
    stop_a_run_early(how, quarvel_dask, address, tmp_path, run)
    listed, names = corpus_list(tmp_path)
    names = names[-15:]
    listed.write_bytes(b"".join(name + b"\0" for name in names))
    merged = tmp_path / "merged.jsonl"
    status, errors = finished(run_command(
        quarvel_dask, "--scheduler", address, way, str(run), "--merged", str(merged), "-0",
        "--files-from", str(listed), "--partition", "20"))
    expected = quarvel_alone(quarvel_json, "-0", "--files-from", "-", names=listed.read_bytes())
    got = merged.read_bytes() if merged.exists() else None
    assert (got, status, errors) == (*expected, "")
    partitions = (len(names) + 19) // 20
    assert sorted(path.name for path in run.iterdir()) == sorted(
        ["attempt", "done", "lock", "manifest.json"]
        + [f"part-{index:06d}.jsonl" for index in range(partitions)])
    # A whole run now: refused as a new run's directory, and resumed with nothing to do.
    status, errors = finished(run_command(
        quarvel_dask, "--scheduler", address, "--output", str(run), "-0", "--files-from",
        str(listed), "--partition", "20"))
    assert status == 4 and "not empty" in errors
    status, errors = finished(run_command(
        quarvel_dask, "--scheduler", address, "--resume", str(run), "-0", "--files-from",
        str(listed), "--partition", "20", "--merged", str(merged)))
    assert (merged.read_bytes(), status, errors) == (*expected, "")


def test_resume_after_a_killed_client(cluster, quarvel_dask, quarvel_json, tmp_path):
    client, address = cluster
    still = (EXAMPLES / "still.gif").read_bytes()
    fifo = blocking_fifo(tmp_path / "fifo.gif", still)
    listed, names = corpus_list(tmp_path)
    # The FIFO last: the partitions before it are written while its scan waits.
    names.append(os.fsencode(str(fifo.path)))
    listed.write_bytes(b"".join(name + b"\0" for name in names))
    run = tmp_path / "run"
    arguments = ["--scheduler", address, "-0", "--files-from", str(listed), "--partition", "20"]
    command = run_command(quarvel_dask, "--output", str(run), *arguments)
    holding = fifo.wait_for_reader()
    partitions = (len(names) + 19) // 20
    deadline = time.monotonic() + RUN_LIMIT

    def ledger():
        try:
            return [line.split()[0] for line in (run / "done").read_text().splitlines()]
        except FileNotFoundError:
            return []

    # Every partition but the FIFO's written and listed in the run's ledger.
    while time.monotonic() < deadline and len(ledger()) < partitions - 1:
        time.sleep(0.02)
    command.kill()
    command.communicate()
    os.close(holding)
    kept = {f"part-{int(index):06d}.jsonl": (run / f"part-{int(index):06d}.jsonl").stat().st_ino
            for index in ledger()}
    assert len(kept) == partitions - 1
    # Other inputs are refused; the same ones finish the run, the whole partitions kept.
    status, errors = finished(run_command(quarvel_dask, "--resume", str(run), "--summary",
                                          *arguments))
    assert status == 4 and "other inputs" in errors
    fifo.serve(client.run(os.getpid).values())
    merged = tmp_path / "merged.jsonl"
    status, errors = finished(run_command(quarvel_dask, "--resume", str(run), "--merged",
                                          str(merged), *arguments))
    fifo.stop()
    lines, expected_status = quarvel_alone(quarvel_json, "-0", "--files-from", "-",
                                           names=b"".join(name + b"\0" for name in names[:-1]))
    got = merged.read_bytes()
    assert got.startswith(lines) and status == expected_status, errors
    assert ordered(json.loads(got[len(lines):])) == ordered(quarvel.scan(still,
                                                                         path=str(fifo.path)))
    assert {name: (run / name).stat().st_ino for name in kept} == kept


def listening(pids):
    """The addresses that processes `pids` listen on, (ip, port) each."""
    import psutil

    found = []
    for pid in pids:
        try:
            connections = psutil.Process(pid).connections(kind="inet")
        except psutil.NoSuchProcess:
            continue
        found += [tuple(connection.laddr) for connection in connections
                  if connection.status == psutil.CONN_LISTEN]
    return found


def test_a_local_cluster_listens_on_loopback_alone_and_says_nothing(quarvel_dask, quarvel_json,
                                                                    tmp_path):
    # Looked at while a scan waits on a FIFO, so once every worker is up: the scheduler, the
    # nannies, the workers and their HTTP servers. And a lock file left by a worker killed in
    # an earlier run, in Dask's scratch directory, which the new workers purge and log.
    import psutil

    scratch = tmp_path / "tmp" / "dask-worker-space"
    (scratch / "worker-stale").mkdir(parents=True)
    (scratch / "worker-stale.dirlock").write_bytes(b"")
    still = (EXAMPLES / "still.gif").read_bytes()
    fifo = blocking_fifo(tmp_path / "fifo.gif", still)
    names = [str(EXAMPLES / "still.gif"), str(fifo.path), str(EXAMPLES / "animation.gif")]
    merged = tmp_path / "merged.jsonl"
    command = subprocess.Popen(
        [quarvel_dask, "--local", "2", "--output", str(tmp_path / "run"), "--merged",
         str(merged), "--partition", "1", *names], stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        env=dict(os.environ, TMPDIR=str(tmp_path / "tmp")))
    try:
        holding = fifo.wait_for_reader()
        family = [command.pid] + [child.pid for child in
                                  psutil.Process(command.pid).children(recursive=True)]
        addresses = listening(family)
        os.write(holding, still)
        os.close(holding)
    finally:
        status, errors = finished(command)
    # The scheduler and its HTTP server, and each worker's nanny, its worker and its HTTP
    # server.
    assert len(addresses) >= 2 + 2 * 3, addresses
    assert {ip for ip, _ in addresses} <= {"127.0.0.1", "::1"}, addresses
    expected = quarvel_alone(quarvel_json, *names[:1], *names[2:])
    lines = expected[0].splitlines(keepends=True)
    got = merged.read_bytes().splitlines(keepends=True)
    assert (got[:1] + got[2:], status, errors) == (lines, expected[1], "")
    assert ordered(json.loads(got[1])) == ordered(quarvel.scan(still, path=str(fifo.path)))


@pytest.mark.parametrize("number, cluster_of, names", [
    (signal.SIGINT, "--scheduler", "arguments"), (signal.SIGTERM, "--scheduler", "arguments"),
    (signal.SIGTERM, "--local", "arguments"), (signal.SIGTERM, "--scheduler", "an open pipe")])
def test_a_signal_stops_the_run_with_its_status_and_one_line(cluster, quarvel_dask, tmp_path,
                                                            number, cluster_of, names):
    # Sent while a partition's scan waits on a FIFO (and, from a pipe that stays open, while
    # the walk waits for more names): the run's cluster of --local closed on the way out, its
    # workers with it.
    import psutil

    fifo = blocking_fifo(tmp_path / "fifo.gif", b"")
    where = ["--scheduler", cluster[1]] if cluster_of == "--scheduler" else ["--local", "1"]
    inputs = [str(EXAMPLES / "still.gif"), str(fifo.path)]
    listed, listing = os.pipe() if names == "an open pipe" else (subprocess.DEVNULL, None)
    command = subprocess.Popen(
        [quarvel_dask, *where, "--output", str(tmp_path / "run"), "--partition", "1",
         *(inputs if names == "arguments" else ["--files-from", "-"])],
        stdin=listed, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if listing is not None:
        os.close(listed)
        os.write(listing, "".join(name + "\n" for name in inputs).encode())
    holding = fifo.wait_for_reader()
    family = psutil.Process(command.pid).children(recursive=True)
    command.send_signal(number)
    try:
        status, errors = finished(command)
    finally:
        os.close(holding)
        if listing is not None:
            os.close(listing)
    words = {signal.SIGINT: "interrupted", signal.SIGTERM: "terminated"}[number]
    assert (status, errors) == (128 + number,
                                f"quarvel-dask: {words}; --resume the run to finish it\n")
    assert len(family) >= (2 if cluster_of == "--local" else 0)
    psutil.wait_procs(family, timeout=RUN_LIMIT)
    assert not [child for child in family if child.is_running()]


def test_an_unreachable_scheduler_has_its_own_status(quarvel_dask, tmp_path):
    # A port that nothing listens on, and a short wait.
    status, errors = finished(run_command(quarvel_dask, "--scheduler", "tcp://127.0.0.1:9",
                                          "--timeout", "1", "--output", str(tmp_path / "run"),
                                          str(EXAMPLES / "still.gif")))
    assert status == 7
    assert errors.count("\n") == 1 and "could not reach the scheduler" in errors
    assert "Traceback" not in errors


def test_a_scheduler_that_goes_away_ends_the_run(quarvel_dask, tmp_path):
    # A cluster of its own, killed (its scheduler and nannies, and with them their workers)
    # while the last partition's scan waits on a FIFO, every other one written: the run ends
    # with the cluster's status and one line.
    import sys

    fifo = blocking_fifo(tmp_path / "fifo.gif", b"")
    examples = [str(path) for path in sorted(EXAMPLES.glob("*.gif"))]
    own = subprocess.Popen([sys.executable, "-c", f"""
import logging, time, distributed
cluster = distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                   silence_logs=logging.CRITICAL, **{LOOPBACK!r})
print(cluster.scheduler_address, flush=True)
time.sleep({RUN_LIMIT})
"""], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        address = own.stdout.readline().strip()
        assert address.startswith("tcp://")
        run = tmp_path / "run"
        command = run_command(quarvel_dask, "--scheduler", address, "--output", str(run),
                              "--partition", "1", *examples, str(fifo.path))
        holding = fifo.wait_for_reader()
        deadline = time.monotonic() + RUN_LIMIT
        while (not (run / "done").exists()
               or len((run / "done").read_text().splitlines()) < len(examples)):
            assert time.monotonic() < deadline, "the partitions before the FIFO's are not written"
            time.sleep(0.02)
    finally:
        own.kill()
        own.wait()
    status, errors = finished(command)
    os.close(holding)
    assert (status, errors) == (8, "quarvel-dask: the cluster failed: the scheduler went away\n")


def break_scans(marker, after=None):
    """On a worker: from now on (or, given `after`, once a file of that name exists) the scan
    of a partition that holds a name ending in `marker` raises, on every try."""
    from quarvel import _quarvel

    original = _quarvel.lines_of_paths

    def failing(opened, names, *more):
        if (any(name.endswith(marker) for name in names)
                and (after is None or os.path.exists(after))):
            raise RuntimeError("no scan of this partition ends")
        return original(opened, names, *more)

    failing.original = original
    _quarvel.lines_of_paths = failing


def mend_scans():
    from quarvel import _quarvel

    _quarvel.lines_of_paths = getattr(_quarvel.lines_of_paths, "original",
                                      _quarvel.lines_of_paths)


def test_a_failed_cluster_has_its_own_status(cluster, quarvel_dask, quarvel_json, tmp_path):
    # A partition whose scan raises in every worker, however often it is tried: the run ends
    # with the cluster's status and one line; once the workers scan again, --resume finishes
    # it, the partitions that had come back kept.
    client, address = cluster
    listed, names, poison = poisoned_list(tmp_path)
    run = tmp_path / "run"
    arguments = ["--scheduler", address, "-0", "--files-from", str(listed), "--partition", "20"]
    client.run(break_scans, b"/poison.gif")
    try:
        status, errors = finished(run_command(quarvel_dask, "--output", str(run), *arguments))
    finally:
        client.run(mend_scans)
    assert status == 8, errors
    assert errors == "quarvel-dask: the cluster failed: no scan of this partition ends\n"
    poisoned = names.index(os.fsencode(str(poison))) // 20
    assert not (run / f"part-{poisoned:06d}.jsonl").exists()
    merged = tmp_path / "merged.jsonl"
    status, errors = finished(run_command(quarvel_dask, "--resume", str(run), "--merged",
                                          str(merged), *arguments))
    expected = quarvel_alone(quarvel_json, "-0", "--files-from", "-", names=listed.read_bytes())
    assert (merged.read_bytes(), status) == expected, errors


def hold_back_results(partition, dying, dask_worker):
    """On a worker: from now on it answers a request for the result of a scan of partition
    `partition` (the index in its task's key) without it, as a worker that no longer holds
    it; or, given `dying`, the name of a file not yet made, the first worker asked for it
    makes that file and dies at once, its result with it, and every other one answers."""
    import signal

    original = dask_worker.handlers["get_data"]

    def asked(key):
        return key.split("-")[3] == f"{partition:06d}"

    async def get_data(comm, keys=(), **more):
        if any(asked(key) for key in keys):
            if dying is None:
                keys = [key for key in keys if not asked(key)]
            else:
                try:
                    os.close(os.open(dying, os.O_WRONLY | os.O_CREAT | os.O_EXCL))
                except FileExistsError:
                    pass
                else:
                    os.kill(os.getpid(), signal.SIGKILL)
        return await original(comm, keys=keys, **more)

    get_data.original = original
    dask_worker.handlers["get_data"] = get_data


def mend_results(dask_worker):
    handlers = dask_worker.handlers
    handlers["get_data"] = getattr(handlers["get_data"], "original", handlers["get_data"])


@pytest.mark.parametrize("case", ["dies", "dies, and its scans fail after", "never given"])
def test_a_result_that_cannot_be_fetched_is_scanned_again(cluster, quarvel_dask, quarvel_json,
                                                           tmp_path, case):
    # A partition's task has ended, and its result is lost before this side has it: its
    # worker dies when it is asked for it, or no worker ever hands it over. The partition is
    # scanned again rather than waited on; one whose scans then fail, or whose result is
    # never handed over however often it is scanned, ends the run with the cluster's status
    # and one line, the other partitions kept for --resume.
    client, address = cluster
    listed, names, poison = poisoned_list(tmp_path)
    partition = names.index(os.fsencode(str(poison))) // 20
    died = tmp_path / "died"
    run = tmp_path / "run"
    merged = tmp_path / "merged.jsonl"
    arguments = ["--scheduler", address, "-0", "--files-from", str(listed), "--partition", "20"]
    expected = quarvel_alone(quarvel_json, "-0", "--files-from", "-", names=listed.read_bytes())
    # Every worker armed: none still on its way back from a death before.
    client.wait_for_workers(WORKERS, timeout=RUN_LIMIT)
    client.run(hold_back_results, partition, None if case == "never given" else str(died))
    if case == "dies, and its scans fail after":
        client.run(break_scans, b"/poison.gif", str(died))
    try:
        status, errors = finished(run_command(quarvel_dask, "--output", str(run), "--merged",
                                              str(merged), *arguments))
    finally:
        client.run(mend_results)
        client.run(mend_scans)
    assert died.exists() == (case != "never given")
    if case == "dies":
        assert (merged.read_bytes(), status, errors) == (*expected, "")
    else:
        assert status == 8
        assert errors == {
            "dies, and its scans fail after":
                "quarvel-dask: the cluster failed: no scan of this partition ends\n",
            "never given": f"quarvel-dask: the cluster failed: no worker could hand over the "
                           f"result of partition {partition:06d}, scanned 3 times\n"}[case]
        # Its part may be there, written by a worker that then lost its result: the ledger
        # does not list it, so --resume makes it again.
        assert str(partition) not in [line.split()[0] for line in
                                      (run / "done").read_text().splitlines()]
        status, errors = finished(run_command(quarvel_dask, "--resume", str(run), "--merged",
                                              str(merged), *arguments))
        assert (merged.read_bytes(), status, errors) == (*expected, "")
    client.wait_for_workers(WORKERS, timeout=RUN_LIMIT)


@pytest.mark.parametrize("arguments", [
    [],                                                    # no cluster named
    ["--local", "2", "--output", "x"],                     # nothing to scan
    ["--local", "2", "--output", "x", "-"],                # standard input
    ["--local", "0", "--output", "x", "a.gif"],
    ["--local", "2", "a.gif"],                             # no run directory
    ["--local", "2", "--output", "x", "--partition", "0", "a.gif"],
])
def test_a_wrong_command_line(quarvel_dask, tmp_path, arguments):
    status, errors = finished(run_command(quarvel_dask, *arguments, cwd=tmp_path))
    assert status == 4 and "Traceback" not in errors, errors
    assert not (tmp_path / "x").exists()


def test_a_partition_is_written_by_its_worker_only_for_the_attempt_working_there(
        quarvel_json, tmp_path, monkeypatch):
    # A worker that sees the run directory under the client's name, while the attempt it
    # scans for is the one working there, writes the partition there itself; any other hands
    # the text back. A worker still scanning for a client that died puts nothing in place
    # once another attempt (a --resume, or a new run) has taken the directory, not even when
    # that attempt begins while the worker puts its partition in place.
    import fcntl

    from quarvel import _cluster, _quarvel, _run_directory

    names = [str(path) for path in sorted(EXAMPLES.glob("*.gif"))] + ["missing.gif"]
    expected, status = quarvel_alone(quarvel_json, *names, cwd=tmp_path)
    blob = b"".join(os.fsencode(name) + b"\0" for name in names)
    here = os.fsencode(str(tmp_path))
    manifest = {"format": 2, "names": None, "files": None, "partition": len(names),
                "options": 0, "csv": False, "here": str(tmp_path)}
    run = tmp_path / "run"
    first = _run_directory.run_directory(str(run), False, dict(manifest))
    first.open()
    part = first.part(0)

    def scan(attempt):
        data, got_status, hexdigest = _cluster.scan_partition(blob, here, 0, "jsonl", part,
                                                              attempt)
        assert got_status == status
        assert hexdigest == __import__("hashlib").sha256(expected).hexdigest()
        return data

    # Another run's token, and the directory under another name (another machine's view).
    assert scan("0" * 32) == expected and not os.path.exists(part)
    elsewhere = _cluster.scan_partition(blob, here, 0, "jsonl", str(tmp_path / "gone" / "p"),
                                        first.attempt)
    assert elsewhere[0] == expected
    assert scan(first.attempt) is None and (run / "part-000000.jsonl").read_bytes() == expected
    os.unlink(part)

    # The first attempt's client dies while its worker scans: a --resume begins meanwhile.
    original = _quarvel.lines_of_paths
    later = {}

    def resumed_meanwhile(*arguments):
        os.close(first.lock)
        later["attempt"] = _run_directory.run_directory(str(run), True, dict(manifest))
        later["attempt"].open()
        return original(*arguments)

    monkeypatch.setattr(_quarvel, "lines_of_paths", resumed_meanwhile)
    assert scan(first.attempt) == expected and not os.path.exists(part)
    monkeypatch.setattr(_quarvel, "lines_of_paths", original)

    # While a worker puts its partition in place, no attempt can begin: it waits for the
    # worker to be done.
    replace = os.replace
    held = []

    def replacing(source, target):
        attempt = os.open(run / "attempt", os.O_RDWR)
        try:
            fcntl.flock(attempt, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            held.append(target)
        finally:
            os.close(attempt)
        return replace(source, target)

    monkeypatch.setattr(os, "replace", replacing)
    assert scan(later["attempt"].attempt) is None
    monkeypatch.setattr(os, "replace", replace)
    assert held == [part] and (run / "part-000000.jsonl").read_bytes() == expected
    assert sorted(path.name for path in run.iterdir()) == [
        "attempt", "done", "lock", "manifest.json", "part-000000.jsonl"]
