#!/usr/bin/env python3
"""VarnuPhrasesUtf8To and VarnuPhrasesTo (varnu --resize) against OpenCC on
the distinct lines of the benchmark corpora (bench/make_corpora.py) and on
OpenCC's own test cases: CJK characters that differ, for every conversion,
in UTF-8 and in GBK (the lines where GBK holds the text and OpenCC's
answer). Nothing is set apart where OpenCC changes the length: the resized
answer must be OpenCC's everywhere.

    python3 bench/phrases_resize_compare.py LIBVARNU OPENCC CONFIG_DIR [CORPUS_DIR [TESTCASES_JSON]]

OPENCC is OpenCC's command, run with --include-tofu-risk-dictionaries (as
its library converts by default); CONFIG_DIR holds its configurations and
dictionaries; TESTCASES_JSON is test/testcases/testcases.json of its source.
"""

import ctypes
import difflib
import json
import os
import re
import sys
import tempfile

from opencc_lines import is_cjk, opencc_lines
from phrases_compare import CONVERSIONS, CORPORA, REVERSED

TOFU = ("--include-tofu-risk-dictionaries",)


def library(path):
    lib = ctypes.CDLL(path)
    for f in (lib.VarnuPhrasesTo, lib.VarnuPhrasesUtf8To):
        f.restype = ctypes.c_int64
        f.argtypes = (ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int32)
    return lib


def resized(function, data, conversion):
    need = function(data, len(data), None, 0, CONVERSIONS[conversion])
    out = ctypes.create_string_buffer(max(need, 1))
    function(data, len(data), out, need, CONVERSIONS[conversion])
    return out.raw[:need]


def differing(got, want):
    """CJK characters of `want` (OpenCC's) that `got` does not match."""
    if got == want:
        return 0
    count = 0
    for op, i1, i2, j1, j2 in difflib.SequenceMatcher(None, got, want, autojunk=False).get_opcodes():
        if op != "equal":
            count += max(sum(1 for c in got[i1:i2] if is_cjk(c)), sum(1 for c in want[j1:j2] if is_cjk(c)))
    return count


def held(text):
    try:
        return text.encode("gbk")
    except UnicodeEncodeError:
        return None


def rows_for(lib, conversion, lines, want):
    """[(encoding, CJK characters, differing, lines of another length)]."""
    out = []
    got = resized(lib.VarnuPhrasesUtf8To, "\n".join(lines).encode("utf-8"), conversion).decode("utf-8").split("\n")
    assert len(got) == len(want)
    out.append(("utf-8", sum(1 for w in want for c in w if is_cjk(c)), sum(differing(g, w) for g, w in zip(got, want)),
                sum(1 for a, w in zip(lines, want) if len(a.encode()) != len(w.encode()))))
    pairs = [(held(a), held(w)) for a, w in zip(lines, want)]
    pairs = [(a, w) for a, w in pairs if a is not None and w is not None]
    if pairs:
        got = resized(lib.VarnuPhrasesTo, b"\n".join(a for a, _ in pairs), conversion).split(b"\n")
        assert len(got) == len(pairs)
        out.append(("gbk", sum(1 for _, w in pairs for c in w.decode("gbk") if is_cjk(c)),
                    sum(differing(g.decode("gbk"), w.decode("gbk")) for g, (_, w) in zip(got, pairs)),
                    sum(1 for a, w in pairs if len(a) != len(w))))
    return out


def print_row(name, conversion, row):
    encoding, cjk, differ, resized_lines = row
    print(f"{name:16} {conversion:5} {encoding:5} {cjk:10} {differ:7} {100 * (cjk - differ) / max(cjk, 1):9.3f}"
          f" {resized_lines:14}")


def main():
    lib, opencc, configs = library(sys.argv[1]), sys.argv[2], sys.argv[3]
    corpus = sys.argv[4] if len(sys.argv) > 4 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    testcases = sys.argv[5] if len(sys.argv) > 5 else None
    print(f"{'text':16} {'conv':5} {'enc':5} {'CJK chars':>10} {'differ':>7} {'% agree':>9} {'resized lines':>14}")
    total = {}
    for name, conversion in [(n, c) for n, cs in CORPORA.items() for c in cs]:
        path = os.path.join(corpus, name + ".utf8")
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as f:
            lines = list(dict.fromkeys(f.read().split("\n")))
        config = lambda c: os.path.join(configs, c + ".json")  # noqa: E731
        if conversion in REVERSED:
            lines = opencc_lines(opencc, config(REVERSED[conversion]), lines, TOFU)
        want = opencc_lines(opencc, config(conversion), lines, TOFU)
        for row in rows_for(lib, conversion, lines, want):
            print_row(name, conversion, row)
            t = total.setdefault(row[0], [0, 0])
            t[0] += row[1]
            t[1] += row[2]
    if testcases:
        with open(testcases, encoding="utf-8") as f:
            # The file allows trailing commas.
            cases = json.loads(re.sub(r",(\s*[}\]])", r"\1", f.read()))["cases"]
        by_conversion = {}
        for case in cases:
            for conversion, expected in case["expected"].items():
                if conversion in CONVERSIONS:
                    by_conversion.setdefault(conversion, []).append((case["input"], expected))
        for conversion, pairs in sorted(by_conversion.items(), key=lambda kv: CONVERSIONS[kv[0]]):
            lines = [a.replace("\n", " ") for a, _ in pairs]
            want = [w.replace("\n", " ") for _, w in pairs]
            for row in rows_for(lib, conversion, lines, want):
                print_row("OpenCC's cases", conversion, row)
                t = total.setdefault(row[0], [0, 0])
                t[0] += row[1]
                t[1] += row[2]
    for encoding, (cjk, differ) in total.items():
        print(f"all {encoding}: {cjk} CJK characters, {differ} differ ({100 * (cjk - differ) / max(cjk, 1):.3f} % agree)")


if __name__ == "__main__":
    main()
