"""Typed times in every zone of the system's time-zone database land on the
instant that the zone's rules give them (the group "zones").

For each zone (the posix/, right/ and Etc/ trees left out, and a zone whose
data is byte for byte that of one already taken) a few of its clock changes
between 1904 and 2037 are picked, the odd ones first: shifts other than an
hour, daylight-saving time that puts the clocks back, changes of the flag
alone, changes of standard time. Around each, times are typed just before,
at the start, in the middle and at the end of the hour that is skipped or
repeated, just after it, and up to an hour later. So are the first and last
seconds that the program accepts (1904-01-01 00:00 in local and in universal
time, 2038-01-19 03:14:07 universal time) and the seconds just outside them.

The times go to the real program with TZ set, two a run: "-m TIME -d TIME
f". The file's mtime and the creation date in its record are compared with
the instants that Python's zoneinfo gives the times with fold=0: in a
repeated hour the first instant, in a skipped one the time read at the
offset in force before the change. A time outside the range runs alone and
must be refused: "mktime error" on standard error, status 2, the file left
as it was.

Under an emulator, where a run costs some fifty times more, a fixed sample
of zones is swept instead of all.

The sweep is one case; its figures ("Z zones, T times, M mismatches") are
printed before the tally. Another case names a FIFO as the zone, by path,
after a ':' and through TZDIR: the C library would wait on it for ever, so
the program takes universal time, as for a zone file it cannot read.
"""

import functools
import os
import struct
import subprocess
from datetime import datetime, timedelta
from multiprocessing.pool import ThreadPool

from zoneinfo import TZPATH, ZoneInfo, available_timezones

from harness import (EPOCH_1904, RECORD_FIELDS, RECORD_LAYOUT, Check, read_record, run_program,
                     temporary_folder)

# Zones whose rules gave trouble, and a spread of the others: shifts of half
# an hour and two hours, daylight-saving time below standard time, changes of
# standard time with or without the clocks moving, a skipped day, seventeen
# years of daylight-saving time, offsets in quarter hours.
SAMPLE = [
    "Africa/Casablanca", "Africa/Windhoek", "America/Argentina/Buenos_Aires",
    "America/Iqaluit", "America/New_York", "America/Sao_Paulo", "America/St_Johns",
    "Antarctica/Casey", "Antarctica/Troll", "Asia/Kolkata", "Asia/Tehran", "Asia/Tokyo",
    "Australia/Lord_Howe", "Australia/Sydney", "Europe/Berlin", "Europe/Dublin",
    "Europe/Istanbul", "Europe/Kyiv", "Europe/Lisbon", "Europe/London", "Europe/Moscow",
    "Europe/Vilnius", "Pacific/Apia", "Pacific/Chatham", "Pacific/Kiritimati",
]

FIRST_INSTANT = -EPOCH_1904  # 1904-01-01 00:00 universal time
LAST_INSTANT = 2**31 - 1     # 2038-01-19 03:14:07 universal time
FIRST_WALL = -EPOCH_1904     # 1904-01-01 00:00 on the wall clock
HOUR, DAY = 3600, 86400
ODD_CHANGES, ORDINARY_CHANGES = 4, 2  # clock changes swept per zone
REFUSED = b"mktime error: Value too large for defined data type\n"


# ---------------------------------------------------------------------------
# Which times to type.

def clock_changes(path):
    """The zone's changes from its compiled file (RFC 8536, the 64-bit
    part): (instant, (offset, daylight-saving flag) before, the same after).
    The time before the first change is read at the first standard-time
    entry, as the C library reads it."""
    with open(path, "rb") as handle:
        data = handle.read()
    if data[:4] != b"TZif" or data[4:5] < b"2":
        return []
    counts = struct.unpack(">6l", data[20:44])
    isut, isstd, leaps, times, types, chars = counts
    start = 44 + times * 5 + types * 6 + chars + leaps * 8 + isstd + isut
    isut, isstd, leaps, times, types, chars = struct.unpack(">6l", data[start + 20:start + 44])
    at = start + 44
    instants = struct.unpack(f">{times}q", data[at:at + 8 * times])
    kinds = data[at + 8 * times:at + 9 * times]
    at += 9 * times
    entries = [struct.unpack(">lB", data[at + 6 * i:at + 6 * i + 5]) for i in range(types)]
    if not entries:
        return []
    before = next((entry for entry in entries if not entry[1]), entries[0])
    changes = []
    for instant, kind in zip(instants, kinds):
        if entries[kind] != before:
            changes.append((instant, before, entries[kind]))
        before = entries[kind]
    return changes


