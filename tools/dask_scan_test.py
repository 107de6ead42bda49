#!/usr/bin/python3
"""Tests of tools/dask_scan.py on a Dask cluster of worker processes that the test starts on this
machine: what it writes over a list of names and over a directory tree is byte for byte what
quarvel-json writes over the same on its own, and stays so when a worker is killed in the
middle of a partition.

Usage: dask_scan_test.py QUARVEL_JSON
Needs Debian's python3-distributed (so /usr/bin/python3); uses the examples and, when it is
beside the project, ../shared/corpus.
"""
import logging
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

TOOLS = Path(__file__).resolve().parent
ROOT = TOOLS.parent
DASK_SCAN = TOOLS / "dask_scan.py"
WORKERS = 3
RUN_LIMIT = 60  # seconds for one run of dask_scan.py
quarvel_json = None  # the program under test, from the command line


def make_tree(top):
    """A tree of GIFs with what a walk must get right: sub-folders, names that are hard to
    carry (a line break, a tab, a quote, bytes that are not UTF-8), an upper-case suffix, an
    empty file, a file that is no GIF, one that is not a GIF by name, a link that leads
    nowhere, a FIFO, and a link back up."""
    sources = sorted((ROOT / "examples").glob("*.gif"))
    corpus = ROOT.parent / "shared" / "corpus"
    sources += sorted(corpus.glob("*.gif"))
    folders = [top / "a", top / "b", top / "b" / "c"]
    for folder in folders:
        folder.mkdir(parents=True)
    for index, source in enumerate(sources):
        target = folders[index % len(folders)] / f"{index:03d}-{source.name}"
        target.write_bytes(source.read_bytes())
    still = (ROOT / "examples" / "still.gif").read_bytes()
    hard = [b"line\nbreak.gif", b"tab\there.gif", b'quote".gif', b"not-utf8-\xff\xfe.gif",
            b"UPPER.GIF"]
    for name in hard:
        Path(os.fsdecode(os.fsencode(str(top / "b")) + b"/" + name)).write_bytes(still)
    (top / "a" / "empty.gif").write_bytes(b"")
    (top / "a" / "text.gif").write_bytes(b"not a picture\n")
    (top / "a" / "notes.txt").write_bytes(still)
    os.symlink("../..", top / "b" / "c" / "up")
    os.symlink("nowhere", top / "b" / "dangling.gif")
    os.mkfifo(top / "a" / "fifo.gif")
    return top


def quarvel_alone(*arguments, names=None):
    """What quarvel-json prints on its own, and its status."""
    process = subprocess.run([quarvel_json, "--no-progress", *arguments], input=names,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=RUN_LIMIT,
                             check=False)
    return process.stdout, process.returncode


def dask_scan(address, *arguments, binary=None):
    return subprocess.Popen([sys.executable, str(DASK_SCAN), "--scheduler", address,
                             "--binary", binary or quarvel_json, *arguments],
                            stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)


def finished(process):
    try:
        _, errors = process.communicate(timeout=RUN_LIMIT)
    except subprocess.TimeoutExpired:
        process.kill()
        raise
    return process.returncode, errors.decode(errors="replace")


class DaskScanTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from distributed import Client, LocalCluster
        cls.scratch = tempfile.TemporaryDirectory(prefix="quarvel-dask-")
        cls.work = Path(cls.scratch.name)
        cls.tree = make_tree(cls.work / "tree")
        names, _ = quarvel_alone("-r", str(cls.tree))
        cls.cluster = LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True,
                                   dashboard_address=None, silence_logs=logging.CRITICAL)
        cls.client = Client(cls.cluster)
        cls.address = cls.cluster.scheduler_address
        # Every file of the tree, a name that does not open, NUL-separated as find -print0 does.
        found = [path for path in walk_bytes(os.fsencode(str(cls.tree)))]
        found.insert(len(found) // 2, os.fsencode(str(cls.work / "missing.gif")))
        cls.list = cls.work / "list"
        cls.list.write_bytes(b"".join(name + b"\0" for name in found))
        cls.names = found
        assert names, "quarvel-json found nothing in the tree"

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()
        cls.scratch.cleanup()

    def assert_same_as_alone(self, output, status, expected, errors):
        self.assertEqual(output.read_bytes(), expected[0], errors)
        self.assertEqual(status, expected[1], errors)

    def test_a_list_merged_and_in_partitions(self):
        expected = quarvel_alone("-0", "--files-from", "-", names=self.list.read_bytes())
        self.assertNotEqual(expected[1], 0, "the corpus and the fixtures hold broken files")
        merged = self.work / "list.jsonl"
        for partition in ("1", "7", str(len(self.names) + 5)):
            with self.subTest(partition=partition):
                status, errors = finished(dask_scan(
                    self.address, "--output", str(self.work / f"list-{partition}"), "--merged",
                    str(merged), "-0", "--files-from", str(self.list), "--partition", partition))
                self.assert_same_as_alone(merged, status, expected, errors)
                self.assertEqual(os.listdir(self.work / f"list-{partition}"), [])

        parts = self.work / "parts"
        status, errors = finished(dask_scan(self.address, "--output", str(parts), "-0",
                                            "--files-from", str(self.list), "--partition", "10"))
        self.assertEqual(status, expected[1], errors)
        written = sorted(parts.glob("part-*"))
        self.assertEqual(len(written), (len(self.names) + 9) // 10, [p.name for p in written])
        self.assertTrue(all(path.suffix == ".jsonl" for path in written))
        self.assertEqual(b"".join(path.read_bytes() for path in written), expected[0])
        self.assertEqual((parts / "names").read_bytes(), self.list.read_bytes())

    def test_a_partition_never_written_fails_the_run_without_output(self):
        # A scan that cannot write its output (a full disk) on every try of every worker.
        failing = self.work / "full-disk"
        failing.write_text("#!/bin/sh\ncat >/dev/null\necho 'no space left' >&2\nexit 5\n")
        failing.chmod(0o755)
        merged = self.work / "never.jsonl"
        status, errors = finished(dask_scan(self.address, "--output", str(self.work / "never"),
                                            "--merged", str(merged), "-0", "--files-from",
                                            str(self.list), binary=str(failing)))
        self.assertEqual(status, 5, errors)
        self.assertIn("no space left", errors)
        self.assertFalse(merged.exists())
        self.assertEqual([path.name for path in (self.work / "never").iterdir()], ["names"])

    def test_a_tree_walked_as_quarvel_json_walks_it(self):
        merged = self.work / "tree.jsonl"
        for recursive in ([], ["-r"]):
            with self.subTest(recursive=recursive):
                expected = quarvel_alone(*recursive, str(self.tree), str(self.tree / "b"))
                status, errors = finished(dask_scan(
                    self.address, "--output", str(self.work / "tree-parts"), "--merged",
                    str(merged), "--partition", "6", *recursive, str(self.tree),
                    str(self.tree / "b")))
                self.assert_same_as_alone(merged, status, expected, errors)

    def test_a_worker_killed_in_the_middle_of_a_partition_loses_nothing(self):
        # Each run of a partition goes through this: it leaves its worker's process id, then
        # takes long enough for that worker to be killed while it waits for the scan.
        marks = self.work / "marks"
        marks.mkdir()
        wrapper = self.work / "slow-quarvel-json"
        wrapper.write_text(f"#!/bin/sh\necho $PPID > '{marks}'/$$\nsleep 0.4\n"
                           f"exec '{quarvel_json}' \"$@\"\n")
        wrapper.chmod(0o755)
        expected = quarvel_alone("-0", "--files-from", "-", names=self.list.read_bytes())
        workers = set(self.client.run(os.getpid).values())
        merged = self.work / "killed.jsonl"
        partitions = (len(self.names) + 19) // 20
        run = dask_scan(self.address, "--output", str(self.work / "killed"), "--merged",
                        str(merged), "-0", "--files-from", str(self.list), "--partition", "20",
                        binary=str(wrapper))
        victim = scan = None
        deadline = time.monotonic() + RUN_LIMIT
        while victim is None and time.monotonic() < deadline and run.poll() is None:
            for mark in marks.iterdir():
                text = mark.read_text().strip()
                if text:
                    victim, scan = int(text), int(mark.name)
                    break
            time.sleep(0.02)
        self.assertIn(victim, workers, "the partition ran outside the cluster's workers")
        # The worker and the scan it started, as when their machine goes down: its partition
        # is left as a temporary file and its task is lost with it.
        os.kill(victim, signal.SIGKILL)
        os.kill(scan, signal.SIGKILL)
        status, errors = finished(run)
        self.assert_same_as_alone(merged, status, expected, errors)
        self.assertGreater(len(list(marks.iterdir())), partitions,
                           "no partition was run again after its worker died")
        self.assertEqual(os.listdir(self.work / "killed"), [])


def walk_bytes(top):
    """Every regular file below top that is named *.gif in any case, sorted, without
    following links to directories."""
    found = []
    for folder, directories, files in os.walk(top):
        directories.sort()
        found += [os.path.join(folder, name) for name in sorted(files)
                  if name.lower().endswith(b".gif")
                  and os.path.isfile(os.path.join(folder, name))]
    return found


def main():
    global quarvel_json
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    quarvel_json = str(Path(sys.argv[1]).resolve())
    result = unittest.main(argv=sys.argv[:1], exit=False, verbosity=2).result
    failed = len(result.failures) + len(result.errors)
    print(f"{result.testsRun - failed} passed, {failed} failed")
    return 1 if failed or not result.wasSuccessful() else 0


if __name__ == "__main__":
    sys.exit(main())
