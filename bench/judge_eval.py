#!/usr/bin/env python3
"""Measures the command's encoding judgement on real text it was not counted on.

    python3 bench/judge_eval.py [--probe build/.../judge_probe] [--samples N] [--no-uchardet]
                                [--parts legacy,readings,binary,mixed]

Text: the pieces of the documents of bench/corpus/root (bench/make_corpora.py)
and of the gettext catalogues of zh_CN, zh_TW and ja installed under
/usr/share/locale that tables/gen/count_characters.py kept out of the counts,
and the pieces of the fr, de, es, ru and el catalogues kept out of the
counts. Windows of 1 to 64 characters are taken at random (seeded)
(a window of N characters holds N characters of U+0080 and above, and the
ASCII between them) and whole pieces (those with 20 such characters or more); each is encoded, judged by judge_probe for each source page,
and, for detection, given to uchardet. Prints:

1. legacy text refused for its own page, by length (and the refused windows of 1-3 characters);
   1b. UTF-8 text (CJK, French, Russian, Greek) refused by --utf8;
2. UTF-8 text (CJK; words with accented Latin, Cyrillic or Greek letters; a BOM) refused by every page;
3. UTF-16LE/BE, with and without a BOM, refused by every page;
4. legacy text refused by a page that is not its own;
5. the likely encoding as a detector of the legacy page, beside uchardet;
6. whole files: the catalogues and the documents (most of their pieces
   counted), refused by their own page, by the others, and in UTF-8.

--parts readings (the other readings, on the pieces of the catalogues and man
pages that count_characters.py kept out of the counts): R1. EUC-KR, EUC-JP,
KOI8-R/U, CP1251, ISO-8859-7, CP1252, ISO-8859-15, ISO-8859-2, CP1250 and
CP1254 text refused by the GBK family, the BIG5 modes and mode 7, by length;
R2. the encoding named by the judgement and by uchardet; R3. GB18030 and
BIG5-HKSCS text (5 % of its characters four-byte or Cantonese) refused by
its own family, and named. --parts binary: the binary files of the machine
that any source would convert. --parts mixed: texts that turn to another
encoding, refused, and at the line where the other part begins.
"""

import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tables", "gen"))
import count_characters as cc  # noqa: E402

LENGTHS = (1, 2, 3, 4, 5, 8, 10, 16, 20, 32, 64, "whole")
PAGES = ("GBK", "BIG5", "Shift-JIS", "UTF-8")
CODEC = {"GBK": "gbk", "BIG5": "cp950", "Shift-JIS": "cp932"}
UCHARDET = {"GB18030": "GBK", "GB2312": "GBK", "GBK": "GBK", "BIG5": "BIG5", "SHIFT_JIS": "Shift-JIS"}
# uchardet's names of the other readings, as the judgement names them.
UCHARDET_OTHER = {"EUC-KR": "EUC-KR", "UHC": "EUC-KR", "CP949": "EUC-KR", "EUC-JP": "EUC-JP",
                  "KOI8-R": "KOI8-R", "KOI8-U": "KOI8-R", "WINDOWS-1251": "CP1251", "ISO-8859-5": "CP1251",
                  "ISO-8859-7": "ISO-8859-7", "WINDOWS-1253": "ISO-8859-7", "WINDOWS-1252": "CP1252",
                  "ISO-8859-1": "CP1252", "ISO-8859-15": "CP1252", "ISO-8859-2": "ISO-8859-2",
                  "WINDOWS-1250": "CP1250", "ISO-8859-9": "CP1254", "WINDOWS-1254": "CP1254",
                  "GB18030": "GB18030", "BIG5": "BIG5", "BIG5-HKSCS": "BIG5-HKSCS"}
LETTER = re.compile(r"[^\W\d_]{2,}")


def held_out_documents(corpus):
    base = os.path.join(corpus, "root")
    return {lang: cc.split_text([p for p in paths if os.path.exists(p)], base, cc.read_document, False)
            for lang, paths in cc.document_sources(corpus).items()}


def catalogues(locale, lang, part=None):
    paths = cc.files_under(os.path.join(locale, lang, "LC_MESSAGES"), lambda n: n.endswith(".mo"))
    if part is None:  # never counted: the whole catalogues
        out = []
        for path in paths:
            out += [piece for _, piece in cc.pieces(path, cc.read_catalogue(path), locale)]
        return out
    return cc.split_text(paths, locale, cc.read_catalogue, part)


