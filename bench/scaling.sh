#!/usr/bin/env bash
# The varnu command's throughput by thread count, one to the number of
# processors, on one corpus repeated to a file of MIB MiB (default 64).
#
#   bench/scaling.sh [-b BUILD_DIR] [-c CORPUS] [-m MODE] [-s MIB]
#
# Each count runs 7 times, reading the file and writing to /dev/null; the
# median wall time counts. MB/s is the file's bytes per second.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build"
corpus=gbk-simp-dense
mode=4
size=64
while getopts "b:c:m:s:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    c) corpus=$OPTARG ;;
    m) mode=$OPTARG ;;
    s) size=$OPTARG ;;
    *) exit 2 ;;
  esac
done
varnu="$build/cli/varnu"
[ -x "$varnu" ] || { echo "scaling.sh: no varnu command at $varnu (build target varnu_cli)" >&2; exit 1; }
[ -f "$here/corpus/$corpus.txt" ] || { echo "scaling.sh: no corpus $corpus; run bench/make_corpora.py" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/$corpus.txt"
while [ "$(stat -c %s "$file" 2>/dev/null || echo 0)" -lt $((size << 20)) ]; do cat "$here/corpus/$corpus.txt" >> "$file"; done
truncate -s $((size << 20)) "$file"

cores=$(nproc)
counts=()
for ((j = 1; j < cores; j *= 2)); do counts+=("$j"); done
counts+=("$cores")
python3 - "$varnu" "$mode" "$file" "${counts[@]}" <<'PY'
import os, subprocess, sys, time
varnu, mode, path, counts = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
size = os.path.getsize(path)
print(f"varnu {mode} on {size >> 20} MiB, {os.cpu_count()} processors")
print(f"{'-j':>4} {'MB/s':>8} {'x -j 1':>7}")
first = None
for j in counts:
    times = []
    for _ in range(7):
        start = time.perf_counter()
        with open(os.devnull, "wb") as null:
            subprocess.run([varnu, "-j", j, mode, path], stdout=null, check=True)
        times.append(time.perf_counter() - start)
    t = sorted(times)[3]
    rate = size / t / 1e6
    first = first or rate
    print(f"{j:>4} {rate:8.0f} {rate / first:7.2f}")
PY
