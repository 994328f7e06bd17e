"""The Dask example (examples/dask_corpus/varnu_dask.py) on a LocalCluster of
two worker processes, every output byte against the varnu command run here
on the same input: a folder of files, one of whose tasks loses its worker
to SIGKILL while it runs, and a text column of CSV and JSON lines tables.

Environment: VARNU_CHECK_COMMAND, the varnu command of the build (the
reference); VARNU_EXAMPLES, the examples folder. The package under test is
the installed one, whose command the workers run.
"""
import glob
import json
import logging
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import dask.dataframe
import distributed
import pandas

sys.path.insert(0, os.path.join(os.environ["VARNU_EXAMPLES"], "dask_corpus"))
import varnu_dask  # noqa: E402

COMMAND = os.environ["VARNU_CHECK_COMMAND"]
HELD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "held_command.py")
BOUND = 240  # seconds: the longest any wait of this test may take


def wait_until(condition, what):
    deadline = time.monotonic() + BOUND
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("not within %d s: %s" % (BOUND, what))
        time.sleep(0.02)


def gbk_text(chooser, size):
    """GBK text of about `size` bytes: GB2312 hanzi, words whose traditional
    form depends on the phrase, ASCII and line ends."""
    hanzi = [bytes((lead, trail)) for lead in range(0xB0, 0xD8) for trail in range(0xA1, 0xFF)
             if not (lead == 0xD7 and trail > 0xF9)]
    words = ["头发".encode("gbk"), "发展".encode("gbk"), "后来".encode("gbk"), b"abc ", b"\n", "，".encode("gbk")]
    text = bytearray()
    while len(text) < size:
        text += chooser.choice(words) if chooser.random() < 0.2 else chooser.choice(hanzi)
    return bytes(text)


def make_corpus(root):
    """A tree of GBK files with, among them, what the command refuses or
    passes over; returns the paths list_files must give."""
    chooser = random.Random(28)
    listed = []

    def put(path, data):
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
        listed.append(path)

    for number in range(150):
        put(os.path.join("part%d" % (number % 4), "sub%d" % (number % 3), "text%03d.txt" % number),
            gbk_text(chooser, chooser.choice([0, 1, 40, 900, 5000])))
    put("held.txt", gbk_text(chooser, 3000))
    # Names the command would take for an option or for standard input.
    put("-i", gbk_text(chooser, 40))
    put("-", gbk_text(chooser, 40))
    put(os.path.join("part0", "utf8.txt"), "中文的文字，头发很长，发展很快。\n".encode("utf-8") * 20)
    put(os.path.join("part1", "binary.bin"), bytes(chooser.randrange(256) for _ in range(4000)))
    put(os.path.join("part2", "big5.txt"), "這是繁體中文的文字，頭髮很長。\n".encode("cp950") * 20)
    put(os.path.join("part3", "lead at end.txt"), "国".encode("gbk") + b"\xb9")
    # Passed over, as the command's -r passes them over: a backup, a link.
    with open(os.path.join(root, "part0", "text000.txt~"), "wb") as f:
        f.write(b"backup")
    os.symlink(os.path.join(root, "held.txt"), os.path.join(root, "part1", "link.txt"))
    return sorted(listed)


