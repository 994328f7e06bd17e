#!/usr/bin/env python3
"""An independent model of the seven modes, written from the conversion rules
and run on the cell tables and pair lists as the generator computes them
(compute.py), not on the pair tables that direct.py derives from them, which
the kernels read. It reads the tables and gives nothing back to the generator.

    python3 tables/gen/model.py --out FILE

writes, for each mode 1..7 in turn, the first two bytes that the mode leaves
in the string [a, b, 0] for every a, b in 0..255, at offset 2 * (256 a + b):
7 x 65,536 x 2 bytes. The exhaustive test compares Varnu with it.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compute  # noqa: E402

MARK = 0x3F
# Where GBK is read, 0x80 (code page 936's euro sign) is a character of one
# byte; BIG5 reads it as a lead like any byte of 0x80 or more.
GBK_SINGLE_BELOW = 0x81
BIG5_SINGLE_BELOW = 0x80


def _gbk_cell(lead, trail):
    """Row lead - 0x81; column trail - 0x40 below 0x7F, trail - 0x41 from 0x80."""
    if not 0x81 <= lead <= 0xFE:
        return None
    if 0x40 <= trail <= 0x7E:
        return (lead - 0x81) * 190 + (trail - 0x40)
    if 0x80 <= trail <= 0xFE:
        return (lead - 0x81) * 190 + (trail - 0x41)
    return None


def _big5_cell(lead, trail):
    if not 0xA0 <= lead <= 0xFE:
        return None
    if 0x40 <= trail <= 0x7E:
        return (lead - 0xA0) * 157 + (trail - 0x40)
    if 0xA1 <= trail <= 0xFE:
        return (lead - 0xA0) * 157 + (trail - 0x62)
    return None


def _put(text, p, code):
    text[p], text[p + 1] = code >> 8, code & 0xFF


def table_pass(text, table, cell_of, single_below):
    """The scan shared by the GBK and BIG5 table passes: a byte below
    `single_below` is a character of its own."""
    p = 0
    while text[p] != 0:
        if text[p] < single_below:
            p += 1
            continue
        if text[p + 1] == 0:
            return
        cell = cell_of(text[p], text[p + 1])
        if cell is not None:
            _put(text, p, table[cell])
        p += 2


class JapaneseModel:
    """GBK to Shift-JIS and back, by the pair lists and JisOrderTable."""

    def __init__(self, tables):
        self.jis = tables["JisOrderTable"]
        self.sjis_pairs = tables["SjisGbkPairList"]
        self.own_codes = tables["SjisOwnCodeList"]
        self.variants = tables["GbkVariantPairList"]
        self.s2t = tables["GbkSimpToTradTable"]
        self._lowest = {}

    def lowest_entry(self, code):
        """A scan from entry 0 upward; remembered per code, the scan is what decides."""
        if code not in self._lowest:
            try:
                self._lowest[code] = self.jis.index(code)
            except ValueError:
                self._lowest[code] = None
        return self._lowest[code]

    @staticmethod
    def sjis_of_entry(e):
        lead = e // 188 + 0x81
        if lead >= 0xA0:
            lead += 0x40
        trail = e % 188 + 0x40
        if trail >= 0x7F:
            trail += 1
        return (lead << 8) | trail

    def to_sjis(self, lead, trail):
        """The Shift-JIS code for one GBK unit."""
        code = (lead << 8) | trail
        for sjis, gbk in self.sjis_pairs + self.own_codes:
            if gbk == code:
                return sjis
        search = code
        for source, target in self.variants:
            if source == code:
                search = target
                break
        for _ in range(2):
            e = self.lowest_entry(search)
            if e is not None:
                return self.sjis_of_entry(e)
            cell = _gbk_cell(lead, trail)
            if cell is None or self.s2t[cell] == search:
                return (MARK << 8) | MARK
            search = self.s2t[cell]
        return (MARK << 8) | MARK

    def gbk_to_sjis_pass(self, text):
        p = 0
        while text[p] != 0:
            if text[p] < GBK_SINGLE_BELOW:
                p += 1
                continue
            if text[p + 1] == 0:
                return
            if text[p + 1] < 0x40 or text[p + 1] == 0x7F:
                text[p] = MARK  # the second byte, a character of its own in any code page, stays
            else:
                _put(text, p, self.to_sjis(text[p], text[p + 1]))
            p += 2

    def to_gbk(self, lead, trail):
        code = (lead << 8) | trail
        for sjis, gbk in self.sjis_pairs:
            if sjis == code:
                return gbk
        lead = lead - 0x40 if lead >= 0xE0 else lead
        trail = trail - 1 if trail > 0x7F else trail
        return self.jis[(lead - 0x81) * 188 + (trail - 0x40)]

    def sjis_to_gbk_pass(self, text):
        p = 0
        while text[p] != 0:
            a = text[p]
            if a < 0x80:
                p += 1
                continue
            b = text[p + 1]
            if b == 0:
                return
            if (0x81 <= a <= 0x9F or 0xE0 <= a <= 0xFC) and 0x40 <= b <= 0xFC and b != 0x7F:
                _put(text, p, self.to_gbk(a, b))
                p += 2
            else:
                text[p] = MARK
                p += 1


class Model:
    def __init__(self, tables):
        self.tables = tables
        self.japanese = JapaneseModel(tables)

    def convert(self, text, mode):
        """Converts a zero-terminated bytearray in place; returns Varnu's result."""
        if not 1 <= mode <= 7:
            return 0
        t = self.tables
        if mode == 1:
            table_pass(text, t["GbkToBig5Table"], _gbk_cell, GBK_SINGLE_BELOW)
        elif mode in (2, 5):
            table_pass(text, t["Big5ToGbkTable"], _big5_cell, BIG5_SINGLE_BELOW)
            if mode == 5:
                table_pass(text, t["GbkTradToSimpTable"], _gbk_cell, GBK_SINGLE_BELOW)
        elif mode == 3:
            table_pass(text, t["GbkTradToSimpTable"], _gbk_cell, GBK_SINGLE_BELOW)
        elif mode == 4:
            table_pass(text, t["GbkSimpToTradTable"], _gbk_cell, GBK_SINGLE_BELOW)
        elif mode == 6:
            self.japanese.gbk_to_sjis_pass(text)
        else:
            self.japanese.sjis_to_gbk_pass(text)
        return 1


def dump(model):
    out = bytearray()
    for mode in range(1, 8):
        for a in range(256):
            for b in range(256):
                text = bytearray((a, b, 0))
                model.convert(text, mode)
                out += text[:2]
    return bytes(out)


def main():
    parser = argparse.ArgumentParser(description="Writes the expected output of every isolated pair.")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    data = dump(Model(compute.compute_all()))
    with open(args.out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
