"""Black-box tests of VornikShow, the reader of catalog records, and of the
way back from its output into Vornik.

Groups:
    show.command    usage, options, exit statuses and error lines
    show.values     the block and each single value, byte for byte
    show.roundtrip  Vornik -t "$(VornikShow -t f)" -c ... -a ... -d ... -m ... g
                    gives g the codes, letters and dates of f
    show.list       -l and -0 with names that hold blanks, newlines and a
                    leading "-"; a node without a record told apart from one
                    of zeros
    show.walk       -R over a tree with symbolic links, which are not followed
    show.script     --script byte for byte, and run with sh on copies that
                    lost their records: every record and mtime comes back, or
                    what cannot is reported with status 2
    show.date       --date says what Vornik -m stores for the same text, or
                    refuses it as Vornik does
    show.output     a standard output that cannot be written fails the run
    show.copies     save, copy with a tool that drops the records, check,
                    repair, check again
    show.locales    a script read by shells in locales made to turn its
                    quoting inside out
    show.tree       trees deep, changing under the walk, dated at the
                    record's ends, and a zone that would block

The rows are harness.py's: golden bytes per stream, a fresh folder per case,
and every fixture node must be left exactly as it was (VornikShow only
reads).
"""

import os
import random
import re
import shutil
import subprocess
import threading
import time
from dataclasses import dataclass

import harness
from harness import (LETTERS, NAMED_DISPLAY, UNNAMED_DISPLAY, Case, Check, Dir, File, Link, Node, Run,
                     environment, instant, letter_bits, letter_fields, lettered, preset, record, stamp,
                     temporary_folder, utc)


def problem(path, message):
    """VornikShow's own line on standard error for path."""
    return b"VornikShow: " + os.fsencode(path) + b": " + message.encode() + b"\n"


def not_found(path):
    return problem(path, "No such file or directory")


NO_RECORD = "no catalog record"
NOT_OURS = "the attribute user.vornik.catalog holds no catalog record that this VornikShow reads"

ZERO_CODE = b"\0\0\0\0"


# ---------------------------------------------------------------------------
# Expected output.

def show_usage(b):
    letters = " ".join(b.letters)
    return ("Usage: VornikShow [-a | -c | -d | -m | -t | -l | --script] [-0] [-R] file...\n"
            "       VornikShow [-a | -c | -d | -m | -t | -l | --script] [-0] [-R] --files0-from=FILE\n"
            "       VornikShow --script --as NEW OLD\n"
            "       VornikShow --check [-v] FILE\n"
            "       VornikShow --date TEXT\n"
            "       VornikShow -h | --version\n"
            "Shows the catalog record of each file, every value as Vornik accepts it.\n"
            f"    -a           attributes only: {letters}, uppercase = set\n"
            "    -c           creator code only\n"
            "    -d           creation date only (mm/dd/yyyy hh:mm:ss AM|PM, local time)\n"
            "    -m           modification date only\n"
            "    -t           type code only\n"
            "    -l           one line per file: type creator attributes created modified file\n"
            "    --script     a sh script of Vornik commands that gives each file its record back\n"
            "    --as NEW     with --script: the script gives NEW the record of the one file given\n"
            "    --check      how the files named by FILE, a script of --script, differ from it\n"
            "    -v           with --check: a line for each file that matches too\n"
            "    --files0-from=FILE  the files to show, each ended by a zero byte (FILE - for standard input)\n"
            "    -0           end each file's output with a zero byte instead of a newline\n"
            "    -R           walk the folders given, never following a symbolic link inside\n"
            "    --date TEXT  how Vornik reads the date TEXT, in local and universal time\n"
            "    -h           print this text\n"
            "    --version    print the version\n").encode()


TWO_MODES = "only one of -a, -c, -d, -m, -t, -l, --script and --check may be given"


def refused(message):
    """A usage error: the message, then the usage, on standard error."""
    return lambda b: f"VornikShow: {message}\n".encode() + show_usage(b)


def letters(text, busy=False):
    """Twelve letters, and the busy letter where the build has one."""
    return lambda b: (text + ("Z" if busy else "z") * b.busy_letters).encode()


def line(value):
    """One value on its own line; value may be a function of the build."""
    return lambda b: harness.pick(value, b) + b"\n"


def block(path, type_, creator, attributes, created, modified):
    """One operand's block; attributes may be a function of the build."""
    def expected(b):
        shown = harness.pick(attributes, b)
        return (path.encode() + b"\n"
                + b"  type:        " + type_ + b"\n"
                + b"  creator:     " + creator + b"\n"
                + b"  attributes:  " + shown + b"\n"
                + b"  created:     " + created.encode() + b"\n"
                + b"  modified:    " + modified.encode() + b"\n")
    return expected


def joined(*parts):
    """Blocks and lines of several operands, in order; blocks are parted by
    an empty line."""
    def expected(b):
        return b"\n".join(harness.pick(part, b) for part in parts)
    return expected


class Matches:
    """An expectation met by any output that the pattern matches whole."""

    def __init__(self, pattern):
        self.pattern = re.compile(pattern)

    def __eq__(self, actual):
        return self.pattern.fullmatch(actual) is not None

    def __ne__(self, actual):
        return not self.__eq__(actual)

    def __repr__(self):
        return f"Matches({self.pattern.pattern!r})"


DATE = rb"\d\d/\d\d/\d{4} \d\d:\d\d:\d\d [AP]M"

# Modification dates of the fixture's first and second node (harness.node_times).
FIRST_MTIME = "01/10/2008 09:20:00 PM"
SECOND_MTIME = "01/11/2008 09:20:00 PM"

CHRISTMAS = stamp(utc(2007, 12, 25, 22, 30))
FULL = record(flags=1, created=CHRISTMAS, type=b"TEXT", creator=b"ttxt", display=0x4000,
              extended_flags=0x0080)
# FULL without the busy bit: a record that every build's script carries whole.
PLAIN = record(flags=1, created=CHRISTMAS, type=b"TEXT", creator=b"ttxt", display=0x4000)


def row(name, args, out=b"", err=b"", status=0, *, nodes=None, tz="UTC"):
    return Case(name, [Run(args, out, err, status)],
                nodes if nodes is not None else [File("f", FULL)], tz=tz)


# ---------------------------------------------------------------------------
# command

