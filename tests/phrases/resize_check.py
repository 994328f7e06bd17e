#!/usr/bin/env python3
"""VarnuPhrasesUtf8To and VarnuPhrasesTo, `varnu --resize` and the package's
convert(resize=True) against OpenCC on the fixture texts (tests/phrases/
fixture/: every NAME.CONVERSION.txt is OpenCC's own output of NAME.txt at
the commit of tables/data/opencc/COMMIT; resize.txt is full of phrases and
characters whose answer has another length):

- in UTF-8 each gives OpenCC's whole file, and the library each line;
- in GBK each gives OpenCC's line on every line where GBK holds the text and
  OpenCC's line, and the GBK lines as one text;
- the fixture holds lines whose answer has another length, in both;
- `varnu --resize -i` writes the new length, and `varnu --check` counts the
  phrases of another length that the length-keeping answer passes over;
- on random texts of the conversions' own keys, the library gives the plain
  reading of reference.py in UTF-8 (OpenCC's, every target fits) and in GBK
  (a target fits where GBK holds it, whatever its length).

    python3 resize_check.py LIBVARNU VARNU PYTHON_PACKAGE_DIR
"""

import ctypes
import os
import random
import subprocess
import sys
import tempfile

import reference
from fixture_check import CONVERSIONS

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "fixture")


def library(path):
    lib = ctypes.CDLL(path)
    for f in (lib.VarnuPhrasesTo, lib.VarnuPhrasesUtf8To):
        f.restype = ctypes.c_int64
        f.argtypes = (ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int32)
    return lib


def run(function, data, conversion):
    need = function(data, len(data), None, 0, CONVERSIONS[conversion])
    out = ctypes.create_string_buffer(max(need, 1))
    assert function(data, len(data), out, need, CONVERSIONS[conversion]) == need
    return out.raw[:need]


def cases():
    """(input name, conversion, input text, OpenCC's text) of the fixture."""
    for name in sorted(os.listdir(FIXTURE)):
        parts = name.split(".")
        if len(parts) < 3:
            continue
        source = ".".join(parts[:-2]) + ".txt"
        with open(os.path.join(FIXTURE, source), encoding="utf-8") as f:
            text = f.read()
        with open(os.path.join(FIXTURE, name), encoding="utf-8") as f:
            yield source, parts[-2], text, f.read()


def held(text):
    try:
        return text.encode("gbk")
    except UnicodeEncodeError:
        return None


def fits_where_held(self, source, target):
    """A target fits where the encoding holds it, whatever its length."""
    if self.codec is None:
        return True
    try:
        source.encode(self.codec), target.encode(self.codec)
    except UnicodeEncodeError:
        return False
    return True


def random_texts(conversion, count, rng):
    """Texts of the keys of the conversion's dictionaries, side by side and
    cut short, with line ends, sequences, ASCII and compatibility ideographs."""
    cut, chain = reference.CONVERSIONS[conversion]
    names = list(cut or [])
    for groups, chars in chain:
        names += [n for g in groups for n in g] + chars
    keys = sorted({k for n in set(names) for k in reference._read(n)})
    extra = ["\n", " ", "a", "\u2ff0", "\u2ff1", "\u2ff2", "\uf900", "\ufa6c", "，"]
    for _ in range(count):
        pieces = []
        for _ in range(rng.randint(1, 30)):
            if rng.random() < 0.15:
                pieces.append(rng.choice(extra))
            else:
                key = rng.choice(keys)
                pieces.append(key[:rng.randint(1, len(key))] if rng.random() < 0.3 else key)
        yield "".join(pieces)


