"""The phrase section of tables/REMAPPINGS.md: what each step table of
VarnuPhrases and VarnuPhrasesUtf8 writes where OpenCC's first target does not
fit in place.

Each step is read from OpenCC's dictionaries as tables/gen/phrases.py reads
them (its CONVERSIONS and read_dict), and computed here on its own: OpenCC's
phrases and characters with their first targets, and what the table keeps of
them. A phrase that does not fit is left out, so where it would have applied
the longest phrase that fits wins, else the characters alone; "written
instead" is that reading of the phrase standing alone. A character whose
target does not fit takes the first later dictionary's target that fits, else
stays. bench/phrases_fallbacks.py counts the same cases on the corpora.
"""

import unicodedata

import conversions
from phrases import CONVERSIONS, FIRST_STEPS, read_dict

ENCODINGS = [("utf-8", "UTF-8"), ("gbk", "GBK")]

# The steps of each conversion, as VarnuPhrases runs them (tables/phrase_chains.h).
CHAINS = {c.name: list(conversions.in_place_steps(c)) for c in conversions.CONVERSIONS}

# Kinds of fallback: (key, label in the summary, title, reason). A phrase
# falls into the first of the phrase kinds that holds.
NEVER = ("never", "phrases: source not in GBK", "phrases whose source GBK cannot hold",
         "They never occur in GBK text, so nothing falls back; counted only.")
COMPAT = ("compat-phrase", "phrases: a compatibility ideograph", "phrases that hold a compatibility ideograph",
          "OpenCC's normalization replaces the ideograph before the step, so it never matches; counted only.")
CHARS = ("chars", "phrases: another number of characters", "phrases whose target has another number of characters",
         "The text would grow or shrink.")
LACKS = ("lacks", "phrases: a target character GBK lacks", "phrases whose target holds a character GBK lacks",
         "GBK text cannot hold the target.")
BYTES = ("bytes", "phrases: another byte length", "phrases whose target has another byte length",
         "As many characters, but one of another length in the encoding: in UTF-8 a four-byte extension "
         "character for a three-byte one, in both a letter for a hanzi (丁肝 → D肝).")
CHARACTER = ("character", "characters: target does not fit", "characters whose target does not fit",
             "Alone, a character takes the first target that fits in the dictionaries' order (one-character "
             "phrases first), else stays.")
NORMAL = ("normal", "characters: compatibility ideograph not normalized",
          "compatibility ideographs whose normal form has another UTF-8 byte length",
          "OpenCC's normalization before the step would write their normal form (and the step convert it); "
          "the table keeps them as they are.")
PHRASE_KINDS = [NEVER, COMPAT, CHARS, LACKS, BYTES]
KINDS = PHRASE_KINDS + [CHARACTER, NORMAL]
COUNT_ONLY = {NEVER[0], COMPAT[0]}


def _encoded(text, codec):
    try:
        return text.encode(codec)
    except UnicodeEncodeError:
        return None


def _fits(source, target, codec):
    a, b = _encoded(source, codec), _encoded(target, codec)
    return a is not None and b is not None and len(source) == len(target) and len(a) == len(b)


def _phrase_kind(source, target, codec, normal):
    """The kind of a phrase that does not fit, or None when it fits."""
    if _fits(source, target, codec):
        return None
    if _encoded(source, codec) is None:
        return NEVER[0]
    if any(c in normal for c in source):
        return COMPAT[0]
    if len(source) != len(target):
        return CHARS[0]
    if _encoded(target, codec) is None:
        return LACKS[0]
    return BYTES[0]


