#!/usr/bin/env python3
"""Figures for the varnu command: a large file through `varnu -o` against
`cp`, scaling with -j, and the peak memory of gigabytes through a pipe.
Prints figures only; nothing here passes or fails.

Usage: bench/cli_measure.py VARNU [--corpus FILE] [--size-mb 500]
                            [--pipe-gb 4] [--mode 1] [--runs 5] [--work DIR]
The corpus defaults to bench/corpus/gbk-simp-mixed.txt (bench/make_corpora.py
makes it); the work folder must have room for three copies of the file.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def seconds(command, runs, before=None):
    times = []
    for _ in range(runs):
        if before:
            before()
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times), min(times), max(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("varnu")
    parser.add_argument("--corpus", default=os.path.join(ROOT, "bench/corpus/gbk-simp-mixed.txt"))
    parser.add_argument("--size-mb", type=int, default=500)
    parser.add_argument("--pipe-gb", type=float, default=4)
    parser.add_argument("--mode", default="1")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--work", default="/tmp/varnu-cli-measure")
    args = parser.parse_args()

    os.makedirs(args.work, exist_ok=True)
    big = os.path.join(args.work, "input")
    out = os.path.join(args.work, "output")
    with open(args.corpus, "rb") as f:
        sample = f.read()
    size = args.size_mb * 1000 * 1000
    with open(big, "wb") as f:
        written = 0
        while written < size:
            piece = sample[: size - written]
            f.write(piece)
            written += len(piece)
    subprocess.run(["cat", big], check=True, stdout=subprocess.DEVNULL)  # into the page cache

    def clear():
        if os.path.exists(out):
            os.unlink(out)

    print(f"machine: {os.cpu_count()} cores; input {size / 1e6:.0f} MB from "
          f"{os.path.basename(args.corpus)}, mode {args.mode}, median of {args.runs} "
          f"(min..max), warm page cache")
    print(f"{'command':44} {'seconds':>8} {'min..max':>15} {'GB/s':>6} {'x cp':>6}")
    rows = []
    cp = seconds(["cp", big, out], args.runs, clear)
    rows.append(("cp FILE OUT", cp))
    rows.append(("cp FILE OUT && sync OUT (flushed, as -o is)",
                 seconds(["sh", "-c", f"cp '{big}' '{out}' && sync '{out}'"], args.runs, clear)))
    rows.append(("cat FILE > OUT", seconds(["sh", "-c", f"cat '{big}' > '{out}'"], args.runs, clear)))
    jobs = [1, 2, 4, 8]
    if os.cpu_count() and os.cpu_count() > 8:
        jobs.append(os.cpu_count())
    for j in jobs:
        rows.append((f"varnu {args.mode} -j {j} -o OUT FILE",
                     seconds([args.varnu, args.mode, "-j", str(j), "-o", out, big], args.runs, clear)))
    for j in [1, 4]:
        rows.append((f"varnu {args.mode} -j {j} FILE > OUT (not flushed)",
                     seconds(["sh", "-c", f"'{args.varnu}' {args.mode} -j {j} '{big}' > '{out}'"],
                             args.runs, clear)))
    for j in jobs:
        rows.append((f"varnu {args.mode} -j {j} FILE > /dev/null",
                     seconds(["sh", "-c", f"'{args.varnu}' {args.mode} -j {j} '{big}' > /dev/null"],
                             args.runs)))
    for name, (median, low, high) in rows:
        print(f"{name:44} {median:8.3f} {low:7.3f}..{high:<7.3f} {size / median / 1e9:6.2f} "
              f"{median / cp[0]:6.2f}")
    clear()

    # Peak memory: the whole stream through a pipe, from a producer that
    # repeats the corpus, into /dev/null. The peak resident set (VmHWM) of the
    # varnu process itself is read from /proc while it runs (it is reached in
    # the first blocks; the rusage figure would count the forking parent).
    repeats = max(1, int(args.pipe_gb * 1e9 / len(sample)))
    producer = f"i=0; while [ $i -lt {repeats} ]; do cat '{args.corpus}'; i=$((i+1)); done"
    total = repeats * len(sample) / 1e9
    print(f"\npeak memory (VmHWM of the varnu process), {total:.1f} GB through a pipe:")
    for j in [1, 4, os.cpu_count() or 1]:
        start = time.perf_counter()
        feed = subprocess.Popen(["bash", "-c", producer], stdout=subprocess.PIPE)
        varnu = subprocess.Popen([args.varnu, args.mode, "-j", str(j)], stdin=feed.stdout,
                                 stdout=subprocess.DEVNULL)
        feed.stdout.close()
        peak_kib = 0
        while varnu.poll() is None:
            try:
                with open(f"/proc/{varnu.pid}/status") as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            peak_kib = max(peak_kib, int(line.split()[1]))
            except OSError:
                pass
            time.sleep(0.01)
        feed.wait()
        elapsed = time.perf_counter() - start
        print(f"  varnu {args.mode} -j {j:<3} peak {peak_kib / 1024:6.1f} MiB   "
              f"({elapsed:.1f} s, {total / elapsed:.2f} GB/s with the producer, "
              f"status {varnu.returncode})")
    shutil.rmtree(args.work)


if __name__ == "__main__":
    sys.exit(main())
