#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the tests and CI need and this machine
# lacks. Runs apt-get only when something is missing, so on a ready machine it costs nothing.
set -euo pipefail

# command-or-file to look for, and the package that brings it
needs=(
  "g++ g++"
  "clang++ clang"
  "cmake cmake"
  "/usr/include/gtest/gtest.h libgtest-dev"
  "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a libclang-rt-14-dev"
  # quarvel-json's tests validate its output against its JSON Schema with Debian's python3.
  "/usr/lib/python3/dist-packages/jsonschema/__init__.py python3-jsonschema"
  # The LZW check is tested against giflib's decoder where giflib is installed, and bench/run
  # times it against giflib on pictures that Pillow makes.
  "/usr/include/gif_lib.h libgif-dev"
  "/usr/lib/python3/dist-packages/PIL/__init__.py python3-pil"
  # The Python package: built with pybind11 (which brings python3-dev), tested with pytest,
  # on Dask's distributed with fsspec and pandas.
  "/usr/lib/cmake/pybind11/pybind11Config.cmake pybind11-dev"
  "/usr/lib/python3/dist-packages/pytest/__init__.py python3-pytest"
  "/usr/lib/python3/dist-packages/distributed/__init__.py python3-distributed"
  "/usr/lib/python3/dist-packages/dask/bag/__init__.py python3-dask"
  "/usr/lib/python3/dist-packages/fsspec/__init__.py python3-fsspec"
  "/usr/lib/python3/dist-packages/pandas/__init__.py python3-pandas"
  # pip's route to the package (pyproject.toml, setup.py), which its tests take in a venv:
  # pip, venv (which brings the pip it puts in a venv), setuptools and wheel, all Debian's.
  "/usr/lib/python3/dist-packages/pip/__init__.py python3-pip"
  "/usr/lib/python3.*/ensurepip/__init__.py python3-venv"
  "/usr/lib/python3/dist-packages/setuptools/__init__.py python3-setuptools"
  "/usr/lib/python3/dist-packages/wheel/__init__.py python3-wheel"
  # The npm package's tests check its types as a user's project would, with tsc.
  "tsc node-typescript"
)
# Extra needs for the optional steps, passed as "thing package" pairs in arguments.
for extra in "$@"; do needs+=("$extra"); done

missing=()
for need in "${needs[@]}"; do
  thing=${need% *}
  package=${need#* }
  if [[ $thing == /* ]]; then
    compgen -G "$thing" >/dev/null || missing+=("$package")
  else
    command -v "$thing" >/dev/null || missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # CI calls this once per step; the package lists need fetching only once in a while.
  if [[ -z $(find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' -mmin -120 2>/dev/null) ]]; then
    apt-get update -qq
  fi
  if ! apt-get install -y -qq "${missing[@]}"; then
    # Lists older than they looked: fetch them and try once more.
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}"
  fi
fi
