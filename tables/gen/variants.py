"""GbkVariantPairList: Chinese forms that GBK to Shift-JIS replaces by the GBK
code of their Japanese form before it searches JisOrderTable."""

import codepages as cp
import data
from checks import expect

PAIRS_FILE = "gbk_variant_pairs.txt"
KINDS = ("simplified", "traditional", "shared")


def pair_list(entries, sjis_pairs):
    """[(source, target, comment)], checked against JisOrderTable and SjisGbkPairList."""
    rows = data.read(PAIRS_FILE, 5)
    expect(f"{PAIRS_FILE}: rows", 36, len(rows))
    pairs = []
    for row in rows:
        source, kind, target = row.code(0), row.fields[2], row.code(3)
        for code, char in ((source, row.char(1)), (target, row.char(4))):
            got = cp.gbk_char(code)
            expect(f"{PAIRS_FILE}: CP936 character of 0x{code:04X}", cp.u(char), got and cp.u(got))
        if kind not in KINDS:
            raise SystemExit(f"generate.py: {PAIRS_FILE}: unknown kind {kind!r}")
        pairs.append((source, target, row.reason, kind))
    sources = [p[0] for p in pairs]
    expect("GbkVariantPairList: distinct sources", 36, len(set(sources)))
    expect("GbkVariantPairList: sources that are GBK codes of SjisGbkPairList", [],
           [s for s in sources if s in {p[1] for p in sjis_pairs}])
    expect("GbkVariantPairList: sources held by JisOrderTable", [], [s for s in sources if s in entries])
    targets = {}
    for p in pairs:
        targets.setdefault(p[1], []).append(p)
    expect("GbkVariantPairList: distinct targets", 24, len(targets))
    expect("GbkVariantPairList: targets with two sources, simplified then traditional", 12,
           sum(1 for ps in targets.values() if [p[3] for p in ps] == ["simplified", "traditional"]))
    expect("GbkVariantPairList: targets with one shared source", 12,
           sum(1 for ps in targets.values() if [p[3] for p in ps] == ["shared"]))
    kanji_rows = (cp.sjis_index(0x889F), cp.sjis_index(0xEAA4))
    for target in targets:
        held = [e for e, v in enumerate(entries) if v == target]
        if len(held) != 1 or not kanji_rows[0] <= held[0] <= kanji_rows[1]:
            raise SystemExit(f"generate.py: GbkVariantPairList: target 0x{target:04X} is held by "
                             f"entries {held}, expected one entry in the kanji rows")
    return [p[:3] for p in pairs], [p[3] for p in pairs]


def report_s2t(report, pairs, kinds, entries, s2t):
    """The invariants that involve GbkSimpToTradTable (a dict of its pairs)."""
    sources = {p[0] for p in pairs}
    by_target = {}
    for (source, target, _), kind in zip(pairs, kinds):
        by_target.setdefault(target, {})[kind] = source
    report.figure("GbkVariantPairList: traditional sources that GbkSimpToTradTable gives their simplified one",
                  12, sum(1 for k in by_target.values()
                          if "traditional" in k and s2t.get(k["simplified"]) == k["traditional"]))
    report.figure("GbkVariantPairList: shared sources that GbkSimpToTradTable leaves unchanged", 12,
                  sum(1 for k in by_target.values() if "shared" in k and k["shared"] not in s2t))
    report.figure("GbkVariantPairList: sources whose traditional form JisOrderTable holds", 0,
                  sum(1 for s in sources if s in s2t and s2t[s] in entries))
    report.figure("GbkVariantPairList: codes outside the list whose traditional form is a source", 0,
                  sum(1 for g, t in s2t.items() if t in sources and g not in sources))
