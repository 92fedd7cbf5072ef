#!/usr/bin/env python3
"""The black-box tests of Vornik and VornikShow: the real programs on real
files, as a user runs them. The one runner of every group, rows and checks
alike.

    run.py --vornik PATH --show PATH --build {x86,x86-earlier,powerpc}
           --expect-version VERSION [--emulator=PREFIX]
           [--peer PATH --peer-build BUILD [--peer-emulator=PREFIX]] GROUP...
    run.py --list

GROUP names a group below, or the groups whose names begin with it and a dot
("show", "faults"). --list prints each group's name and its facts, one group
a line, which is how CMake learns the groups: "peer" (it runs a second build,
the peer, on the same files), "native" (the programs must run natively and
without a sanitizer's runtime), "host" (the host build only), "valgrind"
(once more under valgrind's memcheck), "timeout=N" (the runner gives up after
N seconds, cleaning up).

The rows of Vornik's groups live in rows/GROUP.py; the groups of VornikShow
and the checks that no row can describe in the files beside this one;
harness.py says what a row and a check hold, and runs them.

Exit status: 0 when every case that ran passed, 1 when one failed, 125 when
none could run (each skip says why). The last line reads "N passed, M
failed".
"""

import sys

sys.dont_write_bytecode = True  # the groups are imported from the source tree
import concurrency  # noqa: E402
import faults  # noqa: E402
import filesystems  # noqa: E402
import limits  # noqa: E402
import show  # noqa: E402
import zones  # noqa: E402
from harness import Group, main  # noqa: E402
from rows import (catalog, dates, interchange, letters, mounts, operands, options,  # noqa: E402
                  store, usage)

GROUPS = [
    # Vornik, row by row.
    Group("usage", usage.cases, needs_attributes=False, valgrind=True),
    Group("options", options.cases, valgrind=True),
    Group("letters", letters.cases, valgrind=True),
    Group("dates", dates.cases, valgrind=True),
    Group("catalog", catalog.cases, valgrind=True),
    Group("operands", operands.cases, valgrind=True),
    Group("store", store.cases, valgrind=True),
    # Each case on a file system of its own mounted on its folder (read-only,
    # or without user attributes).
    Group("mounts", mounts.cases, needs_mounting=True, valgrind=True),
    # What one build writes, the peer reads, whatever their byte orders.
    Group("interchange", interchange.cases, needs_peer=True),
    # Vornik where no row reaches: input at its limits, every time zone,
    # the file systems that users mount, concurrent runs, faults.
    Group("limits", limits.checks),
    Group("zones", zones.checks, requires=zones.why_not),
    Group("filesystems", filesystems.checks, needs_attributes=False, requires=filesystems.why_not,
          timeout=900),
    Group("concurrency", concurrency.checks, host=True),
    Group("faults.locks", faults.locks_checks),
    Group("faults.descriptors", faults.descriptors_checks),
    Group("faults.injection", faults.injection_checks, native=True, requires=faults.why_no_injection),
    # VornikShow, and its values taken back by Vornik.
    Group("show.command", show.command_cases, program="show"),
    Group("show.values", show.values_cases, program="show"),
    Group("show.roundtrip", show.roundtrip_checks, program="show"),
    Group("show.list", show.list_cases, program="show"),
    Group("show.walk", show.walk_cases, program="show"),
    Group("show.script", show.script_cases, program="show"),
    Group("show.date", show.date_cases, program="show"),
    Group("show.output", show.output_checks, program="show"),
    Group("show.copies", show.copies_checks, program="show"),
    Group("show.locales", show.locales_checks, program="show"),
    Group("show.tree", show.tree_checks, program="show"),
]

if __name__ == "__main__":
    sys.exit(main(GROUPS, "Black-box tests of Vornik and VornikShow"))
