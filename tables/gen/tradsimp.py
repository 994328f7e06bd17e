"""The traditional and simplified pairs: load, check and report.

`build()` reads tables/data/tradsimp.txt (written by import_tradsimp.py and
committed) and returns (t2s, s2t): dicts {source code: target code} of 16-bit
GBK codes, lead byte high, holding the non-identity cells only. It stops with
a message naming the rule or pair that does not hold, and prints every count
of the two tables, expected against got.

Needs Python alone: the code pages come from its codecs.
"""

import collections
import functools
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import codepages as cp  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "tables", "data", "tradsimp.txt")

# --- areas of the grid ---------------------------------------------------------


def area(code):
    """'upper', 'lower', 'gb2312', 'symbol' or 'user' for a GBK code with a cell."""
    lead, trail = code >> 8, code & 0xFF
    if lead <= 0xA0:
        return "upper"
    if trail <= 0xA0:
        if lead in (0xA8, 0xA9):
            return "symbol"
        return "user" if lead <= 0xA7 else "lower"
    if lead <= 0xA9:
        return "symbol"
    if lead <= 0xAF or lead >= 0xF8:
        return "user"
    return "gb2312"


@functools.lru_cache(maxsize=None)
def gbk_characters():
    """{code: char} for the 21,791 codes that CP936 assigns."""
    out = {}
    for cell in range(cp.GBK_CELLS):
        code = cp.gbk_code(cell)
        char = cp.gbk_char(code)
        if char is not None:
            out[code] = char
    return out


@functools.lru_cache(maxsize=None)
def code_of_char():
    return {char: code for code, char in gbk_characters().items()}


def in_gb2312(code):
    return cp.gb2312_char(code) is not None


def is_big5(code):
    """True when CP950 encodes the character of this GBK code (outside 0xC6A1..0xC8FE)."""
    char = gbk_characters().get(code)
    if char is None:
        return False
    # The reserved block is a run of codes, not a rectangle of lead and trail bytes.
    return any(not 0xC6A1 <= b <= 0xC8FE for b in cp.cp950_codes_of(char))


def show(code):
    char = gbk_characters().get(code, "?")
    return "%s 0x%04X" % (char, code)


# --- pairs the tables must hold exactly -------------------------------------------

T2S_SYMBOLS = {
    0xA1B2: 0xA3DB, 0xA1B3: 0xA3DD, 0xA1B8: 0xA1AE, 0xA1B9: 0xA1AF, 0xA1BA: 0xA1B0,
    0xA1BB: 0xA1B1, 0xA96F: 0xA3AC, 0xA970: 0xA1A2, 0xA971: 0xA1A3, 0xA972: 0xA3BB,
    0xA973: 0xA3BA, 0xA974: 0xA3BF, 0xA975: 0xA3A1,
}
S2T_SYMBOLS = {0xA1AE: 0xA1B8, 0xA1AF: 0xA1B9, 0xA1B0: 0xA1BA, 0xA1B1: 0xA1BB}

# The only GB2312 hanzi that traditional-to-simplified changes.
T2S_GB2312 = {
    0xBCEF: 0xBCEE, 0xC7AC: 0xB8C9, 0xD6F8: 0xD7C5, 0xD8C1: 0xC6E4, 0xD9DA: 0xCDAC,
    0xDAA1: 0xE4C1, 0xDAD1: 0xD7C9, 0xDBE2: 0xC2A2, 0xDFA1: 0xD5DB, 0xE1E1: 0xBAF3,
    0xE1E7: 0xD5F7, 0xE2B7: 0xBBEF, 0xE2C5: 0xD3E0, 0xE4C9: 0xC9F2, 0xE5B8: 0xC4FE,
    0xE9B0: 0xBED8, 0xECAE: 0xECAD, 0xECB6: 0xD3DA, 0xEFF1: 0xD6D3, 0xF3E9: 0xC7AF,
    0xF6C5: 0xB3F0, 0xF6F3: 0xF6D3, 0xF7E1: 0xC3B4,
}

