// VornikShow's values, each written in the form that the matching option of
// Vornik takes back: a code for -t and -c, the letters for -a, a date for -d
// and -m; and the forms of the list (-l), whose columns never hold a blank.
#pragma once

#include <cstdint>
#include <string_view>

#include "catalog/CatalogService.h"

// One printable value, zero-terminated. The longest is a code of four
// escaped bytes (16 characters) or a date in a year of many digits.
struct ValueText {
    char text[40];
};

// A four-character code. Zero bytes at its end are left out, as Vornik fills
// a short value with zeros. When every byte before them is printable ASCII
// (blank to tilde), those bytes are the text, at most four characters, which
// Vornik's -t and -c take back unchanged. Any other code is written as all
// four bytes with escapes: "\xhh" for a byte outside blank to tilde, "\\"
// for a backslash; such a text is always longer than four characters.
ValueText FormatCode(uint32_t code);

// A code as one column of the list: never empty and without a blank. Zero
// bytes at its end are left out; each other byte is itself when it is
// printable ASCII other than a blank or a backslash, "\\" for a backslash,
// "\xhh" otherwise. A code of four zero bytes is "-" (kNothing), so the
// one-byte code "-" is written "\x2d".
ValueText FormatListCode(uint32_t code);

// The attribute letters in the order of Vornik's usage text, uppercase for a
// set attribute and lowercase for a clear one. Reads the locked bit of
// nodeStateFlags, the displayFlags and, in builds that have it, the busy bit
// of the extended display flags.
ValueText FormatLetters(const NodeRecord& record);

// Dates are instants in seconds since 1970-01-01 00:00 UTC, 64 bits wide:
// an mtime is carried whole, never cut to the record's 48 bits.

// The instant of a date of the record.
inline int64_t InstantOf(const WideDateTime& date) {
    return WideSeconds(date) - kSecondsFrom1904;
}

// Whether the record's format holds the instant: from 1904-01-01 00:00:00
// UTC, less than 2^48 seconds after it.
inline bool InRecordRange(int64_t instant) {
    return instant >= -kSecondsFrom1904 && instant - (int64_t{1} << 48) < -kSecondsFrom1904;
}

// An instant as the local wall-clock time at that instant,
// "mm/dd/yyyy hh:mm:ss AM" or "PM", in the zone of TZ (the zone is read
// the first time a local time is shown, and only then).
ValueText FormatDate(int64_t instant);

// The same form in universal time, whatever TZ says: what Vornik reads back
// to the same instant under TZ=UTC0. Reads no zone.
ValueText FormatUniversalDate(int64_t instant);

// Reads back exactly what FormatUniversalDate writes ("07/04/2020 04:00:00
// PM": two-digit month, day, hour of 1 to 12, minute and second, a year of
// at least four digits); false for any other text.
bool ParseUniversalDate(std::string_view text, int64_t* instant);

// An instant as ISO 8601 universal time to the second,
// "2007-12-26T03:30:00Z", which sorts as the dates do. Reads no zone.
ValueText FormatIsoDate(int64_t instant);

// The date that a record holds where none was given (all zero).
inline constexpr ValueText kNoDate{"none"};

// An mtime that the record's format cannot hold, in the block and in the
// list (whose columns hold no blank).
inline constexpr char kOutOfRange[] = "out of range";
inline constexpr char kOutOfRangeColumn[] = "out-of-range";

// A column of the list that holds nothing: no code, no date, or the letters
// of a node without a record.
inline constexpr char kNothing[] = "-";
