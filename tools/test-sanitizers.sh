#!/usr/bin/env bash
# Runs the whole test suite under AddressSanitizer with UndefinedBehaviorSanitizer
# (native, and i686 Linux where the 32-bit runtime exists), the command under
# valgrind memcheck, and the concurrency tests under ThreadSanitizer. Every build
# has a folder of its own; any sanitizer report fails the run.
#   tools/test-sanitizers.sh [asan] [asan-i686] [memcheck] [tsan]   (default: all four)
# Environment: JOBS (parallel build and test jobs, default 8), CXX_ASAN (compiler
# for the ASan builds, default g++), CXX_TSAN (default clang++).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib/steps.sh
root=$PWD
jobs=${JOBS:-8}
steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(asan asan-i686 memcheck tsan)

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

cxx_asan=${CXX_ASAN:-g++}
cc_asan=${cxx_asan/clang++/clang}
cc_asan=${cc_asan/g++/gcc}
cxx_tsan=${CXX_TSAN:-clang++}
cc_tsan=${cxx_tsan/clang++/clang}
cc_tsan=${cc_tsan/g++/gcc}

say() { echo "== test-sanitizers: $*"; }
# A step that cannot run here says why, records it and returns $skipped.
skipped=75
skip() {
  say "$step: $1, skipped"
  record "step $step" skipped 0.0 "$1"
}
external='^(cli\.command|cli\.targets|utf8\.corpus|phrases\.fixture|phrases\.resize)$'  # tests that run uninstrumented programs
packaging='^(install|python)\.'  # build uninstrumented programs against the library: left out

# Configures, builds and runs the whole ctest suite in folder $1 with the
# remaining arguments as CMake options.
suite() {
  local dir=$1
  shift
  mkdir -p "$dir"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNU_BUILD_CLI=ON "$@" >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; return 1; }
  cmake --build "$dir" -j"$jobs" >"$dir/build.log" 2>&1 || { tail -50 "$dir/build.log"; return 1; }
  local status=0 name
  name=$(basename "$dir")
  run_ctest "asan-$name" "$dir" -j"$jobs" --timeout 900 -E "$external|$packaging" || status=1
  if [ "${run_external:-1}" = 1 ]; then
    # The outside tests load the sanitized library into an uninstrumented
    # Python (the command's test also preloads a fault injector ahead of the
    # runtime): the runtime then comes late, and Python's own allocations are
    # no leaks.
    ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0:detect_leaks=0 \
      run_ctest "asan-$name-command" "$dir" --timeout 900 -R "$external" || status=1
  fi
  return $status
}

# Does the compiler $1 build and run a program with the flags $2?
runtime_works() {
  local probe ok=1
  probe=$(mktemp -d)
  printf 'int main() { return 0; }\n' >"$probe/p.cpp"
  if "$1" $2 "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1 && "$probe/p"; then ok=0; fi
  rm -rf "$probe"
  return $ok
}

step_asan() {
  say "ASan+UBSan, native, $cxx_asan: whole suite"
  mkdir -p build-asan
  suite "$root/build-asan/native" -DCMAKE_C_COMPILER="$cc_asan" -DCMAKE_CXX_COMPILER="$cxx_asan" \
    -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DCMAKE_SHARED_LINKER_FLAGS="$sanitize"
}

step_asan_i686() {
  if ! runtime_works g++ "-m32 $sanitize"; then
    skip "no 32-bit ASan runtime for g++ (gcc-multilib: tools/install-deps.sh cross)"
    return "$skipped"
  fi
  say "ASan+UBSan, i686 Linux (-m32): whole suite"
  local dir=$root/build-asan/i686
  local toolchain=$root/cmake/toolchain-linux-i686.cmake
  # A cross build makes its own GoogleTest from the package's sources. The
  # command's outside test calls the library from Python, a 64-bit program
  # that cannot load the 32-bit library: it runs in the native suites only.
  say "i686: cli.command left out (64-bit Python cannot load the 32-bit library)"
  run_external=0 suite "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_C_FLAGS="-m32 $sanitize" -DCMAKE_CXX_FLAGS="-m32 $sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="-m32 $sanitize" -DCMAKE_SHARED_LINKER_FLAGS="-m32 $sanitize"
}

step_memcheck() {
  say "valgrind memcheck: the command"
  command -v valgrind >/dev/null || { say "memcheck: valgrind is missing (apt-get install valgrind)"; return 1; }
  local dir=$root/build-asan/memcheck
  mkdir -p "$dir"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DVARNU_BUILD_CLI=ON >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; return 1; }
  cmake --build "$dir" -j"$jobs" >"$dir/build.log" 2>&1 || { tail -50 "$dir/build.log"; return 1; }
  local exe
  exe=$(find "$dir" -type f -name varnu -perm -u+x | head -1)
  if [ -z "$exe" ]; then
    skip "the command was not built"
    return "$skipped"
  fi
  local tmp
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  # Every mode over text with double-byte characters, stray and lone lead
  # bytes and NUL-separated strings, through a file and through a pipe
  # (--force: the stray bytes are more than the input check lets through).
  python3 - "$tmp/input" "$root/samples/sample-gbk.txt" <<'EOF'
