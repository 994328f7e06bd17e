#!/usr/bin/env python3
"""Derives the traditional and simplified pairs and writes tables/data/tradsimp.txt.

Reads OpenCC's character dictionaries (/usr/share/opencc/*.ocd2, turned into
text with `opencc_dict`), Unihan's variant fields
(/usr/share/unicode/Unihan_Variants.txt.bz2), the hand choices in
tables/data/tradsimp-pins.txt and the pairs listed in tables/data/tradsimp-listed.txt. Needs the
`import` group of tools/install-deps.sh; nothing else in the build does.

Usage: python3 tables/gen/import_tradsimp.py [--check]
  --check  derive and compare with the committed file instead of writing it.
"""

import bz2
import collections
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tradsimp as ts  # noqa: E402

OPENCC = "/usr/share/opencc"
UNIHAN = "/usr/share/unicode/Unihan_Variants.txt.bz2"
PINS = os.path.join(ts.ROOT, "tables", "data", "tradsimp-pins.txt")
DICTS = ("TSCharacters", "STCharacters", "JPVariants", "JPShinjitaiCharacters", "TWVariants",
         "HKVariants", "STPhrases")

CHARS = ts.gbk_characters()
CODE = ts.code_of_char()


# --- reading the data -------------------------------------------------------------


def read_opencc():
    """{name: {key: [values]}} for the dictionaries in DICTS."""
    out = {}
    with tempfile.TemporaryDirectory() as tmp:
        for name in DICTS:
            src = os.path.join(OPENCC, name + ".ocd2")
            dst = os.path.join(tmp, name + ".txt")
            try:
                subprocess.run(["opencc_dict", "-i", src, "-o", dst, "-f", "ocd2", "-t", "text"],
                               check=True, stdout=subprocess.DEVNULL)
            except (OSError, subprocess.CalledProcessError) as e:
                raise SystemExit("import_tradsimp: cannot read %s (%s); run tools/install-deps.sh import"
                                 % (src, e))
            table = {}
            with open(dst, encoding="utf-8") as f:
                for line in f:
                    key, _, values = line.rstrip("\n").partition("\t")
                    table[key] = values.split(" ")
            out[name] = table
    return out


def read_unihan():
    """{field: {char: [(char, tags)]}} of the variant fields."""
    out = collections.defaultdict(dict)
    try:
        f = bz2.open(UNIHAN, "rt", encoding="utf-8")
    except OSError as e:
        raise SystemExit("import_tradsimp: cannot read %s (%s)" % (UNIHAN, e))
    with f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            code, field, values = line.rstrip("\n").split("\t")
            links = []
            for value in values.split(" "):
                point, _, tags = value.partition("<")
                links.append((chr(int(point[2:], 16)), tuple(t.split(":")[0] for t in tags.split(",") if t)))
            out[field][chr(int(code[2:], 16))] = links
    return out


def read_pins(path=PINS):
    """Hand choices: [(table, source, target or None, reason)]. Target None: no pair."""
    pins = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip() if line.lstrip().startswith("#") else line.strip()
            if not line:
                continue
            fields = line.split("\t")
            if len(fields) != 4 or fields[0] not in ("t2s", "s2t", "t2s-", "s2t-"):
                raise SystemExit("%s:%d: expected 'table<TAB>source<TAB>target<TAB>reason'" % (path, number))
            name, source, target, why = fields
            s = CODE.get(source)
            t = None if target == "-" else CODE.get(target)
            if s is None or (target != "-" and t is None):
                raise SystemExit("%s:%d: character not in GBK" % (path, number))
            pins.append((name, s, t, why))
    return pins


# --- derivation ----------------------------------------------------------------------


def hanzi(code):
    return ts.area(code) in ("upper", "lower", "gb2312")


