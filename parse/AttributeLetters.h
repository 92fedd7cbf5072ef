// The letters of "-a": uppercase sets an attribute, lowercase clears it.
#pragma once

#include <array>
#include <cstdint>

#include "catalog/CatalogService.h"
#include "cli/ChangeRequest.h"

// How a letter given in both cases on one command line resolves.
enum class Repeated : uint8_t {
    clearingWins,  // the bit enters the set and the clear mask, and ends cleared
    lastWins,      // the letter met last decides
};

struct AttributeLetter {
    char letter;      // the uppercase form
    FlagWord word;    // the word of the record that holds the bit
    uint16_t bit;
    Repeated repeated;
};

// In the order of the usage text's list. The parser reads letters through it
// and VornikShow prints them from it, so what one prints the other accepts.
// The busy letter is in every build's table; builds without the busy bit
// skip it (InThisBuild).
inline constexpr std::array kAttributeLetters{
    AttributeLetter{'A', FlagWord::display, 0x8000, Repeated::clearingWins},        // alias file
    AttributeLetter{'B', FlagWord::display, 0x2000, Repeated::clearingWins},        // bundle
    AttributeLetter{'C', FlagWord::display, 0x0400, Repeated::clearingWins},        // custom icon
    AttributeLetter{'D', FlagWord::display, 0x0001, Repeated::clearingWins},        // on the desktop
    AttributeLetter{'E', FlagWord::display, 0x0010, Repeated::clearingWins},        // hidden extension
    AttributeLetter{'I', FlagWord::display, 0x0100, Repeated::clearingWins},        // inited
    AttributeLetter{'M', FlagWord::display, 0x0040, Repeated::clearingWins},        // shared
    AttributeLetter{'N', FlagWord::display, 0x0080, Repeated::clearingWins},        // no INIT resources
    AttributeLetter{'L', FlagWord::nodeState, kNodeLockedBit, Repeated::lastWins},  // node locked
    AttributeLetter{'S', FlagWord::display, 0x1000, Repeated::clearingWins},        // system (name locked)
    AttributeLetter{'T', FlagWord::display, 0x0800, Repeated::clearingWins},        // stationery
    AttributeLetter{'V', FlagWord::display, 0x4000, Repeated::clearingWins},        // invisible
    AttributeLetter{'Z', FlagWord::extendedDisplay, kBusyBit, Repeated::lastWins},  // busy
};

// Whether the request can carry the row: it keeps a set and a clear mask for
// the display flags alone, and a request with its value for the locked and
// the busy bit alone.
constexpr bool RequestCarries(const AttributeLetter& entry) {
    if (entry.repeated == Repeated::clearingWins)
        return entry.word == FlagWord::display;
    return (entry.word == FlagWord::nodeState && entry.bit == kNodeLockedBit) ||
           (entry.word == FlagWord::extendedDisplay && entry.bit == kBusyBit);
}

static_assert([] {
    for (const AttributeLetter& entry : kAttributeLetters) {
        if (!RequestCarries(entry))
            return false;
    }
    return true;
}(), "a letter names a bit that the request cannot carry");

// Whether this build has the letter: builds without the busy bit neither read
// nor write the extended display flags.
constexpr bool InThisBuild(const AttributeLetter& entry) {
    return entry.word != FlagWord::extendedDisplay || build::hasBusy;
}

// Merges the letters of value into the request's masks and its locked and
// busy requests. Each byte that names no attribute prints
// "Invalid File Attribute Specified." (no line end) and is skipped.
void ParseAttributeLetters(const char* value, ChangeRequest& request);
