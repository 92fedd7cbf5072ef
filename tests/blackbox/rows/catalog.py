"""Rows of the catalog update: merging into a record as read, records that are not
ours, and writes refused to a user without privileges."""

from harness import (Dir, File, NO_PERMISSION, SparseFile, error_line, if_link_option, not_found,
                     preset, record, row, stamp, utc, with_link_option)


def cases():
    io_error = error_line("i/o Error (Bummers).", -36, "f")
    table = [
        row("type-rewrites-the-rest-as-read", ["-t", "TEXT", "f"], nodes=[File("f", preset())],
            records={"f": preset(type=b"TEXT")}),
        row("type-on-fresh-file", ["-t", "TEXT", "f"], records={"f": record(type=b"TEXT")}),
        row("type-on-folder", ["-t", "fold", "d"], nodes=[Dir("d", preset())],
            records={"d": preset(type=b"fold")}),
        row("codes-and-letters-on-fresh-folder", ["-t", "fold", "-c", "MACS", "-a", "CVL", "d"],
            nodes=[Dir("d")], records={"d": record(flags=1, type=b"fold", creator=b"MACS",
                                                   display=0x4400)}),
        row("nothing-requested", ["f"], nodes=[File("f", preset())]),
        row("nothing-requested-missing", ["nofile"], not_found("nofile"), status=2),
        row("only-link-option", ["-P", "f"], with_link_option(b"", "-P", "f"),
            status=if_link_option(0, 1), nodes=[File("f", preset())]),
        # 64-bit sizes and times on every build, 32-bit ones included.
        row("file-over-4-GiB", ["-t", "TEXT", "-m", "1/2/2030", "big"],
            nodes=[SparseFile("big", 5 << 30)], records={"big": record(type=b"TEXT")},
            mtimes={"big": utc(2030, 1, 2)}),
        row("mtime-after-2038-kept", ["-a", "V", "-d", "1/2/2003", "late"],
            nodes=[SparseFile("late", 0, mtime_ns=utc(2100, 1, 1) * 10**9)],
            records={"late": record(display=0x4000, created=stamp(utc(2003, 1, 2)))}),
        row("mod-date-ignores-corrupt-record", ["-m", "1/2/2003", "f"],
            nodes=[File("f", b"\x02" + preset()[1:])], mtimes={"f": utc(2003, 1, 2)}),
    ]
    # A record that is not ours stays byte for byte, and a failed read writes
    # nothing at all, not even a requested date. Which attributes are no
    # record of ours is the unit tests' list (LinuxCatalogTest.cpp,
    # StoredRecordTest.cpp); here one, with each kind of request.
    table.append(row("corrupt-short", ["-t", "TEXT", "-m", "1/2/2003", "f"], io_error,
                     status=2, nodes=[File("f", preset()[:43])]))
    created = stamp(utc(2003, 1, 2))
    for label, request, written in [
            ("creation-date", ["-d", "1/2/2003"], record(created=created)),
            ("letters", ["-a", "V"], record(display=0x4000)),
            ("lock-and-date", ["-a", "L", "-d", "1/2/2003"], record(flags=1, created=created))]:
        table.append(row(f"corrupt-{label}", [*request, "f", "g"], io_error, status=2,
                         nodes=[File("f", preset()[:43]), File("g")], records={"g": written}))
    # Run without privileges: refused writes leave the node as it was.
    table += [
        row("refused-attribute-write", ["-t", "TEXT", "f"], error_line(NO_PERMISSION, -61, "f"),
            status=2, unprivileged=True, nodes=[File("f", preset(), mode=0o644)]),
        # The attribute could be written but the explicit mtime is the
        # owner's: the mtime is set first, so its refusal comes before
        # anything is written.
        row("refused-mtime-restores-record", ["-t", "TEXT", "-m", "1/2/2003", "f"],
            error_line(NO_PERMISSION, -61, "f"), status=2, unprivileged=True,
            nodes=[File("f", preset(), mode=0o666)]),
        row("refused-mtime-removes-new-record", ["-a", "V", "-d", "1/2/2003", "-m", "1/2/2003",
                                                 "f"],
            error_line(NO_PERMISSION, -61, "f"), status=2, unprivileged=True,
            nodes=[File("f", mode=0o666)]),
        row("refused-mtime-alone", ["-m", "1/2/2003", "f"], error_line(NO_PERMISSION, -61, "f"),
            status=2, unprivileged=True, nodes=[File("f", mode=0o666)]),
        row("refused-folder-record", ["-a", "V", "d"], error_line(NO_PERMISSION, -61, "d"),
            status=2, unprivileged=True, nodes=[Dir("d", preset(), mode=0o755)]),
        # A file that may be written but not read: it is locked through a
        # descriptor opened for writing, but the record cannot be read to
        # merge into, so nothing is written.
        row("refused-unreadable-record", ["-a", "V", "f"], error_line(NO_PERMISSION, -61, "f"),
            status=2, unprivileged=True, nodes=[File("f", preset(), mode=0o622)]),
        row("refused-operand-run-goes-on", ["-t", "TEXT", "f", "g"],
            error_line(NO_PERMISSION, -61, "f"), status=2, unprivileged=True,
            nodes=[File("f", preset(), mode=0o644), File("g", preset(), mode=0o666)],
            records={"g": preset(type=b"TEXT")}),
    ]
    return table
