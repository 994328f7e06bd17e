"""JisOrderTable, SjisGbkPairList and SjisOwnCodeList.

Entry e of JisOrderTable holds a GBK code for the CP932 character of the
Shift-JIS code of entry e, by the first rule that applies:
  1 unassigned -> 0xA1A1; 2 the exceptions file; 3 the character's CP936 code;
  4 user-defined -> GBK user-defined codes in entry order; 5 a compatibility
  ideograph -> the CP936 code of its canonical form; 6 otherwise 0xA1A1.
"""

import unicodedata

import codepages as cp
import data
from checks import expect
from mends import SJIS_SPACE, moved

EXCEPTIONS_FILE = "jis_exceptions.txt"
PAIRS_FILE = "sjis_gbk_pairs.txt"
OWN_CODES_FILE = "sjis_own_codes.txt"
READ_BACK_FILE = "sjis_read_back.txt"
# JIS X 0208's dash 1-01-29 stands for the em dash U+2014, which CP936 holds
# at 0xA1AA; CP932 reads it as the horizontal bar U+2015.
_SAME_DASH = {"\u2014", "\u2015"}
SPACE = 0xA1A1


def user_defined_run():
    """The GBK user-defined codes that Shift-JIS 0xF040..0xF9FC take, in order."""
    return user_run_all()[:1880]


def exceptions():
    rows = data.read(EXCEPTIONS_FILE, 3)
    expect(f"{EXCEPTIONS_FILE}: rows", 14, len(rows))
    out = {}
    for row in rows:
        code, char, entry = row.code(0), row.char(1), row.code(2)
        expect(f"{EXCEPTIONS_FILE}: CP932 character of 0x{code:04X}", cp.u(char), cp.u(cp.cp932_char(code)))
        out[code] = (char, entry, row.reason)
    return out


def build():
    """(entries, rules): the 11,280 GBK codes and the rule that filled each."""
    excepted = exceptions()
    run = iter(user_defined_run())
    entries, rules = [], []
    for e in range(cp.JIS_ENTRIES):
        code = cp.sjis_code(e)
        char = cp.cp932_char(code)
        if char is None:
            value, rule = SPACE, 1
        elif code in excepted:
            value, rule = excepted[code][1], 2
        elif cp.gbk_code_of(char) is not None:
            value, rule = cp.gbk_code_of(char), 3
        elif 0xE000 <= ord(char) <= 0xF8FF:
            value, rule = next(run), 4
        elif cp.gbk_code_of(unicodedata.normalize("NFC", char)) is not None:
            value, rule = cp.gbk_code_of(unicodedata.normalize("NFC", char)), 5
        else:
            value, rule = SPACE, 6
        entries.append(value)
        rules.append(rule)
    check(entries, rules, excepted)
    return entries, rules


def lowest_entry(entries, gbk):
    try:
        return entries.index(gbk)
    except ValueError:
        return None


def _row_counts(rules, lead):
    first = cp.sjis_index((lead << 8) | 0x40)
    counts = [0] * 7
    for rule in rules[first:first + 188]:
        counts[rule] += 1
    return counts