import sys
sample = open(sys.argv[2], 'rb').read()
edges = b'A\xb9\xfaB\x81\x7f\x80AB\xa4\x40\x82\xa0\xb1\x42\x81\xfd\x41\x00\xb0\xa1\x00\x00\x81\x40\xfe\xfe\xb0'
open(sys.argv[1], 'wb').write((sample + edges) * 40 + b'\xb9')
EOF
  local vg=(valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect)
  local mode
  for mode in 1 2 3 4 5 6 7; do
    "${vg[@]}" "$exe" --force "$mode" "$tmp/input" >"$tmp/out.$mode"
    "${vg[@]}" "$exe" --force "$mode" <"$tmp/input" | cmp -s - "$tmp/out.$mode" ||
      { say "memcheck: mode $mode gives other bytes through a pipe"; return 1; }
  done
  cp "$tmp/input" "$tmp/inplace"
  "${vg[@]}" "$exe" --force -o "$tmp/out.o" GBKCToS "$tmp/input"
  "${vg[@]}" "$exe" --force --in-place GBKCToS "$tmp/inplace"
  cmp -s "$tmp/out.o" "$tmp/out.3" && cmp -s "$tmp/inplace" "$tmp/out.3" ||
    { say "memcheck: -o or --in-place differ from standard output"; return 1; }
  # A chain, and --check, go through their own code.
  "${vg[@]}" "$exe" --force 4,1,2 "$tmp/input" >/dev/null
  "${vg[@]}" "$exe" --check 6,7 "$tmp/input" >/dev/null || [ $? -eq 1 ] ||
    { say "memcheck: report on --check"; return 1; }
  # Errors take their own paths: a bad mode, a missing file, a refused file.
  local status=0
  "${vg[@]}" "$exe" 9 "$tmp/input" >/dev/null 2>&1 || status=$?
  [ "$status" -ne 99 ] || { say "memcheck: report on a bad mode"; return 1; }
  status=0
  "${vg[@]}" "$exe" 1 "$tmp/missing" >/dev/null 2>&1 || status=$?
  [ "$status" -ne 99 ] || { say "memcheck: report on a missing file"; return 1; }
  status=0
  printf '\xe4\xbd\xa0\xe5\xa5\xbd\n' >"$tmp/utf8"  # UTF-8: refused by every mode
  "${vg[@]}" "$exe" 1 "$tmp/utf8" >/dev/null 2>&1 || status=$?
  [ "$status" -eq 1 ] || { say "memcheck: a refused file gives status $status"; return 1; }
  # --detect and --strict take their own paths too.
  "${vg[@]}" "$exe" --detect "$tmp/input" "$tmp/utf8" >/dev/null ||
    { say "memcheck: report on --detect"; return 1; }
  status=0
  "${vg[@]}" "$exe" --force --strict 1 "$tmp/input" >/dev/null 2>&1 || status=$?
  [ "$status" -eq 1 ] || { say "memcheck: --strict gives status $status"; return 1; }
  say "memcheck: no report"
}

step_tsan() {
  if ! runtime_works "$cxx_tsan" "-fsanitize=thread"; then
    skip "$cxx_tsan has no ThreadSanitizer runtime"
    return "$skipped"
  fi
  say "ThreadSanitizer, $cxx_tsan: concurrency test"
  local dir=$root/build-tsan
  local tsan="-fsanitize=thread -g"
  mkdir -p "$dir"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNU_BUILD_CLI=ON \
    -DCMAKE_C_COMPILER="$cc_tsan" -DCMAKE_CXX_COMPILER="$cxx_tsan" \
    -DCMAKE_C_FLAGS="$tsan" -DCMAKE_CXX_FLAGS="$tsan" \
    -DCMAKE_EXE_LINKER_FLAGS="$tsan" -DCMAKE_SHARED_LINKER_FLAGS="$tsan" >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; return 1; }
  local targets=(concurrency_tests)
  local help
  help=$(cmake --build "$dir" --target help 2>/dev/null)
  if grep -qx '\.\.\. cli_tests' <<<"$help"; then targets+=(cli_tests); fi
  cmake --build "$dir" -j"$jobs" --target "${targets[@]}" >"$dir/build.log" 2>&1 || { tail -50 "$dir/build.log"; return 1; }
  quietly "$dir/concurrency.log" "$dir/tests/concurrency/concurrency_tests"
  grep -F '[  PASSED  ]' "$dir/concurrency.log"
  # The command's streaming unit converts on worker threads with -j.
  if [ -x "$dir/tests/cli/cli_tests" ]; then
    say "ThreadSanitizer: the command's streaming tests"
    quietly "$dir/stream.log" "$dir/tests/cli/cli_tests" --gtest_filter='Stream.*'
    grep -F '[  PASSED  ]' "$dir/stream.log"
  fi
}

# The summary of tools/run-tests.sh lists the ctest runs of the ASan steps
# (run_ctest records them), each of the other steps, and a failed ASan step.
failed=()
for step in "${steps[@]}"; do
  case "$step" in
    asan | asan-i686 | memcheck | tsan)
      # A subshell of its own, so that any failing command ends the step.
      start=$(now_ms)
      set +e
      (set -e; "step_${step//-/_}")
      status=$?
      set -e
      case $status in
        0) result=passed ;;
        "$skipped") result=skipped ;;
        *) result=FAILED; failed+=("$step") ;;
      esac
      case $step:$result in
        *:skipped | asan*:passed) ;;
        *) record "step $step" "$result" "$(seconds_since "$start")" ;;
      esac
      ;;
    *) echo "test-sanitizers: unknown step $step (asan, asan-i686, memcheck, tsan)" >&2; exit 2 ;;
  esac
done
if [ ${#failed[@]} -gt 0 ]; then
  say "FAILED: ${failed[*]}"
  exit 1
fi
say "all passed: ${steps[*]}"
