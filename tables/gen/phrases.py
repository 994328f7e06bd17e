"""The phrase tables of VarnuPhrases and VarnuPhrasesUtf8, from OpenCC's
dictionaries in tables/data/opencc/ (see COMMIT there).

OpenCC converts by taking, at each position, the longest source its
dictionaries hold and writing its first target. One table per conversion and
encoding holds what that needs in place:

- CELLS, a two-level grid of 32-bit cells by character code (the code point
  in UTF-8, lead << 8 | trail in GBK; ASCII is its byte): PAGES[code >> 8]
  (0x1100 of them, up to U+10FFFF) is a block of 256 cells. A cell's low 21
  bits are the code the character becomes alone (0: it stays), after
  OpenCC's normalization of compatibility
  ideographs. AMBIGUOUS marks a character that some phrase writes otherwise
  than alone: only around those is a phrase looked up. LEADS and FOLLOWS mark
  a character that stands before, or after, another inside some phrase: where
  the character before lacks LEADS or the one after lacks FOLLOWS, no phrase
  can cross, so OpenCC's segmentation has a boundary there. COMPATIBILITY
  marks a compatibility ideograph that OpenCC's normalization changes (and
  gives it LEADS and FOLLOWS: the engine normalizes the text ahead of where it
  matches, and never cuts at one); IDS marks the operators U+2FF0..U+2FFF,
  which begin an ideographic description sequence that OpenCC keeps whole.
  CUT_KEY marks one character of each phrase kept only to cut segments (one
  outside GB2312, else its longest, of the highest code): a text without it
  holds no such phrase.
- CROSSING, a filter of 1 << CROSSING_BITS bits: the bit of CrossingHash(a,
  b) is set for every two characters a, b that stand side by side in some
  phrase. Where it is clear, no phrase crosses between them; a bit set by
  another pair only makes the engine look further back.
- DECISIVE, a filter of 1 << DECISIVE_BITS bits, by the same hash: the bit
  of every two characters side by side in a written phrase where one of them
  is written otherwise than alone. An AMBIGUOUS character whose pairs with
  its neighbours are clear here converts alone, whatever phrase holds it:
  the fast path looks no phrase up there.
- PREFIXES, an open-addressed table of 1 << PREFIX_BITS 64-bit slots by the
  hash of a phrase's first two characters a, b (linear probing; 0 is empty):
  a << 43 | b << 22 | the offset of their group in GROUPS. A slot names its
  two characters whole, so a lookup reads nothing more where no phrase
  begins with them.
- GROUPS, the phrases of two characters or more, by their first two: each
  group holds its phrases one after the other, the longest first, each as
  the length of its key past those two characters, a flag byte (WRITTEN,
  CUTS_ONLY, and LAST on a group's last phrase), the rest of its key, and,
  when written, its target, of the key's byte length. A phrase and its
  target lie together, so matching one reads one or two cache lines. A
  phrase that is not written writes what its characters write alone (it
  still decides where OpenCC's segments lie). A phrase of a segmenting step
  (SEGMENTING) that does not fit is kept as cuts_only: it converts nothing
  but still cuts OpenCC's segments.

A phrase fits when its first target has as many characters and, encoded, as
many bytes as its source, every one of them in the encoding. One that does not
fit is left out, so the longest phrase that fits wins there, else the
characters alone; a character whose target does not fit stays. Both are
counted in the notes of the generated file.
"""

import os

import conversions
import emit

DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data", "opencc")
HEADER = "tables/phrase_tables.h"

