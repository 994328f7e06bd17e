#!/usr/bin/env python3
"""How much of a simplified GBK text mode 6 (GBKToSJIS) writes as "??", alone
and after the phrase steps s2t then t2jp (VarnuPhrases), the chain
`s2t,t2jp,6`: double-byte units whose output is "??" where the input was not,
per 100 double-byte units of the input.

    python3 bench/phrases_sjis_unmapped.py LIBVARNU [GBK_TEXT]
"""

import ctypes
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tables", "gen"))
import conversions  # noqa: E402  the library's list of modes and conversions

GBK_TO_SJIS = next(m.number for m in conversions.MODES if m.name == "GBKToSJIS")
S2T, T2JP = (next(c.number for c in conversions.CONVERSIONS if c.name == name) for name in ("s2t", "t2jp"))


def call(function, data, argument):
    buf = ctypes.create_string_buffer(data, len(data) + 1)
    if function(buf, argument) != 1:
        raise SystemExit("refused")
    return buf.raw[:len(data)]


def unmapped(source, out):
    """(double-byte units of source, those that out writes as "??" and source did not hold so)."""
    units = lost = 0
    i = 0
    while i < len(source):
        if source[i] < 0x80 or i + 1 == len(source):
            i += 1
            continue
        units += 1
        if out[i:i + 2] == b"??" and source[i:i + 2] != b"??":
            lost += 1
        i += 2
    return units, lost


def main():
    lib = ctypes.CDLL(sys.argv[1])
    path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus",
                                                              "gbk-simp-dense.txt")
    text = open(path, "rb").read()
    chains = {"6": [], "s2t,6": [S2T], "s2t,t2jp,6": [S2T, T2JP]}
    for name, steps in chains.items():
        data = text
        for step in steps:
            data = call(lib.VarnuPhrases, data, step)
        out = call(lib.Varnu, data, GBK_TO_SJIS)
        units, lost = unmapped(text, out)
        print(f"{name:12} {lost:9} of {units} double-byte units to \"??\": {100 * lost / units:.3f}%")


if __name__ == "__main__":
    main()
