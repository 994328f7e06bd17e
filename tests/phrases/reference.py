"""A plain reading of OpenCC's conversions on a whole text, with the rule that
keeps the length. As OpenCC does, the text is first normalized (its
CJK_Compatibility_Ideographs, character by character); then, for the
conversions whose configuration names a segmentation dictionary, it is cut by
maximal forward matching with every key of that dictionary (each match a
segment of its own, each run of unmatched characters one segment); then each
segment goes through every step of the chain, no match crossing its ends.
In a step, at each position the longest phrase whose first target fits wins
(the step's groups tried in turn, the first that holds one decides), else the
character alone through the character dictionaries, if that fits, else it
stays. A target fits when it has as many characters as the source and,
encoded, as many bytes, all of them in the encoding. The cut uses the whole
dictionary, phrases that do not fit too. An ideographic description sequence
(U+2FF0..U+2FFF with its operands) is one unconverted unit wherever it is
complete. No table, no runs: what the library's phrase tables and fast path
must agree with. With the codec None every target fits: OpenCC's own output."""

import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "tables", "data", "opencc")
# A step: groups of phrase dictionaries (each merged, tried in turn), then
# character dictionaries tried in turn.
ST_PHRASES = ["STPhrases", "STPhrases_GeneratedFromRegionalPhrases"]
S2T = ([ST_PHRASES], ["STCharacters"])
T2S = ([["TSPhrases"]], ["TSCharactersExt", "TSCharacters"])
TW, TW_REV = ([["TWVariantsPhrases"]], ["TWVariants"]), ([["TWVariantsRevPhrases"]], ["TWVariantsRev"])
HK, HK_REV = ([["HKVariantsPhrases"]], ["HKVariants"]), ([["HKVariantsRevPhrases"]], ["HKVariantsRev"])
NORMALIZATION = ([], ["CJK_Compatibility_Ideographs"])
# Each conversion: the dictionaries whose keys cut the normalized text into
# segments (None: the text is one segment), and the chain of steps.
CONVERSIONS = {
    "s2t": (None, [S2T]), "t2s": (None, [T2S]),
    "s2tw": (ST_PHRASES, [S2T, TW]), "tw2s": (["TSPhrases"], [TW_REV, T2S]),
    "s2hk": (ST_PHRASES, [S2T, HK]), "hk2s": (["TSPhrases"], [HK_REV, T2S]),
    "s2twp": (ST_PHRASES, [S2T, ([["TWPhrases"], ["TWVariantsPhrases"]], ["TWVariants"])]),
    "tw2sp": (["TSPhrases"], [([["TWPhrasesRev"], ["TWVariantsRevPhrases"]], ["TWVariantsRev"]), T2S]),
    "t2tw": (None, [TW]), "tw2t": (None, [TW_REV]), "t2hk": (None, [HK]), "hk2t": (None, [HK_REV]),
    "t2jp": (None, [([], ["JPShinjitaiCharactersRev"])]),
    "jp2t": (None, [([["JPShinjitaiPhrases"]], ["JPShinjitaiCharacters"])]),
}
# Operands of each ideographic description operator; OpenCC gives up on a
# sequence deeper than 16 or longer than 64 characters.
ARITY = {0x2FF2: 3, 0x2FF3: 3, 0x2FFE: 1, 0x2FFF: 1,
         **{c: 2 for c in (0x2FF0, 0x2FF1, *range(0x2FF4, 0x2FFE))}}
IDS_DEPTH, IDS_CHARACTERS = 16, 64


def _read(name):
    out = {}
    with open(os.path.join(DATA, name + ".txt"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                source, targets = line.split("\t", 1)
                out.setdefault(source, targets.split(" ")[0])
    return out


def ids_length(text, i):
    """The length of the complete ideographic description sequence at i, else 0."""
    if ord(text[i]) not in ARITY:
        return 0
    count = 0

    def end(j, depth):
        nonlocal count
        if j >= len(text) or depth == 0 or count >= IDS_CHARACTERS:
            return None
        count += 1
        k = j + 1
        for _ in range(ARITY.get(ord(text[j]), 0)):
            k = end(k, depth - 1)
            if k is None:
                return None
        return k

    k = end(i, IDS_DEPTH)
    return k - i if k else 0


class Keys:
    """Phrases by source, for the longest match at a position."""

    def __init__(self, phrases):
        self.phrases = phrases
        self.prefixes = {s[:n] for s in phrases for n in range(1, len(s) + 1)}

    def longest(self, text, i):
        best, n = 0, 1
        while i + n <= len(text) and text[i:i + n] in self.prefixes:
            if text[i:i + n] in self.phrases:
                best = n
            n += 1
        return best


def segments(text, keys):
    """OpenCC's maximal forward matching: (start, end) of each segment, a
    match of keys alone, the characters between matches together."""
    out, start, i = [], 0, 0
    while i < len(text):
        n = keys.longest(text, i)
        if n:
            if start < i:
                out.append((start, i))
            out.append((i, i + n))
            start = i = i + n
        else:
            i += ids_length(text, i) or 1
    if start < len(text):
        out.append((start, len(text)))
    return out


class Step:
    def __init__(self, dicts, codec):
        self.codec = codec
        groups, char_names = dicts
        # Each group merged, without the phrases that do not fit.
        self.groups = []
        for names in groups:
            merged = {}
            for name in names:
                for source, target in _read(name).items():
                    merged.setdefault(source, target)
            self.groups.append(Keys({s: t for s, t in merged.items() if self.fits(s, t)}))
        self.chars = [_read(n) for n in char_names]

    def fits(self, source, target):
        if self.codec is None:
            return True
        try:
            a, b = source.encode(self.codec), target.encode(self.codec)
        except UnicodeEncodeError:
            return False
        return len(source) == len(target) and len(a) == len(b)

    def char(self, c):
        for d in self.chars:
            if c in d and self.fits(c, d[c]):
                return d[c]
        return c

    def convert(self, text):
        out, i = [], 0
        while i < len(text):
            n = ids_length(text, i)
            if n:
                out.append(text[i:i + n])
                i += n
                continue
            # The first group that holds a phrase here decides, by its longest.
            for group in self.groups:
                n = group.longest(text, i)
                if n:
                    out.append(group.phrases[text[i:i + n]])
                    i += n
                    break
            else:
                out.append(self.char(text[i]))
                i += 1
        return "".join(out)


class Reference:
    def __init__(self, conversion, codec):
        cut_names, chain = CONVERSIONS[conversion]
        self.normalization = Step(NORMALIZATION, codec)
        self.steps = [Step(d, codec) for d in chain]
        self.fits = self.normalization.fits
        # Every key cuts, whether its target fits or not.
        self.cuts = None
        if cut_names:
            merged = {}
            for name in cut_names:
                merged.update(_read(name))
            self.cuts = Keys(merged)

    def _segments(self, normalized):
        if self.cuts is None:
            return [(0, len(normalized))] if normalized else []
        return segments(normalized, self.cuts)

    def segments(self, text):
        """(start, end) of each segment OpenCC converts on its own; the
        normalization keeps the length, so these index text itself."""
        return self._segments(self.normalization.convert(text))

    def convert(self, text):
        text = self.normalization.convert(text)
        out = []
        for start, end in self._segments(text):
            piece = text[start:end]
            for step in self.steps:
                piece = step.convert(piece)
            out.append(piece)
        return "".join(out)
