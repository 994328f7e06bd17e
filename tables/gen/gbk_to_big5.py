"""GbkToBig5Table: the BIG5 code of each GBK code, a simplified character
going to the BIG5 code of its traditional form, by the first step that applies:

  1 no character of CP936 (unassigned or user-defined) -> the filler 0xA140;
  2 the character has a CP950 code outside 0xC6A1..0xC8FE -> that code;
  3 a heavy box drawing of row 0xA9 whose double-line shape CP950 has -> that code;
  4 GbkSimpToTradTable gives another code whose character has a code by step 2 -> that code;
  5 otherwise -> the filler.

Three data files then override 240 cells: look-alike symbols, GB2312 hanzi
with another traditional form, and cells kept as the filler.
"""

import unicodedata

import codepages as cp
import data
from checks import expect
from mends import S2T_STANDARD, moved
from report import Report

FILLER = 0xA140
RESERVED = (0xC6A1, 0xC8FE)
DUAL_FILE = "big5_dual_codes.txt"
LOOKALIKE_FILE = "gbk_to_big5_lookalikes.txt"
HANZI_FILE = "gbk_to_big5_hanzi.txt"
FILLER_FILE = "gbk_to_big5_fillers.txt"

# Areas of the GBK grid, as (name, test).
AREAS = [
    ("symbols 0xA1A1-0xA9FE, trail 0xA1-0xFE", lambda g: cp.in_range(g, 0xA1A1, 0xA9FE)),
    ("GB2312 hanzi 0xB0A1-0xF7FE", lambda g: cp.in_range(g, 0xB0A1, 0xF7FE)),
    ("extension 0x8140-0xA0FE", lambda g: 0x8140 <= g <= 0xA0FE),
    ("extension 0xAA40-0xFEA0, trail 0x40-0xA0", lambda g: cp.in_range(g, 0xAA40, 0xFEA0)),
    ("symbols 0xA840-0xA9A0, trail 0x40-0xA0", lambda g: cp.in_range(g, 0xA840, 0xA9A0)),
    ("user-defined", lambda g: cp.in_range(g, 0xA140, 0xA7A0) or cp.in_range(g, 0xAAA1, 0xAFFE)
     or cp.in_range(g, 0xF8A1, 0xFEFE)),
]
# Expected per area: cells, step 1..5, cells that differ from the steps.
AREA_FIGURES = [
    [846, 131, 272, 29, 0, 393, 21],
    moved("GbkToBig5Table: area GB2312 hanzi: cells, steps 1-5, differ",
          [6768, 5, 4384, 0, 2080, 254, 45], [6768, 5, 4384, 0, 2082, 254, 43], S2T_STANDARD),
    [6080, 0, 3536, 0, 16, 2507, 21],
    [8160, 80, 5149, 0, 0, 2776, 155],
    [192, 39, 138, 0, 0, 15, 0],
    [1894, 1894, 0, 0, 0, 0, 0],
    moved("GbkToBig5Table: area all: cells, steps 1-5, differ",
          [23940, 2149, 13479, 29, 2096, 5945, 242], [23940, 2149, 13479, 29, 2098, 5945, 240], S2T_STANDARD),
]
HANZI_ROWS = moved(f"{HANZI_FILE}: rows", 18, 16, S2T_STANDARD)


def _reserved(code):
    """In the block 0xC6A1..0xC8FE, taken as a run of codes, not a rectangle."""
    return RESERVED[0] <= code <= RESERVED[1]


def dual_codes():
    rows = data.read(DUAL_FILE, 3)
    expect(f"{DUAL_FILE}: rows", 10, len(rows))
    return {row.char(0): (row.code(1), row.code(2), row.reason) for row in rows}


def big5_code_of(char, duals):
    """The code that step 2 gives a character, or None."""
    codes = [c for c in cp.cp950_codes_of(char) if not _reserved(c)]
    if len(codes) > 1:
        if char not in duals or sorted(duals[char][:2]) != codes:
            raise SystemExit(f"generate.py: {cp.u(char)} has CP950 codes {[hex(c) for c in codes]} "
                             f"and no matching row in {DUAL_FILE}")
        return duals[char][0]
    return codes[0] if codes else None


