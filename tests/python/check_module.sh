#!/usr/bin/env bash
# Installs the Python package into a fresh virtual environment, offline, and
# runs its tests against the library of this build.
#   check_module.sh PYTHON SOURCE_DIR WORK LIBRARY COMMAND VERSION
set -euo pipefail
python=$1 source=$2 work=$3 library=$4 command=$5 version=$6
rm -rf "$work"
mkdir -p "$work"
"$python" -m venv "$work/venv"
PIP_DISABLE_PIP_VERSION_CHECK=1 "$work/venv/bin/pip" install --no-index --no-build-isolation \
  "$source/python" >"$work/pip.log" 2>&1 || { cat "$work/pip.log"; exit 1; }
cd "$work"  # away from the sources: the installed package is the one imported
export VARNU_LIBRARY=$library
printed=$("$work/venv/bin/python" -c "import varnu; print(varnu.convert(b'\xb9\xfa', 'GBKToBIG5'))")
if [ "$printed" != "b'\\xb0\\xea'" ]; then
  echo "the example printed $printed" >&2
  exit 1
fi
VARNU_COMMAND=$command VARNU_SAMPLE=$source/samples/sample-gbk.txt VARNU_EXPECTED_VERSION=$version \
  "$work/venv/bin/python" -m unittest discover -v -s "$source/python/tests"
