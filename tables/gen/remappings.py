"""tables/REMAPPINGS.md: every unit whose result is not the same character.

For each mode, every unit of the source grid is converted as the mode's pair
table does, and the result is read back by Python's codecs (GBK as `gbk`,
BIG5 as `cp950`, Shift-JIS as `cp932`). A unit whose result is the same
character in the target code page is not listed; every other one falls into
exactly one group, each with its reason in one line. A group that is the very
purpose of the mode (a simplified character taking its traditional form) is
counted and points to the data that lists it. The section of the phrase
conversions comes last, from phrase_remappings.py.
"""

import unicodedata

import big5_to_gbk
import chain_forms
import codepages as cp
import conversions
import direct
import emit
import gbk_to_big5
import jis
import phrase_remappings

PAGE = "REMAPPINGS.md"
FILLER = gbk_to_big5.FILLER
MARKER = direct.MARKER
SPACE = jis.SPACE
MODES = [(m.number, m.name, m.title) for m in conversions.MODES]


class Group:
    """`style`: 'pairs' lists each unit with its result, 'codes' lists the
    source codes (runs of cells as ranges), 'count' gives the number only."""

    def __init__(self, title, reason, style, note=""):
        self.title, self.reason, self.style, self.note = title, reason, style, note
        self.units = []  # (source code, result code, source char, result char)


def _gbk_user_defined(code):
    return (cp.in_range(code, 0xA140, 0xA7A0) or cp.in_range(code, 0xAAA1, 0xAFFE)
            or cp.in_range(code, 0xF8A1, 0xFEFE))


def _hanzi(char):
    return char is not None and unicodedata.category(char) == "Lo" and \
        unicodedata.name(char, "").startswith("CJK")


def _show_char(char):
    if char is None:
        return "(none)"
    if unicodedata.category(char) in ("Zs", "Cc", "Co") or char in "|`*_\\<>[]#":
        return cp.u(char)
    return char


def _show(code, char):
    if code == MARKER:
        return "`??`"
    return f"0x{code:04X} {_show_char(char)}"


# --- the groups of each mode ----------------------------------------------------------


def _mode1(tables):
    big5 = tables["_gbk_to_big5"]
    s2t = tables["GbkSimpToTradTable"]
    g = {
        "user": Group("GBK user-defined areas → the filler 0xA140",
                      "BIG5's user-defined area is not paired with GBK's, so these codes have no counterpart.",
                      "codes"),
        "unassigned": Group("unassigned GBK codes → the filler 0xA140",
                            "GBK assigns no character to these codes.", "codes"),
        "reserved": Group("characters whose only BIG5 code is reserved → the filler 0xA140",
                          "CP950 puts kana, most Cyrillic letters, circled and parenthesised numbers and the "
                          "iteration marks in 0xC6A1–0xC8FE, a block that no table writes.", "codes"),
        "lacks": Group("characters BIG5 lacks, with no traditional form it holds → the filler 0xA140",
                       "Neither the character nor the traditional form that GbkSimpToTradTable gives it is in "
                       "BIG5: most are extension hanzi and symbols such as Pinyin letters.", "codes"),
        "kept-filler": Group("kept as the filler although a BIG5 code exists",
                             "Fixed cells (tables/data/gbk_to_big5_fillers.txt): the table keeps the filler for "
                             "these rare characters.", "codes"),
        "lookalike": Group("symbols → a BIG5 look-alike",
                           "Fixed cells (tables/data/gbk_to_big5_lookalikes.txt): full-width punctuation becomes "
                           "BIG5's small forms, and symbols BIG5 lacks take the nearest one it has.", "pairs"),
        "hanzi": Group("hanzi → another traditional or variant form",
                       "Fixed cells (tables/data/gbk_to_big5_hanzi.txt): the form BIG5 text uses, not the one "
                       "of GbkSimpToTradTable.", "pairs"),
        "box": Group("heavy box drawings → the double-line drawing of the same shape",
                     "BIG5 has no heavy strokes; double lines stand for them.", "pairs"),
        "traditional": Group("simplified characters → the BIG5 code of their traditional form",
                             "The purpose of the mode: GbkSimpToTradTable gives the traditional form "
                             "(the s2t pairs of tables/data/tradsimp.txt).", "count"),
        "kept": Group("simplified characters that keep their own code",
                      "BIG5 holds the character itself, so it keeps its code although GbkSimpToTradTable "
                      "gives another form; run mode 4 first (4,1) for the traditional form.", "pairs",
                      "The result column shows the form mode 4 would give."),
        "other": Group("other characters", "CP950's encoder takes the character one way to the code of a "
                       "look-alike.", "pairs"),
    }
    for cell in range(cp.GBK_CELLS):
        src = cp.gbk_code(cell)
        out = tables["GbkToBig5Table"][cell]
        sc, oc = cp.gbk_char(src), cp.cp950_char(out)
        step = big5.steps[cell][0]
        override = big5.overrides.get(src, (None, None))[1]
        if sc is None:
            key = "user" if _gbk_user_defined(src) else "unassigned"
        elif override == gbk_to_big5.LOOKALIKE_FILE:
            key = "lookalike"
        elif override == gbk_to_big5.HANZI_FILE:
            key = "hanzi"
        elif override == gbk_to_big5.FILLER_FILE:
            key = "kept-filler"
        elif out == FILLER and sc != "\u3000":
            key = "reserved" if big5.detail[cell] == "reserved" else "lacks"
        elif step == 3:
            key = "box"
        elif step == 4:
            key = "traditional"
        elif sc == oc and s2t[cell] != src:
            g["kept"].units.append((src, s2t[cell], sc, cp.gbk_char(s2t[cell])))
            continue
        elif sc != oc:
            key = "other"
        else:
            continue
        g[key].units.append((src, out, sc, oc))
    return g


