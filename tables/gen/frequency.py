"""The character frequencies of the command's encoding judgement (cli/judge.cpp),
from the counts in tables/data/frequency/ (tables/gen/count_characters.py).
Not a table of the library.

Each table holds a 4-bit class per cell: class c stands for a character of
cost COST_BASE + c * COST_STEP bits (-log2 of its probability among the
characters of U+0080 and above), class 14 for the rarest, and class 15 (NOT_A_CHARACTER) for a cell that is
no character of the page (unassigned, or a user-defined area, as in
assigned.py). Two classes a byte, the even cell in the low nibble.

- GBK: the mean of the probabilities in simplified Chinese, traditional
  Chinese and Japanese text (all three are converted from GBK), by the codec
  "gbk"; GbkJapanese: Japanese alone, for Japanese text in GBK;
- BIG5: traditional Chinese (traditional() below), by "cp950";
- Shift-JIS: Japanese, by "cp932", in JIS order (base/grid.h's SjisIndex),
  and its single-byte katakana 0xA1..0xDF;
- Unicode, for the UTF-8 and UTF-16 readings, U+0000..U+FFFF: a mixture of
  the three CJK languages, French, German, Spanish, Russian, Greek and Korean; a
  code point never counted gets the floor of its block (FLOORS);
  unassigned code points (by unicodedata) and surrogates are class 15.
A legacy code never counted gets the floor of its part of the grid
(GBK_FLOORS, BIG5_FLOORS, SJIS_FLOORS: the first level of hanzi or kanji
holds the common characters, the extensions the rare ones).
"""

import math
import os
import sys
import unicodedata

import assigned
import codepages as cp
import emit

DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data", "frequency")
COST_BASE = 4.0
COST_STEP = 1.25
RAREST = 14
NOT_A_CHARACTER = 15

CJK_LANGUAGES = ("zh-hans", "zh-hant", "ja")
EUROPEAN_LANGUAGES = ("fr", "de", "es", "ru", "el")
# The shares of the languages in the Unicode mixture (Korean for UTF-8 and
# UTF-16 text in Hangul).
UNICODE_WEIGHTS = {"zh-hans": 0.2, "zh-hant": 0.15, "ja": 0.2, "fr": 0.09, "de": 0.09, "es": 0.09,
                   "ru": 0.09, "el": 0.09, "ko": 0.09}
# Unicode code points never counted: -log2 of their probability, by block.
FLOORS = (
    (0x0080, 0x009F, 24),  # C1 controls
    (0x00A0, 0x00BF, 15),  # Latin-1 signs
    (0x00C0, 0x00FF, 14),  # Latin-1 letters
    (0x0100, 0x017F, 16),  # Latin Extended-A
    (0x0370, 0x03FF, 17),  # Greek
    (0x0400, 0x045F, 16),  # Cyrillic
    (0x2000, 0x206F, 16),  # general punctuation
    (0x3000, 0x30FF, 17),  # CJK punctuation, kana
    (0x4E00, 0x9FFF, 19),  # CJK ideographs
    (0xAC00, 0xD7A3, 19),  # Hangul syllables never counted
    (0xE000, 0xF8FF, 24),  # private use
    (0xFF00, 0xFFEF, 17),  # full-width and half-width forms
)
OTHER_FLOOR = 20