def command_cases():
    cases = [
        row("no-argument", [], err=refused("no file given"), status=1),
        row("help", ["-h"], show_usage),
        row("help-long", ["--help"], show_usage),
        row("help-ends-before-operands", ["-h", "nofile"], show_usage),
        row("version", ["--version"], lambda b: f"VornikShow {b.version} ({b.name} build)\n".encode()),
        row("option-without-operand", ["-t"], err=refused("no file given"), status=1),
        row("end-of-options-without-operand", ["-t", "--"], err=refused("no file given"), status=1),
        row("two-field-options", ["-t", "-c", "f"], err=refused(TWO_MODES), status=1),
        row("list-and-field", ["-l", "-a", "f"], err=refused(TWO_MODES), status=1),
        row("script-and-list", ["--script", "-l", "f"], err=refused(TWO_MODES), status=1),
        row("same-field-option-twice", ["-t", "-t", "f"], b"TEXT\n"),
        # A script is text for sh, which a zero byte would cut.
        row("script-with-nul", ["-0", "--script", "f"],
            err=refused("-0 does not go with --script"), status=1),
        # --date stands alone: one text, no file, no other option.
        *[row(f"date-not-alone {' '.join(args)}", args,
              err=refused("--date takes one date text and nothing else"), status=1)
          for args in (["--date"], ["--date", "1/2/2003", "f"], ["-l", "--date", "1/2/2003"])],
        # After "--" and after the first operand, every argument is an operand.
        row("end-of-options", ["-t", "--", "-x"], b"TEXT\n",
            nodes=[File("-x", FULL)]),
        row("option-after-operand-is-operand", ["-t", "f", "-c"], b"TEXT\n\n",
            err=not_found("-c"), status=2),
        row("lone-dash-is-operand", ["-t", "-"], b"\n", err=not_found("-"), status=2),
        # Errors: Vornik's line for the operand as typed, on standard error;
        # the run goes on and ends with status 2.
        row("missing-file", ["nofile"], err=not_found("nofile"), status=2),
        row("missing-file-value", ["-d", "nofile"], b"\n", err=not_found("nofile"), status=2),
        # A value's line is its file's: a failing file keeps an empty one.
        row("missing-between-good", ["-t", "f", "nofile", "g"], b"TEXT\n\nCODE\n",
            err=not_found("nofile"), status=2,
            nodes=[File("f", FULL), File("g", record(type=b"CODE"))]),
        row("missing-folder", ["nodir/f"], err=not_found("nodir/f"), status=2),
        row("file-as-folder", ["f/x"], err=problem("f/x", "Not a directory"), status=2),
        row("every-operand-fails-in-order", ["-a", "no1", "f/x", "nodir/f"], b"\n\n\n",
            err=not_found("no1") + problem("f/x", "Not a directory") + not_found("nodir/f"),
            status=2),
        # Options bundle, long ones may be abbreviated.
        row("bundled", ["-lR0", "f"], lambda b: list_line(b"TEXT", b"ttxt", FULL_LETTERS, ISO_CHRISTMAS,
                                                          0, "f", b"\0")(b)),
        row("abbreviated", ["--scr", "--as", "g", "f"], Matches(rb"(?s)#!/bin/sh\n.*'g' \|\| vornik_status=2\n.*"),
            nodes=[File("f", PLAIN)]),
        row("two-modes-bundled", ["-tc", "f"], err=refused(TWO_MODES), status=1),
        row("check-takes-one-script", ["--check", "a", "b"],
            err=refused("--check takes one script and no other option but -v"), status=1),
        row("as-with-one-file", ["--script", "--as", "g", "f", "h"],
            err=refused("--as NEW goes with --script and one file alone: --script --as NEW OLD"), status=1),
        row("verbose-alone", ["-v", "f"], err=refused("-v goes with --check alone"), status=1),
        row("names-and-operands", ["--files0-from=x", "f"],
            err=refused("no file may be given with --files0-from"), status=1),
        row("value-missing", ["--as"], err=refused("a value is missing after --as"), status=1),
        row("block-after-error", ["nofile", "f"],
            block("f", b"TEXT", b"ttxt", letters("abcdeimnLstV", busy=True),
                  "12/25/2007 10:30:00 PM", FIRST_MTIME),
            err=not_found("nofile"), status=2),
        row("operand-bytes-as-typed", ["-t", " a b%s"], b"\n", err=not_found(" a b%s"), status=2),
    ]
    # Which attributes are no record of ours is the unit tests' list
    # (LinuxReaderTest.cpp); its line for one.
    cases.append(row("record-not-ours-short", ["f"], err=problem("f", NOT_OURS), status=2,
                     nodes=[File("f", preset()[:43])]))
    for word, named in [("-x", "-x"), ("-T", "-T"), ("-type", "-y"), ("-P", "-P"),
                        ("--v", "--v"), ("--nosuch", "--nosuch"), ("--nosuch=3", "--nosuch=3")]:
        cases.append(row(f"unknown-option {word}", [word, "f"],
                         err=refused(f"unknown option {named}"), status=1))
    # A long option that takes no value, given one, by its whole name or a
    # prefix of it: named whole, never as the letter of a short option.
    for word, named in [("--version=2", "--version"), ("--scr=1", "--script"), ("--verbose=x", "--verbose")]:
        cases.append(row(f"no-value {word}", [word, "f"], err=refused(f"{named} takes no value"), status=1))
    return cases


# ---------------------------------------------------------------------------
# values

# How each code and each date is written is the unit tests' list
# (ShowFormatTest.cpp); the rows take one of each through the program: a
# code escaped in a value of its own line, a creation date and a
# modification date (its fraction dropped) in a zone.
def values_cases():
    with_rest = preset(created=CHRISTMAS)
    cases = [
        row("block", ["f"], block("f", b"TEXT", b"ttxt", letters("abcdeimnLstV", busy=True),
                                  "12/25/2007 10:30:00 PM", FIRST_MTIME)),
        # The preset's other bits (node flags, the unnamed display flags, the
        # extended flags but busy) show nowhere.
        row("block-of-distinct-bytes", ["f"],
            block("f", b"1234", b"5678", letters("AbcdeimnlsTv"), "12/25/2007 10:30:00 PM",
                  FIRST_MTIME), nodes=[File("f", with_rest)]),
        row("block-of-folder", ["d"],
            block("d", b"fold", b"MACS", letters("abCdeimnlstV"), "12/25/2007 10:30:00 PM",
                  FIRST_MTIME),
            nodes=[Dir("d", record(type=b"fold", creator=b"MACS", display=0x4400,
                                   created=CHRISTMAS))]),
        row("blocks-parted-by-empty-line", ["f", "g"],
            joined(block("f", b"TEXT", b"ttxt", letters("abcdeimnLstV", busy=True),
                         "12/25/2007 10:30:00 PM", FIRST_MTIME),
                   block("g", b"1234", b"5678", letters("AbcdeimnlsTv"),
                         "12/25/2007 10:30:00 PM", SECOND_MTIME)),
            nodes=[File("f", FULL), File("g", with_rest)]),
        row("link-followed", ["-t", "link"], b"TEXT\n",
            nodes=[File("target", FULL), Link("link", "target")]),
        row("all-letters-set", ["-a", "f"], line(letters("ABCDEIMNLSTV", busy=True)),
            nodes=[File("f", preset(flags=0xFFFF, display=0xFFFF, extended_flags=0xFFFF))]),
        row("all-letters-clear", ["-a", "f"], line(letters("abcdeimnlstv")),
            nodes=[File("f", preset(flags=0xFFFE, display=UNNAMED_DISPLAY, extended_flags=0xFF7F))]),
        # A file without a record has no value of the record's: an empty
        # line, and why on standard error, as getfattr -n says so.
        *[row(f"no-record{option}", [option, "f", "g"], b"\nTEXT\n" if option == "-t" else Matches(rb"\n.+\n"),
              err=problem("f", NO_RECORD), status=2, nodes=[File("f"), File("g", FULL)])
          for option in ("-t", "-c", "-a", "-d")],
        row("no-record-mtime", ["-m", "f"], FIRST_MTIME.encode() + b"\n", nodes=[File("f")]),
        row("creation-date-not-given", ["-d", "f"], b"none\n", nodes=[File("f", record(type=b"TEXT"))]),
        row("fields-one-line-per-operand", ["-m", "f", "g"],
            f"{FIRST_MTIME}\n{SECOND_MTIME}\n".encode(), nodes=[File("f"), File("g")]),
    ]
    # Each field option alone.
    for option, value in [("-t", b"TEXT"), ("-c", b"ttxt"),
                          ("-a", letters("abcdeimnLstV", busy=True)),
                          ("-d", b"12/25/2007 10:30:00 PM"), ("-m", FIRST_MTIME.encode())]:
        cases.append(row(f"field{option}", [option, "f"], line(value)))
    cases += [
        row("creator-escaped", ["-c", "f"], b"\\x80\\xff\\\\\\x0a\n",
            nodes=[File("f", record(creator=b"\x80\xff\\\n"))]),
        row("created America/New_York 07/04/2020 12:00:00 PM", ["-d", "f"],
            b"07/04/2020 12:00:00 PM\n", tz="America/New_York",
            nodes=[File("f", record(created=stamp(1593878400)))]),
        row("modified Australia/Sydney 07/04/2020 12:00:00 PM", ["-m", "f"],
            b"07/04/2020 12:00:00 PM\n", tz="Australia/Sydney",
            nodes=[Node("f", "file", mtime_ns=1593828000 * 10**9 + 999_999_999)]),
    ]
    return cases


