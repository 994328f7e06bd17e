"""The cell tables and pair lists of tables/cell_tables.h as values, from the code pages and tables/data/.

`compute_all()` gives {table name: contents}: grids are lists of 16-bit codes
(lead byte high) in cell order, the pair lists lists of (first code, second
code) in list order. Keys that start with `_` carry what the tables were made
from. Every figure that does not hang on the traditional/simplified pairs is
checked on the way; one that is off stops the run.
"""

import functools
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import big5_to_gbk  # noqa: E402
import codepages as cp  # noqa: E402
import gbk_to_big5  # noqa: E402
import jis  # noqa: E402
import tradsimp  # noqa: E402
import variants  # noqa: E402


def expand(pairs):
    """A full GBK grid from a dict of its non-identity pairs."""
    return [pairs.get(cp.gbk_code(cell), cp.gbk_code(cell)) for cell in range(cp.GBK_CELLS)]


@functools.lru_cache(maxsize=None)
def _independent():
    """The tables that do not hang on the traditional/simplified pairs."""
    jis_entries, jis_rules = jis.build()
    sjis_pairs = jis.pair_list(jis_entries)
    own_codes = jis.own_code_list(jis_entries, sjis_pairs) + jis.read_back_list(jis_entries, sjis_pairs)
    variant_pairs, variant_kinds = variants.pair_list(jis_entries, sjis_pairs)
    return {
        "Big5ToGbkTable": big5_to_gbk.build(),
        "JisOrderTable": jis_entries,
        "SjisGbkPairList": [(s, g) for s, g, _ in sjis_pairs],
        "SjisOwnCodeList": [(s, g) for s, g, _ in own_codes],
        "GbkVariantPairList": [(s, t) for s, t, _ in variant_pairs],
        "_jis_rules": jis_rules, "_sjis_pairs": sjis_pairs, "_own_codes": own_codes,
        "_variant_pairs": variant_pairs, "_variant_kinds": variant_kinds,
    }


def with_tradsimp(t2s, s2t):
    """Every table, for the given traditional/simplified pairs ({source: target})."""
    tables = dict(_independent())
    big5 = gbk_to_big5.build(s2t)
    big5_to_gbk.check_round_trip(tables["Big5ToGbkTable"], big5.cells)
    tables.update({
        "GbkToBig5Table": big5.cells,
        "GbkTradToSimpTable": expand(t2s),
        "GbkSimpToTradTable": expand(s2t),
        "_t2s": t2s, "_s2t": s2t, "_gbk_to_big5": big5,
    })
    return tables


@functools.lru_cache(maxsize=None)
def compute_all():
    """{table name: contents}, for every table of tables/cell_tables.h."""
    return with_tradsimp(*tradsimp.build(quiet=True))
