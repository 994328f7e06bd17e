"""The tables of VarnuPhrasesTo and VarnuPhrasesUtf8To, which write OpenCC's
answer whatever its length, from OpenCC's dictionaries in tables/data/opencc/.

One table per step of OpenCC's chains, the same for UTF-8 and GBK, with
characters as code points:

- GROUPS: a step's groups of phrase dictionaries (each merged, the first
  target of a key kept, the first dictionary winning), then one group of its
  character dictionaries merged (a character takes the first dictionary that
  holds it). At each position the first group that holds a key there decides,
  by its longest key, as OpenCC's groups do.
- ENTRIES: a group's keys sorted as sequences of code points, so that those
  that begin with the same characters lie together and a key comes before the
  keys it begins. Each entry gives its key and first target as offsets into
  CODES and lengths, and FOR_UTF8 and FOR_GBK: whether the entry applies in
  that encoding. In GBK an entry applies where GBK holds the key and the
  target; a character whose first target GBK lacks takes the next dictionary's
  that GBK holds, so a character can have two entries, one for each encoding.
- FIRSTS: by a group's first characters, an open-addressed table of
  1 << FIRST_BITS 64-bit slots (linear probing from FirstHash(code); 0 is
  empty): code << 43 | the first entry's index << 21 | the entries' count,
  so that a lookup finds the entries that begin with a character at once.
- A conversion: OpenCC's normalization of compatibility ideographs, then, for
  those whose configuration names a segmentation dictionary, the cut by that
  dictionary's keys (the first group of the chain's main step: s2t's phrases
  for s2tw, s2hk and s2twp, t2s's for tw2s, hk2s and tw2sp), then its steps.
- GBK_TO_UNICODE and UNICODE_TO_GBK: Python's gbk codec on every pair of
  bytes (lead 0x81..0xFE, trail 0x40..0xFE) and back, so that GBK text is
  matched as code points and written back in GBK.

The conversions, their numbers and steps are those of tables/gen/conversions.py.
"""

import os

import conversions
import emit
import phrases

HEADER = "tables/phrase_resize_tables.h"
FOR_UTF8, FOR_GBK = 1, 2
NORM = ([], ["CJK_Compatibility_Ideographs"])
# The steps, by name: (groups of phrase dictionaries, character dictionaries).
STEPS = {"Norm": NORM, **{k: v for k, v in phrases.CONVERSIONS.items() if k != "Norm"}}
# Bounds the engine's buffers are sized for (engine/phrases_resize/pipeline.h).
LONGEST_KEY, LONGEST_TARGET = 32, 64
IDS_OPERATORS = range(0x2FF0, 0x3000)


def _in_gbk(text):
    try:
        text.encode("gbk")
        return True
    except UnicodeEncodeError:
        return False


def _merged(names):
    merged = {}
    for name in names:
        for source, targets in phrases.read_dict(name):
            merged.setdefault(source, targets[0])
    return merged


def step_groups(step):
    """[[(key, target, flags)]]: the phrase groups, then the characters."""
    phrase_groups, char_names = STEPS[step]
    groups = []
    for names in phrase_groups:
        group = []
        for key, target in _merged(names).items():
            group.append((key, target, FOR_UTF8 | (FOR_GBK if _in_gbk(key) and _in_gbk(target) else 0)))
        groups.append(group)
    dicts = [{s: t[0] for s, t in phrases.read_dict(n)} for n in char_names]
    chars = []
    for c in sorted(set().union(*dicts), key=ord) if dicts else []:
        first = next(d[c] for d in dicts if c in d)
        gbk = next((d[c] for d in dicts if c in d and _in_gbk(d[c])), None) if _in_gbk(c) else None
        if gbk == first:
            chars.append((c, first, FOR_UTF8 | FOR_GBK))
        else:
            chars.append((c, first, FOR_UTF8))
            if gbk is not None:
                chars.append((c, gbk, FOR_GBK))
    groups.append(chars)
    for group in groups:
        # Sorted by code points, a key before those it begins; the two entries
        # of a character keep their order.
        group.sort(key=lambda e: [ord(c) for c in e[0]])
        for key, target, _ in group:
            assert len(key) <= LONGEST_KEY and len(target) <= LONGEST_TARGET, key
            # The engine reads no key across these: segments end at them.
            assert not any(ord(c) in IDS_OPERATORS or c in "\n\0" for c in key), key
    return groups


def counts(step):
    """Phrases of the step whose first target has another length, in UTF-8
    and in GBK (where GBK holds both): what the length-keeping tables pass
    over and these write."""
    utf8 = gbk = 0
    for group in step_groups(step)[:-1]:
        for key, target, flags in group:
            if len(key) > 1 and len(key.encode("utf-8")) != len(target.encode("utf-8")):
                utf8 += 1
            if len(key) > 1 and flags & FOR_GBK and len(key.encode("gbk")) != len(target.encode("gbk")):
                gbk += 1
    return utf8, gbk


