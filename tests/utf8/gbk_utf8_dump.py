#!/usr/bin/env python3
"""Writes every GBK code that CP936 (Python's `gbk` codec) decodes to one
character, with the character's UTF-8 bytes: the independent derivation of
the UTF-8 tests, which compare VarnuUtf8 with the round trip through GBK.

    python3 gbk_utf8_dump.py --out FILE

A record is 7 bytes: lead, trail, UTF-8 length, then the UTF-8 bytes padded
with zeros to 4.
"""

import argparse


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    out = bytearray()
    for lead in range(0x81, 0xFF):
        for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFF)):
            try:
                char = bytes((lead, trail)).decode("gbk")
            except UnicodeDecodeError:
                continue
            if len(char) != 1:
                continue
            utf8 = char.encode("utf-8")
            out += bytes((lead, trail, len(utf8))) + utf8.ljust(4, b"\0")
    with open(args.out, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
