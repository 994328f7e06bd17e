#!/usr/bin/env bash
# Draws bench/throughput.png from the figures of a benchmark run:
#
#   taskset -c 5 build/bench/varnu_rounds --tsv=BUILD/rounds.tsv          # the kernels now
#   taskset -c 5 OLD/bench/varnu_rounds --tsv=BUILD/rounds-before.tsv     # optional: an older build
#   bench/compare.sh -b BUILD [-j N]                                      # BUILD/compare.tsv
#   bench/plot.sh [BUILD] [OUT.png]
#
# Left: in process, one core, GB/s (medians of the interleaved rounds) of
# Varnu, Varnu before (when given), the byte loop and memcpy per mode and
# corpus, and of VarnuUtf8 on the UTF-8 corpora (NAME.utf8) from the medians
# of BUILD/bench.csv when that file is there (varnu_bench
# --benchmark_repetitions=5 --benchmark_format=csv --benchmark_filter=utf8).
# Right: the commands on the same files, MB/s.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
out=${2:-$here/throughput.png}
command -v gnuplot >/dev/null || { echo "plot.sh: gnuplot missing: tools/install-deps.sh bench" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$build/rounds.tsv" "$build/rounds-before.tsv" "$build/compare.tsv" "$work" "$build/bench.csv" <<'PY'
import csv, os, sys, collections
rounds, before, compare, work, bench = sys.argv[1:]
def load(path):
    out = {}
    if os.path.exists(path):
        for r in csv.DictReader(open(path), delimiter="\t"):
            out[(r["mode"], r["corpus"], r["contender"])] = float(r["GB/s"])
    return out
now, old = load(rounds), load(before)
if os.path.exists(bench):
    rows = list(csv.reader(l for l in open(bench) if l.count(",") > 3))
    name_i, gbs_i = rows[0].index("name"), rows[0].index("GB/s")
    for r in rows[1:]:
        parts = r[name_i].split("/")
        if r[name_i].endswith("_median") and len(parts) >= 3 and parts[0].startswith("utf8_mode") and parts[2] == "VarnuUtf8":
            now[(parts[0][9:], parts[1], "VarnuUtf8")] = float(r[gbs_i])
def kind(corpus):
    utf8 = corpus.endswith(".utf8")
    return 2 * ["mixed", "dense", "ascii"].index(corpus.removesuffix(".utf8").rsplit("-", 1)[-1]) + utf8
cases = sorted({(m, c) for m, c, _ in now}, key=lambda k: (int(k[0]), kind(k[1])))
with open(f"{work}/inproc.dat", "w") as f:
    f.write('case Varnu "Varnu before" "byte loop" memcpy VarnuUtf8\n')
    for m, c in cases:
        vals = [now.get((m, c, t)) for t in ("Varnu",)] + [old.get((m, c, "Varnu"))] + [now.get((m, c, t)) for t in ("scalar", "memcpy", "VarnuUtf8")]
        f.write(f'"{m} {c}" ' + " ".join(f"{v:.4f}" if v else "NaN" for v in vals) + "\n")
tools = collections.OrderedDict()
table = collections.defaultdict(dict)
for r in csv.DictReader(open(compare), delimiter="\t"):
    tool = r["tool"].replace(" ", "") if r["tool"].startswith("varnu") else r["tool"].split()[0]
    tools[tool] = True
    table[(r["mode"], r["corpus"])][tool] = float(r["MB/s"])
order = list(tools)
with open(f"{work}/commands.dat", "w") as f:
    f.write("case " + " ".join(order) + "\n")
    for (mode, corpus), vals in sorted(table.items(), key=lambda kv: (int(kv[0][0]), kind(kv[0][1]))):
        f.write(f'"{mode} {corpus}" ' + " ".join(f"{vals[t]:.2f}" if t in vals else "NaN" for t in order) + "\n")
with open(f"{work}/columns", "w") as f:
    f.write(str(len(order)))
PY

ncols=$(cat "$work/columns")
gnuplot <<GP
set terminal pngcairo size 1600,700 font ",10"
set output "$out"
set multiplot layout 1,2
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set logscale y
set grid ytics
set xtics rotate by -50 scale 0
set key top right
set title "In process, one core: GB/s (medians of interleaved rounds)"
set ylabel "GB/s"
plot for [i=2:6] "$work/inproc.dat" using i:xtic(1) title columnheader(i)
set title "Commands on the same files: MB/s (median wall time)"
set ylabel "MB/s"
plot for [i=2:$((ncols + 1))] "$work/commands.dat" using i:xtic(1) title columnheader(i)
unset multiplot
GP
echo "wrote $out"
