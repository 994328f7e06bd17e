#!/usr/bin/env python3
"""The varnu command from the outside: modes and arguments, output against the
library called directly, and faults: each gives status 1 and one line naming
the file and the system's reason, and leaves the target as it was with no
temporary file behind.

Usage: command_test.py VARNU WHOLE_CONVERT FAULT_LIBRARY VERSION
"""
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import cli_support

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python", "tests"))
import strict_cases  # the table of --strict cases that the package's tests share
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tables", "gen"))
import conversions  # the one list of the modes and phrase conversions

VARNU, WHOLE_CONVERT, FAULT, VERSION = sys.argv[1:5]
NAMES = [mode.name for mode in conversions.MODES]
MODES = [mode.number for mode in conversions.MODES]
OLD = b"old content \xb9\xfa\n"
IS_ROOT = os.geteuid() == 0
NOBODY = 65534

def reference(data, mode):
    """One Varnu call per NUL-separated string on the whole input."""
    return cli_support.reference(WHOLE_CONVERT, data, mode)


# Random bytes shaped like text: about 64 % lead and trail bytes 0x81..0xFE,
# 35 % ASCII, and a NUL now and then.
_SHAPE = bytes([0] + [0x20 + i % 0x5F for i in range(90)] + [0x81 + i % 0x7E for i in range(165)])


def random_text(size, seed):
    return random.Random(seed).randbytes(size).translate(_SHAPE)


def run(args, stdin=b"", env=None, as_nobody=False, binary=None, umask=None,
        stdout=subprocess.PIPE, force=True):
    """Runs varnu. Random text is no text of any code page, so the input check
    is turned off with --force unless `force` is False."""
    def prepare():
        if umask is not None:
            os.umask(umask)
        if as_nobody:
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)

    return subprocess.run(
        [binary or VARNU] + (["--force"] if force else []) + [str(a) for a in args],
        input=stdin,
        stdout=stdout,
        stderr=subprocess.PIPE,
        env=env,
        preexec_fn=prepare,
        timeout=120,
    )


temporaries = cli_support.temporaries


def fault_env(**settings):
    return cli_support.fault_env(FAULT, **settings)


class Folder(cli_support.Folder):
    def nobody_binary(self):
        """A copy of the command that the unprivileged user can run."""
        copy = self.path("varnu-bin")
        shutil.copy(VARNU, copy)
        os.chmod(copy, 0o755)
        return copy

    def assertFailed(self, result, name, reason, folder=None):
        """Status 1, one line naming the file and the reason, no temporary."""
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stderr.decode(), f"varnu: {name}: {reason}\n")
        self.assertEqual(temporaries(folder or self.dir), [])


class ModesAndArguments(Folder):
    def test_bad_or_missing_mode_lists_the_modes_with_status_2(self):
        for args in [["0"], ["8"], ["-1"], ["GBKToBIG"], [], ["--", "-7"], ["big5", "f"]]:
            result = run(args)
            self.assertEqual(result.returncode, 2, args)
            message = result.stderr.decode()
            for number, name in enumerate(NAMES, 1):
                self.assertIn(f"{number}  {name}", message, args)
            self.assertEqual(result.stdout, b"", args)

    def test_other_usage_errors_have_status_2(self):
        for args in [["1", "--bogus"], ["1", "-o"], ["1", "-j", "x"], ["1", "--in-place"],
                     ["1", "-o", "x", "--in-place", "y"]]:
            result = run(args)
            self.assertEqual(result.returncode, 2, args)
            self.assertTrue(result.stderr.startswith(b"varnu: "), args)

    def test_list_help_version(self):
        listing = run(["--list"]).stdout.decode().splitlines()
        self.assertEqual([line.split()[:2] for line in listing[:len(NAMES)]],
                         [[str(n), name] for n, name in enumerate(NAMES, 1)])
        # Then the phrase conversions, after a line that says what they are.
        self.assertEqual([line.split()[0] for line in listing if line.startswith("     ")],
                         [c.name for c in conversions.CONVERSIONS])
        self.assertEqual(run(["--version"]).stdout.decode(), f"varnu {VERSION}\n")
        help_text = run(["--help"])
        self.assertEqual(help_text.returncode, 0)
        self.assertIn(b"Usage: varnu MODE", help_text.stdout)
        for name in NAMES:
            self.assertIn(name.encode(), help_text.stdout)

    def test_every_mode_by_number_and_name(self):
        data = random_text(20000, 1)
        for mode, name in enumerate(NAMES, 1):
            expected = reference(data, mode)
            for spelling in [str(mode), name, name.lower(), name.upper()]:
                self.assertEqual(run([spelling], stdin=data).stdout, expected, spelling)


class Conversion(Folder):
    def test_standard_input_with_nuls_equals_the_library(self):
        data = random_text(300000, 2) + b"\xb0"
        for mode in MODES:
            result = run([mode], stdin=data)
            self.assertEqual(result.returncode, 0)
            self.assertEqual(result.stdout, reference(data, mode), mode)

    def test_each_file_is_a_text_of_its_own(self):
        # The lone lead at the end of a stays; joined, it would take b's 0x40.
        a = self.write("a", b"x\xb9\xfa\x81")
        b = self.write("b", b"\x40\xd6\xd0")
        for mode in MODES:
            expected = reference(b"x\xb9\xfa\x81", mode) + reference(b"\x40\xd6\xd0", mode)
            self.assertEqual(run([mode, a, b]).stdout, expected)
            self.assertEqual(run([mode, a, "-"], stdin=b"\x40\xd6\xd0").stdout, expected)

    def test_threads_give_the_bytes_of_one_thread(self):
        data = random_text(6_000_000, 3)
        source = self.write("in", data)
        for mode in MODES:
            one = run([mode, source]).stdout
            self.assertEqual(one, reference(data, mode))
            for jobs in ["2", "4", "0"]:
                self.assertEqual(run([mode, "-j", jobs, source]).stdout, one, (mode, jobs))

    def test_output_file_new_and_replaced_keeps_permissions(self):
        data = random_text(50000, 4)
        source = self.write("in", data)
        fresh = run([1, "-o", self.path("new"), source], umask=0o027)
        self.assertEqual(fresh.returncode, 0, fresh.stderr)
        self.assertEqual(self.read("new"), reference(data, 1))
        self.assertEqual(stat.S_IMODE(os.stat(self.path("new")).st_mode), 0o640)

        self.write("old", OLD, mode=0o604)
        replaced = run([6, "-o", self.path("old"), source])
        self.assertEqual(replaced.returncode, 0)
        self.assertEqual(self.read("old"), reference(data, 6))
        self.assertEqual(stat.S_IMODE(os.stat(self.path("old")).st_mode), 0o604)
        self.assertEqual(temporaries(self.dir), [])

    def test_output_may_be_the_input(self):
        data = random_text(3_000_000, 5)
        source = self.write("same", data)
        self.assertEqual(run([3, "-o", source, source]).returncode, 0)
        self.assertEqual(self.read("same"), reference(data, 3))

    def test_in_place_keeps_permissions_and_follows_links(self):
        data = [random_text(40000, 6 + i) for i in range(2)]
        first = self.write("first", data[0], mode=0o600)
        second = self.write("second", data[1], mode=0o664)
        os.symlink("second", self.path("link"))
        result = run([5, "--in-place", first, self.path("link")])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read("first"), reference(data[0], 5))
        self.assertEqual(self.read("second"), reference(data[1], 5))
        self.assertTrue(os.path.islink(self.path("link")))
        self.assertEqual(stat.S_IMODE(os.stat(first).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(second).st_mode), 0o664)
        self.assertEqual(temporaries(self.dir), [])
        if IS_ROOT:  # the owner stays too
            os.chown(first, NOBODY, NOBODY)
            self.assertEqual(run([5, "--in-place", first]).returncode, 0)
            self.assertEqual((os.stat(first).st_uid, os.stat(first).st_gid), (NOBODY, NOBODY))

    def test_output_to_a_device(self):
        result = run([1, "-o", "/dev/null"], stdin=b"abc")
        self.assertEqual(result.returncode, 0)
        self.assertTrue(stat.S_ISCHR(os.stat("/dev/null").st_mode))


