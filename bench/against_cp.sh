#!/usr/bin/env bash
# One conversion of a file as a whole process beside `cp` of the same file:
# the median wall time of 7 runs of each, judged, with --force, and cp, in
# turn. Prints figures only.
#
#   bench/against_cp.sh VARNU FILE [ARGS...]    (ARGS default: --utf8 s2t -j 0)
#
# FILE is read once first so that every run finds it in the page cache.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 VARNU FILE [ARGS...]" >&2; exit 2; }
varnu=$1 file=$2
shift 2
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(--utf8 s2t -j 0)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
cat "$file" >/dev/null
python3 - "$out" "$file" "$varnu" "${args[@]}" <<'PY'
import statistics, subprocess, sys, time
out, file, varnu, args = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
lines = {
    "judged": [varnu, *args, "-o", out, file],
    "--force": [varnu, "--force", *args, "-o", out, file],
    "cp": ["cp", file, out],
}
times = {name: [] for name in lines}
for _ in range(7):
    for name, command in lines.items():
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        times[name].append(time.perf_counter() - start)
cp = statistics.median(times["cp"])
for name in lines:
    median = statistics.median(times[name])
    print(f"{name:8} {median:.3f} s  {median / cp:.2f} x cp   ({' '.join(lines[name][:-3] if name != 'cp' else ['cp'])})")
PY
