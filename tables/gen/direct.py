"""The direct tables of the fast passes, computed from the other tables.

GbkToSjisDirectTable holds, for every GBK cell, the code that the GBK to
Shift-JIS pass writes for it, found by the very steps of that pass: the
pair list, the substitution, the lowest-entry search of JisOrderTable and
the one retry with the traditional form. SjisToGbkDirectTable is
JisOrderTable with SjisGbkPairList folded in. Big5ToGbkSimpDirectTable is
Big5ToGbkTable followed by GbkTradToSimpTable, what the two passes of mode 5
make of each BIG5 code. The engine then reads one entry per unit and
searches nothing.

The pair tables go one step further for the block kernels: for each mode,
what the mode writes for a unit, indexed by the unit's two bytes read as a
little-endian number (lead | trail << 8), so that a unit costs one load of
its bytes and one of the table, with no cell arithmetic. An entry is the
two bytes to write in the same form; a pair without a cell keeps its bytes
(mode 6 writes "??" for it, as its pass does), and so does a pair that is
no well-formed Shift-JIS code in mode 7's table, which the kernels never
read for it.
"""

import codepages as cp
import emit
from checks import expect

MARKER = 0x3F3F  # "??"


def _gbk_grid_code(code):
    return cp.gbk_cell(code) is not None


def gbk_to_sjis(tables):
    jis = tables["JisOrderTable"]
    pairs = tables["SjisGbkPairList"] + tables["SjisOwnCodeList"]
    variants = tables["GbkVariantPairList"]
    s2t = tables["GbkSimpToTradTable"]
    # A pair without a GBK cell must come out as the pass's "??", which no
    # table can then contradict: nothing the pass matches lies off the grid.
    expect("direct: JisOrderTable entries off the GBK grid", 0,
           sum(not _gbk_grid_code(code) for code in jis))
    expect("direct: SjisGbkPairList and SjisOwnCodeList GBK codes off the GBK grid", 0,
           sum(not _gbk_grid_code(g) for _, g in pairs))
    expect("direct: GbkVariantPairList sources off the GBK grid", 0,
           sum(not _gbk_grid_code(s) for s, _ in variants))

    lowest = {}  # GBK code -> lowest entry that holds it, as a scan from entry 0 finds it
    for entry, code in enumerate(jis):
        lowest.setdefault(code, entry)

    def convert(code, cell):
        for sjis, gbk in pairs:
            if gbk == code:
                return sjis
        search = next((target for source, target in variants if source == code), code)
        for _ in range(2):
            entry = lowest.get(search)
            if entry is not None:
                return cp.sjis_code(entry)
            traditional = s2t[cell]
            if traditional == search:
                return MARKER
            search = traditional
        return MARKER

    return [convert(cp.gbk_code(cell), cell) for cell in range(cp.GBK_CELLS)]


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


def pair_tables(tables, to_sjis, to_gbk, to_simp):
    gbk = lambda name: _by_cell(tables[name], cp.gbk_cell)  # noqa: E731
    big5_simp = _by_cell(to_simp, cp.big5_cell)
    t2s = gbk("GbkTradToSimpTable")
    from_sjis = _by_cell(to_gbk, cp.sjis_index)
    return {
        "GbkToBig5PairTable": (1, _pair_table(gbk("GbkToBig5Table"))),
        "Big5ToGbkPairTable": (2, _pair_table(_by_cell(tables["Big5ToGbkTable"], cp.big5_cell))),
        "GbkTradToSimpPairTable": (3, _pair_table(t2s)),
        "GbkSimpToTradPairTable": (4, _pair_table(gbk("GbkSimpToTradTable"))),
        "Big5ToGbkSimpPairTable": (5, _pair_table(_either(big5_simp, t2s))),
        "GbkToSjisPairTable": (6, _pair_table(_either(_by_cell(to_sjis, cp.gbk_cell), lambda code: MARKER))),
        "SjisToGbkPairTable": (7, _pair_table(from_sjis)),
    }


def _snake(name):
    return "".join("_" + c.lower() if c.isupper() else c for c in name).lstrip("_")


def write_pair_table(path, name, mode, entries):
    out = [emit._header([f"What mode {mode} writes for a unit, indexed by its two bytes as lead | trail << 8, the",
                         "entry in the same form (tables/gen/direct.py); one row per trail byte."],
                         emit.ENGINE_HEADER),
           f"alignas(64) const std::uint16_t {name}[kPairs] = {{\n"]
    for trail in range(256):
        row = entries[trail * 256:(trail + 1) * 256]
        out.append(f"/* {trail:02X} */ " + ",".join("0x%04X" % e for e in row) + ",\n")
    out.append(emit._FOOTER)
    emit._write(path, "".join(out))


def write_all(tables, out):
    to_sjis = gbk_to_sjis(tables)
    to_gbk = sjis_to_gbk(tables)
    markers = sum(code == MARKER for code in to_sjis)
    folded = sum(a != b for a, b in zip(to_gbk, tables["JisOrderTable"]))
    emit.write_grid(f"{out}/gbk_to_sjis_direct_table.cpp", "GbkToSjisDirectTable", "kGbkCells",
                    to_sjis, 190, lambda row: 0x81 + row,
                    ["The Shift-JIS code that the GBK to Shift-JIS pass writes for each GBK cell, found by",
                     "the pass's own steps over SjisGbkPairList, GbkVariantPairList, JisOrderTable and",
                     f"GbkSimpToTradTable (tables/gen/direct.py); {markers} cells hold the marker \"??\"."])
    emit.write_grid(f"{out}/sjis_to_gbk_direct_table.cpp", "SjisToGbkDirectTable", "kJisEntries",
                    to_gbk, 188, lambda row: 0x81 + row if row < 31 else 0xE0 + row - 31,
                    ["JisOrderTable with SjisGbkPairList folded in: the GBK code that the Shift-JIS to GBK",
                     f"pass writes for each well-formed code (tables/gen/direct.py); {folded} entries differ",
                     "from JisOrderTable."])
    to_simp = big5_to_gbk_simp(tables)
    emit.write_grid(f"{out}/big5_to_gbk_simp_direct_table.cpp", "Big5ToGbkSimpDirectTable", "kBig5Cells",
                    to_simp, 157, lambda row: 0xA0 + row,
                    ["Big5ToGbkTable followed by GbkTradToSimpTable: the GBK code that mode 5 writes for each",
                     f"BIG5 cell (tables/gen/direct.py); {sum(a != b for a, b in zip(to_simp, tables['Big5ToGbkTable']))} "
                     "entries differ from Big5ToGbkTable."])
    for name, (mode, entries) in pair_tables(tables, to_sjis, to_gbk, to_simp).items():
        write_pair_table(f"{out}/{_snake(name)}.cpp", name, mode, entries)
