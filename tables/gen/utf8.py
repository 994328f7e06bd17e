"""The UTF-8 tables of modes 3 and 4, from the changed cells of
GbkTradToSimpTable and GbkSimpToTradTable.

A cell whose entry differs from its own code joins two characters; through
CP936 (Python's `gbk` codec) each is a Unicode code point. Every such pair
must join two characters of three UTF-8 bytes each, so that UTF-8 text can
be converted in place without changing its length; the run stops if one
does not, or if a source character does not encode back to its own cell.

A table is two arrays keyed by the bytes of a three-byte character, read
as a little-endian word w (lead byte lowest): BLOCKS[w & 0x3F0F] (the
lead's low four bits and the second byte's low six) is the offset in MASKS
of the 64 characters that share those bytes (0 for the first block, which
holds nothing, so that blocks without pairs cost no room), and
MASKS[offset + (w >> 16 & 0x3F)] is what to XOR into the character's three
bytes: the XOR of its bytes and its target's, 0 when it stays. The engine
then converts every character alike, with no branch on whether it changes.
"""

import codepages as cp
import emit
from checks import expect

BLOCK_KEYS = 0x4000  # w & 0x3F0F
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


def utf8_word(code_point):
    """The three UTF-8 bytes of a code point as a little-endian word."""
    return int.from_bytes(chr(code_point).encode("utf-8"), "little")


def build(pairs):
    """(blocks, masks) for {source code point: target code point}."""
    blocks = [0] * BLOCK_KEYS
    masks = [0] * 64  # the empty block
    for first in sorted({c >> 6 for c in pairs}):
        key = utf8_word(first << 6) & 0x3F0F
        blocks[key] = len(masks)
        for low in range(64):
            source = first << 6 | low
            target = pairs.get(source)
            masks.append(utf8_word(source) ^ utf8_word(target) if target is not None else 0)
    expect("utf8: offsets fit 16 bits", True, len(masks) <= 0x10000)
    # The engine's view, checked: every pair as it will read it, nothing else.
    for source, target in pairs.items():
        w = utf8_word(source)
        expect(f"utf8: U+{source:04X} through the table", utf8_word(target),
               w ^ masks[blocks[w & 0x3F0F] + (w >> 16 & 0x3F)])
    expect("utf8: characters the table changes", len(pairs), sum(m != 0 for m in masks))
    return blocks, masks


def write_table(path, prefix, mode, what, pairs, blocks, masks):
    notes = [f"Mode {mode} on UTF-8 text: {what}; {len(pairs)} characters change",
             "(tables/gen/utf8.py, from the changed cells of the GBK table of the mode).",
             "Keyed by a character's three bytes as a little-endian word w: "
             f"{prefix}Blocks[w & 0x3F0F] is",
             f"the offset in {prefix}Masks of the 64 characters that share those bits (0: none",
             f"changes), and {prefix}Masks[offset + (w >> 16 & 0x3F)] the XOR of the character's",
             "bytes and its target's, 0 when it stays. Every source and target has three UTF-8 bytes."]
    out = [emit._header(notes, include=emit.UTF8_HEADER),
           f"alignas(64) const std::uint16_t {prefix}Blocks[kUtf8BlockKeys] = {{\n"]
    for row in range(0, BLOCK_KEYS, 256):
        out.append(f"/* 2nd byte {0x80 | row >> 8:02X} */ " + ",".join(str(b) for b in blocks[row:row + 256]) + ",\n")
    out.append("};\n\n")
    out.append(f"alignas(64) const std::uint32_t {prefix}Masks[{len(masks)}] = {{\n")
    for offset in range(0, len(masks), 64):
        label = "none"
        for source in pairs:
            if offset + (source & 63) < len(masks) and blocks[utf8_word(source) & 0x3F0F] == offset:
                label = f"U+{source & ~63:04X}"
                break
        out.append(f"/* {label} */ " + ",".join("0x%06X" % m if m else "0" for m in masks[offset:offset + 64])
                   + ",\n")
    out.append(emit._FOOTER)
    emit._write(path, "".join(out))


def write_header(path):
    """The header of the UTF-8 tables."""
    notes = ["The UTF-8 tables of modes 3 and 4 (tables/gen/utf8.py), keyed by the bytes",
             "of a three-byte character read as a little-endian word w (lead lowest):",
             "Blocks[w & 0x3F0F] is the offset in Masks of the 64 characters that share",
             "the lead's low four bits and the second byte's low six, and",
             "Masks[offset + (w >> 16 & 0x3F)] is the XOR that turns the character's",
             "bytes into its target's, 0 when it stays. Keys without a pair share the",
             "empty block at offset 0. Every source and target is a three-byte",
             "character, so a conversion keeps the text's length."]
    body = [f"inline constexpr int kUtf8BlockKeys = 0x{BLOCK_KEYS:X};  // w & 0x3F0F", ""]
    for prefix in TABLES:
        body += [f"extern const std::uint16_t {prefix}Blocks[kUtf8BlockKeys];",
                 f"extern const std::uint32_t {prefix}Masks[];"]
    emit.write_header(path, notes, ["<cstdint>"], body)


def write_all(tables, out):
    write_header(f"{out}/utf8_tables.h")
    for prefix, (mode, grid, what) in TABLES.items():
        pairs = pairs_of(tables[grid])
        blocks, masks = build(pairs)
        name = "".join("_" + c.lower() if c.isupper() else c for c in prefix).lstrip("_")
        write_table(f"{out}/{name}_table.cpp", prefix, mode, what, pairs, blocks, masks)
