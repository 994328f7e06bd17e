#!/usr/bin/env python3
"""The plain reading of tests/phrases/reference.py against OpenCC's own output
on the benchmark corpora (bench/make_corpora.py), for the 14 conversions, in
UTF-8 and (for the gbk-* corpora) in GBK: characters that differ per 10,000
CJK characters in the lines whose length OpenCC keeps.

    python3 bench/phrases_reference_compare.py OPENCC CONFIG_DIR [--corpus DIR] [--list N] [--variants]
                                               [--only CONVERSION...]

OPENCC is OpenCC's command, CONFIG_DIR its configurations and dictionaries.
The corpora repeat their lines; each distinct line is converted once (by
OpenCC in files under its 1 MiB read buffer, so that no chunk boundary of its
stream cuts a line) and counted as often as it occurs, which covers the whole
corpus. The reverse single steps (tw2t, hk2t, jp2t) read OpenCC's output of
the forward ones. In GBK a line GBK cannot hold is skipped, and OpenCC's line
counts when it fits in place in GBK (reference.fits). OpenCC runs with
--include-tofu-risk-dictionaries, as its library does by default and as the
reference reads TSCharactersExt.

Columns: the CJK characters of the lines compared, the lines compared and
those OpenCC resizes (not compared); characters the reference writes
otherwise than OpenCC, per 10,000, and the lines they are in ("ref lines":
each holds a phrase that OpenCC replaces with one of another length, the
changes of length cancelling out over the line); "exact lines": lines, of
all, where the reference without the in-place rule (codec None) differs
from OpenCC.

--variants adds readings for the conversions that segment: "whole" and
"exact-whole" run each step over the whole line (no segmentation), "fit"
cuts only with the keys whose first target fits. --list N prints up to N
distinct differing spans of each row (source, reading, OpenCC)."""

import argparse
import collections
import multiprocessing
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "phrases"))
import reference  # noqa: E402
from opencc_lines import is_cjk, opencc_lines as run_opencc  # noqa: E402
from phrases_compare import SIMP, TRAD  # noqa: E402  the conversions of each corpus, from the registry
SIDES = {"simp": (("gbk-simp-mixed", "gbk-simp-dense"), SIMP),
         "trad": (("gbk-trad-mixed", "gbk-trad-dense", "big5-mixed", "big5-dense"), TRAD)}
REVERSED = {"tw2t": "t2tw", "hk2t": "t2hk", "jp2t": "t2jp"}
SEGMENTED = {c for c, (cuts, _) in reference.CONVERSIONS.items() if cuts}
def opencc_lines(pool, opencc, configs, conversion, lines):
    """OpenCC's output line by line (opencc_lines.py), with the dictionaries
    marked as possibly writing tofu: the reference reads TSCharactersExt."""
    return run_opencc(opencc, os.path.join(configs, conversion + ".json"), lines,
                      ("--include-tofu-risk-dictionaries",), pool.map)


def readings(conversion, codec, variants):
    """The readings to compare, by name: the reference ("ref") and OpenCC's
    reading without the in-place rule ("exact", with the codec None); with
    --variants, for the conversions that segment, the same with each step
    over the whole line ("whole", "exact-whole") and the reference cutting
    only with the keys whose first target fits ("fit")."""
    out = {"ref": reference.Reference(conversion, codec)}
    if codec == "utf-8":
        out["exact"] = reference.Reference(conversion, None)
    if variants and conversion in SEGMENTED:
        out["whole"] = reference.Reference(conversion, codec)
        out["whole"].cuts = None
        fit = out["fit"] = reference.Reference(conversion, codec)
        fit.cuts = reference.Keys({s: t for s, t in fit.cuts.phrases.items() if fit.fits(s, t)})
        if codec == "utf-8":
            out["exact-whole"] = reference.Reference(conversion, None)
            out["exact-whole"].cuts = None
    return out


def spans(line, got, want):
    """The runs of differing characters, with three characters around."""
    out = []
    for i in (i for i, (a, b) in enumerate(zip(got, want)) if a != b):
        if out and i <= out[-1][1] + 1:
            out[-1][1] = i
        else:
            out.append([i, i])
    return [(line[max(a - 3, 0):b + 4], got[max(a - 3, 0):b + 4], want[max(a - 3, 0):b + 4]) for a, b in out]