def texts(corpus, locale, limit):
    docs = held_out_documents(corpus)
    out = {}
    for lang, loc in (("zh-hans", "zh_CN"), ("zh-hant", "zh_TW"), ("ja", "ja")):
        pieces = docs[lang] + catalogues(locale, loc, False)
        out[lang] = [p for p in pieces if any(ord(c) >= 0x80 for c in p)][:limit]
    for lang in cc.EUROPEAN:
        out[lang] = [p for p in catalogues(locale, lang, False) if any(ord(c) >= 0x80 for c in p)][:limit]
    return out


def encodable(text, codec):
    try:
        return text.encode(codec)
    except UnicodeEncodeError:
        return None


_HIGH = {}
_WORDS = {}


def high_positions(piece):
    if piece not in _HIGH:
        _HIGH[piece] = [i for i, c in enumerate(piece) if ord(c) >= 0x80]
    return _HIGH[piece]


def words_with_high(piece):
    if piece not in _WORDS:
        _WORDS[piece] = [(m.start(), m.group()) for m in LETTER.finditer(piece) if has_high(m.group())]
    return _WORDS[piece]


def windows(pieces, length, count, rng, codec, want):
    """Up to `count` windows holding `length` characters of U+0080 and above
    (with the ASCII between them), or whole pieces, for which want(window)
    holds and that `codec` encodes. A window begins at a random one of them."""
    out = []
    tries = 0
    while len(out) < count and tries < count * 50:
        tries += 1
        piece = rng.choice(pieces)
        if length == "whole":
            if len(high_positions(piece)) < 20:
                continue
            window = piece
        else:
            high = high_positions(piece)
            if len(high) < length:
                continue
            first = rng.randrange(len(high) - length + 1)
            window = piece[high[first]:high[first + length - 1] + 1]
        if not want(window):
            continue
        data = encodable(window, codec)
        if data is not None:
            out.append((window, data))
    return out


def ascii_windows(pieces, length, count, rng, codec):
    """Windows of `length` characters of ASCII text (or whole pieces)."""
    out = []
    while len(out) < count:
        piece = rng.choice(pieces)
        if length != "whole":
            if len(piece) < length:
                continue
            start = rng.randrange(len(piece) - length + 1)
            piece = piece[start:start + length]
        if piece.strip():
            out.append((piece, piece.encode(codec)))
    return out


def has_high(window):
    return any(ord(c) >= 0x80 for c in window)


def has_cjk(window):
    return any(ord(c) >= 0x2E80 for c in window)


def european_windows(pieces, length, count, rng):
    """Windows that begin with a whole word of two letters or more, one of them above U+007F."""
    out = []
    tries = 0
    while len(out) < count and tries < count * 50:
        tries += 1
        piece = rng.choice(pieces)
        words = words_with_high(piece)
        if not words:
            continue
        start, word = rng.choice(words)
        if length == "whole":
            window = piece
        else:
            if len(word) > length:
                continue
            window = piece[start:start + length]
        out.append((window, window.encode("utf-8")))
    return out


LEGACY = PAGES[:3]


def judge(probe, datas):
    """judge_probe's lines for each byte string: (likely, {page: refused-for-it or None})."""
    records = b"".join(b"%d\n" % len(d) + d for d in datas)
    out = subprocess.run([probe, "-"], input=records, capture_output=True, check=True).stdout.decode()
    result = []
    for line in out.splitlines():
        fields = line.split()
        result.append((fields[0], {p: (None if f == "-" else f) for p, f in zip(PAGES, fields[2:6])}))
    return result


def uchardet(datas):
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for i, d in enumerate(datas):
            path = os.path.join(tmp, f"{i}.txt")
            with open(path, "wb") as f:
                f.write(d)
            paths.append(path)
        names = {}
        for i in range(0, len(paths), 500):
            out = subprocess.run(["uchardet", *paths[i:i + 500]], capture_output=True, check=True).stdout.decode()
            for line in out.splitlines():
                path, _, name = line.rpartition(": ")
                names[path] = name.strip()
        return [names.get(p, "").upper() for p in paths]


def percent(n, total):
    return f"{100 * n / total:6.2f}" if total else "     -"


def table(title, rows):
    print(f"\n{title}")
    print(f"{'':26}" + "".join(f"{str(n):>8}" for n in LENGTHS))
    for name, cells in rows:
        print(f"{name:26}" + "".join(f"{c:>8}" for c in cells))


