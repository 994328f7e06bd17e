#!/usr/bin/env bash
# Builds and tests the cross targets: i686 Linux (natively, through gcc's
# multilib) and 32-bit Windows (MinGW-w64, the DLL varnu.vlb), the two with
# the host interface, and 64-bit Windows (the DLL varnu.dll). Every Windows
# test program runs under Wine: 32-bit ones under wine, 64-bit ones under
# wine64. Build output goes to logs in the build folders and is shown only
# when a step fails.
#
# Under CI=true a missing cross tool is an error. Elsewhere the script says
# which tool is missing and skips the suites that need it.
#
# Environment: VARNU_CROSS_BUILD_ROOT (default build) holds the build folders
# linux-i686, windows-i686 and windows-x86_64, and in logs/ the first run of a
# Windows suite whose failures were run again; JOBS (default: the number of
# processors).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib/steps.sh

root=${VARNU_CROSS_BUILD_ROOT:-build}
logs=$root/logs
jobs=${JOBS:-$(nproc)}
in_ci=false
[ "${CI:-}" = true ] && in_ci=true
failed=0

missing() {
  if $in_ci; then
    echo "test-cross: $1 is missing (install it with: tools/install-deps.sh cross)" >&2
    exit 1
  fi
  echo "test-cross: $1 is missing; skipping $2 (tools/install-deps.sh cross installs it)"
  record "$2" skipped 0.0 "$1 is missing"
}

have_multilib() {
  local probe
  probe=$(mktemp -d)
  printf '#include <cstdio>\nint main() { std::puts("ok"); }\n' >"$probe/probe.cpp"
  g++ -m32 "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1 && "$probe/probe" >/dev/null 2>&1
  local status=$?
  rm -rf "$probe"
  return $status
}

build_preset() {  # preset, build folder, CMake option...
  local preset=$1 dir=$2
  shift 2
  quietly "$dir/configure.log" cmake --preset "$preset" -B "$dir" "$@"
  quietly "$dir/build.log" cmake --build "$dir" -j"$jobs"
}

# The i686 Linux build is branded as a distributor would brand it, with texts
# that C literals must escape; its descriptor test reads them back.
branding=(
  '-DVARNU_MAKER_COMPANY=Test "Brand" Distribution \ Co.'
  -DVARNU_MAKER_POSTAL_CODE=123456
  '-DVARNU_MAKER_ADDRESS=9 Quoted "Road", Backslash \ Town'
  -DVARNU_MAKER_TELEPHONE=+1-555-0100
  '-DVARNU_MAKER_SECOND_TELEPHONE=(555) 0101'
  -DVARNU_MAKER_EMAIL=team@brand.example
  -DVARNU_MAKER_HOME_PAGE=https://brand.example/varnu
)

# Sizes, imports and exports of the Windows files.
describe_files() {  # objdump, file...
  local objdump=$1 file
  shift
  for file in "$@"; do
    echo "$(basename "$file"): $(stat -c %s "$file") bytes; $("$objdump" -p "$file" |
      awk '/DLL Name:/ {printf "imports %s ", $3} /^\t\[ *[0-9]+\] [A-Za-z_]/ {printf "export %s ", $3}')"
  done
}

# windows_suite PRESET LOADER SERVER OBJDUMP FILE...: builds the preset and
# runs its tests under LOADER, in the Wine prefix that the build gives its
# test programs (the toolchain file).
windows_suite() {
  local preset=$1 loader=$2 server=$3 objdump=$4 build="$root/$1"
  shift 4
  case $build in /*) ;; *) build="$PWD/$build" ;; esac
  export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
  # The test programs' emulator is found when the build is configured.
  build_preset "$preset" "$build" || { failed=1; return; }
  # One prefix for the build, set up once. Its server and Wine's services stay
  # up for the whole run, so that each test program starts quickly; they are
  # started here, away from ctest's output pipes, which they would otherwise
  # hold open, and are stopped at the end.
  mkdir -p "$WINEPREFIX"
  "$server" -p </dev/null >/dev/null 2>&1
  trap '"$server" -k 2>/dev/null || true' EXIT
  "$loader" wineboot --init </dev/null >/dev/null 2>&1 || true
  if ! "$loader" cmd /c exit 0 >/dev/null 2>&1; then
    missing "a working $(basename "$loader")" "the $preset suite"
  else
    # Under Wine a test program now and then dies while it starts, before it
    # prints a line; the tests themselves are deterministic, so what failed is
    # run once more, on its own, and only a second failure counts. The rerun
    # writes over ctest's logs and the tests' work folders: the first run's
    # are copied aside before it; the summary says where. Only the rerun's
    # output is shown.
    if ! ctest_log_on_failure=0 run_ctest "$preset" "$build" -j"$jobs"; then
      local kept="$logs/$preset-first-run"
      keep_run "$build" "$preset" "$kept"
      record_note "the first run's logs and the failed tests' work folders: $kept/"
      echo "ctest $preset: the first run's logs and the failed tests' work folders are in $kept/;" \
        "running the failed tests once more, one at a time"
      run_ctest "$preset-rerun" "$build" --rerun-failed -j1 || failed=1
    fi
    describe_files "$objdump" "${@/#/$build/}"
  fi
  "$server" -k 2>/dev/null || true
  trap - EXIT
}

echo "== i686 Linux: build and tests =="
if have_multilib; then
  if build_preset linux-i686 "$root/linux-i686" "${branding[@]}"; then
    run_ctest linux-i686 "$root/linux-i686" -j"$jobs" || failed=1
  else
    failed=1
  fi
else
  missing "g++ -m32 (gcc-multilib, g++-multilib)" "the i686 Linux suite"
fi

echo "== 32-bit Windows under Wine: build and tests =="
if ! command -v i686-w64-mingw32-g++-posix >/dev/null; then
  missing "MinGW-w64 for i686 (g++-mingw-w64-i686)" "the 32-bit Windows suite"
elif ! command -v wine >/dev/null; then
  missing "Wine (wine, wine32:i386)" "the 32-bit Windows suite"
else
  windows_suite windows-i686 "$(command -v wine)" "$(command -v wineserver)" i686-w64-mingw32-objdump \
    varnu.vlb cli/varnu.exe
fi

echo "== 64-bit Windows under wine64: build and tests =="
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver64=$(command -v wineserver64 || echo /usr/lib/wine/wineserver64)
[ -x "$wineserver64" ] || wineserver64=$(command -v wineserver || echo wineserver)
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  missing "MinGW-w64 for x86-64 (g++-mingw-w64-x86-64)" "the 64-bit Windows suite"
elif ! [ -x "$wine64" ]; then
  missing "64-bit Wine (wine64)" "the 64-bit Windows suite"
else
  windows_suite windows-x86_64 "$wine64" "$wineserver64" x86_64-w64-mingw32-objdump \
    varnu.dll cli/varnu.exe
fi

[ "$failed" -eq 0 ] || { echo "test-cross: some tests failed" >&2; exit 1; }
echo "test-cross: all cross suites passed"
