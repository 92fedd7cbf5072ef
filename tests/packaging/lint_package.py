#!/usr/bin/env python3
"""Builds the Debian package of a build with CPack, in a temporary
directory, and runs lintian on it: it must report no error and no warning.

    lint_package.py --cpack CPACK --config CPackConfig.cmake

Exit status: 0 when lintian is content, 1 when it reports an error or a
warning or the package cannot be built, 125 (skipped) where lintian is not
installed. The last line reads "N passed, M failed".
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # imported from the source tree
from check_install import run_check  # noqa: E402


def check(options, directory):
    built = subprocess.run([options.cpack, "-G", "DEB", "--config", options.config, "-B", directory],
                           capture_output=True, text=True)
    packages = glob.glob(os.path.join(directory, "*.deb"))
    if built.returncode != 0 or len(packages) != 1:
        return [f"cpack failed (status {built.returncode}):\n{built.stdout}{built.stderr}"]
    # Only the tags count: lintian's own notices (running as root) go to
    # standard error.
    linted = subprocess.run(["lintian", "--no-cfg", "--fail-on", "error,warning", packages[0]],
                            capture_output=True, text=True)
    tags = [line for line in linted.stdout.splitlines() if line[:2] in ("E:", "W:")]
    if tags or linted.returncode != 0:
        return [f"lintian {os.path.basename(packages[0])}: status {linted.returncode}"] + tags
    return []


def main():
    parser = argparse.ArgumentParser(description="lintian on the Debian package")
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True)
    options = parser.parse_args()
    if shutil.which("lintian") is None:
        print("skipped: lintian is not installed")
        print("0 passed, 0 failed")
        return 125
    return run_check(check, options, "vornik-package-")


if __name__ == "__main__":
    sys.exit(main())
