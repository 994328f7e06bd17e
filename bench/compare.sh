#!/usr/bin/env bash
# Runs the varnu command and its peers on the same files in one run, and
# prints each one's throughput and varnu's ratio to it.
#
#   bench/compare.sh [-b BUILD_DIR] [-s MIB] [-j JOBS] [-o RESULTS_TSV] [-u]   (default BUILD_DIR/compare.tsv)
#   -u: only the UTF-8 rows (VarnuUtf8 and its peers)
#
# varnu runs with one thread, as every peer; with -j JOBS it runs a second
# time with that many threads, on a row of its own ("varnu -j JOBS").
# Input: the corpora of bench/make_corpora.py, cut to MIB MiB (default 8) at
# a line end. Each command reads the file and writes to /dev/null; it runs
# up to 5 times (fewer once 4 s have gone) and the median time counts.
# Throughput is the input file's bytes per second; peers that read only
# UTF-8 (opencc) get the same text in UTF-8, and are rated by its bytes.
# Peers: glibc iconv (code pages only), ICU uconv (code pages, with
# -x Traditional-Simplified or Simplified-Traditional where the mode
# changes the characters' form), OpenCC (character and phrase conversion).
# Modes 3 and 4 also run on the UTF-8 text through VarnuUtf8
# (BUILD_DIR/bench/varnu_utf8_file, built with -DVARNU_BUILD_BENCH=ON),
# against uconv and OpenCC on the same file.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build"
size=8
results=""
utf8_only=false
jobs=1
while getopts "b:s:j:o:u" opt; do
  case $opt in
    u) utf8_only=true ;;
    b) build=$OPTARG ;;
    s) size=$OPTARG ;;
    j) jobs=$OPTARG ;;
    o) results=$OPTARG ;;
    *) exit 2 ;;
  esac
