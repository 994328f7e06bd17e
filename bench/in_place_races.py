#!/usr/bin/env python3
"""Races of `varnu -i --backup` against itself and against being killed, for
figures (not a test).

  bench/in_place_races.py VARNU WHOLE_CONVERT FAULT_LIBRARY [--pairs N] [--kills N]

Pairs: N times, two runs of `varnu 1 -i --backup c` on one fresh file c,
started together. Each pair must end with the original in c~ and c converted
once; the counts say how the second run of each pair ended (waited for the
first's lock and found the file replaced, or came after it and refused its
output as BIG5 text) and how many originals were lost.

Kills: N runs whose backup must be a copy (the fault library refuses links to
named files, as Linux does for another user's files), killed with SIGKILL at
a random moment of the copy, on a file system with unnamed files and without
(the fault library's VARNU_FAULT_NO_TMPFILE); the counts are of the hidden
files left behind and of originals damaged.
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "cli"))
import cli_support  # noqa: E402

TEXT = "中文的文本，国体。發票後來寄出\n".encode("gbk") * 20000  # about 0.6 MB


def pairs(varnu, whole_convert, count):
    converted = cli_support.reference(whole_convert, TEXT, 1)
    outcomes = {}
    lost = damaged = left = 0
    work = tempfile.mkdtemp(prefix="varnu-races-")
    try:
        for n in range(count):
            folder = os.path.join(work, str(n))
            os.mkdir(folder)
            c = os.path.join(folder, "c")
            with open(c, "wb") as f:
                f.write(TEXT)
            runs = [subprocess.Popen([varnu, "1", "-i", "--backup", c], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE) for _ in range(2)]
            ends = []
            for run in runs:
                errors = run.communicate()[1].decode()
                if run.returncode == 0:
                    ends.append("converted")
                elif "waiting" in errors and "replaced by another process" in errors:
                    ends.append("waited, found it replaced")
                elif "looks like BIG5" in errors:
                    ends.append("came after, refused BIG5 text")
                elif "changed while it was converted" in errors:
                    ends.append("changed while converted")
                else:
                    ends.append(f"status {run.returncode}: {errors.strip()}")
            key = " + ".join(sorted(ends))
            outcomes[key] = outcomes.get(key, 0) + 1
            backup = os.path.join(folder, "c~")
            if os.path.exists(backup):
                with open(backup, "rb") as f:
                    lost += f.read() != TEXT
            else:
                lost += 1
            with open(c, "rb") as f:
                damaged += f.read() != converted
            left += len(cli_support.temporaries(folder))
            shutil.rmtree(folder)
    finally:
        shutil.rmtree(work)
    print(f"{count} pairs of concurrent `varnu 1 -i --backup c` on a {len(TEXT):,}-byte file:")
    for key, number in sorted(outcomes.items(), key=lambda item: -item[1]):
        print(f"  {number:5}  {key}")
    print(f"  originals lost (c~ not the original): {lost}")
    print(f"  c not converted once: {damaged}")
    print(f"  hidden files left: {left}")


def open_here(pid, folder):
    count = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            count += os.readlink(f"/proc/{pid}/fd/{fd}").startswith(folder + "/")
        except OSError:
            pass
    return count


def kills(varnu, fault, count):
    data = random.Random(1).randbytes(1 << 20) * 8
    rng = random.Random(2)
    ways = {"unnamed files (O_TMPFILE)": dict(VARNU_FAULT_NO_LINKS="2"),
            "named temporaries only": dict(VARNU_FAULT_NO_LINKS="1", VARNU_FAULT_NO_TMPFILE="1")}
    print(f"{count} runs of `varnu 1 -i --backup big` (8 MiB, its backup a copy) killed with SIGKILL during the copy:")
    for way, settings in ways.items():
        left = {}
        damaged = 0
        for _ in range(count):
            folder = os.path.realpath(tempfile.mkdtemp(prefix="varnu-kills-"))
            big = os.path.join(folder, "big")
            with open(big, "wb") as f:
                f.write(data)
            env = cli_support.fault_env(fault, VARNU_FAULT_PREAD_SLEEP_US=2000, **settings)
            process = subprocess.Popen([varnu, "--force", "1", "-i", "--backup", big], env=env,
                                       stderr=subprocess.DEVNULL)
            while (process.poll() is None and open_here(process.pid, folder) < 3 and
                   not [n for n in os.listdir(folder) if "~.varnu-" in n]):
                time.sleep(0.001)
            time.sleep(rng.uniform(0, 0.06))  # the copy takes about 0.07 s
            process.send_signal(signal.SIGKILL)
            process.wait()
            names = sorted(os.listdir(folder))
            hidden = len([n for n in names if ".varnu-" in n])
            left[hidden] = left.get(hidden, 0) + 1
            with open(big, "rb") as f:
                damaged += f.read() != data
            shutil.rmtree(folder)
        shown = ", ".join(f"{runs} runs left {hidden}" for hidden, runs in sorted(left.items()))
        print(f"  {way}: {shown}; originals damaged: {damaged}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("varnu")
    parser.add_argument("whole_convert")
    parser.add_argument("fault_library")
    parser.add_argument("--pairs", type=int, default=1000)
    parser.add_argument("--kills", type=int, default=50)
    args = parser.parse_args()
    if args.pairs:
        pairs(args.varnu, args.whole_convert, args.pairs)
    if args.kills:
        kills(args.varnu, args.fault_library, args.kills)


if __name__ == "__main__":
    main()
