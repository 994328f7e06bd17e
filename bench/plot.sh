#!/usr/bin/env bash
# Draws bench/throughput.png from the figures of a benchmark run:
#
#   build/bench/varnu_bench --benchmark_repetitions=5 --benchmark_format=csv > BUILD/bench.csv
#   bench/compare.sh -b BUILD                                   # BUILD/compare.tsv
#   bench/plot.sh [BUILD] [OUT.png]
#
# Left: in process, GB/s (medians) of Varnu, the plain passes and glibc
# iconv(3) per mode and corpus, and of VarnuUtf8 on the UTF-8 corpora (NAME.utf8).
# Right: the commands on the same files, MB/s.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
out=${2:-$here/throughput.png}
command -v gnuplot >/dev/null || { echo "plot.sh: gnuplot missing: tools/install-deps.sh bench" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$build/bench.csv" "$build/compare.tsv" "$work" <<'PY'
import csv, sys, collections
bench, compare, work = sys.argv[1:]
rows = list(csv.reader(l for l in open(bench) if l.count(",") > 3))
head = rows[0]
name_i, gbs_i = head.index("name"), head.index("GB/s")
median = {}
for r in rows[1:]:
    if r[name_i].endswith("_median"):
        parts = r[name_i].split("/")
        if len(parts) >= 3 and parts[0].startswith("mode"):
            median[(parts[0], parts[1], parts[2])] = float(r[gbs_i])
        elif len(parts) >= 3 and parts[0].startswith("utf8_mode") and parts[2] == "VarnuUtf8":
            median[(parts[0][5:], parts[1], "VarnuUtf8")] = float(r[gbs_i])
def kind(corpus):
    utf8 = corpus.endswith(".utf8")
    return 2 * ["mixed", "dense", "ascii"].index(corpus.removesuffix(".utf8").rsplit("-", 1)[-1]) + utf8
cases = sorted({(m, c) for m, c, _ in median}, key=lambda k: (int(k[0][4]), kind(k[1])))
with open(f"{work}/inproc.dat", "w") as f:
    f.write("case Varnu plain iconv VarnuUtf8\n")
    for m, c in cases:
        vals = [median.get((m, c, t), float("nan")) for t in ("Varnu", "plain", "iconv", "VarnuUtf8")]
        f.write(f'"{m[4]} {c}" ' + " ".join(f"{v:.4f}" if v == v else "NaN" for v in vals) + "\n")
tools = collections.OrderedDict()
table = collections.defaultdict(dict)
for r in csv.DictReader(open(compare), delimiter="\t"):
    tool = r["tool"].split()[0]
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
set title "In process, one core: GB/s (median of 5)"
set ylabel "GB/s"
plot "$work/inproc.dat" using 2:xtic(1) title columnheader(2), '' using 3 title columnheader(3), '' using 4 title columnheader(4), '' using 5 title columnheader(5)
set title "Commands on the same files: MB/s (median wall time)"
set ylabel "MB/s"
plot for [i=2:$((ncols + 1))] "$work/commands.dat" using i:xtic(1) title columnheader(i)
unset multiplot
GP
echo "wrote $out"
