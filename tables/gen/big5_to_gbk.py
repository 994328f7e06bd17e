"""Big5ToGbkTable: each BIG5 character code holds the CP936 code of the same
character; codes without a character hold themselves."""

import codepages as cp
import data
from checks import expect

EXCEPTIONS_FILE = "big5_to_gbk_exceptions.txt"

# Areas of the BIG5 grid: (first, last, cells, whether its codes convert).
AREAS = [
    (0xA040, 0xA0FE, 157, False),   # no character
    (0xA140, 0xA3BF, 408, True),    # symbols, Latin, Greek, bopomofo
    (0xA3C0, 0xA3FE, 63, False),    # no character; the euro sign has no GBK double-byte code
    (0xA440, 0xC67E, 5401, True),   # frequently used hanzi
    (0xC6A1, 0xC8FE, 408, False),   # reserved
    (0xC940, 0xF9D5, 7652, True),   # less frequently used hanzi
    (0xF9D6, 0xF9FE, 41, True),     # hanzi and box drawings added by CP950
    (0xFA40, 0xFEFE, 785, False),   # user-defined
]
HANZI_AREAS = (AREAS[3], AREAS[5])


def _area(code):
    for area in AREAS:
        if area[0] <= code <= area[1]:
            return area
    raise AssertionError(hex(code))


def exceptions():
    """{BIG5 code: (character, cell, reason)} from the data file."""
    rows = data.read(EXCEPTIONS_FILE, 3)
    expect(f"{EXCEPTIONS_FILE}: rows", 20, len(rows))
    out = {}
    for row in rows:
        code, char, cell = row.code(0), row.char(1), row.code(2)
        expect(f"{EXCEPTIONS_FILE}: CP950 character of 0x{code:04X}", cp.u(char), cp.u(cp950(code)))
        out[code] = (char, cell, row.reason)
    return out


def cp950(code):
    return cp.cp950_char(code)


def build():
    """The 14,915 cells in grid order."""
    excepted = exceptions()
    cells = []
    for cell in range(cp.BIG5_CELLS):
        code = cp.big5_code(cell)
        if not _area(code)[3]:
            cells.append(code)
        elif code in excepted:
            cells.append(excepted[code][1])
        else:
            char = cp950(code)
            gbk = cp.gbk_code_of(char) if char else None
            if gbk is None:
                raise SystemExit(f"generate.py: BIG5 0x{code:04X} has no GBK code and no exception")
            cells.append(gbk)
    check(cells, excepted)
    return cells


