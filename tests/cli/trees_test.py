#!/usr/bin/env python3
"""varnu -r over folder trees: links planted while it runs are never
followed; folders it cannot read or search and names too long are listed
(status 1); earlier backups are skipped; files the conversion leaves as they
are are not rewritten; one summary line; -j; --check -r and --detect -r; the
progress line on a terminal.

Usage: trees_test.py VARNU WHOLE_CONVERT FAULT_LIBRARY TREE_FAULT_LIBRARY
"""
import os
import pty
import select
import stat
import subprocess
import sys
import time
import unittest

import cli_support

VARNU, WHOLE_CONVERT, FAULT, TREE_FAULT = sys.argv[1:5]
GBK = "中文的文本，国体。头发很长，发展很快。\n".encode("gbk") * 20
# Text that mode 4 leaves as it is: traditional characters already.
TRADITIONAL = "頭髮很長，發展很快。\n".encode("gbk")


def reference(data, mode):
    return cli_support.reference(WHOLE_CONVERT, data, mode)


def run(args, env=None, timeout=120):
    return subprocess.run([VARNU] + [str(a) for a in args], env=env, capture_output=True, timeout=timeout,
                          stdin=subprocess.DEVNULL)


def tree_env(**settings):
    return cli_support.fault_env(TREE_FAULT, **settings)


def summary(result):
    """The last line of standard error."""
    return result.stderr.decode().rstrip("\n").split("\n")[-1]


class Folder(cli_support.Folder):
    prefix = "varnu-trees-"

    def tearDown(self):
        # rm goes through descriptors: paths longer than PATH_MAX go too.
        subprocess.run(["rm", "-rf", self.dir], check=True)

    def listing(self, top):
        """Every name under `top` with its bytes (None for a folder, the
        target for a link)."""
        found = {}
        for root, dirs, files in os.walk(self.path(top)):
            for name in dirs + files:
                path = os.path.join(root, name)
                key = os.path.relpath(path, self.dir)
                if os.path.islink(path):
                    found[key] = "-> " + os.readlink(path)
                elif os.path.isdir(path):
                    found[key] = None
                else:
                    with open(path, "rb") as f:
                        found[key] = f.read()
        return found


class PlantedLinks(Folder):
    """Another user replaces a folder or a file of the tree by a link to a
    folder outside it, at a given moment (the shim does it just before the
    command's Nth opening of a name): nothing outside the tree is touched,
    and what the link stands for is listed, status 1."""

    def make(self):
        os.makedirs(self.path("tree/a"))
        self.write("tree/a/x.txt", GBK)
        self.write("tree/b.txt", GBK)
        os.makedirs(self.path("outside"))
        self.write("outside/x.txt", GBK)
        self.write("outside/b.txt", GBK)

    def test_nothing_outside_the_tree_is_touched(self):
        # (what is replaced, its link, the name whose opening triggers it,
        # which opening, options, whether what it replaced is listed). A
        # folder replaced once its files are being opened through its
        # descriptor is the folder converted: the real one, now moved.
        folder = ("tree/a", "../outside")
        file = ("tree/b.txt", "../outside/b.txt")
        cases = [
            (folder, "a", 1, [], True),  # as the walk opens it
            (folder, "a", 2, [], True),  # as the judgement opens it again
            (folder, "a", 3, [], True),  # as the conversion opens it again
            (folder, "x.txt", 1, [], True),  # as the judgement opens a file in it
            (folder, "x.txt", 2, [], False),  # as the conversion opens that file
            (folder, "x.txt", 1, ["--force"], False),  # no judgement first
            (file, "b.txt", 1, [], True),
            (file, "b.txt", 2, [], True),
            (file, "b.txt", 1, ["--force"], True),
            (file, "b.txt", 1, ["-j", "4"], True),
        ]
        for ((swapped, target), on, at, options, listed) in cases:
            with self.subTest(swapped=swapped, on=on, at=at, options=options):
                subprocess.run(["rm", "-rf", self.path("tree"), self.path("outside")], check=True)
                self.make()
                outside = self.listing("outside")
                env = tree_env(VARNU_TREE_SWAP_ON=on, VARNU_TREE_SWAP_AT=at, VARNU_TREE_SWAP=self.path(swapped),
                               VARNU_TREE_SWAP_TO=target)
                result = run([4, "-r", "-i", "--backup"] + options + [self.path("tree")], env=env)
                self.assertEqual(self.listing("outside"), outside)
                self.assertTrue(os.path.islink(self.path(swapped)))
                self.assertEqual(result.returncode, 1 if listed else 0, result.stderr)
                if listed:
                    # Opened as a folder, a link is "not a directory"; as a file, "too many levels".
                    self.assertRegex(result.stderr.decode(),
                                     f"\n  {self.path(swapped)}: (Not a directory|Too many levels of symbolic links)\n")
                else:
                    self.assertEqual(self.read("tree/a.moved/x.txt"), reference(GBK, 4))