# ---------------------------------------------------------------------------
# roundtrip

PRINTABLE_CODES = [b"TEXT", b"a b ", b"    ", b" !#$", b"%s%d", b"-abc", b"'\"`\\",
                   b"~}|{", b"(*)?", b"ABC\0", ZERO_CODE, b"[;]&", b"<=>@", b"^_,.",
                   b"1 2/"]
ZONES = ["America/New_York", "Australia/Sydney", "UTC", "Europe/Berlin"]


def record_with(letters_set, type_, creator, created, rest):
    """A record with exactly the named letters set; rest holds the flag
    fields whose other bits (no letter names them) stay as they are."""
    return preset(**letter_fields(letters_set, rest), type=type_, creator=creator, created=created)


def trips():
    """(name, zone, f's record, f's mtime, g's record): every letter set on f
    and clear on g and the other way round, printable codes with blanks and
    punctuation, dates in summer and winter of zones with daylight-saving
    time."""
    generator = random.Random(4)
    codes = PRINTABLE_CODES + [bytes(generator.randrange(0x20, 0x7F) for _ in range(4))
                               for _ in range(6)]
    letter_sets = [set(LETTERS), set()] + [{letter} for letter in LETTERS]
    source_rest = dict(flags=0x0000, display=0x0000, extended_flags=0x0000)
    target_rest = dict(flags=0xA5C2, display=0x8A2E, extended_flags=0x6D3F)
    result = []
    for i, chosen in enumerate(letter_sets):
        zone = ZONES[i % len(ZONES)]
        summer, winter = (7, 1) if i % 2 == 0 else (1, 7)
        created = stamp(instant(zone, 1990 + i, summer, 3 + i, (5 * i + 3) % 24, 7 * i % 60,
                                11 * i % 60))
        mtime = instant(zone, 2001 + i, winter, 10 + i, (3 * i + 1) % 24, 13 * i % 60,
                        17 * i % 60)
        source = record_with(chosen, codes[2 * i % len(codes)], codes[(2 * i + 1) % len(codes)],
                             created, source_rest)
        target = record_with(set(LETTERS) - chosen, b"gggg", b"hhhh", stamp(utc(1950, 2, 3)),
                             target_rest)
        name = "".join(sorted(chosen)) or "none"
        result.append((f"letters-{name}", zone, source, mtime, target))
    return result


def fields_of(value):
    fields = dict(zip(harness.RECORD_FIELDS, harness.RECORD_LAYOUT.unpack(value)))
    return {"type": fields["type"], "creator": fields["creator"],
            "letters": fields["display"] & NAMED_DISPLAY,
            "locked": fields["flags"] & LETTERS["L"][1],
            "busy": fields["extended_flags"] & LETTERS["Z"][1],
            "created": fields["created_high"] << 32 | fields["created_low"]}


def run_trip(setup, trip):
    build, show_prefix, vornik_prefix = setup.build, setup.show, setup.vornik
    name, zone, source, mtime, target = trip
    with temporary_folder("show") as root:
        nodes = [Node("f", "file", record=source, mtime_ns=mtime * 10**9 + 250_000_000),
                 File("g", target)]
        harness.make_fixture(root, nodes)
        failures = []
        arguments = []
        for option in ("-t", "-c", "-a", "-d", "-m"):
            shown = harness.run_program(show_prefix + [option.encode(), b"f"], root, zone)
            if shown.returncode != 0 or shown.stderr:
                failures.append(f"VornikShow {option} f: status {shown.returncode}, "
                                f"stderr {shown.stderr!r}")
            # What "$(...)" makes of the output: trailing newlines dropped.
            arguments += [option.encode(), shown.stdout.rstrip(b"\n")]
        changed = harness.run_program(vornik_prefix + arguments + [b"g"], root, zone)
        if changed.returncode != 0 or changed.stdout or changed.stderr:
            failures.append(f"Vornik {arguments!r} g: status {changed.returncode}, "
                            f"stdout {changed.stdout!r}, stderr {changed.stderr!r}")
        want, got = fields_of(source), fields_of(harness.read_record(os.path.join(root, "g")))
        if not build.busy_letters:  # no busy letter: g keeps its own bit
            want["busy"] = fields_of(target)["busy"]
        for field in want:
            if want[field] != got[field]:
                failures.append(harness.show(f"g's {field} (values {arguments!r})",
                                          want[field], got[field]))
        g_mtime = os.lstat(os.path.join(root, "g")).st_mtime_ns
        if g_mtime != mtime * 10**9:
            failures.append(harness.show("g's mtime (ns)", mtime * 10**9, g_mtime))
        if harness.read_record(os.path.join(root, "f")) != source:
            failures.append("f's record changed")
        return failures


# ---------------------------------------------------------------------------
# list: -l, -0, and a node without a record told apart

def iso(moment):
    """An instant (seconds since 1970) as the list writes it."""
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(moment)).encode()


def fixture_mtime(index):
    """The mtime, to the second, of the fixture's index-th node."""
    return harness.node_times(index)[1] // 10**9


ISO_CHRISTMAS = iso(utc(2007, 12, 25, 22, 30))
FULL_LETTERS = letters("abcdeimnLstV", busy=True)
CLEAR_LETTERS = letters("abcdeimnlstv")
# A creation date that was never set: "-", or the birth time the file system keeps.
UNSET_ISO = rb"(-|\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"


def list_line(type_, creator, shown, created, index, name, end=b"\n"):
    """One line of the list for the fixture's index-th node."""
    return lambda b: b" ".join([type_, creator, harness.pick(shown, b), created,
                                iso(fixture_mtime(index)), os.fsencode(name)]) + end


def joined_bytes(*parts):
    return lambda b: b"".join(harness.pick(part, b) for part in parts)


# Codes as stored, and as a column of the list (ShowFormatTest.cpp has each
# code's column): a blank escaped, no code, and the one-byte code "-".
LIST_CODES = [
    (b"a b ", b"a\\x20b\\x20"),
    (ZERO_CODE, b"-"),
    (b"-\0\0\0", b"\\x2d"),
]

# Names that a list must keep whole: blanks, a newline, a leading "-", a
# backslash, an escape sequence.
ODD_NAMES = ["f", "a b", "x\ny", "-dash", "b\\s", "\x1b[31mred"]
# As the list writes them without -0: control bytes and backslashes escaped.
ODD_SHOWN = ["f", "a b", "x\\012y", "-dash", "b\\\\s", "\\033[31mred"]


