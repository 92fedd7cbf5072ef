#!/usr/bin/env python3
"""Installs a build into a temporary prefix (cmake --install --strip) and
checks what lands there: both programs, runnable, without symbols and without
.comment; both manual pages compressed, each the source's page; the
documents of docs/ that users read (the record's format, copies) byte for
byte; the machine-readable copyright file with the licence's terms and the
changelog; the shell completions as the build made
them, where bash-completion and zsh look for them; and nothing else. Then
stages an install under the prefix /usr with DESTDIR, as cpack does (zsh's
completion in Debian's folder for packages, nothing recorded), and takes the
first install back with cmake_uninstall.cmake: nothing is left of the prefix,
and the manifest keeps what it held of other prefixes.

    check_install.py --cmake CMAKE --build-dir DIR --source-dir DIR
                     --bindir BIN --mandir MAN --docdir DOC --datadir DATA
                     [--emulator=PREFIX]

The last line reads "N passed, M failed".
"""

import argparse
import gzip
import os
import struct
import subprocess
import sys

from checks import emulator_prefix, in_folder, missing_emulator, run_checks


def installed_files(prefix):
    found = set()
    for directory, _, names in os.walk(prefix):
        for name in names:
            found.add(os.path.relpath(os.path.join(directory, name), prefix))
    return found


# ELF, by class (1: 32 bits, 2: 64 bits): the type of an offset, where the
# header keeps the section table's offset and, from there on, the size of
# an entry, the count and the index of the section of names; where a
# section's entry keeps its offset.
ELF_LAYOUT = {1: ("I", 0x20, 0x2E, 0x10), 2: ("Q", 0x28, 0x3A, 0x18)}


def section_names(path):
    """The names of an ELF file's sections, in either byte order and class."""
    with open(path, "rb") as handle:
        data = handle.read()
    offset_type, table_at, counts_at, section_offset_at = ELF_LAYOUT[data[4]]
    order = "<" if data[5] == 1 else ">"
    table = struct.unpack_from(order + offset_type, data, table_at)[0]
    entry_size, count, names_index = struct.unpack_from(order + "HHH", data, counts_at)
    def entry(index):  # the section's name (an offset among the names) and its offset
        base = table + index * entry_size
        return (struct.unpack_from(order + "I", data, base)[0],
                struct.unpack_from(order + offset_type, data, base + section_offset_at)[0])
    names = entry(names_index)[1]
    return [data[names + name:data.index(b"\0", names + name)].decode()
            for name, _ in map(entry, range(count))]


def check_program(path, full, args, emulator):
    if not os.access(full, os.X_OK):
        return [f"not executable: {path}"]
    problems = []
    ran = subprocess.run(emulator + [full] + args, capture_output=True, timeout=60)
    if ran.returncode != 0 or not ran.stdout:
        problems.append(f"{path} {' '.join(args)}: status {ran.returncode}")
    kept = [name for name in section_names(full)
            if name in (".symtab", ".comment") or name.startswith(".debug")]
    if kept:
        problems.append(f"{path} is not stripped: {', '.join(kept)}")
    return problems


def read(path, compressed=False):
    with (gzip.open if compressed else open)(path, "rb") as handle:
        return handle.read()


def install(options, prefix, destdir=None):
    """cmake --install --strip into prefix (under destdir): the problem, or None."""
    environment = dict(os.environ)
    environment.pop("DESTDIR", None)
    if destdir:
        environment["DESTDIR"] = destdir
    installed = subprocess.run([options.cmake, "--install", options.build_dir, "--prefix", prefix, "--strip"],
                               capture_output=True, text=True, env=environment)
    if installed.returncode != 0:
        return f"cmake --install failed:\n{installed.stdout}{installed.stderr}"
    return None


def manifest_entries(options):
    try:
        with open(os.path.join(options.build_dir, "uninstall-manifest.txt")) as manifest:
            return [line.rstrip("\n") for line in manifest if line.startswith("/")]
    except FileNotFoundError:
        return []