def command_results(source, target, paths, mode, options=()):
    """What the reference command does with each file, run here: (path,
    converted, status, message), the outputs under `target`."""
    results = []
    for path in paths:
        output = os.path.join(target, path)
        os.makedirs(os.path.dirname(output), exist_ok=True)
        done = subprocess.run([COMMAND] + list(options) + [mode, "-o", output, "./" + path if path[0] == "-" else path],
                              cwd=source,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        results.append(varnu_dask.FileResult(path, done.returncode == 0, done.returncode,
                                             done.stderr.decode("utf-8", "replace").strip()))
    return results


def tree(root):
    """Every entry under `root`, folders and hidden files too, with the bytes of each file."""
    found = {}
    for folder, folders, names in os.walk(root):
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                found[os.path.relpath(os.path.join(folder, name), root)] = f.read()
    return found


class DaskCorpus(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="varnu-dask-")
        cls.source = os.path.join(cls.work, "source")
        cls.paths = make_corpus(cls.source)
        cls.expected = {}
        for mode in ("s2t", "4,1"):
            target = os.path.join(cls.work, "expected-" + mode)
            cls.expected[mode] = (command_results(cls.source, target, cls.paths, mode), tree(target))
        cls.cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                               host="127.0.0.1", dashboard_address=None,
                                               silence_logs=logging.ERROR)
        cls.client = distributed.Client(cls.cluster)
        cls.client.wait_for_workers(2, timeout=BOUND)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_the_corpus_holds_what_the_command_refuses(self):
        # The planted refusals, and a few tiny GBK texts that read as well as UTF-8.
        results, outputs = self.expected["s2t"]
        refused = {result.path: result.message for result in results if not result.converted}
        for path, words in ((os.path.join("part0", "utf8.txt"), "UTF-8"), (os.path.join("part1", "binary.bin"), "binary"),
                            (os.path.join("part2", "big5.txt"), "BIG5")):
            self.assertIn(words, refused.get(path, ""))
        self.assertEqual(len(outputs), len(self.paths) - len(refused))
        self.assertGreater(len(outputs), 140)

    def test_a_folder_file_by_file_as_the_command(self):
        for mode in ("s2t", "4,1"):
            with self.subTest(mode=mode):
                target = os.path.join(self.work, "out-" + mode)
                results = varnu_dask.convert_folder(self.client, self.source, target, mode, files_per_task=8,
                                                    timeout=BOUND)
                self.assertEqual(results, self.expected[mode][0])
                self.assertEqual(tree(target), self.expected[mode][1])

    def test_the_command_line_on_a_running_scheduler(self):
        target = os.path.join(self.work, "out-main")
        done = subprocess.run([sys.executable, varnu_dask.__file__, "--scheduler", self.cluster.scheduler_address,
                               "files", "4,1", self.source, target], capture_output=True, text=True, timeout=BOUND)
        self.assertEqual(done.returncode, 1, done.stderr)  # files refused
        self.assertEqual(tree(target), self.expected["4,1"][1])
        refusals = [result.message for result in self.expected["4,1"][0] if not result.converted]
        for message in refusals:
            self.assertIn(message, done.stderr)
        self.assertIn("%d files: %d converted, %d not" % (len(self.paths), len(self.paths) - len(refusals), len(refusals)),
                      done.stdout)

    def test_a_worker_killed_while_its_task_runs(self):
        gate = os.path.join(self.work, "gate")
        os.makedirs(gate)
        target = os.path.join(self.work, "out-killed")
        command = [sys.executable, HELD, gate] + varnu_dask.default_command()
        outcome = {}

        def run():
            try:
                outcome["results"] = varnu_dask.convert_folder(self.client, self.source, target, "s2t",
                                                               command=command, files_per_task=8, timeout=BOUND)
            except BaseException as error:  # shown below
                outcome["error"] = error

        worker_pids = set(self.client.run(os.getpid).values())
        runner = threading.Thread(target=run)
        runner.start()
        try:
            wait_until(lambda: glob.glob(os.path.join(gate, "started-*")), "the held task starts")
            marker = glob.glob(os.path.join(gate, "started-*"))[0]
            worker, held = (int(pid) for pid in os.path.basename(marker).split("-")[1:])
            self.assertIn(worker, worker_pids, "the held command runs in a worker")
            os.kill(worker, signal.SIGKILL)
            os.kill(held, signal.SIGKILL)  # the machine is gone: the command it ran too
            # Dask runs the task again, held again until the gate opens.
            wait_until(lambda: len(glob.glob(os.path.join(gate, "started-*"))) >= 2, "the task runs again")
            self.assertFalse(os.path.lexists(os.path.join(target, "held.txt")))
            self.assertTrue(runner.is_alive())
        finally:
            open(os.path.join(gate, "open"), "w").close()
            runner.join(BOUND)
        self.assertFalse(runner.is_alive(), "convert_folder did not return")
        self.assertNotIn("error", outcome)
        self.assertEqual(outcome["results"], self.expected["s2t"][0])
        self.assertEqual(tree(target), self.expected["s2t"][1])  # no file more: nothing partial, no temporary
        self.client.wait_for_workers(2, timeout=BOUND)

    def command_texts(self, texts, mode, utf8):
        """Each text as the reference command converts it: all of them on
        its standard input at once, ended by 0x00 bytes, each converted as
        a text of its own."""
        data = b"".join(text + b"\x00" for text in texts)
        options = ["--force", "--utf8", mode] if utf8 else ["--force", mode]
        done = subprocess.run([COMMAND] + options + ["-"], input=data, stdout=subprocess.PIPE, check=True)
        self.assertEqual(len(done.stdout), len(data))
        return done.stdout.split(b"\x00")[:-1]

    def test_a_column_of_csv_and_json_lines(self):
        chooser = random.Random(5)
        # No line ends: a CSV read in blocks cannot have them inside its cells.
        texts = [gbk_text(chooser, chooser.randrange(0, 300)).replace(b"\n", b" ").decode("gbk") for _ in range(400)]
        csv_path = os.path.join(self.work, "table.csv")
        pandas.DataFrame({"id": range(len(texts)), "text": texts, "note": ["头发"] * len(texts)}).to_csv(
            csv_path, index=False, encoding="gbk")
        json_path = os.path.join(self.work, "table.jsonl")
        rows = [{"id": number, "text": text if number % 50 else None} for number, text in enumerate(texts)]
        with open(json_path, "w", encoding="utf-8") as f:
            f.writelines(json.dumps(row, ensure_ascii=False) + "\n" for row in rows)

        for mode in ("s2t", "4,1"):
            with self.subTest(table="csv", mode=mode):
                frame = varnu_dask.read_table(csv_path, encoding="gbk", blocksize="16KB")
                self.assertGreater(frame.npartitions, 2)
                converted = varnu_dask.convert_column(frame, "text", mode, encoding="gbk").compute()
                expected = self.command_texts([text.encode("gbk") for text in texts], mode, False)
                written = varnu_dask.written_encoding(mode, "gbk")
                self.assertEqual([text.encode(written) for text in converted["text"]], expected)
                self.assertEqual(converted["note"].tolist(), ["头发"] * len(texts))
                self.assertEqual(converted["id"].astype(int).tolist(), list(range(len(texts))))

        with self.subTest(table="jsonl"):
            frame = varnu_dask.read_table(json_path, blocksize=16 * 1024)
            self.assertGreater(frame.npartitions, 2)
            converted = varnu_dask.convert_column(frame, "text", "s2t", utf8=True).compute()
            expected = iter(self.command_texts([text.encode() for number, text in enumerate(texts) if number % 50],
                                               "s2t", True))
            for number, value in zip(converted["id"], converted["text"]):
                if number % 50:
                    self.assertEqual(value.encode(), next(expected))
                else:
                    self.assertTrue(pandas.isna(value))
            self.assertEqual(len(converted), len(texts))


if __name__ == "__main__":
    unittest.main()
