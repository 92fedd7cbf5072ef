"""Rows of the attribute letters of -a: each letter's bit, and how repeated and
invalid letters resolve."""

from harness import BAD_DATE, BAD_LETTER, File, invalid_argument, not_found, preset, record, row


LETTER_BITS = {"A": 0x8000, "B": 0x2000, "C": 0x0400, "D": 0x0001, "E": 0x0010,
               "I": 0x0100, "M": 0x0040, "N": 0x0080, "S": 0x1000, "T": 0x0800,
               "V": 0x4000}
NAMED_BITS = 0xFDD1
UNNAMED_BITS = 0x022E


def cases():
    table = []
    for letter, bit in LETTER_BITS.items():
        table.append(row(f"set-{letter}", ["-a", letter, "f"],
                         nodes=[File("f", preset(display=0))],
                         records={"f": preset(display=bit)}))
        table.append(row(f"clear-{letter.lower()}", ["-a", letter.lower(), "f"],
                         nodes=[File("f", preset(display=0xFFFF))],
                         records={"f": preset(display=0xFFFF & ~bit)}))
    unlocked, locked = 0xA5C2, 0xA5C3
    idle, busy = 0x6D3F, 0x6DBF

    def busy_row(name, value, before, after):
        # Where Z and z do not exist, each prints the message and the busy
        # bit stays as it was.
        def out(b):
            return b"" if b.busy_letters else BAD_LETTER * sum(value.count(c) for c in "Zz")

        def records(b):
            return {"f": preset(extended_flags=after if b.busy_letters else before)}
        return row(name, ["-a", value, "f"], out,
                   nodes=[File("f", preset(extended_flags=before))], records=records)

    table += [
        row("all-uppercase", ["-a", "ABCDEIMNSTV", "f"], nodes=[File("f", preset(display=0))],
            records={"f": preset(display=NAMED_BITS)}),
        row("all-lowercase-keeps-unnamed-bits", ["-a", "abcdeimnstv", "f"],
            nodes=[File("f", preset(display=0xFFFF))],
            records={"f": preset(display=UNNAMED_BITS)}),
        row("all-letters-on-fresh-file", ["-a", "ABCDEIMNSTV", "f"],
            records={"f": record(display=NAMED_BITS)}),
        row("set-and-clear-ends-cleared", ["-a", "Vv", "f"],
            records={"f": record()}),
        row("clear-and-set-ends-cleared", ["-a", "vV", "f"],
            nodes=[File("f", preset(display=0x4000))], records={"f": preset(display=0)}),
        row("clear-wins-across-options", ["-a", "V", "-a", "v", "f"],
            nodes=[File("f", preset(display=0x4000))], records={"f": preset(display=0)}),
        row("masks-accumulate", ["-a", "V", "-a", "d", "f"],
            nodes=[File("f", preset(display=0x0001))], records={"f": preset(display=0x4000)}),
        row("repeated-letter", ["-a", "VV", "f"], records={"f": record(display=0x4000)}),
        row("lock", ["-a", "L", "f"], nodes=[File("f", preset(flags=unlocked))],
            records={"f": preset(flags=locked)}),
        row("unlock", ["-a", "l", "f"], nodes=[File("f", preset(flags=locked))],
            records={"f": preset(flags=unlocked)}),
        row("lock-last-wins-l", ["-a", "Ll", "f"], nodes=[File("f", preset(flags=locked))],
            records={"f": preset(flags=unlocked)}),
        row("lock-last-wins-L", ["-a", "lL", "f"], nodes=[File("f", preset(flags=unlocked))],
            records={"f": preset(flags=locked)}),
        row("lock-last-wins-across-options", ["-a", "L", "-a", "l", "f"],
            nodes=[File("f", preset(flags=locked))], records={"f": preset(flags=unlocked)}),
        row("lock-kept-by-later-option", ["-a", "L", "-a", "V", "f"],
            records={"f": record(flags=0x0001, display=0x4000)}),
        busy_row("busy", "Z", idle, busy),
        busy_row("not-busy", "z", busy, idle),
        busy_row("busy-last-wins-z", "Zz", busy, idle),
        busy_row("busy-last-wins-Z", "zZ", idle, busy),
        row("busy-with-invisible", ["-a", "VZ", "f"],
            lambda b: b"" if b.busy_letters else BAD_LETTER,
            records=lambda b: {"f": record(display=0x4000,
                                           extended_flags=0x0080 if b.busy_letters else 0)}),
        # The message has no line end: it runs on into whatever comes next.
        row("bad-letter-between-good", ["-a", "VxD", "f"], BAD_LETTER,
            records={"f": record(display=0x4001)}),
        row("two-bad-letters", ["-a", "Vx1", "f"], BAD_LETTER * 2,
            records={"f": record(display=0x4000)}),
        row("bad-utf8-letter-once-per-byte", ["-a", "\u00e9", "f"], BAD_LETTER * 2,
            records={"f": record()}),
        row("bad-blank-letter", ["-a", "V D", "f"], BAD_LETTER,
            records={"f": record(display=0x4001)}),
        row("bad-letter-runs-into-error-line", ["-a", "xV", "f", "nofile"],
            lambda b: BAD_LETTER + not_found("nofile")(b), status=2,
            records={"f": record(display=0x4000)}),
        row("bad-letter-runs-into-date-error", ["-a", "x", "-d", "12/25", "f"],
            BAD_LETTER + BAD_DATE, status=2),
        row("bad-letter-runs-into-invalid-argument", ["-a", "x", "-x", "f"],
            lambda b: BAD_LETTER + invalid_argument("-x", "f")(b), status=1),
        # -a with nothing valid still writes the flags back as read.
        row("empty-value-writes-back", ["-a", "", "f"], nodes=[File("f", preset())],
            records={"f": preset()}),
        row("empty-value-creates-zero-record", ["-a", "", "f"], records={"f": record()}),
        row("only-bad-letters-still-write", ["-a", "?", "f"], BAD_LETTER,
            records={"f": record()}),
        row("lock-alone-keeps-display", ["-a", "L", "f"], nodes=[File("f", preset())],
            records={"f": preset(flags=locked)}),
        # The longest value that one argument can carry: 128 KiB with its
        # terminating zero byte.
        row("longest-value-all-bad", ["-a", "?" * 131_071, "f"], BAD_LETTER * 131_071,
            records={"f": record()}),
        row("longest-value-ends-cleared", ["-a", "V" * 65_535 + "v" * 65_536, "f"],
            nodes=[File("f", preset(display=0x4000))], records={"f": preset(display=0)}),
    ]
    return table
