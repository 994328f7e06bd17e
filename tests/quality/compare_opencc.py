#!/usr/bin/env python3
"""Compares modes 3 and 4 with OpenCC's t2s and s2t on real text, character by character.

    python3 tests/quality/compare_opencc.py [--top N] [--corpus DIR]

The corpus is Debian's Chinese manual pages (package manpages-zh), fetched with
`apt-get download` into a temporary directory and unpacked with dpkg-deb; none
of its text is kept. The traditional pages (zh_TW) go through GbkTradToSimpTable
and `opencc -c t2s`, the simplified pages (zh_CN) through GbkSimpToTradTable and
`opencc -c s2t` (and `s2tw`, whose Taiwan forms
are those of BIG5 text). Only characters that GBK encodes are compared, and only lines
that OpenCC leaves at their length (its phrase rules may change it).
Needs the `import` group of tools/install-deps.sh (opencc) and network for apt.
"""

import argparse
import collections
import glob
import gzip
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tables", "gen"))
import tradsimp  # noqa: E402


def fetch_corpus(tmp):
    subprocess.run(["apt-get", "download", "manpages-zh"], cwd=tmp, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deb = glob.glob(os.path.join(tmp, "manpages-zh_*.deb"))[0]
    root = os.path.join(tmp, "root")
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    return os.path.join(root, "usr", "share", "man")


def read_pages(man, lang):
    lines = []
    for path in sorted(glob.glob(os.path.join(man, lang, "man*", "*"))):
        opener = gzip.open if path.endswith(".gz") else open
        try:
            with opener(path, "rt", encoding="utf-8") as f:
                text = f.read()
        except (UnicodeDecodeError, OSError):
            continue
        lines += [line for line in text.split("\n") if any(ord(c) >= 0x3000 for c in line)]
    return lines


def opencc(config, lines):
    out = subprocess.run(["opencc", "-c", config], input="\n".join(lines) + "\n", check=True,
                         capture_output=True, text=True).stdout
    return out.split("\n")[:len(lines)]


def compare(lines, theirs, table):
    chars = tradsimp.gbk_characters()
    code_of = tradsimp.code_of_char()
    stats = collections.Counter()
    differ = collections.Counter()
    for mine_in, their_out in zip(lines, theirs):
        if len(mine_in) != len(their_out):
            stats["lines skipped (OpenCC changed the length)"] += 1
            continue
        for c, o in zip(mine_in, their_out):
            code = code_of.get(c)
            if code is None or code < 0x8140:
                continue
            ours = chars[table.get(code, code)]
            stats["characters compared"] += 1
            if o not in code_of:
                stats["OpenCC's form not in GBK"] += 1
                continue
            if ours != c or o != c:
                stats["changed by either"] += 1
            if ours == o:
                stats["agree"] += 1
                if ours != c:
                    stats["changed by both alike"] += 1
            else:
                stats["disagree"] += 1
                differ[(c, ours, o)] += 1
    return stats, differ


def show(name, stats, differ, top):
    compared = stats["characters compared"] - stats["OpenCC's form not in GBK"]
    changed = stats["changed by either"]
    print("%s: %d characters compared, agreement %.3f%% (%d differ);" % (
        name, compared, 100.0 * stats["agree"] / max(compared, 1), stats["disagree"]))
    print("  among the %d that either side changes: %.2f%% alike; %d OpenCC forms outside GBK;"
          " %d lines skipped" % (changed, 100.0 * stats["changed by both alike"] / max(changed, 1),
                                 stats["OpenCC's form not in GBK"],
                                 stats["lines skipped (OpenCC changed the length)"]))
    print("  most frequent differences (input: ours / OpenCC, count):")
    for (c, ours, o), n in differ.most_common(top):
        print("    %s: %s / %s  %d" % (c, ours, o, n))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--top", type=int, default=30)
    parser.add_argument("--corpus", help="an unpacked usr/share/man holding zh_CN and zh_TW")
    args = parser.parse_args()
    t2s, s2t = tradsimp.build(quiet=True)
    with tempfile.TemporaryDirectory() as tmp:
        man = args.corpus or fetch_corpus(tmp)
        for name, lang, config, table in (("mode 3 against t2s, zh_TW pages", "zh_TW", "t2s.json", t2s),
                                          ("mode 4 against s2t, zh_CN pages", "zh_CN", "s2t.json", s2t),
                                          ("mode 4 against s2tw, zh_CN pages", "zh_CN", "s2tw.json", s2t)):
            lines = read_pages(man, lang)
            stats, differ = compare(lines, opencc(config, lines), table)
            show(name, stats, differ, args.top)


if __name__ == "__main__":
    main()