class Faults(Folder):
    """With -o: target keeps OLD. In place: the file keeps its content."""

    def setUp(self):
        super().setUp()
        self.data = random_text(5_000_000, 9)
        self.input = self.write("input", self.data)
        self.target = self.write("target", OLD)

    def assertTargetKept(self, name="target", content=OLD):
        self.assertEqual(self.read(name), content)

    def test_missing_input(self):
        missing = self.path("missing")
        self.assertFailed(run([1, "-o", self.target, self.input, missing]), missing,
                          "No such file or directory")
        self.assertTargetKept()
        self.assertFailed(run([1, "--in-place", missing]), missing, "No such file or directory")

    def test_directory_as_input(self):
        os.mkdir(self.path("sub"))
        sub = self.path("sub")
        # Named as a file to convert: the folder's files are converted with -r -i.
        to_folder = f"Is a directory; to convert the files under it in place, use -r -i: varnu 1 -r -i {sub}"
        self.assertFailed(run([1, "-o", self.target, sub]), sub, to_folder)
        self.assertTargetKept()
        self.assertFailed(run([1, "--in-place", sub]), sub, "Is a directory")
        self.assertFailed(run([1, sub]), sub, to_folder)

    def test_unreadable_input(self):
        binary = self.nobody_binary() if IS_ROOT else None
        os.chmod(self.target, 0o666)
        os.chmod(self.input, 0o000)
        self.assertFailed(run([1, "-o", self.target, self.input], as_nobody=IS_ROOT, binary=binary),
                          self.input, "Permission denied")
        self.assertTargetKept()
        self.assertFailed(run([1, "--in-place", self.input], as_nobody=IS_ROOT, binary=binary),
                          self.input, "Permission denied")
        os.chmod(self.input, 0o644)
        self.assertEqual(self.read("input"), self.data)

    def test_read_only_target(self):
        binary = self.nobody_binary() if IS_ROOT else None
        os.chmod(self.target, 0o444)
        for args in ([1, "--in-place", self.target], [1, "-o", self.target, self.input]):
            self.assertFailed(run(args, as_nobody=IS_ROOT, binary=binary), self.target,
                              "Permission denied")
            self.assertTargetKept()

    def test_unwritable_folder(self):
        binary = self.nobody_binary() if IS_ROOT else None
        folder = self.path("locked")
        os.mkdir(folder)
        kept = os.path.join(folder, "target")
        with open(kept, "wb") as f:
            f.write(OLD)
        os.chmod(kept, 0o666)
        os.chmod(folder, 0o555)
        for args in ([1, "-o", kept, self.input], [1, "--in-place", kept]):
            self.assertFailed(run(args, as_nobody=IS_ROOT, binary=binary), kept,
                              "Permission denied", folder)
            with open(kept, "rb") as f:
                self.assertEqual(f.read(), OLD)

    def test_dev_full(self):
        self.assertFailed(run([1, "-o", "/dev/full", self.input]), "/dev/full",
                          "No space left on device")
        with open("/dev/full", "wb") as full:
            result = run([1, self.input], stdout=full)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(),
                         "varnu: standard output: No space left on device\n")

    @unittest.skipUnless(IS_ROOT, "mounting a small file system needs root")
    def test_small_full_file_system(self):
        mount = self.path("small")
        os.mkdir(mount)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", mount]).returncode:
            self.skipTest("cannot mount a tmpfs here")
        try:
            kept = os.path.join(mount, "target")
            with open(kept, "wb") as f:
                f.write(OLD)
            for jobs in ["1", "4"]:
                self.assertFailed(run([1, "-j", jobs, "-o", kept, self.input]), kept,
                                  "No space left on device", mount)
                with open(kept, "rb") as f:
                    self.assertEqual(f.read(), OLD)
            # In place: a 1.2 MB file cannot be written again beside itself.
            big = os.path.join(mount, "big")
            with open(big, "wb") as f:
                f.write(self.data[:1_200_000])
            self.assertFailed(run([1, "--in-place", big]), big, "No space left on device", mount)
            with open(big, "rb") as f:
                self.assertEqual(f.read(), self.data[:1_200_000])
        finally:
            subprocess.run(["umount", mount])

    def test_read_error_mid_stream(self):
        for jobs in ["1", "4"]:
            env = fault_env(VARNU_FAULT_READ_AFTER=3_000_000)
            self.assertFailed(run([1, "-j", jobs, "-o", self.target, self.input], env=env),
                              self.input, "Input/output error")
            self.assertTargetKept()
            self.assertFailed(run([1, "-j", jobs, "--in-place", self.input], env=env),
                              self.input, "Input/output error")
            self.assertEqual(self.read("input"), self.data)
            # To standard output: what was converted before the error is exact.
            partial = run([1, "-j", jobs, self.input], env=env)
            self.assertEqual(partial.returncode, 1)
            self.assertLessEqual(len(partial.stdout), 3_000_000)
            self.assertEqual(partial.stdout, reference(self.data, 1)[: len(partial.stdout)])

    def test_write_error_mid_stream(self):
        env = fault_env(VARNU_FAULT_WRITE_AFTER=2_000_000)
        for jobs in ["1", "4"]:
            self.assertFailed(run([2, "-j", jobs, "-o", self.target, self.input], env=env),
                              self.target, "Input/output error")
            self.assertTargetKept()

    def test_failed_flush_to_disk(self):
        env = fault_env(VARNU_FAULT_FSYNC=1)
        self.assertFailed(run([2, "-o", self.target, self.input], env=env), self.target,
                          "Input/output error")
        self.assertTargetKept()
        self.assertFailed(run([2, "--in-place", self.input], env=env), self.input,
                          "Input/output error")
        self.assertEqual(self.read("input"), self.data)

    def test_missing_file_among_others_to_standard_output(self):
        other = self.write("other", b"\xb9\xfa")
        missing = self.path("missing")
        result = run([1, other, missing, other])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, reference(b"\xb9\xfa", 1) * 2)
        self.assertEqual(result.stderr.decode(), f"varnu: {missing}: No such file or directory\n")

    def wait_for_temporary(self, process, folder):
        """Until the output is open: a named temporary, or (Linux) an unnamed
        one, which /proc shows as FOLDER/#INODE."""
        def unnamed():
            found = []
            for fd in os.listdir(f"/proc/{process.pid}/fd"):
                try:
                    found.append(os.readlink(f"/proc/{process.pid}/fd/{fd}"))
                except OSError:
                    pass
            return [n for n in found if n.startswith(os.path.realpath(folder) + "/#")]

        deadline = time.time() + 20
        while not temporaries(folder) and not unnamed():
            self.assertIsNone(process.poll(), "ended before the signal")
            self.assertLess(time.time(), deadline, "no temporary file appeared")
            time.sleep(0.005)

    def test_signal_during_conversion_from_a_pipe(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            for jobs in ["1", "4"]:
                process = subprocess.Popen([VARNU, "--force", "1", "-j", jobs, "-o", self.target],
                                           stdin=subprocess.PIPE, stderr=subprocess.PIPE)
                process.stdin.write(self.data)
                process.stdin.flush()
                self.wait_for_temporary(process, self.dir)
                process.send_signal(sig)
                process.wait(timeout=20)  # the pipe stays open: only the signal ends it
                process.stdin.close()
                process.stderr.close()
                self.assertEqual(process.returncode, -sig)
                self.assertTargetKept()
                self.assertEqual(temporaries(self.dir), [])

    def test_signal_during_slow_conversion_in_place(self):
        big = self.write("big", self.data * 4)
        for sig in (signal.SIGINT, signal.SIGTERM):
            process = subprocess.Popen([VARNU, "--force", "4", "--in-place", big],
                                       env=fault_env(VARNU_FAULT_READ_SLEEP_US=20000),
                                       stderr=subprocess.PIPE)
            self.wait_for_temporary(process, self.dir)
            time.sleep(0.05)
            process.send_signal(sig)
            process.wait(timeout=20)
            process.stderr.close()
            self.assertEqual(process.returncode, -sig)
            self.assertEqual(self.read("big"), self.data * 4)
            self.assertEqual(temporaries(self.dir), [])


UTF8_TEXT = "中文的文本，转换之前先检查编码。\n".encode() * 20
PAGES = {1: "GBK", 2: "BIG5", 3: "GBK", 4: "GBK", 5: "BIG5", 6: "GBK", 7: "Shift-JIS"}
ICONV = {"GBK": "GBK", "BIG5": "CP950", "Shift-JIS": "CP932"}
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples", "sample-gbk.txt")
CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench", "corpus")


def utf8_refusal(name, mode):
    modes = str(mode).split(",")
    page = PAGES[int(modes[0])]
    own = f"; for UTF-8 text use --utf8 {mode}" if set(modes) <= {"3", "4"} else ""
    return (f"varnu: {name}: looks like UTF-8, not {page} (mode {modes[0]} reads {page}){own}; "
            f"convert it first with iconv -f UTF-8 -t {ICONV[page]}, or pass --force\n")


def pipe(data, modes):
    for mode in modes:
        data = reference(data, mode)
    return data


class InputCheck(Folder):
    def test_utf8_is_refused_in_every_mode_and_converts_with_force(self):
        utf8 = self.write("utf8", UTF8_TEXT)
        short = {"GBK": "国中\n", "BIG5": "國中\n", "Shift-JIS": "日本\n"}
        for mode in list(MODES) + ["4,1"]:
            page = PAGES[int(str(mode).split(",")[0])]
            own = short[page].encode({"GBK": "gbk", "BIG5": "cp950", "Shift-JIS": "cp932"}[page])
            gbk = self.write("gbk", own)
            # -o: the target keeps its content.
            self.write("target", OLD)
            result = run([mode, "-o", self.path("target"), gbk, utf8], force=False)
            self.assertEqual((result.returncode, result.stderr.decode()), (1, utf8_refusal(utf8, mode)))
            self.assertEqual(self.read("target"), OLD)
            # In place: the UTF-8 file is kept, the other one converted.
            self.write("other", own[:2])
            result = run([mode, "--in-place", utf8, self.path("other")], force=False)
            self.assertEqual((result.returncode, result.stderr.decode()), (1, utf8_refusal(utf8, mode)))
            self.assertEqual(self.read("utf8"), UTF8_TEXT)
            self.assertEqual(self.read("other"), pipe(own[:2], str(mode).split(",")))
            self.assertEqual(temporaries(self.dir), [])
            # Standard output: the other files go on; standard input too.
            result = run([mode, gbk, utf8, gbk], force=False)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stdout, pipe(own, str(mode).split(",")) * 2)
            result = run([mode], stdin=UTF8_TEXT, force=False)
            self.assertEqual((result.returncode, result.stdout), (1, b""))
            self.assertEqual(result.stderr.decode(), utf8_refusal("standard input", mode))
            # --force: as before.
            forced = run(["--force", mode, utf8], force=False)
            self.assertEqual((forced.returncode, forced.stdout), (0, pipe(UTF8_TEXT, str(mode).split(","))))

    def test_another_code_page_is_refused(self):
        big5 = reference(open(SAMPLE, "rb").read(), 1)  # the sample in BIG5, read as GBK
        result = run([4], stdin=big5, force=False)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "varnu: standard input: looks like BIG5, not GBK "
                         "(mode 4 reads GBK); for BIG5 text use modes 2 and 5 (see varnu --detect), "
                         "or pass --force\n")
        self.assertEqual(run([4], stdin=big5, force=True).stdout, reference(big5, 4))

    def test_real_text_of_every_length_is_never_refused(self):
        gbk = open(SAMPLE, "rb").read()
        texts = {"GBK": gbk, "BIG5": pipe(gbk, [4, 1]), "Shift-JIS": reference(gbk, 6)}
        for name, page in [("gbk-simp-mixed", "GBK"), ("big5-mixed", "BIG5"), ("sjis-mixed", "Shift-JIS")]:
            path = os.path.join(CORPUS, name + ".txt")
            if os.path.exists(path):
                with open(path, "rb") as f:
                    texts[page] += f.read(200000)
        codecs = {"GBK": "gbk", "BIG5": "cp950", "Shift-JIS": "cp932"}
        for page, data in texts.items():
            chars = data.decode(codecs[page], errors="replace").replace("\ufffd", "")
            mode = {"GBK": 4, "BIG5": 2, "Shift-JIS": 7}[page]
            rng = random.Random(page)
            for length in list(range(1, 41)) + [100, 1000, 10000]:
                start = rng.randrange(max(1, len(chars) - length))
                snippet = chars[start:start + length].encode(codecs[page])
                result = run([mode], stdin=snippet, force=False)
                self.assertEqual(result.returncode, 0, (page, length, snippet, result.stderr))
                self.assertEqual(result.stdout, reference(snippet, mode))


