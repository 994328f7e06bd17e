# Sourced by the test scripts: steps whose output goes to a log that is shown
# only when the step fails, ctest runs that print one line each, and a record
# of every run for the summary of tools/run-tests.sh.

# The record: when VARNU_TEST_RECORD names a file, each ctest run (and each
# step that a script records) adds a line to it, the fields separated by tabs:
#   run   LABEL RESULT SECONDS [FAILED TESTS]
#   note  TEXT                   (a remark on the run before)
# Without VARNU_TEST_RECORD nothing is recorded.

# record LABEL RESULT SECONDS [FAILED TESTS]
record() {
  [ -n "${VARNU_TEST_RECORD:-}" ] || return 0
  printf 'run\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "${4:-}" >>"$VARNU_TEST_RECORD"
}

# record_note TEXT
record_note() {
  [ -n "${VARNU_TEST_RECORD:-}" ] || return 0
  printf 'note\t%s\n' "$1" >>"$VARNU_TEST_RECORD"
}

# Milliseconds since the epoch, and the seconds since such a time, as "12.3".
now_ms() { date +%s%3N; }
seconds_since() {
  local ms=$(($(now_ms) - $1))
  echo "$((ms / 1000)).$((ms % 1000 / 100))"
}

# quietly LOG COMMAND...: runs COMMAND with its output in LOG; on failure
# prints LOG, records the failed step and returns the failure.
quietly() {
  local log=$1 status=0 start
  shift
  mkdir -p "$(dirname "$log")"
  start=$(now_ms)
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    record "step $log" FAILED "$(seconds_since "$start")" "status $status: $*"
    echo "-- failed (status $status): $*" >&2
    echo "-- log $log:" >&2
    cat "$log" >&2
  fi
  return "$status"
}

# failed_tests DIR: the names of the tests that failed in the last ctest run
# of build folder DIR, one a line, from ctest's own list. Read it after a run
# that failed only: ctest leaves the list of an earlier run in place when all
# pass.
failed_tests() {
  local list=$1/Testing/Temporary/LastTestsFailed.log
  [ -f "$list" ] || return 0
  cut -d: -f2- "$list"
}

# run_ctest NAME DIR [CTEST ARGUMENT...]: runs the tests of build folder DIR
# with their output in DIR/ctest-NAME.log; prints one line
#   "ctest NAME: passed in T s"
# or, on failure, the names of the failed tests and (unless
# ctest_log_on_failure=0) the log. Records the run.
run_ctest() {
  local name=$1 dir=$2 status=0 start seconds failed
  shift 2
  local log="$dir/ctest-$name.log"
  # --rerun-failed reads the list of failed tests of the run before; every
  # other run starts without one, so that a stale list is never reported.
  case " $* " in
    *" --rerun-failed "*) ;;
    *) rm -f "$dir/Testing/Temporary/LastTestsFailed.log" ;;
  esac
  start=$(now_ms)
  ctest --test-dir "$dir" --output-on-failure --no-tests=error "$@" >"$log" 2>&1 || status=$?
  seconds=$(seconds_since "$start")
  if [ "$status" -eq 0 ]; then
    echo "ctest $name: passed in $seconds s"
    record "ctest $name" passed "$seconds"
    return 0
  fi
  failed=$(failed_tests "$dir" | paste -sd' ' -)
  [ -n "$failed" ] || failed="(no test failed: ctest itself, status $status)"
  record "ctest $name" FAILED "$seconds" "$failed"
  echo "ctest $name: FAILED in $seconds s: $failed (log $log)" >&2
  [ "${ctest_log_on_failure:-1}" = 0 ] || cat "$log" >&2
  return "$status"
}

# work_folders DIR TEST...: "TEST<tab>FOLDER" for each work folder of the
# given tests of build folder DIR: the folders that their command names with
# -DWORK= (the tests run by a CMake script).
work_folders() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --show-only=json-v1 2>/dev/null | python3 -c '
import json, sys
names = set(sys.argv[1:])
for test in json.load(sys.stdin).get("tests", []):
    if test["name"] in names:
        for argument in test.get("command", []):
            if argument.startswith("-DWORK="):
                print(test["name"] + "\t" + argument[len("-DWORK="):])
' "$@" || true
}

# keep_run DIR NAME DEST: copies what the last, failed, ctest run NAME of
# build folder DIR leaves behind into DEST, before a rerun writes over it:
# DIR/ctest-NAME.log, ctest's LastTest.log and list of failed tests, and the
# failed tests' work folders (DEST/work/TEST/). What cannot be copied is
# left out: keeping the first run never stops the rerun.
keep_run() {
  local dir=$1 name=$2 dest=$3 test folder
  rm -rf "$dest"
  mkdir -p "$dest"
  cp "$dir/ctest-$name.log" "$dest/" || true
  cp "$dir"/Testing/Temporary/LastTest*.log "$dest/" 2>/dev/null || true
  local tests=()
  mapfile -t tests < <(failed_tests "$dir")
  [ ${#tests[@]} -gt 0 ] || return 0
  while IFS=$'\t' read -r test folder; do
    [ -d "$folder" ] || continue
    mkdir -p "$dest/work/$test"
    cp -a "$folder" "$dest/work/$test/" || echo "keep_run: $folder was not copied whole" >&2
  done < <(work_folders "$dir" "${tests[@]}")
}