def compare_chunk(job):
    """For each reading, per line: None when the line is not compared (GBK
    cannot hold it, or for the in-place readings OpenCC's line does not fit
    in place), else (CJK characters, differing characters, differing spans);
    the exact readings count a differing line as one, its spans whole."""
    conversion, codec, variants, pairs = job
    results = {}
    for name, ref in readings(conversion, codec, variants).items():
        rows = []
        for line, want in pairs:
            if codec != "utf-8":
                try:
                    line.encode(codec)
                except UnicodeEncodeError:
                    rows.append(None)
                    continue
            if not ref.fits(line, want):
                rows.append(None)
                continue
            got = ref.convert(line)
            cjk = sum(1 for c in line if is_cjk(c))
            if name.startswith("exact"):
                rows.append((cjk, int(got != want), [(line, got, want)] if got != want else []))
            else:
                rows.append((cjk, sum(1 for a, b in zip(got, want) if a != b), spans(line, got, want)))
        results[name] = rows
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("opencc")
    parser.add_argument("configs")
    parser.add_argument("--corpus", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus"))
    parser.add_argument("--list", type=int, default=0)
    parser.add_argument("--variants", action="store_true")
    parser.add_argument("--only", nargs="*", help="conversions to run (all by default)")
    args = parser.parse_args()
    names = ["ref", "whole", "fit"] if args.variants else ["ref"]
    exact_names = ["exact", "exact-whole"] if args.variants else ["exact"]
    header = f"{'corpus':16} {'conv':5} {'enc':5} {'CJK chars':>10} {'lines':>7} {'unfit':>6}"
    header += "".join(f" {n + ' differ':>12} {'/10k':>6}" for n in names) + f" {'ref lines':>9}"
    header += "".join(f" {n + ' lines':>17}" for n in exact_names)
    print(header)
    listed = []
    with multiprocessing.Pool() as pool:
        for corpora, conversions in SIDES.values():
            counts = {}
            for name in corpora:
                path = os.path.join(args.corpus, name + ".utf8")
                if os.path.exists(path):
                    with open(path, encoding="utf-8") as f:
                        counts[name] = collections.Counter(f.read().split("\n"))
            distinct = sorted({line for c in counts.values() for line in c})
            forward = {}
            for conversion in conversions:
                if args.only and conversion not in args.only:
                    continue
                source = distinct
                if conversion in REVERSED:
                    base = REVERSED[conversion]
                    if base not in forward:
                        forward[base] = opencc_lines(pool, args.opencc, args.configs, base, distinct)
                    source = forward[base]
                want = opencc_lines(pool, args.opencc, args.configs, conversion, source)
                if conversion in ("t2tw", "t2hk", "t2jp"):
                    forward[conversion] = want
                pairs = list(zip(source, want))
                for codec in ("utf-8", "gbk"):
                    step = 2000
                    jobs = [(conversion, codec, args.variants, pairs[i:i + step]) for i in range(0, len(pairs), step)]
                    results = collections.defaultdict(list)
                    for chunk in pool.map(compare_chunk, jobs):
                        for n, rows in chunk.items():
                            results[n].extend(rows)
                    for corpus, count in counts.items():
                        if codec == "gbk" and not corpus.startswith("gbk-"):
                            continue

                        def total(name, field):
                            return sum(r[field] * count[line] for line, r in zip(distinct, results[name])
                                       if r and line in count)

                        ref = results["ref"]
                        lines = sum(count[line] for line, r in zip(distinct, ref) if r and line in count)
                        unfit = sum(count[line] for line, r in zip(distinct, ref) if r is None and line in count)
                        cjk = total("ref", 0)
                        row = f"{corpus:16} {conversion:5} {codec:5} {cjk:10} {lines:7} {unfit:6}"
                        for n in names:
                            if n in results:
                                differ = total(n, 1)
                                row += f" {differ:12} {differ * 10000 / max(cjk, 1):6.2f}"
                            else:
                                row += f" {'':>12} {'':>6}"
                        row += f" {sum(count[line] for line, r in zip(distinct, ref) if r and r[1] and line in count):9}"
                        for n in exact_names:
                            row += f" {total(n, 1):17}" if n in results else f" {'':>17}"
                        print(row, flush=True)
                    if args.list:
                        for n in ("ref", "exact"):
                            seen = collections.Counter()
                            for line, r in zip(distinct, results.get(n, [])):
                                for span in (r[2] if r else []):
                                    seen[span] += sum(c[line] for c in counts.values())
                            for (src, got, want), k in seen.most_common(args.list):
                                listed.append(f"{conversion} {codec} {n} x{k}: {src!r} reading {got!r} OpenCC {want!r}")
    for line in listed:
        print(line)


if __name__ == "__main__":
    main()