def double_line_form(char):
    """The box drawing of the same shape with heavy strokes double and light ones single."""
    name = unicodedata.name(char, "")
    if not name.startswith("BOX DRAWINGS ") or "HEAVY" not in name:
        return None
    try:
        return unicodedata.lookup(name.replace("HEAVY", "DOUBLE").replace("LIGHT", "SINGLE"))
    except KeyError:
        return None


class Result:
    """The table and how each cell came about."""

    def __init__(self):
        self.cells = []     # final contents, in cell order
        self.steps = []     # (step, code) that the steps give, in cell order
        self.detail = []    # for step 5: 'reserved', 'unchanged' or 'other form'
        self.overrides = {}  # GBK code -> (cell, list name)
        self.duals = {}


def steps_for(code, s2t, duals):
    """(step, BIG5 code, step-5 detail) for one GBK code."""
    char = cp.gbk_char(code)
    if char is None:
        return 1, FILLER, None
    big5 = big5_code_of(char, duals)
    if big5 is not None:
        return 2, big5, None
    if code >> 8 == 0xA9:
        shape = double_line_form(char)
        if shape is not None and big5_code_of(shape, duals) is not None:
            return 3, big5_code_of(shape, duals), None
    traditional = s2t.get(code, code)
    if traditional != code:
        trad_char = cp.gbk_char(traditional)
        big5 = big5_code_of(trad_char, duals) if trad_char else None
        if big5 is not None:
            return 4, big5, None
    if any(_reserved(c) for c in cp.cp950_codes_of(char)):
        return 5, FILLER, "reserved"
    return 5, FILLER, "unchanged" if traditional == code else "other form"


def overrides():
    """{GBK code: (cell, list file, row)} from the three exception lists."""
    out = {}
    for name, columns, size in ((LOOKALIKE_FILE, 4, 19), (HANZI_FILE, 5, HANZI_ROWS), (FILLER_FILE, 3, 205)):
        rows = data.read(name, columns)
        expect(f"{name}: rows", size, len(rows))
        for row in rows:
            code = row.code(0)
            expect(f"{name}: CP936 character of 0x{code:04X}", cp.u(row.char(1)), cp.u(cp.gbk_char(code)))
            cell = FILLER if name == FILLER_FILE else row.code(2)
            if name != FILLER_FILE:
                expect(f"{name}: CP950 character of 0x{cell:04X}", cp.u(row.char(3)), cp.u(cp.cp950_char(cell)))
            if code in out:
                raise SystemExit(f"generate.py: 0x{code:04X} is in {out[code][1]} and {name}")
            out[code] = (cell, name, row)
    return out


def build(s2t):
    result = Result()
    result.duals = dual_codes()
    result.overrides = overrides()
    for cell in range(cp.GBK_CELLS):
        code = cp.gbk_code(cell)
        step, big5, detail = steps_for(code, s2t, result.duals)
        result.steps.append((step, big5))
        result.detail.append(detail)
        result.cells.append(result.overrides[code][0] if code in result.overrides else big5)
    check(result)
    return result


def follows(result, cell):
    """The step that a cell follows, or 0 when it differs from the steps."""
    step, big5 = result.steps[cell]
    return step if result.cells[cell] == big5 else 0