# --- The other readings: each text in its encoding, refused by each family --

READING_LENGTHS = (1, 2, 3, 4, 8, 16, 32, 64, "whole")
FAMILIES = (("GBK family", "GBK"), ("BIG5 modes", "BIG5"), ("mode 7", "Shift-JIS"))
# (row, languages, codec, the name --detect should give)
OTHER_READINGS = (
    ("EUC-KR Korean", ("ko",), "cp949", "EUC-KR"),
    ("EUC-JP Japanese", ("ja",), "euc_jp", "EUC-JP"),
    ("KOI8-R Russian", ("ru",), "koi8_r", "KOI8-R"),
    ("KOI8-U Ukrainian", ("uk",), "koi8_u", "KOI8-R"),
    ("CP1251 Russian", ("ru",), "cp1251", "CP1251"),
    ("CP1251 Ukrainian", ("uk",), "cp1251", "CP1251"),
    ("ISO-8859-7 Greek", ("el",), "iso8859_7", "ISO-8859-7"),
    ("CP1252 de", ("de",), "cp1252", "CP1252"),
    ("CP1252 fr", ("fr",), "cp1252", "CP1252"),
    ("CP1252 es", ("es",), "cp1252", "CP1252"),
    ("CP1252 pt", ("pt",), "cp1252", "CP1252"),
    ("CP1252 sv", ("sv",), "cp1252", "CP1252"),
    ("CP1252 it", ("it",), "cp1252", "CP1252"),
    ("ISO-8859-15 fr", ("fr",), "iso8859_15", "CP1252"),
    ("ISO-8859-2 pl", ("pl",), "iso8859_2", "ISO-8859-2"),
    ("ISO-8859-2 cs", ("cs",), "iso8859_2", "ISO-8859-2"),
    ("CP1250 pl", ("pl",), "cp1250", "CP1250"),
    ("CP1250 cs", ("cs",), "cp1250", "CP1250"),
    ("CP1254 tr", ("tr",), "cp1254", "CP1254"),
)
# Characters GBK lacks (GB18030 writes them in four bytes) and Cantonese
# characters of BIG5-HKSCS that code page 950 lacks.
FOUR_BYTE_CHARS = "㐀㐁㑇㒹㓁㔾㕛㖞㗎㘵㙟㚻㛃㜊㝵㞢㟃㠭㡛㢆㤘㥁㦛㧟㨁㩋㪚㫖㬎㭎㮾㯃㰠㱃㲋㳅㴪㵎㶶㷭㸌㹢㺢㻑㼛㽏㾏㿻䀆䁖䂵䃍䄃䅟䆉䇘䈁䉂䊷䋁䌶䍃䎁䏝䐃䑋䒋䓪䔉䕃䖝䗈䘵䙃䚇䛢䜣䝉䞍䟦䠂䡈䢝䣘䤅䥇䦅䧢䨝䩁䪜䫀䬝䭟䮄䯟䰵䱟䲞䳈䴖䵍䶊😀😂👍🎉€"
HKSCS_CHARS = "哋嘅啲嘢冇佢咗喺乜嚟噉咁啱嗰睇攞冚揸咪啩嘥瞓𨋢𡃁𠱁"


def other_texts(locale, man, lang, limit):
    """Pieces of the catalogues and man pages of `lang` that were not counted."""
    pieces = catalogues(locale, lang, False)
    pieces += cc.split_text(cc.man_sources(man, lang), man, cc.read_document, False)
    return [p for p in pieces if has_high(p)][:limit]


def sprinkle(pieces, chars, share, rng):
    """Each piece with `share` of its CJK characters replaced by one of `chars`."""
    out = []
    for piece in pieces:
        out.append("".join(rng.choice(chars) if "\u4e00" <= c <= "\u9fff" and rng.random() < share else c
                           for c in piece))
    return out


def refused_cells(probe, sample, family, expected=None):
    verdicts = judge(probe, [d for _, d in sample])
    refused = sum(1 for _, v in verdicts if v[family])
    named = sum(1 for likely, _ in verdicts if likely == expected) if expected else 0
    return refused, named, len(verdicts), verdicts


def windows_of(pieces, length, count, rng, codec):
    if length == "whole":
        return [(p, d) for p in pieces[:count] if (d := encodable(p, codec)) is not None and has_high(p)]
    return windows(pieces, length, count, rng, codec, has_high)


