// The date service on Linux: local seconds to universal time, the exact
// inverse of the date parser's reading of an instant (the instant read at
// the zone's standard time, ZoneOffsets.h).

#include <sys/stat.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catalog/CatalogService.h"
#include "parse/ZoneOffsets.h"

namespace {

constexpr PlatformStatus kNoSuchLocalTime = -50;

// Where several instants share a reading (the clocks went back), the parser
// read the first of them.
PlatformStatus Convert(const WideDateTime* local, WideDateTime* universal) {
    const ZoneInstant found = InstantOfStandardReading(WideSeconds(*local) - kSecondsFrom1904);
    PlatformStatus status = found.exact ? 0 : kNoSuchLocalTime;

    int64_t seconds = found.instant + kSecondsFrom1904;
    if (seconds < 0) {  // before the first date a WideDateTime can hold
        seconds = 0;
        status = kNoSuchLocalTime;
    }
    *universal = WideFromSeconds(seconds, local->fraction);
    return status;
}

// A run converts the same one or two dates for every operand, so the last
// two conversions are kept, each with the zone (TZ) it was made in.
struct Conversion {
    bool made;
    WideDateTime local;
    WideDateTime universal;
    PlatformStatus status;
    char zone[128];
};

std::array<Conversion, 2> gRecent{};
size_t gOldest = 0;

}  // namespace

PlatformStatus UniversalFromLocal(const WideDateTime* local, WideDateTime* universal) {
    const char* zone = getenv("TZ");
    if (zone == nullptr)
        zone = "";
    for (const Conversion& recent : gRecent) {
        if (recent.made && SameDate(recent.local, *local) && strcmp(recent.zone, zone) == 0) {
            *universal = recent.universal;
            return recent.status;
        }
    }
    const PlatformStatus status = Convert(local, universal);
    if (strlen(zone) < sizeof gRecent[0].zone) {
        Conversion& slot = gRecent[gOldest];
        slot = Conversion{true, *local, *universal, status, {}};
        strcpy(slot.zone, zone);
        gOldest = (gOldest + 1) % gRecent.size();
    }
    return status;
}

// The C library reads the zone from the file that TZ names (after a leading
// ':'), relative to TZDIR or its own folder where the name is not absolute;
// without TZ from /etc/localtime; an empty name after the ':' is universal
// time, read from no file. It opens and reads that file as it is, so a FIFO
// or a terminal would hold the first local time until someone wrote to it.
// A node swapped in between this look and the C library's read is not
// caught: the zone's name is the user's own.
void SettleLocalZone() {
    const char* zone = getenv("TZ");
    if (zone != nullptr && *zone == '\0')
        zone = "Universal";
    if (zone != nullptr && *zone == ':')
        ++zone;
    if (zone == nullptr)
        zone = "/etc/localtime";
    if (*zone == '\0')
        return;

    char path[PATH_MAX];
    if (*zone != '/') {
        const char* folder = getenv("TZDIR");
        if (folder == nullptr || *folder == '\0')
            folder = "/usr/share/zoneinfo";
        const int length = snprintf(path, sizeof path, "%s/%s", folder, zone);
        if (length < 0 || static_cast<size_t>(length) >= sizeof path)
            return;  // no file the C library could open either
        zone = path;
    }
    struct stat node {};
    if (stat(zone, &node) == 0 && (S_ISFIFO(node.st_mode) || S_ISCHR(node.st_mode)))
        setenv("TZ", "UTC0", 1);
}
