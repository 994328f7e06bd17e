#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds README's C example
# against it with pkg-config and with find_package(varnu), against the shared
# and the static library, and runs each program. Then moves the installed tree
# and does it all again: nothing may point back to the first place.
#   check_install.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
cc=${CC:-cc}

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/first" >"$work/install.log"
# The manual page points to the remapping page where it is installed.
[ -f "$work/first/share/doc/varnu/REMAPPINGS.md" ] ||
  { echo "share/doc/varnu/REMAPPINGS.md is not installed" >&2; exit 1; }

check_prefix() {  # prefix, tag
  local prefix=$1 tag=$2 pcdir
  pcdir=$(dirname "$(find "$prefix" -name varnu.pc)")
  export PKG_CONFIG_PATH=$pcdir
  if [ "$prefix" != "$work/first" ] &&
    pkg-config --cflags --libs varnu varnu-static | grep -qF "$work/first"; then
    echo "pkg-config still names the first prefix" >&2; exit 1
  fi

  # The shared library needs the C library alone: nothing of the compiler's
  # runtime (libgcc_s, libstdc++), which a builtin or a C++ feature could pull in.
  local needed
  needed=$(readelf -d "$(pkg-config --variable=libdir varnu)/libvarnu.so" | sed -n 's/.*NEEDED.*\[\(.*\)\]/\1/p')
  if [ "$needed" != "libc.so.6" ]; then
    echo "libvarnu.so needs more than the C library: $(echo $needed)" >&2; exit 1
  fi

  # pkg-config, shared: README's line; the loader is told where the library is.
  "$cc" "$here/app.c" $(pkg-config --cflags --libs varnu) -o "$work/$tag-pc-shared"
  LD_LIBRARY_PATH=$(pkg-config --variable=libdir varnu) "$work/$tag-pc-shared"
  # pkg-config, static: the program needs no library at run time.
  "$cc" "$here/app.c" $(pkg-config --cflags --libs varnu-static) -o "$work/$tag-pc-static"
  env -u LD_LIBRARY_PATH "$work/$tag-pc-static"
  if ldd "$work/$tag-pc-static" | grep -q libvarnu; then
    echo "the static program loads libvarnu" >&2; exit 1
  fi

  # find_package(varnu), both targets.
  local target
  for target in varnu varnu_static; do
    local dir="$work/$tag-cmake-$target"
    cmake -S "$here/consumer" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" \
      -DVARNU_TARGET=varnu::$target >"$dir.log" 2>&1 || { cat "$dir.log"; exit 1; }
    cmake --build "$dir" >>"$dir.log" 2>&1 || { cat "$dir.log"; exit 1; }
    "$dir/app"
  done
}

# The manual page is installed and shows every option of --help.
page=$(find "$work/first" -path '*/man1/varnu.1')
[ -n "$page" ] || { echo "varnu.1 is not installed" >&2; exit 1; }
python3 "$here/../man/compare_help.py" "$(find "$work/first" -path '*/bin/varnu')" "$page"

check_prefix "$work/first" first
mv "$work/first" "$work/moved"
check_prefix "$work/moved" moved
echo "installed tree works in place and after moving"