def list_cases():
    odd = [File(name, FULL) for name in ODD_NAMES]
    lines = [list_line(b"TEXT", b"ttxt", FULL_LETTERS, ISO_CHRISTMAS, i, name)
             for i, name in enumerate(ODD_SHOWN)]
    zero_ended = [list_line(b"TEXT", b"ttxt", FULL_LETTERS, ISO_CHRISTMAS, i, name, b"\0")
                  for i, name in enumerate(ODD_NAMES)]
    full_block = block("f", b"TEXT", b"ttxt", FULL_LETTERS, "12/25/2007 10:30:00 PM", FIRST_MTIME)
    code_names = [f"c{i}" for i in range(len(LIST_CODES))]
    return [
        row("names-kept-whole", ["-l", *ODD_NAMES], joined_bytes(*lines), nodes=odd),
        row("names-zero-ended", ["-l", "-0", *ODD_NAMES], joined_bytes(*zero_ended), nodes=odd),
        row("codes-one-column-each", ["-l", *code_names],
            joined_bytes(*[list_line(shown, shown, CLEAR_LETTERS, ISO_CHRISTMAS, i, code_names[i])
                           for i, (_, shown) in enumerate(LIST_CODES)]),
            nodes=[File(name, record(type=stored, creator=stored, created=CHRISTMAS))
                   for name, (stored, _) in zip(code_names, LIST_CODES)]),
        # A node without a record is no record of zeros: no codes, no letters.
        row("no-record-line", ["-l", "f", "g"],
            joined_bytes(lines[0], b"- - - - " + iso(fixture_mtime(1)) + b" g\n"),
            nodes=[File("f", FULL), File("g")]),
        row("no-record-block", ["f", "g"],
            joined_bytes(full_block, b"\ng\n  record:      none\n  created:     none\n"
                         + b"  modified:    " + SECOND_MTIME.encode() + b"\n"),
            nodes=[File("f", FULL), File("g")]),
        row("record-of-zeros-line", ["-l", "g"],
            line(lambda b: b"- - " + CLEAR_LETTERS(b) + b" " + ISO_CHRISTMAS + b" "
                 + iso(fixture_mtime(0)) + b" g"),
            nodes=[File("g", record(created=CHRISTMAS))]),
        # Every operand's output ends in a zero byte: values, and blocks,
        # which then need no empty line between them.
        row("values-zero-ended", ["-t", "-0", "f", "g"], b"TEXT\0CODE\0",
            nodes=[File("f", FULL), File("g", record(type=b"CODE"))]),
        row("blocks-zero-ended", ["-0", "f", "g"],
            lambda b: (full_block(b)[:-1] + b"\0"
                       + block("g", b"CODE", b"", CLEAR_LETTERS, "12/25/2007 10:30:00 PM",
                               SECOND_MTIME)(b)[:-1] + b"\0"),
            nodes=[File("f", FULL), File("g", record(type=b"CODE", created=CHRISTMAS))]),
        # A failing file leaves no gap that shifts the names of the others.
        row("failure-between-lines", ["-l", "f", "nofile", "g"],
            joined_bytes(lines[0], list_line(b"TEXT", b"ttxt", FULL_LETTERS, ISO_CHRISTMAS, 1, "g")),
            err=not_found("nofile"), status=2, nodes=[File("f", FULL), File("g", FULL)]),
    ]


# ---------------------------------------------------------------------------
# walk: -R

TREE_RECORD = record(type=b"TEXT", created=CHRISTMAS)
# Names sort by their bytes: "-" before uppercase before lowercase.
TREE = [Dir("d", TREE_RECORD), File("d/b", TREE_RECORD), File("d/a", TREE_RECORD),
        File("d/B", TREE_RECORD), File("d/-e", TREE_RECORD), Dir("d/sub", TREE_RECORD),
        File("d/sub/x", TREE_RECORD), Link("d/link", "sub"), Link("d/dangling", "nowhere"),
        Link("top", "d")]
# The walk's order, as fixture indexes; the links inside are left out.
TREE_ORDER = [0, 4, 3, 2, 1, 5, 6]


def tree_lines(top, end=b"\n"):
    """The list of the tree, with its top written as top."""
    def line_of(index):
        name = top if index == 0 else top.rstrip("/") + TREE[index].path[1:]
        return list_line(b"TEXT", b"-", CLEAR_LETTERS, ISO_CHRISTMAS, index, name, end)
    return joined_bytes(*[line_of(index) for index in TREE_ORDER])


def walk_cases():
    return [
        row("tree", ["-l", "-R", "d"], tree_lines("d"), nodes=TREE),
        row("tree-zero-ended-top-with-slash", ["-l", "-0", "-R", "d/"], tree_lines("d/", b"\0"),
            nodes=TREE),
        # A symbolic link given as an operand is followed, as getfattr -R does.
        row("link-operand-followed", ["-l", "-R", "top"], tree_lines("top"), nodes=TREE),
        row("file-operand", ["-a", "-R", "d/a"], line(CLEAR_LETTERS), nodes=TREE),
        # Below a folder whose name is escaped, every path is escaped there
        # too, and each name below it on its own.
        row("names-escaped-below", ["-l", "-R", "e\\"],
            joined_bytes(*[lambda b, i=i, name=name: b"- - - - " + iso(fixture_mtime(i)) + b" " + name + b"\n"
                           for i, name in enumerate([b"e\\\\", b"e\\\\/a\\033b", b"e\\\\/a\\033b/c\\012d",
                                                     b"e\\\\/a\\033b/f", b"e\\\\/g"])]),
            nodes=[Dir("e\\"), Dir("e\\/a\x1bb"), File("e\\/a\x1bb/c\nd"), File("e\\/a\x1bb/f"), File("e\\/g")]),
        row("blocks", ["-R", "d/sub"],
            joined(block("d/sub", b"TEXT", b"", CLEAR_LETTERS, "12/25/2007 10:30:00 PM",
                         "01/15/2008 09:20:00 PM"),
                   block("d/sub/x", b"TEXT", b"", CLEAR_LETTERS, "12/25/2007 10:30:00 PM",
                         "01/16/2008 09:20:00 PM")),
            nodes=TREE),
    ]


# ---------------------------------------------------------------------------
# script: --script, run with sh on copies that lost their records

SCRIPT_HEAD = (b"#!/bin/sh\n"
               b"# Gives each file its catalog record back; written by VornikShow --script.\n"
               b"# Run it with sh in the folder where VornikShow ran, with Vornik on PATH;\n"
               b"# VornikShow --check with this file tells which files differ from it.\n"
               b"# Every quoted byte is read in the C locale and every date in universal\n"
               b"# time, so that no locale or zone changes them. The exit status is 2 when\n"
               b"# Vornik failed on a file.\n"
               b"LC_ALL=C\n"
               b"export LC_ALL\n"
               b"TZ=UTC0\n"
               b"export TZ\n"
               b"command -v Vornik >/dev/null 2>&1 || "
               b"{ echo 'This script needs Vornik, which is not on PATH.' >&2; exit 2; }\n"
               b"vornik_status=${vornik_status:-0}\n")
SCRIPT_TAIL = b'(exit "$vornik_status")\n'


def script_golden_cases():
    """The script's text, byte for byte; in New York, whose rules it keeps out."""
    quoted = record(type=b"TE'T", display=letter_bits("V") | UNNAMED_DISPLAY)
    def script(b):
        return (SCRIPT_HEAD
                + b"Vornik -t 'TEXT' -c 'ttxt' -a '" + letters("abcdeimnLstV")(b)
                + b"' -d '12/25/2007 10:30:00 PM' -m '01/10/2008 09:20:00 PM' 'f' || vornik_status=2\n"
                + b"# no record\n"
                + b"Vornik -m '01/11/2008 09:20:00 PM' './-g' || vornik_status=2\n"
                + b"# not carried: display flags 0x022e\n"
                + b"Vornik -t 'TE'\\''T' -c '' -a '" + letters("abcdeimnlstV")(b)
                + b"' -d '01/01/1904 12:00:00 AM' -m '01/12/2008 09:20:00 PM' 'it'\\''s' || vornik_status=2\n"
                + SCRIPT_TAIL)
    return [
        row("text", ["--script", "f", "-g", "it's"], script,
            err=problem("it's", "not carried by the script: display flags 0x022e"), status=2,
            nodes=[File("f", PLAIN), File("-g"), File("it's", quoted)], tz="America/New_York"),
        row("head-and-tail-without-a-file", ["--script", "nofile"], SCRIPT_HEAD + SCRIPT_TAIL,
            err=not_found("nofile"), status=2),
    ]


@dataclass
class Restore:
    """A tree scripted by VornikShow, and the script run with sh on a copy of
    it that lost its records and mtimes. Every node of the copy must end with
    the original's record and mtime (to the second), except those that
    carried names with what it ends with instead: a record (None: no record)
    or, for "mtime", that the copy keeps its own."""
    name: str
    nodes: list
    operands: list
    status: int = 0
    err: object = b""
    carried: object = None  # {path: bytes or None or "mtime"}, or a function of the build


COPY_MTIME_NS = 1_700_000_000 * 10**9 + 5