def check(result):
    """The figures that do not hang on GbkSimpToTradTable."""
    codes = [cp.gbk_code(c) for c in range(cp.GBK_CELLS)]
    followed = [follows(result, c) for c in range(cp.GBK_CELLS)]
    for step, size in ((1, 2149), (2, 13479), (3, 29)):
        expect(f"GbkToBig5Table: cells following step {step}", size, followed.count(step))
    expect("GbkToBig5Table: characters whose only CP950 code lies in 0xC6A1..0xC8FE", 249,
           result.detail.count("reserved"))
    expect("GbkToBig5Table: step-3 cells in 0xF9DD..0xF9F9", 29,
           sum(1 for s, b in result.steps if s == 3 and 0xF9DD <= b <= 0xF9F9))
    box = [c for c in range(cp.GBK_CELLS) if codes[c] >> 8 == 0xA9
           and "BOX DRAWINGS" in unicodedata.name(cp.gbk_char(codes[c]) or " ", "")]
    expect("GbkToBig5Table: box drawings of row 0xA9 that BIG5 lacks, left to step 5", 36,
           sum(1 for c in box if result.steps[c][0] == 5))
    # Characters with two CP950 codes.
    doubles = {cp.gbk_char(g) for g in codes if cp.gbk_char(g)
               and len([b for b in cp.cp950_codes_of(cp.gbk_char(g)) if not _reserved(b)]) > 1}
    expect("GbkToBig5Table: characters with two CP950 codes", sorted(result.duals), sorted(doubles))
    # The exception lists: the first seven look-alikes replace a CP950 code of their own, the
    # other twelve stand for symbols that CP950 lacks; the hanzi and most fillers are simplified
    # characters, which only step 4 can give a code.
    lookalikes = [code for code, (_, name, _) in result.overrides.items() if name == LOOKALIKE_FILE]
    expect(f"{LOOKALIKE_FILE}: rows whose character has a CP950 code", lookalikes[:7],
           [g for g in lookalikes if result.steps[cp.gbk_cell(g)][0] == 2])
    for code, (cell, name, row) in result.overrides.items():
        step = result.steps[cp.gbk_cell(code)][0]
        if name == FILLER_FILE and row.fields[2] == "direct":
            expect(f"{name}: step of 0x{code:04X}", 2, step)
        elif name != LOOKALIKE_FILE:
            expect(f"{name}: 0x{code:04X} left to steps 4 and 5", True, step >= 4)
    # Every cell is a CP950 code outside the reserved block.
    for c, big5 in enumerate(result.cells):
        lead, trail = big5 >> 8, big5 & 0xFF
        if not (0xA1 <= lead <= 0xF9 and (0x40 <= trail <= 0x7E or 0xA1 <= trail <= 0xFE)) \
                or _reserved(big5) or cp.cp950_char(big5) is None:
            raise SystemExit(f"generate.py: GbkToBig5Table: cell of 0x{codes[c]:04X} holds 0x{big5:04X}, "
                             "no CP950 code outside 0xC6A1..0xC8FE")
    # Step 2 wins over GbkSimpToTradTable, and single cells.
    for gbk, big5 in [(0xB2A2, 0xA67D), (0xB3A7, 0xC944), (0xB6F9, 0xA449), (0xBAE3, 0xF9DA),
                      (0xA1AE, 0xA1A5), (0xA1AF, 0xA1A6), (0xA1B0, 0xA1A7), (0xA1B1, 0xA1A8),
                      (0xD6D0, 0xA4A4), (0xB0A1, 0xB0DA), (0xA3C1, 0xA2CF), (0xA1A1, FILLER),
                      (0x8140, FILLER), (0xAAA1, FILLER), (0xA4A2, FILLER), (0xA140, FILLER),
                      (0xA854, 0xF9F9), (0xA9A5, 0xF9F9), (0xA9B3, 0xF9DD), (0xA9B1, 0xF9E6),
                      (0xA3A1, 0xA154), (0xA1AA, cp.cp950_codes_of("\u2014")[0])]:
        expect(f"GbkToBig5Table[0x{gbk:04X}]", big5, result.cells[cp.gbk_cell(gbk)])
    for i in range(10):
        expect(f"GbkToBig5Table[0x{0xA2F1 + i:04X}] (Roman numeral)", 0xA2B9 + i,
               result.cells[cp.gbk_cell(0xA2F1 + i)])
    expect("GbkToBig5Table: cells of kana, Cyrillic, Pinyin and row 0xA2 but the Roman numerals that are not the filler",
           [], [hex(g) for c, g in enumerate(codes) if result.cells[c] != FILLER and (
               (g >> 8 in (0xA4, 0xA5, 0xA7) and (g & 0xFF) >= 0xA1) or cp.in_range(g, 0xA8A1, 0xA8C0)
               or (g >> 8 == 0xA2 and (g & 0xFF) >= 0xA1 and not 0xA2F1 <= g <= 0xA2FA))])


