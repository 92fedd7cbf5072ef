#!/usr/bin/env python3
"""Makes the Debian package of a build with CPack, in temporary directories,
and checks it.

    check_package.py --cpack CPACK --config CPackConfig.cmake GROUP

debian     two runs of cpack give the same bytes (their sha256 sums are
           printed); the package's name, architecture and relations (the two
           x86 builds' packages conflict with and replace each other), its
           libc6 dependency and its shell completions; and lintian -I -E
           --pedantic reports no tag at all.
hardening  hardening-check passes on the package's programs; control-flow
           protection is not asked for (see docs/building.md, "Debian packages").

Exit status: 0 when the group passed, 1 when it failed or the package cannot
be made, 125 (skipped) where lintian, dpkg-deb or hardening-check is not
installed. The last line reads "N passed, M failed".
"""

import argparse
import glob
import hashlib
import os
import re
import subprocess
import sys

from checks import in_folder, missing_tools, run_checks

# Each x86 package's other: they hold the same files.
OTHER_X86_PACKAGE = {"vornik": "vornik-earlier", "vornik-earlier": "vornik"}
COMPLETIONS = ["usr/share/bash-completion/completions/Vornik",
               "usr/share/bash-completion/completions/VornikShow",
               "usr/share/zsh/vendor-completions/_vornik"]


def make_package(options, directory):
    """The package that cpack makes in directory, or a problem."""
    built = subprocess.run([options.cpack, "-G", "DEB", "--config", options.config, "-B", directory],
                           capture_output=True, text=True)
    packages = glob.glob(os.path.join(directory, "*.deb"))
    if built.returncode != 0 or len(packages) != 1:
        return None, f"cpack failed (status {built.returncode}):\n{built.stdout}{built.stderr}"
    return packages[0], None


def sha256(path):
    with open(path, "rb") as handle:
        return hashlib.sha256(handle.read()).hexdigest()


def check_fields(package):
    def field(name):
        return subprocess.run(["dpkg-deb", "--field", package, name],
                              capture_output=True, text=True).stdout.strip()
    name, version = field("Package"), field("Version")
    architecture = field("Architecture")
    expected_architecture = os.path.basename(package).rsplit("_", 1)[-1].removesuffix(".deb")
    problems = []
    if name not in OTHER_X86_PACKAGE:
        problems.append(f"Package: {name}")
    if not architecture or architecture != expected_architecture:
        problems.append(f"Architecture: {architecture}, in a file named {os.path.basename(package)}")
    other = OTHER_X86_PACKAGE.get(name)
    relations = {"Conflicts": other, "Replaces": other,
                 "Provides": f"vornik (= {version})" if name == "vornik-earlier" else ""}
    for relation, expected in relations.items():
        if field(relation) != expected:
            problems.append(f"{relation}: {field(relation)!r}, expected {expected!r}")
    if not re.fullmatch(r"libc6 \(>= 2\.\d+\)", field("Depends")):
        problems.append(f"Depends: {field('Depends')!r}, expected the C library alone")
    contents = subprocess.run(["dpkg-deb", "--contents", package], capture_output=True, text=True).stdout
    paths = {line.split()[-1].removeprefix("./") for line in contents.splitlines()}
    problems += [f"no {path} in the package" for path in COMPLETIONS if path not in paths]
    return problems


def check_debian(options, directory):
    packages = []
    for run in ("first", "second"):
        package, problem = make_package(options, os.path.join(directory, run))
        if problem:
            return [problem]
        packages.append(package)
        print(f"sha256 {sha256(package)}  {run} run: {os.path.basename(package)}")
    problems = []
    if os.path.basename(packages[0]) != os.path.basename(packages[1]) or \
            sha256(packages[0]) != sha256(packages[1]):
        problems.append("two runs of cpack gave different packages")
    problems += check_fields(packages[0])
    # Every tag counts, down to the pedantic ones; lintian's own notices
    # (running as root) go to standard error.
    linted = subprocess.run(["lintian", "--no-cfg", "-I", "-E", "--pedantic", packages[0]],
                            capture_output=True, text=True)
    tags = [line for line in linted.stdout.splitlines() if re.match(r"[EWIPXCO]: ", line)]
    if tags or linted.returncode != 0:
        problems += [f"lintian {os.path.basename(packages[0])}: status {linted.returncode}"] + tags
    return problems


def check_hardening(options, directory):
    package, problem = make_package(options, directory)
    if problem:
        return [problem]
    tree = os.path.join(directory, "tree")
    subprocess.run(["dpkg-deb", "--extract", package, tree], check=True)
    programs = sorted(glob.glob(os.path.join(tree, "usr", "bin", "*")))
    checked = subprocess.run(["hardening-check", "--nocfprotection"] + programs,
                             capture_output=True, text=True)
    print(checked.stdout.replace(tree, ""), end="")
    if checked.returncode != 0 or len(programs) != 2:
        return [f"hardening-check: status {checked.returncode} on {len(programs)} programs",
                checked.stderr]
    return []


GROUPS = {"debian": (check_debian, ["lintian", "dpkg-deb"]),
          "hardening": (check_hardening, ["hardening-check", "dpkg-deb"])}


def main():
    parser = argparse.ArgumentParser(description="Checks the Debian package")
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("group", choices=sorted(GROUPS))
    options = parser.parse_args()
    check, tools = GROUPS[options.group]
    return run_checks([(options.group, in_folder(f"package-{options.group}", check, options))],
                      missing_tools(tools))

if __name__ == "__main__":
    sys.exit(main())