def main():
    lib, varnu, package = library(sys.argv[1]), sys.argv[2], sys.argv[3]
    sys.path.insert(0, package)
    os.environ["VARNU_LIBRARY"] = sys.argv[1]
    import varnu as module

    failures = []
    resized = {"utf-8": 0, "gbk": 0}
    for source, conversion, text, want in cases():
        where = f"{source} {conversion}"
        data = text.encode("utf-8")
        if run(lib.VarnuPhrasesUtf8To, data, conversion) != want.encode("utf-8"):
            failures.append(f"{where}: the library's UTF-8 whole text")
        command = subprocess.run([varnu, "--utf8", conversion, "--resize"], input=data, capture_output=True)
        if command.returncode != 0 or command.stdout != want.encode("utf-8"):
            failures.append(f"{where}: varnu --utf8 {conversion} --resize: {command.stderr!r}")
        if module.convert(text, conversion, utf8=True, resize=True) != want:
            failures.append(f"{where}: convert(utf8=True, resize=True)")
        gbk_in, gbk_want = [], []
        for line, wanted in zip(text.split("\n"), want.split("\n")):
            got = run(lib.VarnuPhrasesUtf8To, line.encode("utf-8"), conversion).decode("utf-8", "surrogateescape")
            if got != wanted:
                failures.append(f"{where}: UTF-8 line {line[:20]!r}: {got[:30]!r}, OpenCC {wanted[:30]!r}")
            resized["utf-8"] += len(line.encode("utf-8")) != len(wanted.encode("utf-8"))
            a, b = held(line), held(wanted)
            if a is None or b is None:
                continue
            gbk_in.append(a)
            gbk_want.append(b)
            resized["gbk"] += len(a) != len(b)
            if run(lib.VarnuPhrasesTo, a, conversion) != b:
                failures.append(f"{where}: GBK line {line[:20]!r}")
        data, wanted = b"\n".join(gbk_in), b"\n".join(gbk_want)
        command = subprocess.run([varnu, conversion, "--resize", "--force"], input=data, capture_output=True)
        if command.returncode != 0 or command.stdout != wanted:
            failures.append(f"{where}: varnu {conversion} --resize on the GBK lines: {command.stderr!r}")
        if module.convert(data, conversion, resize=True) != wanted:
            failures.append(f"{where}: convert(resize=True) on the GBK lines")
    # In place, the file takes the new length; --check counts what the
    # length-keeping answer passes over (用户 and 算法).
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "f.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write("用户的算法\n" * 3)
        done = subprocess.run([varnu, "--check", "--utf8", "s2twp", path], capture_output=True, text=True)
        if "  6 phrases of another length passed over; --resize writes them\n" not in done.stdout:
            failures.append(f"varnu --check --utf8 s2twp: {done.stdout!r}")
        done = subprocess.run([varnu, "--utf8", "s2twp", "--resize", "-i", path], capture_output=True)
        with open(path, encoding="utf-8") as f:
            if done.returncode != 0 or f.read() != "使用者的演算法\n" * 3:
                failures.append(f"varnu --utf8 s2twp --resize -i: {done.stderr!r}")
    for encoding, count in resized.items():
        print(f"{count} fixture lines whose answer has another length in {encoding}")
        if count == 0:
            failures.append(f"the fixture holds no line whose answer has another length in {encoding}")

    reference.Step.fits = fits_where_held
    rng = random.Random(27)
    compared = 0
    for conversion in CONVERSIONS:
        readings = {codec: reference.Reference(conversion, codec) for codec in (None, "gbk")}
        for text in random_texts(conversion, 300, rng):
            compared += 1
            want = readings[None].convert(text)
            got = run(lib.VarnuPhrasesUtf8To, text.encode("utf-8"), conversion).decode("utf-8")
            if got != want:
                failures.append(f"random {conversion} UTF-8 {text!r}: {got!r}, reference {want!r}")
            data = held(text)
            if data is not None:
                want = readings["gbk"].convert(text).encode("gbk")
                if run(lib.VarnuPhrasesTo, data, conversion) != want:
                    failures.append(f"random {conversion} GBK {text!r}")
    print(f"{compared} random texts compared with the reference")
    for failure in failures[:40]:
        print("FAIL", failure)
    if failures:
        print(f"{len(failures)} failures")
        return 1
    print("every conversion agrees")
    return 0


if __name__ == "__main__":
    sys.exit(main())
