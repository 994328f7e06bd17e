#!/usr/bin/env python3
"""varnu -r -i over a tree while another process swaps its folders and files
for symbolic links to a folder outside the tree, and back, as fast as it can.
Afterwards nothing outside the tree may have changed: every file there has
its bytes, and no name was added or removed.

    tools/tree_race.py VARNU [ROUNDS] [JOBS]

Prints the rounds, the swaps made, the runs' statuses and the names they
listed as not converted; exits 1 if anything outside the tree changed.
"""
import multiprocessing
import os
import random
import shutil
import subprocess
import sys
import tempfile

FOLDERS = 10
FILES = 20
TEXT = ("中文的文本，国体。头发很长，发展很快。\n" * 30).encode("gbk")


def snapshot(top):
    found = {}
    for root, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(root, name)
            if os.path.islink(path) or os.path.isdir(path):
                found[path] = None
            else:
                with open(path, "rb") as f:
                    found[path] = f.read()
    return found


def swapper(tree, stop, swaps):
    """Replaces a random folder or file by a link to its twin outside, then
    puts it back, until told to stop."""
    rng = random.Random(os.getpid())
    count = 0
    while not stop.is_set():
        d = rng.randrange(FOLDERS)
        if rng.random() < 0.3:
            name = os.path.join(tree, f"d{d}")
            target = f"../outside/d{d}"
        else:
            name = os.path.join(tree, f"d{d}", f"f{rng.randrange(FILES)}.txt")
            target = f"../../outside/d{d}/f{rng.randrange(FILES)}.txt"
        aside = name + ".aside"
        try:
            os.rename(name, aside)
        except OSError:
            continue
        # The command may put a converted file at the name meanwhile: the
        # swap then fails, and the original goes back over it.
        try:
            os.symlink(target, name)
            count += 1
            swaps.value = count
            os.unlink(name)
        except OSError:
            pass
        try:
            os.rename(aside, name)
        except OSError:
            pass


def main():
    varnu = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    jobs = sys.argv[3] if len(sys.argv) > 3 else "4"
    work = tempfile.mkdtemp(prefix="varnu-tree-race-")
    try:
        tree, outside = os.path.join(work, "tree"), os.path.join(work, "outside")
        for top in (tree, outside):
            for d in range(FOLDERS):
                os.makedirs(os.path.join(top, f"d{d}"))
                for f in range(FILES):
                    with open(os.path.join(top, f"d{d}", f"f{f}.txt"), "wb") as out:
                        out.write(TEXT)
        before = snapshot(outside)
        stop = multiprocessing.Event()
        swaps = multiprocessing.Value("q", 0)
        process = multiprocessing.Process(target=swapper, args=(tree, stop, swaps))
        process.start()
        statuses = {}
        listed = 0
        for r in range(rounds):
            mode = "4" if r % 2 == 0 else "3"
            result = subprocess.run([varnu, mode, "-r", "-i", "--backup", "-j", jobs, tree],
                                    capture_output=True, timeout=120)
            statuses[result.returncode] = statuses.get(result.returncode, 0) + 1
            errors = result.stderr.decode(errors="replace")
            if "varnu: not converted:\n" in errors:
                listed += sum(1 for line in errors.split("\n") if line.startswith("  "))
        stop.set()
        process.join()
        after = snapshot(outside)
        changed = sorted(set(before) ^ set(after)) + sorted(p for p in before if p in after and before[p] != after[p])
        print(f"{rounds} runs of varnu -r -i --backup -j {jobs} over {FOLDERS * FILES} files, "
              f"{swaps.value} swaps for links meanwhile")
        print("statuses: " + ", ".join(f"{n} x {status}" for status, n in sorted(statuses.items())))
        print(f"names listed as not converted: {listed}")
        print(f"outside the tree: {len(before)} names, {len(changed)} changed")
        for path in changed[:10]:
            print("  changed: " + path)
        return 1 if changed else 0
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
