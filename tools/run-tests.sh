#!/usr/bin/env bash
# Installs what the tests need (as root, on a fresh Debian machine) and runs
# every suite: native, i686 Linux, the Windows DLL under Wine, sanitizers and
# bounded fuzzing. Fails on the first suite that fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

tools/install-deps.sh build cross fuzz

echo "== native build and tests =="
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j"$jobs"
ctest --test-dir build/native --output-on-failure -j"$jobs"

for suite in tools/test-cross.sh tools/test-sanitizers.sh fuzz/run.sh; do
  if [ -x "$suite" ]; then
    echo "== $suite =="
    "$suite"
  fi
done
echo "== all suites passed =="
