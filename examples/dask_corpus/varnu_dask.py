"""A corpus converted on a dask.distributed cluster with the varnu package.

Two ways, for two shapes of corpus:

- A folder of files: each file is judged and converted by the varnu command,
  as `varnu MODE -o OUT FILE` does it, into the same place under an output
  folder. The command writes OUT as a new file in OUT's folder (on Linux an
  unnamed one) and renames it over OUT only once it is complete, so a worker
  killed in the middle leaves no partial file; Dask runs the task again on
  another worker, and a second run writes the same bytes. What the command
  refuses (a text in another encoding, a binary file) comes back as a
  FileResult with its message, and nothing is written for it.

- A text column of a table read from CSV or JSON lines: each partition's
  column goes through varnu.convert_many, one library call per mode of the
  chain for all its rows (map_partitions). No judgement runs there: the
  column is known to be text in the encoding named.

    client = distributed.Client(distributed.LocalCluster(n_workers=4, threads_per_worker=1))
    results = convert_folder(client, "corpus", "converted", "s2t")
    refused = [result for result in results if not result.converted]

    frame = dask.dataframe.read_json("posts-*.jsonl", lines=True, blocksize=None)
    frame = convert_column(frame, "text", "s2t", utf8=True)
    frame.to_json("converted-posts", lines=True, orient="records", force_ascii=False)

From the shell (a cluster of N worker processes on this machine, or the
scheduler at ADDRESS):

    python3 varnu_dask.py files MODE SOURCE_FOLDER OUTPUT_FOLDER [--workers N | --scheduler ADDRESS]
    python3 varnu_dask.py column MODE TABLE.csv|TABLE.jsonl OUTPUT_FOLDER --column NAME [--utf8 | --encoding CODEC]

The workers need the varnu package (pip install --no-build-isolation ./python
on each machine, or the wheel) and this module on their path.
"""
import argparse
import os
import subprocess
import sys
from typing import Any, Iterable, List, NamedTuple, Optional, Sequence

import varnu

# Files are handed to the workers in batches: a task for every file would
# cost the scheduler more than the command's run on a small file.
FILES_PER_TASK = 64


class FileResult(NamedTuple):
    """What the command did with one file: `path` relative to the source
    folder; `converted` True when it wrote the output (exit status 0);
    `status` the exit status; `message` what it wrote to standard error
    (the refusal: "varnu: a/b.txt: looks like UTF-8, not GBK ...")."""
    path: str
    converted: bool
    status: int
    message: str


def default_command() -> List[str]:
    """The varnu command that the package carries (or VARNU_COMMAND names),
    run straight: a Python start for each file through python -m varnu
    would cost ten times the command's run on a small file."""
    return [varnu.command_path()]


def list_files(source: str) -> List[str]:
    """The regular files under `source`, relative to it, in sorted order; no
    symbolic link is followed, and names ending in "~" (backups) are left
    out, as the command's -r does."""
    found = []
    for folder, folders, names in os.walk(source):
        folders.sort()
        for name in names:
            path = os.path.join(folder, name)
            if not name.endswith("~") and os.path.isfile(path) and not os.path.islink(path):
                found.append(os.path.relpath(path, source))
    return sorted(found)


def path_argument(path: str) -> str:
    """`path` as the command's argument: a name that begins with "-" (a file
    called "-i", or "-" itself) would be read as an option or as standard
    input, so it is given as "./-i"."""
    return os.path.join(".", path) if path.startswith("-") else path


