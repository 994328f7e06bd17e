"""What each mode writes for each unit, and the pair tables the kernels read.

The direct tables are values here, never sources: for every GBK cell, the
code that the GBK to Shift-JIS pass writes, found by the very steps of that
pass (SjisGbkPairList, SjisOwnCodeList, the substitution of
GbkVariantPairList, the lowest-entry search of JisOrderTable and the one
retry with the traditional form), with the route that found it; for every
Shift-JIS entry, JisOrderTable with SjisGbkPairList folded in; for every
BIG5 cell, Big5ToGbkTable followed by GbkTradToSimpTable, what the two passes
of mode 5 make of it. The coverage figures of mode 6 count those routes.

The pair tables are written from them: for each mode, what the mode writes
for a unit, indexed by the unit's two bytes read as a little-endian number
(lead | trail << 8), so that a unit costs one load of its bytes and one of
the table, with no cell arithmetic. An entry is the two bytes to write in the
same form; a pair without a cell keeps its bytes (mode 6 writes "??" for it,
as its pass does, or "?" over the lead alone when the second byte is below
0x40 or is 0x7F), and so does a pair that is no well-formed Shift-JIS code
in mode 7's table, which the kernels never read for it.
"""

import codepages as cp
import emit
from checks import expect
from mends import LOW_SECOND_BYTES, S2T_STANDARD, SJIS_OWN_CODES, SJIS_SPACE, moved
from report import Report

MARKER = 0x3F3F  # "??"
LEAD_MARK = 0x3F  # "?"


def _gbk_grid_code(code):
    return cp.gbk_cell(code) is not None


def gbk_to_sjis(tables):
    """[(Shift-JIS code, route)] for every GBK cell, route naming the step that decided."""
    jis = tables["JisOrderTable"]
    pairs = [(s, g, "pair list") for s, g in tables["SjisGbkPairList"]]
    pairs += [(s, g, "own code") for s, g in tables["SjisOwnCodeList"]]
    variants = tables["GbkVariantPairList"]
    s2t = tables["GbkSimpToTradTable"]
    # A pair without a GBK cell must come out as the pass's "??", which no
    # table can then contradict: nothing the pass matches lies off the grid.
    expect("direct: JisOrderTable entries off the GBK grid", 0,
           sum(not _gbk_grid_code(code) for code in jis))
    expect("direct: SjisGbkPairList and SjisOwnCodeList GBK codes off the GBK grid", 0,
           sum(not _gbk_grid_code(g) for _, g, _ in pairs))
    expect("direct: GbkVariantPairList sources off the GBK grid", 0,
           sum(not _gbk_grid_code(s) for s, _ in variants))

    lowest = {}  # GBK code -> lowest entry that holds it, as a scan from entry 0 finds it
    for entry, code in enumerate(jis):
        lowest.setdefault(code, entry)

    def convert(code, cell):
        for sjis, gbk, route in pairs:
            if gbk == code:
                return sjis, route
        search = next((target for source, target in variants if source == code), code)
        route = "first search" if search == code else "variant list"
        for searches in (1, 2):
            entry = lowest.get(search)
            if entry is not None:
                return cp.sjis_code(entry), route
            traditional = s2t[cell]
            if traditional == search:
                return MARKER, f"marker after {searches}"
            search, route = traditional, "traditional form"
        return MARKER, "marker after 2"

    return [convert(cp.gbk_code(cell), cell) for cell in range(cp.GBK_CELLS)]


