#include "show/ShowFormat.h"

#include <cstring>
#include <ctime>

#include "parse/AttributeLetters.h"

namespace {

static_assert(sizeof(time_t) == 8, "dates past 2038 need a 64-bit time_t");

using CodeBytes = uint8_t[4];

// Builds a value a character at a time; what would not fit is left out, and
// the terminating zero is always kept. (A value of a list of many files is
// made for every file: plain stores, not printf's machinery.)
struct TextBuilder {
    ValueText value;
    size_t length;
};

void Put(TextBuilder* builder, char character) {
    if (builder->length + 1 < sizeof builder->value.text)
        builder->value.text[builder->length++] = character;
}

void PutText(TextBuilder* builder, const char* text) {
    for (; *text != '\0'; ++text)
        Put(builder, *text);
}

// A number in decimal, with leading zeros up to width digits.
void PutNumber(TextBuilder* builder, int64_t number, int width) {
    if (number < 0) {
        Put(builder, '-');
        number = -number;
    }
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0 && count < static_cast<int>(sizeof digits));
    for (int pad = count; pad < width; ++pad)
        Put(builder, '0');
    while (count > 0)
        Put(builder, digits[--count]);
}

ValueText Text(const char* text) {
    TextBuilder builder{};
    PutText(&builder, text);
    return builder.value;
}

// The first count bytes, each one from lowestPlain to tilde as itself but a
// backslash, which is doubled; every other byte as "\xhh".
ValueText EscapedBytes(const CodeBytes& bytes, size_t count, uint8_t lowestPlain) {
    constexpr char kHexDigits[] = "0123456789abcdef";
    TextBuilder builder{};
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        if (byte == '\\') {
            PutText(&builder, "\\\\");
        } else if (byte >= lowestPlain && byte <= 0x7E) {
            Put(&builder, static_cast<char>(byte));
        } else {
            PutText(&builder, "\\x");
            Put(&builder, kHexDigits[byte >> 4]);
            Put(&builder, kHexDigits[byte & 0xF]);
        }
    }
    return builder.value;
}

// The code's bytes, the first one most significant; returns how many are
// left once the zero bytes at the end are left out.
size_t SplitCode(uint32_t code, CodeBytes& bytes) {
    for (size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(code >> (24 - 8 * i));
    size_t length = 4;
    while (length > 0 && bytes[length - 1] == 0)
        --length;
    return length;
}

enum class Clock : uint8_t { local, universal };

// The calendar of a date on the clock; false for an all-zero date, and for
// one that no calendar of a 32-bit year holds.
bool CalendarOf(const WideDateTime& date, Clock clock, struct tm* calendar) {
    if (IsNoDate(date))
        return false;
    const auto instant = static_cast<time_t>(WideSeconds(date) - kSecondsFrom1904);
    if (clock == Clock::local)
        return localtime_r(&instant, calendar) != nullptr;
    return gmtime_r(&instant, calendar) != nullptr;
}

// The hour of a 24-hour clock on the 12-hour clock that Vornik reads:
// midnight is 12 AM, noon 12 PM.
int TwelveHourClock(int hour) {
    const int twelve = hour % 12;
    return twelve == 0 ? 12 : twelve;
}

// The plain wall clock: Vornik reads it back with mktime and the date
// service turns that into this same instant again.
ValueText VornikDate(const WideDateTime& date, Clock clock) {
    struct tm calendar {};
    if (!CalendarOf(date, clock, &calendar))
        return Text(kNoDate);
    TextBuilder builder{};
    PutNumber(&builder, calendar.tm_mon + 1, 2);
    Put(&builder, '/');
    PutNumber(&builder, calendar.tm_mday, 2);
    Put(&builder, '/');
    PutNumber(&builder, int64_t{calendar.tm_year} + 1900, 4);
    Put(&builder, ' ');
    PutNumber(&builder, TwelveHourClock(calendar.tm_hour), 2);
    Put(&builder, ':');
    PutNumber(&builder, calendar.tm_min, 2);
    Put(&builder, ':');
    PutNumber(&builder, calendar.tm_sec, 2);
    PutText(&builder, calendar.tm_hour < 12 ? " AM" : " PM");
    return builder.value;
}

}  // namespace

ValueText FormatCode(uint32_t code) {
    CodeBytes bytes{};
    const size_t length = SplitCode(code, bytes);
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] < 0x20 || bytes[i] > 0x7E)
            return EscapedBytes(bytes, 4, 0x20);
    }
    ValueText value{};
    memcpy(value.text, bytes, length);
    return value;
}

ValueText FormatListCode(uint32_t code) {
    CodeBytes bytes{};
    const size_t length = SplitCode(code, bytes);
    if (length == 0)
        return Text(kNothing);
    const ValueText value = EscapedBytes(bytes, length, 0x21);
    return strcmp(value.text, kNothing) == 0 ? Text("\\x2d") : value;
}

ValueText FormatLetters(const NodeRecord& record) {
    ValueText value{};
    size_t length = 0;
    for (const AttributeLetter& entry : kAttributeLetters) {
        if (!InThisBuild(entry))
            continue;
        const bool set = (FlagWordOf(record, entry.word) & entry.bit) != 0;
        value.text[length++] = set ? entry.letter : static_cast<char>(entry.letter - 'A' + 'a');
    }
    return value;
}

ValueText FormatDate(const WideDateTime& universal) {
    return VornikDate(universal, Clock::local);
}

ValueText FormatUniversalDate(const WideDateTime& universal) {
    return VornikDate(universal, Clock::universal);
}

ValueText FormatIsoDate(const WideDateTime& universal) {
    struct tm calendar {};
    if (!CalendarOf(universal, Clock::universal, &calendar))
        return Text(kNothing);
    TextBuilder builder{};
    PutNumber(&builder, int64_t{calendar.tm_year} + 1900, 4);
    Put(&builder, '-');
    PutNumber(&builder, calendar.tm_mon + 1, 2);
    Put(&builder, '-');
    PutNumber(&builder, calendar.tm_mday, 2);
    Put(&builder, 'T');
    PutNumber(&builder, calendar.tm_hour, 2);
    Put(&builder, ':');
    PutNumber(&builder, calendar.tm_min, 2);
    Put(&builder, ':');
    PutNumber(&builder, calendar.tm_sec, 2);
    Put(&builder, 'Z');
    return builder.value;
}
