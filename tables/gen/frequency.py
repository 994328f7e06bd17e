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
  "gbk";
- BIG5: traditional Chinese (traditional() below), by "cp950";
- Shift-JIS: Japanese, by "cp932", in JIS order (base/grid.h's SjisIndex),
  and its single-byte katakana 0xA1..0xDF;
- Unicode, for the UTF-8 and UTF-16 readings, U+0000..U+FFFF: a mixture of
  the three CJK languages and French, German, Spanish, Russian and Greek; a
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
# The shares of the languages in the Unicode mixture.
UNICODE_WEIGHTS = {"zh-hans": 0.2, "zh-hant": 0.15, "ja": 0.2, "fr": 0.09, "de": 0.09, "es": 0.09,
                   "ru": 0.09, "el": 0.09}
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
    (0xAC00, 0xD7A3, 21),  # Hangul syllables (Korean is not weighed)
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
    out = {}
    for lang in langs:
        for c, p in (traditional() if lang == "zh-hant" else probabilities(lang)).items():
            out[c] = out.get(c, 0.0) + weights[lang] * p
    return out


# Legacy codes never counted: -log2 of their probability by the part of the
# grid they lie in (the first level of hanzi or kanji holds the common ones).
GBK_FLOORS = ((0xB0A1, 0xD7FE, 16), (0xD8A1, 0xF7FE, 18), (0xA1A1, 0xA9FE, 18), (0xA840, 0xA9A0, 18))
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
    big5 = _grid_classes(cp.BIG5_CELLS, cp.big5_code, assigned.codes("big5"), "cp950", traditional(),
                         BIG5_FLOORS)
    ja = probabilities("ja")
    sjis = _grid_classes(cp.JIS_ENTRIES, cp.sjis_code, assigned.codes("sjis"), "cp932", ja, SJIS_FLOORS)
    katakana = [class_of(ja.get(chr(0xFF61 + b - 0xA1), 0.0) or 2.0 ** -17) for b in range(0xA1, 0xE0)]
    unicode = unicode_classes(_mixture(CJK_LANGUAGES + EUROPEAN_LANGUAGES, UNICODE_WEIGHTS))
    return {"Gbk": gbk, "Big5": big5, "Sjis": sjis, "SjisKatakana": katakana, "Unicode": unicode}


def _packed(classes):
    if len(classes) % 2:
        classes = classes + [NOT_A_CHARACTER]
    return bytes(classes[i] | classes[i + 1] << 4 for i in range(0, len(classes), 2))


def _generated_by():
    return [f"// Generated by `{emit.REGENERATE}`; do not edit. Change the generator or its data.",
            f"// tables/gen/frequency.py, Python {sys.version.split()[0]}, "
            f"unicodedata {unicodedata.unidata_version}; counts from tables/data/frequency/."]


SIZES = {"Gbk": "kJudgeGbkCells", "Big5": "kJudgeBig5Cells", "Sjis": "kJudgeSjisCells",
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