# Variant codes that both tables send to the same standard character.
BOTH_TO_STANDARD = {
    0x81DD: 0xBBB2, 0x8746: 0xBAF4, 0x999E: 0xB5CA, 0xB670: 0xBEAC, 0xB74D: 0xBDD5,
    0xBB7A: 0xEFF5, 0xBE8B: 0xF1D9, 0xD88E: 0xE2B5, 0xF382: 0xF7D5,
}
# Simplified variants folded into another simplified character by t2s, given
# their traditional form by s2t: source: (t2s target, s2t target).
FOLDED_VARIANTS = {
    0x9DC2: (0xC2B1, 0x9E5A), 0xD79F: (0xC9F3, 0xD77D), 0xDAD1: (0xD7C9, 0xD64A),
    0xE2C5: (0xD3E0, 0xF04E), 0xEF72: (0xD1EF, 0xEF5E), 0xF6C5: (0xB3F0, 0xD787),
    0xF6F3: (0xF6D3, 0xF654),
}
# Codes that t2s leaves alone and s2t changes.
S2T_ONLY = {
    0x8D4E: 0x8E47, 0xAF7D: 0xAF94, 0xB3C1: 0xC9F2, 0xC088: 0xBF5A, 0xD86B: 0xD872,
    0xD9DB: 0xD9E0, 0xDFE5: 0xDFB8, 0xE0E8: 0xC5FC, 0xE1AE: 0x8E53, 0xE6B1: 0x8A67,
    0xEBEF: 0xEC74, 0xEFE0: 0xE69B, 0xF0A0: 0xF06B, 0xF1B3: 0xC54A, 0xF5C5: 0xDB95,
    0xF79B: 0xF684, 0xFB61: 0xF892,
}
# ... and the two of their targets that t2s does change.
S2T_ONLY_TARGETS_CHANGED = {0xBF5A: 0xBF41, 0xE69B: 0xD0FD}

# Simplified characters whose traditional form is one BIG5 lacks: s: (chosen, passed over).
NON_BIG5_CHOICES = {
    0xD79B: (0xD44B, 0x864D), 0x8CC1: (0x8CC8, 0x8CDA), 0xCFC7: (0xE576, 0x967D),
    0xF0FC: (0xAF9C, 0xAF9B), 0xE7B4: (0xBE79, 0xECA0), 0xDDBB: (0xC94F, 0xC994),
    0xEAE5: (0xD97D, 0xFD56), 0xE947: (0xE761, 0xE541), 0xF0CB: (0xFA5D, 0xFA5C),
}

# Simplified characters with every source of t2s, and what s2t gives (None: unchanged).
FULL_ROWS = {
    0xB7A2: ((0x8F91, 0xB06B, 0xB06C, 0xF38A, 0xF38C), 0xB06C),
    0xB8C9: ((0x8171, 0x8178, 0x8ED6, 0x986F, 0xC7AC), 0xC7AC),
    0xC0EF: ((0xD159, 0xD165), 0xD165),
    0xD6D3: ((0xE27B, 0xE652, 0xE78A, 0xEFF1), 0xE652),
    0xC0FA: ((0x858D, 0x95B7, 0x95D1, 0x9A73, 0x9A76), 0x9A76),
    0xCCA8: ((0x9985, 0xC55F, 0xEF55), 0xC55F),
    0xD4E0: ((0xC4A0, 0xC54B, 0xF376), 0xF376),
    0xBCEE: ((0x8941, 0xB49A, 0xBCEF, 0xFB78, 0xFB79, 0xFB7B, 0xFB7C), 0xFB7C),
    0xBAF3: ((0xE1E1,), 0xE1E1),
    0xC3E6: ((0x82C1, 0xEC72, 0xFBA0, 0xFC49, 0xFC4D), None),
    0xD6BB: ((0xB56F, 0xD07D, 0xEB62), None),
    0xB7B6: ((0xB9A0,), None),
}

# The only targets of s2t with two sources.
TWO_SOURCE_TARGETS = {0xF04E: (0xD3E0, 0xE2C5), 0xD64A: (0xD7C9, 0xDAD1), 0xF654: (0xF6D3, 0xF6F3)}

# Single pairs named as examples.
T2S_EXAMPLES = {
    0xB06B: 0xB7A2, 0x9A72: 0xCBEA, 0xF16C: 0xC7FD, 0x87DF: 0xBBD8, 0x8265: 0x81BC,
    0x847D: 0x8469, 0x864D: 0xD79B, 0xF38C: 0xB7A2, 0xB9A0: 0xB7B6, 0xEB62: 0xD6BB,
    0xFC49: 0xC3E6, 0xF3A0: 0xCBC9, 0xD175: 0xD6C6,
    # The first cells either side of the trail byte 0x7F: 亊 -> 事, 亐 -> 于.
    0x817E: 0xCAC2, 0x8180: 0xD3DA,
}
S2T_EXAMPLES = {
    0xB8C9: 0xC7AC, 0xBAF3: 0xE1E1, 0xD3DA: 0xECB6, 0xD7C5: 0xD6F8,
    0xC7A5: 0xE254, 0xCFC7: 0xE576, 0xD2CD: 0x8FA5,
    # GBK to BIG5 reaches BIG5 through these; GBK to Shift-JIS retries with them.
    0xB9FA: 0x87F8, 0xB3C2: 0xEA90, 0xBAE3: 0x9061, 0xB0AE: 0x90DB, 0xB3A4: 0xE94C,
    0xD8CB: 0x8F50, 0x86AA: 0x87D3,
}
S2T_UNCHANGED = (0xB7B6, 0xD6BB, 0xC3E6, 0xCBC9, 0xD6C6, 0xB0A1)

