#!/usr/bin/env python3
"""Writes the table sources of tables/ from the code pages and tables/data/.

    python3 tables/gen/generate.py [--out DIR] [--root DIR] [--quiet] [--record]

The sources go to tables/ (--out), the files the list of conversions gives
outside it (include/varnu.h's generated blocks, python/varnu/_conversions.py)
under the checkout (--root).

Every figure the tables are known to meet is checked; one that is off stops
the run. The figures that hang on the traditional/simplified pairs are
printed as a report, and each one that stays off must match its row in
tables/data/known_off.txt (--record rewrites those rows' values after a
reviewed change of the data). A missing or broken module stops the run with
its error.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import assigned  # noqa: E402
import big5_to_gbk  # noqa: E402
import chain_forms  # noqa: E402
import compute  # noqa: E402
import direct  # noqa: E402
import frequency  # noqa: E402
import emit  # noqa: E402
import gbk_to_big5  # noqa: E402
import jis  # noqa: E402
import known_off  # noqa: E402
import mends  # noqa: E402
import phrases  # noqa: E402
import phrases_resize  # noqa: E402
import registry  # noqa: E402
import remappings  # noqa: E402
import tradsimp  # noqa: E402
import variants  # noqa: E402
import utf8  # noqa: E402
from report import Report  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def write_all(tables, out, root):
    gbk_lead = lambda row: 0x81 + row  # noqa: E731
    jis_lead = lambda row: 0x81 + row if row < 31 else 0xE0 + row - 31  # noqa: E731
    emit.write_grid(f"{out}/gbk_to_big5_table.cpp", "GbkToBig5Table", "kGbkCells",
                    tables["GbkToBig5Table"], 190, gbk_lead, gbk_to_big5.notes(tables["_gbk_to_big5"]))
    emit.write_grid(f"{out}/gbk_trad_to_simp_table.cpp", "GbkTradToSimpTable", "kGbkCells",
                    tables["GbkTradToSimpTable"], 190, gbk_lead,
                    ["Traditional and variant forms to the GBK code of their simplified form;",
                     f"{len(tables['_t2s'])} cells differ from their own code (tables/data/tradsimp*.txt)."])
    emit.write_grid(f"{out}/gbk_simp_to_trad_table.cpp", "GbkSimpToTradTable", "kGbkCells",
                    tables["GbkSimpToTradTable"], 190, gbk_lead,
                    ["Simplified characters to the GBK code of their one traditional form;",
                     f"{len(tables['_s2t'])} cells differ from their own code (tables/data/tradsimp*.txt)."])
    emit.write_grid(f"{out}/big5_to_gbk_table.cpp", "Big5ToGbkTable", "kBig5Cells",
                    tables["Big5ToGbkTable"], 157, lambda row: 0xA0 + row, big5_to_gbk.notes())
    emit.write_grid(f"{out}/jis_order_table.cpp", "JisOrderTable", "kJisEntries",
                    tables["JisOrderTable"], 188, jis_lead, jis.notes(tables["_sjis_pairs"]))
    emit.write_pair_list(f"{out}/sjis_gbk_pair_list.cpp", "SjisGbkPairList", "SjisGbkPair", "kSjisGbkPairs",
                         tables["_sjis_pairs"],
                         ["Fixed Shift-JIS <-> GBK correspondences, scanned before JisOrderTable in both",
                          f"directions (tables/data/{jis.PAIRS_FILE})."])
    emit.write_pair_list(f"{out}/sjis_own_code_list.cpp", "SjisOwnCodeList", "SjisGbkPair", "kSjisOwnCodes",
                         tables["_own_codes"],
                         ["GBK codes that the backward search of JisOrderTable cannot find although Shift-JIS",
                          "holds their character; mode 6 scans it after SjisGbkPairList, mode 7 never reads it",
                          f"(tables/data/{jis.OWN_CODES_FILE})."])
    emit.write_pair_list(f"{out}/gbk_variant_pair_list.cpp", "GbkVariantPairList", "GbkVariantPair",
                         "kGbkVariantPairs", tables["_variant_pairs"],
                         ["Chinese forms replaced by the GBK code of their Japanese form before the",
                          f"backward search of JisOrderTable (tables/data/{variants.PAIRS_FILE})."])
    emit.write_cell_header(f"{out}/cell_tables.h", tables)
    direct.write_all(tables, out)
    remappings.write(tables, out)
    assigned.write(out)
    utf8.write_all(tables, out)
    frequency.write(out)
    frequency.write_readings(out)
    phrases.write_all(out)
    chain_forms.write_all(tables, out)
    phrases_resize.write_all(out)
    registry.write_all(out, root)


def reports(tables):
    """The figures that hang on the traditional/simplified pairs, as Report objects."""
    out = [tradsimp.figures_report(tables["_t2s"], tables["_s2t"]),
           gbk_to_big5.report(tables["_gbk_to_big5"], tables["_s2t"])]
    lists = Report("pair lists and round trips")
    variants.report_s2t(lists, tables["_variant_pairs"], tables["_variant_kinds"],
                        set(tables["JisOrderTable"]), tables["_s2t"])
    big5_to_gbk.report_round_trip(lists, tables["Big5ToGbkTable"], tables["GbkToBig5Table"])
    out.append(lists)
    out.append(direct.coverage_report(direct.gbk_to_sjis(tables)))
    return out


def reports_for(t2s, s2t):
    """The report for candidate traditional/simplified pairs ({source: target}
    dicts of 16-bit GBK codes), without writing anything."""
    return reports(compute.with_tradsimp(t2s, s2t))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(ROOT, "tables"), help="directory for the sources")
    parser.add_argument("--root", default=ROOT,
                        help="directory for the files outside tables/ (" + ", ".join(registry.OUTSIDE_TABLES) + ")")
    parser.add_argument("--quiet", action="store_true", help="print no report")
    parser.add_argument("--record", action="store_true",
                        help="rewrite the values of tables/data/known_off.txt, keeping its reasons")
    args = parser.parse_args()
    tables = compute.compute_all()
    figures = reports(tables)
    if args.record:
        known_off.record(figures)
    changed = known_off.drift(figures)
    if changed:
        raise SystemExit("generate.py: figures differ from tables/data/known_off.txt:\n  " + "\n  ".join(changed))
    write_all(tables, args.out, args.root)
    if not args.quiet:
        for report in figures:
            report.print()
        print("\n".join(mends.lines()))


if __name__ == "__main__":
    main()
