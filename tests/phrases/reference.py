"""A plain reading of OpenCC's conversions on a whole text, with the rule that
keeps the length: at each position the longest phrase of the dictionaries
(tables/data/opencc/) whose first target fits wins, else the character alone
through OpenCC's normalization and its character dictionaries, if that fits,
else it stays. A target fits when it has as many characters as the source and,
encoded, as many bytes, all of them in the encoding. No table, no runs: what
the library's phrase tables and fast path must agree with."""

import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "tables", "data", "opencc")
# A step: groups of phrase dictionaries (each merged, tried in turn), then
# character dictionaries tried in turn.
S2T = ([["STPhrases", "STPhrases_GeneratedFromRegionalPhrases"]], ["STCharacters"])
T2S = ([["TSPhrases"]], ["TSCharactersExt", "TSCharacters"])
TW, TW_REV = ([["TWVariantsPhrases"]], ["TWVariants"]), ([["TWVariantsRevPhrases"]], ["TWVariantsRev"])
HK, HK_REV = ([["HKVariantsPhrases"]], ["HKVariants"]), ([["HKVariantsRevPhrases"]], ["HKVariantsRev"])
# OpenCC's normalization as a step of its own, where the next step's phrases
# hold what it writes (漢 from U+FA47 in HK's 光漢臺).
NORM = ([], ["CJK_Compatibility_Ideographs"])
# Each conversion is a chain of steps, each over the whole text; OpenCC's
# normalization comes before the first.
CHAINS = {"s2t": [S2T], "t2s": [T2S],
          "s2tw": [S2T, TW], "tw2s": [TW_REV, T2S], "s2hk": [S2T, HK], "hk2s": [HK_REV, T2S],
          "s2twp": [S2T, ([["TWPhrases"], ["TWVariantsPhrases"]], ["TWVariants"])],
          "tw2sp": [([["TWPhrasesRev"], ["TWVariantsRevPhrases"]], ["TWVariantsRev"]), T2S],
          "t2tw": [NORM, TW], "tw2t": [TW_REV], "t2hk": [NORM, HK], "hk2t": [HK_REV],
          "t2jp": [([], ["JPShinjitaiCharactersRev"])],
          "jp2t": [([["JPShinjitaiPhrases"]], ["JPShinjitaiCharacters"])]}


def _read(name):
    out = {}
    with open(os.path.join(DATA, name + ".txt"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                source, targets = line.split("\t", 1)
                out.setdefault(source, targets.split(" ")[0])
    return out


class Step:
    def __init__(self, dicts, codec, normalize):
        self.codec = codec
        groups, char_names = dicts
        # Each group merged, without the phrases that do not fit.
        self.groups = []
        for names in groups:
            merged = {}
            for name in names:
                for source, target in _read(name).items():
                    merged.setdefault(source, target)
            self.groups.append({s: t for s, t in merged.items() if self.fits(s, t)})
        self.longest = max((len(s) for g in self.groups for s in g), default=1)
        self.chars = [_read(n) for n in char_names]
        self.normal = _read("CJK_Compatibility_Ideographs") if normalize else {}

    def fits(self, source, target):
        try:
            a, b = source.encode(self.codec), target.encode(self.codec)
        except UnicodeEncodeError:
            return False
        return len(source) == len(target) and len(a) == len(b)

    def char(self, c):
        base = self.normal.get(c, c)
        if not self.fits(c, base):
            base = c
        for d in self.chars:
            if base in d and self.fits(c, d[base]):
                return d[base]
        return base

    def convert(self, text):
        out, i = [], 0
        while i < len(text):
            # The first group that holds a phrase here decides, by its longest.
            for group in self.groups:
                n = next((n for n in range(min(self.longest, len(text) - i), 0, -1) if text[i:i + n] in group), 0)
                if n:
                    out.append(group[text[i:i + n]])
                    i += n
                    break
            else:
                out.append(self.char(text[i]))
                i += 1
        return "".join(out)


class Reference:
    def __init__(self, conversion, codec):
        self.steps = [Step(d, codec, i == 0) for i, d in enumerate(CHAINS[conversion])]
        self.fits = self.steps[0].fits

    def convert(self, text):
        for step in self.steps:
            text = step.convert(text)
        return text
