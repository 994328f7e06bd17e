#!/usr/bin/env bash
# The Python package, offline, each time into a fresh virtual environment:
#   1. README's install line with no variable of ours set: pip builds the
#      library and the command with CMake into the package; README's example
#      then runs, and the command through python -m varnu and bin/varnu;
#   2. a wheel of this build (VARNU_BUILD_DIR: no second CMake build) in a
#      second environment, where the package's tests run against it;
#   3. mypy --strict on a small typed program that uses the package.
#   check_module.sh PYTHON SOURCE_DIR WORK BUILD_DIR COMMAND VERSION
set -euo pipefail
python=$1 source=$2 work=$3 build=$4 command=$5 version=$6
rm -rf "$work"
mkdir -p "$work"
unset VARNU_LIBRARY VARNU_COMMAND VARNU_BUILD_DIR
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1

say() { echo "== python.module: $*"; }
fail() { echo "python.module: $*" >&2; exit 1; }

say "README's install line in a fresh environment"
"$python" -m venv "$work/first"
line=$(grep -m1 -o 'pip install --no-build-isolation ./python' "$source/README.md") ||
  fail "README names no install line"
(cd "$source" && PATH=$work/first/bin:$PATH $line) >"$work/first.log" 2>&1 ||
  { cat "$work/first.log"; fail "the install failed"; }

cd "$work"  # away from the sources: the installed package is the one imported
say "README's example"
# The first python block after the heading of the Python section.
awk '/^## Python/ {on = 1} on && /^```python$/ {inside = 1; next} inside && /^```$/ {exit} inside' \
  "$source/README.md" >"$work/readme_example.py"
[ -s "$work/readme_example.py" ] || fail "README's Python section has no python block"
"$work/first/bin/python" "$work/readme_example.py" || fail "README's example failed"

say "the command: python -m varnu and bin/varnu, statuses as the command's own"
# From a file, not a pipe: a run that reads nothing (--version) would leave
# printf to die of SIGPIPE, which pipefail reports as the pipeline's status.
printf '\xb9\xfa\xa8\xa6' >"$work/stdin.gbk"
for runner in "$work/first/bin/python -m varnu" "$work/first/bin/varnu"; do
  for args in "--version" "--bogus" "--check 6"; do
    expected_status=0 got_status=0
    expected=$("$command" $args <"$work/stdin.gbk" 2>&1) || expected_status=$?
    got=$($runner $args <"$work/stdin.gbk" 2>&1) || got_status=$?
    [ "$got" = "$expected" ] && [ "$got_status" = "$expected_status" ] ||
      fail "$runner $args: status $got_status, printed: $got; the command: $expected_status, $expected"
  done
done

say "a wheel of this build, in a second fresh environment"
VARNU_BUILD_DIR=$build "$work/first/bin/pip" wheel --no-build-isolation -w "$work/wheels" "$source/python" \
  >"$work/wheel.log" 2>&1 || { cat "$work/wheel.log"; fail "pip wheel failed"; }
"$python" -m venv "$work/second"
"$work/second/bin/pip" install "$work"/wheels/varnu-*.whl >"$work/second.log" 2>&1 ||
  { cat "$work/second.log"; fail "the wheel did not install"; }
rm -rf "$work/wheels"  # the wheel must hold all it needs
"$work/second/bin/python" -c "import varnu; assert varnu.convert(b'\xb9\xfa', '4,1') == b'\xb0\xea'" ||
  fail "the wheel's package does not convert"
VARNU_CHECK_COMMAND=$command VARNU_SAMPLE=$source/samples/sample-gbk.txt VARNU_EXPECTED_VERSION=$version \
  "$work/second/bin/python" -m unittest discover -v -s "$source/python/tests"

if command -v mypy >/dev/null; then
  say "mypy --strict on a typed example"
  MYPYPATH= mypy --strict --python-executable "$work/second/bin/python" --cache-dir "$work/mypy-cache" \
    "$source/python/tests/typed_example.py" || fail "mypy --strict"
  "$work/second/bin/python" "$source/python/tests/typed_example.py" || fail "the typed example failed"
else
  say "mypy is not installed (tools/install-deps.sh build): the typed example is not checked"
fi