def character_counts(step):
    """Characters whose first target has another byte length in UTF-8 (GBK
    has none: every character it holds is two bytes)."""
    return sum(1 for key, target, flags in step_groups(step)[-1]
               if flags & FOR_UTF8 and len(key.encode("utf-8")) != len(target.encode("utf-8")))


def conversion_notes():
    """For each conversion, the phrases of its steps whose first target has
    another length, in UTF-8 and GBK, and the characters in UTF-8."""
    step_counts = {step: counts(step) for step in STEPS}
    lines = ["Of another length, by conversion: phrases in UTF-8 / in GBK, and characters in UTF-8",
             f"(besides {character_counts('Norm')} compatibility ideographs, which every conversion normalizes "
             "to another byte length):"]
    for c in conversions.CONVERSIONS:
        utf8 = sum(step_counts[s][0] for s in c.steps)
        gbk = sum(step_counts[s][1] for s in c.steps)
        chars = sum(character_counts(s) for s in c.steps)
        lines.append(f"  {c.name}: {utf8} / {gbk} phrases, {chars} characters")
    return lines


def first_hash(code, bits):
    """The slot of a first character: as the engine computes it."""
    return ((code * 0x9E3779B1) & 0xFFFFFFFF) >> (32 - bits)


def first_slots(group):
    """FIRSTS of a group (sorted) and its bits."""
    ranges = {}
    for i, (key, _, _) in enumerate(group):
        start, count = ranges.get(ord(key[0]), (i, 0))
        ranges[ord(key[0])] = (start, count + 1)
    bits = 4
    while (1 << bits) < len(ranges) * 2:
        bits += 1
    slots = [0] * (1 << bits)
    for code, (start, count) in ranges.items():
        assert 0 < code < 1 << 21 and start < 1 << 22 and count < 1 << 21
        h = first_hash(code, bits)
        while slots[h]:
            h = (h + 1) & ((1 << bits) - 1)
        slots[h] = code << 43 | start << 21 | count
    return slots, bits


def write_step(path, step):
    groups = step_groups(step)
    codes, index = [], {}

    def place(text):
        # Shares the codes of a text already placed.
        if text not in index:
            index[text] = len(codes)
            codes.extend(ord(c) for c in text)
        return index[text]

    rows = []
    for group in groups:
        rows.append([(place(k), len(k), place(t), len(t), f) for k, t, f in group])
    utf8, gbk = counts(step)
    notes = [f"Step {step} of OpenCC's chains, every length (tables/gen/phrases_resize.py):",
             f"{len(groups) - 1} groups of phrases and one of characters, "
             f"{sum(len(g) for g in groups)} entries, {len(codes)} codes;",
             f"{utf8} phrases change length in UTF-8, {gbk} in GBK."]
    name = f"ResizeStep{step}"
    out = emit.generated_by() + [("// " + n).rstrip() for n in notes]
    out += [f'#include "{HEADER}"', "", "namespace varnu {", "", "namespace {", ""]
    out.append(f"const std::uint32_t kCodes[{max(len(codes), 1)}] = {{")
    for i in range(0, max(len(codes), 1), 12):
        out.append("    " + ",".join("0x%X" % v for v in (codes[i:i + 12] or [0])) + ",")
    out.append("};")
    bits = []
    for g, row in enumerate(rows):
        out.append("")
        out.append(f"const ResizeEntry kGroup{g}[{max(len(row), 1)}] = {{")
        for i in range(0, max(len(row), 1), 4):
            out.append("    " + ",".join("{%d,%d,%d,%d,%d}" % e for e in (row[i:i + 4] or [(0, 0, 0, 0, 0)])) + ",")
        out.append("};")
        slots, slot_bits = first_slots(groups[g])
        bits.append(slot_bits)
        out.append(f"const std::uint64_t kFirsts{g}[{len(slots)}] = {{")
        for i in range(0, len(slots), 6):
            out.append("    " + ",".join("0x%X" % v if v else "0" for v in slots[i:i + 6]) + ",")
        out.append("};")
    out += ["", f"const ResizeGroup kGroups[{len(rows)}] = {{"]
    out += [f"    {{kGroup{g}, {len(row)}, kFirsts{g}, {bits[g]}}}," for g, row in enumerate(rows)]
    out += ["};", "", "}  // namespace", "",
            f"extern const ResizeStep {name} = {{kGroups, {len(rows)}, kCodes}};", "", "}  // namespace varnu", ""]
    emit._write(path, "\n".join(out))


