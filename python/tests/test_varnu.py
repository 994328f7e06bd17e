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
