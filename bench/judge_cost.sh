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
corpus="${JUDGE_CORPUS:-$here/corpus}"
[ -x "$varnu" ] || { echo "no $varnu: build first" >&2; exit 1; }
[ -d "$corpus" ] || { echo "no $corpus: run bench/make_corpora.py first" >&2; exit 1; }
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$(($(nproc) - 1))")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# pair_ms A B: runs the command lines A and B (strings) in turn, `runs`
# times, and prints the median wall time of each, in milliseconds.
pair_ms() {
  local a=() b=() i start
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N); eval "$1" >/dev/null 2>&1 || true; a+=($((($(date +%s%N) - start) / 1000)))
    start=$(date +%s%N); eval "$2" >/dev/null 2>&1 || true; b+=($((($(date +%s%N) - start) / 1000)))
  done
  local ma mb
  ma=$(printf '%s\n' "${a[@]}" | sort -n | awk '{v[NR]=$1} END {printf "%.2f", v[int((NR+1)/2)]/1000}')
  mb=$(printf '%s\n' "${b[@]}" | sort -n | awk '{v[NR]=$1} END {printf "%.2f", v[int((NR+1)/2)]/1000}')
  echo "$ma $mb"
}

printf '%-4s %-16s %-6s %10s %10s %8s\n' mode corpus to "judged ms" "forced ms" share
for row in "1 gbk-simp-mixed" "1 gbk-simp-dense" "2 big5-mixed" "2 big5-dense" "3 gbk-trad-mixed" \
           "3 gbk-trad-dense" "4 gbk-simp-dense" "5 big5-dense" "6 ja-gbk-mixed" "6 ja-gbk-dense" \
           "7 sjis-mixed" "7 sjis-dense" "1 ascii"; do
  read -r mode name <<<"$row"
  file="$work/$name.txt"
  head -c $((size << 20)) "$corpus/$name.txt" >"$file"
  for to in file stdout; do
    out_args=""
    [ "$to" = file ] && out_args="-o $work/out"
    read -r judged forced < <(pair_ms "${pin[*]} $varnu $mode $out_args $file" \
                                      "${pin[*]} $varnu --force $mode $out_args $file")
    share=$(awk -v j="$judged" -v f="$forced" 'BEGIN {printf "%.1f %%", (j - f) / f * 100}')
    printf '%-4s %-16s %-6s %10s %10s %8s\n' "$mode" "$name" "$to" "$judged" "$forced" "$share"
  done
done