def report(result, s2t):
    """The figures that hang on GbkSimpToTradTable."""
    rep = Report("GbkToBig5Table")
    codes = [cp.gbk_code(c) for c in range(cp.GBK_CELLS)]
    followed = [follows(result, c) for c in range(cp.GBK_CELLS)]
    rep.figure("cells following step 4", moved("GbkToBig5Table: cells following step 4", 2096, 2098, S2T_STANDARD),
               followed.count(4))
    rep.figure("cells following step 5", 5945, followed.count(5))
    five = [result.detail[c] for c in range(cp.GBK_CELLS) if followed[c] == 5]
    rep.figure("step 5: GbkSimpToTradTable leaves unchanged", 5597, five.count("unchanged"))
    rep.figure("step 5: another form that BIG5 lacks as well", 99, five.count("other form"))
    rep.figure("step 5: only CP950 code in 0xC6A1..0xC8FE", 249, five.count("reserved"))
    rep.figure("cells that differ from the steps",
               moved("GbkToBig5Table: cells that differ from the steps", 242, 240, S2T_STANDARD), followed.count(0))
    rep.figure("cells holding 0xA140", 8300, result.cells.count(FILLER))
    rep.figure("distinct codes", 13481, len(set(result.cells)))
    rep.figure("cells holding their own GBK code", [0xA140],
               [g for c, g in enumerate(codes) if result.cells[c] == g])
    rep.figure("step-2 cells that GbkSimpToTradTable maps to another form", 110,
               sum(1 for c in range(cp.GBK_CELLS) if result.steps[c][0] == 2 and codes[c] in s2t))
    for gbk, big5 in [(0xB9FA, 0xB0EA), (0xB3C2, 0xB3AF)]:
        rep.figure(f"cell of 0x{gbk:04X}", f"0x{big5:04X}", f"0x{result.cells[cp.gbk_cell(gbk)]:04X}")
    steps_give = []
    for code, (_, name, row) in result.overrides.items():
        if name == HANZI_FILE:
            want = row.fields[4]
            got = result.steps[cp.gbk_cell(code)][1]
            steps_give.append(want == ("filler" if got == FILLER else f"0x{got:04X}"))
    rep.figure(f"{HANZI_FILE}: what the steps give, as listed", HANZI_ROWS, sum(steps_give))
    rep.figure(f"{FILLER_FILE}: traditional rows where step 4 gives a code", 202,
               sum(1 for code, (_, name, row) in result.overrides.items()
                   if name == FILLER_FILE and result.steps[cp.gbk_cell(code)][0] == 4))
    for (area, test), want in zip(AREAS + [("all", lambda g: True)], AREA_FIGURES):
        cells = [c for c in range(cp.GBK_CELLS) if test(codes[c])]
        got = [len(cells)] + [sum(1 for c in cells if followed[c] == s) for s in (1, 2, 3, 4, 5, 0)]
        rep.figure(f"area {area}: cells, steps 1-5, differ", want, got)
    return rep


def notes(result):
    lines = ["GBK (CP936) to BIG5 (CP950); a simplified character takes the BIG5 code of its",
             "traditional form (GbkSimpToTradTable). GBK codes without a BIG5 counterpart, and",
             "the characters whose only CP950 code lies in the reserved block 0xC6A1..0xC8FE,",
             "hold the ideographic space 0xA140 as a filler. Heavy box drawings take the",
             "double-line drawing of the same shape.",
             f"Characters with two CP950 codes (tables/data/{DUAL_FILE}):"]
    for char, (used, other, reason) in result.duals.items():
        lines.append(f"  {cp.u(char)} -> 0x{used:04X}, not 0x{other:04X}  {reason}")
    for name, title in ((LOOKALIKE_FILE, "Symbols that take a BIG5 look-alike"),
                        (HANZI_FILE, "GB2312 hanzi that take another traditional form"),
                        (FILLER_FILE, "Cells kept as the filler although a BIG5 code exists")):
        lines.append(f"{title} (tables/data/{name}):")
        for code, (cell, list_name, row) in result.overrides.items():
            if list_name == name:
                lines.append(f"  0x{code:04X} {row.fields[1]} -> 0x{cell:04X}  {row.reason}")
    return lines