def check(entries, rules, excepted):
    for rule, size in [(1, 1676), (2, 14), (3, 7613), (4, 1880), (5, 38), (6, 59)]:
        expect(f"JisOrderTable: entries by rule {rule}", size, rules.count(rule))
    expect("JisOrderTable: entries holding 0xA1A1", 1736, entries.count(SPACE))
    expect("JisOrderTable: entry 0 (0x8140)", SPACE, entries[0])
    for e, value in enumerate(entries):
        lead, trail = value >> 8, value & 0xFF
        if not (0x81 <= lead <= 0xFE and 0x40 <= trail <= 0xFE and trail != 0x7F):
            raise SystemExit(f"generate.py: JisOrderTable: entry {e} holds 0x{value:04X}, no GBK code")
    for e in range(cp.JIS_ENTRIES):
        expect("JisOrderTable: index rule over the inverse rule", e, cp.sjis_index(cp.sjis_code(e)))
    # Rows 0x81 and 0x87: rule 3, exceptions, no GBK code.
    row81, row87 = _row_counts(rules, 0x81), _row_counts(rules, 0x87)
    expect("JisOrderTable: row 0x81 by rules 3, 2 and 6", [115, 10, 22], [row81[3], row81[2], row81[6]])
    expect("JisOrderTable: row 0x87 by rules 3, 2 and 6", [44, 2, 37], [row87[3], row87[2], row87[6]])
    compat = [e for e, r in enumerate(rules) if r == 5] + [cp.sjis_index(c) for c in (0xEE42, 0xFB5E)]
    chars = {cp.cp932_char(cp.sjis_code(e)) for e in compat}
    expect("JisOrderTable: compatibility ideographs by rule 5 or the exception", 20, len(chars))
    # User-defined run.
    for sjis, gbk in [(0xF040, 0xAAA1), (0xF2FC, 0xAFFE), (0xF340, 0xF8A1), (0xF69E, 0xFEFE),
                      (0xF69F, 0xA140), (0xF9FC, 0xA792), (0xED40, 0xC06B), (0xFA5C, 0xC06B)]:
        expect(f"JisOrderTable[0x{sjis:04X}]", gbk, entries[cp.sjis_index(sjis)])
    # Codes held more than once, and the lowest entry.
    held = {}
    for e, value in enumerate(entries):
        held.setdefault(value, []).append(e)
    recurring = {v: es for v, es in held.items() if len(es) > 1 and v != SPACE}
    expect("JisOrderTable: codes held more than once besides 0xA1A1", 403, len(recurring))
    expect("JisOrderTable: entries of those codes", 828, sum(len(es) for es in recurring.values()))
    expect("JisOrderTable: most entries of one such code", 3, max(len(es) for es in recurring.values()))
    high = cp.sjis_index(0xFA40)
    expect("JisOrderTable: codes whose lowest entry lies in rows 0xFA..0xFC", 0,
           sum(1 for es in held.values() if es[0] >= high))
    for gbk, sjis in [(0xC06B, 0xED40), (0xD3D0, 0x878B), (0xB4FA, 0x878C), (0xA3A2, 0xEEFC),
                      (0xA3A0, 0xF845), (0xA1A1, 0x8140), (0x85D2, 0x8CE0)]:
        expect(f"JisOrderTable: lowest entry holding 0x{gbk:04X}", sjis,
               cp.sjis_code(lowest_entry(entries, gbk)))
    expect("JisOrderTable: entries holding 0x85D2", 1, entries.count(0x85D2))
    expect("JisOrderTable: GBK user-defined codes it does not hold",
           list(range(0xA793, 0xA7A1)), [g for g in user_run_all() if g not in held])
    check_rows(entries, rules)
    check_recurring(recurring)


def user_run_all():
    """Every GBK user-defined code, in the order of the run."""
    run = [(lead << 8) | trail for lead in range(0xAA, 0xB0) for trail in range(0xA1, 0xFF)]
    run += [(lead << 8) | trail for lead in range(0xF8, 0xFF) for trail in range(0xA1, 0xFF)]
    run += [(lead << 8) | trail for lead in range(0xA1, 0xA8) for trail in range(0x40, 0xA1) if trail != 0x7F]
    return run


# Row groups by Shift-JIS lead byte: assigned codes, and entries by rules 3, 4, 5 + 2.
ROW_GROUPS = [
    ("0x82..0x84", range(0x82, 0x85), 377, 377, 0, 0),
    ("0x85..0x86", range(0x85, 0x87), 0, 0, 0, 0),
    ("0x88..0x9F, 0xE0..0xEA", list(range(0x88, 0xA0)) + list(range(0xE0, 0xEB)), 6355, 6355, 0, 0),
    ("0xEB..0xEC", range(0xEB, 0xED), 0, 0, 0, 0),
    ("0xED..0xEE", range(0xED, 0xEF), 374, 354, 0, 20),
    ("0xEF", range(0xEF, 0xF0), 0, 0, 0, 0),
    ("0xF0..0xF9", range(0xF0, 0xFA), 1880, 0, 1880, 0),
    ("0xFA..0xFC", range(0xFA, 0xFD), 388, 368, 0, 20),
]


def _row_group(lead):
    for name, leads, *_ in ROW_GROUPS:
        if lead in leads:
            return name
    return "0x%02X" % lead


