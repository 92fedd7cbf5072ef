"""Rows on file systems that refuse part of what is asked of them: read-only, or
without user attributes. Each case gets a file system of its own."""

from harness import Dir, File, NO_PERMISSION, error_line, not_found, preset, row, utc


def cases():
    def locked(path):
        return error_line("Volume is Locked.", -46, path)

    def refused(path):
        return error_line(NO_PERMISSION, -61, path)
    read_only = dict(mount="read-only", nodes=[File("f", preset()), File("g"), Dir("d", preset())])
    bare = dict(mount="no-user-attributes", nodes=[File("f"), Dir("d")])
    return [
        # Read-only: every change is refused, one line per operand, and the
        # run goes on to the next operand.
        row("read-only-codes-and-letters", ["-t", "TEXT", "-c", "ttxt", "-a", "VL", "f", "g", "d"],
            locked("f") + locked("g") + locked("d"), status=2, **read_only),
        row("read-only-dates", ["-d", "1/2/2003", "-m", "1/2/2003", "f", "d"],
            locked("f") + locked("d"), status=2, **read_only),
        row("read-only-mod-date-alone", ["-m", "1/2/2003", "g"], locked("g"), status=2, **read_only),
        row("read-only-run-goes-on", ["-a", "v", "f", "nofile", "g"],
            lambda b: locked("f") + not_found("nofile")(b) + locked("g"), status=2, **read_only),
        row("read-only-nothing-requested", ["f", "d"], **read_only),
        row("read-only-corrupt-record-read-first", ["-t", "TEXT", "f"],
            error_line("i/o Error (Bummers).", -36, "f"), status=2, mount="read-only",
            nodes=[File("f", preset()[:43])]),
        # No user attributes: whatever lives in the record is refused; the
        # modification date alone is the mtime, and is set.
        row("no-attributes-codes", ["-t", "TEXT", "-c", "ttxt", "f", "d"],
            refused("f") + refused("d"), status=2, **bare),
        row("no-attributes-letters", ["-a", "VL", "f", "d"], refused("f") + refused("d"), status=2,
            **bare),
        row("no-attributes-creation-date", ["-d", "1/2/2003", "f"], refused("f"), status=2, **bare),
        row("no-attributes-mod-date", ["-m", "1/2/2003", "f", "d"],
            mtimes={"f": utc(2003, 1, 2), "d": utc(2003, 1, 2)}, **bare),
        # That the record cannot be stored is settled before anything is
        # written: the mtime is left alone too.
        row("no-attributes-letters-and-mod-date", ["-a", "V", "-m", "1/2/2003", "f"], refused("f"),
            status=2, **bare),
        row("no-attributes-nothing-requested", ["f", "d"], **bare),
    ]