# GBK to BIG5: the traditional form that its step 4 takes (GBK code: BIG5 code).
S2T_BY_BIG5 = {
    0xB3C5: 0xBCB5, 0xD0C6: 0xC65D, 0xD3C7: 0xBC7E, 0xD4E0: 0xC5BC, 0xD6A4: 0xC3D2,
    0xD6D3: 0xC1E9, 0xDBCF: 0xDD57, 0xECF2: 0xF2A5,
}
# GBK to BIG5: BIG5 characters that s2t still changes (U+5E76, U+5382, U+513F, quotes).
S2T_CHANGES_BIG5 = (0xB2A2, 0xB3A7, 0xB6F9, 0xBAE3, 0xA1AE, 0xA1AF, 0xA1B0, 0xA1B1)
# GBK to BIG5: characters BIG5 lacks whose s2t form BIG5 lacks too (or none).
S2T_NOT_TO_BIG5 = (0xB0C2, 0xBCEF, 0xC0FC, 0xC8FE, 0xE1CE, 0xE4C9, 0xEEB4, 0xEFF1, 0xF6D1, 0xF7E1)
# GBK to BIG5: simplified characters whose s2t form is a BIG5 character (the
# cell still holds the filler; 0x9A53, 0xA3FE and 0xA6E4 are BIG5 themselves).
S2T_TO_BIG5 = tuple(int(x, 16) for x in """
818F 81BD 84D6 85A5 85A6 8679 867C 86A9 86AA 86AE 8746 89D7 8B4F 8B80 8D81 9783 9786 97D6
999E 9B6D AA41 AB5F AB60 AB6F AB9A AC51 AC9E AF53 B25A B36E B37D B37E B394 B56C B574 B670
B68C B74D B796 B959 B96F B982 BA5D BB7A BE8B C048 C080 C081 C082 C083 C084 C085 C087 C088
C08A C199 C19A C44E C548 C751 C752 C85B CA95 CD4A CE85 CF5D D084 D142 D25B D39D D480 D79A
D79C D79D D79E D79F D7A0 D86B D88E D8CB DA50 DA51 DA52 DA53 DA57 DAB0 DB51 DDA1 DDB2 DDF6
DE61 DE62 DE63 DE64 DFC3 DFC4 DFE5 E09F E0E8 E1AE E2AC E3D2 E6B1 E7AA E7D6 E895 E897 E899
E89A E89B E89C E89D E89E E89F E8A0 E940 E942 E943 E944 E945 E946 E948 E949 E94A E94B EA5C
EA5D EA5E EA5F EA60 EA61 EBEF ECC1 ED82 EDF6 EF46 EF4A EF4B EF72 EF73 EF74 EF75 EF76 EFD0
F097 F098 F09D F09E F0CD F140 F141 F1B3 F2A3 F352 F353 F354 F355 F356 F358 F359 F35A F382
F4CC F4CF F4D0 F6D3 F6D9 F781 F783 F785 F787 F78B F78E F790 F792 F795 F796 F79C F79E F840
FB5C FB5D FB5E FB5F FB60 FB62 FB66 FB67 FB68 FB69 FB6A FB6B FB6C FB6D FB6E FB6F FB70 FB72
FB73 FC64 FD86 FD87""".split())

# GBK to Shift-JIS substitutes a Japanese form for these; the traditional ones
# are what s2t gives for the simplified ones, and the shared ones s2t leaves.
JP_SIMPLIFIED_TO_TRAD = {
    0xCEE2: 0x85C7, 0xB2A7: 0xC08F, 0xBBA7: 0x91F4, 0xBEF8: 0xBD5E, 0xC0FA: 0x9A76,
    0xC1AD: 0xE7A0, 0xC6F4: 0x86A2, 0xCBB5: 0xD566, 0xCBEA: 0x9A71, 0xD3E9: 0x8ACA,
    0xD4B5: 0xBE89, 0xD6DA: 0xB18A,
}
JP_SHARED = (0xB2BD, 0xB2E9, 0xBCA7, 0xBFCA, 0xC0A6, 0xC3BF, 0xC9A6, 0xC9E6, 0xCADD,
             0xCDCC, 0xCEDB, 0xD6B5)


