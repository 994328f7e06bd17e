"""The cases of the command's --strict and the package's strict=True, one
table for both: tests/cli/command_test.py runs the command on each, and
test_varnu.py the package.

Each case is (modes, data, marked, foreign, offset): the places (line,
column) of the units that some mode of the chain turns into its filler,
"??" or "?", and of the units that the chain leaves as they are though the
page it writes does not hold them, in the order of the text; and the byte
offset of the first of them all (None where --strict passes). A place is
one of the input text, by the scan of the first mode's page.
"""


def gbk(text):
    return text.encode("gbk")


def big5(text):
    return text.encode("cp950")


def sjis(text):
    return text.encode("cp932")


CASES = [
    # A filler, "??" or "?" of the last mode.
    ("1", gbk("中文\nБ文"), [(2, 1)], [], 5),            # BIG5 lacks Cyrillic: the filler 0xA140
    ("1", b"a\xfe\xfe", [(1, 2)], [], 1),               # a user-defined code: the filler
    ("6", gbk("中文") + b"\xa8\xa6", [(1, 3)], [], 4),    # no Shift-JIS code: "??"
    ("6", b"ab\x81\ncd", [(1, 3)], [], 2),              # a lead before a byte below 0x40: "?"
    ("6", b"\x81\x7f", [(1, 1)], [], 0),                # and before 0x7F
    ("6", b"\xa8\xa6\x00", [(1, 1)], [], 0),
    ("7", sjis("日本") + b"\xb1x", [(1, 3)], [], 4),      # half-width katakana: "?"
    ("7", b"\n\n\x80\x40", [(3, 1)], [], 2),            # a stray byte: "?"
    ("7", b"\x88\x9f\x81\xf4", [(1, 2)], [], 2),        # a code GBK lacks (a note): 0xA1A1
    # A filler written by a mode before the last, which the modes after it
    # turn into a space or keep.
    ("7,3", b"a\n" + sjis("♪") + b"b", [(2, 1)], [], 2),
    ("7,s2t", sjis("日本†"), [(1, 3)], [], 4),
    ("1,2", gbk("中文あ"), [(1, 3)], [], 4),
    ("1,5", gbk("x\nБ"), [(2, 1)], [], 2),
    ("4,1,2", gbk("国あ"), [(1, 2)], [], 2),
    # A later mode's "??", placed in the input.
    ("2,6", big5("中\n") + big5("ㄅ"), [(2, 1)], [], 3),
    # Units left as they are that the page written does not hold: GB18030's
    # four-byte sequences, no codes of the page read, a code of BIG5 that
    # GBK lacks, lone leads at the end of a text.
    ("1", gbk("中") + "😀".encode("gb18030"), [], [(1, 2), (1, 3)], 2),
    ("3", b"ok\x81\x30", [], [(1, 3)], 2),
    ("1,2", b"\x81\x30", [], [(1, 1)], 0),
    ("2", big5("中") + b"\xa1\x5a", [], [(1, 2)], 2),
    ("7", b"\xb1", [], [(1, 1)], 0),
    ("6", b"\x81\x00\x81", [], [(1, 1), (1, 3)], 0),
    # Both.
    ("1", b"\xa7\xa2\x00\xa7", [(1, 1)], [(1, 3)], 0),
    ("1", gbk("中") + b"\x81\x30\n" + gbk("Б"), [(2, 1)], [(1, 2)], 2),
    # Past the first block of a stream, after a mode before the last.
    ("7,3", sjis("日本語\n") * 150000 + sjis("♪"), [(150001, 1)], [], 1050000),
    ("1,2", gbk("中文\n") * 200000 + b"\x81\x30", [], [(200001, 1)], 1000000),
    # No marks, and every unit left as it is a code of the page written.
    ("2", b"ok", [], [], None),
    ("3", b"", [], [], None),
    ("1", gbk("\u3000中"), [], [], None),                # the ideographic space is no filler
    ("7", sjis("\u3000日"), [], [], None),
    ("1,2", gbk("\u3000中文"), [], [], None),
    ("4,1", gbk("国语"), [], [], None),
    ("7,3", sjis("日本語"), [], [], None),
    ("2,6", big5("中文"), [], [], None),
    ("2", big5("中") + b"\xc6\xa5", [], [], None),        # BIG5's reserved block: GBK holds the bytes
]
