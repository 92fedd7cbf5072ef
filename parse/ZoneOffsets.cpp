#include "parse/ZoneOffsets.h"

#include <algorithm>
#include <array>
#include <ctime>

namespace {

// No zone's clocks have stood further than this from universal time since
// 1904, so the instants that show a reading lie within it of the reading.
constexpr int64_t kWidestOffset = 16 * 3600;

// Steps through a period of daylight-saving time: shorter than the shortest
// standard time between two such periods (eight days, Tunis 1943), so that
// none is stepped over, and enough of them to pass the longest period
// (seventeen years, Argentina 1946-1963).
constexpr int64_t kProbeStride = 7 * 86400;
constexpr int kMostProbes = 20 * 53;

struct Clock {
    int64_t offset;
    bool daylightSaving;
};

Clock ClockAt(int64_t instant) {
    const auto time = static_cast<time_t>(instant);
    struct tm local {};
    if (localtime_r(&time, &local) == nullptr)
        return {0, false};
    return {local.tm_gmtoff, local.tm_isdst > 0};
}

// The clocks' offsets on both sides of one end of the period of
// daylight-saving time that holds instant: its start for direction -1, its
// end for +1. A period without that end in reach gives the instant's own
// offset on both sides.
struct Edge {
    int64_t inside;
    int64_t outside;
};

Edge DaylightSavingEdge(int64_t instant, int64_t direction) {
    int64_t inside = instant;
    int64_t outside = instant + direction * kProbeStride;
    for (int probes = 1; ClockAt(outside).daylightSaving; ++probes) {
        if (probes == kMostProbes) {
            const int64_t offset = ClockAt(instant).offset;
            return {offset, offset};
        }
        inside = outside;
        outside += direction * kProbeStride;
    }
    // One stride holds one end only: halve it down to the second.
    while ((outside - inside) * direction > 1) {
        const int64_t middle = inside + (outside - inside) / 2;
        if (ClockAt(middle).daylightSaving)
            inside = middle;
        else
            outside = middle;
    }
    return {ClockAt(inside).offset, ClockAt(outside).offset};
}

int64_t WallClockOffsetAt(int64_t instant) {
    return ClockAt(instant).offset;
}

int64_t StandardOffsetAt(int64_t instant) {
    const ZoneOffsets offsets = ZoneOffsetsAt(instant);
    return offsets.wallClock - offsets.daylightShift;
}

// The earliest instant t with t + offsetAt(t) == reading. Only offsets in
// force around the reading can give it. A reading that no instant has lies
// where the offset rose past it: it is read at the offset before the rise,
// the one in force where the offset after it would place it.
ZoneInstant FirstInstantOf(int64_t reading, int64_t (*offsetAt)(int64_t)) {
    ZoneInstant first{0, false};
    const std::array<int64_t, 3> probes{reading - kWidestOffset, reading, reading + kWidestOffset};
    for (const int64_t probe : probes) {
        const int64_t offset = offsetAt(probe);
        const int64_t candidate = reading - offset;
        if ((!first.exact || candidate < first.instant) && offsetAt(candidate) == offset)
            first = {candidate, true};
    }
    if (!first.exact)
        first.instant = reading - offsetAt(reading - offsetAt(reading + kWidestOffset));
    return first;
}

}  // namespace

// Standard time is the one in force before daylight-saving time began, so
// that the shift is the zone's own: mostly an hour, half an hour on Lord Howe
// Island, an hour back in Dublin's winter. One limit holds it down: local
// seconds must never fall back further than the clocks do, or an instant
// after a change would share its reading with one before it, and the date
// service could not tell which of them was typed. Where standard time itself
// changed as daylight-saving time ended (Kyiv 1941-1943: Moscow time, German
// summer time, Central European time), it is held no higher than the later
// of the period's last offset and the standard time after it.
ZoneOffsets ZoneOffsetsAt(int64_t instant) {
    const Clock clock = ClockAt(instant);
    if (!clock.daylightSaving)
        return {clock.offset, 0};
    const Edge began = DaylightSavingEdge(instant, -1);
    const Edge ends = DaylightSavingEdge(instant, +1);
    const int64_t standard = std::min(began.outside, std::max(ends.inside, ends.outside));
    return {clock.offset, clock.offset - standard};
}

ZoneInstant InstantOfWallClock(int64_t wallClock) {
    return FirstInstantOf(wallClock, WallClockOffsetAt);
}

ZoneInstant InstantOfStandardReading(int64_t reading) {
    return FirstInstantOf(reading, StandardOffsetAt);
}
