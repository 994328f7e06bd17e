#!/usr/bin/env python3
"""Builds the benchmark corpora from Debian's packages of real text.

    python3 bench/make_corpora.py [--out bench/corpus] [--size MIB]

Fetches manpages-zh, debian-reference-zh-cn, debian-reference-zh-tw,
fortunes-zh and manpages-ja with `apt-get download`, unpacks them with
`dpkg-deb -x`, and encodes their text with Python's codecs. Each corpus
comes as mixed text (the documents as they stand, markup and English
included) and as CJK-dense text (only the lines that are mostly CJK),
repeated to --size MiB. Nothing here is committed: bench/corpus/ is ignored.

    gbk-simp    simplified Chinese in GBK   (modes 1 and 4)
    gbk-trad    traditional Chinese in GBK  (mode 3)
    big5        traditional Chinese in BIG5 (modes 2 and 5)
    sjis        Japanese in Shift-JIS       (mode 7)
    ja-gbk      Japanese in GBK             (mode 6)
    ascii       the ASCII-only lines of all of them

Beside each corpus NAME.txt lies NAME.utf8, the same text in UTF-8, for peers
that read only UTF-8.
"""

import argparse
import gzip
import os
import re
import subprocess
import sys

PACKAGES = ["manpages-zh", "debian-reference-zh-cn", "debian-reference-zh-tw", "fortunes-zh", "manpages-ja"]
ESCAPE = re.compile(r"\x1b\[[0-9;]*m")
UNIT = re.compile(rb"[\x80-\xff][\x00-\xff]")


def fetch(work):
    debs = os.path.join(work, "debs")
    root = os.path.join(work, "root")
    os.makedirs(debs, exist_ok=True)
    have = os.listdir(debs)
    missing = [p for p in PACKAGES if not any(name.startswith(p + "_") for name in have)]
    if missing:
        subprocess.run(["apt-get", "download", *missing], cwd=debs, check=True)
    if not os.path.isdir(root):
        for name in sorted(os.listdir(debs)):
            subprocess.run(["dpkg-deb", "-x", os.path.join(debs, name), root], check=True)
    return root


def read_text(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        raw = f.read()
    return ESCAPE.sub("", raw.decode("utf-8", errors="ignore"))


def files_under(top, keep=lambda name: True):
    out = []
    for folder, _, names in os.walk(top):
        out += [os.path.join(folder, n) for n in names if keep(n) and not os.path.islink(os.path.join(folder, n))]
    return sorted(out)


def sources(root):
    share = os.path.join(root, "usr/share")
    fortunes = [os.path.join(share, "games/fortunes", n) for n in ("chinese", "tang300", "song100")]
    reference = os.path.join(share, "debian-reference")
    return {
        "zh-cn": files_under(os.path.join(share, "man/zh_CN"))
        + [os.path.join(reference, "debian-reference.zh-cn.txt.gz")] + fortunes,
        "zh-tw": files_under(os.path.join(share, "man/zh_TW"))
        + [os.path.join(reference, "debian-reference.zh-tw.txt.gz")],
        "ja": files_under(os.path.join(share, "man/ja")),
    }


def dense_lines(text):
    """The lines of which at least 80 % of the visible characters are CJK."""
    out = []
    for line in text.splitlines(keepends=True):
        visible = [c for c in line if not c.isspace()]
        if len(visible) >= 4 and sum(ord(c) >= 0x2E80 for c in visible) >= 0.8 * len(visible):
            out.append(line)
    return "".join(out)


def ascii_lines(text):
    return "".join(line for line in text.splitlines(keepends=True) if line.isascii() and line.strip())


def repeat_to(data, size):
    """`data` repeated and cut at a line end to at most `size` bytes."""
    if not data:
        return data
    out = (data * (size // len(data) + 1))[:size]
    return out[: out.rfind(b"\n") + 1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--out", default=os.path.join(here, "corpus"))
    parser.add_argument("--size", type=int, default=16, help="MiB per corpus")
    args = parser.parse_args()
    size = args.size << 20
    root = fetch(args.out)
    text = {lang: "".join(read_text(p) for p in paths) for lang, paths in sources(root).items()}

    corpora = [("gbk-simp", "zh-cn", "gbk"), ("gbk-trad", "zh-tw", "gbk"), ("big5", "zh-tw", "cp950"),
               ("sjis", "ja", "cp932"), ("ja-gbk", "ja", "gbk")]
    manifest = []

    def write(name, encoded, codec):
        data = repeat_to(encoded, size)
        with open(os.path.join(args.out, name + ".txt"), "wb") as f:
            f.write(data)
        with open(os.path.join(args.out, name + ".utf8"), "wb") as f:
            f.write(data.decode(codec).encode("utf-8"))
        units = len(UNIT.findall(data))  # double-byte units, as the passes cut them
        manifest.append(f"{name:18} {codec:6} {len(data):10} bytes  {200 * units / max(len(data), 1):5.1f} % "
                        "of the bytes in double-byte units")

    for name, lang, codec in corpora:
        for kind, body in (("mixed", text[lang]), ("dense", dense_lines(text[lang]))):
            # Characters the code page lacks are dropped, as a converter's user would find them absent.
            write(f"{name}-{kind}", body.encode(codec, errors="ignore"), codec)
    write("ascii", "".join(ascii_lines(t) for t in text.values()).encode("ascii"), "ascii")
    with open(os.path.join(args.out, "MANIFEST"), "w") as f:
        f.write("\n".join(manifest) + "\n")
    print("\n".join(manifest))


if __name__ == "__main__":
    sys.exit(main())