def check_installed(options, prefix):
    programs = {os.path.join(options.bindir, name): args
                for name, args in (("Vornik", ["-h"]), ("VornikShow", ["--version"]))}
    pages = {os.path.join(options.mandir, "man1", "Vornik.1.gz"): "man/Vornik.1",
             os.path.join(options.mandir, "man1", "VornikShow.1.gz"): "man/VornikShow.1"}
    copies = {os.path.join(options.docdir, name): f"docs/{name}" for name in ("record-format.md", "copies.md")}
    completions = {os.path.join(options.datadir, "bash-completion", "completions", name): name
                   for name in ("Vornik", "VornikShow")}
    completions[os.path.join(options.datadir, "zsh", "site-functions", "_vornik")] = "_vornik"
    copyright_file = os.path.join(options.docdir, "copyright")
    changelog = os.path.join(options.docdir, "changelog.gz")
    expected = set(programs) | set(pages) | set(copies) | set(completions) | {copyright_file, changelog}
    found = installed_files(prefix)
    problems = [f"missing: {path}" for path in sorted(expected - found)]
    problems += [f"not expected: {path}" for path in sorted(found - expected)]
    if problems:
        return problems

    emulator = emulator_prefix(options.emulator)
    for path, args in programs.items():
        problems += check_program(path, os.path.join(prefix, path), args, emulator)
    def source(name):
        return read(os.path.join(options.source_dir, name))
    for path, name in pages.items():
        if read(os.path.join(prefix, path), compressed=True) != source(name):
            problems.append(f"{path} is not {name} compressed")
    for path, name in copies.items():
        if read(os.path.join(prefix, path)) != source(name):
            problems.append(f"{path} differs from {name}")
    for path, name in completions.items():
        if read(os.path.join(prefix, path)) != read(os.path.join(options.build_dir, "packaging", "completion", name)):
            problems.append(f"{path} is not the build's completion {name}")
    terms = source("LICENSE").split(b"Redistribution and use", 1)[1].split()
    text = read(os.path.join(prefix, copyright_file))
    if not text.startswith(b"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n") \
            or b"License: BSD-2-Clause\n" not in text or text.split(b"Redistribution and use", 1)[-1].replace(
                b"\n .\n", b"\n").split() != terms:
        problems.append(f"{copyright_file} does not hold the licence in the copyright format")
    if not read(os.path.join(prefix, changelog), compressed=True).startswith(b"vornik ("):
        problems.append(f"{changelog} is not the package's changelog")
    return problems


def check(options, directory):
    prefix = os.path.join(directory, "prefix")  # made by the install, and taken back
    before = manifest_entries(options)
    problem = install(options, prefix)
    if problem:
        return [problem]
    problems = check_installed(options, prefix)

    # A staged install, as cpack's: zsh's completion in Debian's folder, and
    # nothing recorded for the uninstall.
    recorded = manifest_entries(options)
    stage = os.path.join(directory, "stage")
    problem = install(options, "/usr", destdir=stage)
    zsh_completion = os.path.join(stage, "usr", options.datadir, "zsh", "vendor-completions", "_vornik")
    if problem:
        problems.append(problem)
    elif not os.path.isfile(zsh_completion):
        problems.append(f"a staged install under /usr has no {os.path.relpath(zsh_completion, stage)}")
    if manifest_entries(options) != recorded:
        problems.append("a staged install changed uninstall-manifest.txt")

    removed = subprocess.run([options.cmake, f"-DPREFIX={prefix}", "-P",
                              os.path.join(options.build_dir, "cmake_uninstall.cmake")],
                             capture_output=True, text=True)
    if removed.returncode != 0:
        problems.append(f"cmake_uninstall.cmake failed:\n{removed.stdout}{removed.stderr}")
    if os.path.exists(prefix):
        problems.append(f"left after the uninstall: {sorted(installed_files(prefix)) or 'the empty folders'}")
    if manifest_entries(options) != before:
        problems.append("uninstall-manifest.txt does not hold what it held before the install")
    return problems


def main():
    parser = argparse.ArgumentParser(description="Checks what cmake --install puts in place")
    for name in ("--cmake", "--build-dir", "--source-dir", "--bindir", "--mandir", "--docdir", "--datadir"):
        parser.add_argument(name, required=True)
    parser.add_argument("--emulator", default="")
    options = parser.parse_args()
    return run_checks([("install", in_folder("install", check, options))], missing_emulator(options.emulator))


if __name__ == "__main__":
    sys.exit(main())