def ordinary(change):
    """An hour forward into daylight-saving time, or back out of it."""
    _, (offset_before, dst_before), (offset_after, dst_after) = change
    if dst_before == dst_after or abs(offset_after - offset_before) != HOUR:
        return False
    return (offset_after > offset_before) == bool(dst_after)


def spread(items, count):
    """Up to count items, the first and the last among them, evenly apart."""
    if len(items) <= count:
        return items
    return [items[round(i * (len(items) - 1) / (count - 1))] for i in range(count)]


def walls_around(change):
    """Wall-clock readings (seconds since 1970 as if universal) around a
    change: before, inside and after the hour skipped or repeated, and up to
    an hour past it, where a change of the daylight-saving flag alone shows."""
    instant, (offset_before, _), (offset_after, _) = change
    low, high = sorted((offset_before, offset_after))
    start, end = instant + low, instant + high
    return sorted({start - 60, start, (start + end) // 2, end - 60, end, end + HOUR // 2,
                   end + HOUR - 60})


def walls_at_the_limits(zone):
    """The first and last readings that name an instant in range, and the
    ones a second outside them."""
    first = max(FIRST_WALL, wall_of(zone, FIRST_INSTANT))
    last = wall_of(zone, LAST_INSTANT)
    return [first - 1, first, last, last + 1]


def wall_of(zone, instant):
    local = datetime.fromtimestamp(instant, ZoneInfo(zone))
    return int((local.replace(tzinfo=None) - datetime(1970, 1, 1)).total_seconds())


def times_of(zone, path):
    changes = [change for change in clock_changes(path)
               if FIRST_INSTANT + 2 * DAY < change[0] < LAST_INSTANT - 60 * DAY]
    picked = (spread([c for c in changes if not ordinary(c)], ODD_CHANGES)
              + spread([c for c in changes if ordinary(c)], ORDINARY_CHANGES))
    walls = {wall for change in picked for wall in walls_around(change)}
    return sorted(walls) + walls_at_the_limits(zone)


# ---------------------------------------------------------------------------
# What the time must give.

def typed(wall):
    when = datetime(1970, 1, 1) + timedelta(seconds=wall)
    return f"{when.month}/{when.day}/{when.year} {when.hour}:{when.minute:02}:{when.second:02}"


def expected_instant(zone, wall):
    """The instant zoneinfo gives the reading (fold=0), or None when the
    program must refuse it."""
    when = datetime(1970, 1, 1) + timedelta(seconds=wall)
    instant = int(when.replace(tzinfo=ZoneInfo(zone)).timestamp())
    if wall < FIRST_WALL or not FIRST_INSTANT <= instant <= LAST_INSTANT:
        return None
    return instant


def created_seconds(path):
    """The creation date of the record, seconds since 1970, or None."""
    value = read_record(path)
    if value is None or len(value) != RECORD_LAYOUT.size:
        return None
    fields = dict(zip(RECORD_FIELDS, RECORD_LAYOUT.unpack(value)))
    return (fields["created_high"] << 32 | fields["created_low"]) - EPOCH_1904


# ---------------------------------------------------------------------------
# The sweep.

def runs_of(zone, walls):
    """The program's runs for the times: two times a run, one with -m and
    one with -d, so that each run checks both; a time that must be refused
    runs alone, as it ends the run."""
    taken = [wall for wall in walls if expected_instant(zone, wall) is not None]
    refused = [wall for wall in walls if expected_instant(zone, wall) is None]
    runs = [list(zip(("-m", "-d"), taken[i:i + 2])) for i in range(0, len(taken), 2)]
    return runs + [[("-m" if i % 2 == 0 else "-d", wall)] for i, wall in enumerate(refused)]


def stored(target, option):
    """What the file holds for the option, seconds since 1970."""
    if option == "-d":
        return created_seconds(target)
    mtime = os.stat(target).st_mtime_ns
    return mtime // 10**9 if mtime % 10**9 == 0 else mtime / 10**9