def big5_to_gbk(big5):
    return code_of_char()[cp.cp950_char(big5)]


def pinned_t2s():
    """{source: target} of every t2s pair fixed above, with the reason."""
    pins = {}

    def put(s, t, why):
        pins.setdefault(s, (t, why))

    for s, t in T2S_SYMBOLS.items():
        put(s, t, "listed symbol pair")
    for s, t in T2S_GB2312.items():
        put(s, t, "listed GB2312 source")
    for s, t in BOTH_TO_STANDARD.items():
        put(s, t, "listed variant sent to the standard form by both tables")
    for s, (t, _) in FOLDED_VARIANTS.items():
        put(s, t, "listed simplified variant folded into another")
    for s, t in S2T_ONLY_TARGETS_CHANGED.items():
        put(s, t, "listed: s2t target that t2s simplifies")
    for t, (chosen, other) in NON_BIG5_CHOICES.items():
        put(chosen, t, "listed non-BIG5 traditional choice")
        put(other, t, "listed candidate passed over")
    for t, (sources, _) in FULL_ROWS.items():
        for s in sources:
            put(s, t, "listed full row of %s" % show(t))
    for t, sources in TWO_SOURCE_TARGETS.items():
        pass  # their t2s side is listed with the folded variants
    for s, t in T2S_EXAMPLES.items():
        put(s, t, "listed example")
    for s, t in JP_SIMPLIFIED_TO_TRAD.items():
        put(t, s, "traditional source of the Japanese variant list")
    for s, b in S2T_BY_BIG5.items():
        put(big5_to_gbk(b), s, "traditional form GBK to BIG5 takes")
    for s, t in S2T_EXAMPLES.items():
        if t not in (0xF04E, 0xD64A, 0xF654):
            put(t, s, "source of a listed s2t pair")
    return pins


def pinned_s2t():
    pins = {}

    def put(s, t, why):
        pins.setdefault(s, (t, why))

    for s, t in S2T_SYMBOLS.items():
        put(s, t, "listed symbol pair")
    for s, t in BOTH_TO_STANDARD.items():
        put(s, t, "listed variant sent to the standard form by both tables")
    for s, (_, t) in FOLDED_VARIANTS.items():
        put(s, t, "listed simplified variant given its traditional form")
    for s, t in S2T_ONLY.items():
        put(s, t, "listed code only s2t changes")
    for s, (chosen, _) in NON_BIG5_CHOICES.items():
        put(s, chosen, "listed non-BIG5 traditional choice")
    for s, (_, chosen) in FULL_ROWS.items():
        if chosen is not None:
            put(s, chosen, "listed full row")
    for t, sources in TWO_SOURCE_TARGETS.items():
        for s in sources:
            put(s, t, "listed two-source target")
    for s, t in S2T_EXAMPLES.items():
        put(s, t, "listed example")
    for s, t in JP_SIMPLIFIED_TO_TRAD.items():
        put(s, t, "traditional form of the Japanese variant list")
    for s, b in S2T_BY_BIG5.items():
        put(s, big5_to_gbk(b), "traditional form GBK to BIG5 takes")
    return pins


# --- loading ----------------------------------------------------------------------


def load(path=DATA):
    """(t2s, s2t) from the data file; a bad line stops the build."""
    tables = {"t2s": {}, "s2t": {}}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            try:
                name, source, target = fields[0], int(fields[1], 16), int(fields[2], 16)
                table = tables[name]
            except (IndexError, KeyError, ValueError):
                raise SystemExit("%s:%d: not a pair line: %r" % (path, number, line))
            if source in table:
                raise SystemExit("%s:%d: %s source 0x%04X given twice" % (path, number, name, source))
            chars = gbk_characters()
            if len(fields) < 5 or fields[3] != chars.get(source) or fields[4] != chars.get(target):
                raise SystemExit("%s:%d: characters do not match the codes" % (path, number))
            table[source] = target
    return tables["t2s"], tables["s2t"]


# --- rules --------------------------------------------------------------------------


def sources_by_target(table):
    out = collections.defaultdict(list)
    for s, t in table.items():
        out[t].append(s)
    return out


