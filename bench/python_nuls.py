#!/usr/bin/env python3
"""Times varnu.convert (the Python package) on 30 MB of GBK text without
NULs and on 30 MB holding 10 million NULs (every third byte, so each text is
one unit): the whole buffer takes one library call (VarnuBuffer) either way,
so for the modes the two times should stay within a factor of two. The
phrase conversion s2t takes one VarnuPhrasesBuffer call per buffer too,
which calls VarnuPhrases once per text; its line shows the times, and the
last line the most memory a fresh process holds converting 9 MB of such
texts with s2t (VmHWM, Linux; the input, its copy and the result are 27 MB
of it).

    PYTHONPATH=python VARNU_LIBRARY=build/libvarnu.so.1 python3 bench/python_nuls.py
(or with the package installed: python3 bench/python_nuls.py)
"""
import os
import subprocess
import sys
import time

import varnu

SIZE = 30_000_000
MODES = (1, 4, 6, "s2t")
MEMORY = """
import varnu
varnu.convert(b"\\xb9\\xfa\\x00" * 3_000_000, "s2t")
print(next(int(line.split()[1]) // 1024 for line in open("/proc/self/status") if line.startswith("VmHWM")))
"""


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
        print("mode %s: %.3f s without NULs, %.3f s with NULs (%.2f times)" % (mode, without, within,
                                                                              within / without))
    print("the most, with NULs against without: %.2f times" % worst)
    peak = subprocess.run([sys.executable, "-c", MEMORY], capture_output=True, text=True, check=True,
                          env=dict(os.environ, VARNU_LIBRARY=library[1])).stdout.strip()
    print("s2t on 9 MB of texts of one unit each: at most %s MiB held" % peak)
    return 0


if __name__ == "__main__":
    sys.exit(main())
