"""Tests of the varnu package against a built library.

Environment: VARNU_LIBRARY (the library under test), VARNU_COMMAND (the
varnu command of the same build, optional), VARNU_SAMPLE (a GBK text,
optional), VARNU_EXPECTED_VERSION (optional).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import varnu

LIBRARY = os.environ["VARNU_LIBRARY"]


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

    @unittest.skipUnless(os.environ.get("VARNU_COMMAND"), "VARNU_COMMAND not set")
    def test_same_bytes_as_the_command_in_every_mode(self):
        sample = b""
        if os.environ.get("VARNU_SAMPLE"):
            with open(os.environ["VARNU_SAMPLE"], "rb") as f:
                sample = f.read()
        source = sample + bytes(range(256)) + b"\x81\x00\xa4\x40\x82\xa0\x00\xfe\xfe\xb0"
        for mode in range(1, 8):
            with self.subTest(mode=mode):
                # --force: these bytes are no text of any code page.
                command = subprocess.run([os.environ["VARNU_COMMAND"], "--force", str(mode)], input=source,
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
        for mode in (0, 8, -1, 2**31, "", "GBK", "8", "GBKToBIG5 ", "１"):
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
        finally:
            varnu._library._loaded = loaded

    @unittest.skipUnless(os.environ.get("VARNU_COMMAND"), "VARNU_COMMAND not set")
    def test_same_bytes_as_the_command(self):
        source = "國語 国语\n".encode() * 100 + b"\xe5\x9c\x00\x8b\xff" + bytes(range(256))
        for mode in (3, 4):
            with self.subTest(mode=mode):
                command = subprocess.run([os.environ["VARNU_COMMAND"], "--force", "--utf8", str(mode)],
                                         input=source, stdout=subprocess.PIPE, check=True).stdout
                self.assertEqual(varnu.convert(source, mode, utf8=True), command)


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
            shutil.copytree(os.path.dirname(varnu.__file__), os.path.join(folder, "varnu"))
            shutil.copy(LIBRARY, os.path.join(folder, "varnu", "libvarnu.so"))
            result = self.run_python(self.base_environment(), path=folder)
            self.assertEqual(result.stdout.split(), ["b0ea", os.path.join(folder, "varnu", "libvarnu.so")],
                             result.stderr)

    def test_not_found_says_what_to_set(self):
        with tempfile.TemporaryDirectory() as folder:
            shutil.copytree(os.path.dirname(varnu.__file__), os.path.join(folder, "varnu"))
            result = self.run_python(self.base_environment(), path=folder)
            if result.returncode == 0:
                self.skipTest("a libvarnu is installed on this machine: " + result.stdout)
            self.assertIn("set VARNU_LIBRARY", result.stderr)


if __name__ == "__main__":
    unittest.main()