def counts(report):
    """A --check report without its verdict lines, which the Judgement tests check."""
    return "".join(line for line in report.decode().splitlines(keepends=True)
                   if not line.startswith("  would be "))


class Check(Folder):
    def test_counts_and_first_places_of_units_that_are_no_codes(self):
        # GBK: 国 中 as codes; 0xA2A0 unassigned; 0x8140 is no BIG5 character
        # (the filler); 0xB0 0x20 has no trail byte; a lone lead at the end.
        fixture = self.write("f", b"\xb9\xfa x\n\xd6\xd0\xa2\xa0\x81\x40\n\xb0 y\xb0")
        result = run(["--check", 1, fixture])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(counts(result.stdout),
                         f"{fixture}: mode 1 reads GBK\n"
                         "  6 units: 2 changed, 2 left as they are, 2 turned into the filler, \"??\" or \"?\"\n"
                         "  3 no GBK codes, the first at 2:2, 3:1, 3:3\n")
        clean = self.write("clean", b"\xb9\xfa\n\xd6\xd0")
        result = run(["--check", "4,1", clean, clean])
        self.assertEqual(result.returncode, 0)
        self.assertEqual(counts(result.stdout),
                         (f"{clean}: mode 4,1 reads GBK\n"
                          "  2 units: 2 changed, 0 left as they are, 0 turned into the filler, \"??\" or \"?\"\n"
                          "  every unit is a GBK code\n") * 2)
        # Shift-JIS: half-width katakana are codes that mode 7 marks "?".
        result = run(["--check", 7], stdin=b"\x82\xa0\xb1\xb2\x85\x40\x80A")
        self.assertEqual(counts(result.stdout),
                         "standard input: mode 7 reads Shift-JIS\n"
                         "  5 units: 1 changed, 0 left as they are, 4 turned into the filler, \"??\" or \"?\"\n"
                         "  2 no Shift-JIS codes, the first at 1:4, 1:5\n")
        # Reads and writes nothing else; a missing file is an error.
        missing = self.path("missing")
        result = run(["--check", 2, missing])
        self.assertEqual((result.returncode, result.stderr.decode()),
                         (1, f"varnu: {missing}: No such file or directory\n"))
        self.assertEqual(run(["--check", 1, "-o", self.path("x"), fixture]).returncode, 2)
        self.assertEqual(sorted(os.listdir(self.dir)), ["clean", "f"])


class Chains(Folder):
    def test_a_chain_gives_the_bytes_of_the_pipe(self):
        data = random_text(3_000_000, 11)
        source = self.write("in", data)
        for chain in ["4,1", "6,7", "2,3", "GBKSToC,GBKToBIG5", "4,1,2,6,7"]:
            modes = [m if m.isdigit() else NAMES.index(m) + 1 for m in chain.split(",")]
            expected = pipe(data, modes)
            for jobs in ["1", "3"]:
                self.assertEqual(run([chain, "-j", jobs, source]).stdout, expected, (chain, jobs))
        small = random_text(100000, 12)
        for a in MODES:
            for b in MODES:
                self.assertEqual(run([f"{a},{b}"], stdin=small).stdout, pipe(small, [a, b]), (a, b))

    def test_output_dash_is_standard_output(self):
        result = run([1, "-o", "-"], stdin=b"\xb9\xfa")
        self.assertEqual((result.returncode, result.stdout), (0, b"\xb0\xea"))
        self.assertFalse(os.path.exists("-"))


# UTF-8 pieces: characters that modes 3 and 4 change, others of one to four
# bytes, and ill-formed ones (truncated, overlong, a surrogate, stray
# continuation bytes, bytes that begin nothing). No U+FFFD of its own, so
# that a decoder's U+FFFD marks an ill-formed sequence.
UTF8_PIECES = ["國".encode(), "體".encode(), "国".encode(), "体".encode(), "語".encode(),
               "语".encode(), "中".encode(), b"a", b" ", b"\n", b"\xc3\xa9", "😀".encode()]
ILL_FORMED = [b"\xe5\x9c", b"\xe5", b"\x8b", b"\x9c\x8b", b"\xe0\x80\x80", b"\xed\xa0\x80",
              b"\xff", b"\xc0\xaf", b"\xf4\x90\x80\x80", b"\xf0\x9f\x98"]


def utf8_text(count, seed, ill_formed=True, nul=True):
    rng = random.Random(seed)
    pieces = UTF8_PIECES + (ILL_FORMED if ill_formed else []) + ([b"\0"] if nul else [])
    return b"".join(rng.choice(pieces) for _ in range(count))


def ill_formed_refusal(name, at):
    return (f"varnu: {name}: is not well-formed UTF-8 (--utf8 reads UTF-8): the first ill-formed "
            f"sequence is at {at}; see varnu --check --utf8, or pass --force\n")


