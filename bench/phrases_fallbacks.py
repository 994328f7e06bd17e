#!/usr/bin/env python3
"""How often the phrase conversions fall back on the corpora: where OpenCC
would write a phrase or a character whose target does not fit in place (the
cases tables/REMAPPINGS.md lists under "Phrase conversions").

    python3 bench/phrases_fallbacks.py [--bytes N] [--top K] [--jobs J]

How it counts: each step of a conversion reads the text by maximal forward
matching twice, with tables/gen/phrase_remappings.py's model of the step. The
first reading holds every phrase OpenCC holds, the left-out ones among them,
and counts each segment that is a left-out phrase (a phrase fallback) or a
single character whose target does not fit (a character fallback, the
compatibility ideographs that stay among them). The second reading leaves
those phrases out, as the table does, and its output feeds the next step of
the chain. Both readings run each step over the whole text: OpenCC's
segmentation of a chain by its first dictionary is not modelled.

The corpora are bench/corpus/gbk-{simp,trad}-{dense,mixed}: `.utf8` read as
UTF-8, `.txt` as GBK (undecodable bytes as U+FFFD, which nothing converts).
--bytes reads only the first N bytes of each file. Each cell is phrases /
characters; --top lists the K left-out phrases and characters met most.
"""

import argparse
import collections
import multiprocessing
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tables", "gen"))
import phrase_remappings as model  # noqa: E402

CORPORA = ["gbk-simp-dense", "gbk-simp-mixed", "gbk-trad-dense", "gbk-trad-mixed"]
FILES = [(".utf8", "utf-8", "UTF-8"), (".txt", "gbk", "GBK")]


class Reader:
    """A step on one encoding, ready for fast maximal forward matching."""

    def __init__(self, conversion, codec):
        step = model.Step(conversion, codec)
        self.opencc = step.opencc
        self.kept = step.kept
        self.alone = step.alone
        self.left_out = {p for p, _, _ in step.left_out}
        self.fallback_chars = {c for c, *_ in step.characters}
        self.opencc_lengths = self._lengths(self.opencc)
        self.kept_lengths = self._lengths(self.kept)

    @staticmethod
    def _lengths(phrases):
        out = collections.defaultdict(set)
        for p in phrases:
            out[p[0]].add(len(p))
        return {c: sorted(ls, reverse=True) for c, ls in out.items()}

    def count(self, text):
        """(Counter of left-out phrases met, Counter of characters met) in
        the reading with every OpenCC phrase."""
        phrases, chars = collections.Counter(), collections.Counter()
        lengths, opencc, left_out, fallback = self.opencc_lengths, self.opencc, self.left_out, self.fallback_chars
        i, n = 0, len(text)
        while i < n:
            c = text[i]
            for length in lengths.get(c, ()):
                piece = text[i:i + length]
                if len(piece) == length and piece in opencc:
                    if piece in left_out:
                        phrases[piece] += 1
                    i += length
                    break
            else:
                if c in fallback:
                    chars[c] += 1
                i += 1
        return phrases, chars

    def write(self, text):
        """What the table writes: the reading without the left-out phrases."""
        out = []
        lengths, kept, alone = self.kept_lengths, self.kept, self.alone
        i, n = 0, len(text)
        while i < n:
            c = text[i]
            for length in lengths.get(c, ()):
                piece = text[i:i + length]
                if len(piece) == length and piece in kept:
                    out.append(kept[piece])
                    i += length
                    break
            else:
                out.append(alone.get(c, c))
                i += 1
        return "".join(out)


def run_file(job):
    """{conversion: (phrase Counter, character Counter)} for one corpus file."""
    path, codec, limit = job
    with open(path, "rb") as f:
        data = f.read(limit) if limit else f.read()
    text = data.decode(codec, errors="replace")
    readers, outputs, counts = {}, {}, {}

    def reader(step):
        if step not in readers:
            readers[step] = Reader(step, codec)
        return readers[step]

    result = {}
    for conversion, steps in model.CHAINS.items():
        phrases, chars = collections.Counter(), collections.Counter()
        source, key = text, ()
        for i, step in enumerate(steps):
            key += (step,)
            if key not in counts:
                counts[key] = reader(step).count(source)
            p, c = counts[key]
            phrases.update(p)
            chars.update(c)
            if i + 1 < len(steps):
                if key not in outputs:
                    outputs[key] = reader(step).write(source)
                source = outputs[key]
        result[conversion] = (phrases, chars, len(text))
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bytes", type=int, default=0, help="read only the first N bytes of each file")
    parser.add_argument("--top", type=int, default=0, help="list the K phrases and characters met most")
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    parser.add_argument("--corpus", default=os.path.join(HERE, "corpus"))
    args = parser.parse_args()
    jobs, names = [], []
    for corpus in CORPORA:
        for suffix, codec, label in FILES:
            jobs.append((os.path.join(args.corpus, corpus + suffix), codec, args.bytes))
            names.append((corpus, label))
    with multiprocessing.Pool(args.jobs) as pool:
        results = dict(zip(names, pool.map(run_file, jobs)))

    print("Left-out phrases / characters that do not fit, met where OpenCC would write them")
    print("(counts per file; maximal forward matching of each step over the whole text).")
    print()
    width = 18
    print(f"{'conversion':11} {'text':6}" + "".join(f"{c:>{width}}" for c in CORPORA))
    for label in [f[2] for f in FILES]:
        sizes = "".join(f"{results[(c, label)]['s2t'][2]:>{width},}" for c in CORPORA)
        print(f"{'characters':11} {label:6}" + sizes)
    for conversion in model.CHAINS:
        for _, _, label in FILES:
            cells = []
            for corpus in CORPORA:
                phrases, chars, _ = results[(corpus, label)][conversion]
                cells.append(f"{sum(phrases.values()):,} / {sum(chars.values()):,}")
            print(f"{conversion:11} {label:6}" + "".join(f"{c:>{width}}" for c in cells))
    if args.top:
        print()
        for conversion in model.CHAINS:
            for _, _, label in FILES:
                phrases, chars = collections.Counter(), collections.Counter()
                for corpus in CORPORA:
                    p, c, _ = results[(corpus, label)][conversion]
                    phrases.update(p)
                    chars.update(c)
                if not phrases and not chars:
                    continue
                shown = ", ".join(f"{p} {n:,}" for p, n in phrases.most_common(args.top))
                shown_chars = ", ".join(f"{c} (U+{ord(c):04X}) {n:,}" for c, n in chars.most_common(args.top))
                print(f"{conversion} {label}: phrases {shown or '-'}; characters {shown_chars or '-'}")


if __name__ == "__main__":
    main()