def _big5_groups(mode):
    purpose = ("The purpose of the mode: GbkTradToSimpTable gives the simplified form "
               "(the t2s pairs of tables/data/tradsimp.txt).")
    return {
        "nochar-reads": Group("BIG5 codes without a character, kept as they are, that GBK reads as a character",
                              "Codes CP950 leaves unassigned or user-defined (0xFA40–0xFEFE) keep their bytes; "
                              "in GBK those bytes are a hanzi or symbol.", "codes"),
        "reserved": Group("BIG5's reserved block 0xC6A1–0xC8FE, kept as it is",
                          "CP950 puts kana, Cyrillic letters and circled numbers there, but the block is no "
                          "part of BIG5 proper: its codes keep their bytes, which GBK reads as hanzi"
                          + (" (and simplifies)." if mode == 5 else "."), "codes"),
        "nochar": Group("BIG5 codes without a character, kept as they are",
                        "Codes CP950 leaves unassigned keep their bytes.", "codes"),
        "exception": Group("symbols → a GBK look-alike, or kept",
                           "Fixed cells (tables/data/big5_to_gbk_exceptions.txt): GBK lacks the character.",
                           "pairs"),
        "simplified": Group("traditional characters → their simplified form", purpose, "count"),
        "symbol": Group("punctuation exchanged by the simplification",
                        "GbkTradToSimpTable's symbol pairs: corner brackets to quotation marks, tortoise "
                        "shell brackets to square brackets, small forms to full-width ones.", "pairs"),
        "other": Group("other characters", "GBK has no double-byte code for the character; the code is kept.",
                       "pairs"),
    }


def _mode2or5(tables, mode, table):
    g = _big5_groups(mode)
    exceptions = set(big5_to_gbk.exceptions())
    for cell in range(cp.BIG5_CELLS):
        src = cp.big5_code(cell)
        out = table[cell]
        sc, oc = cp.cp950_char(src), cp.gbk_char(out)
        if 0xC6A1 <= src <= 0xC8FE:
            key = "reserved"
        elif sc is None:
            key = "nochar-reads" if oc is not None else "nochar"
        elif src in exceptions:
            key = "exception"
        elif sc == oc:
            continue
        elif mode == 5 and _hanzi(sc):
            key = "simplified"
        elif mode == 5:
            key = "symbol"
        else:
            key = "other"
        g[key].units.append((src, out, sc, oc))
    return g