def rule_failures(t2s, s2t):
    """Every broken rule or listed pair, as messages."""
    bad = []
    chars = gbk_characters()
    for name, table in (("t2s", t2s), ("s2t", s2t)):
        for s, t in table.items():
            if s == t:
                bad.append("%s: identity pair %s held as a pair" % (name, show(s)))
            if s not in chars:
                bad.append("%s: source 0x%04X has no character (must stay unchanged)" % (name, s))
            if t not in chars:
                bad.append("%s: target 0x%04X of %s is no character" % (name, t, show(s)))
            if t in table:
                bad.append("%s: not idempotent: %s -> %s -> %s" % (name, show(s), show(t), show(table[t])))

    def expect(name, table, s, t):
        got = table.get(s, s)
        if got != t:
            bad.append("%s: %s must give %s, gives %s" % (name, show(s), show(t), show(got)))

    for s, (t, why) in pinned_t2s().items():
        expect("t2s (%s)" % why, t2s, s, t)
    for s, (t, why) in pinned_s2t().items():
        expect("s2t (%s)" % why, s2t, s, t)
    for s in S2T_ONLY:
        expect("t2s (listed code only s2t changes)", t2s, s, s)
        t = S2T_ONLY[s]
        expect("t2s (target of a code only s2t changes)", t2s, t, S2T_ONLY_TARGETS_CHANGED.get(t, t))
    for s in S2T_UNCHANGED + JP_SHARED:
        expect("s2t (listed unchanged)", s2t, s, s)

    # Symbol rows: only the listed pairs.
    for name, table, listed in (("t2s", t2s, T2S_SYMBOLS), ("s2t", s2t, S2T_SYMBOLS)):
        for s in table:
            if area(s) == "symbol" and s not in listed:
                bad.append("%s: symbol %s changes but is not a listed symbol pair" % (name, show(s)))
    for s in t2s:
        if area(s) == "gb2312" and s not in T2S_GB2312:
            bad.append("t2s: GB2312 hanzi %s changes but is not a listed GB2312 source" % show(s))

    by_t = sources_by_target(t2s)
    for t, (sources, _) in FULL_ROWS.items():
        if sorted(by_t.get(t, [])) != sorted(sources):
            bad.append("t2s: sources of %s are %s, must be %s" % (
                show(t), [show(x) for x in sorted(by_t.get(t, []))], [show(x) for x in sources]))
    s2t_by_t = sources_by_target(s2t)
    for t, sources in s2t_by_t.items():
        if len(sources) > 1 and sorted(sources) != sorted(TWO_SOURCE_TARGETS.get(t, ())):
            bad.append("s2t: target %s has several sources %s" % (show(t), [show(x) for x in sources]))
    for t, sources in TWO_SOURCE_TARGETS.items():
        if sorted(s2t_by_t.get(t, [])) != sorted(sources):
            bad.append("s2t: %s must have the sources %s" % (show(t), [show(x) for x in sources]))

    # s2t targets: BIG5 characters or outside GB2312.
    for s, t in s2t.items():
        if in_gb2312(t) and not is_big5(t):
            bad.append("s2t: target %s of %s is inside GB2312 and no BIG5 character" % (show(t), show(s)))

    # How the two tables relate: s2t maps a t2s target to one of its sources or leaves it.
    outside = {}
    for s, t in s2t.items():
        if s in by_t:
            if t not in by_t[s]:
                bad.append("s2t: %s -> %s, which is none of its t2s sources" % (show(s), show(t)))
        else:
            outside[s] = t
    listed_outside = dict(BOTH_TO_STANDARD)
    listed_outside.update({s: t for s, (_, t) in FOLDED_VARIANTS.items()})
    listed_outside.update(S2T_ONLY)
    if outside != listed_outside:
        extra = sorted(set(outside) ^ set(listed_outside))
        bad.append("s2t: pairs whose source t2s never produces differ from the 33 listed: %s"
                   % [show(x) for x in extra])
    both = sorted(set(t2s) & set(s2t))
    if both != sorted(set(BOTH_TO_STANDARD) | set(FOLDED_VARIANTS)):
        bad.append("codes both tables change: %s, must be the 16 listed" % [show(x) for x in both])

    # GBK to BIG5 takes these traditional forms as they are.
    for s in S2T_CHANGES_BIG5:
        if s not in s2t or not is_big5(s):
            bad.append("s2t: BIG5 character %s must have another form" % show(s))
    for s in S2T_NOT_TO_BIG5:
        if s in s2t and is_big5(s2t[s]):
            bad.append("s2t: %s must not reach a BIG5 character (gives %s)" % (show(s), show(s2t[s])))
    for s in S2T_TO_BIG5:
        if s in (0x9A53, 0xA3FE, 0xA6E4):
            continue
        if s not in s2t or not is_big5(s2t[s]) or is_big5(s):
            bad.append("s2t: %s must be a character BIG5 lacks with a BIG5 form" % show(s))
    return bad


