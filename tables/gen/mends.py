"""Figures that moved when faults of the tables were mended.

Each asserted figure that a mend moves is written `moved(old, new, MEND)`:
the generator asserts the new value, and `generate.py` prints every moved
figure with its old value and the reason.
"""

S2T_STANDARD = ("GbkSimpToTradTable gives 撑 0xB3C5 and 忧 0xD3C7 their standard traditional forms "
                "撐 0x93CE and 憂 0x916E (OpenCC, Unihan kTraditionalVariant, and GbkToBig5Table's "
                "own cells), not the rare variants 橕 0x98FB and 懮 0x91C9")
SJIS_OWN_CODES = ("mode 6 gives 8 GBK symbols whose character Shift-JIS holds the code of that "
                  "character (SjisOwnCodeList), where the exceptions of JisOrderTable left them \"??\"")

LOW_SECOND_BYTES = ("mode 6 writes \"?\" over the lead alone of a unit whose second byte is below 0x40 "
                    "or is 0x7F, and keeps that byte (a line feed after a character cut in half), where "
                    "it wrote \"??\" over both")

SJIS_SPACE = ("mode 7 writes the ideographic space 0x8140 as GBK's ideographic space 0xA1A1 (its entry "
              "of JisOrderTable), not as 0xA3A0, which no GBK decoder reads; mode 6 still reads 0xA3A0 as "
              "0x8140 (a read-back row of SjisOwnCodeList)")

MOVED = {}  # figure -> (old, new, reason), in the order the generator meets them


def moved(figure, old, new, reason):
    """The new value of an asserted figure, recorded with its old one."""
    MOVED[figure] = (old, new, reason)
    return new


def lines():
    """The moved figures, grouped by the mend that moved them."""
    out = []
    for reason in dict.fromkeys(r for _, _, r in MOVED.values()):
        out.append(f"MOVED by the mend: {reason}")
        for figure, (old, new, why) in MOVED.items():
            if why == reason:
                out.append(f"  {figure}: {old} -> {new}")
    return out
