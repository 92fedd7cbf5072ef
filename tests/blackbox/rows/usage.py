"""Rows of the usage text: no operand, -h, and unrecognised options or letters before it."""

from harness import BAD_LETTER, invalid_argument, row, usage, with_link_option


def cases():
    table = [
        row("no-argument", [], usage, status=1),
        row("help", ["-h"], usage),
        row("help-word", ["-help"], usage),
        row("help-stops-before-operands", ["-a", "V", "-t", "TEXT", "-h", "f"], usage),
        row("options-without-operand", ["-t", "TEXT"], usage, status=1),
        row("value-like-option-without-operand", ["-type", "TEXT"], usage, status=1),
        row("lone-link-option", ["-P"],
            with_link_option(usage, "-P"), status=1),
        row("unknown-last-has-empty-value", ["-x"], invalid_argument("-x"), status=1),
        row("unknown-last-after-options", ["-t", "TEXT", "-x"],
            invalid_argument("-x"), status=1),
        row("unknown-before-operand-touches-nothing", ["-t", "TEXT", "-x", "f"],
            invalid_argument("-x", "f"), status=1),
        row("bad-letter-runs-into-usage", ["-a", "x"], lambda b: BAD_LETTER + b.usage,
            status=1),
        row("bad-letter-then-help", ["-a", "Vx", "-h", "f"],
            lambda b: BAD_LETTER + b.usage),
    ]
    # Which words are unrecognised options is the unit tests' list
    # (OptionsTest.cpp); the rows above show the whole output for one.
    return table
