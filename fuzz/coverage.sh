#!/usr/bin/env bash
# Source coverage of the fuzz corpora: replays the committed seeds and the
# corpora that fuzz/run.sh grew (build-fuzz/corpus/) through the harnesses
# built with clang's coverage instrumentation, and prints llvm-cov's report
# for the engine and the command's streaming unit.
#   fuzz/coverage.sh            (after fuzz/run.sh; FUZZ_BUILD build jobs, default 8)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=$root/build-fuzz-coverage
jobs=${FUZZ_BUILD:-8}
flags="-fprofile-instr-generate -fcoverage-mapping"
mkdir -p "$dir"
cmake -S "$root" -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
cmake --build "$dir" -j"$jobs" --target varnu_replay stream_replay >"$dir/build.log" 2>&1 || { tail -40 "$dir/build.log"; exit 1; }

rm -f "$dir"/*.profraw
replay() {  # harness binary, then input folders that exist
  local exe=$1 name
  shift
  name=$(basename "$exe")
  local inputs=()
  for d in "$@"; do [ -d "$d" ] && inputs+=("$d"); done
  LLVM_PROFILE_FILE="$dir/$name-%p.profraw" "$exe" "${inputs[@]}" >/dev/null
}
replay "$dir/tests/fuzz/varnu_replay" fuzz/corpus/varnu fuzz/regressions/varnu build-fuzz/corpus/varnu_mode*_fuzzer
replay "$dir/tests/fuzz/stream_replay" fuzz/corpus/stream fuzz/regressions/stream build-fuzz/corpus/stream_fuzzer

llvm-profdata merge -o "$dir/all.profdata" "$dir"/*.profraw
sources=(engine/*.cpp engine/*.h cli/stream.cpp cli/cut.cpp)
llvm-cov report "$dir/tests/fuzz/varnu_replay" -object "$dir/tests/fuzz/stream_replay" \
  -instr-profile="$dir/all.profdata" "${sources[@]}"
