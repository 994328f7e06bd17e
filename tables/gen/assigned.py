"""Which double-byte units are assigned codes of each source code page, for
the command's input check (not a table of the library).

A unit is an assigned code of its page when Python's codec decodes it to one
character that is not in a user-defined area: GBK by the codec "gbk"
(CP936), BIG5 by "cp950", Shift-JIS by "cp932" without its user-defined area
0xF040-0xF9FC (the other two codecs leave their user-defined areas out
already). The library's grids carry the user-defined areas, and the modes
convert them, but real text hardly ever holds them, while text in another
code page lands in them often (BIG5 text read as GBK falls in 0xAAA1-0xAFFE
and 0xF8A1-0xF9FE), so here they count as no assigned codes. Single bytes
are the command's own rule (half-width katakana in Shift-JIS).

One bit per unit: for lead bytes 0x80..0xFF, 32 bytes a lead, bit
(trail & 7) of byte (trail >> 3).
"""

import codepages as cp
import emit
from checks import expect

LEADS = range(0x80, 0x100)

# The command's own table (cli/ reads it), so named.
NAME = "cli_assigned_code_table"

SJIS_USER = (0xF040, 0xF9FC)


def _decodes(code, codec):
    try:
        return len(bytes((code >> 8, code & 0xFF)).decode(codec)) == 1
    except UnicodeDecodeError:
        return False


def codes(page):
    """The set of 16-bit units (lead high) that are codes of `page`."""
    out = set()
    for lead in LEADS:
        for trail in range(0x100):
            code = (lead << 8) | trail
            if page == "gbk":
                ok = cp.gbk_cell(code) is not None and _decodes(code, "gbk")
            elif page == "big5":
                ok = cp.big5_cell(code) is not None and _decodes(code, "cp950")
            else:
                ok = (cp.sjis_index(code) is not None and _decodes(code, "cp932")
                      and not cp.in_range(code, *SJIS_USER))
            if ok:
                out.add(code)
    return out


PAGES = (("gbk", "GBK", 21791), ("big5", "BIG5", 13752), ("sjis", "Shift-JIS", 9604 - 1880))


def build():
    pages = []
    for key, name, count in PAGES:
        found = codes(key)
        expect(f"assigned: codes of {name}", count, len(found))
        bits = bytearray(len(LEADS) * 32)
        for code in found:
            index = ((code >> 8) - 0x80) * 32 + ((code & 0xFF) >> 3)
            bits[index] |= 1 << (code & 7)
        pages.append((name, len(found), bits))
    return pages


def write(out):
    pages = build()
    lines = emit.generated_by()
    lines += ["// The double-byte units that are assigned codes of each source code page (tables/gen/assigned.py):"]
    lines += [f"// {name} {count} codes." for name, count, _ in pages]
    lines += [f'#include "tables/{NAME}.h"', "", "namespace varnu::cli {", "",
              "const std::uint8_t AssignedCodeTable[kCodePages][kAssignedBytes] = {"]
    for name, _, bits in pages:
        lines.append(f"    {{  // {name}")
        for row, lead in enumerate(LEADS):
            chunk = bits[row * 32:(row + 1) * 32]
            lines.append(f"/* {lead:02X} */ " + ",".join("0x%02X" % b for b in chunk) + ",")
        lines.append("    },")
    lines += ["};", "", "}  // namespace varnu::cli", ""]
    emit._write(f"{out}/{NAME}.cpp", "\n".join(lines))
    write_header(f"{out}/{NAME}.h", len(pages))


def write_header(path, pages):
    notes = ["The command's own table, for its input check (cli/assigned_codes.h); not",
             "part of the library. Which double-byte units are codes of each source code",
             f"page: one bit per unit with a lead byte of 0x{LEADS[0]:02X} or more, bit (trail & 7) of",
             "byte (lead - 0x80) * 32 + (trail >> 3) of the page's row."]
    body = [f"inline constexpr int kCodePages = {pages};  // GBK, BIG5, Shift-JIS",
            f"inline constexpr int kAssignedBytes = {len(LEADS)} * 32;", "",
            "extern const std::uint8_t AssignedCodeTable[kCodePages][kAssignedBytes];"]
    emit.write_header(path, notes, ["<cstdint>"], body, namespace="varnu::cli")