def restore_cases():
    everything = set(LETTERS) - {"Z"}  # the busy letter has a case of its own
    tree = [
        Dir("t", record(type=b"fold", display=0x4400, created=stamp(utc(1999, 7, 4, 12)))),
        File("t/all", lettered(everything, type=b"a b ", creator=b"'\"`\\", created=CHRISTMAS)),
        File("t/none", lettered(set(), type=b"ABC\0", created=CHRISTMAS)),
        File("t/x\ny", record(type=b"\x80\xff\n\x01", created=stamp(utc(2038, 1, 19, 3, 14, 7)))),
        File("t/-dash", record(type=b"-abc", created=1)),  # the first second after 1904
        File("t/it's $x", record(flags=1)),  # no creation date: none is given back
        File("t/lost"),  # no record: its mtime alone comes back
        Dir("t/sub", record(creator=b"MACS")),
        Node("t/sub/old", "file", record=record(type=b"OLD "), mtime_ns=utc(1904, 1, 1, 0, 0, 1) * 10**9),
        Node("t/sub/late", "file", record=record(type=b"LATE"),
             mtime_ns=utc(2038, 1, 19, 3, 14, 7) * 10**9 + 999_999_999),
        Link("t/link", "sub"),
        File("-top", lettered({"L", "V"}, type=b"TEXT", created=CHRISTMAS)),
    ]
    def uncarried(part):
        return f"VornikShow: f: not carried by the script: {part}\n".encode()
    outside = "a modification date outside 1904-01-01 to 2038-01-19 03:14:07 UTC"
    cases = [
        Restore("tree", tree, ["-R", "--", "-top", "t"]),
        Restore("busy-letter", [File("f", record(extended_flags=0x80, type=b"BUSY"))], ["f"],
                status=lambda b: 0 if b.busy_letters else 2,
                err=lambda b: b"" if b.busy_letters else uncarried("extended flags 0x0080"),
                carried=lambda b: {} if b.busy_letters else {"f": record(type=b"BUSY")}),
    ]
    # One thing that no option sets, each: reported, and the rest carried.
    lone = [
        ("display-bits", record(type=b"TEXT", display=letter_bits("V") | UNNAMED_DISPLAY),
         "display flags 0x022e", lettered("V", type=b"TEXT")),
        ("node-bits", record(flags=0xA5C3), "node state flags 0xa5c2", record(flags=1)),
        ("extended-bits", record(extended_flags=0x6D3F), "extended flags 0x6d3f", record()),
        ("kept-bytes", record(type=b"KEPT", presentation_rest=b"\1\2\3\4\5\6",
                              extended_head=b"\7" * 8, extended_rest=b"\x08" * 6),
         "the bytes kept as found", record(type=b"KEPT")),
        ("fraction", record(created_low=CHRISTMAS, created_fraction=0x8000),
         "a fraction of a second in the creation date", record(created=CHRISTMAS)),
        ("zero-inside-codes", record(type=b"A\0B\0", creator=b"\0C\0\0"),
         "a zero byte inside the type code, a zero byte inside the creator code",
         record(type=b"A\0\0\0")),
        ("created-after-2038", record(created=stamp(utc(2038, 1, 19, 3, 14, 8))),
         "a creation date after 2038-01-19 03:14:07 UTC", record()),
    ]
    for name, value, part, carried in lone:
        cases.append(Restore(name, [File("f", value)], ["f"], 2, uncarried(part), {"f": carried}))
    for name, moment in [("mtime-after-2038", utc(2038, 1, 19, 3, 14, 8)),
                         ("mtime-before-1904", utc(1903, 6, 1))]:
        cases.append(Restore(name, [Node("f", "file", record=record(type=b"TEXT"),
                                         mtime_ns=moment * 10**9)],
                             ["f"], 2, uncarried(outside), {"f": "mtime"}))
        cases.append(Restore(f"{name}-no-record", [Node("f", "file", mtime_ns=moment * 10**9)],
                             ["f"], 2, uncarried(outside), {"f": "mtime"}))
    return cases


def copy_without_records(nodes):
    """The nodes as a copy that lost its records would have them: names and
    contents, fresh mtimes."""
    return [Node(node.path, node.kind, node.target, None, node.mode, node.data, node.size,
                 COPY_MTIME_NS if node.kind != "link" else None) for node in nodes]


def vornik_on_path(directory, vornik_prefix):
    """A directory whose Vornik runs this build (under its emulator)."""
    os.mkdir(directory)
    command = b" ".join(b"'" + os.fsencode(word).replace(b"'", b"'\\''") + b"'" for word in vornik_prefix)
    path = os.path.join(directory, "Vornik")
    with open(path, "wb") as script:
        script.write(b'#!/bin/sh\nexec ' + command + b' "$@"\n')
    os.chmod(path, 0o755)


