"""The published code pages as Python's codecs hold them, over the three grids.

Codes are 16-bit values with the lead byte high. Every function here answers
from the codecs alone; the tables' own rules live in the builders.
"""

import functools

# --- grids ------------------------------------------------------------------

GBK_CELLS = 126 * 190
BIG5_CELLS = 95 * 157
JIS_ENTRIES = 60 * 188


def gbk_code(cell):
    col = cell % 190
    return ((0x81 + cell // 190) << 8) | (0x40 + col if col < 63 else 0x41 + col)


def gbk_cell(code):
    lead, trail = code >> 8, code & 0xFF
    if not 0x81 <= lead <= 0xFE:
        return None
    if 0x40 <= trail <= 0x7E:
        return (lead - 0x81) * 190 + trail - 0x40
    if 0x80 <= trail <= 0xFE:
        return (lead - 0x81) * 190 + trail - 0x41
    return None


def big5_code(cell):
    col = cell % 157
    return ((0xA0 + cell // 157) << 8) | (0x40 + col if col < 63 else 0x62 + col)


def big5_cell(code):
    lead, trail = code >> 8, code & 0xFF
    if not 0xA0 <= lead <= 0xFE:
        return None
    if 0x40 <= trail <= 0x7E:
        return (lead - 0xA0) * 157 + trail - 0x40
    if 0xA1 <= trail <= 0xFE:
        return (lead - 0xA0) * 157 + trail - 0x62
    return None


def sjis_code(entry):
    lead = entry // 188 + 0x81
    if lead >= 0xA0:
        lead += 0x40
    trail = entry % 188 + 0x40
    if trail >= 0x7F:
        trail += 1
    return (lead << 8) | trail


def sjis_index(code):
    lead, trail = code >> 8, code & 0xFF
    if not (0x81 <= lead <= 0x9F or 0xE0 <= lead <= 0xFC):
        return None
    if not (0x40 <= trail <= 0xFC and trail != 0x7F):
        return None
    lead = lead - 0x40 if lead >= 0xE0 else lead
    trail = trail - 1 if trail > 0x7F else trail
    return (lead - 0x81) * 188 + trail - 0x40


def in_range(code, low, high):
    """True when `code` lies in the rectangle low..high (lead and trail each)."""
    return (low >> 8) <= (code >> 8) <= (high >> 8) and (low & 0xFF) <= (code & 0xFF) <= (high & 0xFF)


# --- codecs -----------------------------------------------------------------


def _decode(code, codec):
    try:
        text = bytes((code >> 8, code & 0xFF)).decode(codec)
    except UnicodeDecodeError:
        return None
    return text if len(text) == 1 else None


def _encode(char, codec):
    try:
        raw = char.encode(codec)
    except UnicodeEncodeError:
        return None
    return (raw[0] << 8) | raw[1] if len(raw) == 2 else None


def gbk_char(code):
    """The CP936 character of a double-byte GBK code, or None."""
    return _decode(code, "gbk")


def gbk_code_of(char):
    """The CP936 double-byte code of a character, or None."""
    return _encode(char, "gbk")


def gb2312_char(code):
    return _decode(code, "gb2312")


def cp950_char(code):
    return _decode(code, "cp950")


def cp932_char(code):
    return _decode(code, "cp932")


def cp932_code_of(char):
    return _encode(char, "cp932")


def shift_jis_char(code):
    """The JIS X 0208 character of a Shift-JIS code, as Python's shift_jis reads it."""
    return _decode(code, "shift_jis")


def shift_jis_code_of(char):
    return _encode(char, "shift_jis")


@functools.lru_cache(maxsize=None)
def _cp950_codes_by_char():
    codes = {}
    for cell in range(BIG5_CELLS):
        code = big5_code(cell)
        char = cp950_char(code)
        if char is not None:
            codes.setdefault(char, []).append(code)
    return codes


def cp950_codes_of(char):
    """Every CP950 code that decodes to `char`, plus the encoder's one-way code."""
    codes = list(_cp950_codes_by_char().get(char, ()))
    encoded = _encode(char, "cp950")
    if encoded is not None and encoded not in codes:
        codes.append(encoded)
    return sorted(codes)


def u(char):
    return "U+%04X" % ord(char)
