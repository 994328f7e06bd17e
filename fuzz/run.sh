#!/usr/bin/env bash
# Builds the libFuzzer harnesses (native, and i686 Linux where clang's 32-bit
# fuzzer runtime exists) and runs each for a bounded time, several at once.
# Fails on any finding: a crash, a sanitizer report, a broken property, a leak
# or a timeout. A finding is kept in build-fuzz/findings/HARNESS/; commit it to
# fuzz/regressions/HARNESS/ to make it a regression case of the test suite.
#   fuzz/run.sh [HARNESS...]        (default: every harness that was built)
# Environment:
#   FUZZ_SECONDS   time for each harness (default 60)
#   FUZZ_JOBS      harnesses run at once (default: processors - 2)
#   FUZZ_BUILD     build jobs (default 8)
#   FUZZ_I686      0 to skip the i686 build
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib/steps.sh
root=$PWD
seconds=${FUZZ_SECONDS:-60}
cores=$(nproc)
parallel=${FUZZ_JOBS:-$((cores > 3 ? cores - 2 : 1))}
build_jobs=${FUZZ_BUILD:-8}
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

say() { echo "== fuzz: $*"; }

if ! command -v clang++ >/dev/null; then
  say "clang++ is missing: run tools/install-deps.sh fuzz" >&2
  exit 1
fi
libfuzzer_for() {  # does clang link a fuzzer for the extra flags $1?
  local probe ok=1
  probe=$(mktemp -d)
  printf '#include <cstdint>\n#include <cstddef>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n' >"$probe/f.cpp"
  if clang++ $1 -fsanitize=fuzzer,address,undefined "$probe/f.cpp" -o "$probe/f" >/dev/null 2>&1 &&
    "$probe/f" -runs=1 >/dev/null 2>&1; then ok=0; fi
  rm -rf "$probe"
  return $ok
}

build() {  # folder, extra compiler flags
  local dir=$1 flags=$2
  mkdir -p "$dir"
  cmake -S "$root/fuzz" -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; return 1; }
  cmake --build "$dir" -j"$build_jobs" >"$dir/build.log" 2>&1 || { tail -40 "$dir/build.log"; return 1; }
}

if ! libfuzzer_for ""; then
  say "clang has no libFuzzer runtime: run tools/install-deps.sh fuzz" >&2
  exit 1
fi
say "building native harnesses"
build "$root/build-fuzz" ""
dirs=("$root/build-fuzz")
if [ "${FUZZ_I686:-1}" != 0 ]; then
  if libfuzzer_for -m32; then
    say "building i686 harnesses"
    build "$root/build-fuzz-i686" -m32
    dirs+=("$root/build-fuzz-i686")
  else
    say "clang has no i686 fuzzer runtime: i686 harnesses skipped"
  fi
fi

# The committed inputs of a harness: seeds by group, and its regression cases.
seed_group() {
  case "$1" in
    varnu*) echo varnu ;;
    phrase_buffer_fuzzer) echo phrases ;;
    *) echo "${1%_fuzzer}" ;;
  esac
}
max_len() {
  case "$1" in
    varnu_mode6_fuzzer | varnu_fuzzer) echo 1024 ;;  # mode 6 searches a table for every unit
    *) echo 4096 ;;
  esac
}

want=("$@")
jobs_list=()
for dir in "${dirs[@]}"; do
  for exe in "$dir"/*_fuzzer; do
    [ -x "$exe" ] || continue
    name=$(basename "$exe")
    if [ ${#want[@]} -gt 0 ] && ! printf '%s\n' "${want[@]}" | grep -qx "$name"; then continue; fi
    jobs_list+=("$exe")
  done
done
[ ${#jobs_list[@]} -gt 0 ] || { say "no harness to run"; exit 1; }

run_one() {  # executable
  local exe=$1 name dir tag group work findings
  name=$(basename "$exe")
  dir=$(dirname "$exe")
  tag=${dir##*/build-}
  group=$(seed_group "$name")
  work=$dir/corpus/$name
  findings=$dir/findings/$name
  rm -rf "$findings"
  mkdir -p "$work" "$findings"
  local inputs=("$work" "$root/fuzz/corpus/$group")
  [ -d "$root/fuzz/regressions/$name" ] && inputs+=("$root/fuzz/regressions/$name")
  [ -d "$root/fuzz/regressions/$group" ] && [ "$group" != "$name" ] && inputs+=("$root/fuzz/regressions/$group")
  "$exe" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len="$(max_len "$name")" \
    -print_final_stats=1 -artifact_prefix="$findings/" "${inputs[@]}" >"$dir/$name.log" 2>&1
}

say "running ${#jobs_list[@]} harnesses for ${seconds}s each, $parallel at once"
fuzz_start=$(now_ms)
declare -A pids=()
failed=0
for exe in "${jobs_list[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_one "$exe" &
  pids[$exe]=$!
done
for exe in "${jobs_list[@]}"; do
  if ! wait "${pids[$exe]}"; then failed=1; fi
done

printf '%-34s %-6s %12s %8s %8s %s\n' harness build runs cov ft result
found=()
for exe in "${jobs_list[@]}"; do
  name=$(basename "$exe")
  dir=$(dirname "$exe")
  log=$dir/$name.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  result=ok
  if grep -qE 'ERROR: |SUMMARY: |property violated|runtime error' "$log" || ls "$dir/findings/$name" | grep -qE '^(crash|leak|timeout|oom)-'; then
    result="FINDING (see $log and $dir/findings/$name)"
    found+=("$name (${dir##*/build-})")
    failed=1
  fi
  printf '%-34s %-6s %12s %8s %8s %s\n' "$name" "${dir##*/build-}" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
# One row in the summary of tools/run-tests.sh for all the harnesses.
label="${#jobs_list[@]} harnesses, ${seconds} s each"
if [ "$failed" -ne 0 ]; then
  record "$label" FAILED "$(seconds_since "$fuzz_start")" "${found[*]:-a harness stopped (see its log)}"
else
  record "$label" passed "$(seconds_since "$fuzz_start")"
fi
if [ "$failed" -ne 0 ]; then
  say "FAILED"
  for exe in "${jobs_list[@]}"; do
    log=$(dirname "$exe")/$(basename "$exe").log
    grep -qE 'ERROR: |property violated|runtime error' "$log" && { echo "--- $log"; grep -E -A12 'ERROR: |property violated|runtime error' "$log" | head -40; }
  done
  exit 1
fi
say "no findings"
