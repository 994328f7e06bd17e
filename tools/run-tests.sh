#!/usr/bin/env bash
# Installs what the tests need (as root, on a fresh Debian machine) and runs
# every suite: native, the cross builds (i686 Linux, the 32- and 64-bit
# Windows DLLs under Wine), sanitizers and bounded fuzzing. Prints one header
# per suite and its time; build output stays in logs (build/logs/ and the
# build folders) and is shown only for a step that fails. Ends with a table:
# each suite and each ctest run in it, passed or failed, the tests that failed
# and the times (a rerun under Wine after the first run, and where the first
# run's logs are kept). Stops at the first suite that fails.
#   tools/run-tests.sh [SUITE...]   (native, cross, sanitizers, fuzz; default: all, in that order)
# Environment: JOBS (build and test jobs, default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(native cross sanitizers fuzz)
for name in "${suites[@]}"; do
  case $name in
    native | cross | sanitizers | fuzz) ;;
    *) echo "run-tests: unknown suite $name (native, cross, sanitizers, fuzz)" >&2; exit 2 ;;
  esac
done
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

# The summary: one row per suite, and under it one per ctest run (and step a
# script records, see tools/lib/steps.sh) with the tests that failed in it.
rows=()
total_start=$(now_ms)
summary() {
  echo
  echo "== summary =="
  local format='%-38s %-7s %9s  %s\n' row
  printf "$format" "suite, run" result time "failed tests"
  for row in "${rows[@]}"; do
    IFS=$'\t' read -r kind label result seconds failed <<<"$row"
    case $kind in
      run) printf "$format" "$label" "$result" "$seconds" "$failed" ;;
      note) echo "$label" ;;
    esac
  done
  printf "$format" total "" "$(seconds_since "$total_start") s" ""
}

# suite NAME COMMAND...: runs one suite, keeping a copy of what it prints in
# build/logs/NAME.log and the record of its runs in build/logs/NAME.runs.
suite() {
  local name=$1 start status
  shift
  echo "== $name =="
  start=$(now_ms)
  export VARNU_TEST_RECORD=$logs/$name.runs
  : >"$VARNU_TEST_RECORD"
  set +e
  (set -e; "$@") 2>&1 | tee "$logs/$name.log"
  status=${PIPESTATUS[0]}
  set -e
  local seconds log="$logs/$name.log" result=passed
  seconds=$(seconds_since "$start")
  [ "$status" -eq 0 ] || result=FAILED
  rows+=("run"$'\t'"$name"$'\t'"$result"$'\t'"$seconds s")
  local kind label run_result run_seconds failed
  while IFS=$'\t' read -r kind label run_result run_seconds failed; do
    case $kind in
      run) rows+=("run"$'\t'"  $label"$'\t'"$run_result"$'\t'"$run_seconds s"$'\t'"$failed") ;;
      note) rows+=("note"$'\t'"      $label") ;;
    esac
  done <"$VARNU_TEST_RECORD"
  unset VARNU_TEST_RECORD
  echo "-- $name: $result in $seconds s"
  if [ "$status" -ne 0 ]; then
    summary
    echo "== $name FAILED (its output: $log) ==" >&2
    exit "$status"
  fi
}

for name in "${suites[@]}"; do
  case $name in
    native) suite native native ;;
    cross) suite cross tools/test-cross.sh ;;
    sanitizers) suite sanitizers tools/test-sanitizers.sh ;;
    fuzz) suite fuzz fuzz/run.sh ;;
  esac
done
summary
echo "== all suites passed =="
