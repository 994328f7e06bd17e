#!/usr/bin/env python3
"""The list of modes is the enum VarnuMode of include/varnu.h, with its
numbers and one-line summaries. Every other list of them is checked
against it, from the sources: the host descriptor's constants and the text
of its ConvertMode parameter (host/descriptor.cpp), the Python package's
MODES with their comments and the module's names of the modes
(python/varnu/__init__.py), the prefixed enum of
the header, and the command's table kModes (cli/args.cpp), whose order is
the numbering and from which its help text is printed.

    python3 tests/host/modes_agree.py [ROOT]
"""

import os
import re
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def block(text, start, end):
    """The text from the line that matches `start` to the next `end`."""
    at = re.search(start, text, re.M)
    if not at:
        raise SystemExit(f"modes_agree: no {start!r}")
    return text[at.end():text.index(end, at.end())]


def main():
    header = read("include/varnu.h")
    modes = [(name, int(number), summary.strip()) for name, number, summary in
             re.findall(r"^\s+(\w+) = (\d+),?\s+/\* (.*?) \*/$", block(header, r"^enum VarnuMode \{", "};"), re.M)]
    failures = []
    if [number for _, number, _ in modes] != list(range(1, 8)):
        failures.append(f"include/varnu.h: VarnuMode is not the modes 1..7: {modes}")
    names = [name for name, _, _ in modes]

    prefixed = re.findall(r"^\s+Varnu(\w+) = (\d+)", block(header, r"^enum VarnuPrefixedMode \{", "};"), re.M)
    if [(name, int(number)) for name, number in prefixed] != [(name, number) for name, number, _ in modes]:
        failures.append(f"include/varnu.h: VarnuPrefixedMode differs: {prefixed}")

    descriptor = read("host/descriptor.cpp")
    constants = re.findall(r"^\s+VARNU_MODE_CONSTANT\((\w+)\),", block(descriptor, r"kModeConstants\[\] = \{", "};"),
                           re.M)
    if constants != names:
        failures.append(f"host/descriptor.cpp: kModeConstants differ: {constants}")
    text = "".join(re.findall(r'"([^"]*)"', block(descriptor, r'^\s+\{"ConvertMode",', "kIntegerType")))
    want = "Can be one of the following constants: " + "; ".join(f"{n}, #{name}" for name, n, _ in modes)
    if text != want:
        failures.append(f"host/descriptor.cpp: ConvertMode says {text!r}, not {want!r}")

    module = read("python/varnu/__init__.py")
    package = re.findall(r'^\s+"(\w+)": (\d+),\s+# (.*)$', block(module, r"^MODES\b[^=\n]*= \{", "}"), re.M)
    if [(name, int(number), summary.strip()) for name, number, summary in package] != modes:
        failures.append(f"python/varnu/__init__.py: MODES differ: {package}")
    # The modes as names of the module, where it spells them out.
    spelled = [(name, int(number)) for name, number in re.findall(r"^(\w+) = (\d+)\s*$", module, re.M)
               if name in names]
    if spelled and spelled != [(name, number) for name, number, _ in modes]:
        failures.append(f"python/varnu/__init__.py: the mode names of the module differ: {spelled}")

    command = re.findall(r'^\s+\{"(\w+)", ', block(read("cli/args.cpp"), r"kModes\[7\] = \{", "};"), re.M)
    if command != names:
        failures.append(f"cli/args.cpp: kModes names differ: {command}")

    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{len(modes)} modes: {', '.join(names)}; "
          f"{'every list agrees with include/varnu.h' if not failures else f'{len(failures)} disagree'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