class Step:
    """One step on one encoding.

    opencc, kept: {phrase: first target}, the phrases of two characters or
    more that OpenCC reads, and those the table keeps. opencc_alone, alone:
    {character: what it writes} when not itself, in OpenCC and in the table.
    left_out: [(phrase, target, kind)] in dictionary order; counted: {kind:
    count} of the phrases that never match. characters: [(character, OpenCC's
    target, written, kind, the dictionary written from or None).
    """

    def __init__(self, conversion, codec):
        self.conversion, self.codec = conversion, codec
        phrase_dicts, char_dicts = CONVERSIONS[conversion]
        normal = {s: t[0] for s, t in read_dict("CJK_Compatibility_Ideographs")} if conversion in FIRST_STEPS else {}
        self.normal = normal
        self.opencc, self.kept, self.left_out, self.counted = {}, {}, [], {}
        alone_dicts = []
        earlier_kept, earlier_all = set(), set()
        for group in phrase_dicts:
            merged = {}
            for name in group:
                for source, targets in read_dict(name):
                    merged.setdefault(source, targets[0])
            kept = {}
            for source, target in merged.items():
                # A later group's phrase that an earlier one begins is never
                # reached: the earlier one matches there and wins.
                shadowed = any(source[:n] in earlier_all for n in range(1, len(source) + 1))
                kind = _phrase_kind(source, target, codec, normal) if len(source) > 1 else None
                if len(source) > 1 and not shadowed and not any(c in normal for c in source):
                    self.opencc[source] = target
                if kind in COUNT_ONLY:
                    self.counted[kind] = self.counted.get(kind, 0) + 1
                elif kind:
                    self.left_out.append((source, target, kind))
                # The table leaves out only a later phrase that an earlier one
                # it keeps begins.
                elif not any(source[:n] in earlier_kept for n in range(1, len(source) + 1)):
                    kept[source] = target
            earlier_kept |= {s for s, t in kept.items() if _fits(s, t, codec)}
            earlier_all |= set(merged)
            for source, target in kept.items():
                if len(source) > 1 and any(c in normal for c in source):
                    self.counted[COMPAT[0]] = self.counted.get(COMPAT[0], 0) + 1
                elif len(source) > 1:
                    self.kept[source] = target
            alone_dicts.append((" ∪ ".join(group) + "'s one-character phrases",
                                {s: t for s, t in kept.items() if len(s) == 1}))
        alone_dicts += [(name, {s: t[0] for s, t in read_dict(name)}) for name in char_dicts]
        self._characters(alone_dicts, normal)

    def _characters(self, alone_dicts, normal):
        codec = self.codec
        sources = set(normal)
        for _, d in alone_dicts:
            sources.update(d)
        self.alone, self.opencc_alone, self.characters = {}, {}, []
        for source in sorted(sources):
            if _encoded(source, codec) is None:
                continue
            norm = normal.get(source, source)
            base = norm if _fits(source, norm, codec) else source
            candidates = [(name, d[base]) for name, d in alone_dicts if base in d]
            via, written = next(((n, t) for n, t in candidates if _fits(source, t, codec)), (None, base))
            first = [d[norm] for _, d in alone_dicts if norm in d]
            target = first[0] if first else norm
            if written != source:
                self.alone[source] = written
            if target != source:
                self.opencc_alone[source] = target
            if written != target:
                kind = NORMAL[0] if base != norm else CHARACTER[0]
                self.characters.append((source, target, written, kind, via))

    def read(self, text, phrases, alone):
        """Maximal forward matching of `text` with `phrases`, each character
        else as `alone` says: the segments, as (start, end, written)."""
        longest = max((len(s) for s in phrases), default=1)
        out, i = [], 0
        while i < len(text):
            for n in range(min(longest, len(text) - i), 1, -1):
                if text[i:i + n] in phrases:
                    out.append((i, i + n, phrases[text[i:i + n]]))
                    i += n
                    break
            else:
                out.append((i, i + 1, alone.get(text[i], text[i])))
                i += 1
        return out

    def written(self, text):
        """What the table writes for `text`, read alone."""
        return "".join(w for _, _, w in self.read(text, self.kept, self.alone))

    def counts(self):
        out = dict(self.counted)
        for _, _, kind in self.left_out:
            out[kind] = out.get(kind, 0) + 1
        for c in self.characters:
            out[c[3]] = out.get(c[3], 0) + 1
        return out


# --- the page -----------------------------------------------------------------------------


def _show(char):
    if unicodedata.category(char) in ("Zs", "Cc", "Co") or char in "|`*_\\<>[]#":
        return "U+%04X" % ord(char)
    return char


def _text(text):
    return "".join(_show(c) for c in text)


def _code(char):
    return f"U+{ord(char):04X} {_show(char)}"


def _serves(step):
    alone = [c for c, steps in CHAINS.items() if steps == [step]]
    first = [c for c, steps in CHAINS.items() if len(steps) > 1 and steps[0] == step]
    second = [c for c, steps in CHAINS.items() if len(steps) > 1 and steps[1] == step]
    parts = []
    if alone:
        parts.append(", ".join(alone) + " alone")
    if first:
        parts.append("first in " + ", ".join(f"{c} ({' then '.join(CHAINS[c])})" for c in first))
    if second:
        parts.append("second in " + ", ".join(f"{c} ({' then '.join(CHAINS[c])})" for c in second))
    return "; ".join(parts)


def _dictionaries(step):
    phrase_dicts, char_dicts = CONVERSIONS[step]
    groups = [" ∪ ".join(g) for g in phrase_dicts]
    text = ""
    if groups:
        text = "phrases " + ", then ".join(groups) + "; "
    text += "characters " + ", then ".join(char_dicts)
    if step in FIRST_STEPS:
        text = "after OpenCC's normalization (CJK_Compatibility_Ideographs), " + text
    text += "."
    if "TSCharactersExt" in char_dicts:
        text += (" OpenCC marks TSCharactersExt `may_output_tofu`: its command reads it only with "
                 "`--include-tofu-risk-dictionaries`, and without it writes TSCharacters' target, as the table "
                 "does for the characters below that TSCharacters gives themselves.")
    return text


def _fold(lines):
    if len(lines) > 42 or sum(len(line) for line in lines) > 800:
        return ["<details><summary>the list</summary>", ""] + lines + ["", "</details>"]
    return lines