def _mode3or4(tables, mode):
    table = tables["GbkTradToSimpTable" if mode == 3 else "GbkSimpToTradTable"]
    if mode == 3:
        g = {
            "symbol": Group("punctuation exchanged", "GbkTradToSimpTable's symbol pairs: corner brackets to "
                            "quotation marks, tortoise shell brackets to square brackets, small forms to "
                            "full-width ones.", "pairs"),
            "gb2312": Group("GB2312 hanzi that change",
                            "Traditional or variant forms that GB2312 also holds, folded into their "
                            "simplified form.", "pairs"),
            "hanzi": Group("traditional and variant forms → their simplified form",
                           "The purpose of the mode (the t2s pairs of tables/data/tradsimp.txt).", "count"),
        }
    else:
        g = {
            "symbol": Group("punctuation exchanged", "GbkSimpToTradTable's symbol pairs: quotation marks "
                            "to corner brackets.", "pairs"),
            "gb2312": Group("hanzi that become another GB2312 character",
                            "A traditional form that simplified text uses as a character of its own "
                            "(干 → 乾, 后 → 後, 于 → 於), or the standard character for a variant (佪 → 徊).",
                            "pairs"),
            "hanzi": Group("simplified characters → their traditional form",
                           "The purpose of the mode (the s2t pairs of tables/data/tradsimp.txt).", "count"),
        }
    for cell in range(cp.GBK_CELLS):
        src, out = cp.gbk_code(cell), table[cell]
        if src == out:
            continue
        sc, oc = cp.gbk_char(src), cp.gbk_char(out)
        if not _hanzi(sc):
            key = "symbol"
        elif (mode == 3 and cp.gb2312_char(src)) or (mode == 4 and cp.gb2312_char(out)):
            key = "gb2312"
        else:
            key = "hanzi"
        g[key].units.append((src, out, sc, oc))
    return g


def _mode6(tables):
    g = {
        "user": Group("GBK user-defined codes → Shift-JIS user-defined codes",
                      "Both code pages map their user-defined areas onto the private use code points from "
                      "U+E000 on; this keeps that pairing (0xAAA1 → 0xF040 … 0xA792 → 0xF9FC).", "codes"),
        "user-missing": Group("GBK user-defined codes beyond Shift-JIS's 1,880 → `??`",
                              "Shift-JIS has fewer user-defined codes than GBK.", "codes"),
        "unassigned": Group("unassigned GBK codes → `??`", "GBK assigns no character to these codes.", "codes"),
        "exchange": Group("punctuation exchanged",
                          "SjisGbkPairList's fixed correspondences, the exceptions of JisOrderTable read "
                          "backwards, and the codes of SjisOwnCodeList that CP932 reads as another form of "
                          "the symbol.", "pairs"),
        "compat": Group("ideographs → the compatibility ideograph Shift-JIS holds",
                        "Shift-JIS has the ideograph only among the IBM extensions, as a compatibility "
                        "ideograph of the same canonical form.", "pairs"),
        "japanese": Group("Chinese forms → the Japanese form of the character",
                          "GbkVariantPairList (tables/data/gbk_variant_pairs.txt): the kanji Japanese text uses.",
                          "pairs"),
        "traditional": Group("simplified characters → the Shift-JIS code of their traditional form",
                             "No JIS kanji for the character itself; GbkSimpToTradTable's form has one.", "codes"),
        "symbol-marker": Group("symbols Shift-JIS lacks → `??`",
                               "CP932 has neither the symbol nor a stand-in for it.", "codes"),
        "hanzi-marker": Group("hanzi Shift-JIS lacks → `??`",
                              "Neither the character, its Japanese form nor its traditional form is a JIS kanji.",
                              "codes"),
        "other": Group("other characters", "Read differently by the two code pages' codecs.", "pairs"),
    }
    routes = direct.gbk_to_sjis(tables)
    for cell, (out, route) in enumerate(routes):
        src = cp.gbk_code(cell)
        sc = cp.gbk_char(src)
        oc = None if out == MARKER else cp.cp932_char(out)
        if sc is None:
            if _gbk_user_defined(src):
                key = "user-missing" if out == MARKER else "user"
            else:
                key = "unassigned"
        elif out == MARKER:
            key = "hanzi-marker" if _hanzi(sc) else "symbol-marker"
        elif sc == oc:
            continue
        elif unicodedata.normalize("NFC", oc) == sc:
            key = "compat"
        elif route in ("pair list", "own code") or (route == "first search" and not _hanzi(sc)):
            key = "exchange"
        elif route == "variant list":
            key = "japanese"
        elif route == "traditional form":
            key = "traditional"
        else:
            key = "other"
        g[key].units.append((src, out, sc, oc))
    return g


