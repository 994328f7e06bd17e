#!/usr/bin/env python3
"""Placeholder: writes tables of the right shape until the real rules land."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import emit  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def gbk_code(cell):
    col = cell % 190
    return ((0x81 + cell // 190) << 8) | (0x40 + col if col < 63 else 0x41 + col)


def big5_code(cell):
    col = cell % 157
    return ((0xA0 + cell // 157) << 8) | (0x40 + col if col < 63 else 0x62 + col)


def main():
    out = os.path.join(ROOT, "tables")
    ident = [gbk_code(c) for c in range(23940)]
    gbk_lead = lambda r: 0x81 + r
    emit.write_grid(f"{out}/gbk_to_big5_table.cpp", "GbkToBig5Table", "kGbkCells", [0xA140] * 23940, 190, gbk_lead)
    emit.write_grid(f"{out}/gbk_trad_to_simp_table.cpp", "GbkTradToSimpTable", "kGbkCells", ident, 190, gbk_lead)
    emit.write_grid(f"{out}/gbk_simp_to_trad_table.cpp", "GbkSimpToTradTable", "kGbkCells", ident, 190, gbk_lead)
    emit.write_grid(f"{out}/big5_to_gbk_table.cpp", "Big5ToGbkTable", "kBig5Cells",
                    [big5_code(c) for c in range(14915)], 157, lambda r: 0xA0 + r)
    emit.write_grid(f"{out}/jis_order_table.cpp", "JisOrderTable", "kJisEntries", [0xA1A1] * 11280, 188,
                    lambda r: 0x81 + r if r < 31 else 0xE0 + r - 31)
    emit.write_pair_list(f"{out}/sjis_gbk_pair_list.cpp", "SjisGbkPairList", "SjisGbkPair", "kSjisGbkPairs",
                         [(0x8140, 0xA3A0, "placeholder")] * 8)
    emit.write_pair_list(f"{out}/gbk_variant_pair_list.cpp", "GbkVariantPairList", "GbkVariantPair",
                         "kGbkVariantPairs", [(0xCEE2, 0x85D2, "placeholder")] * 36)


if __name__ == "__main__":
    main()