def readings_eval(args, rng):
    """Every other reading refused by each family, and named by --detect."""
    print("\nR1. Text in another encoding refused (% of windows; columns: characters of U+0080 and above)")
    print(f"{'':34}" + "".join(f"{str(n):>8}" for n in READING_LENGTHS))
    detect_rows, missed = [], []
    for name, langs, codec, expected in OTHER_READINGS:
        pieces = []
        for lang in langs:
            pieces += other_texts(args.locale, args.man, lang, 20000)
        samples = {n: windows_of(pieces, n, args.samples, rng, codec) for n in READING_LENGTHS}
        named_cells = []
        for family, source in FAMILIES:
            cells = []
            for n in READING_LENGTHS:
                refused, named, total, verdicts = refused_cells(args.probe, samples[n], source, expected)
                cells.append(percent(refused, total))
                if family == FAMILIES[0][0]:
                    named_cells.append(percent(named, total))
                    if n in (16, "whole"):
                        missed += [f"{name}, {n}: {w[:60]!r} -> {lk}"
                                   for (w, _), (lk, v) in zip(samples[n], verdicts) if not v[source]][:2]
            print(f"{name + ' / ' + family:34}" + "".join(f"{c:>8}" for c in cells))
        detect_rows.append((name + ": judgement", named_cells))
        if not args.no_uchardet:
            cells = []
            for n in READING_LENGTHS:
                det = samples[n][:args.detect_samples]
                names = uchardet([d for _, d in det])
                ours = sum(1 for lk, _ in judge(args.probe, [d for _, d in det]) if lk == expected)
                theirs = sum(1 for x in names if UCHARDET_OTHER.get(x, x) == expected)
                cells.append(f"{percent(ours, len(det)).strip()}/{percent(theirs, len(det)).strip()}")
            detect_rows.append((name + ": ours/uchardet", cells))
    print("   some windows of 16 characters and whole files let through by the GBK family:" +
          ("".join(f"\n     {m}" for m in missed[:30]) or " none"))
    print("\nR2. --detect names the encoding (% of windows; ours/uchardet on the first --detect-samples of them)")
    print(f"{'':34}" + "".join(f"{str(n):>8}" for n in READING_LENGTHS))
    for name, cells in detect_rows:
        print(f"{name:40}" + "".join(f"{c:>12}" for c in cells))

    print("\nR3. GB18030 (5 % of hanzi outside GBK) and BIG5-HKSCS (5 % Cantonese): refused by their own family,"
          " named")
    print(f"{'':34}" + "".join(f"{str(n):>8}" for n in READING_LENGTHS))
    zh = [p for p in catalogues(args.locale, "zh_CN", False) if has_high(p)][:20000]
    tw = [p for p in catalogues(args.locale, "zh_TW", False) + catalogues(args.locale, "zh_HK") if has_high(p)][:20000]
    for name, pieces, codec, source, expected in (
            ("GB18030 as GBK family", sprinkle(zh, FOUR_BYTE_CHARS, 0.05, rng), "gb18030", "GBK", "GB18030"),
            ("BIG5-HKSCS as BIG5 modes", sprinkle(tw, HKSCS_CHARS, 0.05, rng), "big5hkscs", "BIG5", "BIG5-HKSCS")):
        refused_row, named_row = [], []
        for n in READING_LENGTHS:
            sample = windows_of(pieces, n, args.samples, rng, codec)
            refused, named, total, _ = refused_cells(args.probe, sample, source, expected)
            refused_row.append(f"{refused}/{total}" if refused else "0")
            named_row.append(percent(named, total))
        print(f"{name + ' refused':34}" + "".join(f"{c:>8}" for c in refused_row))
        print(f"{name + ' named':34}" + "".join(f"{c:>8}" for c in named_row))