def _mode7(tables):
    g = {
        "unassigned": Group("unassigned Shift-JIS codes → 0xA1A1, the ideographic space",
                            "CP932 assigns no character to these codes; the space keeps the text's length "
                            "and its double-byte structure.", "codes"),
        "user": Group("Shift-JIS user-defined codes → GBK user-defined codes",
                      "The pairing of both user-defined areas with the private use code points "
                      "(0xF040 → 0xAAA1 … 0xF9FC → 0xA792).", "codes"),
        "no-gbk": Group("characters GBK lacks → 0xA1A1, the ideographic space",
                        "GBK has no code for these symbols.", "pairs"),
        "compat": Group("compatibility ideographs → their canonical ideograph",
                        "GBK holds the canonical form only.", "pairs"),
        "exchange": Group("punctuation exchanged",
                          "JisOrderTable's exceptions (tables/data/jis_exceptions.txt) and SjisGbkPairList: "
                          "Japanese punctuation becomes its Chinese counterpart.", "pairs"),
        "other": Group("other characters", "Read differently by the two code pages' codecs.", "pairs"),
    }
    to_gbk = direct.sjis_to_gbk(tables)
    rules = tables["_jis_rules"]
    pair_codes = {s for s, _ in tables["SjisGbkPairList"]}
    for entry in range(cp.JIS_ENTRIES):
        src, out = cp.sjis_code(entry), to_gbk[entry]
        sc, oc = cp.cp932_char(src), cp.gbk_char(out)
        if sc is None:
            key = "unassigned"
        elif rules[entry] == 4:
            key = "user"
        elif sc == oc:
            continue
        elif out == SPACE and rules[entry] == 6:
            key = "no-gbk"
        elif rules[entry] == 5:
            key = "compat"
        elif rules[entry] == 2 or src in pair_codes:
            key = "exchange"
        else:
            key = "other"
        g[key].units.append((src, out, sc, oc))
    return g


# --- the page -----------------------------------------------------------------------------


def _runs(codes, cell_of):
    """Runs of consecutive cells, as (first code, last code)."""
    runs = []
    for code in codes:
        if runs and cell_of(code) == cell_of(runs[-1][1]) + 1:
            runs[-1][1] = code
        else:
            runs.append([code, code])
    return runs


def _codes_text(group, cell_of, char_of):
    runs = _runs([u[0] for u in group.units], cell_of)
    parts = []
    for first, last in runs:
        if first == last:
            parts.append(f"0x{first:04X} {_show_char(char_of(first))}" if char_of(first) else f"0x{first:04X}")
        else:
            parts.append(f"0x{first:04X}–0x{last:04X}")
    return ", ".join(parts)


def _group_lines(group, source, target, cell_of, char_of):
    n = len(group.units)
    out = [f"**{group.title}** ({n:,} unit{'s' if n != 1 else ''}). {group.reason}", ""]
    if group.style == "count":
        return out
    if group.style == "pairs":
        body = [f"| {source} | {target} |", "|---|---|"]
        body += [f"| {_show(s, sc)} | {_show(o, oc)} |" for s, o, sc, oc in group.units]
        if group.note:
            body = [group.note, ""] + body
    else:
        body = [_codes_text(group, cell_of, char_of)]
    if len(body) > 42 or sum(len(line) for line in body) > 800:
        out += ["<details><summary>the units</summary>", ""] + body + ["", "</details>"]
    else:
        out += body
    return out + [""]