def coverage_report(to_sjis):
    """Mode 6 over the whole GBK grid, by the route that decided each cell."""
    routes = {}
    user_defined = 0
    for cell, (_, route) in enumerate(to_sjis):
        routes[route] = routes.get(route, 0) + 1
        if route == "first search" and cp.gbk_char(cp.gbk_code(cell)) is None:
            user_defined += 1
    rep = Report("GBK to Shift-JIS coverage of the 23,940 GBK codes")
    rep.figure("through SjisGbkPairList", moved("mode 6: through SjisGbkPairList", 8, 7, SJIS_SPACE),
               routes.get("pair list", 0))
    rep.figure("through SjisOwnCodeList",
               moved("mode 6: through SjisOwnCodeList", 0, 9, SJIS_OWN_CODES + "; " + SJIS_SPACE),
               routes.get("own code", 0))
    rep.figure("found by the first search", 9112, routes.get("first search", 0))
    rep.figure("  of them GBK characters", 7233, routes.get("first search", 0) - user_defined)
    rep.figure("  of them user-defined codes", 1879, user_defined)
    rep.figure("through GbkVariantPairList", 36, routes.get("variant list", 0))
    rep.figure("through the traditional form",
               moved("mode 6: through the traditional form", 1486, 1487, S2T_STANDARD),
               routes.get("traditional form", 0))
    rep.figure('"??"', moved('mode 6: "??"', 13298, 13289, S2T_STANDARD + "; " + SJIS_OWN_CODES),
               routes.get("marker after 1", 0) + routes.get("marker after 2", 0))
    rep.figure('  "??" after one search', moved('mode 6: "??" after one search', 12517, 12509, SJIS_OWN_CODES),
               routes.get("marker after 1", 0))
    rep.figure('  "??" after two searches', moved('mode 6: "??" after two searches', 781, 780, S2T_STANDARD),
               routes.get("marker after 2", 0))
    return rep


def sjis_to_gbk(tables):
    jis = tables["JisOrderTable"]
    pairs = tables["SjisGbkPairList"]
    out = []
    for entry in range(cp.JIS_ENTRIES):
        code = cp.sjis_code(entry)
        out.append(next((gbk for sjis, gbk in pairs if sjis == code), jis[entry]))
    return out


def big5_to_gbk_simp(tables):
    big5 = tables["Big5ToGbkTable"]
    t2s = tables["GbkTradToSimpTable"]
    # The second pass finds the units where the first wrote them only while
    # every entry written begins with a byte >= 0x80 and holds no 0x00.
    expect("direct: Big5ToGbkTable entries that would not stand as a unit", 0,
           sum(code >> 8 < 0x80 or code & 0xFF == 0 for code in big5))
    out = []
    for code in big5:
        cell = cp.gbk_cell(code)
        out.append(t2s[cell] if cell is not None else code)
    return out


PAIRS = 65536


def _pair_table(convert):
    """convert(code) -> code written, or None to keep it; codes lead byte high."""
    out = []
    for index in range(PAIRS):
        code = (index & 0xFF) << 8 | index >> 8
        written = convert(code)
        if written is None:
            written = code
        out.append((written >> 8) | (written & 0xFF) << 8)
    return out


def _by_cell(table, cell_of):
    def convert(code):
        cell = cell_of(code)
        return table[cell] if cell is not None else None
    return convert


def _either(first, second):
    def convert(code):
        written = first(code)
        return written if written is not None else second(code)
    return convert


def _gbk_to_sjis_off_grid(code):
    """Mode 6 for a unit without a GBK cell: "??", except that a second byte
    below 0x40 or 0x7F, which reads as a character of its own (a line feed
    after a character cut in half), keeps its byte and only the lead becomes
    "?". A pair that is no unit (lead below 0x80, or the terminator second)
    is never read and keeps "??"."""
    lead, trail = code >> 8, code & 0xFF
    if lead >= 0x80 and trail != 0 and (trail < 0x40 or trail == 0x7F):
        return LEAD_MARK << 8 | trail
    return MARKER


def _check_gbk_to_sjis_marks(entries):
    """Mode 6's units (lead 0x80 or more, second byte not 0x00) without a GBK
    cell, by what the table writes: "??", or "?" and the second byte kept
    (a second byte "?" 0x3F counted with "??", whose bytes it keeps)."""
    off_grid = [(trail, entries[trail << 8 | lead]) for lead in range(0x80, 0x100) for trail in range(1, 0x100)
                if cp.gbk_cell(lead << 8 | trail) is None]
    expect("direct: mode 6 units without a GBK cell", 128 * 255 - cp.GBK_CELLS, len(off_grid))
    expect('direct: mode 6 units without a GBK cell written "??"',
           moved('mode 6: units without a GBK cell written "??"', 8700, 636, LOW_SECOND_BYTES),
           sum(e == MARKER for _, e in off_grid))
    expect('direct: mode 6 units written "?" with their second byte kept',
           moved('mode 6: units written "?" with their second byte kept', 0, 8064, LOW_SECOND_BYTES),
           sum(e == LEAD_MARK | trail << 8 and e != MARKER for trail, e in off_grid))


