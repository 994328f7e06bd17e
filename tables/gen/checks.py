"""Figures the generator must meet: a figure that is off stops the run."""

import sys


def expect(name, expected, got):
    if expected != got:
        sys.exit(f"generate.py: {name}: expected {_show(expected)}, got {_show(got)}")


def _show(value):
    if isinstance(value, int) and not isinstance(value, bool) and value >= 0x8000:
        return f"{value} (0x{value:04X})"
    return repr(value)
