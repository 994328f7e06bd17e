#!/usr/bin/env python3
"""An independent model of the seven modes, written from the conversion rules
and run on the generator's own computed tables (not on the C++ sources).

    python3 tables/gen/model.py --out FILE

writes, for each mode 1..7 in turn, the first two bytes that the mode leaves
in the string [a, b, 0] for every a, b in 0..255, at offset 2 * (256 a + b):
7 x 65,536 x 2 bytes. The exhaustive test compares Varnu with it.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import codepages as cp  # noqa: E402
from mends import S2T_STANDARD, SJIS_OWN_CODES, moved  # noqa: E402
from report import Report  # noqa: E402

MARK = 0x3F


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


def table_pass(text, table, cell_of):
    """The scan shared by the GBK and BIG5 table passes."""
    p = 0
    while text[p] != 0:
        if text[p] < 0x80:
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
        """(Shift-JIS code, route) for one GBK unit; route names how it was reached."""
        code = (lead << 8) | trail
        for sjis, gbk in self.sjis_pairs:
            if gbk == code:
                return sjis, "pair list"
        for sjis, gbk in self.own_codes:
            if gbk == code:
                return sjis, "own code"
        search, route = code, "first search"
        for source, target in self.variants:
            if source == code:
                search, route = target, "variant list"
                break
        for searches in (1, 2):
            e = self.lowest_entry(search)
            if e is not None:
                return self.sjis_of_entry(e), route
            cell = _gbk_cell(lead, trail)
            if cell is None:
                return (MARK << 8) | MARK, "no GBK code"
            if self.s2t[cell] == search:
                return (MARK << 8) | MARK, f"marker after {searches}"
            search, route = self.s2t[cell], "traditional form"
        return (MARK << 8) | MARK, "marker after 2"

    def gbk_to_sjis_pass(self, text):
        p = 0
        while text[p] != 0:
            if text[p] < 0x80:
                p += 1
                continue
            if text[p + 1] == 0:
                return
            _put(text, p, self.to_sjis(text[p], text[p + 1])[0])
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
            table_pass(text, t["GbkToBig5Table"], _gbk_cell)
        elif mode in (2, 5):
            table_pass(text, t["Big5ToGbkTable"], _big5_cell)
            if mode == 5:
                table_pass(text, t["GbkTradToSimpTable"], _gbk_cell)
        elif mode == 3:
            table_pass(text, t["GbkTradToSimpTable"], _gbk_cell)
        elif mode == 4:
            table_pass(text, t["GbkSimpToTradTable"], _gbk_cell)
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


def coverage_report(tables):
    """GBK to Shift-JIS and back over the whole grids, by route."""
    japanese = JapaneseModel(tables)
    routes = {}
    user_defined = 0
    for cell in range(cp.GBK_CELLS):
        code = cp.gbk_code(cell)
        route = japanese.to_sjis(code >> 8, code & 0xFF)[1]
        routes[route] = routes.get(route, 0) + 1
        if route == "first search" and cp.gbk_char(code) is None:
            user_defined += 1
    rep = Report("GBK to Shift-JIS coverage of the 23,940 GBK codes")
    rep.figure("through SjisGbkPairList", 8, routes.get("pair list", 0))
    rep.figure("through SjisOwnCodeList", 8, routes.get("own code", 0))
    rep.figure("found by the first search", 9112, routes.get("first search", 0))
    rep.figure("  of them GBK characters", 7233, routes.get("first search", 0) - user_defined)
    rep.figure("  of them user-defined codes", 1879, user_defined)
    rep.figure("through GbkVariantPairList", 36, routes.get("variant list", 0))
    rep.figure("through the traditional form",
               moved("mode 6: through the traditional form", 1486, 1487, S2T_STANDARD),
               routes.get("traditional form", 0))
    rep.figure('"??"', moved('mode 6: "??"', 13298, 13289, S2T_STANDARD + "; " + SJIS_OWN_CODES),
               routes.get("marker after 1", 0) + routes.get("marker after 2", 0))
    rep.figure('  "??" after one search', moved('mode 6: "??" after one search', 12517, 12509, SJIS_OWN_CODES),
               routes.get("marker after 1", 0))
    rep.figure('  "??" after two searches', moved('mode 6: "??" after two searches', 781, 780, S2T_STANDARD),
               routes.get("marker after 2", 0))
    return rep


def main():
    parser = argparse.ArgumentParser(description="Writes the expected output of every isolated pair.")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    import generate
    data = dump(Model(generate.compute_all()))
    with open(args.out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
