"""The one list of what the library converts: the code-page modes and the
phrase conversions, their names, numbers and steps.

Everything that names or counts them reads this list, through what
registry.py writes from it: the enums of include/varnu.h (between its
generated markers), tables/conversions.h (the engine and the command),
tables/phrase_chains.h (the steps VarnuPhrases runs), python/varnu/_conversions.py
(the package); phrases_resize.py writes the chains of VarnuPhrasesTo from it,
and the tests, the fuzzers and the benchmarks read one of these. The numbers
are the library's: a mode's is the mode argument of Varnu, a conversion's the
conversion argument of VarnuPhrases. Add a row at the end; never renumber.

This module imports nothing of the generator, so that scripts outside it
(tests, benchmarks) can read the list alone.
"""

from collections import namedtuple

# The code pages a mode reads and writes, as the command and the package name them.
GBK, BIG5, SJIS = "GBK", "BIG5", "Shift-JIS"
PAGES = (GBK, BIG5, SJIS)

# A code-page mode: its number and constant name, what it converts in a few
# words (--list, the comment of its enumerator and of the package's MODES), a
# shorter title (the sections of tables/REMAPPINGS.md), the page it reads and
# the one it writes, and whether it also converts UTF-8 (VarnuUtf8, --utf8).
Mode = namedtuple("Mode", "number name summary title reads writes utf8")

MODES = [
    Mode(1, "GBKToBIG5", "GBK to BIG5; simplified ones that BIG5 holds stay: use s2t,1", "GBK to BIG5",
         GBK, BIG5, False),
    Mode(2, "BIG5ToGBK", "BIG5 to GBK, characters keep their form", "BIG5 to GBK", BIG5, GBK, False),
    Mode(3, "GBKCToS", "traditional to simplified characters, inside GBK", "traditional to simplified, inside GBK",
         GBK, GBK, True),
    Mode(4, "GBKSToC", "simplified to traditional characters, inside GBK", "simplified to traditional, inside GBK",
         GBK, GBK, True),
    Mode(5, "BIG5ToGBKS", "BIG5 to GBK with simplified characters", "BIG5 to simplified GBK", BIG5, GBK, False),
    Mode(6, "GBKToSJIS", 'GBK to Shift-JIS; what has no code becomes "??"', "GBK to Shift-JIS", GBK, SJIS, False),
    Mode(7, "SJISToGBK", 'Shift-JIS to GBK; a stray byte of 0x80 or more becomes "?"', "Shift-JIS to GBK",
         SJIS, GBK, False),
]

# The steps of the phrase conversions, each one table of tables/phrase_*_table.cpp
# and of tables/phrase_resize_*_table.cpp, made from the OpenCC dictionaries
# that phrases.STEPS names for it.
STEPS = ["S2t", "T2s", "Tw", "TwRev", "Hk", "HkRev", "Twp", "TwpRev", "Norm", "T2jp", "Jp2t"]

# A phrase conversion: its number and OpenCC's name of it, what it converts in
# a few words (--list) and as the comment of its enumerator in varnu.h, its
# steps in OpenCC's order (after OpenCC's normalization of compatibility
# ideographs, which every conversion runs first), and the step whose phrases
# cut the text into OpenCC's segments (None: no segmentation). A phrase
# conversion reads and writes GBK, or UTF-8.
Conversion = namedtuple("Conversion", "number name summary described steps cut")

