"""OpenCC's command on lines of text, for the comparisons of the phrase
conversions (phrases_compare.py, phrases_reference_compare.py).

The command reads its input in pieces of 1 MiB and converts each on its own,
so a phrase across a piece's edge is lost: the lines are fed in batches of
whole lines below that, and the output comes back line by line."""

import os
import subprocess
import tempfile

BATCH = 900 * 1024


def is_cjk(c):
    return 0x3400 <= ord(c) <= 0x9FFF or 0xF900 <= ord(c) <= 0xFAFF or ord(c) >= 0x20000


def convert_batch(job):
    """(opencc, config, lines, extra arguments) -> OpenCC's lines."""
    opencc, config, lines, extra = job
    with tempfile.TemporaryDirectory() as tmp:
        src, out = os.path.join(tmp, "in"), os.path.join(tmp, "out")
        with open(src, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        subprocess.run([opencc, "-c", config, *extra, "-i", src, "-o", out], check=True)
        with open(out, encoding="utf-8") as f:
            got = f.read().split("\n")
    assert len(got) == len(lines)
    return got


def opencc_lines(opencc, config, lines, extra=(), pool_map=map):
    """OpenCC's output of `lines` line by line, in batches below its read
    buffer; `pool_map` may be a process pool's map."""
    batches, batch, size = [], [], 0
    for line in lines:
        n = len(line.encode()) + 1
        if batch and size + n > BATCH:
            batches.append(batch)
            batch, size = [], 0
        batch.append(line)
        size += n
    if batch:
        batches.append(batch)
    jobs = [(opencc, config, b, tuple(extra)) for b in batches]
    return [g for got in pool_map(convert_batch, jobs) for g in got]
