"""What the checks of the packaging share: the black-box harness's tally,
skips, temporary folders, emulator and table of builds, and the way each
script runs its checks. Each check gives its problems, an empty list when
it passed; the last line reads "N passed, M failed", and the exit status is
0 when every check passed, 1 when one failed, 125 (skipped) where a tool it
needs is missing.
"""

import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # imported from the source tree
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blackbox"))
from harness import BUILDS, Tally, emulator_prefix, missing_emulator, temporary_folder  # noqa: E402,F401


def missing_tools(tools):
    """Why the checks cannot run (the tools that are not installed), or None."""
    missing = [tool for tool in tools if shutil.which(tool) is None]
    return f"{', '.join(missing)} not installed" if missing else None


def run_checks(checks, why_not=None):
    """Runs the checks, (name, function giving the problems) each, and keeps
    the tally; skips them all where why_not gives a reason. Returns the exit
    status."""
    tally = Tally()
    if why_not is not None:
        return tally.skip_all(why_not)
    for name, check in checks:
        tally.run(name, check)
    return tally.summary()


def in_folder(label, check, options):
    """A check that runs as check(options, folder) in a fresh temporary folder."""
    def run():
        with temporary_folder(label) as folder:
            return check(options, folder)
    return run


def usage_options(command):
    """The options that a program's usage text (command -h) lists: the words
    in the first column of its lines that begin with one."""
    text = subprocess.run(command + ["-h"], capture_output=True, text=True, timeout=60).stdout
    options = set()
    for line in text.splitlines():
        if re.match(r"\s+-", line):
            column = re.split(r"\s{2,}", line.strip())[0]
            options |= set(re.findall(r"(?<![\w-])--?[A-Za-z0-9][\w-]*", column))
    return options
