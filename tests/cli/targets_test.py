#!/usr/bin/env python3
"""Where the varnu command writes: -o to a name of one of its descriptors
writes through that descriptor; an output that is one of the inputs is
refused; --in-place converts each regular file once, refuses anything else
before opening it, leaves a file that changed while it was converted as it
was, takes turns with another run on the same file, leaves nothing behind
when killed, and keeps a backup of the original with --backup, replacing an
earlier backup only with the new one.

Usage: targets_test.py VARNU WHOLE_CONVERT FAULT_LIBRARY
"""
import os
import random
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import cli_support

VARNU, WHOLE_CONVERT, FAULT = sys.argv[1:4]
EARLIER = b"EARLIER 1\nEARLIER 2\n"
GBK = "中文的文本，国体\n".encode("gbk") * 40


def reference(data, mode):
    """One Varnu call per NUL-separated string on the whole input."""
    return cli_support.reference(WHOLE_CONVERT, data, mode)


def random_bytes(size, seed):
    return random.Random(seed).randbytes(size)


def run(args, force=True, env=None, timeout=60, **streams):
    """Runs varnu. Random bytes are no text of any code page: the input check
    is turned off with --force unless `force` is False."""
    streams.setdefault("stdin", subprocess.DEVNULL)
    streams.setdefault("stdout", subprocess.PIPE)
    streams.setdefault("stderr", subprocess.PIPE)
    return subprocess.run([VARNU] + (["--force"] if force else []) + [str(a) for a in args],
                          env=env, timeout=timeout, **streams)


def shell(script, **variables):
    """Runs a bash script with VARNU and the given variables in its
    environment."""
    env = dict(os.environ, VARNU=VARNU, **variables)
    return subprocess.run(["bash", "-c", script], env=env, capture_output=True, timeout=60)


def fault_env(**settings):
    return cli_support.fault_env(FAULT, **settings)


temporaries = cli_support.temporaries


class Folder(cli_support.Folder):
    prefix = "varnu-targets-"

    def assertResult(self, result, status, errors=""):
        self.assertEqual((result.returncode, result.stderr.decode()), (status, errors))


class DescriptorTargets(Folder):
    """-o NAME of a descriptor: the bytes go through that descriptor, after
    what others wrote there; the file behind it is neither replaced nor
    opened again."""

    def setUp(self):
        super().setUp()
        self.input = self.write("a.gbk", GBK)
        self.converted = reference(GBK, 1)

    def test_standard_output_and_error_by_every_name(self):
        os.symlink("/dev/stdout", self.path("link"))
        for name, stream in [("/dev/stdout", "stdout"), ("/proc/self/fd/1", "stdout"),
                             ("/dev/fd/1", "stdout"), (self.path("link"), "stdout"),
                             ("/dev/stderr", "stderr"), ("/dev/fd/2", "stderr")]:
            log = self.write("log", EARLIER)
            with open(log, "ab") as appending:
                result = run([1, "-o", name, self.input], force=False, **{stream: appending})
            self.assertEqual(result.returncode, 0, name)
            self.assertEqual(self.read("log"), EARLIER + self.converted, name)
            self.assertEqual(temporaries(self.dir), [], name)
        self.assertTrue(os.path.islink(self.path("link")))

    def test_other_descriptors_and_our_own_pid(self):
        log = self.write("log", EARLIER)
        for name in ["/dev/fd/5", "/proc/self/fd/5", "/proc/$$/fd/5"]:
            # exec: the shell's $$ is the command's process.
            result = shell(f'exec "$VARNU" 1 -o {name} "$INPUT" 5>>"$LOG"', INPUT=self.input, LOG=log)
            self.assertResult(result, 0)
        self.assertEqual(self.read("log"), EARLIER + self.converted * 3)

    def test_output_between_others_of_a_group(self):
        out = self.path("out")
        result = shell('{ echo HEAD; "$VARNU" 1 -o /dev/stdout "$INPUT"; echo TAIL; } > "$OUT"',
                       INPUT=self.input, OUT=out)
        self.assertResult(result, 0)
        self.assertEqual(self.read("out"), b"HEAD\n" + self.converted + b"TAIL\n")

    def test_closed_or_read_only_descriptor_is_an_error(self):
        result = run([1, "-o", "/dev/fd/9", self.input])
        self.assertResult(result, 1, "varnu: /dev/fd/9: Bad file descriptor\n")
        kept = self.write("kept", EARLIER)
        with open(kept, "rb") as reading:
            result = run([1, "-o", "/dev/stdin", self.input], stdin=reading)
        self.assertResult(result, 1, "varnu: /dev/stdin: Bad file descriptor\n")
        self.assertEqual(self.read("kept"), EARLIER)


