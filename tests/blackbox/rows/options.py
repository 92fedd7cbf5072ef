"""Rows of the options: the codes of -t and -c, how option words are read, where the
operands start, and -P on a final symbolic link."""

from harness import (Dir, File, Link, NO_PERMISSION, error_line, if_link_option, not_found, record,
                     row, usage, utc, with_link_option)


LINKED = [File("target"), Link("link", "target")]


def cases():
    # Which four bytes a value gives is the unit tests' list (OptionsTest.cpp,
    # FourCharCode); here each option stores a code in its own field, a short
    # one zero-filled at its end, high bytes as they are.
    table = []
    for option, fieldname in (("-t", "type"), ("-c", "creator")):
        table.append(row(f"last{option}-wins", [option, "AAAA", option, "BBBB", "f"],
                         records={"f": record(**{fieldname: b"BBBB"})}))
    table += [
        row("code-t-AB", ["-t", "AB", "f"], records={"f": record(type=b"AB\0\0")}),
        row("code-c-80fffe81", ["-c", b"\x80\xff\xfe\x81", "f"],
            records={"f": record(creator=b"\x80\xff\xfe\x81")}),
        # A value written onto the option word is ignored; the next argument
        # is the value.
        row("value-glued-to-option-ignored", ["-tTEXT", "CODE", "f"],
            records={"f": record(type=b"CODE")}),
        row("value-glued-takes-operand", ["-tTEXT", "f"], usage, status=1),
        row("option-word-by-second-char", ["-type", "TEXT", "-creator", "CRTR", "f"],
            records={"f": record(type=b"TEXT", creator=b"CRTR")}),
        # Each option standing last is the unit tests' list.
        row("value-option-standing-last-t", ["-t"], usage, status=1),
        row("help-after-first-operand-is-operand", ["-a", "V", "f", "-h"],
            nodes=[File("f"), File("-h")],
            records={"f": record(display=0x4000), "-h": record(display=0x4000)}),
        row("help-after-first-operand-missing", ["-a", "V", "f", "-h"],
            not_found("-h"), status=2, records={"f": record(display=0x4000)}),
        row("empty-operand", [""], not_found(""), status=2),
        row("empty-operand-after-options", ["-t", "TEXT", "", "f"], not_found(""),
            status=2, records={"f": record(type=b"TEXT")}),
        # With no option the request is all zero: nothing is written, not even
        # an empty record, but the path is still resolved.
        row("operands-only", ["f", "d"], nodes=[File("f"), Dir("d")]),
        row("operands-only-missing", ["f", "nofile"], not_found("nofile"), status=2),
        # A final symbolic link: followed, or the link itself with -P.
        row("link-followed", ["-t", "TEXT", "-m", "1/2/2003", "link"], nodes=LINKED,
            records={"target": record(type=b"TEXT")}, mtimes={"target": utc(2003, 1, 2)}),
        row("link-itself-mtime", ["-P", "-m", "1/2/2003", "link"],
            with_link_option(b"", "-P", "-m"), status=if_link_option(0, 1), nodes=LINKED,
            mtimes=if_link_option({"link": utc(2003, 1, 2)}, {})),
        row("link-option-twice", ["-P", "-P", "-m", "1/2/2003", "link"],
            with_link_option(b"", "-P", "-P"), status=if_link_option(0, 1), nodes=LINKED,
            mtimes=if_link_option({"link": utc(2003, 1, 2)}, {})),
        row("link-option-word", ["-Pq", "-m", "1/2/2003", "link"],
            with_link_option(b"", "-Pq", "-m"), status=if_link_option(0, 1), nodes=LINKED,
            mtimes=if_link_option({"link": utc(2003, 1, 2)}, {})),
        # Linux keeps no user attribute on a link: codes fail, and neither the
        # link's mtime nor the target changes.
        row("link-itself-codes-refused", ["-P", "-t", "TEXT", "-m", "1/2/2003", "link"],
            with_link_option(error_line(NO_PERMISSION, -61, "link"), "-P", "-t"),
            status=if_link_option(2, 1), nodes=LINKED),
        row("link-itself-dangling", ["-P", "-m", "1/2/2003", "dangling"],
            with_link_option(b"", "-P", "-m"), status=if_link_option(0, 1),
            nodes=[Link("dangling", "nothing")],
            mtimes=if_link_option({"dangling": utc(2003, 1, 2)}, {})),
        row("link-dangling-followed", ["-m", "1/2/2003", "dangling"],
            not_found("dangling"), status=2, nodes=[Link("dangling", "nothing")]),
    ]
    return table
