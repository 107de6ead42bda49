"""What the tests of the Python package share: the programs of the build they compare with
(QUARVEL_JSON, QUARVEL_DASK, set by CTest), the project's examples, ../shared/corpus when it
lies beside the project, and quarvel-json's own lines for a list of files."""
import json
import os
import subprocess
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ.get("QUARVEL_SOURCE_DIR", Path(__file__).resolve().parents[2]))
EXAMPLES = SOURCE_DIR / "examples"
CORPUS = SOURCE_DIR.parent / "shared" / "corpus"


def pytest_configure(config):
    config.addinivalue_line("markers", "slow: left out of the default run (ctest -L slow)")
    config.addinivalue_line("markers", "install: pip's route, run by CTest as python_install")


@pytest.fixture(scope="session")
def quarvel_json():
    program = os.environ.get("QUARVEL_JSON")
    if not program:
        pytest.skip("QUARVEL_JSON names no quarvel-json (run the tests through ctest)")
    return program


def gif_files():
    """The examples, and the corpus when it is there: every file of both."""
    files = sorted(EXAMPLES.glob("*.gif"))
    if CORPUS.is_dir():
        files += sorted(path for path in CORPUS.iterdir() if path.is_file()
                        and path.name != "SOURCES.md")
    return files


def program_lines(program, names, *options, cwd=None):
    """quarvel-json's lines for `names`, each as bytes with its line break, and its status."""
    process = subprocess.run([program, "--no-progress", "-0", "--files-from", "-", *options],
                             input=b"".join(os.fsencode(name) + b"\0" for name in names),
                             capture_output=True, cwd=cwd, check=False)
    assert process.returncode in (0, 1, 6), process.stderr
    lines = process.stdout.splitlines(keepends=True)
    assert len(lines) == len(names)
    return lines, process.returncode


def ordered(value):
    """A JSON value with every object as its list of (key, value) pairs: equal only when the
    keys come in the same order too."""
    if isinstance(value, dict):
        return [(key, ordered(item)) for key, item in value.items()]
    if isinstance(value, list):
        return [ordered(item) for item in value]
    return value


def parsed(line):
    return ordered(json.loads(line))
