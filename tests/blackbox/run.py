#!/usr/bin/env python3
"""Black-box tests of Vornik: the real program on real files, as a user runs it.

    run.py --program PATH --build {x86,x86-earlier,powerpc} [--emulator=PREFIX]
           [--peer PATH --peer-build BUILD [--peer-emulator=PREFIX]] GROUP...

The rows of each group live in rows/GROUP.py; harness.py says what a row
holds and runs it.

The group "interchange" runs a second build, the peer, on the same files:
each build must read what the other wrote, whatever their byte orders.

The group "mounts" runs each case on a file system of its own mounted on the
case's directory (read-only, or without user attributes); it needs root, and
is skipped with the reason where mounting is refused.

Exit status: 0 when every case passed, 1 when one failed, 125 when every group
asked for had to be skipped. The last line reads "N passed, M failed".
"""

import sys

sys.dont_write_bytecode = True  # the rows are imported from the source tree
from harness import Group, main  # noqa: E402
from rows import (catalog, dates, interchange, letters, mounts, operands, options,  # noqa: E402
                  store, usage)

GROUPS = [
    Group("usage", usage.cases, needs_attributes=False),
    Group("options", options.cases),
    Group("letters", letters.cases),
    Group("dates", dates.cases),
    Group("catalog", catalog.cases),
    Group("operands", operands.cases),
    Group("store", store.cases),
    Group("mounts", mounts.cases, needs_mounting=True),
    Group("interchange", interchange.cases, needs_peer=True),
]

if __name__ == "__main__":
    sys.exit(main(GROUPS))