done
varnu="$build/cli/varnu"
[ -n "$results" ] || results="$build/compare.tsv"
corpus="$here/corpus"
[ -x "$varnu" ] || { echo "compare.sh: no varnu command at $varnu (build target varnu_cli)" >&2; exit 1; }
[ -f "$corpus/MANIFEST" ] || { echo "compare.sh: no corpora; run bench/make_corpora.py" >&2; exit 1; }
for tool in iconv uconv opencc; do
  command -v $tool >/dev/null || { echo "compare.sh: $tool missing: tools/install-deps.sh bench" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# cut NAME EXT -> a file of at most $size MiB that ends at a line end
cut_input() {
  local out="$work/$1.$2"
  if [ ! -f "$out" ]; then
    head -c $((size << 20)) "$corpus/$1.$2" > "$out.part"
    # drop the partial last line, in the UTF-8 file as in the other
    python3 - "$out.part" "$out" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(data[: data.rfind(b"\n") + 1])
PY
    rm -f "$out.part"
  fi
  echo "$out"
}

# seconds COMMAND... -> median wall time of the runs
seconds() {
  python3 - "$@" <<'PY'
import subprocess, sys, time
times = []
while len(times) < 5 and sum(times) < 4.0:
    start = time.perf_counter()
    with open("/dev/null", "wb") as null:
        subprocess.run(sys.argv[1:], stdout=null, stderr=subprocess.DEVNULL, check=False)
    times.append(time.perf_counter() - start)
times.sort()
print(f"{times[len(times) // 2]:.6f}")
PY
}

mkdir -p "$(dirname "$results")"
printf "mode\tname\tcorpus\ttool\tMB/s\n" > "$results"
printf "%-4s %-11s %-16s %-44s %10s %8s\n" mode name corpus tool "MB/s" "varnu x"

# mode name corpus: peers as "label|encoding-of-input|command..." (FILE is replaced)
run_mode() {
  local mode=$1 name=$2 corp=$3
  shift 3
  local file utf8 t bytes mbs vmbs
  file=$(cut_input "$corp" txt)
  utf8=$(cut_input "$corp" utf8)
  bytes=$(stat -c %s "$file")
  t=$(seconds "$varnu" "$mode" "$file")
  vmbs=$(python3 -c "print(f'{$bytes / $t / 1e6:.1f}')")
  printf "%-4s %-11s %-16s %-44s %10s %8s\n" "$mode" "$name" "$corp" "varnu $mode" "$vmbs" ""
  printf "%s\t%s\t%s\t%s\t%s\n" "$mode" "$name" "$corp" "varnu" "$vmbs" >> "$results"
  if [ "$jobs" != 1 ]; then
    t=$(seconds "$varnu" -j "$jobs" "$mode" "$file")
    mbs=$(python3 -c "print(f'{$bytes / $t / 1e6:.1f}')")
    printf "%-4s %-11s %-16s %-44s %10s %8s\n" "$mode" "$name" "$corp" "varnu -j $jobs $mode" "$mbs" ""
    printf "%s\t%s\t%s\t%s\t%s\n" "$mode" "$name" "$corp" "varnu -j $jobs" "$mbs" >> "$results"
  fi
  for peer in "$@"; do
    local label=${peer%%|*} rest=${peer#*|}
    local enc=${rest%%|*} cmd=${rest#*|}
    local input=$file
    [ "$enc" = utf8 ] && input=$utf8
    local b
    b=$(stat -c %s "$input")
    # shellcheck disable=SC2086
    t=$(seconds ${cmd//FILE/$input})
    mbs=$(python3 -c "print(f'{$b / $t / 1e6:.1f}')")
    printf "%-4s %-11s %-16s %-44s %10s %8s\n" "$mode" "$name" "$corp" "$label" "$mbs" \
      "$(python3 -c "print(f'{$vmbs / $mbs:.1f}')")"
    printf "%s\t%s\t%s\t%s\t%s\n" "$mode" "$name" "$corp" "$label" "$mbs" >> "$results"
  done
}

# VarnuUtf8 on the UTF-8 file: mode name corpus peers (commands on FILE)
run_utf8() {
  local mode=$1 name=$2 corp=$3
  shift 3
  local file t bytes vmbs mbs
  file=$(cut_input "$corp" utf8)
  bytes=$(stat -c %s "$file")
  t=$(seconds "$utf8_tool" "$mode" "$file")
  vmbs=$(python3 -c "print(f'{$bytes / $t / 1e6:.1f}')")
  printf "%-4s %-11s %-16s %-44s %10s %8s\n" "$mode" "$name" "$corp.utf8" "VarnuUtf8 $mode" "$vmbs" ""
  printf "%s\t%s\t%s\t%s\t%s\n" "$mode" "$name" "$corp.utf8" "VarnuUtf8" "$vmbs" >> "$results"
  for peer in "$@"; do
    local label=${peer%%|*} cmd=${peer#*|}
    # shellcheck disable=SC2086
    t=$(seconds ${cmd//FILE/$file})
    mbs=$(python3 -c "print(f'{$bytes / $t / 1e6:.1f}')")
    printf "%-4s %-11s %-16s %-44s %10s %8s\n" "$mode" "$name" "$corp.utf8" "$label" "$mbs" \
      "$(python3 -c "print(f'{$vmbs / $mbs:.1f}')")"
    printf "%s\t%s\t%s\t%s\t%s\n" "$mode" "$name" "$corp.utf8" "$label" "$mbs" >> "$results"
  done
}

$utf8_only || for kind in mixed dense; do
  run_mode 1 GBKToBIG5 gbk-simp-$kind \
    "iconv CP936..CP950|txt|iconv -c -f CP936 -t CP950 FILE" \
    "uconv -x Simplified-Traditional|txt|uconv -c -f windows-936 -t windows-950 -x Simplified-Traditional FILE"
  run_mode 2 BIG5ToGBK big5-$kind \
    "iconv CP950..CP936|txt|iconv -c -f CP950 -t CP936 FILE" \
    "uconv windows-950..windows-936|txt|uconv -c -f windows-950 -t windows-936 FILE"
  run_mode 3 GBKCToS gbk-trad-$kind \
    "uconv -x Traditional-Simplified|txt|uconv -c -f windows-936 -t windows-936 -x Traditional-Simplified FILE" \
    "opencc t2s (UTF-8)|utf8|opencc -c t2s.json -i FILE"
  run_mode 4 GBKSToC gbk-simp-$kind \
    "uconv -x Simplified-Traditional|txt|uconv -c -f windows-936 -t windows-936 -x Simplified-Traditional FILE" \
    "opencc s2t (UTF-8)|utf8|opencc -c s2t.json -i FILE"
  run_mode 5 BIG5ToGBKS big5-$kind \
    "uconv -x Traditional-Simplified|txt|uconv -c -f windows-950 -t windows-936 -x Traditional-Simplified FILE" \
    "opencc t2s (UTF-8)|utf8|opencc -c t2s.json -i FILE"
  run_mode 6 GBKToSJIS ja-gbk-$kind \
    "iconv CP936..CP932|txt|iconv -c -f CP936 -t CP932 FILE" \
    "uconv windows-936..windows-932|txt|uconv -c -f windows-936 -t windows-932 FILE"
  run_mode 7 SJISToGBK sjis-$kind \
    "iconv CP932..CP936|txt|iconv -c -f CP932 -t CP936 FILE" \
    "uconv windows-932..windows-936|txt|uconv -c -f windows-932 -t windows-936 FILE"
done
$utf8_only || run_mode 1 GBKToBIG5 ascii "iconv CP936..CP950|txt|iconv -c -f CP936 -t CP950 FILE"
utf8_tool="$build/bench/varnu_utf8_file"
if [ -x "$utf8_tool" ]; then
  for kind in mixed dense; do
    run_utf8 3 GBKCToS gbk-trad-$kind \
      "uconv -x Traditional-Simplified|uconv -f utf-8 -t utf-8 -x Traditional-Simplified FILE" \
      "opencc t2s|opencc -c t2s.json -i FILE"
    run_utf8 4 GBKSToC gbk-simp-$kind \
      "uconv -x Simplified-Traditional|uconv -f utf-8 -t utf-8 -x Simplified-Traditional FILE" \
      "opencc s2t|opencc -c s2t.json -i FILE"
  done
else
  echo "compare.sh: no $utf8_tool (configure with -DVARNU_BUILD_BENCH=ON): VarnuUtf8 left out" >&2
fi
echo "results: $results"