def check_rows(entries, rules):
    for name, leads, assigned, rule3, rule4, compat in ROW_GROUPS:
        got = [0, 0, 0, 0]
        for lead in leads:
            first = cp.sjis_index((lead << 8) | 0x40)
            for e in range(first, first + 188):
                got[0] += rules[e] != 1
                got[1] += rules[e] == 3
                got[2] += rules[e] == 4
                got[3] += rules[e] == 5 or (rules[e] == 2 and lead >= 0xED)
        expect(f"JisOrderTable: rows {name}: assigned, rule 3, rule 4, compatibility ideographs",
               [assigned, rule3, rule4, compat], got)
    for char in "\u2200\u21D2\u266A\u2020":
        e = cp.sjis_index(cp.cp932_code_of(char))
        expect(f"JisOrderTable: rule of {cp.u(char)} in row 0x81", 6, rules[e])


def check_recurring(recurring):
    """The 403 codes held more than once, by the rows that hold them."""
    kinds = {}
    for es in recurring.values():
        rows = tuple(_row_group(cp.sjis_code(e) >> 8) for e in es)
        kinds[rows] = kinds.get(rows, 0) + 1
    kanji, nec, ibm = "0x88..0x9F, 0xE0..0xEA", "0xED..0xEE", "0xFA..0xFC"
    expect("JisOrderTable: codes held more than once, by the rows that hold them", {
        (nec, ibm): 353, (kanji, nec, ibm): 19, ("0x87", ibm): 13, ("0x81", "0x87"): 8,
        ("0x81", "0x87", ibm): 1, ("0x81", nec, ibm): 2, ("0x81", "0x81"): 5, ("0x87", kanji): 2,
    }, kinds)


def pair_list(entries):
    """SjisGbkPairList as [(sjis, gbk, comment)], checked against the table."""
    rows = data.read(PAIRS_FILE, 4)
    expect(f"{PAIRS_FILE}: rows", moved(f"{PAIRS_FILE}: rows", 8, 7, SJIS_SPACE), len(rows))
    pairs = []
    for row in rows:
        sjis, gbk = row.code(0), row.code(2)
        expect(f"{PAIRS_FILE}: CP932 character of 0x{sjis:04X}", cp.u(row.char(1)), cp.u(cp.cp932_char(sjis)))
        gbk_char = cp.gbk_char(gbk)
        expect(f"{PAIRS_FILE}: CP936 character of 0x{gbk:04X}",
               row.char(3) and cp.u(row.char(3)), gbk_char and cp.u(gbk_char))
        pairs.append((sjis, gbk, row.reason))
    expect("SjisGbkPairList: distinct Shift-JIS codes", 7, len({p[0] for p in pairs}))
    expect("SjisGbkPairList: distinct GBK codes", 7, len({p[1] for p in pairs}))
    # Where each pair agrees with the table and where it wins over it.
    table = [entries[cp.sjis_index(p[0])] for p in pairs]
    expect("SjisGbkPairList: table entries of the Shift-JIS codes",
           moved("SjisGbkPairList: table entries of the Shift-JIS codes",
                 "[0xA1A2, 0xA3AC, 0xA1E5, 0xA1A1, 0xD3D0, 0xA1B0, 0xA1B1, 0xB4FA]",
                 [0xA1A2, 0xA3AC, 0xA1E5, 0xD3D0, 0xA1B0, 0xA1B1, 0xB4FA], SJIS_SPACE), table)
    lowest = [cp.sjis_code(lowest_entry(entries, p[1])) for p in pairs]
    expect("SjisGbkPairList: lowest entries of the GBK codes",
           moved("SjisGbkPairList: lowest entries of the GBK codes",
                 "[0x8145, 0x8141, 0xEEFC, 0xF845, 0x878B, 0x8167, 0x8168, 0x878C]",
                 [0x8145, 0x8141, 0xEEFC, 0x878B, 0x8167, 0x8168, 0x878C], SJIS_SPACE), lowest)
    return pairs


