#!/usr/bin/env python3
"""Times varnu.convert_many on 1 million GBK texts of 20 to 200 bytes
(simplified Chinese of GB2312's first level with ASCII between, fixed seed):
against a Python loop of varnu.convert over the same texts (the loop over
the first 100 000, scaled by ten), and as GB/s of text for mode 4 and s2t,
on one core (the best of three), beside the GB/s of its library calls
alone on the joined buffer (the rest is Python's joining and splitting of
a million objects). The last lines convert the list in two
halves on two threads at once: ctypes releases the GIL for each library
call, so the two overlap; the last line, the most memory convert_many
holds beyond its input (VmHWM, Linux, in a fresh process).

    PYTHONPATH=python VARNU_LIBRARY=build/native/libvarnu.so.1 python3 bench/python_many.py
(or with the package installed: python3 bench/python_many.py)
"""
import os
import random
import subprocess
import sys
import threading
import time

import varnu

COUNT = 1_000_000
LOOPED = 100_000


def texts(count, seed=5):
    chooser = random.Random(seed)
    characters = [bytes((lead, trail)) for lead in range(0xB0, 0xD8) for trail in range(0xA1, 0xFF)
                  if not (lead == 0xD7 and trail > 0xF9)]
    ascii_words = [b" ", b", ", b"2027", b"abc", b"\n"]
    made = []
    for _ in range(count):
        size = chooser.randrange(23, 201)
        text = bytearray()
        while True:  # whole characters, 20 to 200 bytes
            piece = chooser.choice(ascii_words) if chooser.random() < 0.1 else chooser.choice(characters)
            if len(text) + len(piece) > size:
                break
            text += piece
        made.append(bytes(text))
    return made


def best_of(function, rounds=3):
    """The shortest time of `rounds` calls of `function`; what it returns is
    held until the clock stops, as a caller holds its results, and freed
    before the next call."""
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        result = function()
        best = min(best, time.perf_counter() - start)
        del result
    return best


# In a fresh process: the texts made, then the most memory held during
# convert_many beyond what was held before it (Linux's VmHWM and VmRSS).
MEMORY = """
import python_many, varnu
def status(key):
    return next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith(key)) / 1024
corpus = python_many.texts(python_many.COUNT)
size = sum(map(len, corpus)) / 2 ** 20
before = status("VmRSS")
results = varnu.convert_many(corpus, 4)
print("convert_many of %.0f MB of texts held %.0f MB more at most (%.1f times the texts' bytes; "
      "the results as objects are %.0f MB of it)"
      % (size, status("VmHWM") - before, (status("VmHWM") - before) / size, status("VmRSS") - before))
"""


def main():
    corpus = texts(COUNT)
    size = sum(map(len, corpus))
    print("%d texts, %.1f MB (%d to %d bytes each)" % (len(corpus), size / 1e6, min(map(len, corpus)),
                                                   max(map(len, corpus))))
    for mode in (4, "s2t", "4,1", "s2t,1"):
        assert varnu.convert_many(corpus[:1000], mode) == [varnu.convert(t, mode) for t in corpus[:1000]]
        many = best_of(lambda: varnu.convert_many(corpus, mode))
        loop = best_of(lambda: [varnu.convert(t, mode) for t in corpus[:LOOPED]], 1) * COUNT / LOOPED
        joined = bytearray(b"\x00").join(corpus + [b""])
        chain = varnu._chain(mode, False)
        calls = best_of(lambda: varnu._run(joined, chain, False))
        print("mode %-6s convert_many %6.3f s  %5.2f GB/s (its library calls alone %5.2f GB/s)   "
              "loop of convert %6.2f s   %5.1fx" % (mode, many, size / many / 1e9, size / calls / 1e9, loop, loop / many))
    unicode_texts = [t.decode("gbk") for t in corpus]
    many = best_of(lambda: varnu.convert_many(unicode_texts, "s2t", encoding="gbk"))
    print("s2t on str, encoding='gbk': %.3f s" % many)
    halves = corpus[:COUNT // 2], corpus[COUNT // 2:]
    for mode in (4, "s2t"):
        def two_threads():
            threads = [threading.Thread(target=varnu.convert_many, args=(half, mode)) for half in halves]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
        one = best_of(lambda: varnu.convert_many(corpus, mode))
        two = best_of(two_threads)
        print("mode %-6s one thread %.3f s, two threads %.3f s: %.2fx" % (mode, one, two, one / two))
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.pathsep.join(filter(None, [here, os.environ.get("PYTHONPATH")]))
    found = subprocess.run([sys.executable, "-c", MEMORY], capture_output=True, text=True, check=True,
                           env=dict(os.environ, PYTHONPATH=path))
    print(found.stdout.strip())


if __name__ == "__main__":
    main()