class OwnOutput(Folder):
    """An output that is one of the inputs is refused before anything is
    written, as cat refuses it: appending to it would never end, writing
    over it would garble it."""

    def test_every_way_of_writing_into_an_input(self):
        other = self.write("other", GBK)
        cases = [
            ('"$VARNU" 4 f >> f', "f"),
            ('"$VARNU" 4 - < f >> f', "standard input"),
            ('"$VARNU" 4 other f >> f', "f"),
            ('"$VARNU" 4 -o /dev/stdin <> f', "standard input"),
            ('"$VARNU" 4 -o /proc/self/fd/5 other f 5>> f', "f"),
            ('"$VARNU" 4 -o /dev/fd/5 f 5<> f', "f"),
            ('ln -f f link; "$VARNU" 4 link >> f', "link"),
        ]
        for script, name in cases:
            f = self.write("f", GBK)
            result = subprocess.run(["bash", "-c", script], cwd=self.dir, env=dict(os.environ, VARNU=VARNU),
                                    capture_output=True, timeout=5)
            self.assertEqual((result.returncode, result.stderr.decode(), result.stdout),
                             (1, refusal(name, "input file is output file"), b""), script)
            self.assertEqual(self.read("f"), GBK, script)
        self.assertEqual(self.read("other"), GBK)

    def test_a_file_replaced_at_the_end_may_be_its_own_input(self):
        # -o f f reads f whole before the converted file replaces it.
        f = self.write("f", GBK)
        self.assertResult(run([4, "-o", f, f], force=False), 0)
        self.assertEqual(self.read("f"), reference(GBK, 4))


def refusal(name, reason):
    return f"varnu: {name}: {reason}\n"


class InPlaceNamesAndKinds(Folder):
    def test_a_file_is_converted_once_however_it_is_named(self):
        # Mode 6's Shift-JIS read again as GBK would lose the text.
        data = GBK
        f = self.write("f", data)
        os.symlink("f", self.path("symlink"))
        os.link(f, self.path("hardlink"))
        other = self.write("other", data)
        names = [f, f, self.path("symlink"), self.path("hardlink"), os.path.join(self.dir, ".", "f"),
                 other]
        result = run([6, "--in-place"] + names, force=False)
        self.assertResult(result, 0, "".join(
            f"varnu: {name}: already converted as {f}; skipped\n" for name in names[1:5]))
        self.assertEqual(self.read("f"), reference(data, 6))
        self.assertEqual(self.read("other"), reference(data, 6))
        # The hard link is another name of the file that was replaced.
        self.assertEqual(self.read("hardlink"), data)
        self.assertTrue(os.path.islink(self.path("symlink")))
        self.assertEqual(temporaries(self.dir), [])

    def test_a_file_that_failed_may_be_tried_again(self):
        # It is as it was: named again, it is tried again (and fails again).
        data = random_bytes(300_000, 7)
        f = self.write("f", data)
        result = run([1, "-i", f, f], env=fault_env(VARNU_FAULT_READ_AFTER=100_000))
        self.assertResult(result, 1, refusal(f, "Input/output error") * 2)
        self.assertTrue(self.read("f") == data)

    def test_anything_but_a_regular_file_is_refused_before_it_is_opened(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo)  # no writer: opening it to read would wait
        os.mkdir(self.path("folder"))
        after = self.write("after", GBK)
        result = run([1, "-i", fifo, "/dev/null", self.path("folder"), after], force=False, timeout=20)
        self.assertResult(result, 1, refusal(fifo, "Not a regular file") +
                          refusal("/dev/null", "Not a regular file") +
                          refusal(self.path("folder"), "Is a directory"))
        self.assertEqual(self.read("after"), reference(GBK, 1))
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))

    def test_names_of_descriptors_are_refused(self):
        behind = self.write("behind", GBK)
        os.symlink("/dev/stdin", self.path("link"))
        reason = "names a descriptor, not a file; --in-place converts files only"
        for name in ["/dev/stdin", "/dev/fd/0", "/proc/self/fd/0", self.path("link"), "/dev/stdout"]:
            with open(behind, "rb") as reading:
                result = run([1, "-i", name], stdin=reading, force=False)
            self.assertResult(result, 1, refusal(name, reason))
            self.assertEqual(self.read("behind"), GBK, name)


