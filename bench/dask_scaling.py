#!/usr/bin/env python3
"""The Dask example (examples/dask_corpus/) converting one tree of small
files with 1, 2, 4 and 8 worker processes on this machine, beside the same
work done by find | xargs -P N, and then bench/tree_scaling.sh's
varnu -r -i -j N and xargs -P N -n 64 varnu -i over the same tree.

    bench/dask_scaling.py [--build BUILD_DIR] [--mode MODE] [--files N] [--workers "1 2 4 8"] [--work DIR]

The tree is tree_scaling.sh's: N files (default 10000) of about 1.2 KiB of
GBK text, 100 to a folder. Each Dask run converts every file with
varnu MODE -o OUT FILE into a fresh output folder (each output synced before
its rename, as the command does), 64 files to a task, with the cluster
started and the example imported on every worker before the clock starts;
the xargs lines beside them run the same command once per file (a shell
for 64 files, the output folders made beforehand). Prints
wall seconds, files/s, MB/s and the ratio to one worker (one process). Run
it with a Python that has Debian's python3-distributed (tools/install-deps.sh
build); the package is taken from python/ with the build's library and
command.
"""
import argparse
import logging
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TEXT = ("中文的文本，国体。头发很长，发展很快。干部说面条太干燥了。\n" * 20).encode("gbk")  # tree_scaling.sh's


def make_tree(source, count):
    for i in range(count):
        folder = os.path.join(source, f"d{i // 100:04d}")
        if i % 100 == 0:
            os.makedirs(folder)
        with open(os.path.join(folder, f"f{i:06d}.txt"), "wb") as f:
            f.write(TEXT)


def fresh(target):
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)
    subprocess.run(["sync"], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "native"))
    parser.add_argument("--mode", default="4")
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--workers", default="1 2 4 8")
    parser.add_argument("--work", help="the folder for the trees (default: a new one in the build folder); "
                        "/dev/shm shows the figures without the disk's syncs")
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    varnu_command = os.path.join(build, "cli", "varnu")
    library = os.path.join(build, "libvarnu.so.1")
    if not (os.path.exists(varnu_command) and os.path.exists(library)):
        sys.exit("dask_scaling.py: no varnu command or libvarnu.so.1 in %s" % build)
    # For this process and the workers it starts, which inherit all three.
    os.environ["VARNU_LIBRARY"], os.environ["VARNU_COMMAND"] = library, varnu_command
    paths = [os.path.join(HERE, "..", "python"), os.path.join(HERE, "..", "examples", "dask_corpus")]
    os.environ["PYTHONPATH"] = os.pathsep.join(paths + [os.environ.get("PYTHONPATH", "")]).rstrip(os.pathsep)
    sys.path[:0] = paths
    import distributed
    import varnu_dask

    count, mode, counts = arguments.files, arguments.mode, [int(n) for n in arguments.workers.split()]
    work = tempfile.mkdtemp(prefix="dask-scaling.", dir=arguments.work or build)
    try:
        source, target = os.path.join(work, "source"), os.path.join(work, "target")
        make_tree(source, count)
        size = count * len(TEXT)
        print(f"{count} files of {len(TEXT)} bytes ({size / 1e6:.1f} MB), mode {mode}, {os.cpu_count()} processors")
        print(f"{'how':<34} {'wall s':>7} {'files/s':>8} {'MB/s':>6} {'x one':>6}")

        def show(how, wall, first):
            print(f"{how:<34} {wall:7.2f} {count / wall:8.0f} {size / wall / 1e6:6.1f} {first / wall:6.2f}", flush=True)

        first = None
        for n in counts:
            with distributed.LocalCluster(n_workers=n, threads_per_worker=1, processes=True, host="127.0.0.1",
                                          dashboard_address=None, silence_logs=logging.ERROR) as cluster, \
                    distributed.Client(cluster) as client:
                client.wait_for_workers(n)
                client.run(lambda: __import__("varnu_dask") and None)
                fresh(target)
                start = time.perf_counter()
                results = varnu_dask.convert_folder(client, source, target, mode, command=[varnu_command])
                wall = time.perf_counter() - start
            if len(results) != count or not all(result.converted for result in results):
                sys.exit("dask_scaling.py: not every file converted: %s" % [r for r in results if not r.converted][:3])
            first = first or wall
            show(f"dask, {n} worker process{'es' if n > 1 else ''}", wall, first)
        for n in counts:
            fresh(target)
            # The folders made first, then one command per file, 64 files to a shell, as to a Dask task.
            command = (f"cd {source} && find . -type d -print0 | (cd {target} && xargs -0 mkdir -p) && "
                       f"find . -type f -print0 | xargs -0 -P {n} -n 64 sh -c "
                       f"'for f; do {varnu_command} {mode} -o {target}/\"$f\" \"$f\" || exit 255; done' sh")
            start = time.perf_counter()
            subprocess.run(command, shell=True, check=True)
            show(f"xargs -P {n}, varnu -o per file", time.perf_counter() - start, first)
        print("\nThe same tree converted in place by the command (bench/tree_scaling.sh):", flush=True)
        subprocess.run([os.path.join(HERE, "tree_scaling.sh"), "-b", build, "-m", mode, "-f", str(count),
                        "-j", " ".join(map(str, counts)), "-w", os.path.join(work, "tree")], check=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
