#!/usr/bin/env python3
"""Lints the manual pages: each must format without a single warning, render
a NAME section, and name every option of its program's usage text.

    lint_man.py [--emulator=PREFIX] --program PATH... PAGE...

A page's program is the one of its name (Vornik.1: Vornik); its options are
read from the usage text of this build's program (-h). groff (-man -ww -z)
does the formatting; where it is missing, mandoc -Tlint. Exit status: 0
when every page passed, 1 when one failed, 125 (skipped) when neither
formatter is installed. The last line reads "N passed, M failed".
"""

import argparse
import functools
import os
import shutil
import subprocess
import sys

from checks import emulator_prefix, missing_emulator, run_checks, usage_options

# What each page must document beside its program's options, as it appears
# in roff ("\-" is a minus).
REQUIRED = {
    "Vornik.1": [r"\-h", "user.vornik.catalog", "EXIT STATUS"],
    "VornikShow.1": ["EXIT STATUS"],
}


def formatter():
    if shutil.which("groff"):
        return lambda page: ["groff", "-man", "-ww", "-z", page]
    if shutil.which("mandoc"):
        return lambda page: ["mandoc", "-Tlint", "-Wwarning", page]
    return None


def lint(page, command, program):
    problems = []
    checked = subprocess.run(command(page), capture_output=True, text=True)
    if checked.returncode != 0 or checked.stdout or checked.stderr:
        problems.append(f"{' '.join(command(page))}: status {checked.returncode}\n"
                        f"{checked.stdout}{checked.stderr}")
    with open(page, encoding="utf-8") as source:
        text = source.read()
    if ".SH NAME" not in text:
        problems.append("no NAME section")
    options = sorted(option.replace("-", "\\-") for option in usage_options(program))
    if not options:
        problems.append(f"no option read from the usage text of {program[-1]}")
    for word in options + REQUIRED.get(os.path.basename(page), []):
        if word not in text:
            problems.append(f"does not mention {word}")
    return problems


def main():
    parser = argparse.ArgumentParser(description="Lints the manual pages")
    parser.add_argument("--program", action="append", default=[], help="a program with a page")
    parser.add_argument("--emulator", default="")
    parser.add_argument("pages", nargs="+", metavar="PAGE")
    options = parser.parse_args()
    programs = {os.path.basename(path): emulator_prefix(options.emulator) + [os.path.abspath(path)]
                for path in options.program}
    command = formatter()
    why_not = None if command else "neither groff nor mandoc is installed"
    return run_checks([(page, functools.partial(lint, page, command, programs[os.path.basename(page)[:-2]]))
                       for page in options.pages], why_not or missing_emulator(options.emulator))


if __name__ == "__main__":
    sys.exit(main())