class ChangedWhileConverted(Folder):
    """Another process changes the file in place while it is converted (the
    fault library does it after the command's second read): the file is left
    as that process made it, with no temporary or backup behind."""

    def test_growth_new_time_or_new_file_is_left_as_it_was(self):
        data = random_bytes(3_000_000, 1)
        replacement = b"written by another program\n"
        cases = [
            ("appended", dict(VARNU_FAULT_APPEND="APPENDED\n"), data + b"APPENDED\n"),
            ("touched", dict(VARNU_FAULT_TOUCH=1), data),
            ("replaced", dict(VARNU_FAULT_RENAME_OVER=self.path("new")), replacement),
        ]
        for what, change, left in cases:
            for jobs in ["1", "4"]:
                for backup in [[], ["--backup"]]:
                    f = self.write("f", data)
                    self.write("new", replacement)
                    env = fault_env(VARNU_FAULT_AFTER_READS=2, **change)
                    result = run([1, "-j", jobs, "-i", f] + backup, env=env)
                    case = (what, jobs, backup)
                    self.assertResult(result, 1, refusal(f, "changed while it was converted; left as it was"))
                    self.assertTrue(self.read("f") == left, case)
                    self.assertEqual(sorted(os.listdir(self.dir)), ["f"] + (["new"] if what != "replaced" else []),
                                     case)
        # Unchanged, the same file converts.
        f = self.write("f", data)
        self.assertResult(run([1, "-i", f], env=fault_env(VARNU_FAULT_AFTER_READS=2)), 0)
        self.assertTrue(self.read("f") == reference(data, 1))


class NewFiles(Folder):
    def output_files(self, pid):
        """Names of the files of this folder that process `pid` has open."""
        names = []
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                names.append(os.readlink(f"/proc/{pid}/fd/{fd}"))
            except OSError:
                pass
        folder = os.path.realpath(self.dir) + "/"
        return [n for n in names if n.startswith(folder)]

    def test_a_killed_run_leaves_nothing_behind(self):
        try:
            os.close(os.open(self.dir, os.O_TMPFILE | os.O_WRONLY, 0o600))
        except OSError:
            self.skipTest("this file system has no unnamed files (O_TMPFILE)")
        data = random_bytes(4_000_000, 2) * 4
        for args in (["--in-place", "big"], ["-o", "out", "big"]):
            big = self.write("big", data)
            process = subprocess.Popen([VARNU, "--force", "1"] + args, cwd=self.dir,
                                       env=fault_env(VARNU_FAULT_READ_SLEEP_US=20000),
                                       stderr=subprocess.DEVNULL)
            deadline = time.time() + 20
            # The output is open once the process has a second file here.
            while len(self.output_files(process.pid)) < 2 and not temporaries(self.dir):
                self.assertIsNone(process.poll(), "ended before it was killed")
                self.assertLess(time.time(), deadline, "no output was opened")
                time.sleep(0.005)
            time.sleep(0.1)
            process.kill()
            process.wait(timeout=20)
            self.assertEqual(process.returncode, -signal.SIGKILL)
            self.assertEqual(sorted(os.listdir(self.dir)), ["big"], args)
            self.assertTrue(self.read("big") == data)

    def test_without_unnamed_files_a_named_temporary_does_as_before(self):
        # An old kernel or a file system without O_TMPFILE.
        env = fault_env(VARNU_FAULT_NO_TMPFILE=1)
        data = random_bytes(300_000, 3)
        f = self.write("f", data, mode=0o640)
        os.symlink("f", self.path("link"))
        self.assertResult(run([2, "-i", self.path("link")], env=env), 0)
        self.assertTrue(self.read("f") == reference(data, 2))
        self.assertEqual(stat.S_IMODE(os.stat(f).st_mode), 0o640)
        self.assertTrue(os.path.islink(self.path("link")))
        self.assertResult(run([2, "-o", self.path("out"), f], env=env), 0)
        self.assertTrue(self.read("out") == reference(reference(data, 2), 2))
        # A signal removes the named temporary.
        big = self.write("big", data * 30)
        process = subprocess.Popen([VARNU, "--force", "1", "-i", big],
                                   env=fault_env(VARNU_FAULT_NO_TMPFILE=1, VARNU_FAULT_READ_SLEEP_US=20000),
                                   stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        while not temporaries(self.dir):
            self.assertIsNone(process.poll(), "ended before the signal")
            self.assertLess(time.time(), deadline, "no temporary file appeared")
            time.sleep(0.005)
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=20)
        self.assertEqual(process.returncode, -signal.SIGTERM)
        self.assertEqual(temporaries(self.dir), [])
        self.assertTrue(self.read("big") == data * 30)