def binary_eval(args):
    """Binary files of the machine: none may be converted by any source."""
    import collections
    import glob
    groups = {
        "pyc": glob.glob("/usr/lib/python3*/**/*.pyc", recursive=True),
        "mo": glob.glob(os.path.join(args.locale, "**", "*.mo"), recursive=True),
        "elf": [p for p in glob.glob("/usr/bin/*") + glob.glob("/usr/lib/x86_64-linux-gnu/*.so*")
                if os.path.isfile(p) and open(p, "rb").read(4) == b"\x7fELF"],
        "images": [p for ext in ("png", "jpg", "gif", "webp")
                   for p in glob.glob(f"/usr/share/**/*.{ext}", recursive=True)],
        "gzip": glob.glob("/usr/share/doc/**/*.gz", recursive=True) + glob.glob("/usr/share/man/**/*.gz", recursive=True),
    }
    print("\nB. Binary files of this machine (the first 4 MiB of each): converted by each source; named")
    for name, paths in groups.items():
        paths = sorted(set(p for p in paths if os.path.isfile(p) and not os.path.islink(p)))[:3000]
        converted, likely = collections.Counter(), collections.Counter()
        for i in range(0, len(paths), 400):
            datas = []
            for p in paths[i:i + 400]:
                try:
                    with open(p, "rb") as f:
                        datas.append(f.read(4 << 20))
                except OSError:  # gone or unreadable since the listing
                    continue
            for lk, v in judge(args.probe, datas):
                likely[lk] += 1
                for src in PAGES:
                    converted[src] += v[src] is None
        print(f"   {name:7} {sum(likely.values()):5} files; converted by " +
              ", ".join(f"{src} {converted[src]}" for src in PAGES) + f"; named {dict(likely.most_common(3))}")


