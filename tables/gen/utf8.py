"""The UTF-8 tables of modes 3 and 4, from the changed cells of
GbkTradToSimpTable and GbkSimpToTradTable.

A cell whose entry differs from its own code joins two characters; through
CP936 (Python's `gbk` codec) each is a Unicode code point. Every such pair
must join two characters of three UTF-8 bytes each, so that UTF-8 text can
be converted in place without changing its length; the run stops if one
does not, or if a source character does not encode back to its own cell.

A table is two arrays, indexed by the code point c of a three-byte
character: BLOCKS[c >> 6] is the offset in TARGETS of the 64 code points
that share c >> 6 (0 for the first block, which holds nothing, so that
blocks without pairs cost no room), and TARGETS[offset + (c & 63)] is the
code point that c becomes, 0 when it stays.
"""

import codepages as cp
import emit
from checks import expect

BLOCKS = 1024  # code points 0..0xFFFF, 64 to a block
TABLES = {
    # name prefix: (mode, GBK grid, what it does)
    "Utf8TradToSimp": (3, "GbkTradToSimpTable", "traditional and variant forms to their simplified form"),
    "Utf8SimpToTrad": (4, "GbkSimpToTradTable", "simplified characters to their one traditional form"),
}


def pairs_of(grid):
    """{source code point: target code point} for the changed cells of a GBK grid."""
    out = {}
    for cell, entry in enumerate(grid):
        code = cp.gbk_code(cell)
        if entry == code:
            continue
        source, target = cp.gbk_char(code), cp.gbk_char(entry)
        expect(f"utf8: cell {code:04X} changed but without a character", True,
               source is not None and target is not None)
        expect(f"utf8: {code:04X} -> {entry:04X}: UTF-8 lengths of source and target", (3, 3),
               (len(source.encode("utf-8")), len(target.encode("utf-8"))))
        expect(f"utf8: U+{ord(source):04X} encodes back to its cell", code, cp.gbk_code_of(source))
        out[ord(source)] = ord(target)
    return out


def build(pairs):
    """(blocks, targets) for {source code point: target code point}."""
    blocks = [0] * BLOCKS
    targets = [0] * 64  # the empty block
    for block in sorted({c >> 6 for c in pairs}):
        blocks[block] = len(targets)
        targets += [pairs.get(block << 6 | low, 0) for low in range(64)]
    expect("utf8: offsets fit 16 bits", True, len(targets) <= 0x10000)
    return blocks, targets


def write_table(path, prefix, mode, what, pairs, blocks, targets):
    notes = [f"Mode {mode} on UTF-8 text: {what}; {len(pairs)} characters change",
             "(tables/gen/utf8.py, from the changed cells of the GBK table of the mode).",
             f"{prefix}Blocks[c >> 6] is the offset in {prefix}Targets of the 64 code points that",
             "share c >> 6 (0: none of them changes); the target entry is the code point that c",
             "becomes, 0 when it stays. Every source and target has three UTF-8 bytes."]
    out = [emit._header(notes, include="engine/utf8_tables.h"),
           f"alignas(64) const std::uint16_t {prefix}Blocks[kUtf8Blocks] = {{\n"]
    for row in range(0, BLOCKS, 16):
        out.append(f"/* U+{row << 6:04X} */ " + ",".join(str(b) for b in blocks[row:row + 16]) + ",\n")
    out.append("};\n\n")
    out.append(f"alignas(64) const std::uint16_t {prefix}Targets[{len(targets)}] = {{\n")
    starts = {offset: block for block, offset in enumerate(blocks) if offset}
    for offset in range(0, len(targets), 64):
        label = f"U+{starts[offset] << 6:04X}" if offset in starts else "none"
        out.append(f"/* {label} */ " + ",".join("0x%04X" % t if t else "0" for t in targets[offset:offset + 64])
                   + ",\n")
    out.append(emit._FOOTER)
    emit._write(path, "".join(out))


def write_all(tables, out):
    for prefix, (mode, grid, what) in TABLES.items():
        pairs = pairs_of(tables[grid])
        blocks, targets = build(pairs)
        name = "".join("_" + c.lower() if c.isupper() else c for c in prefix).lstrip("_")
        write_table(f"{out}/{name}_table.cpp", prefix, mode, what, pairs, blocks, targets)
