#!/usr/bin/env python3
"""Regenerates the table sources into a temporary directory and fails on any
byte that differs from the committed sources in tables/."""

import filecmp
import os
import subprocess
import sys
import tempfile

GEN = os.path.dirname(os.path.abspath(__file__))
TABLES = os.path.dirname(GEN)


def main():
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([sys.executable, os.path.join(GEN, "generate.py"), "--out", out, "--quiet"], check=True)
        names = sorted(os.listdir(out))
        differ = [n for n in names if not os.path.exists(os.path.join(TABLES, n))
                  or not filecmp.cmp(os.path.join(out, n), os.path.join(TABLES, n), shallow=False)]
    if differ:
        print("generated sources differ from tables/: " + ", ".join(differ), file=sys.stderr)
        print("regenerate with `python3 tables/gen/generate.py` and commit the result", file=sys.stderr)
        return 1
    print(f"{len(names)} generated sources match tables/")
    return 0


if __name__ == "__main__":
    sys.exit(main())