class Utf8(Folder):
    def test_output_equals_one_call_per_string_for_every_thread_count_and_target(self):
        data = utf8_text(1_500_000, 1)  # several blocks
        source = self.write("in", data)
        for mode in [3, 4]:
            expected = reference(data, f"u{mode}")
            self.assertNotEqual(expected, data)
            for jobs in ["1", "3", "0"]:
                result = run(["--utf8", mode, "-j", jobs, source])
                self.assertEqual((result.returncode, result.stdout == expected), (0, True), (mode, jobs))
            self.assertEqual(run(["-u", mode, "-o", "-"], stdin=data).stdout, expected)
            self.assertEqual(run([source, "-u", ["GBKCToS", "GBKSToC"][mode - 3], "-o", self.path("out")]).returncode, 0)
            self.assertEqual(self.read("out"), expected)
            copy = self.write("copy", data)
            self.assertEqual(run(["-u", mode, "--in-place", copy]).returncode, 0)
            self.assertEqual(self.read("copy"), expected)
        for chain in [[3, 4], [4, 3], [4, 4, 3]]:
            expected = pipe(data, [f"u{m}" for m in chain])
            for jobs in ["1", "3"]:
                result = run(["-u", ",".join(map(str, chain)), "-j", jobs, source])
                self.assertTrue(result.stdout == expected, (chain, jobs))
        self.assertEqual(temporaries(self.dir), [])

    def test_equals_the_round_trip_through_gbk(self):
        # Every character of the GBK sample, as UTF-8: --utf8 gives what
        # converting to GBK, running the mode and converting back gives.
        with open(SAMPLE, "rb") as f:
            text = f.read().decode("gbk")
        for mode in [3, 4]:
            through_gbk = reference(text.encode("gbk"), mode).decode("gbk").encode()
            result = run(["-u", mode], stdin=text.encode(), force=False)
            self.assertEqual((result.returncode, result.stdout == through_gbk), (0, True), mode)

    def test_other_modes_are_a_usage_error(self):
        for chain in ["1", "7", "3,1", "4,GBKToBIG5"]:
            result = run(["--utf8", chain], stdin="國".encode())
            self.assertEqual((result.returncode, result.stdout), (2, b""), chain)
            self.assertEqual(result.stderr.decode().splitlines()[0],
                             "varnu: --utf8 converts only with mode 3 (GBKCToS), mode 4 (GBKSToC) and the "
                             f"phrase conversions (s2t and the others of --list), or a chain of them, not '{chain}'")

    def test_ill_formed_start_is_refused_unless_forced(self):
        good = "國體\n".encode() * 10
        bad = good + b"ab\xe5\x9c\n" + good
        good_path, bad_path = self.write("good", good), self.write("bad", bad)
        converted = reference(good, "u3")
        # -o keeps its target.
        self.write("target", OLD)
        result = run(["-u", 3, "-o", self.path("target"), good_path, bad_path], force=False)
        self.assertEqual((result.returncode, result.stderr.decode()), (1, ill_formed_refusal(bad_path, "11:3")))
        self.assertEqual(self.read("target"), OLD)
        # In place: the refused file is kept, the other one converted.
        result = run(["-u", 3, "-i", bad_path, good_path], force=False)
        self.assertEqual((result.returncode, result.stderr.decode()), (1, ill_formed_refusal(bad_path, "11:3")))
        self.assertEqual((self.read("bad"), self.read("good")), (bad, converted))
        self.assertEqual(temporaries(self.dir), [])
        # Standard output goes on with the other files; standard input too.
        result = run(["-u", 3, good_path, bad_path, good_path], force=False)
        self.assertEqual((result.returncode, result.stdout), (1, converted * 2))
        result = run(["-u", 3], stdin=b"\x8b", force=False)
        self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                         (1, b"", ill_formed_refusal("standard input", "1:1")))
        # GBK text is no UTF-8.
        result = run(["-u", 4], stdin="国体".encode("gbk"), force=False)
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        # --force converts it as it stands.
        result = run(["-u", 3, bad_path], force=True)
        self.assertEqual((result.returncode, result.stdout), (0, reference(bad, "u3")))

    def test_the_whole_text_is_judged_not_its_first_mib(self):
        head = "國".encode() * 349525 + b"\xe5"  # 1 MiB ends inside a character
        self.assertEqual(len(head), 1 << 20)
        data = head + "\x9c\x8b".encode("latin-1") + b"\xff" + "體".encode()
        result = run(["-u", 3], stdin=data, force=False)
        # Refused where it stops being UTF-8; to standard output, what came
        # before is written, as for a late refusal of a code page.
        self.assertEqual(result.returncode, 1)
        self.assertTrue(reference(data, "u3").startswith(result.stdout))
        self.assertIn("standard input:1: ", result.stderr.decode())
        self.assertEqual(run(["-u", 3], stdin=data, force=True).stdout, reference(data, "u3"))

    def test_check_counts_changes_and_places_ill_formed_sequences(self):
        def report(name, data, modes):
            """The report, derived from Python's decoder: one U+FFFD for each
            ill-formed sequence, at its line and column."""
            before = data.decode("utf-8", "replace")
            after = pipe(data, [f"u{m}" for m in modes]).decode("utf-8", "replace")
            self.assertEqual(len(before), len(after))
            characters = sum(1 for c in before if c >= "\x80" and c != "\ufffd")
            changed = sum(1 for x, y in zip(before, after) if x != y)
            self.assertGreater(changed, 0)
            places = [f"{line}:{column}" for line, text in enumerate(before.split("\n"), 1)
                      for column, c in enumerate(text, 1) if c == "\ufffd"]
            text = (f"{name}: mode {','.join(map(str, modes))} reads UTF-8\n"
                    f"  {characters} characters of more than one byte: {changed} changed, "
                    f"{characters - changed} left as they are\n")
            if not places:
                return text + "  every sequence is well-formed UTF-8\n"
            return text + (f"  {len(places)} ill-formed sequences, left as they are, the first at "
                           f"{', '.join(places[:5])}\n")

        data = utf8_text(3000, 2)
        path = self.write("f", data)
        for modes in [[3], [4], [3, 4]]:
            result = run(["--check", "--utf8", ",".join(map(str, modes)), path])
            self.assertEqual((result.returncode, result.stdout.decode()), (1, report(path, data, modes)))
        clean_data = utf8_text(3000, 3, ill_formed=False)
        clean = self.write("clean", clean_data)
        result = run(["--check", "-u", "4", clean, clean], force=False)
        self.assertEqual((result.returncode, result.stdout.decode()), (0, report(clean, clean_data, [4]) * 2))
        self.assertEqual(sorted(os.listdir(self.dir)), ["clean", "f"])

# Real text of each code page, and text in other encodings that every mode
# must refuse.
JA = "日本語のテキストです。これは変換のテストで、ひらがなとカタカナ、漢字を含みます。\n"
ZH_HANT = "中國的漢字有簡體和繁體兩種寫法，這個程式在原處轉換文字，長度永遠不變。\n"
OWN_TEXT = {"GBK": open(SAMPLE, "rb").read(), "BIG5": ZH_HANT.encode("cp950"),
            "Shift-JIS": JA.encode("cp932")}
OTHER_ENCODINGS = {
    "short UTF-8": "你好\n".encode(),
    "UTF-8 with a BOM": b"\xef\xbb\xbfhello\n",
    "a BOM before CJK": "\ufeff你好".encode(),
    "Cyrillic word": "привет\n".encode(),
    "Greek word": "καλημέρα\n".encode(),
    "French with a stray byte": "Le café est très bon, l'été à Genève. ".encode() * 5000 + b"caf\xe9\n",
    "UTF-16LE with a BOM": "\ufeffhello 你好\n".encode("utf-16-le"),
    "UTF-16LE": "hello world\n".encode("utf-16-le"),
    "UTF-16BE": "中文的文本\n".encode("utf-16-be"),
    "UTF-8 after the first MiB": b"2026-12-25 login ok\n" * 60000 + "用户登录失败：密码错误\n".encode(),
}
LOOKS_LIKE = r"^varnu: {name}: looks like [-A-Z0-9a-z]+, not {page} \(mode {mode} reads {page}\); "


