"""Rows of the dates of -d and -m: the syntax, time zones, the range of the 32-bit
counts, "." for now and invalid dates."""

from harness import (ANY, BAD_DATE, Dir, EPOCH_1904, File, RECORD_FIELDS, RECORD_LAYOUT, instant,
                     preset, record, row, stamp, utc)


# How a text reads (its pieces, the ranges of its fields, the years of two
# digits, the dates out of range in each zone) is the unit tests' list
# (DateTimeTest.cpp, LinuxDateTest.cpp); the rows below take a few of each
# kind through the whole program: the text, the zone, the record and the
# mtime.
DATE_RANGE = b"mktime error: Value too large for defined data type\n"


def now_check(ctx):
    """A lone period stands for the time of the run: both dates must lie
    between the clock readings taken before and after it."""
    problems = []
    created = ctx.record("f")
    if created is None or len(created) != 44:
        return [f"f: expected a record, got {created!r}"]
    fields = dict(zip(RECORD_FIELDS, RECORD_LAYOUT.unpack(created)))
    moment = (fields["created_high"] << 32 | fields["created_low"]) - EPOCH_1904
    if not ctx.start <= moment <= ctx.end:
        problems.append(f"creation date {moment} outside the run [{ctx.start}, {ctx.end}]")
    if created != record(created=stamp(moment)):
        problems.append(f"record: only the creation date may be set, got {created!r}")
    mtime = ctx.mtime_ns("f") // 10**9
    if not ctx.start <= mtime <= ctx.end:
        problems.append(f"mtime {mtime} outside the run [{ctx.start}, {ctx.end}]")
    return problems


def cases():
    table = []
    for name, zone, text, when in [
            ("syntax-two-digit-year-and-PM", "UTC", "12/25/07 10:30 PM", (2007, 12, 25, 22, 30)),
            ("syntax-day-past-the-month", "UTC", "2/30/2007", (2007, 3, 2)),
            ("zone-America/New_York-january", "America/New_York", "01/15/2021 08:30:15 AM",
             (2021, 1, 15, 8, 30, 15)),
            ("zone-Australia/Sydney-july", "Australia/Sydney", "07/04/2020 12:00 PM", (2020, 7, 4, 12))]:
        moment = instant(zone, *when)
        table.append(row(name, ["-d", text, "-m", text, "f"], tz=zone,
                         records={"f": record(created=stamp(moment))}, mtimes={"f": moment}))
    table += [
        row("new-york-independence-day", ["-m", "07/04/2020 12:00 PM", "f"],
            tz="America/New_York", mtimes={"f": 1593878400}),
        # The modification date is the node's mtime: no record is made.
        row("mod-date-alone-makes-no-record", ["-m", "12/25/2007", "f"],
            mtimes={"f": utc(2007, 12, 25)}),
        row("creation-date-only", ["-d", "12/25/2007 10:30 PM", "f"],
            records={"f": record(created=stamp(utc(2007, 12, 25, 22, 30)))}),
        row("creation-date-on-preset", ["-d", "12/25/2007 10:30 PM", "f"],
            nodes=[File("f", preset())],
            records={"f": preset(created=stamp(utc(2007, 12, 25, 22, 30)))}),
        row("last-dates-win", ["-d", "1/1/2001", "-m", "1/1/2001", "-d", "2/2/2002",
                               "-m", "3/3/2003", "f"],
            records={"f": record(created=stamp(utc(2002, 2, 2)))},
            mtimes={"f": utc(2003, 3, 3)}),
        row("dates-on-folder", ["-d", "1/2/2003", "-m", "4/5/2006", "d"], nodes=[Dir("d")],
            records={"d": record(created=stamp(utc(2003, 1, 2)))}, mtimes={"d": utc(2006, 4, 5)}),
        # The edges of the 32-bit counts.
        row("latest-instant", ["-d", "1/19/2038 3:14:07", "-m", "1/19/2038 3:14:07", "f"],
            records={"f": record(created=stamp(2**31 - 1))}, mtimes={"f": 2**31 - 1}),
        row("latest-instant-new-york", ["-m", "1/18/2038 10:14:07 PM", "f"],
            tz="America/New_York", mtimes={"f": 2**31 - 1}),
        row("instant-minus-one-is-valid", ["-d", "12/31/1969 23:59:59",
                                           "-m", "12/31/1969 23:59:59", "f"],
            records={"f": record(created=stamp(-1))}, mtimes={"f": -1}),
        row("instant-minus-one-new-york", ["-m", "12/31/1969 6:59:59 PM", "f"],
            tz="America/New_York", mtimes={"f": -1}),
        row("earliest-local-date", ["-d", "1/1/1904", "f"], records={"f": record(created=0)}),
        row("earliest-instant-tokyo", ["-m", "1/1/1904 9:00 AM", "f"], tz="Asia/Tokyo",
            mtimes={"f": -EPOCH_1904}),
        row("earliest-local-date-new-york", ["-d", "1/1/1904", "f"], tz="America/New_York",
            records={"f": record(created=stamp(instant("America/New_York", 1904, 1, 1)))}),
        row("period-is-now", ["-d", ".", "-m", ".", "f"], check=now_check,
            records={"f": ANY}, mtimes={"f": ANY}),
        row("period-is-now-new-york", ["-d", ".", "-m", ".", "f"], tz="America/New_York",
            check=now_check, records={"f": ANY}, mtimes={"f": ANY}),
        # Invalid dates end the run before any operand is touched.
        row("creation-date-standing-last", ["-d"], BAD_DATE, status=2),
        row("mod-date-standing-last", ["-t", "TEXT", "-m"], BAD_DATE, status=2),
        row("invalid-date-before-help", ["-d", "12/25", "-h"], BAD_DATE, status=2),
        # Separators without end: no piece at all, or pieces far apart.
        row("date-of-100000-slashes", ["-t", "TEXT", "-d", "/" * 100_000, "f"], BAD_DATE,
            status=2),
        row("date-pieces-far-apart", ["-m", "12" + "/" * 50_000 + "25" + " " * 50_000 + "2007",
                                      "f"], mtimes={"f": utc(2007, 12, 25)}),
    ]
    # A text that is no date, or a date out of range, ends the run before
    # any operand is touched.
    table += [
        row("invalid-d '12/25'", ["-t", "TEXT", "-d", "12/25", "f"], BAD_DATE, status=2),
        row("invalid-m ''", ["-t", "TEXT", "-m", "", "f"], BAD_DATE, status=2),
    ]
    for option, zone, text in [("-d", "UTC", "1/1/2039"), ("-m", "Asia/Tokyo", "1/1/1904 3:00 AM")]:
        table.append(row(f"out-of-range{option} {zone} {text!r}",
                         ["-t", "TEXT", option, text, "f", "g"], err=DATE_RANGE, status=2,
                         tz=zone, nodes=[File("f"), File("g", preset())]))
    return table