class Backup(Folder):
    def assertOriginal(self, name, data, info):
        """`name` holds `data` with the permissions and times of `info`."""
        kept = os.stat(self.path(name))
        self.assertTrue(self.read(name) == data, name)
        self.assertEqual((stat.S_IMODE(kept.st_mode), kept.st_mtime_ns),
                         (stat.S_IMODE(info.st_mode), info.st_mtime_ns), name)

    def original(self, name, data):
        path = self.write(name, data, mode=0o640)
        os.utime(path, ns=(1_000_000_000_000_000_000, 1_000_000_000_123_456_789))
        return path, os.stat(path)

    def test_the_original_is_kept_beside_with_the_suffix(self):
        data = random_bytes(500_000, 4)
        f, info = self.original("f", data)
        self.write("f~", b"an earlier backup\n")  # replaced
        self.assertResult(run([1, "-i", "--backup", f]), 0)
        self.assertTrue(self.read("f") == reference(data, 1))
        self.assertOriginal("f~", data, info)
        self.assertEqual(os.stat(self.path("f~")).st_nlink, 1)
        # Another suffix; through a link, beside the file it points to.
        os.mkdir(self.path("sub"))
        os.symlink("../g", self.path("sub/link"))
        g, info = self.original("g", data)
        self.assertResult(run([1, "-i", "--backup=.orig", self.path("sub/link")]), 0)
        self.assertOriginal("g.orig", data, info)
        self.assertEqual(sorted(os.listdir(self.path("sub"))), ["link"])
        self.assertEqual(temporaries(self.dir), [])

    def test_a_copy_where_hard_links_fail(self):
        data = random_bytes(700_000, 5)
        f, info = self.original("f", data)
        for env in [fault_env(VARNU_FAULT_NO_LINKS=1, VARNU_FAULT_NO_TMPFILE=1)]:
            self.assertResult(run([3, "-i", "--backup", f], env=env), 0)
            self.assertTrue(self.read("f") == reference(data, 3))
            self.assertOriginal("f~", data, info)
            self.assertNotEqual(os.stat(self.path("f~")).st_ino, info.st_ino)
        self.assertEqual(temporaries(self.dir), [])

    def test_a_failed_conversion_leaves_no_backup(self):
        data = random_bytes(3_000_000, 6)
        f = self.write("f", data)
        self.write("f~", b"an earlier backup\n")  # stays
        result = run([1, "-i", "--backup", f], env=fault_env(VARNU_FAULT_READ_AFTER=2_000_000))
        self.assertResult(result, 1, refusal(f, "Input/output error"))
        result = run([1, "-i", "--backup", f], env=fault_env(VARNU_FAULT_FSYNC=1))
        self.assertResult(result, 1, refusal(f, "Input/output error"))
        self.assertEqual(sorted(os.listdir(self.dir)), ["f", "f~"])
        self.assertTrue(self.read("f") == data)
        self.assertEqual(self.read("f~"), b"an earlier backup\n")

    def test_a_failed_rename_keeps_the_earlier_backup(self):
        # The first rename puts the converted file in place, the second the
        # original over the earlier backup; where either fails, the file and
        # its earlier backup are as they were.
        data = random_bytes(500_000, 8)
        earlier = b"an earlier backup\n"
        ways = {"linked": {}, "copied, unnamed": dict(VARNU_FAULT_NO_LINKS=2),
                "copied, named": dict(VARNU_FAULT_NO_LINKS=1, VARNU_FAULT_NO_TMPFILE=1)}
        for way, settings in ways.items():
            for failing, culprit in [(1, "f"), (2, "f~")]:
                f, info = self.original("f", data)
                self.write("f~", earlier)
                result = run([1, "-i", "--backup", f], env=fault_env(VARNU_FAULT_RENAME_FAIL=failing, **settings))
                case = (way, failing)
                self.assertResult(result, 1, refusal(self.path(culprit), "Input/output error"))
                self.assertEqual(sorted(os.listdir(self.dir)), ["f", "f~"], case)
                self.assertOriginal("f", data, info)
                self.assertEqual(self.read("f~"), earlier, case)

    def test_a_copy_holds_what_was_appended_or_is_refused(self):
        # Lines appended while the original is copied: the conversion is
        # refused, the file keeps them, and no copy is left behind.
        data = random_bytes(3_000_000, 9)
        for settings in [dict(VARNU_FAULT_NO_LINKS=2), dict(VARNU_FAULT_NO_LINKS=1, VARNU_FAULT_NO_TMPFILE=1)]:
            f = self.write("f", data)
            env = fault_env(VARNU_FAULT_AFTER_PREADS=2, VARNU_FAULT_APPEND="APPENDED\n", **settings)
            result = run([1, "-i", "--backup", f], env=env)
            self.assertResult(result, 1, refusal(f, "changed while it was converted; left as it was"))
            self.assertTrue(self.read("f") == data + b"APPENDED\n", settings)
            self.assertEqual(os.listdir(self.dir), ["f"], settings)

    def open_here(self, pid):
        """How many files of this folder process `pid` has open."""
        folder = os.path.realpath(self.dir) + "/"
        count = 0
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                count += os.readlink(f"/proc/{pid}/fd/{fd}").startswith(folder)
            except OSError:
                pass
        return count

    def test_killed_while_it_copies(self):
        # Its input, its output and the copy open: killed then, it leaves
        # nothing where the file system has unnamed files; where it has none,
        # a signal it can catch removes its named files.
        data = random_bytes(1 << 20, 10) * 16
        cases = [(signal.SIGKILL, dict(VARNU_FAULT_NO_LINKS=2)),
                 (signal.SIGTERM, dict(VARNU_FAULT_NO_LINKS=1, VARNU_FAULT_NO_TMPFILE=1))]
        for sent, settings in cases:
            big = self.write("big", data)
            process = subprocess.Popen([VARNU, "--force", "1", "-i", "--backup", big],
                                       env=fault_env(VARNU_FAULT_PREAD_SLEEP_US=30000, **settings),
                                       stderr=subprocess.DEVNULL)
            deadline = time.time() + 20
            # (A named copy shows by its name.)
            while self.open_here(process.pid) < 3 and not [n for n in temporaries(self.dir) if "~.varnu-" in n]:
                self.assertIsNone(process.poll(), "ended before the copy")
                self.assertLess(time.time(), deadline, "no copy was opened")
                time.sleep(0.005)
            time.sleep(0.05)
            process.send_signal(sent)
            process.wait(timeout=20)
            self.assertEqual(process.returncode, -sent)
            self.assertEqual(os.listdir(self.dir), ["big"], settings)
            self.assertTrue(self.read("big") == data)