class Derivation:
    def __init__(self, cc, uh, pins):
        self.cc, self.uh, self.pins = cc, uh, pins
        self.st_sources = collections.defaultdict(list)  # traditional -> [simplified keys of ST]
        for s, values in cc["STCharacters"].items():
            for t in values:
                if t != s:
                    self.st_sources[t].append(s)
        # How often STPhrases keeps a simplified character as itself, and how often it
        # converts it, over the phrases whose first conversion keeps their length.
        self.phrase_kept = collections.Counter()
        self.phrase_converted = collections.Counter()
        for simp, values in cc["STPhrases"].items():
            if len(values[0]) == len(simp):
                for a, b in zip(simp, values[0]):
                    (self.phrase_kept if a == b else self.phrase_converted)[a] += 1

    def stands_for_itself(self, char, sources):
        """A BIG5 character with several traditional sources that OpenCC's phrases keep more
        often than they convert (岩 in 岩石, 托 in 托盤): no one of its sources is right for its
        main uses, so it stays. One with a single traditional form gets it back (栗 -> 慄), which
        keeps the two tables mutual."""
        return (len(sources) > 1 and ts.is_big5(CODE[char])
                and self.phrase_kept[char] > self.phrase_converted[char])

    def standard_simplified(self, char):
        """(simplified char, relation) from the standard dictionaries, or None."""
        for t in self.cc["TSCharacters"].get(char, [])[:1]:
            if t != char and t in CODE:
                return t, "TSCharacters"
        for t, _ in self.uh["kSimplifiedVariant"].get(char, []):
            if t != char and t in CODE:
                return t, "kSimplifiedVariant"
        for t in self.st_sources.get(char, []):
            if t in CODE:
                return t, "STCharacters"
        return None

    def variant_links(self, char):
        """Standard forms that a variant form links to, in order of trust."""
        cc, uh = self.cc, self.uh
        for std, values in cc["JPVariants"].items():
            if char in values and std != char:
                yield std, "JPVariants"
        for values in cc["JPShinjitaiCharacters"].get(char, [])[:1]:
            if values != char:
                yield values, "JPShinjitaiCharacters"
        for name in ("TWVariants", "HKVariants"):
            for std, values in cc[name].items():
                if char in values and std != char:
                    yield std, name
        for v, tags in uh["kZVariant"].get(char, []):
            yield v, "kZVariant" + "".join("/" + t for t in tags[:1])
        for v, tags in uh["kSemanticVariant"].get(char, []):
            for tag in ("kMatthews", "kLau"):
                if tag in tags:
                    yield v, "kSemanticVariant/" + tag
                    break
        if not ts.is_big5(CODE[char]):
            # A variant form that BIG5 lacks: a semantic variant that any dictionary attests.
            for v, tags in uh["kSemanticVariant"].get(char, []):
                if tags:
                    yield v, "kSemanticVariant/" + tags[0] + "*"

    def t2s(self):
        raw = {}
        for code, char in CHARS.items():
            if ts.area(code) not in ("upper", "lower"):
                continue
            found = self.standard_simplified(char)
            if found:
                raw[code] = (CODE[found[0]], found[1])
        for code, char in CHARS.items():
            if ts.area(code) not in ("upper", "lower") or code in raw:
                continue
            for linked, how in self.variant_links(char):
                if linked not in CODE or linked == char:
                    continue
                simp = self.standard_simplified(linked)
                if simp:
                    raw[code] = (CODE[simp[0]], "%s+%s" % (how, simp[1]))
                    break
                if ts.area(CODE[linked]) == "gb2312" and not how.endswith("*"):
                    raw[code] = (CODE[linked], how)
                    break
        return raw


    def tw_form(self, char):
        values = self.cc["TWVariants"].get(char)
        return values[0] if values else char

    def unihan_traditional(self, simp):
        return [t for t, _ in self.uh["kTraditionalVariant"].get(simp, []) if t != simp and t in CODE]

    def s2t_candidates(self, simp):
        """Traditional forms of a simplified character: STCharacters' first candidate, its
        Taiwan form first. None when that is the character itself (it stands for itself)."""
        values = self.cc["STCharacters"].get(simp)
        if not values:
            return []
        first = values[0]
        out = []
        for form in (self.tw_form(first), first):
            if form == simp:
                return None
            if form in CODE and form not in out:
                out.append(form)
        # Later candidates only as BIG5 forms, for when the first one is not (镎: 鎿 錼).
        for form in values[1:]:
            if form != simp and form in CODE and ts.is_big5(CODE[form]) and form not in out:
                out.append(form)
        return out

    def big5_semantic_variant(self, char, sources):
        """A BIG5 source that Unihan calls a semantic variant of char (騌 ~ 騣), or None."""
        for v, _ in self.uh["kSemanticVariant"].get(char, []):
            if v in CODE and CODE[v] in sources and ts.is_big5(CODE[v]):
                return CODE[v]
        return None


def settle_t2s(raw, pins, hand):
    """Idempotent t2s: chains followed, pins applied, listed rows cut to their sources."""
    t2s = dict(raw)
    for s, (t, why) in pins.items():
        t2s[s] = (t, "pin: " + why)
    for name, s, t, why in hand:
        if name == "t2s":
            t2s[s] = (t, "hand: " + why)
        elif name == "t2s-":
            t2s.pop(s, None)
    fixed = {s for s in pins} | {s for name, s, _, _ in hand if name == "t2s"}

    def end(code):
        seen = set()
        while code in t2s and code not in seen:
            seen.add(code)
            code = t2s[code][0]
        return code

    for s in list(t2s):
        if s in fixed:
            continue
        t, why = t2s[s]
        e = end(t)
        if e != t:
            t2s[s] = (e, why + " (via %s)" % CHARS[t])
    held = {t for s, (t, _) in t2s.items() if s in fixed}
    for t in held:
        if t in t2s and t not in fixed:
            del t2s[t]
    targets = {t for t, _ in t2s.values()}
    for s in list(t2s):
        if s in targets and s not in fixed:
            del t2s[s]
    for t, (sources, _) in ts.FULL_ROWS.items():
        for s in [s for s, (x, _) in t2s.items() if x == t and s not in sources]:
            del t2s[s]
    for s in list(ts.S2T_ONLY) + [t for t in ts.S2T_ONLY.values() if t not in ts.S2T_ONLY_TARGETS_CHANGED]:
        t2s.pop(s, None)
    for s in list(t2s):
        if t2s[s][0] == s:
            del t2s[s]
    return t2s


