"""Tests of the varnu package against a built library.

The library under test is the one the package loads: its own in an
installed wheel, or what VARNU_LIBRARY names. Environment, all optional:
VARNU_CHECK_COMMAND (the varnu command of the same build, to compare with),
VARNU_SAMPLE (a GBK text), VARNU_EXPECTED_VERSION.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import varnu

import strict_cases  # the table of --strict cases that the command's tests share

LIBRARY = varnu._library.load()[1]
COMMAND = os.environ.get("VARNU_CHECK_COMMAND")


def gbk(text):
    return text.encode("gbk")


class Conversions(unittest.TestCase):
    def test_each_mode_by_number_and_name(self):
        # Expected bytes from Python's codecs.
        cases = [
            (1, gbk("国"), "国", "cp950"),  # simplified to its traditional BIG5 form
            (2, "國".encode("cp950"), "國", "gbk"),
            (3, gbk("國語"), "国语", "gbk"),
            (4, gbk("国语"), "國語", "gbk"),
            (5, "國語".encode("cp950"), "国语", "gbk"),
            (6, gbk("日本語"), "日本語", "cp932"),
            (7, "日本語".encode("cp932"), "日本語", "gbk"),
        ]
        names = list(varnu.MODES)
        for number, source, text, codec in cases:
            expected = ("國" if number == 1 else text).encode(codec)
            for mode in (number, names[number - 1], names[number - 1].upper(), str(number)):
                with self.subTest(mode=mode):
                    self.assertEqual(varnu.convert(source, mode), expected)

    def test_done_example(self):
        self.assertEqual(varnu.convert(b"\xb9\xfa", "GBKToBIG5"), b"\xb0\xea")
        self.assertEqual(varnu.convert(b"\xb9\xfa", varnu.GBKToBIG5), b"\xb0\xea")

    def test_texts_between_zero_bytes_and_edges(self):
        # Each text between 0x00 bytes converts on its own; one-byte characters
        # and a lone lead byte at the end stay; the length never changes.
        source = b"A\xb9\xfa\x00\x00\xb9\xfaB\x00\xb9"
        result = varnu.convert(source, 1)
        self.assertEqual(result, b"A\xb0\xea\x00\x00\xb0\xeaB\x00\xb9")
        self.assertEqual(varnu.convert(b"", 1), b"")
        self.assertEqual(varnu.convert(b"\x00", 1), b"\x00")

    @unittest.skipUnless(COMMAND, "VARNU_CHECK_COMMAND not set")
    def test_same_bytes_as_the_command_in_every_mode(self):
        sample = b""
        if os.environ.get("VARNU_SAMPLE"):
            with open(os.environ["VARNU_SAMPLE"], "rb") as f:
                sample = f.read()
        source = sample + bytes(range(256)) + b"\x81\x00\xa4\x40\x82\xa0\x00\xfe\xfe\xb0"
        for mode in varnu.MODES.values():
            with self.subTest(mode=mode):
                # --force: these bytes are no text of any code page.
                command = subprocess.run([COMMAND, "--force", str(mode)], input=source,
                                         stdout=subprocess.PIPE, check=True).stdout
                self.assertEqual(varnu.convert(source, mode), command)


class CopyAndInPlace(unittest.TestCase):
    def test_convert_copies(self):
        for source in (b"\xb9\xfa", bytearray(b"\xb9\xfa"), memoryview(b"\xb9\xfa")):
            with self.subTest(kind=type(source).__name__):
                result = varnu.convert(source, 1)
                self.assertIs(type(result), bytes)
                self.assertEqual(result, b"\xb0\xea")
                self.assertEqual(bytes(source), b"\xb9\xfa")

    def test_convert_inplace_writes_into_the_buffer(self):
        buffer = bytearray(b"x\xb9\xfa\x00\xb9\xfa")
        self.assertIsNone(varnu.convert_inplace(buffer, "GBKToBIG5"))
        self.assertEqual(buffer, b"x\xb0\xea\x00\xb0\xea")
        # A writable view converts only its own bytes.
        buffer = bytearray(b"\xb9\xfa\xb9\xfa")
        varnu.convert_inplace(memoryview(buffer)[2:], 1)
        self.assertEqual(buffer, b"\xb9\xfa\xb0\xea")

    def test_convert_inplace_refuses_read_only_buffers(self):
        constant = b"\xb9\xfa"
        for source in (constant, memoryview(constant)):
            with self.subTest(kind=type(source).__name__):
                with self.assertRaises(TypeError):
                    varnu.convert_inplace(source, 1)
        self.assertEqual(constant, b"\xb9\xfa")


class BadArguments(unittest.TestCase):
    def test_bad_modes(self):
        buffer = bytearray(b"\xb9\xfa")
        for mode in (0, len(varnu.MODES) + 1, -1, 2**31, "", "GBK", str(len(varnu.MODES) + 1), "GBKToBIG5 ", "１"):
            with self.subTest(mode=mode):
                with self.assertRaises(ValueError):
                    varnu.convert(b"\xb9\xfa", mode)
                with self.assertRaises(ValueError):
                    varnu.convert_inplace(buffer, mode)
                self.assertEqual(buffer, b"\xb9\xfa")
        for mode in (None, 1.0, True, b"1"):
            with self.subTest(mode=mode):
                with self.assertRaises(TypeError):
                    varnu.convert(b"\xb9\xfa", mode)

    def test_str_and_non_bytes(self):
        for data in ("国", 5, None, [0xB9, 0xFA]):
            with self.subTest(data=data):
                with self.assertRaises(TypeError):
                    varnu.convert(data, 1)
                with self.assertRaises(TypeError):
                    varnu.convert_inplace(data, 1)

    def test_docstrings(self):
        for function in (varnu.convert, varnu.convert_inplace, varnu.mode_number):
            self.assertTrue(function.__doc__ and len(function.__doc__) > 40, function.__name__)

    @unittest.skipUnless(os.environ.get("VARNU_EXPECTED_VERSION"), "no expected version")
    def test_version_is_the_library_version(self):
        self.assertEqual(varnu.__version__, os.environ["VARNU_EXPECTED_VERSION"])


def gbk_characters():
    """Every character of the GBK grid that Python's codec decodes, with its
    code."""
    for lead in range(0x81, 0xFF):
        for trail in range(0x40, 0xFF):
            if trail == 0x7F:
                continue
            code = bytes([lead, trail])
            try:
                yield code, code.decode("gbk")
            except UnicodeDecodeError:
                pass


class Utf8(unittest.TestCase):
    def test_bytes_and_str_by_number_and_name(self):
        cases = [(3, "國語 發現, 中文", "国语 发现, 中文"), (4, "国语 发现, 中文", "國語 發現, 中文")]
        names = list(varnu.MODES)
        for number, source, expected in cases:
            for mode in (number, names[number - 1], names[number - 1].lower(), str(number)):
                with self.subTest(mode=mode):
                    self.assertEqual(varnu.convert(source, mode, utf8=True), expected)
                    self.assertEqual(varnu.convert(source.encode(), mode, utf8=True), expected.encode())
                    self.assertIs(type(varnu.convert(source, mode, utf8=True)), str)
                    buffer = bytearray(source.encode())
                    self.assertIsNone(varnu.convert_inplace(buffer, mode, utf8=True))
                    self.assertEqual(buffer, expected.encode())

    def test_every_gbk_character_as_through_gbk(self):
        # Each character converts as its GBK code does in the same mode.
        pairs = list(gbk_characters())
        self.assertGreater(len(pairs), 21000)
        codes = b"".join(code for code, _ in pairs)
        text = "".join(character for _, character in pairs)
        for mode in (3, 4):
            with self.subTest(mode=mode):
                through_gbk = varnu.convert(codes, mode)
                got = varnu.convert(text, mode, utf8=True)
                wrong = [(code.hex(), character, got[i], through_gbk[2 * i:2 * i + 2].hex())
                         for i, (code, character) in enumerate(pairs)
                         if got[i].encode("gbk", "replace") != through_gbk[2 * i:2 * i + 2]]
                self.assertEqual(wrong, [])
                self.assertNotEqual(got, text)

    def test_other_bytes_stay_and_texts_end_at_zero_bytes(self):
        # ASCII, a two-byte and a four-byte character, ill-formed pieces, and
        # a character cut by a 0x00 byte: only the whole 國 changes.
        source = b"a\xc3\xa9\xf0\x9f\x98\x80\xe5\x9c\x00\x8b\xe5\x9c\x8b\xed\xa0\x80\xff\xe5\x9c"
        expected = source.replace("國".encode(), "国".encode())
        self.assertEqual(varnu.convert(source, 3, utf8=True), expected)
        self.assertEqual(expected.count("国".encode()), 1)
        self.assertEqual(varnu.convert(b"", 3, utf8=True), b"")
        self.assertEqual(varnu.convert("", 4, utf8=True), "")
        # A str with a lone surrogate and a character outside GBK.
        self.assertEqual(varnu.convert("\ud800國😀\x00体", 4, utf8=True), "\ud800國😀\x00體")

    def test_other_modes_and_bad_arguments(self):
        buffer = bytearray("國".encode())
        for mode in (1, 2, 5, 6, 7, "GBKToBIG5", 0, 8, "x"):
            with self.subTest(mode=mode):
                with self.assertRaises(ValueError):
                    varnu.convert("國", mode, utf8=True)
                with self.assertRaises(ValueError):
                    varnu.convert_inplace(buffer, mode, utf8=True)
                self.assertEqual(buffer, "國".encode())
        for data in (5, None):
            with self.assertRaises(TypeError):
                varnu.convert(data, 3, utf8=True)
        with self.assertRaises(TypeError):
            varnu.convert_inplace("國", 3, utf8=True)
        with self.assertRaises(TypeError):
            varnu.convert_inplace(b"x", 3, utf8=True)

    def test_a_library_without_varnu_utf8(self):
        loaded = varnu._library.load()

        class Only:  # as the 32-bit varnu.vlb: Varnu alone
            Varnu = loaded[0].Varnu

        varnu._library._loaded = (Only(), "varnu.vlb")
        try:
            with self.assertRaisesRegex(OSError, "varnu.vlb has no VarnuUtf8"):
                varnu.convert(b"x", 3, utf8=True)
            self.assertEqual(varnu.convert(b"\xb9\xfa", 1), b"\xb0\xea")
            # No VarnuBuffer either: a call per text, on a terminated copy written back.
            self.assertEqual(varnu.convert(b"\xb9\xfa\x00\x00\xb9\xfa\xb9", 1), b"\xb0\xea\x00\x00\xb0\xea\xb9")
            self.assertEqual(varnu.convert_many([b"\xb9\xfa", b"", b"a\xb9"], 1), [b"\xb0\xea", b"", b"a\xb9"])
        finally:
            varnu._library._loaded = loaded

    @unittest.skipUnless(COMMAND, "VARNU_CHECK_COMMAND not set")
    def test_same_bytes_as_the_command(self):
        source = "國語 国语\n".encode() * 100 + b"\xe5\x9c\x00\x8b\xff" + bytes(range(256))
        for mode in (3, 4):
            with self.subTest(mode=mode):
                command = subprocess.run([COMMAND, "--force", "--utf8", str(mode)],
                                         input=source, stdout=subprocess.PIPE, check=True).stdout
                self.assertEqual(varnu.convert(source, mode, utf8=True), command)


class Chains(unittest.TestCase):
    def test_chains_as_the_command_takes_them(self):
        source = gbk("国语 后来")
        stepwise = varnu.convert(varnu.convert(source, 4), 1)
        self.assertEqual(stepwise.decode("cp950"), "國語 後來")
        for chain in ("4,1", "GBKSToC,GBKToBIG5", "gbksToc,1", [4, 1], (4, "GBKToBIG5")):
            with self.subTest(chain=chain):
                self.assertEqual(varnu.convert(source, chain), stepwise)
                buffer = bytearray(source)
                varnu.convert_inplace(buffer, chain)
                self.assertEqual(buffer, stepwise)
        self.assertEqual(varnu.convert("國", "3,4", utf8=True), "國")
        self.assertEqual(varnu.mode_chain("7,1"), (7, 1))

    def test_bad_chains(self):
        for chain in ("1,1", "2,7", "6,6", [], "", "4,,1", "4,", [4, 0], ["4,1"], "4, 1", [3] * 9):
            with self.subTest(chain=chain):
                with self.assertRaises(ValueError):
                    varnu.convert(b"x", chain)
        with self.assertRaises(ValueError):
            varnu.convert("x", "3,1", utf8=True)
        for chain in (b"4,1", [4.0], None, {4: 1}):
            with self.subTest(chain=chain):
                with self.assertRaises(TypeError):
                    varnu.convert(b"x", chain)


class Phrases(unittest.TestCase):
    def test_phrase_conversions_by_name_in_gbk_and_utf8_and_in_chains(self):
        self.assertEqual(varnu.convert("头发和发展，皇后来了", "s2t", utf8=True), "頭髮和發展，皇后來了")
        self.assertEqual(varnu.convert(gbk("头发\x00发展"), "S2T").decode("gbk"), "頭髮\x00發展")
        self.assertEqual(varnu.convert("软件", "s2twp", utf8=True), "軟體")
        self.assertEqual(varnu.convert("錄音", "t2jp", utf8=True), "録音")
        self.assertEqual(varnu.convert(gbk("头发"), "s2t,1").decode("cp950"), "頭髮")
        self.assertEqual(varnu.convert("頭髮".encode("cp950"), [2, "t2s"]).decode("gbk"), "头发")
        buffer = bytearray(gbk("面条"))
        varnu.convert_inplace(buffer, "s2t")
        self.assertEqual(buffer.decode("gbk"), "麪條")
        self.assertEqual(varnu.mode_chain("t2s,4"), ("t2s", 4))
        with self.assertRaises(ValueError):
            varnu.convert(b"x", "1,s2t")  # mode 1 writes BIG5, s2t reads GBK
        if COMMAND:
            text = gbk("干部说面条太干燥了。\n") * 3
            command = subprocess.run([COMMAND, "s2t"], input=text, capture_output=True, check=True).stdout
            self.assertEqual(varnu.convert(text, "s2t"), command)

    def test_resize_writes_openccs_answer_of_another_length_in_chains_and_refuses_what_compares_in_place(self):
        self.assertEqual(varnu.convert("用户的算法", "s2twp", utf8=True, resize=True), "使用者的演算法")
        self.assertEqual(varnu.convert("用户的算法", "s2twp", utf8=True), "用戶的算法")  # the length kept
        self.assertEqual(varnu.convert(gbk("輝達\x00B肝"), "tw2sp", resize=True).decode("gbk"), "英伟达\x00乙肝")
        self.assertEqual(varnu.convert(gbk("用户"), "s2twp,1", resize=True).decode("cp950"), "使用者")
        self.assertEqual(varnu.convert(bytearray(gbk("内存")), [4, "s2twp"], resize=True).decode("gbk"),
                         "記憶體")  # after a mode too
        for mode, strict in (("4,1", False), ("s2twp", True)):
            with self.subTest(mode=mode, strict=strict):
                with self.assertRaises(ValueError):
                    varnu.convert(b"x", mode, strict=strict, resize=True)
        with self.assertRaises(TypeError):
            varnu.convert(b"x", "s2t", resize=1)
        if COMMAND:
            text = "用户退出代码为零。\n".encode() * 3
            command = subprocess.run([COMMAND, "--utf8", "s2twp", "--resize"], input=text, capture_output=True,
                                     check=True).stdout
            self.assertEqual(varnu.convert(text, "s2twp", utf8=True, resize=True), command)


    def test_before_mode_1_or_6_the_phrases_write_a_form_the_mode_holds(self):
        text = gbk("无法为指定的会话创建，重新启动软件包")
        self.assertEqual(varnu.convert(text, "s2t,1").decode("cp950"), "無法為指定的會話創建，重新啟動軟件包")
        self.assertEqual(varnu.convert(text, "s2t,1", strict=True).decode("cp950"),
                         "無法為指定的會話創建，重新啟動軟件包")
        self.assertEqual(varnu.convert(gbk("录音，内存"), ["s2t", 6]).decode("cp932"), "録音、内存")
        self.assertEqual(varnu.convert(gbk("爲"), 1), b"\xa1\x40")  # mode 1 alone: the filler, as before
        if COMMAND:
            command = subprocess.run([COMMAND, "s2t,1"], input=text * 3, capture_output=True, check=True).stdout
            self.assertEqual(varnu.convert(text * 3, "s2t,1"), command)

    def test_check_strict_and_results_take_names_and_show_no_number(self):
        report = varnu.check(gbk("头发"), "s2t")
        self.assertEqual((report.modes, report.units, report.changed, report.ok), (("s2t",), 2, 2, True))
        chained = varnu.check(gbk("为了头发"), "S2T,GBKToBIG5")
        self.assertEqual((chained.modes, chained.marked, chained.ok), (("s2t", 1), 0, True))
        marked = varnu.check(gbk("头Б"), "s2t,1")
        self.assertEqual((marked.marked, marked.first_marked), (1, (varnu.Position(1, 2),)))
        utf8 = varnu.check("头发", "s2t", utf8=True)
        self.assertEqual((utf8.modes, utf8.changed), (("s2t",), 2))
        self.assertEqual(varnu.mode_number("S2T"), "s2t")
        self.assertEqual(varnu.mode_chain("s2t,1"), ("s2t", 1))
        for number in (0, len(varnu.MODES) + 1, 101, 114):
            with self.assertRaises(ValueError):
                varnu.mode_chain([number, 1])
        with self.assertRaises(varnu.StrictError) as raised:
            varnu.convert(gbk("头Б"), "s2t,1", strict=True)
        self.assertIn("with mode s2t,1 ", str(raised.exception))
        self.assertEqual(raised.exception.offset, 2)
        with self.assertRaises(ValueError) as raised:
            varnu.convert(b"x", "1,s2t")
        self.assertNotRegex(str(raised.exception), r"\b1\d\d\b")
        for function in (varnu.convert, varnu.convert_inplace, varnu.check, varnu.mode_chain, varnu.mode_number):
            self.assertNotRegex(function.__doc__, r"\b1[01]\d\b", function.__name__)
        # What utf8=True takes names the phrase conversions beside modes 3 and 4.
        for function in (varnu.convert, varnu.mode_chain):
            self.assertRegex(function.__doc__, r"3,?\s+(?:\(GBKCToS\),?\s+)?(?:or\s+)?4[^.]*phrase conversion", function.__name__)

    def test_texts_between_zero_bytes_take_one_call_per_step(self):
        loaded = varnu._library.load()
        calls = []

        class Counting:
            def __init__(self, name):
                self.function = getattr(loaded[0], name)
                self.name = name

            def __call__(self, *arguments):
                calls.append(self.name)
                return self.function(*arguments)

        class Library:
            pass

        for name in ("Varnu", "VarnuBuffer", "VarnuPhrases", "VarnuPhrasesBuffer", "VarnuChainForms"):
            setattr(Library, name, Counting(name))
        varnu._library._loaded = (Library(), "counting")
        try:
            self.assertEqual(varnu.convert(b"\xb9\xfa\x00" * 1000, "s2t,1"), b"\xb0\xea\x00" * 1000)
            self.assertEqual(calls, ["VarnuPhrasesBuffer", "VarnuChainForms", "VarnuBuffer"])
            calls.clear()
            # A small buffer converts in a copy ended by a 0x00, its last text in the same calls.
            self.assertEqual(varnu.convert(gbk("为\x00为"), "s2t,1").decode("cp950"), "為\x00為")
            self.assertEqual(calls, ["VarnuPhrasesBuffer", "VarnuChainForms", "VarnuBuffer"])
            calls.clear()
            # A large one in place, the last text, which no 0x00 ends, with one more call of
            # each on a copy of its own.
            large = gbk("为\x00") * 40000 + gbk("为")
            self.assertGreater(len(large), varnu._SMALL_COPY)
            self.assertEqual(varnu.convert(large, "s2t,1").decode("cp950"), "為\x00" * 40000 + "為")
            self.assertEqual(calls, ["VarnuPhrasesBuffer", "VarnuPhrases", "VarnuChainForms", "VarnuChainForms",
                                     "VarnuBuffer", "Varnu"])
        finally:
            varnu._library._loaded = loaded
        import random
        chooser = random.Random(5)
        alphabet = [b"\x00", b"\n", b" ", b"a", b"\xb9", *(gbk(c) for c in "头发展面条干部为启群皇后来国")]
        for name in ("s2t", "t2s", "s2tw", "s2twp,1", "s2t,6"):
            for length in (0, 1, 5, 40, 300, 40000):  # the last past _SMALL_COPY: in place
                data = b"".join(chooser.choice(alphabet) for _ in range(length))
                with self.subTest(conversion=name, data=data[:30]):
                    expected = b"\x00".join(varnu.convert(text, name) if text else b"" for text in data.split(b"\x00"))
                    self.assertEqual(varnu.convert(data, name), expected)
        utf8 = "头发\x00发展\x00面条".encode() * 20
        self.assertEqual(varnu.convert(utf8, "s2t", utf8=True),
                         "頭髮\x00發展\x00麪條".encode() * 20)


class Flags(unittest.TestCase):
    def test_utf8_and_strict_must_be_bool(self):
        for value in ("no", "", 0, 1, None, [True]):
            with self.subTest(value=value):
                for call in (lambda: varnu.convert(b"x", 3, utf8=value),
                             lambda: varnu.convert(b"x", 3, strict=value),
                             lambda: varnu.convert_inplace(bytearray(b"x"), 3, utf8=value),
                             lambda: varnu.convert_inplace(bytearray(b"x"), 3, strict=value),
                             lambda: varnu.check(b"x", 3, utf8=value)):
                    with self.assertRaises(TypeError):
                        call()

    def test_hints_for_str(self):
        with self.assertRaisesRegex(TypeError, r"encode\('utf-8'\)"):
            varnu.convert_inplace("體", 3, utf8=True)
        for mode, codec in ((1, "gbk"), (2, "cp950"), (7, "cp932")):
            with self.assertRaisesRegex(TypeError, r"encode\('%s'\)" % codec):
                varnu.convert("體", mode)


@unittest.skipUnless(COMMAND or os.path.exists(os.path.join(os.path.dirname(varnu.__file__), "bin")),
                     "no varnu command")
class Strict(unittest.TestCase):
    def test_each_case_of_the_shared_table(self):
        # The table that the command's tests run varnu --strict on.
        for modes, data, marked, foreign, offset in strict_cases.CASES:
            with self.subTest(modes=modes, data=data[:40]):
                buffer = bytearray(data)
                if offset is None:
                    self.assertEqual(varnu.convert(data, modes, strict=True), varnu.convert(data, modes))
                    varnu.convert_inplace(buffer, modes, strict=True)
                    self.assertEqual(buffer, varnu.convert(data, modes))
                    continue
                with self.assertRaises(varnu.StrictError) as caught:
                    varnu.convert(data, modes, strict=True)
                error = caught.exception
                self.assertIsInstance(error, ValueError)
                line, column = min(marked[:1] + foreign[:1])
                self.assertEqual((error.offset, error.line, error.column), (offset, line, column))
                self.assertEqual(error.unit, data[offset:offset + len(error.unit)])
                self.assertIn(len(error.unit), (1, 2))
                kind = "filler" if marked[:1] == [(line, column)] else "left as it is"
                self.assertIn("%d:%d" % (line, column), str(error))
                self.assertIn(kind, str(error))
                with self.assertRaises(varnu.StrictError):
                    varnu.convert_inplace(buffer, modes, strict=True)
                self.assertEqual(buffer, data)  # left as it was
                self.assertEqual(varnu.convert(data, modes), varnu.convert(data, modes, strict=False))

    def test_the_place_names_the_unit_there(self):
        # Random bytes: the offset that strict=True gives for the command's
        # first place is where the character at that place begins, by a
        # plain walk of the first mode's scan.
        def place_of(data, offset, sjis):
            line, column, i = 1, 0, 0
            while i <= offset:
                column += 1
                if i == offset:
                    return line, column
                lead = data[i]
                if lead < 0x80:
                    if lead == 0x0A:
                        line, column = line + 1, 0
                    i += 1
                    continue
                trail = data[i + 1] if i + 1 < len(data) else 0
                pair = trail != 0 and (not sjis or ((0x81 <= lead <= 0x9F or 0xE0 <= lead <= 0xFC)
                                                    and 0x40 <= trail <= 0xFC and trail != 0x7F))
                i += 2 if pair else 1
            return None  # inside a character

        import random
        chooser = random.Random(5)
        alphabet = b"a\n?\x00\x40" + bytes(range(0x80, 0x100)) * 2
        randoms = [bytes(chooser.choice(alphabet) for _ in range(n)) for n in (50, 300, 9000, 20000)]
        sample = gbk("中文 繁體\n") * 20
        for mode in varnu.MODES.values():
            for tail in [bytes(range(0x80, 0x100)), b"\xa8\xa6", b"\x81\n\x82", b"\xfe\xfe\x00\xb1a"] + randoms:
                data = sample + tail
                with self.subTest(mode=mode, tail=tail[:40]):
                    try:
                        varnu.convert(data, mode, strict=True)
                        continue  # a tail that every unit of the mode converts
                    except varnu.StrictError as caught:
                        error = caught
                    self.assertEqual(place_of(data, error.offset, mode == 7), (error.line, error.column))
                    self.assertEqual(error.unit, data[error.offset:error.offset + len(error.unit)])


@unittest.skipUnless(COMMAND or os.path.exists(os.path.join(os.path.dirname(varnu.__file__), "bin")),
                     "no varnu command")
class CheckAndDetect(unittest.TestCase):
    def test_check_counts_and_verdict(self):
        report = varnu.check(gbk("中文\nБ和Б") + b"\x81\x30", 1)
        self.assertEqual(report, varnu.Check(
            modes=(1,), page="GBK", units=6, changed=3, kept=1, marked=2, not_codes=1,
            first_not_codes=(varnu.Position(2, 4),), first_marked=(varnu.Position(2, 1), varnu.Position(2, 3)),
            converted=True, verdict=report.verdict, ok=False))
        self.assertRegex(report.verdict, r"^GBK \(sure: \d+ %\)$")
        with self.assertRaises(Exception):
            report.units = 0  # frozen
        chained = varnu.check(gbk("国"), "GBKSToC,GBKToBIG5")
        self.assertEqual((chained.modes, chained.units, chained.changed, chained.ok), ((4, 1), 1, 1, True))
        # Shift-JIS text read as BIG5: the judgement refuses it.
        refused = varnu.check("日本語のテキストです。".encode("cp932") * 20, 2)
        self.assertFalse(refused.converted)
        self.assertFalse(refused.ok)
        self.assertIn("Shift-JIS", refused.verdict)
        utf8 = varnu.check("發現 a\xe9".encode() + b"\xff", 3, utf8=True)
        self.assertEqual((utf8.page, utf8.units, utf8.changed, utf8.kept, utf8.not_codes, utf8.first_not_codes),
                         ("UTF-8", 3, 2, 1, 1, (varnu.Position(1, 6),)))

    def test_detect(self):
        phrases = tuple(varnu.PHRASES)
        cases = [("中文的文字，简体的。".encode("gbk") * 5, "GBK", (1, 3, 4, 6) + phrases),
                 ("中文的文字，繁體的。".encode("cp950") * 5, "BIG5", (2, 5)),
                 ("日本語のテキストです。".encode("cp932") * 5, "Shift-JIS", (7,)),
                 ("中文的文字".encode() * 5, "UTF-8", (3, 4) + phrases),
                 (b"plain", "ASCII", ())]
        for data, encoding, modes in cases:
            with self.subTest(encoding=encoding):
                found = varnu.detect(data)
                self.assertEqual((found.encoding, found.modes), (encoding, modes))
                self.assertTrue(0 <= found.sure <= 100)
        with self.assertRaises(TypeError):
            varnu.detect("中文")


def per_text(data, mode, utf8=False):
    """`data` converted one text at a time, each text a call of its own."""
    return b"\x00".join(varnu.convert(text, mode, utf8=utf8) if text else b"" for text in data.split(b"\x00"))


class TextsBetweenNuls(unittest.TestCase):
    def test_one_call_gives_what_one_call_per_text_gives(self):
        import random
        chooser = random.Random(7)
        alphabet = b"\x00\x00a\n?" + bytes(range(0x80, 0x100)) + gbk("中文體") + "日本".encode("cp932")
        for mode in varnu.MODES.values():
            for length in list(range(0, 12)) + [63, 64, 65, 200, 4097]:
                data = bytes(chooser.choice(alphabet) for _ in range(length))
                for case in (data, b"\x00" + data, data + b"\x00", data + b"\xb9", data + b"\xb9\x00"):
                    with self.subTest(mode=mode, case=case[:40]):
                        self.assertEqual(varnu.convert(case, mode), per_text(case, mode))
        for mode in (3, 4):
            data = "國\x00体".encode() * 50 + b"\xe5\x9c\x00\x8b\xe5"
            self.assertEqual(varnu.convert(data, mode, utf8=True), per_text(data, mode, utf8=True))

    def test_one_library_call_per_mode(self):
        loaded = varnu._library.load()
        if getattr(loaded[0], "VarnuBuffer", None) is None:
            self.skipTest("the library has no VarnuBuffer")
        calls = []

        class Counting:
            def __init__(self, name):
                self.function = getattr(loaded[0], name)
                self.name = name

            def __call__(self, *arguments):
                calls.append(self.name)
                return self.function(*arguments)

        class Library:
            Varnu = Counting("Varnu")
            VarnuBuffer = Counting("VarnuBuffer")

        varnu._library._loaded = (Library(), "counting")
        try:
            self.assertEqual(varnu.convert(b"\xb9\xfa\x00" * 1000, "4,1"), b"\xb0\xea\x00" * 1000)
        finally:
            varnu._library._loaded = loaded
        self.assertEqual(calls, ["VarnuBuffer", "VarnuBuffer"])


class ManyTexts(unittest.TestCase):
    TEXTS = [b"", b"a", gbk("头发和发展"), gbk("國體"), b"\xb9", b"\xb9\xfa\xb9", "日本語".encode("cp932"),
             b"\x80\x81\xff\xfe", gbk("中文") * 40, "頭髮".encode("cp950"), b"?\n\t", b"\x00", b"\x00\xb9\x00",
             gbk("用户\x00算法"), b"\xa7\xa2"]

    def test_each_text_as_its_own_call(self):
        modes = list(varnu.MODES.values()) + ["4,1", "s2t", "t2s", "s2tw", "s2t,1", "s2t,6", "3,4", "t2jp"]
        for mode in modes:
            with self.subTest(mode=mode):
                self.assertEqual(varnu.convert_many(self.TEXTS, mode), [varnu.convert(t, mode) for t in self.TEXTS])
        utf8_texts = [t.decode("gbk", "replace").encode() for t in self.TEXTS] + [b"\xe5\x9c", b"\xe5\x9c\x00\x8b"]
        for mode in (3, 4, "s2t", "tw2sp", "s2t,3"):
            with self.subTest(mode=mode, utf8=True):
                self.assertEqual(varnu.convert_many(utf8_texts, mode, utf8=True),
                                 [varnu.convert(t, mode, utf8=True) for t in utf8_texts])
        for mode in ("s2twp", "tw2sp", "s2twp,1"):
            with self.subTest(mode=mode, resize=True):
                self.assertEqual(varnu.convert_many(self.TEXTS, mode, resize=True),
                                 [varnu.convert(t, mode, resize=True) for t in self.TEXTS])
                self.assertEqual(varnu.convert_many(utf8_texts, mode.split(",")[0], utf8=True, resize=True),
                                 [varnu.convert(t, mode.split(",")[0], utf8=True, resize=True) for t in utf8_texts])

    def test_random_texts_with_nuls(self):
        import random
        chooser = random.Random(11)
        alphabet = b"\x00a\n" + bytes(range(0x80, 0x100)) + gbk("头发发展體")
        texts = [bytes(chooser.choice(alphabet) for _ in range(chooser.randrange(0, 40))) for _ in range(300)]
        for mode in (1, 4, 7, "s2t", "s2t,1"):
            with self.subTest(mode=mode):
                self.assertEqual(varnu.convert_many(texts, mode), [varnu.convert(t, mode) for t in texts])

    def test_kinds_in_and_out(self):
        self.assertEqual(varnu.convert_many([], 4), [])
        self.assertEqual(varnu.convert_many((), "s2t", resize=True), ())
        self.assertEqual(varnu.convert_many((gbk("国"),), 4), (gbk("國"),))
        self.assertEqual(varnu.convert_many([bytearray(gbk("国")), memoryview(gbk("国"))], 4), [gbk("國")] * 2)
        self.assertEqual(varnu.convert_many(iter([gbk("国")]), 4), [gbk("國")])
        # str: encoded and decoded by encoding=, or by the page the chain writes.
        self.assertEqual(varnu.convert_many(["国", "", "头发\x00"], "s2t", encoding="gbk"), ["國", "", "頭髮\x00"])
        self.assertEqual(varnu.convert_many(["国家"], "4,1", encoding="gbk"), ["國家"])
        self.assertEqual(varnu.convert_many(["国家"], "4,6", encoding="gbk"), [varnu.convert(gbk("国家"), "4,6").decode("cp932")])
        self.assertEqual(varnu.convert_many(["發現\udc80"], 3, utf8=True), ["发现\udc80"])
        self.assertEqual(varnu.convert_many(["用户"], "s2twp", utf8=True, resize=True), ["使用者"])

    def test_what_others_hold_is_never_written(self):
        # The joined texts convert in place only where convert_many alone
        # holds them: not the one text of a list, nor what a codec hands out
        # to every caller; those are copied first.
        import codecs
        shared = {}

        def encode(text, errors="strict"):
            return shared.setdefault(text, text.encode("gbk")), len(text)

        def search(name):
            if name == "varnu_test_shared":
                return codecs.CodecInfo(encode, lambda data, errors="strict": (bytes(data).decode("gbk"), len(data)),
                                        name=name)
            return None

        codecs.register(search)
        try:
            copies = []
            run = varnu._run

            def counted(*arguments):
                copies.append(1)
                return run(*arguments)
            varnu._run = counted
            try:
                alone = gbk("国")
                self.assertEqual(varnu.convert_many([alone], 4), [gbk("國")])
                self.assertEqual(varnu.convert_many([alone, alone, b"a"], 4), [gbk("國"), gbk("國"), b"a"])
                self.assertEqual(alone, gbk("国"))
                # The one text joins to itself, so it is copied; three are joined into a new object.
                self.assertEqual(len(copies), 1 if sys.implementation.name == "cpython" else 2)
                self.assertEqual(varnu.convert_many(["国", "家"], 4, encoding="varnu_test_shared"), ["國", "家"])
                self.assertEqual(shared["国\x00家"], gbk("国\x00家"))
                self.assertEqual(len(copies), 2 if sys.implementation.name == "cpython" else 3)
            finally:
                varnu._run = run
        finally:
            codecs.unregister(search)

    def test_bad_arguments(self):
        for texts, keywords, error in [(b"abc", {}, TypeError), ("abc", {"encoding": "gbk"}, TypeError),
                                       (["国"], {}, TypeError), ([b"a", "b"], {}, TypeError),
                                       (["a", b"b"], {"encoding": "gbk"}, TypeError), ([b"a", 3], {}, TypeError),
                                       (["a"], {"encoding": "utf-16"}, ValueError),
                                       ([b"a"], {"resize": True}, ValueError),
                                       ([b"a"], {"utf8": 1}, TypeError)]:
            with self.subTest(texts=texts, keywords=keywords):
                with self.assertRaises(error):
                    varnu.convert_many(texts, 4, **keywords)
        with self.assertRaises(ValueError):
            varnu.convert_many([b"a"], 1, utf8=True)
        with self.assertRaises(TypeError):
            varnu.convert_many([b"a"], 4, strict=True)

    def test_one_library_call_per_step(self):
        loaded = varnu._library.load()
        calls = []

        class Library:
            def __getattr__(self, name):
                function = getattr(loaded[0], name)

                def counted(*arguments):
                    calls.append(name)
                    return function(*arguments)
                return counted

        varnu._library._loaded = (Library(), "counting")
        try:
            texts = [gbk("头发"), b"", gbk("国\x00")] * 1000
            self.assertEqual(varnu.convert_many(texts, "s2t,1"), [varnu.convert(t, "s2t,1") for t in texts[:3]] * 1000)
            del calls[:]
            varnu.convert_many(texts, "s2t,1")
            self.assertEqual(calls, ["VarnuPhrasesBuffer", "VarnuChainForms", "VarnuBuffer"])
            del calls[:]
            varnu.convert_many(texts, "s2twp,1", resize=True)
            self.assertEqual(calls, ["VarnuPhrasesTo", "VarnuChainForms", "VarnuBuffer"])
        finally:
            varnu._library._loaded = loaded

    def test_pandas_series(self):
        try:
            import pandas
        except ImportError:
            self.skipTest("no pandas")
        series = pandas.Series([gbk("国"), gbk("头发")], index=[5, 9], name="text")
        result = varnu.convert_many(series, "s2t")
        self.assertIsInstance(result, pandas.Series)
        self.assertEqual(list(result.index), [5, 9])
        self.assertEqual(result.name, "text")
        self.assertEqual(result.tolist(), [gbk("國"), gbk("頭髮")])
        self.assertEqual(varnu.convert_many(pandas.Series(["头发"]), "s2t", utf8=True).tolist(), ["頭髮"])

    def test_a_series_by_its_shape(self):
        # Found by duck typing, pandas or not: a Series comes back, with its index and name.
        class Series:
            def __init__(self, values, index=None, name=None, dtype=None):
                self.values, self.index, self.name, self.dtype = list(values), index, name, dtype

            def tolist(self):
                return list(self.values)

        result = varnu.convert_many(Series([gbk("国"), gbk("头发")], index=["a", "b"], name="text"), "s2t")
        self.assertIsInstance(result, Series)
        self.assertEqual((result.values, result.index, result.name), ([gbk("國"), gbk("頭髮")], ["a", "b"], "text"))

    def test_pandas_not_imported(self):
        code = "import sys, varnu; varnu.convert_many([b'a'], 4); print('pandas' in sys.modules)"
        found = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
        self.assertEqual(found.stdout.strip(), "False")


class Typing(unittest.TestCase):
    def test_hints_and_py_typed(self):
        import typing
        for function in (varnu.convert, varnu.convert_inplace, varnu.check, varnu.detect, varnu.mode_chain,
                         varnu.mode_number):
            with self.subTest(function=function.__name__):
                self.assertIn("return", typing.get_type_hints(function))
        self.assertTrue(os.path.exists(os.path.join(os.path.dirname(varnu.__file__), "py.typed")))

    def test_docstring_examples(self):
        import doctest
        failed, tried = doctest.testmod(varnu, extraglobs={"varnu": varnu})
        self.assertGreater(tried, 10)
        self.assertEqual(failed, 0)


def copy_python_files(folder):
    """The package's Python files alone, without the library and command
    that an installed wheel holds beside them."""
    shutil.copytree(os.path.dirname(varnu.__file__), os.path.join(folder, "varnu"),
                    ignore=shutil.ignore_patterns("libvarnu*", "*.dll", "*.vlb", "bin", "__pycache__"))


@unittest.skipIf(sys.platform == "win32", "the search of the Linux loader")
class FindingTheLibrary(unittest.TestCase):
    """Each case in a fresh interpreter, with its own environment."""

    def run_python(self, env, path=None):
        env = {key: value for key, value in env.items()}
        if path:
            env["PYTHONPATH"] = path
        code = "import varnu; print(varnu.convert(b'\\xb9\\xfa', 1).hex(), varnu._library.load()[1])"
        return subprocess.run([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, universal_newlines=True, cwd=tempfile.gettempdir())

    def base_environment(self):
        env = dict(os.environ)
        for name in ("VARNU_LIBRARY", "LD_LIBRARY_PATH"):
            env.pop(name, None)
        return env

    def test_library_path_variable(self):
        result = self.run_python(dict(self.base_environment(), VARNU_LIBRARY=LIBRARY))
        self.assertEqual(result.stdout.split(), ["b0ea", LIBRARY], result.stderr)
        result = self.run_python(dict(self.base_environment(), VARNU_LIBRARY="/nonexistent/libvarnu.so"))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("VARNU_LIBRARY", result.stderr)

    def test_loader_search_path(self):
        env = dict(self.base_environment(), LD_LIBRARY_PATH=os.path.dirname(os.path.abspath(LIBRARY)))
        result = self.run_python(env)
        self.assertEqual(result.stdout.split()[:1], ["b0ea"], result.stderr)

    def test_package_folder(self):
        with tempfile.TemporaryDirectory() as folder:
            copy_python_files(folder)
            shutil.copy(LIBRARY, os.path.join(folder, "varnu", "libvarnu.so"))
            result = self.run_python(self.base_environment(), path=folder)
            self.assertEqual(result.stdout.split(), ["b0ea", os.path.join(folder, "varnu", "libvarnu.so")],
                             result.stderr)

    def test_not_found_says_what_to_set(self):
        with tempfile.TemporaryDirectory() as folder:
            copy_python_files(folder)
            result = self.run_python(self.base_environment(), path=folder)
            if result.returncode == 0:
                self.skipTest("a libvarnu is installed on this machine: " + result.stdout)
            self.assertIn("set VARNU_LIBRARY", result.stderr)


if __name__ == "__main__":
    unittest.main()
