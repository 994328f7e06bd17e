"""The one record of the figures that stay off: tables/data/known_off.txt.

A row gives a figure's report and name, the value the tables are expected to
meet, the value they give, and why it stays off. `drift()` names every figure
that is off without a row, or that has moved from its row, so any change to
one shows; `record()` rewrites the values after a reviewed change of the data.
"""

import os

import data

FILE = os.path.join(data.DATA_DIR, "known_off.txt")


def _show(value):
    if isinstance(value, (list, tuple)):
        return ",".join(str(v) for v in value)
    return str(value)


def read(path=FILE):
    """(head lines, {(report, figure): (expected, got, reason)}) with values as written."""
    head, rows = [], {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("#") or not line.strip():
                head.append(line)
                continue
            fields = line.split("\t")
            if len(fields) != 5 or not fields[4].strip():
                raise SystemExit(f"{path}:{number}: expected report, figure, expected, got and a reason")
            key = (fields[0], fields[1])
            if key in rows:
                raise SystemExit(f"{path}:{number}: {fields[0]}: {fields[1]} recorded twice")
            rows[key] = tuple(fields[2:])
    return head, rows


def _figures(reports):
    for report in reports:
        for name, expected, got in report.rows:
            yield (report.title, name.strip()), _show(expected), _show(got)


def drift(reports, path=FILE):
    """Lines naming each figure that differs from its record."""
    _, rows = read(path)
    out, seen = [], set()
    for key, expected, got in _figures(reports):
        seen.add(key)
        known = rows.get(key)
        if known is None:
            if expected != got:
                out.append(f"{key[0]}: {key[1]}: expected {expected}, got {got}, and no reason is recorded")
        elif known[:2] != (expected, got):
            out.append(f"{key[0]}: {key[1]}: recorded as {known[0]} / {known[1]}, now {expected} / {got}")
    out += [f"{r}: {n}: recorded, but no such figure" for r, n in rows if (r, n) not in seen]
    return out


def record(reports, path=FILE):
    """Rewrites the values of the record; a figure that is off without a reason stops it."""
    head, rows = read(path)
    lines, missing = list(head), []
    for key, expected, got in _figures(reports):
        if expected == got:
            continue
        if key not in rows:
            missing.append(f"{key[0]}: {key[1]}")
            continue
        lines.append("\t".join([key[0], key[1], expected, got, rows[key][2]]))
    if missing:
        raise SystemExit("known_off: no reason recorded for: " + "; ".join(missing))
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