def check_run(zone, run, result, target, before):
    """The mismatches of one run."""
    described = [f"{zone} {option} {typed(wall)!r}" for option, wall in run]
    wants = [expected_instant(zone, wall) for _, wall in run]
    if wants == [None]:
        untouched = (os.stat(target).st_mtime_ns, read_record(target)) == before
        if (result.returncode, result.stdout, result.stderr, untouched) != (2, b"", REFUSED, True):
            return [f"{described[0]}: must be refused, got status {result.returncode}, "
                    f"{result.stdout + result.stderr!r}, file {'untouched' if untouched else 'changed'}"]
        return []
    if (result.returncode, result.stdout, result.stderr) != (0, b"", b""):
        return [f"{what}: status {result.returncode}, {result.stdout + result.stderr!r}"
                for what in described]
    mismatches = []
    for what, (option, _), want in zip(described, run, wants):
        got = stored(target, option)
        if got != want:
            mismatches.append(f"{what}: expected {want}, got {got}"
                              f" ({'' if got is None else f'{got - want:+}'} s)")
    return mismatches


def sweep_zone(zone, path, command):
    """Types each time of the zone; returns (number of times, mismatches)."""
    walls = times_of(zone, path)
    mismatches = []
    with temporary_folder("zones") as root:
        target = os.path.join(root, "f")
        with open(target, "wb"):
            pass
        for run in runs_of(zone, walls):
            before = (os.stat(target).st_mtime_ns, read_record(target))
            arguments = [word for option, wall in run for word in (option, typed(wall))]
            result = run_program(command + arguments + ["f"], root, zone)
            mismatches += check_run(zone, run, result, target, before)
    return len(walls), mismatches


def link_names(directory):
    """The names that the database's source lists as other names of a zone,
    so that a zone is swept under its own name."""
    try:
        with open(os.path.join(directory, "tzdata.zi"), encoding="utf-8") as source:
            return {line.split()[2] for line in source if line.startswith("L ")}
    except OSError:
        return set()


@functools.cache
def zones_to_sweep(emulated):
    """Zone names with their files: the sample, or every zone of the
    database less the posix/, right/ and Etc/ trees and data already taken
    under another name (the zone's own name first)."""
    directory = next((d for d in TZPATH if os.path.isdir(d)), None)
    if directory is None:
        return []
    links = link_names(directory)
    names = SAMPLE if emulated else sorted(available_timezones(), key=lambda n: (n in links, n))
    chosen, seen = [], set()
    for name in names:
        path = os.path.join(directory, name)
        if name.startswith(("posix/", "right/", "Etc/")) or not os.path.isfile(path):
            continue
        with open(path, "rb") as handle:
            data = handle.read()
        if data not in seen:
            seen.add(data)
            chosen.append((name, path))
    return chosen


def why_not(setup):
    """Why the sweep cannot run here, or None."""
    if not zones_to_sweep(setup.emulated):
        return "no time-zone database found in " + ", ".join(TZPATH)
    return None


def sweep(setup):
    zones = zones_to_sweep(setup.emulated)
    with ThreadPool(os.cpu_count() or 1) as pool:
        results = pool.map(lambda zone: sweep_zone(*zone, setup.vornik), zones, chunksize=1)
    times = sum(count for count, _ in results)
    mismatches = [line for _, lines in results for line in lines]
    zones_wrong = sum(1 for _, lines in results if lines)
    print(f"{len(zones)} zones, {times} times, {len(mismatches)} mismatches"
          + (f" in {zones_wrong} zones" if mismatches else ""))
    return mismatches


def fifo_zone(setup):
    """A zone that names a FIFO: the run ends and the times are universal."""
    wall = 1593864000  # 7/4/2020 12:00:00
    failures = []
    with temporary_folder("zones") as root:
        os.mkfifo(os.path.join(root, "fifo"))
        target = os.path.join(root, "f")
        for tz, env in ((os.path.join(root, "fifo"), {}), (":" + os.path.join(root, "fifo"), {}),
                        ("fifo", {"TZDIR": root})):
            with open(target, "wb"):
                pass
            run = [("-m", wall), ("-d", wall)]
            arguments = [word for option, when in run for word in (option, typed(when))]
            try:
                result = run_program(setup.vornik + arguments + ["f"], root, tz, env=env, timeout=20)
            except subprocess.TimeoutExpired:
                failures.append(f"TZ={tz} {env}: no end in 20 s")
                continue
            failures += check_run("UTC", run, result, target, None)
    return failures


def checks():
    return [Check("every-zone", sweep), Check("fifo", fifo_zone)]