def _encodings(steps, pick):
    """[(item, 'UTF-8, GBK')]: items of both encodings, in order, merged."""
    order, where = [], {}
    for codec, name in ENCODINGS:
        for item in pick(steps[codec]):
            if item not in where:
                order.append(item)
                where[item] = []
            where[item].append(name)
    return [(item, ", ".join(where[item])) for item in order]


def _count_text(counts):
    return ", ".join(f"{name} {counts[codec]:,}" for codec, name in ENCODINGS if counts[codec])


def _where(where):
    return {"UTF-8, GBK": "in UTF-8 and GBK", "UTF-8": "in UTF-8 only", "GBK": "in GBK only"}[where]


def _character_lines(step, steps, key):
    items = _encodings(steps, lambda s: [(c, t, w, v) for c, t, w, k, v in s.characters if k == key])
    show = _code if step == "Norm" else _show
    groups = {}  # (where, dictionary that gives the character itself): ["c → t"]
    other = []
    for (c, t, w, via), where in items:
        if w == c:
            groups.setdefault((where, via), []).append(f"{show(c)} → {_code(t) if step == 'Norm' else _text(t)}")
        else:
            other.append((c, t, w, where))
    out = []
    for (where, via), shown in groups.items():
        how = f"{via} gives the character itself, so it stays" if via else "each stays"
        body = [f"{len(shown):,} {_where(where)}, {how}: " + ", ".join(shown)]
        out += _fold(body) + [""]
    if other:
        body = ["| Character | OpenCC writes | Written instead | In |", "|---|---|---|---|"]
        body += [f"| {_code(c)} | {_code(t) if len(t) == 1 else _text(t)} | {_code(w)} | {where} |"
                 for c, t, w, where in other]
        out += _fold(body) + [""]
    return out


def _step_lines(step, steps):
    lines = [f"### `{step}`: {_serves(step)}", "", f"OpenCC's dictionaries: {_dictionaries(step)}", ""]
    any_listed = False
    for key, _, title, reason in KINDS:
        counts = {codec: steps[codec].counts().get(key, 0) for codec, _ in ENCODINGS}
        if not any(counts.values()):
            continue
        any_listed = True
        lines += [f"**{title}** ({_count_text(counts)}). {reason}", ""]
        if key in COUNT_ONLY:
            continue
        if key == NORMAL[0] and step != "Norm":
            lines += ["They are the characters of `Norm` below.", ""]
            continue
        if key == CHARACTER[0]:
            lines += _character_lines(step, steps, key)
            continue
        items = _encodings(steps, lambda s: [(p, t, s.written(p)) for p, t, k in s.left_out if k == key])
        body = ["| Phrase | OpenCC writes | Written instead | In |", "|---|---|---|---|"]
        body += [f"| {_text(p)} | {_text(t)} | {_text(w)} | {where} |" for (p, t, w), where in items]
        lines += _fold(body) + [""]
    if not any_listed:
        lines += ["Every phrase and character fits in both encodings.", ""]
    return lines


def lines():
    """The section of the page, as lines."""
    steps = {step: {codec: Step(step, codec) for codec, _ in ENCODINGS} for step in CONVERSIONS}
    kinds = [k for k in KINDS if any(steps[s][c].counts().get(k[0]) for s in steps for c, _ in ENCODINGS)]
    out = ["## Phrase conversions, `VarnuPhrases` and `VarnuPhrasesUtf8`", "",
           "Each phrase conversion is one or two steps, each a table made from OpenCC's dictionaries "
           "(tables/gen/phrases.py): at each position the longest phrase wins and writes its first "
           "target, else the character alone. Where that target does not fit in place (another number of "
           "characters, another byte length, or in GBK a character GBK lacks), the phrase is left out, so the "
           "longest phrase that fits wins there, else the characters alone; the column *Written instead* is that "
           "reading of the phrase standing alone (in running text the phrase before can end inside it). A "
           "character whose target does not fit takes the next dictionary's target that fits, else stays. "
           "OpenCC's normalization comes first in every conversion, over the whole text. s2tw, s2hk and s2twp "
           "(by the phrases of `S2t`) and tw2s, hk2s and tw2sp (by those of `T2s`) are cut into OpenCC's "
           "segments first, each step converting inside each segment; a phrase left out still cuts there. "
           "bench/phrases_fallbacks.py counts how often these occur in the corpora.",
           "",
           "Each cell gives UTF-8 / GBK.",
           "",
           "| Step | Conversions | " + " | ".join(label for _, label, _, _ in kinds) + " |",
           "|---|---|" + "---|" * len(kinds)]
    for step in CONVERSIONS:
        cells = []
        for key, *_ in kinds:
            cells.append(" / ".join(f"{steps[step][codec].counts().get(key, 0):,}" for codec, _ in ENCODINGS))
        served = ", ".join(c for c, chain in CHAINS.items() if step in chain)
        out.append(f"| `{step}` | {served} | " + " | ".join(cells) + " |")
    out.append("")
    for step in CONVERSIONS:
        out += _step_lines(step, steps[step])
    return out