def compare_restored(case, build, original, copy):
    failures = []
    carried = harness.pick(case.carried, build) or {}
    for node in case.nodes:
        if node.kind == "link":
            continue
        source, target = os.path.join(original, node.path), os.path.join(copy, node.path)
        want = carried.get(node.path, harness.read_record(source))
        if want != "mtime" and harness.read_record(target) != want:
            failures.append(harness.show(f"{node.path!r} record", harness.describe_record(want),
                                         harness.describe_record(harness.read_record(target))))
        want_ns = (COPY_MTIME_NS if want == "mtime"
                   else os.lstat(source).st_mtime_ns // 10**9 * 10**9)
        if os.lstat(target).st_mtime_ns != want_ns:
            failures.append(harness.show(f"{node.path!r} mtime (ns)", want_ns,
                                         os.lstat(target).st_mtime_ns))
    return failures


def run_restore(setup, case):
    build, show_prefix = setup.build, setup.show
    with Sandbox(setup, "script") as box:
        original, copy = box.path("original"), box.path("copy")
        os.mkdir(original)
        os.mkdir(copy)
        harness.make_fixture(original, case.nodes)
        harness.make_fixture(copy, copy_without_records(case.nodes))
        before = {node.path: harness.state_of(original, node) for node in case.nodes}
        shown = harness.run_program(show_prefix + [b"--script"] + [os.fsencode(o) for o in case.operands],
                                    original, "America/New_York")
        failures = [harness.show(label, expected, actual) for label, expected, actual in (
            ("VornikShow's exit status", harness.pick(case.status, build), shown.returncode),
            ("VornikShow's stderr", harness.pick(case.err, build), shown.stderr)) if expected != actual]
        with open(box.path("restore.sh"), "wb") as script:
            script.write(shown.stdout)
        ran = box.run_script(box.path("restore.sh"), copy)
        if ran.returncode != 0 or ran.stdout or ran.stderr:
            failures.append(f"sh restore.sh: status {ran.returncode}, stdout {ran.stdout!r}, "
                            f"stderr {ran.stderr!r}\n  script: {shown.stdout!r}")
        failures += compare_restored(case, build, original, copy)
        if any(harness.state_of(original, node)["record"] != before[node.path]["record"]
               for node in case.nodes):
            failures.append("VornikShow changed a record of the original")
        return failures


# ---------------------------------------------------------------------------
# date: --date says what Vornik -m stores, or refuses as Vornik does

DATE_TEXTS = [
    ("America/New_York", "12/25/2007 10:30 PM"),
    ("America/New_York", "07/04/2020 12:00 PM"),
    ("America/New_York", "25/12/2007"),          # day and month swapped: month 25 counts as 0
    ("UTC", "12/25/2007 10:30PM"),               # no blank before PM: a morning hour
    ("America/New_York", "3/8/2020 2:30 AM"),    # a time that the clocks skip
    ("America/New_York", "11/1/2020 1:30 AM"),   # a time that the clocks pass twice
    ("Australia/Sydney", "1/15/2020 12:00 PM"),
    ("Australia/Lord_Howe", "10/4/2020 2:15 AM"),
    ("Asia/Tokyo", "1/1/1904 9:00:01 AM"),       # the first second after 1904 began in universal time
    ("UTC", "1/19/2038 3:14:07 AM"),
    ("UTC", "12/25"),                            # no year: invalid
    ("UTC", "1/1/2039"),                         # past the last date Vornik takes
]


def run_date(setup, zone, text):
    show_prefix, vornik_prefix = setup.show, setup.vornik
    with temporary_folder("date") as root:
        harness.make_fixture(root, [File("f")])
        before = os.lstat(os.path.join(root, "f")).st_mtime_ns
        told = harness.run_program(show_prefix + [b"--date", text.encode()], root, zone)
        stored = harness.run_program(vornik_prefix + [b"-m", text.encode(), b"f"], root, zone)
        mtime = os.lstat(os.path.join(root, "f")).st_mtime_ns
        if stored.returncode == 0:
            shown = harness.run_program(show_prefix + [b"-m", b"f"], root, zone)
            want = (b"local:      " + shown.stdout + b"universal:  " + iso(mtime // 10**9) + b"\n",
                    b"", 0)
        else:  # refused: the same message on the same stream, and no file touched
            want = (stored.stdout, stored.stderr, stored.returncode)
            if mtime != before:
                return ["Vornik changed the file while refusing the date"]
        got = (told.stdout, told.stderr, told.returncode)
        return [harness.show(label, w, g) for label, w, g in
                zip(("stdout", "stderr", "exit status"), want, got) if w != g]


def date_golden_cases():
    return [
        row("golden", ["--date", "12/25/2007 10:30 PM"],
            b"local:      12/25/2007 10:30:00 PM\nuniversal:  2007-12-26T03:30:00Z\n",
            tz="America/New_York", nodes=[]),
        row("invalid", ["--date", "12/25"], b"ERROR: invalid date/time\n", status=2, nodes=[]),
    ]


# ---------------------------------------------------------------------------
# output: a write that fails is an error

FULL_DEVICE_ARGS = [["-t", "f"], ["-l", "f"], ["f"], ["--script", "f"], ["-l", "-R", "."],
                    ["-h"], ["--version"], ["--date", "1/2/2003"]]


def run_to_full_device(setup, args):
    if not os.path.exists("/dev/full"):
        raise harness.Skip("no /dev/full here")
    with temporary_folder("full") as root:
        harness.make_fixture(root, [File("f", PLAIN)])
        with open("/dev/full", "wb") as full:
            ran = subprocess.run(setup.show + [a.encode() for a in args], cwd=root, stdout=full,
                                 stderr=subprocess.PIPE, env=environment(), timeout=120)
        want = b"VornikShow: write error: No space left on device\n"
        return [harness.show(label, w, g) for label, w, g in
                (("stderr", want, ran.stderr), ("exit status", 2, ran.returncode)) if w != g]


# ---------------------------------------------------------------------------
# copies: save, copy with a tool that drops the records, check, repair, check

class Sandbox:
    """A temporary root with the original tree, Vornik on PATH and helpers to
    run VornikShow and a script; removed with all in it, at any depth."""

    def __init__(self, setup, label="copies"):
        self.setup, self.label = setup, label

    def __enter__(self):
        self.folder = temporary_folder(self.label)
        self.root = self.folder.__enter__()
        self.bin = os.path.join(self.root, "bin")
        vornik_on_path(self.bin, self.setup.vornik)
        return self

    def __exit__(self, *exception):
        return self.folder.__exit__(*exception)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def show(self, args, cwd, env=None, stdin=None, timeout=300):
        return harness.run_program(self.setup.show + [os.fsencode(a) for a in args], cwd,
                                   env={"PATH": "/usr/bin:/bin", **(env or {})}, input=stdin, timeout=timeout)

    def run_script(self, script, cwd, shell=("sh",), env=None, with_vornik=True):
        path = (self.bin + ":" if with_vornik else "") + "/usr/bin:/bin"
        return harness.run_program(list(shell) + [script], cwd, "Australia/Sydney",
                                   env={"PATH": path, **(env or {})}, timeout=300)


COPY_TREE = [
    Dir("t", record(type=b"fold", creator=b"MACS", created=CHRISTMAS)),
    File("t/a", PLAIN),
    File("t/b c", record(type=b"TEXT", creator=b"R*ch")),
    File("t/plain"),
    Dir("t/sub"),
    File("t/sub/x", record(type=b"APPL", display=0x4000, created=stamp(utc(1999, 7, 4)))),
    File("t/sub/-y", record(type=b"-dsh")),
]


def copy_by(tool, source, target):
    """A copy of the tree that the tool makes, records lost as it loses them."""
    if shutil.which(tool) is None:
        raise harness.Skip(f"{tool} is not installed")
    if tool == "cp":
        subprocess.run(["cp", "-r", source, target], check=True)
    elif tool == "tar":
        archive = target + ".tar"
        subprocess.run(["tar", "--no-xattrs", "-cf", archive, "-C", source, "."], check=True)
        os.mkdir(target)
        subprocess.run(["tar", "--no-xattrs", "-xf", archive, "-C", target], check=True)
    else:
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        env = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t",
                   GIT_COMMITTER_EMAIL="t@t", GIT_CONFIG_NOSYSTEM="1", HOME=os.path.dirname(target))
        for command in (["git", "init", "-q"], ["git", "add", "-A"], ["git", "commit", "-qm", "tree"]):
            subprocess.run(command, cwd=source, check=True, env=env, **quiet)
        subprocess.run(["git", "clone", "-q", source, target], check=True, env=env, **quiet)


def run_copy_check(setup, tool):
    with Sandbox(setup) as box:
        original, copy = box.path("original"), box.path("copy")
        os.mkdir(original)
        harness.make_fixture(original, COPY_TREE)
        saved = box.show(["-R", "--script", "t"], original)
        if saved.returncode != 0 or saved.stderr:
            return [f"--script: status {saved.returncode}, stderr {saved.stderr!r}"]
        script = box.path("records.sh")
        with open(script, "wb") as out:
            out.write(saved.stdout)
        copy_by(tool, original, copy)
        failures = []
        lost = [n.path for n in COPY_TREE if n.record is not None]
        checked = box.show(["--check", script], copy)
        named = {line.split(b": FAILED: ")[0].decode(): line.split(b": FAILED: ")[1]
                 for line in checked.stdout.splitlines()}
        for path in lost:
            shown = "./" + path if path.startswith("-") else path
            if b"record lost" not in named.get(shown, b""):
                failures.append(f"--check after {tool} does not name {path!r} as lost: {checked.stdout!r}")
        if checked.returncode != 1:
            failures.append(harness.show("--check status before the repair", 1, checked.returncode))
        ran = box.run_script(script, copy)
        if ran.returncode != 0 or ran.stdout or ran.stderr:
            failures.append(f"the script: status {ran.returncode}, {ran.stdout!r}, {ran.stderr!r}")
        again = box.show(["--check", script], copy)
        want = (b"", f"VornikShow: all {len(COPY_TREE)} files match the script\n".encode(), 0)
        if (again.stdout, again.stderr, again.returncode) != want:
            failures.append(harness.show("--check after the repair", want,
                                         (again.stdout, again.stderr, again.returncode)))
        for node in COPY_TREE:
            if harness.read_record(os.path.join(copy, node.path)) != node.record:
                failures.append(f"{node.path!r}: record not repaired")
        return failures


def run_faithful_copy(setup):
    """cp -a keeps every record: its listings are the original's, byte for byte."""
    with Sandbox(setup) as box:
        original = box.path("original")
        os.mkdir(original)
        harness.make_fixture(original, COPY_TREE)
        subprocess.run(["cp", "-a", original, box.path("copy")], check=True)
        failures = []
        for args in (["-R", "-l", "t"], ["-R", "t"], ["-R", "--script", "t"]):
            mine, theirs = box.show(args, original), box.show(args, box.path("copy"))
            if (mine.stdout, mine.returncode) != (theirs.stdout, theirs.returncode) or mine.returncode:
                failures.append(harness.show(f"VornikShow {' '.join(args)} of a cp -a copy", mine.stdout,
                                             theirs.stdout))
        return failures


def run_as(setup):
    """--script --as NEW OLD gives NEW exactly OLD's record and mtime."""
    with Sandbox(setup) as box:
        # NEW's own values, each one that an option of Vornik gives.
        harness.make_fixture(box.root, [File("old", PLAIN), File("new", lettered(
            {"A", "I", "S"}, type=b"OWN!", creator=b"mine", created=stamp(utc(1950, 1, 1))))])
        script = box.show(["--script", "--as", "new", "old"], box.root)
        with open(box.path("as.sh"), "wb") as out:
            out.write(script.stdout)
        ran = box.run_script(box.path("as.sh"), box.root)
        failures = []
        if script.returncode or ran.returncode or script.stderr or ran.stderr:
            failures.append(f"status {script.returncode}/{ran.returncode}: {script.stderr!r} {ran.stderr!r}")
        want_mtime = os.lstat(box.path("old")).st_mtime_ns // 10**9 * 10**9
        got = (harness.read_record(box.path("new")), os.lstat(box.path("new")).st_mtime_ns)
        if got != (PLAIN, want_mtime):
            failures.append(harness.show("new's record and mtime", (PLAIN, want_mtime), got))
        return failures


def run_names_from(setup):
    """--files0-from: find chooses, VornikShow shows; "-" is standard input."""
    with Sandbox(setup) as box:
        harness.make_fixture(box.root, [Dir("t"), File("t/a\nb", PLAIN), Dir("t/.git"), File("t/.git/x", PLAIN)])
        names = subprocess.run(["find", "t", "-name", ".git", "-prune", "-o", "-print0"], cwd=box.root,
                               capture_output=True, check=True).stdout
        with open(box.path("names"), "wb") as out:
            out.write(names + b"\0")
        failures = []
        for source, stdin in (("-", names + b"\0"), ("names", None)):
            shown = box.show(["-t", f"--files0-from={source}"], box.root, stdin=stdin)
            want = (b"\nTEXT\n\n", problem("t", NO_RECORD) + problem(source, "name 3 is empty"), 2)
            if (shown.stdout, shown.stderr, shown.returncode) != want:
                failures.append(harness.show(f"--files0-from={source}", want,
                                             (shown.stdout, shown.stderr, shown.returncode)))
        return failures


def run_check_refusals(setup):
    """--check: a line --script never writes is status 2; a file missing, or
    with a record where none was saved, is named, status 1."""
    with Sandbox(setup) as box:
        harness.make_fixture(box.root, [File("f", PLAIN), File("g"), File("h")])
        saved = box.show(["--script", "f", "g", "h"], box.root).stdout
        failures = []
        for name, text, want_out, want_status in [
                ("foreign", saved.replace(b"(exit", b"rm -rf /tmp/nothing\n(exit"), b"", 2),
                ("cut", saved[:-1], b"", 2),
                ("differs", saved, b"f: FAILED: file missing\ng: FAILED: a record where none was saved\n", 1)]:
            with open(box.path(name), "wb") as out:
                out.write(text)
            if name == "differs":
                os.rename(box.path("f"), box.path("gone"))
                os.setxattr(box.path("g"), harness.RECORD_NAME, PLAIN)
            shown = box.show(["--check", box.path(name)], box.root)
            if (shown.stdout, shown.returncode) != (want_out, want_status):
                failures.append(harness.show(f"--check {name}", (want_out, want_status),
                                             (shown.stdout, shown.returncode, shown.stderr)))
        return failures


# ---------------------------------------------------------------------------
# locales: a script that bash reads in GB18030, BIG5-HKSCS and UTF-8, and
# dash, with names made to turn its quoting inside out

HOSTILE_NAMES = ["a\x81\x39", "b$(touch PWNED)'", "c`touch PWNED`", "d\nnewline$(touch PWNED)",
                 "e\x81'$(touch PWNED)'", "f\xfe\\'x", "g\xc3\x28", "h'\\''i", "-j\xa1", "k\x1b[2J"]
LOCALES = [("zh_CN.GB18030", "GB18030", "zh_CN"), ("zh_HK.BIG5-HKSCS", "BIG5-HKSCS", "zh_HK"),
           ("en_US.UTF-8", "UTF-8", "en_US")]


def compile_locales(directory):
    if shutil.which("localedef") is None:
        raise harness.Skip("localedef is not installed (package locales)")
    made = []
    for name, charmap, source in LOCALES:
        done = subprocess.run(["localedef", "-f", charmap, "-i", source, os.path.join(directory, name)],
                              capture_output=True)
        if not os.path.isdir(os.path.join(directory, name)):
            raise harness.Skip(f"localedef could not make {name}: {done.stderr[-200:]!r}")
        made.append(name)
    return made


def run_hostile_script(setup):
    with Sandbox(setup) as box:
        locales = compile_locales(box.path())
        names = [n.encode("latin-1") for n in HOSTILE_NAMES]
        original = box.path("original")
        os.mkdir(original)
        for i, name in enumerate(names):
            path = os.path.join(os.fsencode(original), name)
            open(path, "wb").close()
            os.setxattr(path, harness.RECORD_NAME, record(type=b"T%03d" % i, creator=b"'\"\\\x81"))
        saved = box.show(["-R", "--script", "."], original)
        script = box.path("records.sh")
        with open(script, "wb") as out:
            out.write(saved.stdout)
        failures = []
        shells = [(("bash",), name) for name in locales] + [(("bash", "--posix"), locales[0]),
                                                            (("dash",), locales[0])]
        for shell, locale in shells:
            if shutil.which(shell[0]) is None:
                failures.append(f"{shell[0]} is not installed")
                continue
            copy = box.path("copy")
            subprocess.run(["rm", "-rf", copy], check=True)
            os.mkdir(copy)
            for name in names:
                open(os.path.join(os.fsencode(copy), name), "wb").close()
            ran = box.run_script(script, copy, shell,
                                 {"LC_ALL": locale, "LOCPATH": box.path(), "LANG": locale})
            label = f"{' '.join(shell)} in {locale}"
            pwned = [p for p in os.listdir(box.root) + os.listdir(copy) if p == "PWNED"]
            if pwned or ran.returncode != 0 or ran.stderr:
                failures.append(f"{label}: status {ran.returncode}, ran {pwned}, stderr {ran.stderr[-300:]!r}")
            for name in names:
                source = os.path.join(os.fsencode(original), name)
                if harness.read_record(os.path.join(os.fsencode(copy), name)) != harness.read_record(source):
                    failures.append(f"{label}: {name!r} not restored")
            checked = box.show(["--check", script], copy)
            if checked.returncode != 0:
                failures.append(f"{label}: --check {checked.returncode} {checked.stdout!r}")
        return failures


def run_without_vornik(setup):
    """Where Vornik cannot be run, the script says so once and stops."""
    with Sandbox(setup) as box:
        harness.make_fixture(box.root, [File("f", PLAIN), File("g", PLAIN)])
        with open(box.path("s.sh"), "wb") as out:
            out.write(box.show(["--script", "f", "g"], box.root).stdout)
        ran = box.run_script(box.path("s.sh"), box.root, with_vornik=False)
        want = (b"", b"This script needs Vornik, which is not on PATH.\n", 2)
        got = (ran.stdout, ran.stderr, ran.returncode)
        return [] if got == want else [harness.show("the script without Vornik", want, got)]


# ---------------------------------------------------------------------------
# tree: depth, links swapped in during the walk, dates at the record's ends,
# a zone that would block

def run_deep_tree(setup):
    """10,000 folders deep, 8-character names, under ulimit -n 64: whole."""
    depth = 10000
    with Sandbox(setup) as box:
        os.mkdir(box.path("top"))
        folder = os.open(box.path("top"), os.O_RDONLY)
        for level in range(depth):
            name = "d%07d" % level
            os.mkdir(name, dir_fd=folder)
            below = os.open(name, os.O_RDONLY, dir_fd=folder)
            os.close(folder)
            folder = below
        open(os.open("bottom", os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=folder), "w").close()
        os.setxattr(folder, harness.RECORD_NAME, PLAIN)
        os.close(folder)
        failures = []
        for mode in ("-l", "--script"):
            ran = subprocess.run(["sh", "-c", 'ulimit -n 64 && exec "$@"', "sh"]
                                 + setup.show + ["-R", mode, "top"],
                                 cwd=box.root, capture_output=True, timeout=600,
                                 env=environment(PATH="/usr/bin:/bin"))
            lines = ran.stdout.count(b"\n")
            want = depth + 2 if mode == "-l" else depth + 2 + len(SCRIPT_HEAD.splitlines()) + 1
            deepest = b"top" + b"".join(b"/d%07d" % level for level in range(depth))
            if ran.returncode != 0 or lines < want or deepest + b"/bottom" not in ran.stdout:
                failures.append(f"-R {mode} at depth {depth}: status {ran.returncode}, {lines} lines "
                                f"of {want}, stderr {ran.stderr[-300:]!r}")
            elif mode == "-l" and b"TEXT ttxt" not in ran.stdout.split(b"\n")[depth]:
                failures.append("the deepest folder's record is not shown")
        return failures


RENAME_EXCHANGE = 2


def run_swapped_links(setup, seconds=8, runs=60):
    """A file and a folder exchanged with links to outside the tree while -R
    reads them: nothing outside is ever shown."""
    libc = harness.LIBC
    if not hasattr(libc, "renameat2"):
        raise harness.Skip("the C library has no renameat2")
    with Sandbox(setup) as box:
        secret = record(type=b"SECR")
        harness.make_fixture(box.root, [
            Dir("outside"), File("outside/secret", secret), File("outside/deep", secret),
            Dir("t"), File("t/f", PLAIN), Link("t/fl", "../outside/secret"),
            Dir("t/d"), File("t/d/inside", PLAIN), Link("t/dl", "../outside")])
        pairs = [(b"t/f", b"t/fl"), (b"t/d", b"t/dl")]
        stop = threading.Event()

        def swap():
            while not stop.is_set():
                for a, b in pairs:
                    libc.renameat2(-100, os.path.join(os.fsencode(box.root), a), -100,
                                   os.path.join(os.fsencode(box.root), b), RENAME_EXCHANGE)
        swapper = threading.Thread(target=swap)
        swapper.start()
        failures = []
        try:
            deadline = time.monotonic() + seconds
            done = 0
            while done < runs and time.monotonic() < deadline:
                for mode in ("-l", "--script"):
                    ran = box.show(["-R", mode, "t"], box.root, timeout=60)
                    if b"SECR" in ran.stdout or b"secret" in ran.stdout or b"deep" in ran.stdout:
                        failures.append(f"-R {mode} left the tree: {ran.stdout!r}")
                done += 1
        finally:
            stop.set()
            swapper.join()
        return failures[:3]


def run_date_ends(setup):
    """An mtime at 1904-01-01 00:00:00 UTC is shown and scripted as itself; one
    the record's 48 bits cannot hold (tmpfs keeps it) is shown as out of range
    and named by the script, status 2."""
    with Sandbox(setup) as box:
        first = utc(1904, 1, 1)
        harness.make_fixture(box.root, [Node("f", "file", record=PLAIN, mtime_ns=first * 10**9)])
        failures = []
        for args, want in [(["-m", "f"], b"01/01/1904 12:00:00 AM\n"),
                           (["-l", "f"], Matches(rb".* 1904-01-01T00:00:00Z f\n")),
                           (["--script", "f"], Matches(rb"(?s).* -m '01/01/1904 12:00:00 AM' 'f' .*"))]:
            shown = box.show(args, box.root)
            if (shown.stdout, shown.stderr, shown.returncode) != (want, b"", 0):
                failures.append(harness.show(f"1904: {args}", want, (shown.stdout, shown.stderr)))
        os.mkdir(box.path("m"))
        allowed, why = harness.mounting_allowed()
        if allowed:  # mounted in a namespace of its own, the tmpfs ends with the runner however it ends
            why = harness.own_mount_namespace()
            allowed = why is None
        if not allowed and not failures:
            raise harness.Skip(f"an mtime past 2^48 seconds needs a tmpfs: {why}")
        if not allowed:
            return failures
        harness.mount("tmpfs", box.path("m"), "tmpfs", 0, "size=1m")
        try:
            late = (1 << 48) - harness.EPOCH_1904 + 10
            path = box.path("m", "late")
            open(path, "w").close()
            os.setxattr(path, harness.RECORD_NAME, PLAIN)
            os.utime(path, ns=(0, late * 10**9))
            if os.lstat(path).st_mtime != late:
                raise harness.Skip("tmpfs here does not keep an mtime past 2^48 seconds after 1904")
            outside = "a modification date outside 1904-01-01 to 2038-01-19 03:14:07 UTC"
            for args, out, err, status in [
                    (["-m", "late"], b"\n", problem("late", "modification date out of the range of the record: "
                                                    "before 1904, or 2^48 seconds after it or later"), 2),
                    (["-l", "late"], Matches(rb".* out-of-range late\n"), b"", 0),
                    (["late"], Matches(rb"(?s).*  modified:    out of range\n"), b"", 0),
                    (["--script", "late"], Matches(rb"(?s).*# not carried: " + outside.encode() + rb"\n.*"),
                     problem("late", "not carried by the script: " + outside), 2)]:
                shown = box.show(args, box.path("m"))
                if (shown.stdout, shown.stderr, shown.returncode) != (out, err, status):
                    failures.append(harness.show(f"past 2^48: {args}", (out, err, status),
                                                 (shown.stdout, shown.stderr, shown.returncode)))
        finally:
            harness.unmount_all(os.fsencode(box.path("m")))
        return failures


def run_fifo_zone(setup):
    """TZ naming a FIFO: -l and --script show no local time and read no zone;
    the block and -m, which do, show universal time."""
    with Sandbox(setup) as box:
        harness.make_fixture(box.root, [File("f", PLAIN)])
        os.mkfifo(box.path("zone"))
        failures = []
        for args in (["-l", "f"], ["--script", "f"], ["-lR", "."], ["-h"], ["f"], ["-m", "f"]):
            try:
                shown = box.show(args, box.root, env={"TZ": box.path("zone")}, timeout=20)
                universal = box.show(args, box.root, env={"TZ": "UTC0"})
                if (shown.stdout, shown.returncode) != (universal.stdout, 0):
                    failures.append(harness.show(f"{args} with TZ naming a FIFO", (universal.stdout, 0),
                                                 (shown.stdout, shown.returncode)))
            except subprocess.TimeoutExpired:
                failures.append(f"{args} with TZ naming a FIFO did not finish in 20 s")
        return failures


# ---------------------------------------------------------------------------
# The groups' cases.

def roundtrip_checks():
    return [Check(trip[0], run_trip, trip) for trip in trips()]


def script_cases():
    return script_golden_cases() + [Check(case.name, run_restore, case) for case in restore_cases()]


def date_cases():
    return date_golden_cases() + [Check(f"{zone} {text}", run_date, zone, text) for zone, text in DATE_TEXTS]


def output_checks():
    return [Check(" ".join(args), run_to_full_device, args) for args in FULL_DEVICE_ARGS]


def copies_checks():
    return [Check("cp-r", run_copy_check, "cp"), Check("tar", run_copy_check, "tar"),
            Check("git-clone", run_copy_check, "git"), Check("cp-a-listing", run_faithful_copy),
            Check("as", run_as), Check("files0-from", run_names_from),
            Check("check-refusals", run_check_refusals)]


def locales_checks():
    return [Check("hostile-names", run_hostile_script), Check("without-vornik", run_without_vornik)]


def tree_checks():
    return [Check("deep", run_deep_tree), Check("swapped-links", run_swapped_links),
            Check("date-ends", run_date_ends), Check("fifo-zone", run_fifo_zone)]