class Judgement(Folder):
    def assertRefused(self, result, name, mode):
        page = PAGES[int(str(mode).split(",")[0])]
        self.assertEqual(result.returncode, 1, (name, mode, result.stderr))
        self.assertRegex(result.stderr.decode(), LOOKS_LIKE.format(
            name=re.escape(name), page=page, mode=str(mode).split(",")[0]))

    def test_other_encodings_are_refused_on_every_target(self):
        for label, data in OTHER_ENCODINGS.items():
            source = self.write("in", data)
            for mode in MODES:
                with self.subTest(label=label, mode=mode):
                    self.write("target", OLD)
                    self.assertRefused(run([mode, "-o", self.path("target"), source], force=False),
                                       source, mode)
                    self.assertEqual(self.read("target"), OLD)
                    self.assertRefused(run([mode, "-i", source], force=False), source, mode)
                    self.assertEqual(self.read("in"), data)
                    result = run([mode], stdin=data, force=False)
                    self.assertRefused(result, "standard input", mode)
                    # Only what is the same in every mode went out: the bytes
                    # below 0x80 before the first one of 0x80 or more.
                    self.assertTrue(data.startswith(result.stdout), label)
                    self.assertFalse(any(b >= 0x80 for b in result.stdout), label)
                    self.assertEqual(temporaries(self.dir), [])

    def test_text_of_another_code_page_is_refused(self):
        for page, data in OWN_TEXT.items():
            for mode in MODES:
                if PAGES[mode] == page:
                    continue
                with self.subTest(page=page, mode=mode):
                    self.assertRefused(run([mode], stdin=data, force=False), "standard input", mode)

    def test_text_of_the_page_is_converted(self):
        for mode in MODES:
            data = OWN_TEXT[PAGES[mode]]
            for snippet in [data, data[:2], data[:4] + b"\n"]:
                result = run([mode], stdin=snippet, force=False)
                self.assertEqual((result.returncode, result.stdout), (0, reference(snippet, mode)),
                                 (mode, snippet, result.stderr))

    def test_a_late_refusal_leaves_the_target_and_stops_standard_output(self):
        # 1 MiB of GBK text, then UTF-8: the judgement settles on GBK first.
        gbk = OWN_TEXT["GBK"] * 9000
        data = gbk + "用户登录失败：密码错误，请稍后再试。\n".encode() * 2000
        source = self.write("in", data)
        self.write("target", OLD)
        line = gbk.count(b"\n") + 1
        turns = (f"varnu: {source}:{line}: the text turns to UTF-8 here "
                 "(looks like UTF-8 from this line on)\n")
        result = run([4, "-o", self.path("target"), source], force=False)
        self.assertEqual((result.returncode, result.stderr.decode()), (1, turns))
        self.assertEqual(self.read("target"), OLD)
        result = run([4, "-i", source], force=False)
        self.assertEqual((result.returncode, result.stderr.decode()), (1, turns))
        self.assertEqual(self.read("in"), data)
        self.assertEqual(temporaries(self.dir), [])
        forced = run([4, source])
        self.assertEqual((forced.returncode, forced.stdout), (0, reference(data, 4)))

    def test_late_hong_kong_codes_are_refused_by_the_big5_modes(self):
        # A Hong Kong code (鋛, FA 41) in the middle of a line after 1 MiB of
        # BIG5, where the walk of lines passed over the rest of a line.
        big5 = OWN_TEXT["BIG5"] * 9000
        data = big5 + "使用者".encode("cp950") + b"\xFA\x41" + "登入成功。\n".encode("cp950")
        source = self.write("in", data)
        line = big5.count(b"\n") + 1
        for mode in (2, 5):
            result = run([mode, source], force=False)
            self.assertEqual(result.returncode, 1)
            self.assertRegex(result.stderr.decode(), f"would garble: 鋛 at {line}:4")
            forced = run([mode, source])
            self.assertEqual((forced.returncode, forced.stdout), (0, reference(data, mode)))

    def test_check_reports_the_verdict(self):
        utf8 = self.write("utf8", "你好\n".encode())
        gbk = self.write("gbk", OWN_TEXT["GBK"])
        result = run(["--check", 1, utf8], force=False)
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stdout.decode(), r"\n  would be refused: looks like UTF-8, not GBK ")
        result = run(["--check", 1, gbk], force=False)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertRegex(result.stdout.decode(), r"\n  would be converted: GBK \(sure: \d+ %\)\n$")

    def test_detect_names_the_encoding_and_the_modes(self):
        cases = [("gbk", OWN_TEXT["GBK"], "GBK", "read by modes 1, 3, 4 and 6 and the phrase conversions"),
                 ("big5", OWN_TEXT["BIG5"], "BIG5", "read by modes 2 and 5"),
                 ("sjis", OWN_TEXT["Shift-JIS"], "Shift-JIS", "read by mode 7"),
                 ("utf8", "中文的文本，转换之前先检查编码。\n".encode(), "UTF-8",
                  "read by --utf8 with modes 3 and 4 and the phrase conversions (varnu --utf8 s2t, --utf8 3, ...)"),
                 ("utf16", "\ufeff中文的文本\n".encode("utf-16-le"), "UTF-16LE",
                  "read by no mode: convert it first with iconv -f UTF-16LE -t UTF-8 for --utf8, "
                  "or -t GBK for modes 1, 3, 4 and 6"),
                 ("ascii", b"plain text\n", "ASCII", "which every mode leaves as it is")]
        files = [self.write(name, data) for name, data, _, _ in cases]
        result = run(["--detect"] + files, force=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        for line, path, (_, _, encoding, modes) in zip(lines, files, cases):
            self.assertRegex(line, f"^{re.escape(path)}: {encoding} \\(sure: \\d+ %\\), {re.escape(modes)}$")
        self.assertEqual(len(lines), len(cases))
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(name for name, _, _, _ in cases))
        missing = self.path("missing")
        self.assertEqual(run(["--detect", missing]).returncode, 1)
        self.assertEqual(run(["--detect", "-o", self.path("x"), files[0]]).returncode, 2)


def is_code(unit, codec):
    try:
        return len(unit.decode(codec)) == 1
    except UnicodeDecodeError:
        return False


def strict_places(message):
    """The places that a --strict message names: (marked, foreign)."""
    def places(pattern):
        found = re.search(pattern + r"[^;]*?, the first at ([\d:, ]*\d)", message)
        return [tuple(map(int, at.split(":"))) for at in found.group(1).split(", ")] if found else []
    return places(r"would become the filler"), places(r"would be left as")


class Strict(Folder):
    # Mode 1: Cyrillic 0xA7A1 has no BIG5 code and becomes the filler.
    MARKED = b"ok \xb9\xfa\n\xd6\xd0 \xa7\xa1 x\xa7\xa2\n"

    def test_a_unit_that_would_be_marked_fails_the_run(self):
        source = self.write("in", self.MARKED)
        self.write("target", OLD)
        result = run(["--strict", 1, "-o", self.path("target"), source])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), f"varnu: {source}: 2 units would become the filler, "
                         "\"??\" or \"?\" (--strict), the first at 2:3, 2:6; nothing of it is written\n")
        self.assertEqual(self.read("target"), OLD)
        self.assertEqual(run(["--strict", 1, "-i", source]).returncode, 1)
        self.assertEqual(self.read("in"), self.MARKED)
        result = run(["--strict", 1], stdin=self.MARKED)
        self.assertEqual(result.returncode, 1)
        self.assertTrue(reference(self.MARKED, 1).startswith(result.stdout))
        self.assertNotIn(b"\xa1\x40", result.stdout)
        self.assertEqual(temporaries(self.dir), [])
        # Mode 6's "??" and "?", mode 7's "?" (half-width katakana), in chains too.
        for mode, data in [(6, b"\xa8\xa6\n"), (6, b"a\xb9\nb"), (7, b"\x82\xa0\xb1a"), ("4,1", b"\xa7\xa1")]:
            self.assertEqual(run(["--strict", mode], stdin=data).returncode, 1, (mode, data))

    def test_each_case_of_the_shared_table(self):
        self.write("target", OLD)
        for modes, data, marked, foreign, _ in strict_cases.CASES:
            with self.subTest(modes=modes, data=data[:40]):
                result = run(["--strict", modes], stdin=data)
                failed = bool(marked or foreign)
                self.assertEqual(result.returncode, 1 if failed else 0, result.stderr)
                self.assertEqual(strict_places(result.stderr.decode()), (marked, foreign))
                if not failed:
                    self.assertEqual(result.stdout, run([modes], stdin=data).stdout)
                    continue
                source = self.write("in", data)
                self.assertEqual(run(["--strict", modes, "-o", self.path("target"), source]).returncode, 1)
                self.assertEqual(self.read("target"), OLD)
        self.assertEqual(temporaries(self.dir), [])

    def test_units_left_as_they_are_that_the_target_page_does_not_hold(self):
        # GB18030's four-byte sequence for U+1F600 (2 units of GBK's scan)
        # inside BIG5 output; then with a filler too.
        data = b"ok\n\xd6\xd0\x949\xfc6\n"
        source = self.write("in", data)
        result = run(["--strict", 1, "-i", source])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), f"varnu: {source}: 2 units would be left as they are though BIG5 "
                         "does not hold them (--strict), the first at 2:2, 2:3; nothing of it is written\n")
        self.assertEqual(self.read("in"), data)
        result = run(["--strict", "3,1"], stdin=b"\xa7\xa2\x81\x30")
        self.assertEqual(result.stderr.decode(), "varnu: standard input: 1 unit would become the filler, \"??\" or "
                         "\"?\" (--strict), the first at 1:1; 1 unit would be left as it is though BIG5 does not "
                         "hold it, the first at 1:2; what came before the first is written\n")
        # Judged text to a stream, which writes the bytes below 0x80 before
        # its first other byte at once; the places stay those of the input.
        text = b"plain ASCII first\n" + "日本語♪\n".encode("cp932") * 40
        result = run(["--strict", "7,3"], stdin=text, force=False)
        self.assertEqual(strict_places(result.stderr.decode()), ([(2, 4), (3, 4), (4, 4), (5, 4), (6, 4)], []))
        self.assertEqual(re.search(rb"(\d+) units would become", result.stderr).group(1), b"40")
        # To a stream, what comes before the block that holds the first.
        long = b"\xd6\xd0\xce\xc4\n" * 600000 + b"\x81\x30"
        result = run(["--strict", "1,2"], stdin=long)
        self.assertEqual(result.returncode, 1)
        self.assertTrue(0 < len(result.stdout) < len(long))
        self.assertTrue(long.startswith(result.stdout))

    def test_units_left_foreign_to_the_target_page_over_the_whole_grid(self):
        # Every unit of leads 0x81..0xFE and trails 0x40..0xFF, one a line:
        # the count --strict gives of those left as they are that the page
        # written does not hold, against the units that the conversion left
        # and that Python's codec of that page does not read (Shift-JIS
        # without its user-defined rows 0xF0..0xF9).
        codecs = {"GBK": "gbk", "BIG5": "cp950", "Shift-JIS": "cp932"}
        units = [bytes((lead, trail)) for lead in range(0x81, 0xFF) for trail in range(0x40, 0x100)]
        data = b"\n".join(units)
        for mode in range(1, 7):
            with self.subTest(mode=mode):
                target = {1: "BIG5", 6: "Shift-JIS"}.get(mode, "GBK")
                converted = run([mode], stdin=data).stdout.split(b"\n")
                expected = sum(1 for unit, out in zip(units, converted) if unit == out and not (
                    is_code(unit, codecs[target]) and not (target == "Shift-JIS" and 0xF0 <= unit[0] <= 0xF9)))
                found = re.search(r"(\d+) units? would be left as [^,]* though (\S+) does not",
                                  run(["--strict", mode], stdin=data).stderr.decode())
                self.assertEqual((int(found.group(1)), found.group(2)) if found else (0, target),
                                 (expected, target))

    def test_without_marks_it_converts_as_without_strict(self):
        # GBK codes and ASCII alone: every unit a mode leaves is a GBK code.
        codes = [bytes((lead, trail)) for lead in range(0x81, 0xFF) for trail in range(0x40, 0xFF)]
        codes = [code for code in codes if is_code(code, "gbk")] + [b"a", b"\n", b"12"]
        data = b"".join(random.Random(21).choices(codes, k=150000))
        clean = reference(data, 4)
        for jobs in ["1", "4"]:
            result = run(["--strict", 4, "-j", jobs], stdin=data)
            self.assertEqual((result.returncode, result.stdout), (0, clean))


