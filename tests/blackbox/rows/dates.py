"""Rows of the dates of -d and -m: the syntax, time zones, the range of the 32-bit
counts, "." for now and invalid dates."""

from harness import (ANY, BAD_DATE, Dir, EPOCH_1904, File, RECORD_FIELDS, RECORD_LAYOUT, instant,
                     preset, record, row, stamp, utc)


# Date text and the wall-clock time it stands for, in UTC.
DATE_SYNTAX = [
    ("12/25/2007", (2007, 12, 25), "date alone is midnight"),
    ("12/25/07 10:30 PM", (2007, 12, 25, 22, 30), "two-digit year, PM"),
    ("1/2/3", (2003, 1, 2), "single digits"),
    ("12 25 2007", (2007, 12, 25), "blanks separate like slashes"),
    ("12//25/ 2007", (2007, 12, 25), "empty pieces are skipped"),
    ("/12/25/2007/", (2007, 12, 25), "leading and trailing separators"),
    ("12/25/2007/10:30/PM", (2007, 12, 25, 22, 30), "slashes everywhere"),
    ("12/25/2007\t10:30", (2007, 12, 25), "a tab is no separator"),
    ("7th/08/07", (2007, 7, 8), "digits up to the first other character"),
    ("12/25/07 10", (2007, 12, 25, 10), "hour alone"),
    ("12/25/07 10:30:15", (2007, 12, 25, 10, 30, 15), "seconds"),
    ("12/25/07 10:30:15:99", (2007, 12, 25, 10, 30, 15), "a fourth time piece is ignored"),
    ("12/25/07 12:15 AM", (2007, 12, 25, 0, 15), "12 AM is midnight"),
    ("12/25/07 12:15 PM", (2007, 12, 25, 12, 15), "12 PM is noon"),
    ("12/25/07 0:15 PM", (2007, 12, 25, 12, 15), "0 PM"),
    ("12/25/07 13:00 PM", (2007, 12, 25, 13), "PM on an afternoon hour"),
    ("12/25/07 11:59 pm", (2007, 12, 25, 23, 59), "lowercase marker"),
    ("12/25/07 10:30 Post", (2007, 12, 25, 22, 30), "first character of the marker"),
    ("12/25/07 10:30 X", (2007, 12, 25, 10, 30), "unknown marker"),
    ("12/25/2007 10:30PM", (2007, 12, 25, 10, 30), "marker without blank is no marker"),
    ("12/25/2007 PM", (2007, 12, 25), "PM in the time slot"),
    ("12/25/2007 10:30 PM a b c d e f g h", (2007, 12, 25, 22, 30),
     "more than eight pieces"),
    ("12/25/07 24:00", (2007, 12, 25), "hour out of range"),
    ("12/25/07 10:60", (2007, 12, 25, 10), "minute out of range"),
    ("12/25/07 10:30:60", (2007, 12, 25, 10, 30), "second out of range"),
    ("12/25/07 -1:30", (2007, 12, 25, 0, 30), "negative hour"),
    ("12/25/07 24:00 PM", (2007, 12, 25, 12), "hour out of range, then PM"),
    ("13/10/2007", (2006, 12, 10), "month 13 is month 0, December before"),
    ("0/10/2007", (2006, 12, 10), "month 0"),
    ("12/32/2007", (2007, 11, 30), "day 32 is day 0, the last of the month before"),
    ("2/30/2007", (2007, 3, 2), "February 30 runs into March"),
    ("1/1/-5", (1995, 1, 1), "year -5"),
    ("1/1/0", (2000, 1, 1), "year 0"),
    ("1/1/37", (2037, 1, 1), "two-digit years are in the 21st century"),
    ("1/1/1999", (1999, 1, 1), "four-digit year"),
]

INVALID_DATES = ["12/25", "", "///", "  ", "12 25", "/ /"]

DATE_RANGE = b"mktime error: Value too large for defined data type\n"

# Zone, date text: instants the 32-bit counts cannot hold.
OUT_OF_RANGE = [
    ("UTC", "1/1/100"),
    ("UTC", "1/1/99"),
    ("UTC", "1/1/2039"),
    ("UTC", "1/19/2038 3:14:08"),
    ("UTC", "12/31/1903 23:59:59"),
    ("America/New_York", "1/18/2038 10:14:08 PM"),
    ("America/New_York", "12/31/1903 11:59:59 PM"),
    ("Asia/Tokyo", "1/1/1904 3:00 AM"),  # 1904 on the wall clock, 1903 in universal time
]

ZONES = ["America/New_York", "Europe/Berlin", "Australia/Sydney", "Asia/Kolkata", "UTC"]
ZONE_DATES = [("january", "01/15/2021 08:30:15 AM", (2021, 1, 15, 8, 30, 15)),
              ("july", "07/04/2020 12:00 PM", (2020, 7, 4, 12, 0, 0))]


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
    for text, when, why in DATE_SYNTAX:
        table.append(row(f"syntax {text!r}", ["-m", text, "f"], mtimes={"f": utc(*when)}))
    for zone in ZONES:
        for season, text, when in ZONE_DATES:
            moment = instant(zone, *when)
            table.append(row(f"zone-{zone}-{season}", ["-d", text, "-m", text, "f"], tz=zone,
                             records={"f": record(created=stamp(moment))},
                             mtimes={"f": moment}))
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
    for text in INVALID_DATES:
        for option in ("-d", "-m"):
            table.append(row(f"invalid{option} {text!r}", ["-t", "TEXT", option, text, "f"],
                             BAD_DATE, status=2))
    for zone, text in OUT_OF_RANGE:
        for option in ("-d", "-m"):
            table.append(row(f"out-of-range{option} {zone} {text!r}",
                             ["-t", "TEXT", option, text, "f", "g"], err=DATE_RANGE, status=2,
                             tz=zone, nodes=[File("f"), File("g", preset())]))
    return table
