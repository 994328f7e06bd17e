"""The traditional and simplified pairs: load, check and report.

`build()` reads tables/data/tradsimp.txt (written by import_tradsimp.py and
committed) and returns (t2s, s2t): dicts {source code: target code} of 16-bit
GBK codes, lead byte high, holding the non-identity cells only. It stops with
a message naming the rule or pair that does not hold. `figures()` gives every
count of the two tables, expected against got; generate.py checks them with
the other figures against tables/data/known_off.txt. The pairs the tables
must hold exactly are data too: tables/data/tradsimp-listed.txt.

Needs Python alone: the code pages come from its codecs.
"""

import collections
import functools
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import codepages as cp  # noqa: E402
from report import Report  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "tables", "data", "tradsimp.txt")
REPORT_TITLE = "traditional and simplified pairs"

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


# --- pairs the tables must hold exactly ---------------------------------------------

LISTED = os.path.join(ROOT, "tables", "data", "tradsimp-listed.txt")
# Fields of each group of LISTED after the group name: c a code, l a list of codes, o a code or -.
_GROUPS = {
    "t2s-symbol": "cc", "s2t-symbol": "cc", "t2s-gb2312": "cc", "both-to-standard": "cc",
    "folded-variant": "ccc", "s2t-only": "cc", "s2t-only-target": "cc", "non-big5-choice": "ccc",
    "full-row": "col", "s2t-two-sources": "cl", "t2s-example": "cc", "s2t-example": "cc",
    "s2t-unchanged": "c", "s2t-by-big5": "cc", "s2t-changes-big5": "c", "s2t-not-to-big5": "c",
    "s2t-to-big5": "c", "jp-traditional": "cc", "jp-shared": "c",
}


def _field(kind, text):
    if kind == "l":
        return tuple(int(x, 16) for x in text.split(","))
    if kind == "o" and text == "-":
        return None
    return int(text, 16)


def read_listed(path=LISTED):
    """{group: [fields]} of the listed pairs, in file order; a bad row stops the build."""
    out = {group: [] for group in _GROUPS}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.startswith("#"):
                continue
            fields, _, reason = line.rstrip("\n").partition("|")
            group, *fields = fields.split()
            kinds = _GROUPS.get(group)
            if kinds is None or len(fields) != len(kinds) or not reason.strip():
                raise SystemExit("%s:%d: expected a group, %s codes and a reason"
                                 % (path, number, len(kinds) if kinds else "its"))
            try:
                out[group].append(tuple(_field(k, x) for k, x in zip(kinds, fields)))
            except ValueError:
                raise SystemExit("%s:%d: not a code: %r" % (path, number, line))
    return out


_LISTED = read_listed()
T2S_SYMBOLS = dict(_LISTED["t2s-symbol"])
S2T_SYMBOLS = dict(_LISTED["s2t-symbol"])
T2S_GB2312 = dict(_LISTED["t2s-gb2312"])
BOTH_TO_STANDARD = dict(_LISTED["both-to-standard"])
FOLDED_VARIANTS = {s: (a, b) for s, a, b in _LISTED["folded-variant"]}
S2T_ONLY = dict(_LISTED["s2t-only"])
S2T_ONLY_TARGETS_CHANGED = dict(_LISTED["s2t-only-target"])
NON_BIG5_CHOICES = {s: (a, b) for s, a, b in _LISTED["non-big5-choice"]}
FULL_ROWS = {t: (sources, chosen) for t, chosen, sources in _LISTED["full-row"]}
TWO_SOURCE_TARGETS = dict(_LISTED["s2t-two-sources"])
T2S_EXAMPLES = dict(_LISTED["t2s-example"])
S2T_EXAMPLES = dict(_LISTED["s2t-example"])
S2T_UNCHANGED = tuple(s for s, in _LISTED["s2t-unchanged"])
S2T_BY_BIG5 = dict(_LISTED["s2t-by-big5"])
S2T_CHANGES_BIG5 = tuple(s for s, in _LISTED["s2t-changes-big5"])
S2T_NOT_TO_BIG5 = tuple(s for s, in _LISTED["s2t-not-to-big5"])
S2T_TO_BIG5 = tuple(s for s, in _LISTED["s2t-to-big5"])
JP_SIMPLIFIED_TO_TRAD = dict(_LISTED["jp-traditional"])
JP_SHARED = tuple(s for s, in _LISTED["jp-shared"])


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


def report(t2s, s2t, out=sys.stdout):
    rows = figures(t2s, s2t)
    width = max(len(r[0]) for r in rows)
    print("Traditional and simplified tables: expected / got", file=out)
    for name, want, got in rows:
        mark = "" if want == got else "   off by %+d" % (got - want)
        print("  %-*s %6d %6d%s" % (width, name, want, got, mark), file=out)
    return rows


def build(path=DATA, quiet=False):
    """(t2s, s2t) from the data file, every rule and listed pair checked. The
    figures are only printed here; generate.py checks them against
    tables/data/known_off.txt with the others."""
    t2s, s2t = load(path)
    bad = rule_failures(t2s, s2t)
    if bad:
        raise SystemExit("tradsimp: %d rule(s) broken:\n  " % len(bad) + "\n  ".join(bad[:60]))
    if not quiet:
        report(t2s, s2t)
    return t2s, s2t


def figures_report(t2s, s2t):
    """The figures of the two tables as a Report, for the known-off record."""
    rep = Report(REPORT_TITLE)
    for name, want, got in figures(t2s, s2t):
        rep.figure(name, want, got)
    return rep


if __name__ == "__main__":
    build()
