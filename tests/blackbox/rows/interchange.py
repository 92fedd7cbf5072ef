"""Rows across builds: what one build writes, another (the peer) reads, whatever
the byte order."""

from harness import Case, File, PRESET_BYTES, Run, preset, record, row, stamp, utc


def cases():
    full = ["-t", "TEXT", "-c", "ttxt", "-a", "VLB", "-d", "12/25/2007 10:30 PM", "f"]
    # Both directions end in the same record: the second build must have read
    # every field the first one wrote, and the preset's other bytes survive.
    merged = preset(flags=0xA5C3, created=stamp(utc(2007, 12, 25, 22, 30)), type=b"TEXT",
                    creator=b"ttxt", display=0xEE2E)
    return [
        row("program-writes-peer-merges", full, nodes=[File("f", PRESET_BYTES)],
            then=[Run(["-a", "C", "f"], peer=True)], records={"f": merged}),
        Case("peer-writes-program-merges", [Run(full, peer=True), Run(["-a", "C", "f"])],
             [File("f", PRESET_BYTES)], records={"f": merged}),
        Case("dates-across-builds",
             [Run(["-m", "07/04/2020 12:00 PM", "f"]),
              Run(["-d", "01/15/2020 12:00 PM", "f"], peer=True), Run(["-t", "TEXT", "f"])],
             [File("f")], records={"f": record(type=b"TEXT", created=stamp(1579107600))},
             mtimes={"f": 1593878400}, tz="America/New_York"),
    ]