def read_back_list(entries, pairs):
    """The read-back rows of SjisOwnCodeList as [(sjis, gbk, comment)]: GBK codes that
    mode 6 reads as a Shift-JIS code whose entry, which mode 7 writes, holds another."""
    rows = data.read(READ_BACK_FILE, 4)
    expect(f"{READ_BACK_FILE}: rows", 1, len(rows))
    listed = {gbk for _, gbk, _ in pairs}
    out = []
    for row in rows:
        gbk, sjis = row.code(0), row.code(2)
        gbk_char = cp.gbk_char(gbk)
        expect(f"{READ_BACK_FILE}: CP936 character of 0x{gbk:04X}",
               row.char(1) and cp.u(row.char(1)), gbk_char and cp.u(gbk_char))
        expect(f"{READ_BACK_FILE}: CP932 character of 0x{sjis:04X}", cp.u(row.char(3)), cp.u(cp.cp932_char(sjis)))
        expect(f"{READ_BACK_FILE}: 0x{gbk:04X} in SjisGbkPairList", False, gbk in listed)
        expect(f"{READ_BACK_FILE}: entry of 0x{sjis:04X} holds another code", True,
               entries[cp.sjis_index(sjis)] != gbk)
        out.append((sjis, gbk, row.reason))
    return out


def notes(pairs):
    lines = ["Shift-JIS (CP932) in JIS order, 60 rows of 188, to GBK (CP936). Each entry holds the",
             "CP936 code of its CP932 character; unassigned codes and characters that GBK lacks hold",
             "0xA1A1; the user-defined codes 0xF040..0xF9FC take GBK's user-defined codes",
             "0xAAA1..0xAFFE, 0xF8A1..0xFEFE, 0xA140..0xA792 in that order; compatibility ideographs",
             "take the code of their canonical form.",
             f"Where an entry departs from that (tables/data/{EXCEPTIONS_FILE}):"]
    for code, (char, entry, reason) in exceptions().items():
        lines.append(f"  0x{code:04X} {cp.u(char)} -> 0x{entry:04X}  {reason}")
    return lines


def _same_character(gbk_char, sjis):
    """GBK's character is the one of the Shift-JIS code, by CP932 or by JIS X 0208."""
    cp932, jis0208 = cp.cp932_char(sjis), cp.shift_jis_char(sjis)
    return gbk_char in (cp932, jis0208) or {gbk_char, cp932} == _SAME_DASH


def own_code_list(entries, pairs):
    """SjisOwnCodeList as [(sjis, gbk, comment)]: the GBK codes that the backward
    search cannot find although Shift-JIS holds their character."""
    rows = data.read(OWN_CODES_FILE, 4)
    expect(f"{OWN_CODES_FILE}: rows", 8, len(rows))
    held = set(entries)
    listed = {gbk for _, gbk, _ in pairs}
    out = []
    for row in rows:
        gbk, sjis = row.code(0), row.code(2)
        expect(f"{OWN_CODES_FILE}: CP936 character of 0x{gbk:04X}", cp.u(row.char(1)), cp.u(cp.gbk_char(gbk)))
        expect(f"{OWN_CODES_FILE}: CP932 character of 0x{sjis:04X}", cp.u(row.char(3)), cp.u(cp.cp932_char(sjis)))
        expect(f"{OWN_CODES_FILE}: 0x{gbk:04X} is the character of Shift-JIS 0x{sjis:04X}", True,
               _same_character(row.char(1), sjis))
        expect(f"{OWN_CODES_FILE}: entries of JisOrderTable holding 0x{gbk:04X}", False, gbk in held)
        expect(f"{OWN_CODES_FILE}: 0x{gbk:04X} in SjisGbkPairList", False, gbk in listed)
        expect(f"{OWN_CODES_FILE}: entry of 0x{sjis:04X} holds another code", True,
               entries[cp.sjis_index(sjis)] != gbk)
        out.append((sjis, gbk, row.reason))
    expect("SjisOwnCodeList: distinct GBK codes", 8, len({g for _, g, _ in out}))
    # The list is whole: every GBK code that the search cannot find, although Shift-JIS
    # holds its character, is listed.
    missing = []
    for cell in range(cp.GBK_CELLS):
        gbk = cp.gbk_code(cell)
        char = cp.gbk_char(gbk)
        if char is None or gbk in held or gbk in listed:
            continue
        sjis = cp.cp932_code_of(char) or cp.shift_jis_code_of(char) or (0x815C if char == "\u2014" else None)
        if sjis is not None and cp.sjis_index(sjis) is not None:
            missing.append(gbk)
    expect("SjisOwnCodeList: GBK codes the search misses whose character Shift-JIS holds",
           sorted(g for _, g, _ in out), sorted(missing))
    return out