def check(cells, excepted):
    codes = [cp.big5_code(c) for c in range(cp.BIG5_CELLS)]
    for first, last, size, _ in AREAS:
        expect(f"Big5ToGbkTable: cells of 0x{first:04X}..0x{last:04X}", size,
               sum(1 for c in codes if first <= c <= last))
    converting = [c for c in codes if _area(c)[3]]
    expect("Big5ToGbkTable: character codes", 13502, len(converting))
    expect("Big5ToGbkTable: codes without a character", 1413, len(codes) - len(converting))
    chars = [c for c in converting if cp950(c) is not None]
    expect("Big5ToGbkTable: character codes that CP950 decodes", 13502, len(chars))
    expect("Big5ToGbkTable: codes without a character that CP950 decodes outside 0xC6A1..0xC8FE (the euro)",
           [0xA3E1], [c for c in codes if not _area(c)[3] and cp950(c) and not 0xC6A1 <= c <= 0xC8FE])
    same = sum(1 for c in converting if cells[cp.big5_cell(c)] == cp.gbk_code_of(cp950(c)))
    expect("Big5ToGbkTable: character codes holding their CP936 code", 13482, same)
    expect("Big5ToGbkTable: exceptions that differ from the CP936 code", 20,
           sum(1 for c in excepted if cp.gbk_code_of(cp950(c)) != excepted[c][1]))
    expect("Big5ToGbkTable: exceptions without any GBK code", [0xA145, 0xA15A, 0xA1C2, 0xA1C5],
           sorted(c for c in excepted if cp.gbk_code_of(cp950(c)) is None))
    itself = [c for c in codes if cells[cp.big5_cell(c)] == c]
    expect("Big5ToGbkTable: cells holding their own code", 1427, len(itself))
    expect("Big5ToGbkTable: character codes holding their own code", 14,
           sum(1 for c in itself if _area(c)[3]))
    hanzi = [cells[cp.big5_cell(c)] for c in codes if _area(c) in HANZI_AREAS]
    expect("Big5ToGbkTable: hanzi", 13053, len(hanzi))
    expect("Big5ToGbkTable: hanzi in 0xB0A1..0xF7FE", 4383,
           sum(1 for g in hanzi if cp.in_range(g, 0xB0A1, 0xF7FE)))
    expect("Big5ToGbkTable: hanzi in 0x8140..0xA0FE", 3527, sum(1 for g in hanzi if 0x8140 <= g <= 0xA0FE))
    expect("Big5ToGbkTable: hanzi in 0xAA40..0xFEA0", 5143,
           sum(1 for g in hanzi if cp.in_range(g, 0xAA40, 0xFEA0)))
    targets = {}
    for c in converting:
        targets.setdefault(cells[cp.big5_cell(c)], []).append(c)
    expect("Big5ToGbkTable: targets of two character codes",
           {0xA1A4: [0xA145, 0xA150], 0xA1C2: [0xA1C2, 0xA1D2]},
           {g: s for g, s in targets.items() if len(s) > 1})
    for c in cells:
        lead, trail = c >> 8, c & 0xFF
        if not (0x81 <= lead <= 0xFE and 0x40 <= trail <= 0xFE and trail != 0x7F):
            raise SystemExit(f"generate.py: Big5ToGbkTable: cell 0x{c:04X} is no double-byte GBK code")
    for big5, gbk in [(0xA140, 0xA1A1), (0xA440, 0xD2BB), (0xA4A4, 0xD6D0), (0xC940, 0x8156),
                      (0xF9D6, 0xB39E), (0xF9FE, 0xA888), (0xB0EA, 0x87F8), (0xA451, 0xCAAE)]:
        expect(f"Big5ToGbkTable[0x{big5:04X}]", gbk, cells[cp.big5_cell(big5)])
    for big5 in (0xA040, 0xA0FE, 0xA3C0, 0xA3E1, 0xC6A1, 0xC7A2, 0xC8FE, 0xFA40, 0xFEA1, 0xFEFE, 0xA2CC):
        expect(f"Big5ToGbkTable[0x{big5:04X}]", big5, cells[cp.big5_cell(big5)])


def check_round_trip(cells, gbk_to_big5_cells):
    """BIG5 character codes through this table and back through GbkToBig5Table."""
    back = {}
    for cell in range(cp.BIG5_CELLS):
        code = cp.big5_code(cell)
        if _area(code)[3]:
            back[code] = gbk_to_big5_cells[cp.gbk_cell(cells[cell])]
    expect("BIG5 -> GBK -> BIG5: character codes that come back", 13481,
           sum(1 for c, b in back.items() if b == c))
    itself = {c: c for c in back if cells[cp.big5_cell(c)] == c}
    expect("BIG5 -> GBK -> BIG5: codes that come back as another code, besides those kept as themselves",
           {0xA144: 0xA14F, 0xA146: 0xA151, 0xA147: 0xA152, 0xA148: 0xA153, 0xA149: 0xA154,
            0xA150: 0xA145, 0xE265: 0xA140},
           {c: b for c, b in back.items() if b != c and c not in itself})
    expect("BIG5 -> GBK -> BIG5: codes kept as themselves that come back", [],
           [c for c in itself if back[c] == c])


def report_round_trip(report, cells, gbk_to_big5_cells):
    """Codes without a character through this table and back through GbkToBig5Table."""
    back = [c for c in range(cp.BIG5_CELLS) if not _area(cp.big5_code(c))[3]
            and gbk_to_big5_cells[cp.gbk_cell(cells[c])] == cp.big5_code(c)]
    report.figure("BIG5 -> GBK -> BIG5: codes without a character that come back to themselves", 0, len(back))


def notes():
    """Header comment lines for the generated source."""
    lines = ["BIG5 (CP950) to GBK (CP936), character for character; a traditional character",
             "keeps its form. Codes without a character hold themselves: 0xA040..0xA0FE,",
             "0xA3C0..0xA3FE (the euro sign has no GBK double-byte code), the reserved block",
             "0xC6A1..0xC8FE and the user-defined area 0xFA40..0xFEFE.",
             f"Where the cell is not the CP936 code of the CP950 character (tables/data/{EXCEPTIONS_FILE}):"]
    for code, (char, cell, reason) in exceptions().items():
        lines.append(f"  0x{code:04X} {cp.u(char)} -> 0x{cell:04X}  {reason}")
    return lines