# --- figures --------------------------------------------------------------------------


def figures(t2s, s2t):
    """[(name, expected, got)] for every count and relation of the two tables."""
    by_t = sources_by_target(t2s)
    s2t_by_t = sources_by_target(s2t)
    hist = collections.Counter(len(v) for v in by_t.values())
    multi = [t for t in by_t if len(by_t[t]) > 1]
    single = [t for t in by_t if len(by_t[t]) == 1]
    mapped = [t for t in by_t if t in s2t]
    kept = [t for t in by_t if t not in s2t]
    mutual = [s for s, t in t2s.items() if s2t.get(t) == s]
    one_to_one = [s for s in mutual if len(by_t[t2s[s]]) == 1 and len(s2t_by_t[s]) == 1]
    other_form = [s for s, t in t2s.items() if t in s2t and s2t[t] != s]
    left = [s for s, t in t2s.items() if t not in s2t]
    # Of the several-source characters that s2t gives a form, those with a BIG5 candidate.
    with_big5 = [t for t in by_t if len(by_t[t]) > 1 and t in s2t and any(is_big5(x) for x in by_t[t])]
    with_big5_chosen = [t for t in with_big5 if t in s2t and is_big5(s2t[t])]
    t_areas = collections.Counter(area(s) for s in t2s)
    t_tareas = collections.Counter(area(t) for t in t2s.values())
    s_areas = collections.Counter(area(s) for s in s2t)
    t_big5 = sum(1 for s in t2s if is_big5(s))
    s_tbig5 = sum(1 for t in s2t.values() if is_big5(t))
    s_tgb = sum(1 for t in s2t.values() if in_gb2312(t))
    ident = cp.GBK_CELLS - len(t2s)
    return [
        ("t2s identity entries", 20120, ident),
        ("t2s pairs", 3820, len(t2s)),
        ("t2s sources, extension upper", 1400, t_areas["upper"]),
        ("t2s sources, extension lower", 2384, t_areas["lower"]),
        ("t2s sources, GB2312 hanzi", 23, t_areas["gb2312"]),
        ("t2s sources, symbols", 13, t_areas["symbol"]),
        ("t2s sources that are BIG5 characters", 2873, t_big5),
        ("t2s sources that BIG5 lacks", 947, len(t2s) - t_big5),
        ("t2s targets inside GB2312 (pairs)", 3531, t_tareas["gb2312"] + t_tareas["symbol"]),
        ("t2s targets, GB2312 hanzi (pairs)", 3518, t_tareas["gb2312"]),
        ("t2s targets, extension upper (pairs)", 81, t_tareas["upper"]),
        ("t2s targets, extension lower (pairs)", 208, t_tareas["lower"]),
        ("t2s distinct targets", 3096, len(by_t)),
        ("t2s targets with 1 source", 2558, hist[1]),
        ("t2s targets with 2 sources", 407, hist[2]),
        ("t2s targets with 3 sources", 91, hist[3]),
        ("t2s targets with 4 sources", 29, hist[4]),
        ("t2s targets with 5 sources", 8, hist[5]),
        ("t2s targets with 6 sources", 2, hist[6]),
        ("t2s targets with 7 sources", 1, hist[7]),
        ("t2s targets with 8 or more sources", 0, sum(n for k, n in hist.items() if k >= 8)),
        ("t2s sources of multi-source targets", 1262, sum(len(by_t[t]) for t in multi)),
        ("s2t identity entries", 21424, cp.GBK_CELLS - len(s2t)),
        ("s2t pairs", 2516, len(s2t)),
        ("s2t sources inside GB2312", 2283, s_areas["gb2312"] + s_areas["symbol"]),
        ("s2t sources, GB2312 hanzi", 2279, s_areas["gb2312"]),
        ("s2t sources, extension upper", 47, s_areas["upper"]),
        ("s2t sources, extension lower", 186, s_areas["lower"]),
        ("s2t targets outside GB2312", 2495, len(s2t) - s_tgb),
        ("s2t targets inside GB2312", 21, s_tgb),
        ("s2t targets that are BIG5 characters", 2415, s_tbig5),
        ("s2t targets that BIG5 lacks", 101, len(s2t) - s_tbig5),
        ("s2t targets with two sources", 3, sum(1 for v in s2t_by_t.values() if len(v) == 2)),
        ("mutual pairs", 2483, len(mutual)),
        ("mutual pairs, one-to-one", 2059, len(one_to_one)),
        ("t2s targets s2t maps to a source", 2483, len(mapped)),
        ("t2s targets s2t leaves unchanged", 613, len(kept)),
        ("  of them BIG5 characters", 578, sum(1 for t in kept if is_big5(t))),
        ("multi-source targets mapped", 424, sum(1 for t in multi if t in s2t)),
        ("multi-source targets left", 114, sum(1 for t in multi if t not in s2t)),
        ("single-source targets mapped back", 2059, sum(1 for t in single if t in s2t)),
        ("single-source targets left", 499, sum(1 for t in single if t not in s2t)),
        ("t2s pairs not undone", 1337, len(other_form) + len(left)),
        ("  another traditional form chosen", 573, len(other_form)),
        ("  simplified character left unchanged", 764, len(left)),
        ("multi-source targets mapped, with a BIG5 candidate", 422, len(with_big5)),
        ("  of them given a BIG5 form", 413, len(with_big5_chosen)),
    ]