CONVERSIONS = [
    Conversion(1, "s2t", "simplified to traditional by OpenCC's phrases (头发 頭髮, 发展 發展)",
               "simplified to traditional (OpenCC's s2t)", ("S2t",), None),
    Conversion(2, "t2s", "traditional to simplified by OpenCC's phrases",
               "traditional to simplified (OpenCC's t2s)", ("T2s",), None),
    Conversion(3, "s2tw", "s2t, then Taiwan's forms of the characters",
               "s2t, then Taiwan's variant forms (OpenCC's s2tw)", ("S2t", "Tw"), "S2t"),
    Conversion(4, "tw2s", "Taiwan's forms back, then t2s",
               "Taiwan's variant forms back, then t2s (OpenCC's tw2s)", ("TwRev", "T2s"), "T2s"),
    Conversion(5, "s2hk", "s2t, then Hong Kong's forms of the characters",
               "s2t, then Hong Kong's variant forms (OpenCC's s2hk)", ("S2t", "Hk"), "S2t"),
    Conversion(6, "hk2s", "Hong Kong's forms back, then t2s",
               "Hong Kong's variant forms back, then t2s (OpenCC's hk2s)", ("HkRev", "T2s"), "T2s"),
    Conversion(7, "s2twp", "s2tw with Taiwan's words (软件 軟體, 鼠标 滑鼠)",
               "s2t, then Taiwan's words and variant forms (OpenCC's s2twp)", ("S2t", "Twp"), "S2t"),
    Conversion(8, "tw2sp", "Taiwan's words and forms back, then t2s",
               "Taiwan's words and variant forms back, then t2s (OpenCC's tw2sp)", ("TwpRev", "T2s"), "T2s"),
    Conversion(9, "t2tw", "traditional to Taiwan's forms of the characters",
               "traditional to Taiwan's variant forms (OpenCC's t2tw)", ("Tw",), None),
    Conversion(10, "tw2t", "Taiwan's forms to OpenCC's traditional ones",
               "Taiwan's variant forms back to traditional (OpenCC's tw2t)", ("TwRev",), None),
    Conversion(11, "t2hk", "traditional to Hong Kong's forms",
               "traditional to Hong Kong's variant forms (OpenCC's t2hk)", ("Hk",), None),
    Conversion(12, "hk2t", "Hong Kong's forms to OpenCC's traditional ones",
               "Hong Kong's variant forms back to traditional (OpenCC's hk2t)", ("HkRev",), None),
    Conversion(13, "t2jp", "traditional to Japanese forms (錄 録, 產 産, 閱 閲)",
               "traditional (old) kanji to Japan's new forms (OpenCC's t2jp)", ("T2jp",), None),
    Conversion(14, "jp2t", "Japanese forms to traditional ones",
               "Japan's new kanji forms to the old ones (OpenCC's jp2t)", ("Jp2t",), None),
]

# The steps whose tables hold OpenCC's normalization, which a step that comes
# first in some chain folds in (phrases.py builds them so). Tw and Hk come
# second in s2tw and s2hk and lack it: where one comes first (t2tw, t2hk),
# VarnuPhrases runs Norm, the normalization alone, as a step before it.
NORMALIZING_STEPS = ("S2t", "T2s", "TwRev", "HkRev", "TwpRev", "T2jp", "Jp2t")


def in_place_steps(conversion):
    """The steps VarnuPhrases runs for `conversion`, in order."""
    steps = conversion.steps
    if conversion.cut is None and steps[0] not in NORMALIZING_STEPS:
        return ("Norm",) + steps
    return steps


def enumerator(conversion):
    """The name of its enumerator in varnu.h: VarnuS2t, VarnuTw2sp."""
    return "Varnu" + conversion.name.capitalize()


def reads_simplified(conversion):
    """Whether the conversion's input is simplified text (s2t, s2tw, ...)."""
    return conversion.name.startswith("s2")


def _check():
    assert [m.number for m in MODES] == list(range(1, len(MODES) + 1))
    assert [c.number for c in CONVERSIONS] == list(range(1, len(CONVERSIONS) + 1))
    assert len({m.name.lower() for m in MODES} | {c.name for c in CONVERSIONS}) == len(MODES) + len(CONVERSIONS)
    for m in MODES:
        assert m.reads in PAGES and m.writes in PAGES, m
    for c in CONVERSIONS:
        assert c.name == c.name.lower() and 1 <= len(c.steps) <= 2, c
        assert all(s in STEPS for s in c.steps) and (c.cut is None or c.cut in STEPS), c
        # A cut chain's steps split the text at its segments; the first or
        # the second step is the cutting one.
        assert c.cut is None or (len(c.steps) == 2 and c.cut in c.steps), c
    assert set(NORMALIZING_STEPS) <= set(STEPS)


_check()