def cp936(text):
    """Code page 936 as iconv writes it: Python's GBK codec, and the euro sign as 0x80."""
    return b"\x80".join(part.encode("gbk") for part in text.split("\u20ac"))


class Marks(Folder):
    EURO = "价格为50€，含税价格。发票后来寄出。\n"

    def test_the_euro_sign_stands_alone_and_the_line_converts(self):
        line = cp936(self.EURO)
        result = run([4], stdin=line, force=False)
        self.assertEqual((result.returncode, result.stdout), (0, cp936("價格為50€，含稅價格。發票後來寄出。\n")))
        left, right = line.split(b"\x80")
        for mode in [1, 3, 4, 6, "s2t", "t2s"]:
            result = run([mode], stdin=line)
            halves = run([mode], stdin=left).stdout + b"\x80" + run([mode], stdin=right).stdout
            self.assertEqual((result.returncode, result.stdout), (0, halves), mode)
        # --check counts the euro sign as a code of its own that the mode keeps.
        result = run(["--check", 4], stdin=line, force=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("17 units: 7 changed, 10 left as they are, 0 turned into", result.stdout.decode())
        self.assertIn("every unit is a GBK code", result.stdout.decode())
        self.assertEqual(run(["--strict", 4], stdin=line, force=False).returncode, 0)

    def test_mode_7_writes_the_ideographic_space_that_gbk_decoders_read(self):
        japanese = "\u3000日本\n".encode("cp932")
        result = run([7], stdin=japanese, force=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode("gbk"), "\u3000日本\n")
        self.assertEqual(run([6], stdin=result.stdout, force=False).stdout, japanese)
        # The space mode 7 wrote before, 0xA3A0, still goes back to 0x8140.
        self.assertEqual(run([6], stdin=b"\xa3\xa0\xc8\xd5\n").stdout, b"\x81\x40\x93\xfa\n")


class ChainPages(Folder):
    def test_a_chain_whose_pages_do_not_meet_is_a_usage_error(self):
        for a in MODES:
            for b in MODES:
                meets = {1: "BIG5", 2: "GBK", 3: "GBK", 4: "GBK", 5: "GBK", 6: "Shift-JIS",
                         7: "GBK"}[a] == PAGES[b]
                result = run([f"{a},{b}"], stdin=b"x\n", force=False)
                if meets:
                    self.assertEqual((result.returncode, result.stdout), (0, b"x\n"), (a, b))
                    continue
                self.assertEqual(result.returncode, 2, (a, b))
                self.assertIn(f"(modes {a},{b} do not meet); pass --force to run it anyway\n",
                              result.stderr.decode())
        self.assertEqual(run(["1,1"], stdin=b"\xb9\xfa").stdout, pipe(b"\xb9\xfa", [1, 1]))


class Recursive(Folder):
    def test_every_regular_file_under_a_folder_once_links_not_followed(self):
        gbk = OWN_TEXT["GBK"]
        os.makedirs(self.path("tree/a/b"))
        os.makedirs(self.path("tree/c"))
        for name in ["tree/a/x.txt", "tree/a/b/y.txt"]:
            self.write(name, gbk)
        utf8 = self.write("tree/c/u.txt", "你好\n".encode())
        os.symlink("../a", self.path("tree/c/folder-link"))
        os.symlink("../a/x.txt", self.path("tree/c/file-link"))
        outside = self.write("outside.txt", gbk)
        os.symlink(outside, self.path("tree/outside-link"))
        result = run([4, "-r", "-i", "--backup", self.path("tree")], force=False)
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stderr.decode().endswith(
            f"varnu: not converted:\n  {utf8}: refused (UTF-8)\n"
            "varnu: 2 files converted, 0 unchanged, 1 refused (1 UTF-8), 3 skipped\n"), result.stderr)
        for name in ["tree/a/x.txt", "tree/a/b/y.txt"]:
            self.assertEqual(self.read(name), reference(gbk, 4))
            self.assertEqual(self.read(name + "~"), gbk)
        self.assertEqual(self.read("tree/c/u.txt"), "你好\n".encode())
        self.assertEqual(self.read("outside.txt"), gbk)
        self.assertEqual(run([4, "-r", self.path("tree")]).returncode, 2)


