#!/usr/bin/env bash
# Installs what a group of the project's jobs needs on a fresh Debian machine.
# Usage: tools/install-deps.sh GROUP...   (run as root; each group is idempotent)
#   build    compilers and CMake (the base image has them); mypy for the Python test;
#            Debian's Dask, its distributed scheduler and pandas for the Dask example's test
#   cross    MinGW-w64 for the 32- and 64-bit Windows DLLs, Wine (32- and 64-bit) to run
#            them, llvm-dlltool, clang and lld-link for the MSVC import library,
#            multilib for i686 Linux
#   import   OpenCC and Unihan data, for tables/gen/import_tradsimp.py only
#   fuzz     clang's sanitizer and libFuzzer runtime
#   bench    peers and text packages for the benchmarks
#   sample   iconv, to show the bundled sample as UTF-8
set -euo pipefail

packages_for() {
  case "$1" in
    build) echo "g++ cmake make python3 python3-venv libgtest-dev pkg-config man-db mypy python3-dask python3-distributed python3-pandas" ;;
    cross) echo "g++-mingw-w64-i686 g++-mingw-w64-x86-64 gcc-multilib g++-multilib googletest wine wine32:i386 wine64 llvm clang lld" ;;
    import) echo "opencc libopencc-data unicode-data" ;;
    fuzz) echo "clang libclang-rt-14-dev" ;;
    bench) echo "libbenchmark-dev icu-devtools opencc libopencc-data gnuplot-nox" ;;
    sample) echo "libc-bin" ;;
    *) echo "unknown group: $1" >&2; return 2 ;;
  esac
}

want=()
for group in "$@"; do
  for p in $(packages_for "$group"); do want+=("$p"); done
done
[ ${#want[@]} -gt 0 ] || exit 0

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: as root, run: apt-get install ${missing[*]}" >&2
  exit 1
fi
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