AMBIGUOUS = 1 << 24
LEADS = 1 << 25
FOLLOWS = 1 << 26
IDS = 1 << 27  # an operator of an ideographic description sequence (UTF-8)
COMPATIBILITY = 1 << 28  # a compatibility ideograph that OpenCC's normalization changes
CUT_KEY = 1 << 29  # the rarest character of a phrase kept only to cut segments
# The first and last operators (the engine knows how many operands each takes).
IDS_OPERATORS = (0x2FF0, 0x2FFF)
WRITTEN = 1
CUTS_ONLY = 2
LAST = 0x80  # a group's last phrase
PAGES = 0x1100
# The steps whose phrases cut the segments of a chain (OpenCC's segmentation
# dictionary): S2t for s2tw, s2hk and s2twp; T2s for tw2s, hk2s and tw2sp.
SEGMENTING = {"S2t", "T2s"}
# The GBK steps that also get a grid of 16 bits of what each unit writes
# alone, 0 where the unit is ambiguous or normalized, for the listed fast
# path: the code-page kernels' loop writes it, and the zeros mark the units
# to look at again.
ALONE = {"S2t", "T2s"}
# The steps with a UTF-8 grid for the fast path: the main ones, and Tw and Hk
# (the second steps of s2tw and s2hk, and of t2tw and t2hk).
GRID = {"S2t", "T2s", "Tw", "Hk"}
CROSSING_BITS = {"S2t": 20, "T2s": 13, "Tw": 10, "TwRev": 15, "Hk": 12, "HkRev": 12, "Twp": 14, "TwpRev": 15,
                 "Norm": 5, "T2jp": 5, "Jp2t": 12}


def crossing_hash(a, b, bits):
    """The filter bit of the characters a, b (their codes): as the engine computes it."""
    return ((a * 0x9E3779B1 + b * 0x85EBCA77) & 0xFFFFFFFF) >> (32 - bits)

# conversion: (phrase dictionaries, merged, first wins), then character
# dictionaries in the order OpenCC's group tries them.
# A table is one step of OpenCC's conversion chains: s2tw is S2t then Tw,
# tw2s TwRev then T2s, s2hk S2t then Hk, hk2s HkRev then T2s, s2twp S2t then
# Twp, tw2sp TwpRev then T2s. The single-step conversions: tw2t is TwRev,
# hk2t HkRev, t2jp T2jp, jp2t Jp2t; t2tw and t2hk are Norm (OpenCC's
# normalization alone, as a step that holds no phrase) then Tw or Hk, as Tw
# and Hk lack the normalization that a first step folds in. A step: its groups of phrase dictionaries, each
# group merged (OpenCC's union), tried in turn (its short_circuit), then its
# character dictionaries in turn.
CONVERSIONS = {
    "S2t": ([["STPhrases", "STPhrases_GeneratedFromRegionalPhrases"]], ["STCharacters"]),
    "T2s": ([["TSPhrases"]], ["TSCharactersExt", "TSCharacters"]),
    "Tw": ([["TWVariantsPhrases"]], ["TWVariants"]),
    "TwRev": ([["TWVariantsRevPhrases"]], ["TWVariantsRev"]),
    "Hk": ([["HKVariantsPhrases"]], ["HKVariants"]),
    "HkRev": ([["HKVariantsRevPhrases"]], ["HKVariantsRev"]),
    "Twp": ([["TWPhrases"], ["TWVariantsPhrases"]], ["TWVariants"]),
    "TwpRev": ([["TWPhrasesRev"], ["TWVariantsRevPhrases"]], ["TWVariantsRev"]),
    "Norm": ([], ["CJK_Compatibility_Ideographs"]),
    "T2jp": ([], ["JPShinjitaiCharactersRev"]),
    "Jp2t": ([["JPShinjitaiPhrases"]], ["JPShinjitaiCharacters"]),
}
# The steps that come first in a chain, after OpenCC's normalization, and
# fold it in (tables/gen/conversions.py).
FIRST_STEPS = set(conversions.NORMALIZING_STEPS)
assert set(CONVERSIONS) == set(conversions.STEPS)
ENCODINGS = {"Utf8": "utf-8", "Gbk": "gbk"}