def read_counts(lang):
    """{character: count} and the total counted, from tables/data/frequency/LANG.txt."""
    counts = {}
    total = 0
    with open(os.path.join(DATA, f"{lang}.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            if fields[0] == "total":
                total = int(fields[1])
                continue
            counts[chr(int(fields[0][2:], 16))] = int(fields[-1])
    return counts, total


def probabilities(lang):
    counts, total = read_counts(lang)
    return {c: n / total for c, n in counts.items()}


def class_of(probability):
    if probability <= 0:
        return RAREST
    bits = -math.log2(probability)
    return max(0, min(RAREST, round((bits - COST_BASE) / COST_STEP)))


def _mixture(langs, weights):
    """The weighted mean of the languages' probabilities (the weights scaled to sum to 1)."""
    total = sum(weights[lang] for lang in langs)
    weights = {lang: weights[lang] / total for lang in langs}
    out = {}
    for lang in langs:
        for c, p in (traditional() if lang == "zh-hant" else probabilities(lang)).items():
            out[c] = out.get(c, 0.0) + weights[lang] * p
    return out


# Legacy codes never counted: -log2 of their probability by the part of the
# grid they lie in (the first level of hanzi or kanji holds the common ones).
GBK_FLOORS = ((0xB0A1, 0xD7FE, 16), (0xD8A1, 0xF7FE, 18), (0xA1A1, 0xA9FE, 18), (0xA840, 0xA9A0, 18))
# A hanzi that Japanese text never showed (the kanji counted are all it holds).
GBK_JAPANESE_FLOORS = ((0xB0A1, 0xD7FE, 20), (0xD8A1, 0xF7FE, 21), (0xA1A1, 0xA9FE, 18), (0xA840, 0xA9A0, 18))
BIG5_FLOORS = ((0xA440, 0xC67E, 16), (0xC940, 0xF9D5, 19), (0xA140, 0xA3FE, 18))
SJIS_FLOORS = ((0x889F, 0x9872, 16), (0x989F, 0xEAA4, 18.5), (0x829F, 0x8396, 16), (0x8140, 0x84BE, 18))
GRID_FLOOR = 21


def _grid_classes(cells, code_of, codes, codec, mixture, floors):
    out = []
    for cell in range(cells):
        code = code_of(cell)
        if code not in codes:
            out.append(NOT_A_CHARACTER)
            continue
        char = bytes((code >> 8, code & 0xFF)).decode(codec)
        trail = code & 0xFF
        floor = next((bits for low, high, bits in floors
                      if low <= code <= high and (low & 0xFF) <= trail <= (high & 0xFF)), GRID_FLOOR)
        out.append(class_of(max(mixture.get(char, 0.0), 2.0 ** -floor)))
    return out


def simplified_to_traditional():
    """{simplified: traditional} from the s2t rows of tables/data/tradsimp.txt."""
    out = {}
    with open(os.path.join(os.path.dirname(DATA), "tradsimp.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "s2t":
                out[fields[3]] = fields[4]
    return out


def traditional():
    """Traditional Chinese: the mean of the text counted in traditional and of
    the simplified text turned traditional (the traditional text counted is
    small)."""
    s2t = simplified_to_traditional()
    out = {c: p / 2 for c, p in probabilities("zh-hant").items()}
    for c, p in probabilities("zh-hans").items():
        t = s2t.get(c, c)
        out[t] = out.get(t, 0.0) + p / 2
    return out


def _floor(code):
    for low, high, bits in FLOORS:
        if low <= code <= high:
            return 2.0 ** -bits
    return 2.0 ** -OTHER_FLOOR


def unicode_classes(mixture):
    out = []
    for code in range(0x10000):
        char = chr(code)
        if code < 0x80:
            out.append(0)  # ASCII is scored apart
        elif 0xD800 <= code <= 0xDFFF or unicodedata.category(char) == "Cn":
            out.append(NOT_A_CHARACTER)
        else:
            out.append(class_of(max(mixture.get(char, 0.0), _floor(code))))
    return out


def build():
    cjk_mean = _mixture(CJK_LANGUAGES, {lang: 1 / 3 for lang in CJK_LANGUAGES})
    gbk = _grid_classes(cp.GBK_CELLS, cp.gbk_code, assigned.codes("gbk"), "gbk", cjk_mean, GBK_FLOORS)
    # Japanese in GBK (what mode 6 reads) by Japanese alone: its kana stand
    # at EUC-JP's codes, so only its kanji tell it from EUC-JP, whose JIS
    # codes read as GBK are hanzi that Japanese seldom writes.
    gbk_japanese = _grid_classes(cp.GBK_CELLS, cp.gbk_code, assigned.codes("gbk"), "gbk", probabilities("ja"),
                                 GBK_JAPANESE_FLOORS)
    big5 = _grid_classes(cp.BIG5_CELLS, cp.big5_code, assigned.codes("big5"), "cp950", traditional(),
                         BIG5_FLOORS)
    ja = probabilities("ja")
    sjis = _grid_classes(cp.JIS_ENTRIES, cp.sjis_code, assigned.codes("sjis"), "cp932", ja, SJIS_FLOORS)
    katakana = [class_of(ja.get(chr(0xFF61 + b - 0xA1), 0.0) or 2.0 ** -17) for b in range(0xA1, 0xE0)]
    unicode = unicode_classes(_mixture(CJK_LANGUAGES + EUROPEAN_LANGUAGES + ("ko",), UNICODE_WEIGHTS))
    return {"Gbk": gbk, "GbkJapanese": gbk_japanese, "Big5": big5, "Sjis": sjis, "SjisKatakana": katakana, "Unicode": unicode}


def _packed(classes):
    if len(classes) % 2:
        classes = classes + [NOT_A_CHARACTER]
    return bytes(classes[i] | classes[i + 1] << 4 for i in range(0, len(classes), 2))


def _generated_by():
    return [f"// Generated by `{emit.REGENERATE}`; do not edit. Change the generator or its data.",
            f"// tables/gen/frequency.py, Python {sys.version.split()[0]}, "
            f"unicodedata {unicodedata.unidata_version}; counts from tables/data/frequency/."]


SIZES = {"Gbk": "kJudgeGbkCells", "GbkJapanese": "kJudgeGbkCells", "Big5": "kJudgeBig5Cells", "Sjis": "kJudgeSjisCells",
         "SjisKatakana": "kJudgeSjisKatakana", "Unicode": "kJudgeUnicodeCells"}


def write(out):
    tables = build()
    header = _generated_by() + [
        "// The frequency classes of the command's encoding judgement (cli/judge.cpp): a",
        "// 4-bit class per cell, two a byte (the even cell low); class c costs",
        f"// {COST_BASE:g} + {COST_STEP:g} * c bits, class {NOT_A_CHARACTER} is no character of the page.",
        "#pragma once",
        "#include <cstdint>",
        "",
        "namespace varnu::cli {",
        "",
        f"inline constexpr int kJudgeRarestClass = {RAREST};",
        f"inline constexpr int kJudgeNotACharacter = {NOT_A_CHARACTER};",
        f"inline constexpr double kJudgeCostBase = {COST_BASE!r};",
        f"inline constexpr double kJudgeCostStep = {COST_STEP!r};",
        "inline constexpr int kJudgeGbkCells = 126 * 190;    // base/grid.h GbkCell",
        "inline constexpr int kJudgeBig5Cells = 95 * 157;    // Big5Cell",
        "inline constexpr int kJudgeSjisCells = 60 * 188;    // SjisIndex",
        "inline constexpr int kJudgeSjisKatakana = 63;       // single bytes 0xA1..0xDF",
        "inline constexpr int kJudgeUnicodeCells = 0x10000;  // U+0000..U+FFFF",
        "",
    ]
    for name, size in SIZES.items():
        header.append(f"extern const std::uint8_t Judge{name}Classes[({size} + 1) / 2];")
    header += ["", "}  // namespace varnu::cli", ""]
    emit._write(f"{out}/judge_frequency_table.h", "\n".join(header))

    lines = _generated_by()
    counts = {name: sum(c != NOT_A_CHARACTER for c in classes) for name, classes in tables.items()}
    lines.append("// Characters by table: " + ", ".join(f"{n} {counts[n]}" for n in SIZES) + ".")
    lines += ['#include "tables/judge_frequency_table.h"', "", "namespace varnu::cli {", ""]
    for name, size in SIZES.items():
        packed = _packed(tables[name])
        lines.append(f"const std::uint8_t Judge{name}Classes[({size} + 1) / 2] = {{")
        for i in range(0, len(packed), 32):
            lines.append(",".join("0x%02X" % b for b in packed[i:i + 32]) + ",")
        lines += ["};", ""]
    lines += ["}  // namespace varnu::cli", ""]
    emit._write(f"{out}/judge_frequency_table.cpp", "\n".join(lines))


# --- The readings of the other encodings users' files are in ----------------
#
# tables/judge_reading_tables.*: EUC-KR/CP949 as a grid like GBK's (lead
# 0x81..0xFE, trail 0x40..0xFE but 0x7F), by Korean frequencies; the codes of
# BIG5-HKSCS that code page 950 lacks, as bits over a grid of lead
# 0x81..0xFE, trail 0x40..0x7E and 0xA1..0xFE; and for each single-byte page
# a table of pairs: the cost of a byte of 0x80 or more after each byte of
# 0x80 or more and after an ASCII letter (L) or other ASCII byte (O), then of
# an ASCII letter or other byte after each byte of 0x80 or more. EUC-JP reads
# its codes in Shift-JIS's table (JIS order), so it needs none here.

PAIR_STEP = 1.5  # bits a class of the pair tables
ASCII_AFTER_MOST = 12  # bits: an ASCII letter right after a letter of another script
# The share of an ASCII letter and of another ASCII byte after a letter that
# goes on in Latin words: below these the pair costs more.
TYPICAL_AFTER = {"L": 0.6, "O": 0.2}
PAIR_SMOOTHING = 4.0
PAIR_FLOOR_BITS = 17  # a character of the page never counted, among those of 0x80 and above

# (name as in cli/encodings.h, Python codec, languages counted into it)
SINGLE_BYTE_PAGES = (
    ("Cp1252", "cp1252", ("de", "fr", "es", "pt", "sv", "it", "nl", "da")),
    ("Iso8859_2", "iso8859_2", ("pl", "cs", "sk", "hu", "sl", "hr")),
    ("Cp1250", "cp1250", ("pl", "cs", "sk", "hu", "sl", "hr")),
    ("Cp1251", "cp1251", ("ru", "uk", "bg")),
    ("Koi8", "koi8_u", ("ru", "uk")),
    ("Iso8859_7", "iso8859_7", ("el",)),
    ("Cp1254", "cp1254", ("tr",)),
)
PAIR_ROWS = 131  # 128 bytes of 0x80 and more, then L, then O, then the start of the text
PAIR_CELLS = PAIR_ROWS * 128 + 128 * 2

EUC_KR_FLOORS = ((0xB0A1, 0xC8FE, 15), (0x8141, 0xC6A0, 19), (0xA1A1, 0xACFE, 20), (0xCAA1, 0xFDFE, 18))


def read_pairs(lang):
    """{(before, after): count} from tables/data/frequency/pairs-LANG.txt, symbols as characters or L/O."""
    out = {}
    with open(os.path.join(DATA, f"pairs-{lang}.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if not fields or fields[0].startswith("#") or fields[0] == "total":
                continue
            a, b = (s if s in ("L", "O") else chr(int(s[2:], 16)) for s in fields[:2])
            out[(a, b)] = int(fields[2])
    return out


def _byte_of(char, codec):
    try:
        data = char.encode(codec)
    except UnicodeEncodeError:
        return None
    return data[0] if len(data) == 1 and data[0] >= 0x80 else None


def _page_chars(codec):
    """{byte: character} of the bytes of 0x80 and more that the page defines (no C1 controls)."""
    out = {}
    for b in range(0x80, 0x100):
        try:
            c = bytes([b]).decode(codec)
        except UnicodeDecodeError:
            continue
        if unicodedata.category(c) != "Cc":
            out[b] = c
    return out


def _language_model(lang, codec, defined):
    """For one language in one page: P(byte), P(byte | before) among bytes of 0x80 and
    more, and P(ASCII class | byte), with the counts behind them."""
    pairs = read_pairs(lang)
    sym = lambda s: s if s in ("L", "O") else _byte_of(s, codec)  # noqa: E731
    after = {}   # before -> {high byte: count}
    ascii_after = {}  # high byte -> {"L"/"O": count}
    occurs = {}
    for (a, b), n in pairs.items():
        x, y = sym(a), sym(b)
        if x is None or y is None:
            continue
        if isinstance(y, int):
            after.setdefault(x, {})[y] = after.setdefault(x, {}).get(y, 0) + n
            occurs[y] = occurs.get(y, 0) + n
        else:
            ascii_after.setdefault(x, {})[y] = ascii_after.setdefault(x, {}).get(y, 0) + n
    total = sum(occurs.values()) or 1
    floor = 2.0 ** -PAIR_FLOOR_BITS
    unigram = {b: max(occurs.get(b, 0) / total, floor) for b in defined}
    norm = sum(unigram.values())
    unigram = {b: p / norm for b, p in unigram.items()}
    return unigram, after, ascii_after, occurs


def _bits_class(bits):
    return max(0, min(RAREST, round(bits / PAIR_STEP)))


def single_byte_pairs(codec, langs):
    defined = _page_chars(codec)
    models = [_language_model(lang, codec, defined) for lang in langs]
    cells = [NOT_A_CHARACTER] * PAIR_CELLS
    befores = list(range(0x80, 0x100)) + ["L", "O", "S"]
    for row, before in enumerate(befores):
        if before == "S":
            # The first byte of a text: most texts start a word there, but a
            # piece cut from a longer text may start inside one, so it costs
            # the mean of what it costs after another ASCII byte (the row
            # before this one) and what it costs anywhere, in the mean of
            # the languages.
            for b in defined:
                anywhere = sum(unigram[b] for unigram, *_ in models) / len(models)
                p = (2.0 ** -(PAIR_STEP * cells[(row - 1) * 128 + b - 0x80]) + anywhere) / 2
                cells[row * 128 + b - 0x80] = _bits_class(-math.log2(p))
            continue
        # P(before) in each language weighs its conditional (a mixture of the languages).
        weights = []
        for unigram, after, _, occurs in models:
            seen = sum(after.get(before, {}).values())
            weights.append(seen + 1e-9 if isinstance(before, str) else unigram.get(before, 0.0) + 1e-12)
        wsum = sum(weights)
        for b in defined:
            p = 0.0
            for w, (unigram, after, _, _) in zip(weights, models):
                row_counts = after.get(before, {})
                n = sum(row_counts.values())
                p += w / wsum * (row_counts.get(b, 0) + PAIR_SMOOTHING * unigram[b]) / (n + PAIR_SMOOTHING)
            cells[row * 128 + b - 0x80] = _bits_class(-math.log2(p))
    base = PAIR_ROWS * 128
    for b in range(0x80, 0x100):
        for k, cls in enumerate(("L", "O")):
            if b not in defined:  # the byte itself paid for being none
                cells[base + (b - 0x80) * 2 + k] = 0
                continue
            share, weight = 0.0, 0.0
            for unigram, _, ascii_after, occurs in models:
                n = occurs.get(b, 0)
                if n:
                    share += n * ascii_after.get(b, {}).get(cls, 0) / n
                    weight += n
            share = share / weight if weight else TYPICAL_AFTER[cls] / 4
            bits = -math.log2(max(share, 2.0 ** -ASCII_AFTER_MOST) / TYPICAL_AFTER[cls])
            cells[base + (b - 0x80) * 2 + k] = _bits_class(min(ASCII_AFTER_MOST, max(0.0, bits)))
    return cells


FINAL_SHIFT = 6  # class c of the word-final table: c - FINAL_SHIFT bits


def euc_kr_final_classes():
    """For each EUC-KR cell of a Hangul syllable: how much more (or less) likely it
    is at the end of a word than anywhere, as bits added when the syllable is
    followed by a byte below 0x80: -log2(P(syllable | word-final) / P(syllable)),
    within -FINAL_SHIFT..8 bits. Korean ends its words with particles and
    endings (을 를 는 다), which hanzi read as Hangul seldom are."""
    hangul = lambda c: "\uac00" <= c <= "\ud7a3"  # noqa: E731
    anywhere, _ = read_counts("ko")
    final, _ = read_counts("ko-final")
    any_total = sum(n for c, n in anywhere.items() if hangul(c))
    final_total = sum(final.values())
    out = []
    for cell in range(cp.GBK_CELLS):
        code = cp.gbk_code(cell)
        try:
            char = bytes((code >> 8, code & 0xFF)).decode("cp949")
        except UnicodeDecodeError:
            char = ""
        if len(char) != 1 or not hangul(char) or char not in anywhere:
            out.append(FINAL_SHIFT)
            continue
        p_any = anywhere[char] / any_total
        p_final = max(final.get(char, 0), 0.5) / final_total
        bits = -math.log2(p_final / p_any)
        out.append(max(0, min(RAREST, round(bits) + FINAL_SHIFT)))
    return out


def euc_kr_classes():
    ko = probabilities("ko")
    out = []
    for cell in range(cp.GBK_CELLS):
        code = cp.gbk_code(cell)
        try:
            char = bytes((code >> 8, code & 0xFF)).decode("cp949")
        except UnicodeDecodeError:
            out.append(NOT_A_CHARACTER)
            continue
        if len(char) != 1 or 0xE000 <= ord(char) <= 0xF8FF:
            out.append(NOT_A_CHARACTER)
            continue
        trail = code & 0xFF
        floor = next((bits for low, high, bits in EUC_KR_FLOORS
                      if low <= code <= high and (low & 0xFF) <= trail <= (high & 0xFF)), GRID_FLOOR)
        out.append(class_of(max(ko.get(char, 0.0), 2.0 ** -floor)))
    return out


HKSCS_COLUMNS = 157
HKSCS_CELLS = 126 * HKSCS_COLUMNS


def hkscs_code(cell):
    col = cell % HKSCS_COLUMNS
    return ((0x81 + cell // HKSCS_COLUMNS) << 8) | (0x40 + col if col < 63 else 0x62 + col)


def _decodes(code, codec):
    try:
        return bytes((code >> 8, code & 0xFF)).decode(codec)
    except UnicodeDecodeError:
        return None


def hkscs_bits():
    """The cells that big5hkscs decodes to a character and cp950 does not."""
    out = []
    for cell in range(HKSCS_CELLS):
        code = hkscs_code(cell)
        hk = _decodes(code, "big5hkscs")
        ms = _decodes(code, "cp950")
        out.append(1 if hk is not None and (ms is None or 0xE000 <= ord(ms[0]) <= 0xF8FF) else 0)
    return out


def write_readings(out):
    pages = [(name, single_byte_pairs(codec, langs), codec, langs) for name, codec, langs in SINGLE_BYTE_PAGES]
    korean = euc_kr_classes()
    korean_final = euc_kr_final_classes()
    hk = hkscs_bits()
    header = _generated_by() + [
        "// The tables of the judgement's readings of the other encodings (cli/judge.cpp):",
        "// EUC-KR/CP949 by Korean frequencies over GBK's grid (a 4-bit class a cell, as in",
        "// tables/judge_frequency_table.h); the BIG5-HKSCS codes that code page 950 lacks,",
        "// a bit a cell; and for each single-byte page its pairs: cell before * 128 +",
        "// (byte - 0x80) for a byte of 0x80 or more after `before` (0..127 a byte of 0x80",
        "// or more, 128 an ASCII letter, 129 another ASCII byte, 130 the start of the text),",
        "// then kJudgePairAsciiAfter +",
        "// (byte - 0x80) * 2 + (0 letter, 1 other) for ASCII after such a byte (what it",
        "// costs beyond any ASCII byte); class c costs " + f"{PAIR_STEP:g} * c bits, class {NOT_A_CHARACTER} is no",
        "// character of the page.",
        "#pragma once",
        "#include <cstdint>",
        "",
        "namespace varnu::cli {",
        "",
        f"inline constexpr double kJudgePairStep = {PAIR_STEP!r};",
        f"inline constexpr int kJudgePairCells = {PAIR_ROWS} * 128 + 128 * 2;",
        f"inline constexpr int kJudgePairAsciiAfter = {PAIR_ROWS} * 128;",
        f"inline constexpr int kJudgePairStartRow = {PAIR_ROWS - 1};",
        f"inline constexpr int kJudgeSingleBytePages = {len(pages)};",
        f"inline constexpr int kJudgeHkscsCells = 126 * {HKSCS_COLUMNS};  // lead 0x81..0xFE, trail 0x40..0x7E, 0xA1..0xFE",
        "",
        "extern const std::uint8_t JudgeEucKrClasses[(126 * 190 + 1) / 2];",
        "// A Hangul syllable followed by a byte below 0x80 (the end of a word) costs class",
        f"// c - {FINAL_SHIFT} bits more: Korean's particles and endings less, other syllables more.",
        f"inline constexpr int kJudgeFinalShift = {FINAL_SHIFT};",
        "extern const std::uint8_t JudgeEucKrFinalClasses[(126 * 190 + 1) / 2];",
        "extern const std::uint8_t JudgeHkscsBits[(kJudgeHkscsCells + 7) / 8];",
        "// In the order of cli/encodings.h: " + ", ".join(name for name, *_ in pages) + ".",
        "extern const std::uint8_t JudgePairClasses[kJudgeSingleBytePages][kJudgePairCells / 2];",
        "// For each byte 0x80..0xFF of each page: 2 an upper-case letter, 1 a lower-case one, 0 neither.",
        "extern const std::uint8_t JudgeLetterCase[kJudgeSingleBytePages][128];",
        "",
        "}  // namespace varnu::cli",
        "",
    ]
    emit._write(f"{out}/judge_reading_tables.h", "\n".join(header))
    lines = _generated_by()
    lines.append(f"// EUC-KR characters {sum(c != NOT_A_CHARACTER for c in korean)}; HKSCS codes beyond code page 950 "
                 f"{sum(hk)}; single-byte pages: " + ", ".join(f"{name} ({codec}: {' '.join(langs)})"
                                                          for name, _, codec, langs in pages) + ".")
    lines += ['#include "tables/judge_reading_tables.h"', "", "namespace varnu::cli {", ""]

    def block(decl, data):
        lines.append(decl + " = {")
        for i in range(0, len(data), 32):
            lines.append(",".join("0x%02X" % b for b in data[i:i + 32]) + ",")
        lines.append("};")
        lines.append("")

    block("const std::uint8_t JudgeEucKrClasses[(126 * 190 + 1) / 2]", _packed(korean))
    block("const std::uint8_t JudgeEucKrFinalClasses[(126 * 190 + 1) / 2]", _packed(korean_final))
    bits = bytes(sum(hk[i + k] << k for k in range(8) if i + k < len(hk)) for i in range(0, len(hk), 8))
    block("const std::uint8_t JudgeHkscsBits[(kJudgeHkscsCells + 7) / 8]", bits)
    lines.append("const std::uint8_t JudgePairClasses[kJudgeSingleBytePages][kJudgePairCells / 2] = {")
    for name, cells, _, _ in pages:
        packed = _packed(cells)
        lines.append(f"// {name}")
        lines.append("{")
        for i in range(0, len(packed), 32):
            lines.append(",".join("0x%02X" % b for b in packed[i:i + 32]) + ",")
        lines.append("},")
    lines += ["};", ""]
    lines.append("const std::uint8_t JudgeLetterCase[kJudgeSingleBytePages][128] = {")
    for name, _, codec, _ in pages:
        lines.append(f"// {name}")
        lines.append("{")
        cases = letter_cases(codec)
        for i in range(0, 128, 32):
            lines.append(",".join(str(c) for c in cases[i:i + 32]) + ",")
        lines.append("},")
    lines += ["};", "", "}  // namespace varnu::cli", ""]
    emit._write(f"{out}/judge_reading_tables.cpp", "\n".join(lines))


def letter_cases(codec):
    """For each byte 0x80..0xFF of a page: 2 an upper-case letter, 1 a lower-case one, 0 neither."""
    out = []
    for b in range(0x80, 0x100):
        try:
            c = bytes([b]).decode(codec)
        except UnicodeDecodeError:
            out.append(0)
            continue
        out.append(2 if c.isupper() else 1 if c.islower() else 0)
    return out