# Figures that the data cannot reach by a relation it supports: name: (expected, got, why).
# Each is checked against the value we get, so that any change to it shows; after a
# reviewed change of the data, `python3 tables/gen/tradsimp.py --record` updates the values.
T2S_BIG5 = ("BIG5 characters that Unihan's kSemanticVariant/kMatthews links fold onto a standard "
            "form (倣 -> 仿, 偪 -> 逼, 僊 -> 仙): about 40 more than the table folds; no data say which")
T2S_VARIANTS = ("variant forms BIG5 lacks: the table folds more old and Japanese variants into the "
                "upper extension area's clusters (偭 and 靣 -> 面, 彂 -> 发, 哅 -> 讻 kind) than any "
                "public relation records; semantic links of other dictionaries add lower-area ones")
T2S_EXT_TARGETS = "simplified forms only GBK has: fewer upper-area targets reached than the table has"
T2S_CLUSTERS = ("variant clusters: the folds missing above leave 2-source targets that the table has "
                "as 3- to 6-source ones, and single-source targets that it has in clusters")
T2S_SET = "the sum of the t2s differences above"
S2T_SET = "the sum of the s2t differences below"
S2T_BIG5_KEPT = ("BIG5 characters that also serve as simplified forms (占 杰 云 游 岳 朴 价 ...): "
                 "OpenCC gives the traditional form first and the character itself second; the table "
                 "changes about 8 fewer of them than we do after leaving those that OpenCC's phrases "
                 "keep as themselves (托 岩 吁 膻), and no data single the others out")
S2T_EXT = ("extension-area simplified characters: we give a traditional form to every one whose "
           "form OpenCC names (峣 -> 嶢, 旸 -> 暘, 钖 -> 鍚; 鲌 -> 鮊 where OpenCC and Unihan agree on a "
           "form BIG5 lacks), about 20 more in each area than the table; the one-to-one figures come "
           "out exact, so the table leaves about 44 of these single-source characters and maps as "
           "many GB2312 ones that we leave; no data say which")
S2T_MULTI = ("simplified characters with several sources: the table leaves about 42 more of them "
             "unchanged, as it does 面, 只 and 范 (OpenCC's sign that a character stands for itself); "
             "for the others OpenCC and Unihan name one traditional form, and no data say which "
             "the table leaves")