class TwoRunsOnOneFile(Folder):
    """Two runs converting one file take turns: the second waits for the
    first, then finds the file replaced and leaves it; the original stays in
    the backup. Made deterministic by the fault library's hook: the first
    run stops just before it renames, the second just before it would link
    its backup."""

    def blocked_on_a_lock(self, pid):
        with open("/proc/locks") as locks:
            return any("->" in line and f" {pid} " in line for line in locks)

    def test_the_second_run_waits_and_leaves_the_converted_file(self):
        data = GBK
        c = self.write("c", data)
        hooks = {"a": "rename:1", "b": "link:2"}
        runs = {}
        for run_name in ["a", "b"]:
            env = fault_env(VARNU_FAULT_WAIT_AT=hooks[run_name], VARNU_FAULT_WAIT_FILE=self.path(run_name))
            runs[run_name] = subprocess.Popen([VARNU, "1", "-i", "--backup", c], env=env,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            deadline = time.time() + 20
            # The first waits at its hook; the second at its hook (with no
            # lock) or for the first's lock.
            while not (os.path.exists(self.path(run_name + ".ready")) or
                       (run_name == "b" and self.blocked_on_a_lock(runs["b"].pid))):
                self.assertIsNone(runs[run_name].poll(), run_name)
                self.assertLess(time.time(), deadline, run_name)
                time.sleep(0.005)
        errors = {}
        for run_name in ["a", "b"]:
            self.write(run_name + ".go", b"")
            errors[run_name] = runs[run_name].communicate(timeout=20)[1].decode()
        a_errors, b_errors = errors["a"], errors["b"]
        self.assertEqual(self.read("c~"), data)
        self.assertEqual((runs["a"].returncode, a_errors), (0, ""))
        self.assertEqual((runs["b"].returncode, b_errors),
                         (1, f"varnu: {c}: another process is converting it; waiting\n" +
                          refusal(c, "replaced by another process while this one waited for it; left as it is")))
        self.assertEqual(self.read("c"), reference(data, 1))
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if "." not in n), ["c", "c~"])
        self.assertEqual(temporaries(self.dir), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