def pair_tables(tables, to_sjis, to_gbk, to_simp):
    gbk = lambda name: _by_cell(tables[name], cp.gbk_cell)  # noqa: E731
    big5_simp = _by_cell(to_simp, cp.big5_cell)
    t2s = gbk("GbkTradToSimpTable")
    from_sjis = _by_cell(to_gbk, cp.sjis_index)
    to_sjis_pairs = _pair_table(_either(_by_cell(to_sjis, cp.gbk_cell), _gbk_to_sjis_off_grid))
    _check_gbk_to_sjis_marks(to_sjis_pairs)
    return {
        "GbkToBig5PairTable": (1, _pair_table(gbk("GbkToBig5Table"))),
        "Big5ToGbkPairTable": (2, _pair_table(_by_cell(tables["Big5ToGbkTable"], cp.big5_cell))),
        "GbkTradToSimpPairTable": (3, _pair_table(t2s)),
        "GbkSimpToTradPairTable": (4, _pair_table(gbk("GbkSimpToTradTable"))),
        "Big5ToGbkSimpPairTable": (5, _pair_table(_either(big5_simp, t2s))),
        "GbkToSjisPairTable": (6, to_sjis_pairs),
        "SjisToGbkPairTable": (7, _pair_table(from_sjis)),
    }


def _snake(name):
    return "".join("_" + c.lower() if c.isupper() else c for c in name).lstrip("_")


def write_pair_table(path, name, mode, entries):
    out = [emit._header([f"What mode {mode} writes for a unit, indexed by its two bytes as lead | trail << 8, the",
                         "entry in the same form (tables/gen/direct.py); one row per trail byte."],
                         emit.PAIR_HEADER),
           f"alignas(64) const std::uint16_t {name}[kPairs] = {{\n"]
    for trail in range(256):
        row = entries[trail * 256:(trail + 1) * 256]
        out.append(f"/* {trail:02X} */ " + ",".join("0x%04X" % e for e in row) + ",\n")
    out.append(emit._FOOTER)
    emit._write(path, "".join(out))


def direct_tables(tables):
    """(mode 6 codes by GBK cell, mode 7 codes by JIS entry, mode 5 codes by BIG5 cell)."""
    return ([code for code, _ in gbk_to_sjis(tables)], sjis_to_gbk(tables), big5_to_gbk_simp(tables))


def write_header(path, names):
    """The header of the pair tables, `names` in the order of their modes."""
    notes = ["The tables the code-page kernels read, one per mode (tables/gen/direct.py),",
             "derived from the cell tables of the conversion rules (cell_tables.h)."]
    body = ["// What a mode writes for a unit, indexed by its two bytes as lead | trail << 8,",
            "// the entry in the same form: the bytes that the mode's reference passes",
            "// write; a pair without a cell keeps its bytes (mode 6: \"??\", or \"?\" and",
            "// the second byte kept when that is below 0x40 or is 0x7F). Mode 7's",
            "// table holds an entry for every pair, but only well-formed Shift-JIS codes",
            "// are looked up.",
            "inline constexpr int kPairs = 65536;"]
    body += [f"extern const std::uint16_t {name}[kPairs];" for name in names]
    body += ["", "// The pair table of each mode, 1..7.",
             "inline constexpr const std::uint16_t* kModePairTables[8] = {", "    nullptr,"]
    width = max(len(name) for name in names) + 1
    body += [f"    {name + ',':{width}}  // mode {mode}" for mode, name in enumerate(names, 1)]
    body += ["};"]
    emit.write_header(path, notes, ["<cstdint>"], body)


def write_all(tables, out):
    written = pair_tables(tables, *direct_tables(tables))
    for name, (mode, entries) in written.items():
        write_pair_table(f"{out}/{_snake(name)}.cpp", name, mode, entries)
    write_header(f"{out}/pair_tables.h", sorted(written, key=lambda name: written[name][0]))