def write_gbk(path):
    decode = [0] * (126 * 191)
    encode = [0] * 65536
    for lead in range(0x81, 0xFF):
        for trail in range(0x40, 0xFF):
            try:
                char = bytes([lead, trail]).decode("gbk")
            except UnicodeDecodeError:
                continue
            assert len(char) == 1 and 0x80 <= ord(char) <= 0xFFFF and char.encode("gbk") == bytes([lead, trail])
            decode[(lead - 0x81) * 191 + trail - 0x40] = ord(char)
            encode[ord(char)] = lead << 8 | trail
    out = emit.generated_by() + [
        "// GBK pairs and code points both ways, by Python's gbk codec (tables/gen/phrases_resize.py).",
        f'#include "{HEADER}"', "", "namespace varnu {", ""]
    out.append("// (lead - 0x81) * 191 + trail - 0x40: the code point, 0 for no character.")
    out.append(f"extern const std::uint16_t GbkToUnicode[{len(decode)}] = {{")
    for i in range(0, len(decode), 16):
        out.append("    " + ",".join("0x%X" % v if v else "0" for v in decode[i:i + 16]) + ",")
    out.append("};")
    out.append("")
    out.append("// A code point of the BMP: its pair, lead << 8 | trail, 0 where GBK lacks it.")
    out.append(f"extern const std::uint16_t UnicodeToGbk[{len(encode)}] = {{")
    for i in range(0, len(encode), 16):
        out.append("    " + ",".join("0x%X" % v if v else "0" for v in encode[i:i + 16]) + ",")
    out += ["};", "", "}  // namespace varnu", ""]
    emit._write(path, "\n".join(out))


def write_all(out):
    steps = list(STEPS)
    for step in steps:
        write_step(os.path.join(out, f"phrase_resize_{step.lower()}_table.cpp"), step)
    write_gbk(os.path.join(out, "phrase_resize_gbk_table.cpp"))
    body = ["// One entry of a group: its key and first target, as offsets into the step's",
            "// codes and lengths in code points, and the encodings it applies in.",
            "struct ResizeEntry {",
            "  std::uint32_t key;",
            "  std::uint8_t key_length;",
            "  std::uint32_t target;",
            "  std::uint8_t target_length;",
            "  std::uint8_t encodings;  // kResizeForUtf8 | kResizeForGbk",
            "};",
            "",
            "// A group's entries, sorted by key: a key before the keys it begins; and by",
            "// first character, 1 << first_bits slots: 0, or code << 43 | the index of",
            "// the first entry that begins with it << 21 | how many do.",
            "struct ResizeGroup {",
            "  const ResizeEntry* entries;",
            "  std::uint32_t count;",
            "  const std::uint64_t* firsts;",
            "  int first_bits;",
            "};",
            "",
            "// A step: its groups, tried in turn (the last holds the characters alone).",
            "struct ResizeStep {",
            "  const ResizeGroup* groups;",
            "  int group_count;",
            "  const std::uint32_t* codes;",
            "};",
            "",
            "// A conversion: the step whose first group cuts the text into segments",
            "// (null: no cut), then its steps, all after the normalization.",
            "struct ResizeConversion {",
            "  const ResizeStep* cut;",
            "  const ResizeStep* steps[2];",
            "  int step_count;",
            "};",
            "",
            f"inline constexpr std::uint8_t kResizeForUtf8 = {FOR_UTF8};",
            f"inline constexpr std::uint8_t kResizeForGbk = {FOR_GBK};",
            f"inline constexpr std::size_t kResizeLongestKey = {LONGEST_KEY};",
            f"inline constexpr std::size_t kResizeLongestTarget = {LONGEST_TARGET};",
            f"inline constexpr int kResizeConversionCount = {len(conversions.CONVERSIONS)};",
            ""]
    body += [f"extern const ResizeStep ResizeStep{step};" for step in steps]
    body += ["extern const std::uint16_t GbkToUnicode[126 * 191];",
             "extern const std::uint16_t UnicodeToGbk[65536];", "",
             "// By VarnuConversion - 1.",
             f"inline constexpr ResizeConversion kResizeConversions[{len(conversions.CONVERSIONS)}] = {{"]
    for c in conversions.CONVERSIONS:
        cut_name = f"&ResizeStep{c.cut}" if c.cut else "nullptr"
        second = f"&ResizeStep{c.steps[1]}" if len(c.steps) > 1 else "nullptr"
        body.append(f"    {{{cut_name}, {{&ResizeStep{c.steps[0]}, {second}}}, {len(c.steps)}}},  // {c.number} {c.name}")
    body.append("};")
    emit.write_header(os.path.join(out, "phrase_resize_tables.h"),
                      ["The tables of VarnuPhrasesTo and VarnuPhrasesUtf8To."] + conversion_notes(),
                      ["<cstddef>", "<cstdint>"], body)