class Listed(Folder):
    def test_folders_it_cannot_read_or_search_and_names_too_long_are_listed(self):
        for name in ["tree/d1/x.txt", "tree/d2/x.txt", "tree/ok.txt"]:
            os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
            self.write(name, GBK)
        long_name = "n" * 255  # its backup's name would have 256 bytes
        self.write("tree/" + long_name, GBK)
        env = tree_env(VARNU_TREE_DENY="d1", VARNU_TREE_NO_SEARCH="d2")
        result = run([4, "-r", "-i", "--backup", self.path("tree")], env=env)
        errors = result.stderr.decode()
        self.assertEqual(result.returncode, 1, errors)
        tree = self.path("tree")
        self.assertIn(f"varnu: not converted:\n", errors)
        for line in [f"  {tree}/d1: Permission denied\n",
                     f"  {tree}/d2: Permission denied (its files cannot be opened)\n",
                     f"  {tree}/{long_name}: not converted (see above)\n"]:
            self.assertIn(line, errors)
        self.assertIn(f"varnu: {tree}/{long_name}~: File name too long\n", errors)
        self.assertEqual(summary(result), "varnu: 1 file converted, 0 unchanged, 0 refused, 0 skipped, 1 failed")
        self.assertEqual(self.read("tree/ok.txt"), reference(GBK, 4))
        self.assertEqual(self.read("tree/" + long_name), GBK)

    def test_a_tree_deeper_than_PATH_MAX_is_converted(self):
        part = "p" * 200
        depth = 25  # about 5,000 bytes of path
        fd = os.open(self.dir, os.O_DIRECTORY)
        try:
            os.mkdir("tree", dir_fd=fd)
            fds = [os.open("tree", os.O_DIRECTORY, dir_fd=fd)]
            for _ in range(depth):
                os.mkdir(part, dir_fd=fds[-1])
                fds.append(os.open(part, os.O_DIRECTORY, dir_fd=fds[-1]))
            with open(os.open("deep.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fds[-1]), "wb") as f:
                f.write(GBK)
            result = run([4, "-r", "-i", "--backup", self.path("tree")])
            self.assertEqual((result.returncode, summary(result)),
                             (0, "varnu: 1 file converted, 0 unchanged, 0 refused, 0 skipped"), result.stderr)
            for name, data in [("deep.txt", reference(GBK, 4)), ("deep.txt~", GBK)]:
                with open(os.open(name, os.O_RDONLY, dir_fd=fds[-1]), "rb") as f:
                    self.assertEqual(f.read(), data)
        finally:
            os.close(fd)
            for d in fds:
                os.close(d)

    def test_a_folder_named_through_a_link_is_walked(self):
        os.makedirs(self.path("real/sub"))
        self.write("real/sub/g.txt", GBK)
        os.symlink("real", self.path("named"))
        result = run([4, "-r", "-i", self.path("named")])
        self.assertEqual((result.returncode, summary(result)),
                         (0, "varnu: 1 file converted, 0 unchanged, 0 refused, 0 skipped"), result.stderr)
        self.assertEqual(self.read("real/sub/g.txt"), reference(GBK, 4))
        self.assertTrue(os.path.islink(self.path("named")))

    def test_earlier_backups_are_skipped(self):
        os.makedirs(self.path("tb"))
        self.write("tb/a.gbk", GBK)
        first = run([4, "-r", "-i", "--backup", self.path("tb")])
        self.assertEqual(summary(first), "varnu: 1 file converted, 0 unchanged, 0 refused, 0 skipped")
        second = run([3, "-r", "-i", "--backup", self.path("tb")])
        self.assertEqual(summary(second), "varnu: 1 file converted, 0 unchanged, 0 refused, 1 skipped")
        # The backup is the original of the last run; no backup of a backup.
        self.assertEqual(sorted(os.listdir(self.path("tb"))), ["a.gbk", "a.gbk~"])
        self.assertEqual(self.read("tb/a.gbk~"), reference(GBK, 4))
        self.assertEqual(self.read("tb/a.gbk"), reference(reference(GBK, 4), 3))
        # Another suffix: names ending in it are skipped, and `~` names are files like any other.
        third = run([3, "-r", "-i", "--backup=.orig", self.path("tb")])
        self.assertEqual(summary(third), "varnu: 1 file converted, 1 unchanged, 0 refused, 0 skipped")
        # a.gbk was left as it was: only a.gbk~ has a backup to skip.
        fourth = run([4, "-r", "-i", "--backup=.orig", self.path("tb")])
        self.assertEqual(summary(fourth), "varnu: 2 files converted, 0 unchanged, 0 refused, 1 skipped")


class Unchanged(Folder):
    """A file the conversion leaves as it is keeps its inode and times and
    gets no backup, named alone or in a tree."""
    CASES = {"ascii.txt": b"plain ASCII\n", "empty.txt": b"", "controls.txt": b"a\tb\r\n\x0cpage\x1b[1mbold\x1b[0m\n" * 3,
             "traditional.txt": TRADITIONAL}

    def make(self, folder):
        os.makedirs(self.path(folder), exist_ok=True)
        states = {}
        for name, data in self.CASES.items():
            path = self.write(os.path.join(folder, name), data)
            os.utime(path, ns=(1_000_000_000_000_000_000, 1_000_000_000_123_456_789))
            states[name] = os.stat(path)
        return states

    def assertUntouched(self, folder, states):
        for name, data in self.CASES.items():
            info = os.stat(self.path(os.path.join(folder, name)))
            self.assertEqual((info.st_ino, info.st_mtime_ns, info.st_ctime_ns),
                             (states[name].st_ino, states[name].st_mtime_ns, states[name].st_ctime_ns), name)
            self.assertEqual(self.read(os.path.join(folder, name)), data)
        self.assertEqual(sorted(os.listdir(self.path(folder))), sorted(self.CASES))

    def test_named_alone_and_in_a_tree(self):
        states = self.make("alone")
        for name in self.CASES:
            result = run([4, "-i", "--backup", self.path("alone/" + name)])
            self.assertEqual((result.returncode, result.stderr), (0, b""), name)
        self.assertUntouched("alone", states)
        for options in [[], ["--force"], ["-j", "3"]]:
            states = self.make("tree")
            result = run([4, "-r", "-i", "--backup"] + options + [self.path("tree")])
            self.assertEqual((result.returncode, summary(result)),
                             (0, "varnu: 0 files converted, 4 unchanged, 0 refused, 0 skipped"), options)
            self.assertUntouched("tree", states)

    def test_a_file_that_changes_from_its_middle_is_rewritten_whole(self):
        # The first difference is far in: the bytes before it are copied.
        data = b"ascii line\n" * 50_000 + GBK
        f = self.write("f", data)
        self.assertEqual(run([4, "-i", "--backup", f]).returncode, 0)
        self.assertEqual(self.read("f"), reference(data, 4))
        self.assertEqual(self.read("f~"), data)


class Summary(Folder):
    def test_counts_by_outcome(self):
        os.makedirs(self.path("tree/sub"))
        for i in range(3):
            self.write(f"tree/sub/g{i}.txt", GBK)
        self.write("tree/ascii.txt", b"ascii\n")
        self.write("tree/u1.txt", "你好，世界。\n".encode() * 10)
        self.write("tree/u2.txt", "再见，世界。\n".encode() * 10)
        self.write("tree/old~", GBK)
        os.symlink("sub/g0.txt", self.path("tree/link"))
        os.mkfifo(self.path("tree/fifo"))
        os.link(self.path("tree/sub/g1.txt"), self.path("tree/sub/h1.txt"))
        result = run([4, "-r", "-i", self.path("tree")])
        errors = result.stderr.decode()
        self.assertEqual(result.returncode, 1, errors)
        self.assertEqual(summary(result),
                         "varnu: 3 files converted, 1 unchanged, 2 refused (2 UTF-8), 4 skipped")
        self.assertIn(f"\n  {self.path('tree/u1.txt')}: refused (UTF-8)\n  {self.path('tree/u2.txt')}: refused (UTF-8)\n",
                      errors)
        self.assertIn(f"varnu: {self.path('tree/sub/h1.txt')}: already converted as {self.path('tree/sub/g1.txt')}; skipped\n",
                      errors)
        self.assertEqual(self.read("tree/old~"), GBK)
        self.assertEqual(self.read("tree/sub/h1.txt"), GBK)
        quiet = run([4, "-r", "-i", "--quiet", self.path("tree")])
        self.assertNotIn("files converted", quiet.stderr.decode())
        self.assertEqual(quiet.returncode, 1)

    def test_thousands_are_separated(self):
        os.makedirs(self.path("tree"))
        for i in range(1001):
            self.write(f"tree/{i}.txt", b"x\n")
        result = run([4, "-r", "-i", "-j", "4", self.path("tree")])
        self.assertEqual((result.returncode, result.stderr.decode()),
                         (0, "varnu: 0 files converted, 1,001 unchanged, 0 refused, 0 skipped\n"))


class Jobs(Folder):
    def test_every_thread_count_gives_the_same_tree(self):
        expected = None
        for jobs in ["1", "2", "7", "0"]:
            os.makedirs(self.path("tree"))
            for i in range(60):
                os.makedirs(self.path(f"tree/d{i % 7}"), exist_ok=True)
                self.write(f"tree/d{i % 7}/f{i}.txt", GBK[: 40 * (i + 1)] if i % 5 else b"ascii\n")
            self.write("tree/d3/u.txt", "你好\n".encode() * 30)
            result = run([4, "-r", "-i", "--backup", "-j", jobs, self.path("tree")])
            got = (result.returncode, summary(result), self.listing("tree"))
            self.assertEqual(got[:2], (1, "varnu: 48 files converted, 12 unchanged, 1 refused (1 UTF-8), 0 skipped"))
            if expected is None:
                expected = got
            self.assertEqual(got, expected, jobs)
            self.assertEqual(cli_support.temporaries(self.path("tree/d0")), [])
            subprocess.run(["rm", "-rf", self.path("tree")], check=True)


    def test_second_names_of_a_file_are_skipped_not_waited_for(self):
        os.makedirs(self.path("tree"))
        for i in range(20):
            self.write(f"tree/a{i}.txt", GBK)
            os.link(self.path(f"tree/a{i}.txt"), self.path(f"tree/b{i}.txt"))
        result = run([4, "-r", "-i", "-j", "8", self.path("tree")])
        self.assertEqual((result.returncode, summary(result)),
                         (0, "varnu: 20 files converted, 0 unchanged, 0 refused, 20 skipped"))
        self.assertNotIn("waiting", result.stderr.decode())
        for i in range(20):
            # One name holds the converted file, the other the original.
            self.assertEqual(sorted([self.read(f"tree/a{i}.txt"), self.read(f"tree/b{i}.txt")]),
                             sorted([GBK, reference(GBK, 4)]), i)


class Preview(Folder):
    def test_check_and_detect_show_the_judgement_without_writing(self):
        os.makedirs(self.path("tree/sub"))
        self.write("tree/sub/g.txt", GBK)
        self.write("tree/ascii.txt", b"ascii\n")
        self.write("tree/trad.txt", TRADITIONAL * 20)
        self.write("tree/u.txt", "你好，世界。\n".encode() * 10)
        self.write("tree/old~", GBK)
        before = {name: os.stat(self.path("tree/" + name)).st_mtime_ns for name in ["sub/g.txt", "u.txt"]}
        tree = self.path("tree")
        check = run(["--check", 4, "-r", "-j", 3, tree])
        lines = check.stdout.decode().split("\n")
        self.assertEqual(check.returncode, 1, check.stderr)
        self.assertEqual(lines[0], f"{tree}/ascii.txt: left as it is")
        self.assertRegex(lines[1], f"^{tree}/sub/g.txt: would be converted: GBK")
        self.assertEqual(lines[2], f"{tree}/trad.txt: left as it is")
        self.assertRegex(lines[3], f"^{tree}/u.txt: would be refused: looks like UTF-8")
        self.assertEqual(lines[4:], ["varnu: 1 file would be converted, 2 unchanged, 1 refused (1 UTF-8), 1 skipped", ""])
        detect = run(["--detect", "-r", tree])
        lines = detect.stdout.decode().split("\n")
        self.assertEqual(detect.returncode, 0, detect.stderr)
        self.assertEqual(len(lines), 6)
        self.assertRegex(lines[3], f"^{tree}/u.txt: UTF-8 ")
        self.assertEqual(lines[4], "varnu: 4 files: 1 ASCII, 2 GBK, 1 UTF-8; 1 skipped")
        self.assertEqual({name: os.stat(self.path("tree/" + name)).st_mtime_ns for name in before}, before)
        self.assertEqual(sorted(os.listdir(tree)), ["ascii.txt", "old~", "sub", "trad.txt", "u.txt"])


class ProgressLine(Folder):
    def run_on_terminal(self, args, env):
        """Runs varnu with standard error on a terminal; returns what it wrote there."""
        leader, follower = pty.openpty()
        process = subprocess.Popen([VARNU] + args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=follower, env=env)
        os.close(follower)
        seen = b""
        while True:
            ready, _, _ = select.select([leader], [], [], 60)
            if not ready:
                break
            try:
                chunk = os.read(leader, 4096)
            except OSError:  # the terminal closed
                break
            if not chunk:
                break
            seen += chunk
        process.wait(timeout=60)
        os.close(leader)
        return process.returncode, seen.decode()

    def test_a_slow_tree_shows_its_progress_on_a_terminal_only(self):
        os.makedirs(self.path("tree"))
        for i in range(4):
            self.write(f"tree/{i}.txt", GBK)
        # Each read takes 0.2 s: the run lasts about 3 s.
        env = cli_support.fault_env(FAULT, VARNU_FAULT_READ_SLEEP_US=200_000)
        status, seen = self.run_on_terminal(["4", "-r", "-i", self.path("tree")], env)
        self.assertEqual(status, 0, seen)
        self.assertRegex(seen, r"\rvarnu: (judging \d of 4 files|\d of 4 files, [0-9.]+ of 0\.0 MB)")
        self.assertTrue(seen.endswith("\r\r\nvarnu: 4 files converted, 0 unchanged, 0 refused, 0 skipped\r\n")
                        or seen.rstrip().endswith("varnu: 4 files converted, 0 unchanged, 0 refused, 0 skipped"), seen)
        result = run([3, "-r", "-i", self.path("tree")], env=env)
        self.assertEqual(result.stderr.decode(), "varnu: 4 files converted, 0 unchanged, 0 refused, 0 skipped\n")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