def page(tables):
    to_simp = direct.big5_to_gbk_simp(tables)
    groups = {
        1: _mode1(tables),
        2: _mode2or5(tables, 2, tables["Big5ToGbkTable"]),
        3: _mode3or4(tables, 3),
        4: _mode3or4(tables, 4),
        5: _mode2or5(tables, 5, to_simp),
        6: _mode6(tables),
        7: _mode7(tables),
    }
    grids = {
        1: ("GBK", "BIG5", cp.GBK_CELLS, cp.gbk_cell, cp.gbk_char),
        2: ("BIG5", "GBK", cp.BIG5_CELLS, cp.big5_cell, cp.cp950_char),
        3: ("GBK", "GBK", cp.GBK_CELLS, cp.gbk_cell, cp.gbk_char),
        4: ("GBK", "GBK", cp.GBK_CELLS, cp.gbk_cell, cp.gbk_char),
        5: ("BIG5", "GBK", cp.BIG5_CELLS, cp.big5_cell, cp.cp950_char),
        6: ("GBK", "Shift-JIS", cp.GBK_CELLS, cp.gbk_cell, cp.gbk_char),
        7: ("Shift-JIS", "GBK", cp.JIS_ENTRIES, cp.sjis_index, cp.cp932_char),
    }
    lines = [f"{line} -->" for line in emit.generated_by("<!--")]
    lines += ["# Remappings: what each mode does to a character it cannot keep",
              "",
              "Each mode converts a double-byte unit to the code of the same character in the target code page "
              "wherever it can. This page lists, for every mode, each unit of the source code page whose result "
              "is *not* the same character there, read by Python's codecs (GBK as `gbk`, BIG5 as `cp950`, "
              "Shift-JIS as `cp932`), grouped, each group with its reason. Codes are written lead byte first; "
              "a range runs over consecutive cells of the source grid (trail bytes without a cell, such as "
              "0x7F, are skipped). Every listed result keeps the unit's two bytes, so the text keeps its length.",
              "",
              "| Mode | | Units of the source grid | Same character | Listed below |",
              "|---|---|---|---|---|"]
    for mode, name, what in MODES:
        listed = sum(len(gr.units) for gr in groups[mode].values())
        cells = grids[mode][2]
        lines.append(f"| {mode} `{name}` | {what} | {cells:,} | {cells - listed:,} | {listed:,} |")
    lines += ["",
              "Outside the grids, every mode keeps a byte below 0x80 that stands alone, and a lead byte "
              "directly before the terminator. Where GBK is read (modes 1, 3, 4 and 6, and mode 5's "
              "second pass) the byte 0x80, code page 936's euro sign, is a character of one byte: it stays, "
              "and the next byte begins a unit afresh; BIG5 (modes 2 and 5) and Shift-JIS read it as a lead "
              "byte. A lead byte whose next byte has no cell: modes 1 to 5 keep "
              "both bytes; mode 6 writes `??` over both (the second byte too, even a letter), but when the "
              "second byte is below 0x40 (a line feed, a space, a digit) or is 0x7F it writes one `?` over the "
              "lead byte alone and keeps that byte; "
              "mode 7 writes one `?` over a lead byte that starts no well-formed Shift-JIS code and goes on "
              "with the next byte.",
              "",
              "The phrase conversions of `VarnuPhrases` and `VarnuPhrasesUtf8` come last: what each of their steps "
              "writes where OpenCC's target does not fit in place.",
              ""]
    for mode, name, what in MODES:
        source, target, _, cell_of, char_of = grids[mode]
        lines += [f"## Mode {mode}, `{name}`: {what}", ""]
        for group in groups[mode].values():
            if group.units:
                lines += _group_lines(group, source, target, cell_of, char_of)
    lines += phrase_remappings.lines()
    lines += [""] + chain_forms.remapping_lines(tables)
    return "\n".join(lines).rstrip("\n") + "\n", groups


def write(tables, out):
    text, _ = page(tables)
    emit._write(f"{out}/{PAGE}", text)
