#!/usr/bin/env python3
"""Speed of VarnuPhrasesUtf8To and VarnuPhrasesTo (the resized phrase
conversions) on one core, beside VarnuPhrasesUtf8 and VarnuPhrases (which
keep the length) on the same text in the same run: the best of RUNS calls
on the first MIB of each corpus (bench/make_corpora.py).

    python3 bench/phrases_resize_speed.py LIBVARNU [CORPUS_DIR [MIB [RUNS]]]
"""

import ctypes
import os
import sys
import time

from phrases_compare import CONVERSIONS

TEXTS = {"s2t": "gbk-simp-dense", "s2twp": "gbk-simp-dense", "s2tw": "gbk-simp-dense",
         "t2s": "gbk-trad-dense", "tw2sp": "gbk-trad-dense", "t2tw": "gbk-trad-dense"}


def best(call, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    lib = ctypes.CDLL(sys.argv[1])
    corpus = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    size = int(sys.argv[3]) << 20 if len(sys.argv) > 3 else 8 << 20
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    for f in (lib.VarnuPhrasesTo, lib.VarnuPhrasesUtf8To):
        f.restype = ctypes.c_int64
        f.argtypes = (ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int32)
    print(f"{'conv':6} {'enc':5} {'MB':>6} {'resized MB/s':>12} {'in place MB/s':>13} {'ratio':>6}")
    for conversion, name in TEXTS.items():
        for encoding, suffix, to, inplace in (("utf-8", ".utf8", lib.VarnuPhrasesUtf8To, lib.VarnuPhrasesUtf8),
                                              ("gbk", ".txt", lib.VarnuPhrasesTo, lib.VarnuPhrases)):
            with open(os.path.join(corpus, name + suffix), "rb") as f:
                data = f.read(size)
            data = data[:data.rfind(b"\n") + 1]
            number = CONVERSIONS[conversion]
            out = ctypes.create_string_buffer(2 * len(data) + 64)
            resized = best(lambda: to(data, len(data), out, len(out), number), runs)
            copy = ctypes.create_string_buffer(data, len(data) + 1)
            kept = best(lambda: inplace(copy, number), runs)
            print(f"{conversion:6} {encoding:5} {len(data) / 1e6:6.1f} {len(data) / resized / 1e6:12.1f}"
                  f" {len(data) / kept / 1e6:13.1f} {kept / resized:6.3f}")


if __name__ == "__main__":
    main()
