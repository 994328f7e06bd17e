"""Checks that the manual page and `varnu --help` agree: the options that the
help's "Options:" block lists are those of the page's OPTIONS section, the
help's mode names are on the page, and the page states the command's version.

    compare_help.py VARNU MANPAGE [EMULATOR...]

The page is read as `man -l` shows it, or from its source when man is missing.
"""
import os
import re
import shutil
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][A-Za-z0-9-]*)")


def help_text(command):
    return subprocess.run(command + ["--help"], stdout=subprocess.PIPE, check=True,
                          universal_newlines=True).stdout.replace("\r", "")


def page_text(page):
    if shutil.which("man"):
        env = dict(os.environ, MANWIDTH="200", LC_ALL="C.UTF-8")
        text = subprocess.run(["man", "-P", "cat", "-l", page], stdout=subprocess.PIPE, check=True,
                              universal_newlines=True, env=env).stdout
        text = re.sub(r".\x08", "", text)  # overstriking for bold and underline
        # Hyphens that the formatter may print as other dashes.
        return text.replace("\u2010", "-").replace("\u2212", "-")
    with open(page, encoding="utf-8") as f:
        source = f.read()
    lines = []
    for line in re.sub(r"\\f[BIRP]", "", source).replace("\\-", "-").splitlines():
        if line.startswith(".SH"):
            lines.append(line[3:].strip().strip('"'))
        elif not line.startswith('.\\"'):
            # Indented as man shows it: only headings start a line.
            lines.append("    " + re.sub(r"^\.[A-Za-z]+ ?", "", line).replace('"', ""))
    return "\n".join(lines)


def help_options(text):
    block = text.split("\nOptions:\n", 1)[1].split("\n\n", 1)[0]
    return set(OPTION.findall(block))


def page_section(text, name):
    lines = text.splitlines()
    start = next(i for i, line in enumerate(lines) if line.strip() == name)
    end = next((i for i in range(start + 1, len(lines)) if re.fullmatch(r"[A-Z][A-Z ]+", lines[i])), len(lines))
    return "\n".join(lines[start + 1:end])


def main():
    command = sys.argv[3:] + [sys.argv[1]]
    page = page_text(sys.argv[2])
    text = help_text(command)
    failures = []

    in_help = help_options(text)
    on_page = set(OPTION.findall(page_section(page, "OPTIONS")))
    if not in_help:
        failures.append("no options found in --help")
    for option in sorted(in_help - on_page):
        failures.append("%s is in --help but not in the page's OPTIONS" % option)
    for option in sorted(on_page - in_help):
        failures.append("%s is in the page's OPTIONS but not in --help" % option)

    modes = re.findall(r"^\s+[1-7]\s+(\w+)\s", text, re.M)
    if len(modes) != 7:
        failures.append("--help lists %d modes" % len(modes))
    for mode in modes:
        if not re.search(r"\b%s\b" % mode, page_section(page, "MODES")):
            failures.append("mode %s is not in the page's MODES" % mode)

    version = subprocess.run(command + ["--version"], stdout=subprocess.PIPE, check=True,
                             universal_newlines=True).stdout.split()[-1]
    if "varnu " + version not in page:
        failures.append("the page does not state version %s" % version)

    for failure in failures:
        print(failure)
    if not failures:
        print("the page lists the %d options of --help: %s" % (len(in_help), " ".join(sorted(in_help))))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
