#!/usr/bin/env python3
"""Times varnu.convert (the Python package) on 30 MB of GBK text without
NULs and on 30 MB holding 10 million NULs (every third byte, so each text is
one unit): the whole buffer takes one library call (VarnuBuffer) either way,
so the two times should stay within a factor of two.

    PYTHONPATH=python VARNU_LIBRARY=build/libvarnu.so.1 python3 bench/python_nuls.py
(or with the package installed: python3 bench/python_nuls.py)
"""
import sys
import time

import varnu

SIZE = 30_000_000
MODES = (1, 4, 6)


def best_of(data, mode, rounds=3):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        varnu.convert(data, mode)
        best = min(best, time.perf_counter() - start)
    return best


def main():
    library = varnu._library.load()
    print("library: %s (VarnuBuffer: %s)" % (library[1], hasattr(library[0], "VarnuBuffer")))
    plain = ("中文的简体字，國語。" * (SIZE // 20 + 1)).encode("gbk")[:SIZE]
    with_nuls = (b"\xb9\xfa\x00" * (SIZE // 3 + 1))[:SIZE]
    print("%d bytes without NULs; %d bytes with %d NULs" % (len(plain), len(with_nuls), with_nuls.count(0)))
    worst = 0.0
    for mode in MODES:
        without, within = best_of(plain, mode), best_of(with_nuls, mode)
        worst = max(worst, within / without)
        print("mode %d: %.3f s without NULs, %.3f s with NULs (%.2f times)" % (mode, without, within,
                                                                              within / without))
    print("the most, with NULs against without: %.2f times" % worst)
    return 0


if __name__ == "__main__":
    sys.exit(main())
