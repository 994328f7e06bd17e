#!/usr/bin/env python3
"""Counts the characters of real text into tables/data/frequency/, for the
command's encoding judgement (tables/gen/frequency.py). Run by hand:

    python3 tables/gen/count_characters.py [--corpus bench/corpus] [--locale /usr/share/locale]

Chinese and Japanese are counted on the Debian packages that
bench/make_corpora.py unpacks into bench/corpus/root (manpages-zh,
debian-reference-zh-cn/zh-tw, fortunes-zh, manpages-ja); the European
languages on the gettext catalogues (.mo) installed under /usr/share/locale.
Every text is cut into pieces of PIECE_LINES lines (a catalogue's messages
are its lines), and a piece belongs to the training part when is_training()
says so; bench/judge_eval.py evaluates on the other pieces only. Only
characters of U+0080 and above are counted: the judgement scores ASCII alike
in every reading.
"""

import argparse
import collections
import gettext
import gzip
import os
import re
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
OUT = os.path.join(ROOT, "tables", "data", "frequency")
PIECE_LINES = 40
ESCAPE = re.compile(r"\x1b\[[0-9;]*m")

# Language: (sources, how many of the most frequent characters are kept).
CJK_KEEP = 6000
EUROPEAN_KEEP = 300
EUROPEAN = ("fr", "de", "es", "ru", "el")


def is_training(key):
    """Four pieces in five train; the fifth is kept for evaluation."""
    return zlib.crc32(key.encode("utf-8")) % 5 != 0


def read_document(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        return ESCAPE.sub("", f.read().decode("utf-8", errors="ignore"))


def read_catalogue(path):
    """The translated messages of a .mo file, one line each."""
    with open(path, "rb") as f:
        try:
            catalogue = gettext.GNUTranslations(f)._catalog
        except Exception:  # a catalogue this reader cannot parse is left out
            return ""
    messages = [v for k, v in sorted(catalogue.items(), key=lambda kv: str(kv[0])) if k]
    return "\n".join(m.replace("\n", " ") for m in messages)


def files_under(top, keep=lambda name: True):
    out = []
    for folder, _, names in os.walk(top):
        out += [os.path.join(folder, n) for n in names if keep(n) and not os.path.islink(os.path.join(folder, n))]
    return sorted(out)


def document_sources(corpus):
    """{language: [paths]} of the documents bench/make_corpora.py unpacks."""
    share = os.path.join(corpus, "root", "usr", "share")
    reference = os.path.join(share, "debian-reference")
    fortunes = [os.path.join(share, "games", "fortunes", n) for n in ("chinese", "tang300", "song100")]
    return {
        "zh-hans": files_under(os.path.join(share, "man", "zh_CN"))
        + [os.path.join(reference, "debian-reference.zh-cn.txt.gz")] + fortunes,
        "zh-hant": files_under(os.path.join(share, "man", "zh_TW"))
        + [os.path.join(reference, "debian-reference.zh-tw.txt.gz")],
        "ja": files_under(os.path.join(share, "man", "ja")),
    }


def catalogue_sources(locale, languages):
    return {lang: files_under(os.path.join(locale, lang, "LC_MESSAGES"), lambda n: n.endswith(".mo"))
            for lang in languages}


def pieces(path, text, base):
    """(key, text) for each piece of PIECE_LINES lines of a text."""
    lines = text.splitlines(keepends=True)
    rel = os.path.relpath(path, base)
    for i in range(0, len(lines), PIECE_LINES):
        yield f"{rel}#{i // PIECE_LINES}", "".join(lines[i:i + PIECE_LINES])


def split_text(paths, base, reader, training):
    """The pieces of the texts at `paths` in the training part (or the other part)."""
    out = []
    for path in paths:
        for key, piece in pieces(path, reader(path), base):
            if is_training(key) == training:
                out.append(piece)
    return out


def count(texts):
    counts = collections.Counter()
    for text in texts:
        counts.update(c for c in text if ord(c) >= 0x80)
    return counts


def write(lang, counts, keep, what):
    total = sum(counts.values())
    top = sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[:keep]
    path = os.path.join(OUT, f"{lang}.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write(f"# Characters of U+0080 and above in {what}, training part\n")
        f.write("# (tables/gen/count_characters.py; the pieces that is_training() keeps).\n")
        f.write(f"# The {len(top)} most frequent of {len(counts)} characters; code point, character, count.\n")
        f.write(f"total {total}\n")
        for char, n in top:
            shown = char if char.isprintable() and not char.isspace() else "-"
            f.write(f"U+{ord(char):04X} {shown} {n}\n")
    print(f"{path}: {len(top)} of {len(counts)} characters, {total} counted")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", default=os.path.join(ROOT, "bench", "corpus"))
    parser.add_argument("--locale", default="/usr/share/locale")
    args = parser.parse_args()
    os.makedirs(OUT, exist_ok=True)
    what = {"zh-hans": "manpages-zh (zh_CN), debian-reference-zh-cn and fortunes-zh",
            "zh-hant": "manpages-zh (zh_TW) and debian-reference-zh-tw",
            "ja": "manpages-ja"}
    base = os.path.join(args.corpus, "root")
    for lang, paths in document_sources(args.corpus).items():
        write(lang, count(split_text(paths, base, read_document, True)), CJK_KEEP, what[lang])
    for lang, paths in catalogue_sources(args.locale, EUROPEAN).items():
        texts = split_text(paths, args.locale, read_catalogue, True)
        write(lang, count(texts), EUROPEAN_KEEP, f"the gettext catalogues of {len(paths)} Debian packages "
              f"in {args.locale}/{lang}/LC_MESSAGES")


if __name__ == "__main__":
    sys.exit(main())