def derive_s2t(d, t2s, pins, hand):
    by_t = collections.defaultdict(list)
    for s, (t, _) in t2s.items():
        by_t[t].append(s)
    pinned_targets = {t for t, _ in pins.values()}
    s2t = {}
    for simp, sources in by_t.items():
        found = d.s2t_candidates(CHARS[simp])
        if found is None or d.stands_for_itself(CHARS[simp], sources):
            continue
        cands = [CODE[c] for c in found if CODE[c] in sources]
        how = "STCharacters"
        if not found and not ts.is_big5(simp):
            # OpenCC leaves out a BIG5 character that stands for itself; for one BIG5
            # lacks, Unihan's traditional variant is the next witness.
            cands = [CODE[c] for c in d.unihan_traditional(CHARS[simp]) if CODE[c] in sources]
            how = "kTraditionalVariant"
        if not cands:
            continue
        big5 = [c for c in cands if ts.is_big5(c)]
        if ts.area(simp) in ("upper", "lower") and not big5:
            # A rare simplified form whose traditional forms BIG5 lacks (鲌 -> 鮊): given
            # only when OpenCC and Unihan's kTraditionalVariant name the same form.
            cands = [c for c in cands if CHARS[c] in d.unihan_traditional(CHARS[simp])]
            if not cands:
                continue
            how += "+kTraditionalVariant"
        choice = (big5 or cands)[0]
        if not big5:
            # A BIG5 form of the same word among the character's sources comes first.
            alt = d.big5_semantic_variant(CHARS[choice], sources)
            if alt is not None:
                choice, how = alt, how + "+kSemanticVariant"
        if ts.in_gb2312(choice) and choice not in pinned_targets:
            continue
        if choice in pinned_targets and pins.get(simp, (None,))[0] != choice:
            continue
        if how == "STCharacters" and CHARS[choice] not in d.cc["STCharacters"].get(CHARS[simp], []):
            how = "STCharacters+TWVariants"
        s2t[simp] = (choice, how)
    for s, (t, why) in pins.items():
        s2t[s] = (t, "pin: " + why)
    keep = list(ts.S2T_UNCHANGED) + list(ts.JP_SHARED)
    keep += [t for t, (_, chosen) in ts.FULL_ROWS.items() if chosen is None]
    keep += [s for s in ts.S2T_NOT_TO_BIG5 if s in s2t and ts.is_big5(s2t[s][0])]
    for s in keep:
        s2t.pop(s, None)
    targets = {t for t, _ in s2t.values()}
    for s in list(s2t):
        if s in targets and s not in pins:
            del s2t[s]
    for name, s, t, why in hand:
        if name == "s2t":
            s2t[s] = (t, "hand: " + why)
        elif name == "s2t-":
            s2t.pop(s, None)
    for s in list(s2t):
        if s2t[s][0] == s:
            del s2t[s]
    return s2t


def write(path, t2s, s2t):
    lines = [
        "# Traditional and simplified pairs of GbkTradToSimpTable (t2s) and GbkSimpToTradTable (s2t).",
        "# Written by `python3 tables/gen/import_tradsimp.py` from OpenCC's and Unihan's data; reviewed",
        "# and committed. Read by tables/gen/tradsimp.py. Every code not listed maps to itself.",
        "# table<TAB>source<TAB>target<TAB>source char<TAB>target char<TAB>why (relation, pin or hand choice)",
    ]
    for name, table in (("t2s", t2s), ("s2t", s2t)):
        for s in sorted(table):
            t, why = table[s]
            lines.append("%s\t%04X\t%04X\t%s\t%s\t%s" % (name, s, t, CHARS[s], CHARS[t], why))
    text = "\n".join(lines) + "\n"
    return text


def main():
    check = "--check" in sys.argv[1:]
    cc, uh, hand = read_opencc(), read_unihan(), read_pins()
    d = Derivation(cc, uh, hand)
    t2s = settle_t2s(d.t2s(), ts.pinned_t2s(), hand)
    s2t = derive_s2t(d, t2s, ts.pinned_s2t(), hand)
    text = write(ts.DATA, t2s, s2t)
    if check:
        with open(ts.DATA, encoding="utf-8") as f:
            if f.read() != text:
                raise SystemExit("import_tradsimp: %s differs from what the data give" % ts.DATA)
        return
    with open(ts.DATA, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    print("import_tradsimp: wrote %d t2s and %d s2t pairs to %s" % (len(t2s), len(s2t), ts.DATA))


if __name__ == "__main__":
    main()
