#!/usr/bin/env bash
# What the input judgement costs the command: each mode on its corpus, with
# the judgement and with --force (which skips it), in turn, to a file and to
# a pipe. Prints the median times and the judgement's share; nothing passes
# or fails.
#
#   bench/judge_cost.sh [-b BUILD_DIR] [-s MIB] [-r RUNS]
#
# Input: the corpora of bench/make_corpora.py, cut to MIB MiB (default 8).
# Each run is pinned to one core when taskset is there.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build/native"
size=8
runs=15
while getopts "b:s:r:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    s) size=$OPTARG ;;
    r) runs=$OPTARG ;;
    *) exit 2 ;;
  esac
done
varnu="$build/cli/varnu"
corpus="$here/corpus"
[ -x "$varnu" ] || { echo "no $varnu: build first" >&2; exit 1; }
[ -d "$corpus" ] || { echo "no $corpus: run bench/make_corpora.py first" >&2; exit 1; }
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$(($(nproc) - 1))")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# median_ms COMMAND...: the median wall time of `runs` runs, in milliseconds.
median_ms() {
  local times=() i start end
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.2f", a[int((NR+1)/2)]/1000}'
}

printf '%-4s %-16s %-6s %10s %10s %8s\n' mode corpus to "judged ms" "forced ms" share
for row in "1 gbk-simp-mixed" "1 gbk-simp-dense" "2 big5-mixed" "2 big5-dense" "3 gbk-trad-mixed" \
           "3 gbk-trad-dense" "4 gbk-simp-dense" "5 big5-dense" "6 ja-gbk-mixed" "6 ja-gbk-dense" \
           "7 sjis-mixed" "7 sjis-dense" "1 ascii"; do
  read -r mode name <<<"$row"
  file="$work/$name.txt"
  head -c $((size << 20)) "$corpus/$name.txt" >"$file"
  for to in file stdout; do
    if [ "$to" = file ]; then
      judged=$(median_ms "${pin[@]}" "$varnu" "$mode" -o "$work/out" "$file")
      forced=$(median_ms "${pin[@]}" "$varnu" --force "$mode" -o "$work/out" "$file")
    else
      judged=$(median_ms "${pin[@]}" "$varnu" "$mode" "$file")
      forced=$(median_ms "${pin[@]}" "$varnu" --force "$mode" "$file")
    fi
    share=$(awk -v j="$judged" -v f="$forced" 'BEGIN {printf "%.1f %%", (j - f) / f * 100}')
    printf '%-4s %-16s %-6s %10s %10s %8s\n' "$mode" "$name" "$to" "$judged" "$forced" "$share"
  done
done