class Phrases(Folder):
    SIMPLIFIED = "头发很长，发展很快。干部说面条太干燥了。\n"
    TRADITIONAL = "頭髮很長，發展很快。幹部說麪條太乾燥了。\n"

    def test_a_phrase_conversion_stands_where_a_mode_does(self):
        gbk = self.SIMPLIFIED.encode("gbk")
        result = run(["s2t"], stdin=gbk, force=False)
        self.assertEqual((result.returncode, result.stdout.decode("gbk")), (0, self.TRADITIONAL))
        back = run(["T2S"], stdin=self.TRADITIONAL.encode("gbk"), force=False)
        self.assertEqual(back.stdout.decode("gbk"), self.SIMPLIFIED)
        utf8 = run(["--utf8", "s2t"], stdin=self.SIMPLIFIED.encode(), force=False)
        self.assertEqual((utf8.returncode, utf8.stdout.decode()), (0, self.TRADITIONAL))
        source = self.write("f", gbk)
        self.assertEqual(run(["s2t", "-i", source], force=False).returncode, 0)
        self.assertEqual(self.read("f").decode("gbk"), self.TRADITIONAL)

    def test_chains_with_the_code_page_modes_give_the_pipe(self):
        gbk = self.SIMPLIFIED.encode("gbk") * 50
        big5 = "頭髮很長，發展很快。幹部說話。\n".encode("cp950") * 50
        for chain, stdin in [("2,t2s", big5), ("s2t,t2s", gbk), ("4,t2s", gbk), ("t2s,1", big5),
                             ("t2s,6", big5)]:
            if chain.startswith("t2s"):
                stdin = run(["2"], stdin=stdin).stdout
            piped = stdin
            for mode in chain.split(","):
                piped = run([mode], stdin=piped).stdout
            result = run([chain], stdin=stdin, force=False)
            self.assertEqual((result.returncode, result.stdout), (0, piped), chain)
        self.assertEqual(run(["s2t,1"], stdin="头发很长，发展很快。\n".encode("gbk")).stdout.decode("cp950"),
                         "頭髮很長，發展很快。\n")
        # Through the Japanese forms, mode 6 finds a code for more characters.
        japanese = run(["s2t,t2jp,6"], stdin="录音，阅读，产品\n".encode("gbk"), force=False)
        self.assertEqual((japanese.returncode, japanese.stdout.decode("cp932")), (0, "録音、閲読、産品\n"))
        mismatch = run(["1,s2t"], stdin=gbk, force=False)
        self.assertEqual(mismatch.returncode, 2)
        self.assertIn("mode 1 writes BIG5 but s2t reads GBK", mismatch.stderr.decode())

    def test_before_mode_1_or_6_the_phrases_write_a_form_the_mode_holds(self):
        # s2t writes 爲, 啓 and 羣, which BIG5 lacks; mode 1 made them its filler.
        text = "无法为指定的会话创建，重新启动软件包，群组\n".encode("gbk")
        result = run(["s2t,1"], stdin=text, force=False)
        self.assertEqual((result.returncode, result.stdout.decode("cp950")),
                         (0, "無法為指定的會話創建，重新啟動軟件包，群組\n"))
        check = run(["--check", "s2t,1"], stdin=text, force=False).stdout.decode()
        self.assertIn(" 0 turned into the filler", check)
        self.assertEqual(run(["--strict", "s2t,1"], stdin=text).returncode, 0)
        # Mode 6 after a phrase conversion writes the Japanese form of what it lacks (錄 録, 內 内;
        # 讀, which Shift-JIS holds, stays).
        japanese = run(["s2t,6"], stdin="录音，阅读，产品，内存\n".encode("gbk"), force=False)
        self.assertEqual((japanese.returncode, japanese.stdout.decode("cp932")), (0, "録音、閲讀、産品、内存\n"))
        # Modes 1 and 6 alone, and after a mode, write as before.
        for chain, text, written in [("1", "爲", "\u3000"), ("4,1", "爲", "\u3000"), ("6", "錄", "??")]:
            result = run([chain], stdin=text.encode("gbk"))
            self.assertEqual(result.stdout.decode("cp950" if "1" in chain else "cp932"), written, chain)

    def test_messages_name_phrase_conversions_never_by_a_number(self):
        gbk = "头Б发\n".encode("gbk")
        big5 = "頭髮很長，發展很快。\n".encode("cp950") * 20
        cases = [["--check", "s2t,1"], ["--strict", "s2t,1"], ["--strict", "t2s,6"], ["--check", "s2tw,6"],
                 ["--check", "--utf8", "s2t,t2s"], ["1,s2t"], ["s2t,2"], ["t2jp,7"], ["--utf8", "s2t,1"],
                 ["s2t,1,2,s2t,4,1,2,t2s,1"], ["s2t", "-o"], ["-i", "s2t"], ["--check", "-i", "s2t"]]
        for args in cases:
            for stdin in (gbk, big5, "头发".encode()):
                result = run(args + ["-"] * ("-o" not in args and "-i" not in args), stdin=stdin, force=False)
                said = (result.stdout + result.stderr).decode("cp950", "replace")
                # A mode is named after "mode", in a chain, or quoted; counts may be any number.
                self.assertNotRegex(said, r"(?:modes? |[,'])1[01]\d\b|\b1[01]\d[,']", args)

    def test_check_counts_what_the_phrases_decide(self):
        # Mode 4 writes 頭發, 乾部 and 面條: 髮, 幹 and 麪 are the phrases' own.
        result = run(["--check", "s2t"], stdin=self.SIMPLIFIED.encode("gbk"), force=False)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("\n  3 characters that the phrases convert otherwise than mode 4\n", result.stdout.decode())
        result = run(["--check", "--utf8", "t2s"], stdin=self.TRADITIONAL.encode(), force=False)
        self.assertRegex(result.stdout.decode(), r"\n  \d+ characters that the phrases convert otherwise than mode 3\n")

    def test_utf8_text_is_refused_with_the_hint_of_its_own_option(self):
        result = run(["s2t"], stdin=self.SIMPLIFIED.encode(), force=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn("(s2t reads GBK); for UTF-8 text use --utf8 s2t;", result.stderr.decode())


class ModeSix(Folder):
    def test_a_lead_before_a_byte_that_is_no_trail_keeps_that_byte(self):
        result = run([6], stdin=b"abc\xb9\ndef\n\xb0\x7f")
        self.assertEqual(result.stdout, b"abc?\ndef\n?\x7f")


# Text in each reading the judgement knows, made with Python's codecs.
KO = "안녕하세요. 이것은 한국어 텍스트입니다. 파일을 변환하기 전에 인코딩을 확인합니다.\n"
RU = "Привет, это русский текст. Программа проверяет кодировку файла перед преобразованием.\n"
UK = "Це український текст: програма перевіряє кодування файлу перед перетворенням.\n"
EL = "Αυτό είναι ελληνικό κείμενο. Το πρόγραμμα ελέγχει την κωδικοποίηση του αρχείου.\n"
DE = "Die Übersetzung enthält Umlaute: Größe, schön, Straße, Bücher für Anfänger, Käse.\n"
PL = "Zażółć gęślą jaźń. Program sprawdza kodowanie pliku przed konwersją, źródło błędu.\n"
TR = "Bu bir Türkçe metindir. Program dosyanın kodlamasını dönüştürmeden önce kontrol eder.\n"
# GBK with characters that only GB18030's four-byte sequences hold (㐀 U+3400,
# 𠀀 U+20000).
GB18030_TEXT = "这是中文的文本，其中有㐀字和𠀀字，别的都是常用字。\n"
# Cantonese, whose 哋 嘅 啲 are codes of the Hong Kong supplement only.
HKSCS_TEXT = "我哋今日去飲茶，佢講嘅嘢好啱，啲點心好好食。\n"
GBK_LOG = "".join(f"2026-12-25 10:{i % 60:02d} 用户登录成功，会话编号 {i}\n" for i in range(200)).encode("gbk")
UTF8_LOG = "2026-12-25 11:00 用户登录失败：密码错误，请稍后再试。\n".encode() * 3


def pyc():
    """Compiled Python: the interpreter's magic, flags, then marshalled code."""
    import importlib.util
    import marshal
    code = compile("def f(x):\n    return [x * i for i in range(10)]\nprint(f(3))\n", "m.py", "exec")
    return importlib.util.MAGIC_NUMBER + b"\0" * 12 + marshal.dumps(code)


class Verdicts(Folder):
    """What each verdict does, and the message that says so: a table of
    inputs, the command run on them (F is the file), the status and a
    pattern the message holds (<F> is the file)."""

    CASES = [
        # Readings that no mode converts: named, with the iconv line to the
        # mode's page or the script no mode converts.
        ("EUC-KR, mode 1", KO.encode("euc-kr"), [1, "F"], 1,
         r"<F>: looks like EUC-KR, not GBK \(mode 1 reads GBK\); Korean text, which no mode converts"),
        ("EUC-KR, mode 2", KO.encode("euc-kr") * 3, [2, "F"], 1, r"looks like EUC-KR, not BIG5 .*Korean text"),
        ("EUC-KR, mode 7", KO.encode("euc-kr"), [7, "F"], 1, r"looks like EUC-KR, not Shift-JIS .*Korean text"),
        ("EUC-JP, mode 7", JA.encode("euc-jp"), [7, "F"], 1,
         r"<F>: looks like EUC-JP, not Shift-JIS \(mode 7 reads Shift-JIS\); convert it first with "
         r"iconv -f EUC-JP -t CP932, or pass --force\n"),
        ("EUC-JP, mode 4", JA.encode("euc-jp"), [4, "F"], 1, r"looks like EUC-JP, not GBK .*iconv -f EUC-JP -t GBK,"),
        ("KOI8-R, mode 4", RU.encode("koi8-r"), [4, "F"], 1, r"looks like KOI8-R, not GBK .*; Cyrillic text, which no mode"),
        ("CP1251, mode 2", UK.encode("cp1251"), [2, "F"], 1, r"looks like CP1251, not BIG5 .*Cyrillic text"),
        ("ISO-8859-7, mode 7", EL.encode("iso-8859-7"), [7, "F"], 1, r"looks like ISO-8859-7, .*Greek text"),
        ("CP1252, mode 1", DE.encode("cp1252") * 4, [1, "F"], 1, r"looks like CP1252, not GBK .*Latin text"),
        ("CP1252, mode 2", DE.encode("cp1252") * 4, [2, "F"], 1, r"looks like CP1252, not BIG5 .*Latin text"),
        ("ISO-8859-2, mode 2", PL.encode("iso-8859-2") * 4, [2, "F"], 1,
         r"looks like (ISO-8859-2|CP1250), not BIG5 .*Latin text"),
        ("CP1254, mode 5", TR.encode("cp1254") * 4, [5, "F"], 1, r"looks like (CP1254|CP1252), not BIG5 .*Latin text"),
        # GB18030: modes that write BIG5 or Shift-JIS refuse it, at the first
        # four-byte sequence (line 2, after 8 characters).
        ("GB18030, mode 1", b"GB18030\n" + GB18030_TEXT.encode("gb18030"), [1, "F"], 1,
         r"<F>: holds GB18030's four-byte sequences, the first at 2:12, characters that BIG5 cannot hold "
         r"\(mode 1 writes BIG5\)"),
        ("GB18030, mode 6", GB18030_TEXT.encode("gb18030"), [6, "F"], 1,
         r"the first at 1:12, characters that Shift-JIS cannot hold \(mode 6 writes Shift-JIS\)"),
        ("GB18030, 4,1", GB18030_TEXT.encode("gb18030"), ["4,1", "F"], 1, r"BIG5 cannot hold \(mode 1 writes BIG5\)"),
        # BIG5-HKSCS: the modes that read BIG5 name what they would garble.
        ("BIG5-HKSCS, mode 2", HKSCS_TEXT.encode("big5hkscs"), [2, "F"], 1,
         r"<F>: holds codes of BIG5-HKSCS that code page 950 lacks, which mode 2 would garble: 哋 at 1:2, "
         r"嘅 at 1:\d+, .*iconv -f BIG5-HKSCS -t GBK"),
        ("BIG5-HKSCS, mode 5", HKSCS_TEXT.encode("big5hkscs"), [5, "F"], 1, r"which mode 5 would garble: 哋 "),
        # Binary is never converted.
        ("compiled Python, mode 4", pyc(), [4, "F"], 1, r"^varnu: <F>: binary, skipped\n$"),
        ("compiled Python, mode 7", pyc(), [7, "F"], 1, r"^varnu: <F>: binary, skipped\n$"),
        ("an executable, mode 3", open(sys.executable, "rb").read(300000), [3, "F"], 1,
         r"^varnu: <F>: binary, skipped\n$"),
        # A text that turns to another encoding: the line where it does.
        ("UTF-8 lines after a GBK log", GBK_LOG + UTF8_LOG, [4, "F"], 1,
         r"^varnu: <F>:201: the text turns to UTF-8 here \(looks like UTF-8 from this line on\)\n$"),
        ("UTF-8 quotes pasted in GBK", GBK_LOG + "他说“好的”—— © 2026\n".encode() + GBK_LOG, [3, "F"], 1,
         r"^varnu: <F>:201: the text turns to UTF-8 here"),
        ("BIG5 after a MiB of UTF-8, --utf8", UTF8_TEXT * 1500 + ZH_HANT.encode("cp950") * 3, ["--utf8", 4, "F"], 1,
         r"^varnu: <F>:30001: the text turns to BIG5 here \(looks like BIG5 from this line on\)"),
        ("GBK after a MiB of UTF-8, --utf8", UTF8_TEXT * 1500 + OWN_TEXT["GBK"], ["--utf8", "s2t", "F"], 1,
         r"^varnu: <F>:30001: the text turns to GBK here"),
        # Messages that steer right.
        ("GBK given to --utf8", OWN_TEXT["GBK"], ["--utf8", 3, "F"], 1,
         r"<F>: looks like GBK, not UTF-8 \(--utf8 reads UTF-8; the first ill-formed sequence is at 1:\d+\); "
         r"for GBK text drop --utf8: varnu 3 FILE, or pass --force"),
        ("a folder named as a file", None, [1, "F"], 1,
         r"<F>: Is a directory; to convert the files under it in place, use -r -i: varnu 1 -r -i <F>\n"),
        ("an OpenCC configuration", b"", ["-c", "s2t.json", "F"], 2,
         r"s2t is a mode of its own: varnu s2t FILE for GBK text, varnu --utf8 s2t FILE for UTF-8"),
        ("GBK to UTF-8 by -f and -t", b"", ["-f", "GBK", "-t", "UTF-8", "F"], 2,
         r"run iconv -f GBK -t UTF-8 FILE; .*--utf8 3 or --utf8 4, or a phrase conversion: varnu --utf8 s2t"),
        ("EUC-JP by -f", b"", ["-f", "EUC-JP", "-t", "GBK", "F"], 2,
         r"varnu reads GBK, BIG5 and Shift-JIS, not EUC-JP: iconv converts it: "
         r"iconv -f EUC-JP -t CP932 FILE \| varnu -f SHIFT_JIS -t GBK"),
        ("EUC-KR by -f", b"", ["-f", "euc-kr", "-t", "BIG5", "F"], 2,
         r"not EUC-KR \(Korean text, which no mode converts\): iconv converts it: iconv -f CP949 -t CP950 FILE"),
        ("KOI8-R by -t", b"", ["-f", "GBK", "-t", "KOI8-U", "F"], 2,
         r"varnu writes GBK, BIG5 and Shift-JIS, not KOI8-R \(Cyrillic text, .*iconv -f GBK -t KOI8-R FILE"),
    ]

    def test_each_verdict_refuses_with_its_message_and_keeps_the_target(self):
        for label, data, args, status, pattern in self.CASES:
            with self.subTest(label):
                if data is None:
                    source = self.path("folder")
                    os.makedirs(source, exist_ok=True)
                else:
                    source = self.write("in", data)
                result = run([source if a == "F" else a for a in args], force=False)
                message = result.stderr.decode()
                self.assertEqual(result.returncode, status, message)
                self.assertRegex(message, pattern.replace("<F>", re.escape(source)))
                if "binary, skipped" in pattern:
                    self.assertEqual(result.stdout, b"")  # not even its bytes below 0x80
                if status != 1 or data is None:
                    continue
                # -o and --in-place leave the target as it was.
                self.write("target", OLD)
                mode_args = [a for a in args if a != "F"]
                self.assertEqual(run(mode_args + ["-o", self.path("target"), source], force=False).returncode, 1)
                self.assertEqual(self.read("target"), OLD)
                self.assertEqual(run(mode_args + ["-i", source], force=False).returncode, 1)
                self.assertEqual(self.read("in"), data)
                self.assertEqual(temporaries(self.dir), [])

    def test_gb18030_keeps_its_four_byte_sequences_in_modes_3_4_and_the_phrases(self):
        text = (GB18030_TEXT + "頭髮和发展，㐀 𠀀 𪚥 の文字。\n") * 50
        data = text.encode("gb18030")
        # Where each four-byte sequence stands, by Python's codec.
        places, at = [], 0
        for c in text:
            n = len(c.encode("gb18030"))
            if n == 4:
                places.append(at)
            at += n
        self.assertGreater(len(places), 100)
        for mode in [3, 4, "s2t", "t2s", "4,3"]:
            with self.subTest(mode=mode):
                result = run([mode], stdin=data, force=False)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(len(result.stdout), len(data))
                self.assertNotEqual(result.stdout, data)
                for place in places:
                    self.assertEqual(result.stdout[place:place + 4], data[place:place + 4], place)
                self.assertEqual(result.stdout, run([mode], stdin=data).stdout)  # as with --force

    def test_detect_and_check_name_every_reading(self):
        cases = [
            ("ko", KO.encode("euc-kr") * 3, r"EUC-KR \(sure: \d+ %\), Korean text, which no mode converts"),
            ("ja", JA.encode("euc-jp") * 3,
             r"EUC-JP \(sure: \d+ %\), read by no mode: convert it first with iconv -f EUC-JP -t CP932 for mode 7"),
            ("gb18030", GB18030_TEXT.encode("gb18030") * 3,
             r"GB18030 \(sure: \d+ %\), read by modes 3 and 4 and the phrase conversions, which keep its "
             r"four-byte sequences as they are; not by modes 1 and 6"),
            ("hkscs", HKSCS_TEXT.encode("big5hkscs") * 3,
             r"BIG5-HKSCS \(sure: \d+ %\), read by no mode \(modes 2 and 5 would garble its Hong Kong characters\): "
             r"convert it with iconv -f BIG5-HKSCS -t GBK"),
            ("ru", RU.encode("koi8-r") * 3, r"KOI8-R \(sure: \d+ %\), Cyrillic text, which no mode converts"),
            ("de", DE.encode("cp1252") * 3, r"CP1252 \(sure: \d+ %\), Latin text, which no mode converts"),
            ("el", EL.encode("iso-8859-7") * 3, r"ISO-8859-7 \(sure: \d+ %\), Greek text"),
            ("pyc", pyc(), r"binary \(sure: \d+ %\), no text: no mode converts it \(varnu skips it\)"),
            ("mixed", GBK_LOG + UTF8_LOG, r"mixed: GBK \(sure: \d+ %\), then UTF-8 from line 201: every mode refuses it"),
        ]
        files = [self.write(name, data) for name, data, _ in cases]
        result = run(["--detect"] + files, force=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(len(lines), len(cases))
        for line, path, (name, _, pattern) in zip(lines, files, cases):
            self.assertRegex(line, f"^{re.escape(path)}: {pattern}", name)
        # --check gives the verdict of the conversion.
        check = run(["--check", 4, self.path("mixed"), self.path("gb18030")], force=False)
        self.assertEqual(check.returncode, 1)
        self.assertIn("\n  would be refused: line 201: the text turns to UTF-8 here", check.stdout.decode())
        self.assertRegex(check.stdout.decode(), r"\n  would be converted: GB18030 \(sure: \d+ %\)\n")
        check = run(["--check", 1, self.path("gb18030")], force=False)
        self.assertIn("would be refused: holds GB18030's four-byte sequences, the first at 1:12,", check.stdout.decode())

    def test_an_endless_binary_input_is_refused_at_once(self):
        with open("/dev/zero", "rb") as zero:
            result = subprocess.run([VARNU, "4"], stdin=zero, capture_output=True, timeout=60)
        self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                         (1, b"", "varnu: standard input: binary, skipped\n"))

    def test_an_endless_input_is_read_up_to_a_bound(self):
        for args in [["--detect", "/dev/zero"], ["--check", 4, "/dev/zero"]]:
            result = run(args, force=False)
            self.assertRegex(result.stdout.decode(), r"judged on its first \d+ [KM]iB: the input went on\)?\n$", args)
        # A regular file is read to its end.
        big = self.write("big", b"\0" * (65 << 20) + "中文".encode("gbk"))
        self.assertNotIn("judged on its first", run(["--detect", big], force=False).stdout.decode())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
