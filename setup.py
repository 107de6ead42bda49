"""The pip build of the Python package quarvel: the extension quarvel._quarvel is built by the
project's own CMake (cmake/python.cmake, pybind11), as every other build of it is, and put in
the wheel beside the package's Python files from python/quarvel/.

The CMake build goes to build/pip-TAG/ (TAG: the interpreter's extension suffix, such as
cpython-311-x86_64-linux-gnu), kept between builds so that a second one compiles only what
changed. QUARVEL_BUILD_DIR names another directory for it: one that is not yet a build is
configured as build/pip-TAG/ is; one that is already a build of the project (the tests' own,
which has built the extension) is left as it was configured, for this interpreter's version,
and its extension built there if it is not up to date, and taken as it is.
"""
import os
import re
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    """The version of project(quarvel VERSION ...) in CMakeLists.txt, the project's one."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"^project\(quarvel\s+VERSION\s+([0-9][0-9.]*)\b", text, re.MULTILINE)
    if found is None:
        raise RuntimeError("CMakeLists.txt names no project(quarvel VERSION ...)")
    return found.group(1)


def build_jobs():
    given = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL")
    if given:
        return given
    try:
        return str(len(os.sched_getaffinity(0)))
    except AttributeError:
        return str(os.cpu_count() or 1)


SUFFIX = sysconfig.get_config_var("EXT_SUFFIX")
GIVEN_BUILD = os.environ.get("QUARVEL_BUILD_DIR")
BUILD_DIR = (Path(GIVEN_BUILD).resolve() if GIVEN_BUILD
             else ROOT / "build" / f"pip-{SUFFIX.strip('.').rsplit('.', 1)[0]}")
# setuptools' own files (the wheel's tree, its metadata) in the CMake build's directory, so
# that builds in different directories never share them.
SETUPTOOLS_DIR = BUILD_DIR / "setuptools"


class cmake_build(build_ext):
    """build_ext for the one extension, by CMake."""

    def build_extension(self, ext):
        # pip's own build is configured every time, so that the interpreter named is this one,
        # whatever ran the build before; a directory given that is already a build keeps its
        # options.
        if not GIVEN_BUILD or not (BUILD_DIR / "CMakeCache.txt").is_file():
            subprocess.run(["cmake", "-S", str(ROOT), "-B", str(BUILD_DIR),
                            "-DCMAKE_BUILD_TYPE=Release", "-DQUARVEL_TESTS=OFF",
                            f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(BUILD_DIR), "--target", "_quarvel",
                        "--parallel", build_jobs()], check=True)
        built = BUILD_DIR / "python" / "quarvel" / ("_quarvel" + SUFFIX)
        if not built.is_file():
            there = sorted(path.name for path in built.parent.glob("_quarvel.*"))
            raise RuntimeError(f"{BUILD_DIR} has no extension for this Python, {built.name} "
                               f"(it has {', '.join(there) or 'none'}): it was configured "
                               f"for another Python")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


SETUPTOOLS_DIR.mkdir(parents=True, exist_ok=True)
setup(
    version=project_version(),
    packages=["quarvel"],
    package_dir={"quarvel": "python/quarvel"},
    package_data={"quarvel": ["py.typed", "*.pyi"]},
    # No sources: CMake builds it. Naming it makes the wheel one of this interpreter's ABI.
    ext_modules=[Extension("quarvel._quarvel", sources=[])],
    cmdclass={"build_ext": cmake_build},
    options={"build": {"build_base": str(SETUPTOOLS_DIR)},
             "egg_info": {"egg_base": str(SETUPTOOLS_DIR)}},
    zip_safe=False,
)