def convert_files(source: str, target: str, paths: Sequence[str], mode: str,
                  options: Sequence[str] = (), command: Optional[Sequence[str]] = None) -> List[FileResult]:
    """Runs `varnu [OPTIONS] MODE -o TARGET/PATH PATH` in `source` for each
    of `paths`: the task a worker runs. Safe to run again, whole or in part,
    after a worker died: each output is replaced as a whole or not at all."""
    runner = list(command) if command else default_command()
    results = []
    for path in paths:
        output = os.path.join(target, path)
        os.makedirs(os.path.dirname(output) or target, exist_ok=True)
        done = subprocess.run(runner + list(options) + [mode, "-o", output, path_argument(path)], cwd=source,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        results.append(FileResult(path, done.returncode == 0, done.returncode,
                                  done.stderr.decode("utf-8", "replace").strip()))
    return results


def convert_folder(client: Any, source: str, target: str, mode: str, options: Sequence[str] = (),
                   command: Optional[Sequence[str]] = None, files_per_task: int = FILES_PER_TASK,
                   timeout: Optional[float] = None) -> List[FileResult]:
    """Converts every file under `source` into the same place under `target`
    on the workers of `client` (a distributed.Client), and returns a
    FileResult for each, in the order of list_files. `source` and `target`
    must be the same folders on every worker (a shared file system, or one
    machine). `options` go to the command before MODE (["--strict"],
    ["--utf8"] with MODE then its argument). The tasks are marked impure, so
    that a second call converts again."""
    source, target = os.path.abspath(source), os.path.abspath(target)
    os.makedirs(target, exist_ok=True)
    paths = list_files(source)
    batches = [paths[at:at + files_per_task] for at in range(0, len(paths), files_per_task)]
    futures = client.map(convert_files, [source] * len(batches), [target] * len(batches), batches,
                         [mode] * len(batches), [tuple(options)] * len(batches),
                         [tuple(command) if command else None] * len(batches), pure=False)
    results: List[FileResult] = []
    for batch in client.gather(futures, errors="raise") if timeout is None else _gather(client, futures, timeout):
        results.extend(batch)
    return results


def _gather(client: Any, futures: List[Any], timeout: float) -> List[Any]:
    import distributed
    distributed.wait(futures, timeout=timeout)
    return client.gather(futures, errors="raise")


def convert_partition(texts: Any, mode: str, utf8: bool = False, encoding: Optional[str] = None) -> Any:
    """One partition's column (a pandas Series of str or bytes) converted by
    varnu.convert_many, missing values (NaN, None) left as they are: the
    function map_partitions runs."""
    present = texts.notna()
    if bool(present.all()):
        return varnu.convert_many(texts, mode, utf8=utf8, encoding=encoding)
    converted = texts.copy()
    converted[present] = varnu.convert_many(texts[present], mode, utf8=utf8, encoding=encoding)
    return converted


def convert_column(frame: Any, column: str, mode: str, utf8: bool = False, encoding: Optional[str] = None) -> Any:
    """A dask (or pandas) DataFrame with its text column `column` converted,
    partition by partition, each by one varnu.convert_many call: utf8=True for
    str read from UTF-8 (JSON lines, a CSV in UTF-8) with modes 3, 4 and the
    phrase conversions; encoding="gbk" (the codec the table was read with)
    for str of a legacy page, as convert_many takes them."""
    texts = frame[column]
    if hasattr(texts, "map_partitions"):
        converted = texts.map_partitions(convert_partition, mode, utf8=utf8, encoding=encoding,
                                         meta=(column, "object"))
    else:
        converted = convert_partition(texts, mode, utf8=utf8, encoding=encoding)
    return frame.assign(**{column: converted})


def read_table(path: str, encoding: str = "utf-8", blocksize: Optional[str] = "64MB") -> Any:
    """A dask DataFrame of JSON lines (names ending in .jsonl or .json; UTF-8)
    or of CSV read with `encoding`, every column of a CSV as text, an empty
    cell as "". A CSV is read in blocks of `blocksize` bytes cut at line
    ends, so one whose cells hold line ends needs blocksize=None (a
    partition per file)."""
    import dask.dataframe
    if path.endswith((".jsonl", ".json")):
        return dask.dataframe.read_json(path, lines=True, blocksize=blocksize)
    return dask.dataframe.read_csv(path, encoding=encoding, blocksize=blocksize, dtype=object,
                                   keep_default_na=False)


def written_encoding(mode: str, encoding: str) -> str:
    """The codec of what `mode` writes from text in `encoding`: the page the
    last mode of the chain writes (BIG5 for mode 1, Shift-JIS for 6, GBK for
    2, 5 and 7), else `encoding` itself (modes 3, 4, the phrase conversions)."""
    last = varnu.mode_chain(mode)[-1]
    return {1: "cp950", 6: "cp932", 2: "gbk", 5: "gbk", 7: "gbk"}.get(last, encoding)  # type: ignore[call-overload]


def _client(arguments: argparse.Namespace) -> Any:
    import distributed
    if arguments.scheduler:
        return distributed.Client(arguments.scheduler)
    cluster = distributed.LocalCluster(n_workers=arguments.workers, threads_per_worker=1, processes=True,
                                       dashboard_address=None)
    return distributed.Client(cluster)


def main(argv: Optional[Iterable[str]] = None) -> int:
    parser = argparse.ArgumentParser(description="Converts a corpus with varnu on a Dask cluster.")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                        help="worker processes of a cluster on this machine (default: one per core)")
    parser.add_argument("--scheduler", help="the address of a running scheduler, instead")
    kinds = parser.add_subparsers(dest="kind", required=True)
    files = kinds.add_parser("files", help="each file of a folder, by the varnu command")
    files.add_argument("mode")
    files.add_argument("source")
    files.add_argument("target")
    files.add_argument("--option", action="append", default=[], help="an option of the command, as --strict")
    column = kinds.add_parser("column", help="a text column of a CSV or JSON lines table")
    column.add_argument("mode")
    column.add_argument("table")
    column.add_argument("target")
    column.add_argument("--column", required=True)
    column.add_argument("--utf8", action="store_true")
    column.add_argument("--encoding")
    arguments = parser.parse_args(list(argv) if argv is not None else None)
    with _client(arguments) as client:
        if arguments.kind == "files":
            results = convert_folder(client, arguments.source, arguments.target, arguments.mode,
                                     options=arguments.option)
            for result in results:
                if not result.converted:
                    print(result.message or "%s: exit status %d" % (result.path, result.status), file=sys.stderr)
            print("%d files: %d converted, %d not" % (len(results), sum(r.converted for r in results),
                                                      sum(not r.converted for r in results)))
            return 0 if all(result.converted for result in results) else 1
        json_lines = arguments.table.endswith((".jsonl", ".json"))
        if not arguments.utf8 and (json_lines or not arguments.encoding):
            parser.error("column: --utf8 for JSON lines and UTF-8 CSV, else --encoding of the CSV")
        encoding = "utf-8" if arguments.utf8 else arguments.encoding
        frame = convert_column(read_table(arguments.table, encoding), arguments.column, arguments.mode,
                               utf8=arguments.utf8, encoding=None if arguments.utf8 else encoding)
        if json_lines:
            frame.to_json(arguments.target, lines=True, orient="records", force_ascii=False)
        else:
            frame.to_csv(os.path.join(arguments.target, "part-*.csv"), index=False,
                         encoding=written_encoding(arguments.mode, encoding))
        return 0


if __name__ == "__main__":
    # The workers import this module by name: its functions are sent by
    # reference, not as copies from a __main__ that the workers lack.
    import varnu_dask
    sys.exit(varnu_dask.main())
