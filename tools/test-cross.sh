#!/usr/bin/env bash
# Builds and tests the two 32-bit targets, the only ones with the host
# interface: i686 Linux (natively, through gcc's multilib) and 32-bit Windows
# (MinGW-w64, the DLL varnu.vlb, every test program run under Wine).
#
# Under CI=true a missing cross tool is an error. Elsewhere the script says
# which tool is missing and skips the suites that need it.
#
# Environment: VARNU_CROSS_BUILD_ROOT (default build) holds the build folders
# linux-i686 and windows-i686; JOBS (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."

root=${VARNU_CROSS_BUILD_ROOT:-build}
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

run_suite() {  # preset, build folder
  cmake --preset "$1" -B "$2" >/dev/null
  cmake --build "$2" -j"$jobs"
  ctest --test-dir "$2" --output-on-failure -j"$jobs" || failed=1
}

echo "== i686 Linux: build and tests =="
if have_multilib; then
  run_suite linux-i686 "$root/linux-i686"
else
  missing "g++ -m32 (gcc-multilib, g++-multilib)" "the i686 Linux suite"
fi

echo "== 32-bit Windows under Wine: build and tests =="
if ! command -v i686-w64-mingw32-g++-posix >/dev/null; then
  missing "MinGW-w64 for i686 (g++-mingw-w64-i686)" "the Windows suite"
elif ! command -v wine >/dev/null; then
  missing "Wine (wine, wine32:i386)" "the Windows suite"
else
  build="$root/windows-i686"
  case $build in /*) ;; *) build="$PWD/$build" ;; esac
  # The prefix that the build gives its test programs (the toolchain file).
  export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
  # The test programs' emulator is found when the build is configured.
  cmake --preset windows-i686 -B "$build" >/dev/null
  cmake --build "$build" -j"$jobs"
  # One prefix for the build, set up once. Its server and Wine's services stay
  # up for the whole run, so that each test program starts quickly; they are
  # started here, away from ctest's output pipes, which they would otherwise
  # hold open, and are stopped at the end.
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1
  trap 'wineserver -k 2>/dev/null || true' EXIT
  wineboot --init </dev/null >/dev/null 2>&1
  if ! wine cmd /c exit 0 >/dev/null 2>&1; then
    missing "a working 32-bit Wine (wine32:i386)" "the Windows suite"
  else
    ctest --test-dir "$build" --output-on-failure -j"$jobs" || failed=1
    for file in "$build/varnu.vlb" "$build/cli/varnu.exe"; do
      echo "$(basename "$file"): $(stat -c %s "$file") bytes; $(i686-w64-mingw32-objdump -p "$file" |
        awk '/DLL Name:/ {printf "imports %s ", $3} /^\t\[ *[0-9]+\] [A-Za-z_]/ {printf "export %s ", $3}')"
    done
  fi
fi

[ "$failed" -eq 0 ] || { echo "test-cross: some tests failed" >&2; exit 1; }
echo "test-cross: all cross suites passed"
