#!/usr/bin/env bash
# Installs what the tests need (as root, on a fresh Debian machine) and runs
# every suite: native, the cross builds (i686 Linux, the 32- and 64-bit
# Windows DLLs under Wine), sanitizers and bounded fuzzing. Prints one header
# per suite and its time; build output stays in logs (build/logs/ and the
# build folders) and is shown only for a step that fails. Ends with a table of
# suites, test counts and times. Stops at the first suite that fails.
# Environment: JOBS (build and test jobs, default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib/steps.sh
export JOBS=${JOBS:-$(nproc)}
jobs=$JOBS
logs=build/logs
mkdir -p "$logs"

tools/install-deps.sh build cross fuzz

native() {
  quietly build/native/configure.log cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release
  quietly build/native/build.log cmake --build build/native -j"$jobs"
  run_ctest native build/native -j"$jobs"
}

rows=()
total_start=$(date +%s)
summary() {
  echo
  echo "== summary =="
  printf '%-32s %14s %10s\n' "suite, run" tests time
  local row
  for row in "${rows[@]}"; do
    IFS='|' read -r name count time <<<"$row"
    printf '%-32s %14s %10s\n' "$name" "$count" "$time"
  done
  printf '%-32s %14s %10s\n' total "" "$(($(date +%s) - total_start)) s"
}

# suite NAME COMMAND...: runs one suite, keeping a copy of what it prints.
suite() {
  local name=$1 start status
  shift
  echo "== $name =="
  start=$(date +%s)
  set +e
  (set -e; "$@") 2>&1 | tee "$logs/$name.log"
  status=${PIPESTATUS[0]}
  set -e
  local seconds=$(($(date +%s) - start)) log="$logs/$name.log"
  # Test counts: the summary lines of ctest runs, GoogleTest programs run on
  # their own, and fuzz harnesses.
  local runs=() tests=0 run count time
  while IFS='|' read -r run count time; do
    runs+=("  ctest $run|$count|$time")
    tests=$((tests + count))
  done < <(sed -n 's/^ctest \(.*\): \([0-9]*\) tests passed in \(.*\)$/\1|\2|\3/p' "$log")
  while read -r count; do
    tests=$((tests + count))
  done < <(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' "$log")
  local harnesses
  harnesses=$(grep -cE '^[a-z0-9_]+_fuzzer +[a-z0-9_-]+ .* ok$' "$log" || true)
  count=$tests
  [ "$harnesses" -eq 0 ] || count="$harnesses harnesses"
  rows+=("$name|$count|$seconds s" "${runs[@]}")
  echo "-- $name: $seconds s"
  if [ "$status" -ne 0 ]; then
    summary
    echo "== $name FAILED (its output: $log) ==" >&2
    exit "$status"
  fi
}

suite native native
suite cross tools/test-cross.sh
suite sanitizers tools/test-sanitizers.sh
suite fuzz fuzz/run.sh
summary
echo "== all suites passed =="
