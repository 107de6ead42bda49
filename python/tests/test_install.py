"""pip's route to the package, as a user takes it: a venv of the system's Python that sees its
packages (--system-site-packages), `pip install --no-build-isolation .` of the source tree and
`pip wheel` of it, with no index; then the package as installed there (its metadata, pip show,
its version against quarvel-json's, `python -m quarvel` against quarvel-json, the command
quarvel-dask) and `pip uninstall`, after which nothing of it is left. A wheel built for this
Python is refused by a Python of another version, when one is on this machine.

CTest runs these as the test python_install, with QUARVEL_BUILD_DIR naming its own build, whose
extension setup.py takes rather than building one more, and its temporary files under it; and
the one that builds the extension from nothing as python_install_fresh, labelled slow."""
import glob
import json
import os
import pathlib
import shutil
import subprocess
import sys
import sysconfig
import zipfile

import pytest

from conftest import EXAMPLES, SOURCE_DIR

pytestmark = pytest.mark.install


def clean_environment(**more):
    """This environment without what would let a Python find the build's package, or pip an
    index or a configuration of this machine: an install from the source tree and nothing else."""
    environment = {name: value for name, value in os.environ.items()
                   if not name.startswith(("PIP_", "PYTHON"))}
    environment.update(PIP_CONFIG_FILE=os.devnull, PIP_DISABLE_PIP_VERSION_CHECK="1",
                       PIP_NO_INPUT="1", **more)
    return environment


def run(command, cwd, **more):
    return subprocess.run([str(part) for part in command], capture_output=True, text=True,
                          cwd=cwd, env=clean_environment(**more), check=False)


def succeeded(process):
    assert process.returncode == 0, process.stdout + process.stderr
    return process


@pytest.fixture(scope="module")
def build_dir():
    given = os.environ.get("QUARVEL_BUILD_DIR")
    if not given:
        pytest.skip("QUARVEL_BUILD_DIR names no build (run the tests through ctest)")
    return given


@pytest.fixture(scope="module")
def version(quarvel_json):
    """The version quarvel-json of the same build gives, the project's."""
    first = subprocess.run([quarvel_json, "--version"], capture_output=True, text=True,
                           check=True).stdout.splitlines()[0]
    assert first.startswith("quarvel-json (quarvel) ")
    return first.rsplit(" ", 1)[1]


@pytest.fixture
def venv(tmp_path):
    """A new venv of this Python that sees the system's packages (pip, setuptools, Dask)."""
    place = tmp_path / "venv"
    succeeded(run([sys.executable, "-m", "venv", "--system-site-packages", place], tmp_path))
    return place


def pip(venv, *arguments, cwd, build_dir):
    return run([venv / "bin" / "python", "-m", "pip", *arguments], cwd,
               QUARVEL_BUILD_DIR=build_dir)


def site_packages(venv):
    found = glob.glob(str(venv / "lib" / "python*" / "site-packages"))
    assert len(found) == 1
    return pathlib.Path(found[0])


# What the venv's Python finds of the package: where it is, its versions, its metadata, its
# command, and a scan.
INSTALLED = """
import importlib.metadata, json, sys
import quarvel
distribution = importlib.metadata.distribution("quarvel")
print(json.dumps({
    "file": quarvel.__file__,
    "version": quarvel.__version__,
    "library_version": quarvel.library_version(),
    "metadata_version": importlib.metadata.version("quarvel"),
    "license": distribution.metadata["License"],
    "scripts": sorted(entry.name + "=" + entry.value for entry in distribution.entry_points
                      if entry.group == "console_scripts"),
    "scan": quarvel.scan(sys.argv[1]),
}))
"""


def check_installed(venv, version, quarvel_json, tmp_path):
    python = venv / "bin" / "python"
    still = EXAMPLES / "still.gif"
    found = json.loads(succeeded(run([python, "-c", INSTALLED, still], tmp_path)).stdout)
    assert pathlib.Path(found["file"]).resolve().parent == site_packages(venv) / "quarvel"
    assert found["version"] == found["library_version"] == version
    assert found["metadata_version"] == version
    assert found["license"] == "MIT"
    assert found["scripts"] == ["quarvel-dask=quarvel._command:main"]
    line = subprocess.run([quarvel_json, still], capture_output=True, check=True).stdout
    assert found["scan"] == json.loads(line)

    shown = succeeded(run([python, "-m", "pip", "show", "quarvel"], tmp_path)).stdout
    fields = dict(line.split(": ", 1) for line in shown.splitlines() if ": " in line)
    assert (fields["Name"], fields["Version"], fields["License"]) == ("quarvel", version, "MIT")
    assert pathlib.Path(fields["Location"]).resolve() == site_packages(venv).resolve()

    # quarvel-json's lines and status, through the installed package.
    arguments = ["--no-progress", "-r", EXAMPLES, "missing.gif"]
    program = subprocess.run([quarvel_json, *arguments], capture_output=True, cwd=tmp_path,
                             check=False)
    module = subprocess.run([str(python), "-m", "quarvel", *map(str, arguments)],
                            capture_output=True, cwd=tmp_path, env=clean_environment(),
                            check=False)
    assert program.returncode == 6
    assert (module.returncode, module.stdout, module.stderr) == (
        program.returncode, program.stdout, program.stderr)

    helped = succeeded(run([venv / "bin" / "quarvel-dask", "--help"], tmp_path))
    assert helped.stdout.startswith("usage: quarvel-dask")


