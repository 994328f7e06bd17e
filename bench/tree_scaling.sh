#!/usr/bin/env bash
# varnu -r -i over trees of small files, by thread count and by file count,
# beside the same files given to the command by find | xargs -P.
#
#   bench/tree_scaling.sh [-b BUILD_DIR] [-m MODE] [-f "COUNTS"] [-j "THREADS"] [-w WORK_DIR]
#
# Each tree has 100 files of about 1.2 KiB of GBK text per folder
# (default counts 10000 30000 100000; threads 1 2 4 0). Before each run the
# tree is copied afresh and the disks synced; the run converts every file
# (each synced before its rename). Prints the wall time, the user and system
# CPU time, and the speed-up over -j 1; then the xargs loop with -P of the
# same thread counts (-n 64, one process per 64 files). WORK_DIR (default: a
# new folder under the build folder) must be on the file system measured.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build"
mode=4
counts="10000 30000 100000"
threads="1 2 4 0"
work=""
while getopts "b:m:f:j:w:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    m) mode=$OPTARG ;;
    f) counts=$OPTARG ;;
    j) threads=$OPTARG ;;
    w) work=$OPTARG ;;
    *) exit 2 ;;
  esac
done
varnu="$build/cli/varnu"
[ -x "$varnu" ] || { echo "tree_scaling.sh: no varnu command at $varnu (build target varnu_cli)" >&2; exit 1; }
[ -n "$work" ] || work=$(mktemp -d "$build/tree-scaling.XXXXXX")
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

python3 - "$varnu" "$mode" "$work" "$counts" "$threads" <<'PY'
import os, resource, shutil, subprocess, sys, time

varnu, mode, work = sys.argv[1], sys.argv[2], sys.argv[3]
counts = [int(c) for c in sys.argv[4].split()]
threads = sys.argv[5].split()
cores = os.cpu_count()
text = ("中文的文本，国体。头发很长，发展很快。干部说面条太干燥了。\n" * 20).encode("gbk")

def make(path, count):
    for i in range(count):
        folder = os.path.join(path, f"d{i // 100:04d}")
        if i % 100 == 0:
            os.makedirs(folder)
        with open(os.path.join(folder, f"f{i:06d}.txt"), "wb") as f:
            f.write(text)

def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime, usage.ru_stime

def timed(command, tree, shell=False):
    """Wall, user and system seconds of `command` over a fresh copy of the tree."""
    subprocess.run(["rm", "-rf", tree], check=True)
    subprocess.run(["cp", "-a", source, tree], check=True)
    subprocess.run(["sync"], check=True)
    user0, system0 = children_cpu()
    start = time.perf_counter()
    subprocess.run(command, shell=shell, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    user1, system1 = children_cpu()
    return wall, user1 - user0, system1 - system0

print(f"varnu {mode} -r -i over trees of small files (1.2 KiB, 100 per folder), {cores} processors")
print(f"{'files':>7} {'how':<24} {'wall s':>7} {'user s':>7} {'sys s':>7} {'x -j 1':>7}")
for count in counts:
    source = os.path.join(work, f"source-{count}")
    tree = os.path.join(work, "tree")
    make(source, count)
    first = None
    for j in threads:
        wall, user, system = timed([varnu, mode, "-r", "-i", "-j", j, tree], tree)
        first = first or wall
        shown = f"{cores} (-j 0)" if j == "0" else j
        print(f"{count:>7} {'varnu -r -j ' + shown:<24} {wall:7.2f} {user:7.2f} {system:7.2f} {first / wall:7.2f}", flush=True)
    for j in threads:
        p = str(cores) if j == "0" else j
        command = f"find {tree} -type f -print0 | xargs -0 -P {p} -n 64 {varnu} {mode} -i"
        wall, user, system = timed(command, tree, shell=True)
        print(f"{count:>7} {'xargs -P ' + p + ' -n 64':<24} {wall:7.2f} {user:7.2f} {system:7.2f} {first / wall:7.2f}", flush=True)
    shutil.rmtree(source)
PY
