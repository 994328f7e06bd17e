#!/usr/bin/env bash
# The Dask example (examples/dask_corpus/) on a LocalCluster, in a fresh
# virtual environment made with --system-site-packages over the Python that
# has Debian's python3-dask, python3-distributed and python3-pandas (they are
# Debian's Python's, which may not be the one CMake found), the package put
# in by pip install --no-build-isolation from this build (VARNU_BUILD_DIR).
#   check_dask.sh PYTHON SOURCE_DIR WORK BUILD_DIR COMMAND
# Without those packages it fails under CI (tools/install-deps.sh build
# installs them), and elsewhere ends with status 77, which ctest shows as a
# skipped test.
set -euo pipefail
python=$1 source=$2 work=$3 build=$4 command=$5
rm -rf "$work"
mkdir -p "$work"
unset VARNU_LIBRARY VARNU_COMMAND
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1

chosen=
for candidate in "$python" /usr/bin/python3; do
  if [ -x "$candidate" ] && "$candidate" -c "import dask.dataframe, distributed, pandas" 2>/dev/null; then
    chosen=$candidate
    break
  fi
done
if [ -z "$chosen" ]; then
  echo "python.dask: neither $python nor /usr/bin/python3 imports dask.dataframe, distributed and pandas;" \
    "install python3-dask python3-distributed python3-pandas (tools/install-deps.sh build)" >&2
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi
echo "== python.dask: $chosen, $("$chosen" -c 'import dask, distributed, pandas
print("dask", dask.__version__, "distributed", distributed.__version__, "pandas", pandas.__version__)')"

"$chosen" -m venv --system-site-packages "$work/venv"
VARNU_BUILD_DIR=$build "$work/venv/bin/pip" install --no-build-isolation "$source/python" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "python.dask: the install failed" >&2; exit 1; }
cd "$work"  # away from the sources: the installed package is the one imported
VARNU_CHECK_COMMAND=$command VARNU_EXAMPLES=$source/examples \
  "$work/venv/bin/python" -m unittest discover -v -s "$source/tests/python" -p test_dask_corpus.py
