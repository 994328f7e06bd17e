"""Reads the generator's data files in tables/data/.

A row is whitespace-separated fields, then `|` and a one-line reason. Lines
that start with `#` describe the file.
"""

import os

DATA_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data")


class Row:
    def __init__(self, fields, reason):
        self.fields = fields
        self.reason = reason

    def code(self, i):
        return int(self.fields[i], 16)

    def char(self, i):
        """A field written as U+XXXX, or None for `-`."""
        field = self.fields[i]
        return None if field == "-" else chr(int(field[2:], 16))


def read(name, columns):
    """The rows of tables/data/<name>, each checked to have `columns` fields."""
    rows = []
    path = os.path.join(DATA_DIR, name)
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields, _, reason = line.partition("|")
            row = Row(fields.split(), reason.strip())
            if len(row.fields) != columns or not row.reason:
                raise SystemExit(f"{path}:{number}: expected {columns} fields and a reason")
            rows.append(row)
    return rows


def description(name):
    """The `#` lines at the head of a data file, without the marker."""
    lines = []
    with open(os.path.join(DATA_DIR, name), encoding="utf-8") as f:
        for line in f:
            if not line.startswith("#"):
                break
            lines.append(line[1:].strip())
    return lines
