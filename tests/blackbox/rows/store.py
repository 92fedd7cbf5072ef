"""Rows of the stored record: golden bytes of every field as written."""

from harness import BAD_LETTER, File, PRESET_BYTES, Run, preset, record, row, stamp, utc


def cases():
    assert preset() == PRESET_BYTES
    full = ["-t", "TEXT", "-c", "ttxt", "-a", "VL", "-d", "12/25/2007 10:30 PM", "f"]
    return [
        # Every stored field written at once, on a file without a record.
        row("golden-full-request", full, records={"f": bytes.fromhex(
            "0100" "0001" "0000" "c39734e8" "0000" "54455854" "74747874" "4000" "000000000000"
            "0000000000000000" "0000" "000000000000")}),
        # The same request merged into the preset: untouched bytes survive.
        row("golden-merge-into-preset", full, nodes=[File("f", PRESET_BYTES)],
            records={"f": bytes.fromhex(
                "0100" "a5c3" "0000" "c39734e8" "0000" "54455854" "74747874" "ca2e"
                "404142434445" "5051525354555657" "6d3f" "606162636465")}),
        row("golden-creator-only", ["-c", "\x01\x02\x03\x04", "f"],
            nodes=[File("f", PRESET_BYTES)], records={"f": bytes.fromhex(
                "0100" "a5c2" "1011" "12131415" "1617" "31323334" "01020304" "8a2e"
                "404142434445" "5051525354555657" "6d3f" "606162636465")}),
        row("golden-busy", ["-a", "Z", "f"], lambda b: b"" if b.busy_letters else BAD_LETTER,
            nodes=[File("f", PRESET_BYTES)], records=lambda b: {"f": bytes.fromhex(
                "0100" "a5c2" "1011" "12131415" "1617" "31323334" "35363738" "8a2e"
                "404142434445" "5051525354555657"
                + ("6dbf" if b.busy_letters else "6d3f") + "606162636465")}),
        # Fields written by one run survive the next.
        row("record-survives-later-runs", ["-t", "TEXT", "f"],
            then=[Run(["-c", "CRTR", "f"]), Run(["-a", "L", "f"]),
                  Run(["-m", "1/2/2003", "f"]), Run(["-d", "4/5/2006", "f"])],
            records={"f": record(flags=1, type=b"TEXT", creator=b"CRTR",
                                 created=stamp(utc(2006, 4, 5)))},
            mtimes={"f": utc(2003, 1, 2)}),
        row("mod-date-leaves-record-bytes", ["-m", "1/2/2003", "f"],
            nodes=[File("f", PRESET_BYTES)], mtimes={"f": utc(2003, 1, 2)}),
        row("unlock-keeps-other-node-flags", ["-a", "l", "f"],
            nodes=[File("f", preset(flags=0xFFFF))], records={"f": preset(flags=0xFFFE)}),
    ]
