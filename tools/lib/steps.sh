# Sourced by the test scripts: steps whose output goes to a log that is shown
# only when the step fails, and ctest runs that print their summary line.

# quietly LOG COMMAND...: runs COMMAND with its output in LOG; on failure
# prints LOG and returns the failure.
quietly() {
  local log=$1 status=0
  shift
  mkdir -p "$(dirname "$log")"
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "-- failed (status $status): $*" >&2
    echo "-- log $log:" >&2
    cat "$log" >&2
  fi
  return "$status"
}

# run_ctest NAME DIR [CTEST ARGUMENT...]: runs the tests of build folder DIR
# with their output in DIR/ctest-NAME.log; prints one line
#   "ctest NAME: N tests passed in T s"
# or, on failure, the failed tests and their output.
run_ctest() {
  local name=$1 dir=$2 status=0
  shift 2
  local log="$dir/ctest-$name.log"
  ctest --test-dir "$dir" --output-on-failure "$@" >"$log" 2>&1 || status=$?
  local count seconds
  count=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -1)
  seconds=$(sed -n 's/^Total Test time (real) = *\([0-9.]*\) sec$/\1/p' "$log" | tail -1)
  if [ "$status" -eq 0 ] && [ -n "$count" ]; then
    echo "ctest $name: $count tests passed in ${seconds:-?} s"
    return 0
  fi
  [ "$status" -ne 0 ] || status=1  # no test ran
  echo "ctest $name: FAILED (log $log)" >&2
  cat "$log" >&2
  return "$status"
}
