#!/usr/bin/env python3
"""VarnuPhrasesUtf8 and VarnuPhrases on the fixture texts (tests/phrases/fixture/),
whose .CONVERSION.txt files are OpenCC's own output at the commit of
tables/data/opencc/COMMIT: s2t, t2s, s2tw, tw2s, s2hk, hk2s, s2twp and tw2sp
of simp.txt and trad.txt; t2tw, t2hk and t2jp of trad.txt; tw2t, hk2t and jp2t
of OpenCC's t2tw, t2hk and t2jp output (trad.t2tw.tw2t.txt and so on):

- the library gives the plain reading of reference.py on every line, in UTF-8
  and in GBK (every line that GBK holds), and on each whole file at once;
- that reading gives OpenCC's line wherever OpenCC's line fits in place (and,
  for GBK, is held by GBK); the lines where it does not are counted, and the
  fixture must hold some;
- without the in-place rule (codec None) the same reading gives OpenCC's line
  on every line, those OpenCC resizes too: its normalization, segmentation and
  steps are OpenCC's own;
- the numbers here and the chains of reference.py, both written on their own,
  are those of the registry (tables/gen/conversions.py) that the library is
  built from, in its order.

    python3 fixture_check.py LIBVARNU
"""

import ctypes
import os
import sys

import reference
from reference import Reference

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tables", "gen"))
import conversions  # noqa: E402  the registry: the library's list of conversions
import phrases  # noqa: E402  the dictionaries of each step
CONVERSIONS = {"s2t": 1, "t2s": 2, "s2tw": 3, "tw2s": 4, "s2hk": 5, "hk2s": 6, "s2twp": 7, "tw2sp": 8,
               "t2tw": 9, "tw2t": 10, "t2hk": 11, "hk2t": 12, "t2jp": 13, "jp2t": 14}
# The fixture texts a conversion reads, by name (NAME.txt in, NAME.CONVERSION.txt
# out): the reverse ones read OpenCC's output of the forward ones.
REVERSED = {"tw2t": "t2tw", "hk2t": "t2hk", "jp2t": "t2jp"}


def inputs(conversion):
    if conversion in REVERSED:
        return ["trad." + REVERSED[conversion]]
    if conversion.startswith("t2") and conversion != "t2s":
        return ["trad"]
    return ["simp", "trad"]


def long_texts(whole, codec):
    """The fixture's lines as long texts, for the paths that go by chunks of
    several KiB: (what it is, text)."""
    yield "the whole text", whole
    # No line ends: chunks end where a character no phrase continues stands.
    yield "the whole text without line ends", whole.replace("\n", "")
    # Ideographs alone, over and over: few or no such characters for KiB.
    ideographs = "".join(c for c in whole if "\u3400" <= c <= "\u9fff")
    yield "its ideographs alone, repeated", ideographs * 3
    # Every line shifted by one more byte against the 64-byte blocks.
    yield "its lines shifted", "\n".join(" " * (k % 67) + line for k, line in enumerate(whole.split("\n")))
    if codec == "utf-8":
        # A stray continuation byte (read back as U+DC80) every 1,500
        # characters: a chunk that is not well-formed goes one unit at a time.
        yield "with stray bytes", "\udc80".join(whole[i:i + 1500] for i in range(0, len(whole), 1500))


def run(function, data, conversion):
    buf = ctypes.create_string_buffer(data, len(data) + 1)
    assert function(buf, conversion) == 1
    assert buf.raw[len(data)] == 0
    return buf.raw[:len(data)]


def registry_disagrees():
    """Where this check's numbers and reference.py's chains, written from
    OpenCC's configurations on their own, differ from the registry's."""
    failures = []
    registry = {c.name: c.number for c in conversions.CONVERSIONS}
    if CONVERSIONS != registry or list(CONVERSIONS) != list(registry):
        failures.append(f"the conversions' numbers are not the registry's: {CONVERSIONS} against {registry}")
    for c in conversions.CONVERSIONS:
        chain = (phrases.CONVERSIONS[c.cut][0][0] if c.cut else None, [phrases.CONVERSIONS[s] for s in c.steps])
        if reference.CONVERSIONS.get(c.name) != chain:
            failures.append(f"{c.name}: reference.py reads {reference.CONVERSIONS.get(c.name)}, the registry {chain}")
    if list(reference.CONVERSIONS) != list(registry):
        failures.append(f"reference.py's conversions {list(reference.CONVERSIONS)} are not the registry's")
    return failures


def main():
    lib = ctypes.CDLL(sys.argv[1])
    failures, checked, unfit = registry_disagrees(), 0, 0
    for conversion, number in CONVERSIONS.items():
        exact = Reference(conversion, None)
        for name in inputs(conversion):
            with open(os.path.join(HERE, "fixture", f"{name}.txt"), encoding="utf-8") as f:
                text = f.read()
            with open(os.path.join(HERE, "fixture", f"{name}.{conversion}.txt"), encoding="utf-8") as f:
                oracle = f.read()
            for line, want in zip(text.split("\n"), oracle.split("\n")):
                if exact.convert(line) != want:
                    failures.append(f"{conversion} {name}: {line!r}: OpenCC's reading {exact.convert(line)!r}, "
                                    f"OpenCC {want!r}")
        for codec, function in (("utf-8", lib.VarnuPhrasesUtf8), ("gbk", lib.VarnuPhrases)):
            reference = Reference(conversion, codec)
            for name in inputs(conversion):
                with open(os.path.join(HERE, "fixture", f"{name}.txt"), encoding="utf-8") as f:
                    text = f.read()
                with open(os.path.join(HERE, "fixture", f"{name}.{conversion}.txt"), encoding="utf-8") as f:
                    oracle = f.read()
                held = []
                for line, want in zip(text.split("\n"), oracle.split("\n")):
                    try:
                        data = line.encode(codec)
                    except UnicodeEncodeError:
                        continue
                    held.append(line)
                    expected = reference.convert(line)
                    got = run(function, data, number).decode(codec)
                    checked += 1
                    where = f"{conversion} {codec} {name}: {line!r}"
                    if got != expected:
                        failures.append(f"{where}: library {got!r}, reference {expected!r}")
                    if reference.fits(line, want):
                        if expected != want:
                            failures.append(f"{where}: reference {expected!r}, OpenCC {want!r}")
                    else:
                        unfit += 1
                whole = "\n".join(held)
                for label, long_text in long_texts(whole, codec):
                    data = long_text.encode(codec, "surrogateescape")
                    got = run(function, data, number).decode(codec, "surrogateescape")
                    if got != reference.convert(long_text):
                        failures.append(f"{conversion} {codec} {name}: {label} differs from the reference")
    print(f"{checked} lines checked; {unfit} where OpenCC's line does not fit in place")
    if unfit == 0:
        failures.append("the fixture holds no line that OpenCC changes in length")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
