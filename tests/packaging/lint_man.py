#!/usr/bin/env python3
"""Lints the manual pages: each must format without a single warning, render
a NAME section, and name every option of its program's usage text.

    lint_man.py PAGE...

groff (-man -ww -z) does the formatting; where it is missing, mandoc -Tlint.
Exit status: 0 when every page passed, 1 when one failed, 125 (skipped) when
neither formatter is installed. The last line reads "N passed, M failed".
"""

import functools
import os
import shutil
import subprocess
import sys

from checks import run_checks

# What each page must document, as it appears in roff ("\-" is a minus).
REQUIRED = {
    "Vornik.1": [r"\-a", r"\-c", r"\-d", r"\-m", r"\-t", r"\-P", r"\-h",
                 "user.vornik.catalog", "EXIT STATUS"],
    "VornikShow.1": [r"\-a", r"\-c", r"\-d", r"\-m", r"\-t", r"\-l", r"\-0", r"\-R",
                     r"\-\-script", r"\-\-date", r"\-h", r"\-\-version", "EXIT STATUS"],
}


def formatter():
    if shutil.which("groff"):
        return lambda page: ["groff", "-man", "-ww", "-z", page]
    if shutil.which("mandoc"):
        return lambda page: ["mandoc", "-Tlint", "-Wwarning", page]
    return None


def lint(page, command):
    problems = []
    checked = subprocess.run(command(page), capture_output=True, text=True)
    if checked.returncode != 0 or checked.stdout or checked.stderr:
        problems.append(f"{' '.join(command(page))}: status {checked.returncode}\n"
                        f"{checked.stdout}{checked.stderr}")
    with open(page, encoding="utf-8") as source:
        text = source.read()
    if ".SH NAME" not in text:
        problems.append("no NAME section")
    for word in REQUIRED.get(os.path.basename(page), []):
        if word not in text:
            problems.append(f"does not mention {word}")
    return problems


def main():
    command = formatter()
    return run_checks([(page, functools.partial(lint, page, command)) for page in sys.argv[1:]],
                      None if command else "neither groff nor mandoc is installed")


if __name__ == "__main__":
    sys.exit(main())
