"""Rows of the operands: paths that fail to resolve, the error line for each, and
the operand printed exactly as typed."""

import os

from harness import Dir, File, Link, error_line, not_found, record, row


def cases():
    table = [
        row("missing-file", ["-t", "TEXT", "nofile"], not_found("nofile"), status=2),
        row("missing-file-in-folder", ["-t", "TEXT", "d/nofile"], not_found("d/nofile"),
            status=2, nodes=[Dir("d")]),
        row("missing-folder", ["-t", "TEXT", "nodir/f"],
            error_line("Directory not found.", 2, "nodir/f"), status=2),
        row("file-as-folder", ["-t", "TEXT", "f/x"],
            error_line("A component of the path prefix is not a directory.", 20, "f/x"),
            status=2),
        row("file-with-trailing-slash", ["-t", "TEXT", "f/"],
            error_line("A component of the path prefix is not a directory.", 20, "f/"),
            status=2),
        row("link-loop", ["-t", "TEXT", "loop"],
            error_line("Too many symbolic links in pathnamne.", 40, "loop"), status=2,
            nodes=[Link("loop", "loop")]),
        row("link-loop-on-the-way", ["-t", "TEXT", "loop/f"],
            error_line("Too many symbolic links in pathnamne.", 40, "loop/f"), status=2,
            nodes=[Link("loop", "loop")]),
        row("name-too-long", ["-t", "TEXT", "n" * 256],
            error_line("Pathname is too long.", 36, "n" * 256), status=2),
        row("search-permission-denied", ["-t", "TEXT", "locked/f"],
            error_line("Search permission is denied on a component of the path name.", 13,
                       "locked/f"), status=2, unprivileged=True,
            nodes=[Dir("locked", mode=0o700), File("locked/f", mode=0o666)]),
        row("second-of-three-fails", ["-t", "TEXT", "f", "nofile", "g"], not_found("nofile"),
            status=2, nodes=[File("f"), File("g")],
            records={"f": record(type=b"TEXT"), "g": record(type=b"TEXT")}),
        row("every-operand-fails-in-order", ["-t", "TEXT", "no1", "nodir/f", "f/x"],
            lambda b: (not_found("no1")(b) + error_line("Directory not found.", 2, "nodir/f")
                       + error_line("A component of the path prefix is not a directory.", 20,
                                    "f/x")),
            status=2),
        row("same-operand-twice", ["-a", "V", "f", "f"], records={"f": record(display=0x4000)}),
        row("operands-may-start-with-dash", ["-t", "TEXT", "f", "-a", "-x"],
            not_found("-x"), status=2, nodes=[File("f"), File("-a")],
            records={"f": record(type=b"TEXT"), "-a": record(type=b"TEXT")}),
        row("folder-inside-folder", ["-t", "TEXT", "d/e"], nodes=[Dir("d"), Dir("d/e")],
            records={"d/e": record(type=b"TEXT")}),
        row("dot-dot-path", ["-t", "TEXT", "d/../f"], nodes=[Dir("d"), File("f")],
            records={"f": record(type=b"TEXT")}),
        row("dot-dot-path-shown-as-typed", ["-t", "TEXT", "d/../nofile", "./nofile"],
            lambda b: not_found("d/../nofile")(b) + not_found("./nofile")(b), status=2,
            nodes=[Dir("d")]),
        row("link-to-folder-followed", ["-t", "TEXT", "ld"], nodes=[Dir("d"), Link("ld", "d")],
            records={"d": record(type=b"TEXT")}),
        row("link-on-the-way", ["-t", "TEXT", "ld/f"],
            nodes=[Dir("d"), File("d/f"), Link("ld", "d")],
            records={"d/f": record(type=b"TEXT")}),
    ]
    # The operand is printed exactly as it was typed.
    for label, name in [("blanks", b" a b "), ("invalid-utf8", b"\xff\xfe"),
                        ("newline", b"x\ny"), ("carriage-return", b"x\r"),
                        ("percent", b"%d%s"), ("tab", b"a\tb"),
                        ("control-bytes", b"\x01\x1b[1m\x7f"), ("line-end", b"\r\n")]:
        table.append(row(f"operand-bytes-{label}", ["-t", "TEXT", name], not_found(name),
                         status=2))
    table.append(row("operand-bytes-changed", ["-t", "TEXT", b" a b ", b"\xff\xfe"],
                     nodes=[File(" a b "), File(os.fsdecode(b"\xff\xfe"))],
                     records={" a b ": record(type=b"TEXT"),
                              os.fsdecode(b"\xff\xfe"): record(type=b"TEXT")}))
    control = [os.fsdecode(name) for name in (b"x\ny", b"\r", b"\x01\x1b[1m\x7f")]
    table.append(row("operand-bytes-control-changed", ["-t", "TEXT", *control],
                     nodes=[File(name) for name in control],
                     records={name: record(type=b"TEXT") for name in control}))
    return table