def check_uninstalled(venv, tmp_path, build_dir):
    succeeded(pip(venv, "uninstall", "-y", "quarvel", cwd=tmp_path, build_dir=build_dir))
    assert not (venv / "bin" / "quarvel-dask").exists()
    left = sorted(path.name for path in site_packages(venv).iterdir()
                  if path.name.lower().startswith("quarvel"))
    assert left == []
    gone = run([venv / "bin" / "python", "-c", "import quarvel"], tmp_path)
    assert "No module named 'quarvel'" in gone.stderr


def test_pip_install_of_the_source_tree_then_uninstall(venv, version, quarvel_json, tmp_path,
                                                       build_dir):
    succeeded(pip(venv, "install", "--no-build-isolation", "--no-index", SOURCE_DIR,
                  cwd=tmp_path, build_dir=build_dir))
    check_installed(venv, version, quarvel_json, tmp_path)
    check_uninstalled(venv, tmp_path, build_dir)


@pytest.mark.slow
def test_pip_install_configures_and_builds_the_extension_where_there_was_none(
        venv, version, quarvel_json, tmp_path):
    """The route of a user's `pip install .`: CMake configures a build of its own (without the
    tests) and builds the extension there, here in a new directory rather than build/pip-TAG
    of the source tree."""
    build = tmp_path / "cmake-build"
    succeeded(pip(venv, "install", "--no-build-isolation", "--no-index", SOURCE_DIR,
                  cwd=tmp_path, build_dir=build))
    cache = (build / "CMakeCache.txt").read_text()
    assert "QUARVEL_TESTS:BOOL=OFF" in cache and "CMAKE_BUILD_TYPE:STRING=Release" in cache
    assert list((build / "python" / "quarvel").glob("_quarvel.*"))
    check_installed(venv, version, quarvel_json, tmp_path)
    check_uninstalled(venv, tmp_path, build)


def this_pythons_tag():
    """The wheel tag of this CPython and platform, as the packaging rules make it."""
    python = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{python}-{python}-{platform}"


@pytest.fixture(scope="module")
def wheel(tmp_path_factory, build_dir):
    """The wheel that `pip wheel` builds from the source tree."""
    into = tmp_path_factory.mktemp("wheels")
    succeeded(run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-index",
                   "--no-deps", "-w", into, SOURCE_DIR], into, QUARVEL_BUILD_DIR=build_dir))
    built = list(into.glob("*.whl"))
    assert len(built) == 1
    return built[0]


def test_the_wheel_is_of_this_python_and_holds_the_package(wheel, version):
    assert wheel.name == f"quarvel-{version}-{this_pythons_tag()}.whl"
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        info = f"quarvel-{version}.dist-info"
        assert {"quarvel/__init__.py", "quarvel/__main__.py", "quarvel/dask.py", "quarvel/py.typed",
                "quarvel/__init__.pyi", "quarvel/_quarvel" + sysconfig.get_config_var("EXT_SUFFIX"),
                f"{info}/METADATA", f"{info}/LICENSE", f"{info}/entry_points.txt"} <= names
        assert not any(name.startswith(("quarvel/tests", "tests/")) for name in names)
        assert "Root-Is-Purelib: false" in archive.read(f"{info}/WHEEL").decode()
        assert archive.read(f"{info}/LICENSE") == (SOURCE_DIR / "LICENSE").read_bytes()


def test_the_wheel_installs_into_a_venv_and_uninstalls(wheel, venv, version, quarvel_json,
                                                       tmp_path, build_dir):
    succeeded(pip(venv, "install", "--no-index", "--no-deps", wheel, cwd=tmp_path,
                  build_dir=build_dir))
    check_installed(venv, version, quarvel_json, tmp_path)
    check_uninstalled(venv, tmp_path, build_dir)


def other_python():
    """A Python of another minor version with pip, named by QUARVEL_OTHER_PYTHON or found on
    PATH or among pyenv's versions, or None."""
    ours = f"{sys.version_info.major}.{sys.version_info.minor}"
    candidates = [os.environ.get("QUARVEL_OTHER_PYTHON")]
    candidates += [shutil.which(f"python3.{minor}") for minor in range(8, 20)]
    root = os.environ.get("PYENV_ROOT", os.path.expanduser("~/.pyenv"))
    candidates += sorted(glob.glob(os.path.join(root, "versions", "3.*", "bin", "python3")))
    for candidate in filter(None, candidates):
        probe = subprocess.run([candidate, "-c", "import sys, pip; print('%d.%d' % "
                                "sys.version_info[:2])"], capture_output=True, text=True,
                               env=clean_environment(), check=False)
        if probe.returncode == 0 and probe.stdout.strip() not in ("", ours):
            return candidate
    return None


def test_a_python_of_another_version_refuses_the_wheel_and_says_which(wheel, tmp_path):
    other = other_python()
    if other is None:
        pytest.skip("no Python of another version with pip on this machine")
    refused = run([other, "-m", "pip", "install", "--no-index", "--no-deps", "--target",
                   tmp_path / "target", wheel], tmp_path)
    assert refused.returncode != 0
    assert f"{wheel.name} is not a supported wheel on this platform" in refused.stderr

    # Its files put on that Python's path by hand: the import names the Python they are for.
    with zipfile.ZipFile(wheel) as archive:
        archive.extractall(tmp_path / "unpacked")
    imported = run([other, "-c", "import quarvel"], tmp_path,
                   PYTHONPATH=str(tmp_path / "unpacked"))
    last = imported.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: quarvel was built for another Python"), last
    assert "_quarvel" + sysconfig.get_config_var("EXT_SUFFIX") in last
