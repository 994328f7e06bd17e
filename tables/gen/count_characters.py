#!/usr/bin/env python3
"""Counts the characters of real text into tables/data/frequency/, for the
command's encoding judgement (tables/gen/frequency.py). Run by hand:

    python3 tables/gen/count_characters.py [--corpus bench/corpus] [--locale /usr/share/locale]

Chinese and Japanese are counted on the Debian packages that
bench/make_corpora.py unpacks into bench/corpus/root (manpages-zh,
debian-reference-zh-cn/zh-tw, fortunes-zh, manpages-ja) and on the zh_CN,
zh_TW and ja gettext catalogues (.mo) installed under /usr/share/locale; the
European languages on the catalogues.
Every text is cut into pieces of PIECE_LINES lines (a catalogue's messages
are its lines), and a piece belongs to the training part when is_training()
says so; bench/judge_eval.py evaluates on the other pieces only. Only
characters of U+0080 and above are counted: the judgement scores ASCII alike
in every reading.

Korean (for the EUC-KR reading) is counted the same way on its catalogues and
man pages. The languages of the single-byte pages (SINGLE_BYTE) are counted
as pairs of neighbours instead, each character of U+0080 and above with the
one before it and the one after it, where ASCII stands as two classes, L (a
letter) and O (anything else): tables/data/frequency/pairs-LANG.txt. Their
man pages under /usr/share/man/LANG count too.

    python3 tables/gen/count_characters.py --only ko,pairs   # these alone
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
# The catalogues counted beside the documents (their training part): they
# hold what documents seldom do, names of places, languages and currencies.
CJK_CATALOGUES = {"zh-hans": "zh_CN", "zh-hant": "zh_TW", "ja": "ja"}
EUROPEAN_KEEP = 300
EUROPEAN = ("fr", "de", "es", "ru", "el")
KOREAN_KEEP = 3000
# The languages written in the single-byte pages the judgement weighs
# (tables/gen/frequency.py SINGLE_BYTE_PAGES).
SINGLE_BYTE = ("de", "fr", "es", "pt", "sv", "it", "nl", "da", "pl", "cs", "sk", "hu", "sl", "hr",
               "ru", "uk", "bg", "el", "tr")
PAIRS_KEEP = 2500
PAIRS_MIN = 3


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


def man_sources(man, lang):
    return files_under(os.path.join(man, lang), lambda n: n.endswith(".gz"))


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


def ascii_class(c):
    return "L" if ("a" <= c <= "z" or "A" <= c <= "Z") else "O"


def count_pairs(texts):
    """Pairs (before, after) in which a character of U+0080 and above stands."""
    pairs = collections.Counter()
    for text in texts:
        prev = "O"
        for c in text:
            sym = c if ord(c) >= 0x80 else ascii_class(c)
            if len(prev) == 1 and ord(prev) >= 0x80 or len(sym) == 1 and ord(sym) >= 0x80:
                if not (prev in "LO" and sym in "LO"):
                    pairs[(prev, sym)] += 1
            prev = sym
    return pairs


def count_final_hangul(texts):
    """The Hangul syllables that end a word: Korean's particles and endings."""
    counts = collections.Counter()
    for text in texts:
        for a, b in zip(text, text[1:] + " "):
            if "\uac00" <= a <= "\ud7a3" and not "\uac00" <= b <= "\ud7a3":
                counts[a] += 1
    return counts


def _shown(sym):
    return sym if sym in ("L", "O") else f"U+{ord(sym):04X}"


def write_pairs(lang, pairs, what):
    kept = sorted(((k, n) for k, n in pairs.items() if n >= PAIRS_MIN), key=lambda kv: (-kv[1], kv[0]))
    kept = kept[:PAIRS_KEEP]
    path = os.path.join(OUT, f"pairs-{lang}.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write(f"# Pairs of neighbours in {what}, training part\n")
        f.write("# (tables/gen/count_characters.py; the pieces that is_training() keeps): a character of\n")
        f.write("# U+0080 and above with the one before or after it, ASCII as L (letter) or O (other).\n")
        f.write(f"# The {len(kept)} most frequent of {len(pairs)} pairs (at least {PAIRS_MIN} each); before, after, count.\n")
        f.write(f"total {sum(pairs.values())}\n")
        for (a, b), n in kept:
            f.write(f"{_shown(a)} {_shown(b)} {n}\n")
    print(f"{path}: {len(kept)} of {len(pairs)} pairs")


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
    parser.add_argument("--man", default="/usr/share/man")
    parser.add_argument("--only", default="cjk,european,ko,pairs",
                        help="what to count: cjk, european, ko, pairs (comma-separated)")
    args = parser.parse_args()
    only = set(args.only.split(","))
    os.makedirs(OUT, exist_ok=True)
    for lang in ("ko",) if "ko" in only else ():
        texts = split_text(catalogue_sources(args.locale, [lang])[lang], args.locale, read_catalogue, True)
        texts += split_text(man_sources(args.man, lang), args.man, read_document, True)
        what = f"the gettext catalogues in {args.locale}/{lang}/LC_MESSAGES and the man pages in {args.man}/{lang}"
        write(lang, count(texts), KOREAN_KEEP, what)
        write("ko-final", count_final_hangul(texts), KOREAN_KEEP,
              what + ", each Hangul syllable that ends a word (before a character that is no Hangul)")
    for lang in SINGLE_BYTE if "pairs" in only else ():
        texts = split_text(catalogue_sources(args.locale, [lang])[lang], args.locale, read_catalogue, True)
        texts += split_text(man_sources(args.man, lang), args.man, read_document, True)
        write_pairs(lang, count_pairs(texts), f"the gettext catalogues in {args.locale}/{lang}/LC_MESSAGES "
                    f"and the man pages in {args.man}/{lang}")
    if "cjk" not in only and "european" not in only:
        return 0
    what = {"zh-hans": "manpages-zh (zh_CN), debian-reference-zh-cn, fortunes-zh and the zh_CN catalogues",
            "zh-hant": "manpages-zh (zh_TW), debian-reference-zh-tw and the zh_TW catalogues",
            "ja": "manpages-ja and the ja catalogues"}
    base = os.path.join(args.corpus, "root")
    catalogues = catalogue_sources(args.locale, CJK_CATALOGUES.values())
    for lang, paths in document_sources(args.corpus).items() if "cjk" in only else ():
        texts = split_text(paths, base, read_document, True)
        texts += split_text(catalogues[CJK_CATALOGUES[lang]], args.locale, read_catalogue, True)
        write(lang, count(texts), CJK_KEEP, what[lang])
    for lang, paths in catalogue_sources(args.locale, EUROPEAN).items() if "european" in only else ():
        texts = split_text(paths, args.locale, read_catalogue, True)
        write(lang, count(texts), EUROPEAN_KEEP, f"the gettext catalogues of {len(paths)} Debian packages "
              f"in {args.locale}/{lang}/LC_MESSAGES")


if __name__ == "__main__":
    sys.exit(main())
