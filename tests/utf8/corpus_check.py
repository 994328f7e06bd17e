#!/usr/bin/env python3
"""VarnuUtf8 on whole texts against the round trip through GBK: each GBK
corpus is decoded to UTF-8 with Python's codecs and converted by VarnuUtf8;
the same GBK bytes go through Varnu and are decoded after. Both must give
the same UTF-8, in modes 3 and 4.

    corpus_check.py LIBRARY ROOT [--limit MIB]

Checks samples/sample-gbk.txt always, and the corpora of bench/make_corpora.py
that exist (gbk-trad-*, gbk-simp-*), each cut to --limit MiB at a line end.
"""

import argparse
import ctypes
import os
import sys


def convert(function, data, mode):
    buffer = ctypes.create_string_buffer(data, len(data) + 1)
    if function(buffer, mode) != 1:
        sys.exit(f"corpus_check: mode {mode} did not return 1")
    out = buffer.raw
    if out[len(data)] != 0:
        sys.exit("corpus_check: the terminator changed")
    return out[:len(data)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("library")
    parser.add_argument("root")
    parser.add_argument("--limit", type=int, default=4)
    args = parser.parse_args()
    lib = ctypes.CDLL(args.library)
    for name in ("Varnu", "VarnuUtf8"):
        getattr(lib, name).argtypes = [ctypes.c_char_p, ctypes.c_int32]
        getattr(lib, name).restype = ctypes.c_int32
    corpus = os.path.join(args.root, "bench", "corpus")
    files = [os.path.join(args.root, "samples", "sample-gbk.txt")]
    files += [os.path.join(corpus, f"{kind}-{density}.txt") for kind in ("gbk-trad", "gbk-simp")
              for density in ("mixed", "dense")]
    checked = 0
    failed = False
    for path in files:
        if not os.path.exists(path):
            continue
        with open(path, "rb") as f:
            gbk = f.read(args.limit << 20)
        gbk = gbk[:gbk.rfind(b"\n") + 1].replace(b"\0", b" ")
        utf8 = gbk.decode("gbk").encode("utf-8")
        for mode in (3, 4):
            want = convert(lib.Varnu, gbk, mode).decode("gbk").encode("utf-8")
            got = convert(lib.VarnuUtf8, utf8, mode)
            if got != want:
                at = next(i for i, (a, b) in enumerate(zip(got, want)) if a != b)
                print(f"{os.path.basename(path)} mode {mode}: differs at byte {at}: "
                      f"{got[at:at + 12].hex(' ')} / {want[at:at + 12].hex(' ')}")
                failed = True
            changed = sum(a != b for a, b in zip(utf8.decode(), got.decode()))
            print(f"{os.path.basename(path)} mode {mode}: {len(utf8)} bytes, {changed} characters changed")
        checked += 1
    if not os.path.exists(corpus):
        print("corpus_check: no bench/corpus (bench/make_corpora.py); the sample alone was checked")
    return 1 if failed or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
