"""The package as a whole: `python3 -m quarvel` against the program quarvel-json itself (the same
lines, messages and statuses for the same command lines), the version against the program's,
and the message of an extension built for another Python."""
import os
import pathlib
import shutil
import subprocess
import sys
import sysconfig

import pytest

import quarvel
from conftest import CORPUS, EXAMPLES, gif_files


def package_environment():
    """The environment of another process that imports this very package, from any directory."""
    package = pathlib.Path(quarvel.__file__).resolve().parents[1]
    return dict(os.environ, PYTHONPATH=str(package))


def both(quarvel_json, arguments, cwd, stdin=b""):
    """(status, stdout, stderr) of quarvel-json and of python3 -m quarvel for `arguments`."""
    runs = []
    for command in ([quarvel_json], [sys.executable, "-m", "quarvel"]):
        process = subprocess.run(command + arguments, input=stdin, capture_output=True,
                                 cwd=cwd, env=package_environment(), check=False)
        runs.append((process.returncode, process.stdout, process.stderr))
    return runs


def corpus_list(tmp_path):
    """A names list of every example and corpus file, and one that does not exist."""
    listed = tmp_path / "names"
    listed.write_bytes(b"".join(os.fsencode(path) + b"\0" for path in gif_files())
                       + b"missing.gif\0")
    return str(listed)


# Each command line as quarvel-json takes it: the main paths (a directory, a names list of the
# corpus on several jobs, each form of line), what a file gives that cannot be opened, standard
# input, and the command line's own errors; {list} is the names list of corpus_list.
COMMAND_LINES = [
    (["--no-progress", str(EXAMPLES)], 1),
    (["--no-progress", "-r", "--summary", str(EXAMPLES)], 1),
    (["--no-progress", "-j", "3", "-0", "--files-from", "{list}"], 6),
    (["--no-progress", "--verify", "--colors", "-0", "--files-from", "{list}"], 6),
    (["--no-progress", "--text-limit", "3", "-j1", "-0", "--files-from", "{list}"], 6),
    (["--no-progress", "-"], 0),
    (["--no-progress", "missing.gif", str(EXAMPLES / "still.gif")], 6),
    (["--version"], 0),
    (["--help"], 0),
    (["--schema"], 0),
    (["--jobs", "0", "x.gif"], 4),
    (["--no-such-option"], 4),
    ([], 4),
]


@pytest.mark.parametrize("arguments, status", COMMAND_LINES,
                         ids=[" ".join(arguments) or "none" for arguments, _ in COMMAND_LINES])
def test_the_module_run_as_a_program_is_quarvel_json(quarvel_json, tmp_path, arguments, status):
    if "{list}" in arguments and not CORPUS.is_dir():
        pytest.skip("the corpus is not beside the project")
    listed = corpus_list(tmp_path) if "{list}" in arguments else None
    arguments = [listed if argument == "{list}" else argument for argument in arguments]
    stdin = (EXAMPLES / "animation.gif").read_bytes()
    program, module = both(quarvel_json, arguments, tmp_path, stdin)
    assert program[0] == status, program[2]
    assert module == program


def test_a_name_that_is_not_utf8_reaches_the_scan_as_its_bytes(quarvel_json, tmp_path):
    name = b"\xff\xfe still.gif"
    try:
        (tmp_path / os.fsdecode(name)).write_bytes((EXAMPLES / "still.gif").read_bytes())
    except (OSError, UnicodeError):
        pytest.skip("this file system takes no such name")
    program, module = both(quarvel_json, ["--no-progress", os.fsdecode(name)], tmp_path)
    assert program[0] == 0, program[2]
    assert b'"path_bytes"' in program[1]
    assert module == program


def test_the_version_is_the_programs(quarvel_json):
    shown = subprocess.run([quarvel_json, "--version"], capture_output=True, check=True).stdout
    assert shown.splitlines()[0] == f"quarvel-json (quarvel) {quarvel.__version__}".encode()
    assert quarvel.__version__ == quarvel.library_version()


def importing(directory):
    """`import quarvel` in another process, with the package found in `directory` alone."""
    return subprocess.run([sys.executable, "-c", "import quarvel"], capture_output=True,
                          text=True, cwd=directory, env=dict(os.environ, PYTHONPATH=str(directory)),
                          check=False)


def test_an_extension_built_for_another_python_is_named_when_import_fails(tmp_path):
    """A package copied to an interpreter of another version (or put on its path): the message
    names the extension there and this interpreter, not just a missing module."""
    built = pathlib.Path(quarvel.__file__).resolve().parent
    copy = tmp_path / "quarvel"
    shutil.copytree(built, copy, ignore=shutil.ignore_patterns("__pycache__"))
    ours = sysconfig.get_config_var("EXT_SUFFIX")
    extension = copy / ("_quarvel" + ours)
    assert extension.is_file()
    foreign = "_quarvel.cpython-39-x86_64-linux-gnu.so"
    extension.rename(copy / foreign)
    process = importing(tmp_path)
    assert process.returncode == 1
    last = process.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: quarvel was built for another Python"), last
    assert foreign in last and sys.version.split()[0] in last and ours.strip(".") in last

    # With no extension at all there is no other Python to name: Python's own words stay.
    (copy / foreign).unlink()
    process = importing(tmp_path)
    last = process.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: ") and "_quarvel" in last, last
    assert "another Python" not in last
