#!/usr/bin/env python3
"""VarnuPhrasesUtf8 and VarnuPhrases against OpenCC's own output on the
benchmark corpora (bench/make_corpora.py): characters that differ per 10,000
CJK characters wherever OpenCC keeps the length, and how many places OpenCC
resizes (those keep the documented fallback and are not compared; a line is
aligned with OpenCC's where they differ, so a place that grows and one that
shrinks in the same line are both set apart).

    python3 bench/phrases_compare.py LIBVARNU OPENCC CONFIG_DIR [CORPUS_DIR [CONVERSION,...]]

OPENCC is OpenCC's command; CONFIG_DIR holds its s2t.json and t2s.json with
the other configurations and the dictionaries they name. Also times OpenCC's
whole process on each text (the comparison feeds it the text in batches of
whole lines: see opencc_lines.py).
"""

import ctypes
import difflib
import os
import subprocess
import sys
import tempfile
import time

from opencc_lines import is_cjk, opencc_lines

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tables", "gen"))
import conversions  # noqa: E402  the library's list of conversions

CONVERSIONS = {c.name: c.number for c in conversions.CONVERSIONS}
# The reverse single steps read OpenCC's output of the forward ones.
REVERSED = {"tw2t": "t2tw", "hk2t": "t2hk", "jp2t": "t2jp"}
# corpus: the conversions it is read with
SIMP = tuple(c.name for c in conversions.CONVERSIONS if conversions.reads_simplified(c))
TRAD = tuple(c.name for c in conversions.CONVERSIONS if not conversions.reads_simplified(c))
CORPORA = {"gbk-simp-dense": SIMP, "gbk-simp-mixed": SIMP, "gbk-trad-dense": TRAD, "gbk-trad-mixed": TRAD,
           "big5-dense": TRAD, "big5-mixed": TRAD}


def convert(function, data, conversion):
    buf = ctypes.create_string_buffer(data, len(data) + 1)
    if function(buf, conversion) != 1:
        raise SystemExit("refused conversion")
    return buf.raw[:len(data)]


# A stretch that OpenCC resizes takes the changes this close to it along:
# they belong to the same phrase, aligned apart (用户: 用戶 against 使用者).
NEAR = 4
SHOW = os.environ.get("SHOW_DIFFERENCES") == "1"  # print each difference


def compare(got, want):
    """Line by line, aligned where a line differs: (CJK characters, characters
    that differ where OpenCC keeps the length, places where OpenCC changes the
    length (another number of characters or of bytes), CJK characters there).
    A place is a stretch the alignment cannot pair one character to one of the
    same byte length, with the changes within NEAR characters of it; the rest
    of the line is compared character by character."""
    cjk = differ = unfit = unfit_cjk = 0
    for g, w in zip(got.split("\n"), want.split("\n")):
        cjk += sum(1 for c in g if is_cjk(c))
        if g == w:
            continue
        changes = []  # [i1, i2, j1, j2, resized]
        for op, i1, i2, j1, j2 in difflib.SequenceMatcher(None, g, w, autojunk=False).get_opcodes():
            if op == "equal":
                continue
            same = i2 - i1 == j2 - j1 and all(len(a.encode()) == len(b.encode()) for a, b in zip(g[i1:i2], w[j1:j2]))
            if changes and i1 - changes[-1][1] <= NEAR and (not same or changes[-1][4]):
                changes[-1][1:5] = [i2, changes[-1][2], j2, True]
            else:
                changes.append([i1, i2, j1, j2, not same])
        # A change just before a resized place joins it too.
        for k in range(len(changes) - 2, -1, -1):
            if changes[k + 1][4] and changes[k + 1][0] - changes[k][1] <= NEAR:
                changes[k][1:5] = [changes[k + 1][1], changes[k][2], changes[k + 1][3], True]
                del changes[k + 1]
        for i1, i2, j1, j2, resized in changes:
            if resized:
                unfit += 1
                unfit_cjk += sum(1 for c in g[i1:i2] if is_cjk(c))
            else:
                differ += sum(1 for a, b in zip(g[i1:i2], w[j1:j2]) if a != b)
                if SHOW:
                    print(f"  differs: ours {g[max(i1 - 8, 0):i2 + 8]!r}, OpenCC's {w[max(j1 - 8, 0):j2 + 8]!r}")
    return cjk, differ, unfit, unfit_cjk


def main():
    lib = ctypes.CDLL(sys.argv[1])
    opencc, configs = sys.argv[2], sys.argv[3]
    corpus = sys.argv[4] if len(sys.argv) > 4 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    print(f"{'corpus':16} {'conv':5} {'enc':5} {'CJK chars':>10} {'differ':>7} {'/10k':>7} {'places OpenCC resizes':>21}"
          f" {'(CJK chars)':>11} {'OpenCC MB/s':>11}")
    only = sys.argv[5].split(",") if len(sys.argv) > 5 else None
    for name, conversion in [(n, c) for n, cs in CORPORA.items() for c in cs if only is None or c in only]:
        path = os.path.join(corpus, name + ".utf8")
        if not os.path.exists(path):
            continue
        text = open(path, "rb").read()
        with tempfile.TemporaryDirectory() as tmp:
            gbk_path = os.path.join(corpus, name + ".txt")
            if conversion in REVERSED:
                # The input is OpenCC's forward output; GBK where it holds all of it.
                forward = os.path.join(tmp, "forward")
                subprocess.run([opencc, "-c", os.path.join(configs, REVERSED[conversion] + ".json"), "-i", path,
                                "-o", forward], check=True)
                path = forward
                text = open(path, "rb").read()
                gbk_path = os.path.join(tmp, "forward.gbk")
                try:
                    open(gbk_path, "wb").write(text.decode("utf-8").encode("gbk"))
                except UnicodeEncodeError:
                    os.remove(gbk_path)
            out = os.path.join(tmp, "out")
            start = time.perf_counter()
            subprocess.run([opencc, "-c", os.path.join(configs, conversion + ".json"), "-i", path, "-o", out],
                           check=True)
            seconds = time.perf_counter() - start
            want = "\n".join(opencc_lines(opencc, os.path.join(configs, conversion + ".json"),
                                           text.decode("utf-8").split("\n")))
            got_utf8 = convert(lib.VarnuPhrasesUtf8, text, CONVERSIONS[conversion]).decode("utf-8")
            rows = [("utf-8", got_utf8)]
            gbk = None
            if name.startswith("gbk-") and os.path.exists(gbk_path):
                gbk = open(gbk_path, "rb").read()
                rows.append(("gbk", convert(lib.VarnuPhrases, gbk, CONVERSIONS[conversion]).decode("gbk")))
            elif name.startswith("gbk-"):
                print(f"{name} {conversion}: GBK lacks characters of OpenCC's {REVERSED[conversion]} output; GBK skipped")
        for encoding, got in rows:
            if encoding == "gbk":
                # The GBK corpus is the UTF-8 one's source; compare like with like.
                source = gbk.decode("gbk")
                if source != text.decode("utf-8"):
                    print(f"{name}: the GBK and UTF-8 texts differ; skipped")
                    continue
            cjk, differ, unfit, unfit_cjk = compare(got, want)
            print(f"{name:16} {conversion:5} {encoding:5} {cjk:10} {differ:7} {differ * 10000 / max(cjk - unfit_cjk, 1):7.2f}"
                  f" {unfit:21} {unfit_cjk:11} {len(text) / seconds / 1e6:11.1f}")


if __name__ == "__main__":
    main()