def read_dict(name):
    """[(source, [targets])] in file order, comments left out."""
    out = []
    with open(os.path.join(DATA, name + ".txt"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            source, targets = line.split("\t", 1)
            out.append((source, targets.split(" ")))
    return out


def _encoded(text, codec):
    """The bytes of `text`, or None when the encoding lacks a character of it."""
    try:
        return text.encode(codec)
    except UnicodeEncodeError:
        return None


def _code(char, codec):
    b = char.encode(codec)
    if codec == "gbk":
        return b[0] if len(b) == 1 else b[0] << 8 | b[1]
    return ord(char)


def build(conversion, codec):
    phrase_dicts, char_dicts = CONVERSIONS[conversion]
    normal = {s: t[0] for s, t in read_dict("CJK_Compatibility_Ideographs")} if conversion in FIRST_STEPS else {}
    counts = {"characters": 0, "characters_unfit": 0, "phrases": 0, "phrases_unfit": 0, "phrases_absent": 0}

    def fits(source, target):
        a, b = _encoded(source, codec), _encoded(target, codec)
        return a is not None and b is not None and len(source) == len(target) and len(a) == len(b)

    # Phrases that do not fit are left out first. A later group's phrase is
    # never taken where an earlier group holds one that begins it (or is it):
    # that one matches there too and wins.
    phrases, alone_dicts, earlier, cutting = {}, [], set(), set()
    for group in phrase_dicts:
        merged = {}
        for name in group:
            for source, targets in read_dict(name):
                merged.setdefault(source, targets[0])
        kept = {}
        for source, target in merged.items():
            if len(source) > 1 and not fits(source, target):
                if _encoded(source, codec) is None or any(c in normal for c in source):
                    counts["phrases_absent"] += 1  # never in such text, or never as OpenCC reads it
                else:
                    counts["phrases_unfit"] += 1
                    if conversion in SEGMENTING:
                        cutting.add(source)
                continue
            if any(source[:n] in earlier for n in range(1, len(source) + 1)):
                continue
            kept[source] = target
        earlier |= {s for s, t in kept.items() if fits(s, t)}
        phrases.update({s: t for s, t in kept.items() if len(s) > 1})
        # Alone, a character takes the first dictionary that holds it and
        # whose target fits: one-character phrases first.
        alone_dicts.append({s: t for s, t in kept.items() if len(s) == 1})
    alone_dicts += [{s: t[0] for s, t in read_dict(name)} for name in char_dicts]

    alone = {}  # character: what it writes, when not itself
    sources = set()
    for d in alone_dicts:
        sources.update(d)
    sources.update(normal)
    for source in sorted(sources):
        if _encoded(source, codec) is None:
            continue
        base = normal.get(source, source)
        if not fits(source, base):
            base = source
        candidates = [d[base] for d in alone_dicts if base in d]
        target = next((t for t in candidates if fits(source, t)), None)
        if candidates and target is None:
            counts["characters_unfit"] += 1
        target = target if target is not None else base
        if target != source:
            alone[source] = target
            counts["characters"] += 1

    cells = {}
    for source, target in alone.items():
        cells[_code(source, codec)] = _code(target, codec)
    # OpenCC normalizes the text before any phrase is matched: the engine
    # normalizes where it meets such a character, and never takes one for a
    # place no phrase crosses.
    for source, targets in read_dict("CJK_Compatibility_Ideographs"):
        if _encoded(source, codec) is not None and fits(source, targets[0]) and targets[0] != source:
            code = _code(source, codec)
            cells[code] = cells.get(code, 0) | COMPATIBILITY | LEADS | FOLLOWS
    # OpenCC keeps a whole ideographic description sequence as it is.
    for code in range(IDS_OPERATORS[0], IDS_OPERATORS[1] + 1):
        if _encoded(chr(code), codec) is not None:
            cells[_code(chr(code), codec)] = cells.get(_code(chr(code), codec), 0) | IDS
    entries = []  # (key bytes, target bytes or None, cuts only)
    decisive_pairs = set()
    for source in cutting:
        codes = [_code(c, codec) for c in source]
        for i, code in enumerate(codes):
            cells.setdefault(code, 0)
            cells[code] |= (LEADS if i + 1 < len(codes) else 0) | (FOLLOWS if i > 0 else 0)
        entries.append((source.encode(codec), None, True))
        # A text without this character holds no such phrase: one outside
        # GB2312, else the longest, of the highest code, stands for rare.
        rarest = max(source, key=lambda c: (not _in_gb2312(c), len(c.encode(codec)), ord(c)))
        cells[_code(rarest, codec)] |= CUT_KEY
    for source, target in phrases.items():
        if len(source) < 2:
            continue
        if any(c in normal for c in source):
            counts["phrases_absent"] += 1  # OpenCC reads such a phrase normalized: never matches
            continue
        counts["phrases"] += 1
        differs = [t != alone.get(s, s) for s, t in zip(source, target)]
        codes = [_code(s, codec) for s in source]
        for i, code in enumerate(codes):
            cells.setdefault(code, 0)
            if differs[i]:
                cells[code] |= AMBIGUOUS
            if i + 1 < len(source):
                cells[code] |= LEADS
                if differs[i] or differs[i + 1]:
                    decisive_pairs.add((code, codes[i + 1]))
            if i > 0:
                cells[code] |= FOLLOWS
        key = source.encode(codec)
        entries.append((key, target.encode(codec) if any(differs) else None, False))
    entries.sort()
    bits = CROSSING_BITS[conversion]
    crossing = [0] * ((1 << bits) // 32)
    for key, _, _ in entries:
        codes = [_code(c, codec) for c in key.decode(codec)]
        for a, b in zip(codes, codes[1:]):
            h = crossing_hash(a, b, bits)
            crossing[h >> 5] |= 1 << (h & 31)
    return cells, entries, counts, crossing, decisive_pairs


def _in_gb2312(c):
    try:
        c.encode("gb2312")
        return True
    except UnicodeEncodeError:
        return False


def filter_bits(count, per_item=16, least=5):
    """Bits of a filter with about `per_item` bits for each of `count` items."""
    bits = least
    while (1 << bits) < count * per_item:
        bits += 1
    return bits


def bit_filter(pairs, bits):
    words = [0] * ((1 << bits) // 32)
    for a, b in pairs:
        h = crossing_hash(a, b, bits)
        words[h >> 5] |= 1 << (h & 31)
    return words


def phrase_groups(entries, codec):
    """PREFIXES and GROUPS: the slots, their bits, and the groups' bytes."""
    groups = {}
    for key, target, cuts_only in entries:
        chars = key.decode(codec)
        pair = (_code(chars[0], codec), _code(chars[1], codec))
        prefix = len(chars[0].encode(codec)) + len(chars[1].encode(codec))
        groups.setdefault(pair, []).append((key[prefix:], target, cuts_only))
    blob = bytearray()
    offsets = {}
    for pair in sorted(groups):
        offsets[pair] = len(blob)
        # The longest first: the first that matches is the longest.
        members = sorted(groups[pair], key=lambda m: (-len(m[0]), m[0]))
        for i, (rest, target, cuts_only) in enumerate(members):
            flags = ((WRITTEN if target is not None else 0) | (CUTS_ONLY if cuts_only else 0)
                     | (LAST if i + 1 == len(members) else 0))
            blob += bytes([len(rest), flags]) + rest + (target or b"")
    bits = filter_bits(len(groups), per_item=1.5, least=4)
    slots = [0] * (1 << bits)
    for pair, offset in offsets.items():
        assert pair[0] < 1 << 21 and pair[1] < 1 << 21 and offset < 1 << 22
        h = crossing_hash(*pair, bits)
        while slots[h]:
            h = (h + 1) & ((1 << bits) - 1)
        slots[h] = pair[0] << 43 | pair[1] << 22 | offset
    return slots, bits, blob


# The flags of a UTF-8 grid's entries, above the 24 bits of its XOR mask.
GRID_AMBIGUOUS, GRID_COMPATIBILITY, GRID_IDS, GRID_ILL_FORMED = 1 << 24, 1 << 25, 1 << 26, 1 << 27
GRID_KEYS = 0x4000  # w & 0x3F0F


def utf8_grid(cells):
    """The UTF-8 grid of a main step: BLOCKS and ENTRIES keyed by a three-byte
    character's bytes as a little-endian word w (lead lowest), as the UTF-8
    tables of modes 3 and 4 are: ENTRIES[BLOCKS[w & 0x3F0F] + (w >> 16 &
    0x3F)] holds what to XOR into the three bytes to convert the character
    alone, and GRID_AMBIGUOUS, GRID_COMPATIBILITY, GRID_IDS for its cell's
    AMBIGUOUS, COMPATIBILITY and IDS. The keys that only overlong forms and
    surrogates reach (no character of three bytes) are GRID_ILL_FORMED."""

    def word(code):
        return int.from_bytes(chr(code).encode("utf-8", "surrogatepass"), "little")

    def entry(code, cell):
        target = cell & 0x1FFFFF
        return ((word(code) ^ word(target) if target else 0) | (GRID_AMBIGUOUS if cell & AMBIGUOUS else 0)
                | (GRID_COMPATIBILITY if cell & COMPATIBILITY else 0) | (GRID_IDS if cell & IDS else 0))

    blocks = [0] * GRID_KEYS
    entries = [0] * 64  # the block of characters that neither change nor are marked
    marked = sorted({code >> 6 for code, cell in cells.items() if 0x800 <= code <= 0xFFFF and entry(code, cell)})
    for first in marked:
        blocks[word(first << 6) & 0x3F0F] = len(entries)
        entries += [entry(first << 6 | low, cells.get(first << 6 | low, 0)) for low in range(64)]
    ill_formed = len(entries)
    entries += [GRID_ILL_FORMED] * 64
    # Overlong forms (E0 80..9F) read as the code points below 0x800, and
    # surrogates (ED A0..BF).
    for first in list(range(0x800 >> 6)) + list(range(0xD800 >> 6, 0xE000 >> 6)):
        lead, second = 0xE0 | first >> 6, 0x80 | (first & 0x3F)
        key = (lead | second << 8) & 0x3F0F
        assert blocks[key] == 0
        blocks[key] = ill_formed
    assert len(entries) <= 0x10000
    for code, cell in cells.items():  # the engine's view, checked
        if 0x800 <= code <= 0xFFFF and not 0xD800 <= code <= 0xDFFF:
            w = word(code)
            assert entries[blocks[w & 0x3F0F] + (w >> 16 & 0x3F)] == entry(code, cell)
    return blocks, entries


def _name(conversion, encoding):
    return f"Phrases{conversion}{encoding}"


def write_table(path, conversion, encoding):
    codec = ENCODINGS[encoding]
    cells, entries, counts, crossing, decisive_pairs = build(conversion, codec)
    name = _name(conversion, encoding)
    pages = sorted({code >> 8 for code in cells})
    page_index = [0] * PAGES
    for i, page in enumerate(pages):
        page_index[page] = i + 1
    decisive_bits = filter_bits(len(decisive_pairs), per_item=64)
    decisive = bit_filter(decisive_pairs, decisive_bits)
    prefixes, prefix_bits, blob = phrase_groups(entries, codec)
    written = sum(1 for _, t, _ in entries if t is not None)
    cuts = sum(1 for _, _, c in entries if c)
    size = (2 * PAGES + 4 * 256 * (len(pages) + 1) + 4 * len(crossing) + 4 * len(decisive) + 8 * len(prefixes)
            + len(blob))
    if codec == "gbk" and conversion in ALONE:
        size += 2 * 65536
    if codec == "utf-8" and conversion in GRID:
        grid_blocks, grid_entries = utf8_grid(cells)
        size += 2 * GRID_KEYS + 4 * len(grid_entries)
    ambiguous = sum(1 for v in cells.values() if v & AMBIGUOUS)
    notes = [f"{conversion} on {encoding.upper()} text, from OpenCC's dictionaries (tables/data/opencc/;",
             "tables/gen/phrases.py says how). "
             f"{counts['characters']} characters change alone, {counts['characters_unfit']} stay",
             f"as their target does not fit; {ambiguous} are written otherwise inside a phrase.",
             f"{counts['phrases']} phrases fit ({written} written, the rest as their characters alone);",
             f"{counts['phrases_unfit']} do not fit and are left out ({cuts} kept to cut segments), "
             f"{counts['phrases_absent']} can never match.",
             f"{len(pages) + 1} blocks of cells, {len(decisive_pairs)} decisive pairs, {len(entries)} entries,",
             f"{len(blob)} bytes of phrase groups: {size} bytes in all."]
    out = emit.generated_by() + [("// " + n).rstrip() for n in notes]
    out += [f'#include "{HEADER}"', "", "namespace varnu {", "", "namespace {", ""]
    out.append(f"const std::uint16_t kPages[{PAGES}] = {{")
    for row in range(PAGES // 16):
        out.append("    " + ",".join(str(v) for v in page_index[row * 16:(row + 1) * 16]) + ",")
    out.append("};")
    out.append("")
    out.append(f"const std::uint32_t kCells[{(len(pages) + 1) * 256}] = {{")
    out.append("    // block 0: characters that neither change nor stand in a phrase")
    out.append("    " + ",".join(["0"] * 256) + ",")
    for page in pages:
        out.append(f"    // block {page_index[page]}: codes {page:02X}00-{page:02X}FF")
        for row in range(16):
            values = [cells.get(page << 8 | row << 4 | col, 0) for col in range(16)]
            out.append("    " + ",".join("0x%X" % v if v else "0" for v in values) + ",")
    out.append("};")
    out.append("")

    def words(label, values, per_row, hexa, kind="std::uint32_t"):
        out.append(f"const {kind} {label}[{max(len(values), 1)}] = {{")
        for i in range(0, max(len(values), 1), per_row):
            row = values[i:i + per_row] or [0]
            out.append("    " + ",".join(("0x%X" % v if hexa else str(v)) if v else "0" for v in row) + ",")
        out.append("};")
        out.append("")

    words("kCrossing", crossing, 12, True)
    words("kDecisive", decisive, 12, True)
    words("kPrefixes", prefixes, 6, True, "std::uint64_t")
    alone_name = "nullptr"
    if codec == "gbk" and conversion in ALONE:
        alone = [0] * 65536
        for lead in range(0x80, 256):
            for trail in range(256):
                code = lead << 8 | trail
                cell = cells.get(code, 0)
                if not cell & (AMBIGUOUS | COMPATIBILITY):
                    target = cell & 0x1FFFFF or code
                    alone[lead | trail << 8] = (target >> 8) | (target & 0xFF) << 8
        out.append("// Units by lead | trail << 8: their two bytes alone, the lead's first;")
        out.append("// 0 where the unit is ambiguous or normalized.")
        words("kAlone", alone, 12, True, "std::uint16_t")
        alone_name = "kAlone"
    grid_names = "nullptr, nullptr"
    if codec == "utf-8" and conversion in GRID:
        out.append("// Three-byte characters by the bytes of each (utf8_grid in tables/gen/phrases.py).")
        out.append(f"const std::uint16_t kGridBlocks[{GRID_KEYS}] = {{")
        for i in range(0, GRID_KEYS, 24):
            out.append("    " + ",".join(str(v) for v in grid_blocks[i:i + 24]) + ",")
        out.append("};")
        out.append("")
        words("kGridEntries", grid_entries, 12, True)
        grid_names = "kGridBlocks, kGridEntries"
    out.append(f"const std::uint8_t kGroups[{max(len(blob), 1)}] = {{")
    for i in range(0, max(len(blob), 1), 24):
        out.append("    " + ",".join(str(v) for v in (blob[i:i + 24] or [0])) + ",")
    out.append("};")
    out += ["", "}  // namespace", "",
            f"extern const PhraseTable {name} = {{kPages, kCells, kCrossing, {CROSSING_BITS[conversion]}, "
            f"kDecisive, {decisive_bits}, kPrefixes, {prefix_bits}, kGroups, {len(entries)}, "
            f"{max((len(k) for k, _, _ in entries), default=0)}, {alone_name}, {grid_names}}};",
            "", "}  // namespace varnu", ""]
    emit._write(path, "\n".join(out))
    return counts


def write_all(out):
    body = ["// A phrase table (tables/gen/phrases.py): cells by character code, then the",
            "// phrases by their first two characters.",
            "struct PhraseTable {",
            "  const std::uint16_t* pages;     // 0x1100: block of code >> 8",
            "  const std::uint32_t* cells;     // block * 256 + (code & 0xFF)",
            "  const std::uint32_t* crossing;  // a filter of 1 << crossing_bits bits: pairs in a phrase",
            "  int crossing_bits;",
            "  const std::uint32_t* decisive;  // a filter of 1 << decisive_bits bits: pairs a phrase decides",
            "  int decisive_bits;",
            "  // 1 << prefix_bits slots, 0 or first << 43 | second << 22 | offset in groups",
            "  const std::uint64_t* prefixes;",
            "  int prefix_bits;",
            "  // By their first two characters, the longest first: rest length, flags",
            "  // (kPhraseWritten, kPhraseCutsOnly, kPhraseLast), rest of the key, target.",
            "  const std::uint8_t* groups;",
            "  std::uint32_t entry_count;      // phrases",
            "  std::uint32_t longest_key;      // bytes",
            "  // GBK, for the fast path of the main steps, else null: by lead | trail << 8, the",
            "  // unit's bytes alone (the lead first in memory order), or 0 where it is",
            "  // ambiguous or normalized: bytes no other unit writes.",
            "  const std::uint16_t* alone;",
            "  // UTF-8, for the fast path of the main steps, else null: a three-byte",
            "  // character's bytes as a little-endian word w give the entry",
            "  // grid_entries[grid_blocks[w & 0x3F0F] + (w >> 16 & 0x3F)], what to XOR",
            "  // into its bytes alone | kGridAmbiguous, kGridCompatibility, kGridIds,",
            "  // kGridIllFormed.",
            "  const std::uint16_t* grid_blocks;",
            "  const std::uint32_t* grid_entries;",
            "};",
            "",
            "inline constexpr std::uint32_t kPhraseTarget = 0x1FFFFF;",
            f"inline constexpr std::uint32_t kPhraseAmbiguous = 0x{AMBIGUOUS:X};",
            f"inline constexpr std::uint32_t kPhraseLeads = 0x{LEADS:X};",
            f"inline constexpr std::uint32_t kPhraseFollows = 0x{FOLLOWS:X};",
            f"inline constexpr std::uint32_t kPhraseIds = 0x{IDS:X};  // U+{IDS_OPERATORS[0]:04X}..U+{IDS_OPERATORS[1]:04X}",
            f"inline constexpr std::uint32_t kPhraseCompatibility = 0x{COMPATIBILITY:X};",
            f"inline constexpr std::uint32_t kPhraseCutKey = 0x{CUT_KEY:X};  // of a phrase that only cuts",
            f"inline constexpr std::uint32_t kGridAmbiguous = 0x{GRID_AMBIGUOUS:X};",
            f"inline constexpr std::uint32_t kGridCompatibility = 0x{GRID_COMPATIBILITY:X};",
            f"inline constexpr std::uint32_t kGridIds = 0x{GRID_IDS:X};",
            f"inline constexpr std::uint32_t kGridIllFormed = 0x{GRID_ILL_FORMED:X};  // overlong or a surrogate",
            "// A phrase's flags in its group.",
            f"inline constexpr std::uint8_t kPhraseWritten = {WRITTEN};",
            f"inline constexpr std::uint8_t kPhraseCutsOnly = {CUTS_ONLY};",
            f"inline constexpr std::uint8_t kPhraseLast = 0x{LAST:X};",
            ""]
    for conversion in CONVERSIONS:
        for encoding in ENCODINGS:
            name = _name(conversion, encoding)
            body.append(f"extern const PhraseTable {name};")
            write_table(os.path.join(out, f"phrase_{conversion.lower()}_{encoding.lower()}_table.cpp"),
                        conversion, encoding)
    emit.write_header(os.path.join(out, "phrase_tables.h"),
                      ["The phrase tables of VarnuPhrases and VarnuPhrasesUtf8."], ["<cstdint>"], body)
