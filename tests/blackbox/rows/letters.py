"""Rows of the attribute letters of -a: the letters' bits as stored, merged into a
record as read, and a bad letter's message among the other output. Which bit
each letter names and how repeated and invalid letters resolve is the unit
tests' list (AttributeLettersTest.cpp)."""

from harness import (BAD_DATE, BAD_LETTER, LETTERS, NAMED_DISPLAY, PRESET_FIELDS, UNNAMED_DISPLAY, File,
                     invalid_argument, letter_bits, lettered, not_found, preset, record, row)


def cases():
    unlocked, locked = PRESET_FIELDS["flags"], PRESET_FIELDS["flags"] | LETTERS["L"][1]
    idle, busy = PRESET_FIELDS["extended_flags"], PRESET_FIELDS["extended_flags"] | LETTERS["Z"][1]

    def busy_row(name, value, before, after):
        # Where Z and z do not exist, each prints the message and the busy
        # bit stays as it was.
        def out(b):
            return b"" if b.busy_letters else BAD_LETTER * sum(value.count(c) for c in "Zz")

        def records(b):
            return {"f": preset(extended_flags=after if b.busy_letters else before)}
        return row(name, ["-a", value, "f"], out,
                   nodes=[File("f", preset(extended_flags=before))], records=records)

    return [
        row("all-uppercase", ["-a", "ABCDEIMNSTV", "f"], nodes=[File("f", preset(display=0))],
            records={"f": preset(display=NAMED_DISPLAY)}),
        row("all-lowercase-keeps-unnamed-bits", ["-a", "abcdeimnstv", "f"],
            nodes=[File("f", preset(display=0xFFFF))],
            records={"f": preset(display=UNNAMED_DISPLAY)}),
        row("all-letters-on-fresh-file", ["-a", "ABCDEIMNSTV", "f"],
            records={"f": record(display=NAMED_DISPLAY)}),
        row("clear-and-set-ends-cleared", ["-a", "vV", "f"],
            nodes=[File("f", preset(display=letter_bits("V")))], records={"f": preset(display=0)}),
        row("clear-wins-across-options", ["-a", "V", "-a", "v", "f"],
            nodes=[File("f", preset(display=letter_bits("V")))], records={"f": preset(display=0)}),
        row("masks-accumulate", ["-a", "V", "-a", "d", "f"],
            nodes=[File("f", preset(display=letter_bits("D")))],
            records={"f": preset(display=letter_bits("V"))}),
        row("lock", ["-a", "L", "f"], nodes=[File("f", preset(flags=unlocked))],
            records={"f": preset(flags=locked)}),
        row("unlock", ["-a", "l", "f"], nodes=[File("f", preset(flags=locked))],
            records={"f": preset(flags=unlocked)}),
        row("lock-last-wins-across-options", ["-a", "L", "-a", "l", "f"],
            nodes=[File("f", preset(flags=locked))], records={"f": preset(flags=unlocked)}),
        row("lock-kept-by-later-option", ["-a", "L", "-a", "V", "f"],
            records={"f": lettered("LV")}),
        busy_row("busy", "Z", idle, busy),
        busy_row("not-busy", "z", busy, idle),
        row("busy-with-invisible", ["-a", "VZ", "f"],
            lambda b: b"" if b.busy_letters else BAD_LETTER,
            records=lambda b: {"f": lettered("VZ" if b.busy_letters else "V")}),
        # The message has no line end: it runs on into whatever comes next.
        row("bad-letter-between-good", ["-a", "VxD", "f"], BAD_LETTER,
            records={"f": lettered("VD")}),
        row("bad-letter-runs-into-error-line", ["-a", "xV", "f", "nofile"],
            lambda b: BAD_LETTER + not_found("nofile")(b), status=2,
            records={"f": lettered("V")}),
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
            nodes=[File("f", preset(display=letter_bits("V")))], records={"f": preset(display=0)}),
    ]
