// The local time zone (TZ) as the dates read it: the offsets from universal
// time in force at an instant, and the instant back from a reading. The date
// parser reads instants through it and the date service undoes that reading
// through it, so that the two agree to the second in every zone.
#pragma once

#include <cstdint>

// Seconds east of Greenwich.
struct ZoneOffsets {
    int64_t wallClock;  // what the clocks show, less universal time (tm_gmtoff)
    // How far daylight-saving time has moved the clocks from standard time:
    // 0 outside it; mostly 3600, 1800 on Lord Howe Island, -3600 in Dublin's
    // winter, whose winter time is the zone's daylight-saving time.
    int64_t daylightShift;
};

// The offsets at an instant (seconds since 1970, universal time). An instant
// the C library cannot place reads as universal time.
ZoneOffsets ZoneOffsetsAt(int64_t instant);

struct ZoneInstant {
    int64_t instant;  // seconds since 1970, universal time
    bool exact;       // false: no instant has the reading (see below)
};

// The instant that a wall-clock time stands for, given as seconds since 1970
// read as if it were universal time: the one that the zone's rules give it.
// A time that comes twice when the clocks go back is the first of the two; a
// time that they skip is read at the offset in force before the change, and
// is not exact.
ZoneInstant InstantOfWallClock(int64_t wallClock);

// The earliest instant whose standard reading, the instant plus its
// wall-clock offset less its daylight-saving shift, is the one given. A
// reading that no instant has is treated as a skipped wall-clock time is.
ZoneInstant InstantOfStandardReading(int64_t reading);