KNOWN_OFF = {
    't2s identity entries': (20120, 20111, T2S_SET),
    't2s pairs': (3820, 3829, T2S_SET),
    't2s sources, extension upper': (1400, 1368, T2S_VARIANTS),
    't2s sources, extension lower': (2384, 2425, T2S_VARIANTS),
    't2s sources that are BIG5 characters': (2873, 2916, T2S_BIG5),
    't2s sources that BIG5 lacks': (947, 913, T2S_VARIANTS),
    't2s targets inside GB2312 (pairs)': (3531, 3547, T2S_VARIANTS),
    't2s targets, GB2312 hanzi (pairs)': (3518, 3534, T2S_VARIANTS),
    't2s targets, extension upper (pairs)': (81, 69, T2S_EXT_TARGETS),
    't2s targets, extension lower (pairs)': (208, 213, T2S_EXT_TARGETS),
    't2s distinct targets': (3096, 3127, T2S_CLUSTERS),
    't2s targets with 1 source': (2558, 2564, T2S_CLUSTERS),
    't2s targets with 2 sources': (407, 460, T2S_CLUSTERS),
    't2s targets with 3 sources': (91, 80, T2S_CLUSTERS),
    't2s targets with 4 sources': (29, 13, T2S_CLUSTERS),
    't2s targets with 6 sources': (2, 1, T2S_CLUSTERS),
    't2s sources of multi-source targets': (1262, 1265, T2S_CLUSTERS),
    's2t identity entries': (21424, 21361, S2T_SET),
    's2t pairs': (2516, 2579, S2T_SET),
    's2t sources inside GB2312': (2283, 2302, S2T_BIG5_KEPT),
    's2t sources, GB2312 hanzi': (2279, 2298, S2T_BIG5_KEPT),
    's2t sources, extension upper': (47, 67, S2T_EXT),
    's2t sources, extension lower': (186, 210, S2T_EXT),
    's2t targets outside GB2312': (2495, 2558, S2T_SET),
    's2t targets that are BIG5 characters': (2415, 2458, S2T_BIG5_KEPT),
    's2t targets that BIG5 lacks': (101, 121, S2T_EXT),
    'mutual pairs': (2483, 2546, S2T_SET),
    't2s targets s2t maps to a source': (2483, 2546, S2T_SET),
    't2s targets s2t leaves unchanged': (613, 581, S2T_BIG5_KEPT),
    '  of them BIG5 characters': (578, 564, S2T_BIG5_KEPT),
    'multi-source targets mapped': (424, 487, S2T_MULTI),
    'multi-source targets left': (114, 76, S2T_MULTI),
    'single-source targets left': (499, 505, T2S_CLUSTERS),
    't2s pairs not undone': (1337, 1283, S2T_MULTI),
    '  another traditional form chosen': (573, 609, S2T_MULTI),
    '  simplified character left unchanged': (764, 674, S2T_MULTI),
    'multi-source targets mapped, with a BIG5 candidate': (422, 480, S2T_MULTI),
    '  of them given a BIG5 form': (413, 471, S2T_MULTI),
}
STRICT_FIGURES = True


def report(t2s, s2t, out=sys.stdout):
    rows = figures(t2s, s2t)
    width = max(len(r[0]) for r in rows)
    print("Traditional and simplified tables: expected / got", file=out)
    for name, want, got in rows:
        mark = "" if want == got else "   off by %+d" % (got - want)
        print("  %-*s %6d %6d%s" % (width, name, want, got, mark), file=out)
    return rows


def build(path=DATA, quiet=False):
    t2s, s2t = load(path)
    bad = rule_failures(t2s, s2t)
    if bad:
        raise SystemExit("tradsimp: %d rule(s) broken:\n  " % len(bad) + "\n  ".join(bad[:60]))
    rows = report(t2s, s2t, out=open(os.devnull, "w") if quiet else sys.stdout)
    drift = []
    for name, want, got in rows:
        if want == got and name not in KNOWN_OFF:
            continue
        known = KNOWN_OFF.get(name)
        if known is None:
            drift.append("%s: expected %d, got %d, and no reason is recorded" % (name, want, got))
        elif (known[0], known[1]) != (want, got):
            drift.append("%s: recorded as %d/%d, now %d/%d" % (name, known[0], known[1], want, got))
    if drift and STRICT_FIGURES:
        raise SystemExit("tradsimp: figures changed:\n  " + "\n  ".join(drift))
    return t2s, s2t


def record(path=__file__):
    """Rewrites the values we get in KNOWN_OFF after a reviewed change of the data."""
    import re
    t2s, s2t = load()
    rows = {name: (want, got) for name, want, got in figures(t2s, s2t)}
    with open(path, encoding="utf-8") as f:
        text = f.read()
    missing = [n for n, (w, g) in rows.items() if w != g and n not in KNOWN_OFF]
    if missing:
        raise SystemExit("tradsimp: no reason recorded for: " + ", ".join(missing))

    def fix(m):
        name = eval(m.group(1))
        want, got = rows[name]
        return "" if want == got else "    %s: (%d, %d, %s),\n" % (m.group(1), want, got, m.group(2))

    text = re.sub(r"    ('[^']*'): \(\d+, \d+, (\w+)\),\n", fix, text)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    if sys.argv[1:] == ["--record"]:
        record()
    else:
        build()