def mixed_eval(args, rng):
    """Texts that turn to another encoding: refused, and at the right line."""
    zh = [l for p in catalogues(args.locale, "zh_CN", False) for l in p.splitlines()
          if has_high(l) and len(l) > 4 and encodable(l, "gbk")]
    tw = [l for p in catalogues(args.locale, "zh_TW", False) for l in p.splitlines()
          if has_high(l) and len(l) > 4 and encodable(l, "cp950")]
    print("\nM. Mixed texts refused by the source, with the line where the other part begins (of 100 each)")

    def run(name, source, make):
        datas, lines = [], []
        for _ in range(100):
            data, line = make()
            datas.append(data)
            lines.append(line)
        verdicts = judge(args.probe, datas)
        refused = sum(1 for _, v in verdicts if v[source])
        at_line = sum(1 for (_, v), line in zip(verdicts, lines)
                      if v[source] and (("@" not in v[source] and line is None) or v[source].endswith(f"@{line}")))
        print(f"   {name:58} refused {refused:3}, at its line {at_line:3}")

    def log(lines, encode, codec):
        return "".join(f"2026-12-25 01:00:{i % 60:02d} {l}\n" for i, l in enumerate(lines)).encode(codec)

    for k in (1, 3, 10, 100):
        def make(k=k):
            head = rng.sample(zh, 300)
            tail = rng.sample(zh, k)
            return log(head, None, "gbk") + log(tail, None, "utf-8"), 301
        run(f"GBK log of 300 lines, then {k} UTF-8 lines", "GBK", make)
    for n in (5, 20, 100):
        def make(n=n):
            lines = rng.sample(zh, 300)
            data = b"".join(log([l], None, "utf-8" if (i + 1) % n == 0 else "gbk") for i, l in enumerate(lines))
            return data, n
        run(f"GBK log, every {n}th line UTF-8", "GBK", make)
    for sign in ("“", "”", "—", "’", "😀", "©"):
        def make(sign=sign):
            lines = rng.sample(zh, 100)
            i = rng.randrange(20, 80)
            cut = len(lines[i]) // 2
            data = "\n".join(lines[:i]).encode("gbk") + b"\n" + lines[i][:cut].encode("gbk") + \
                sign.encode("utf-8") + lines[i][cut:].encode("gbk", "ignore") + b"\n" + \
                "\n".join(lines[i + 1:]).encode("gbk", "ignore") + b"\n"
            return data, i + 1
        run(f"GBK text with one pasted UTF-8 {sign}", "GBK", make)
    for page, codec, pool in (("GBK", "gbk", zh), ("BIG5", "cp950", tw)):
        def make(codec=codec, pool=pool):
            head = ("\n".join(rng.sample(zh, 200)) + "\n").encode("utf-8")
            body = head * ((1 << 20) // len(head) + 1)
            tail = ("\n".join(rng.sample(pool, 3)) + "\n").encode(codec, "ignore")
            return body + tail, body.count(b"\n") + 1
        run(f"--utf8: {page} after 1 MiB of UTF-8", "UTF-8", make)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--probe", default=os.path.join(ROOT, "build", "native", "bench", "judge_probe"),
                        help="judge_probe, built with -DVARNU_BUILD_BENCH=ON")
    parser.add_argument("--corpus", default=os.path.join(HERE, "corpus"))
    parser.add_argument("--locale", default="/usr/share/locale")
    parser.add_argument("--samples", type=int, default=3000, help="windows per length and case")
    parser.add_argument("--detect-samples", type=int, default=400, help="windows per length for uchardet")
    parser.add_argument("--no-uchardet", action="store_true")
    parser.add_argument("--man", default="/usr/share/man")
    parser.add_argument("--parts", default="legacy,readings,binary,mixed",
                        help="legacy, readings, binary, mixed (comma-separated)")
    args = parser.parse_args()
    rng = random.Random(20261225)
    parts = set(args.parts.split(","))
    if "readings" in parts:
        readings_eval(args, rng)
    if "binary" in parts:
        binary_eval(args)
    if "mixed" in parts:
        mixed_eval(args, rng)
    if "legacy" not in parts:
        return 0
    text = texts(args.corpus, args.locale, 20000)
    print("evaluation text (pieces): " + ", ".join(f"{k} {len(v)}" for k, v in text.items()))

    legacy = [("GBK simplified", "zh-hans", "GBK"), ("GBK traditional", "zh-hant", "GBK"),
              ("GBK Japanese", "ja", "GBK"), ("BIG5 traditional", "zh-hant", "BIG5"),
              ("Shift-JIS Japanese", "ja", "Shift-JIS")]
    own_rows, cross_rows, detect_rows, refused_short, refused_long = [], [], [], [], []
    for name, lang, page in legacy:
        own, cross, ours, theirs = [], {p: [] for p in PAGES if p != page}, [], []
        for length in LENGTHS:
            sample = windows(text[lang], length, args.samples, rng, CODEC[page], has_high)
            verdicts = judge(args.probe, [d for _, d in sample])
            bad = [(w, v) for (w, _), (likely, v) in zip(sample, verdicts) if v[page]]
            own.append(f"{len(bad)}/{len(sample)}" if bad else "0")
            shown = [f"{name}: {w!r} as {v[page]}" for w, v in bad]
            if length in (1, 2, 3):
                refused_short += shown
            else:
                refused_long += shown
            for other in cross:
                cross[other].append(percent(sum(1 for _, v in verdicts if v[other]), len(verdicts)))
            det = sample[:args.detect_samples]
            ours.append(percent(sum(1 for _, (likely, _) in zip(det, verdicts) if likely == page), len(det)))
            if not args.no_uchardet:
                names = uchardet([d for _, d in det])
                theirs.append(percent(sum(1 for n in names if UCHARDET.get(n, n) == page), len(det)))
        own_rows.append((name, own))
        cross_rows += [(f"{name} as {other}", cells) for other, cells in cross.items()]
        detect_rows.append((f"{name}: judgement", ours))
        if not args.no_uchardet:
            detect_rows.append((f"{name}: uchardet", theirs))

    table("1. Refused for its own page (refused/windows)", own_rows)
    print("   refused windows of 4 characters or more:" + ("".join(f"\n     {r}" for r in refused_long[:20]) or " none"))
    print("   refused windows of 1-3 characters:" + ("".join(f"\n     {r}" for r in refused_short) or " none"))

    own_utf8, shown_utf8 = [], []
    for name, lang in (("UTF-8 simplified", "zh-hans"), ("UTF-8 traditional", "zh-hant"), ("UTF-8 Japanese", "ja"),
                       ("UTF-8 fr", "fr"), ("UTF-8 ru", "ru"), ("UTF-8 el", "el")):
        cells = []
        for length in LENGTHS:
            sample = windows(text[lang], length, args.samples, rng, "utf-8", has_high)
            bad = [w for (w, _), (_, v) in zip(sample, judge(args.probe, [d for _, d in sample])) if v["UTF-8"]]
            cells.append(f"{len(bad)}/{len(sample)}" if bad else "0")
            shown_utf8 += [f"{name}, {length}: {w[:60]!r}" for w in bad[:2]]
        own_utf8.append((name, cells))
    table("1b. UTF-8 text refused by --utf8 (refused/windows)", own_utf8)
    print("   some refused:" + ("".join(f"\n     {r}" for r in shown_utf8[:10]) or " none"))

    utf8_rows, utf8_missed = [], []

    def refused_by_all(name, length, sample, datas=None):
        verdicts = judge(args.probe, datas or [d for _, d in sample])
        missed = [w for (w, _), (_, v) in zip(sample, verdicts) if not all(v[p] for p in LEGACY)]
        utf8_missed.extend(f"{name}, {length}: {w!r}" for w in missed[:3])
        return percent(len(sample) - len(missed), len(sample))

    for name, lang in (("UTF-8 simplified", "zh-hans"), ("UTF-8 traditional", "zh-hant"), ("UTF-8 Japanese", "ja")):
        cells = []
        for length in LENGTHS:
            sample = windows(text[lang], length, args.samples, rng, "utf-8", has_cjk)
            cells.append(refused_by_all(name, length, sample))
        utf8_rows.append((name, cells))
    for lang in cc.EUROPEAN:
        cells = []
        for length in LENGTHS:
            sample = european_windows(text[lang], length, args.samples, rng)
            cells.append(refused_by_all(lang, length, sample))
        utf8_rows.append((f"UTF-8 {lang} (a word)", cells))
    for bom_name, bom in (("UTF-8 with BOM, CJK", b"\xef\xbb\xbf"),):
        cells = []
        for length in LENGTHS:
            sample = windows(text["zh-hans"], length, args.samples, rng, "utf-8", lambda w: True)
            cells.append(refused_by_all(bom_name, length, sample, [bom + d for _, d in sample]))
        utf8_rows.append((bom_name, cells))
    table("2. UTF-8 refused by every page (% of windows)", utf8_rows)
    print("   some windows not refused by every page:" + ("".join(f"\n     {m}" for m in utf8_missed[:20]) or " none"))

    utf16_rows = []
    for codec, bom in (("utf-16-le", b"\xff\xfe"), ("utf-16-be", b"\xfe\xff")):
        ascii_text = [re.sub(r"[^\x20-\x7e\n]", "", p) for p in text["fr"]]
        for content in ("CJK", "ASCII"):
            for with_bom in (True, False):
                cells = []
                for length in LENGTHS:
                    if content == "CJK":
                        sample = windows(text["zh-hans"], length, args.samples, rng, codec, has_cjk)
                    else:
                        sample = ascii_windows(ascii_text, length, args.samples, rng, codec)
                    datas = [(bom if with_bom else b"") + d for _, d in sample]
                    cells.append(percent(sum(all(v[p] for p in LEGACY) for _, v in judge(args.probe, datas)), len(datas)))
                utf16_rows.append((f"{codec[4:].upper()} {content} {'BOM' if with_bom else 'no BOM'}", cells))
    table("3. UTF-16 refused by every page (% of windows)", utf16_rows)
    table("4. Legacy text refused by another page (% of windows)", cross_rows)
    table("5. Detection: the legacy page named (% of windows)", detect_rows)

    print("\n6. Whole files: refused by their own page; by the other two; their UTF-8 copies by all three")
    docs = cc.document_sources(args.corpus)
    for what, lang, loc in (("simplified", "zh-hans", "zh_CN"), ("traditional", "zh-hant", "zh_TW"), ("Japanese", "ja", "ja")):
        kinds = (("catalogues", [cc.read_catalogue(p) for p in cc.files_under(
                     os.path.join(args.locale, loc, "LC_MESSAGES"), lambda n: n.endswith(".mo"))]),
                 ("documents", [cc.read_document(p) for p in docs[lang] if os.path.exists(p)]))
        for kind, files in kinds:
            files = [f for f in files if has_high(f)]
            for page in LEGACY:
                if (lang == "ja" and page == "BIG5") or (lang != "ja" and page == "Shift-JIS") or \
                        (lang == "zh-hans" and page == "BIG5"):
                    continue
                datas = [f.encode(CODEC[page], errors="ignore") for f in files]
                verdicts = judge(args.probe, datas)
                own = sum(1 for _, v in verdicts if v[page])
                others = sum(1 for _, v in verdicts if all(v[p] for p in LEGACY if p != page))
                utf8 = sum(1 for _, v in judge(args.probe, [f.encode("utf-8") for f in files]) if all(v[p] for p in LEGACY))
                print(f"   {what} {kind} in {page}: {len(files)} files, {own} refused by {page}, "
                      f"{others} by both others, UTF-8 {utf8} refused by all")


if __name__ == "__main__":
    sys.exit(main())
