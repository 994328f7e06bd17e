"""Figures downstream of GbkSimpToTradTable that stay off, with the value we
get and why. The generator fails when a figure differs from what is recorded
here (or is off without a record), so any change to one of them shows.

Every one of them follows from the simplified-to-traditional choices that
tradsimp.py reports as off (KNOWN_OFF there): which simplified characters
keep their own form, and which rare simplified forms get a traditional form
that BIG5 lacks.
"""

S2T_CHOICES = ("GbkSimpToTradTable maps about 60 simplified characters (mostly ones with "
               "several traditional sources) that the expected table leaves unchanged; "
               "see tradsimp.py")
S2T_RARE = ("rare simplified forms whose only traditional form (OpenCC and Unihan agree) "
            "lacks BIG5 and JIS: they take step 5 'another form' and a second search")

KNOWN_OFF = {
    ("GbkToBig5Table", "cells following step 4"): (2098, 2133, S2T_CHOICES),
    ("GbkToBig5Table", "cells following step 5"): (5945, 5910, S2T_CHOICES),
    ("GbkToBig5Table", "step 5: GbkSimpToTradTable leaves unchanged"): (5597, 5543, S2T_RARE),
    ("GbkToBig5Table", "step 5: another form that BIG5 lacks as well"): (99, 118, S2T_RARE),
    ("GbkToBig5Table", "cells holding 0xA140"): (8300, 8265, S2T_CHOICES),
    ("GbkToBig5Table", "step-2 cells that GbkSimpToTradTable maps to another form"): (110, 118, S2T_CHOICES),
    ("GbkToBig5Table", "area GB2312 hanzi 0xB0A1-0xF7FE: cells, steps 1-5, differ"):
        ([6768, 5, 4384, 0, 2082, 254, 43], [6768, 5, 4384, 0, 2092, 244, 43], S2T_CHOICES),
    ("GbkToBig5Table", "area extension 0x8140-0xA0FE: cells, steps 1-5, differ"):
        ([6080, 0, 3536, 0, 16, 2507, 21], [6080, 0, 3536, 0, 29, 2494, 21], S2T_CHOICES),
    ("GbkToBig5Table", "area extension 0xAA40-0xFEA0, trail 0x40-0xA0: cells, steps 1-5, differ"):
        ([8160, 80, 5149, 0, 0, 2776, 155], [8160, 80, 5149, 0, 12, 2764, 155], S2T_CHOICES),
    ("GbkToBig5Table", "area all: cells, steps 1-5, differ"):
        ([23940, 2149, 13479, 29, 2098, 5945, 240], [23940, 2149, 13479, 29, 2133, 5910, 240], S2T_CHOICES),
    ("GBK to Shift-JIS coverage of the 23,940 GBK codes", "through the traditional form"): (1487, 1496, S2T_CHOICES),
    ("GBK to Shift-JIS coverage of the 23,940 GBK codes", '"??"'): (13289, 13280, S2T_CHOICES),
    ("GBK to Shift-JIS coverage of the 23,940 GBK codes", '  "??" after one search'): (12509, 12456, S2T_RARE),
    ("GBK to Shift-JIS coverage of the 23,940 GBK codes", '  "??" after two searches'): (780, 824, S2T_RARE),
}


def drift(reports):
    """Lines naming each figure that differs from its record."""
    out = []
    for report in reports:
        for name, expected, got in report.rows:
            known = KNOWN_OFF.get((report.title, name))
            if known is None:
                if expected != got:
                    out.append(f"{report.title}: {name}: expected {expected}, got {got}, and no reason is recorded")
            elif (known[0], known[1]) != (expected, got):
                out.append(f"{report.title}: {name}: recorded as {known[0]} / {known[1]}, now {expected} / {got}")
    return out
