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

// A calendar date and time of day, as the list and the values write them.
struct Calendar {
    int64_t year;
    int month;  // 1 to 12
    int day;
    int hour;
    int minute;
    int second;
};

// The universal calendar of an instant, worked out here rather than by
// gmtime, which reads the zone of TZ first (a TZ naming a FIFO would block).
Calendar UniversalCalendar(int64_t instant) {
    constexpr int64_t kSecondsPerDay = 86400;
    int64_t days = instant / kSecondsPerDay;
    int64_t seconds = instant % kSecondsPerDay;
    if (seconds < 0) {
        seconds += kSecondsPerDay;
        --days;
    }
    // Days since 1970-01-01 to a date of the proleptic Gregorian calendar,
    // counted in eras of 400 years from 0000-03-01.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    Calendar calendar{};
    calendar.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    calendar.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    calendar.year = yearOfEra + era * 400 + (calendar.month <= 2 ? 1 : 0);
    calendar.hour = static_cast<int>(seconds / 3600);
    calendar.minute = static_cast<int>(seconds / 60 % 60);
    calendar.second = static_cast<int>(seconds % 60);
    return calendar;
}

// The instant of a universal calendar date and time: the inverse of
// UniversalCalendar.
int64_t UniversalInstant(const Calendar& calendar) {
    const int64_t year = calendar.year - (calendar.month <= 2 ? 1 : 0);
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t monthFromMarch = calendar.month > 2 ? calendar.month - 3 : calendar.month + 9;
    const int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + calendar.day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const int64_t days = era * 146097 + dayOfEra - 719468;
    return days * 86400 + calendar.hour * 3600 + calendar.minute * 60 + calendar.second;
}

// Reads count digits (or, where count is 0, four or more) from text at *at.
bool TakeDigits(std::string_view text, size_t* at, size_t count, int64_t* number) {
    size_t end = *at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9' && (count == 0 || end - *at < count))
        ++end;
    const size_t taken = end - *at;
    if ((count != 0 && taken != count) || (count == 0 && (taken < 4 || taken > 12)))
        return false;
    *number = 0;
    for (size_t i = *at; i < end; ++i)
        *number = *number * 10 + (text[i] - '0');
    *at = end;
    return true;
}

bool TakeCharacter(std::string_view text, size_t* at, char character) {
    if (*at >= text.size() || text[*at] != character)
        return false;
    ++*at;
    return true;
}

// The local calendar of an instant in the zone of TZ; false where the
// system has none for it.
bool LocalCalendar(int64_t instant, Calendar* calendar) {
    const auto time = static_cast<time_t>(instant);
    struct tm local {};
    if (localtime_r(&time, &local) == nullptr)
        return false;
    *calendar = Calendar{int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour,                local.tm_min,     local.tm_sec};
    return true;
}

// The hour of a 24-hour clock on the 12-hour clock that Vornik reads:
// midnight is 12 AM, noon 12 PM.
int TwelveHourClock(int hour) {
    const int twelve = hour % 12;
    return twelve == 0 ? 12 : twelve;
}

// The plain wall clock: Vornik reads it back with mktime and the date
// service turns that into this same instant again.
ValueText VornikDate(const Calendar& calendar) {
    TextBuilder builder{};
    PutNumber(&builder, calendar.month, 2);
    Put(&builder, '/');
    PutNumber(&builder, calendar.day, 2);
    Put(&builder, '/');
    PutNumber(&builder, calendar.year, 4);
    Put(&builder, ' ');
    PutNumber(&builder, TwelveHourClock(calendar.hour), 2);
    Put(&builder, ':');
    PutNumber(&builder, calendar.minute, 2);
    Put(&builder, ':');
    PutNumber(&builder, calendar.second, 2);
    PutText(&builder, calendar.hour < 12 ? " AM" : " PM");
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

ValueText FormatDate(int64_t instant) {
    Calendar calendar{};
    if (!LocalCalendar(instant, &calendar))
        return Text(kOutOfRange);
    return VornikDate(calendar);
}

ValueText FormatUniversalDate(int64_t instant) {
    return VornikDate(UniversalCalendar(instant));
}

bool ParseUniversalDate(std::string_view text, int64_t* instant) {
    int64_t month = 0;
    int64_t day = 0;
    int64_t year = 0;
    int64_t hour = 0;
    int64_t minute = 0;
    int64_t second = 0;
    size_t at = 0;
    if (!(TakeDigits(text, &at, 2, &month) && TakeCharacter(text, &at, '/') && TakeDigits(text, &at, 2, &day) &&
          TakeCharacter(text, &at, '/') && TakeDigits(text, &at, 0, &year) && TakeCharacter(text, &at, ' ') &&
          TakeDigits(text, &at, 2, &hour) && TakeCharacter(text, &at, ':') && TakeDigits(text, &at, 2, &minute) &&
          TakeCharacter(text, &at, ':') && TakeDigits(text, &at, 2, &second)))
        return false;
    std::string_view half = text;
    half.remove_prefix(at);
    if ((half != " AM" && half != " PM") || hour < 1 || hour > 12)
        return false;
    const int hour24 = static_cast<int>(hour % 12) + (half == " PM" ? 12 : 0);
    const Calendar calendar{year, static_cast<int>(month), static_cast<int>(day),
                            hour24, static_cast<int>(minute), static_cast<int>(second)};
    *instant = UniversalInstant(calendar);
    // Only a date that is written back the same way: no 02/30, no 25:00.
    const ValueText written = VornikDate(UniversalCalendar(*instant));
    return text == written.text;
}

ValueText FormatIsoDate(int64_t instant) {
    const Calendar calendar = UniversalCalendar(instant);
    TextBuilder builder{};
    PutNumber(&builder, calendar.year, 4);
    Put(&builder, '-');
    PutNumber(&builder, calendar.month, 2);
    Put(&builder, '-');
    PutNumber(&builder, calendar.day, 2);
    Put(&builder, 'T');
    PutNumber(&builder, calendar.hour, 2);
    Put(&builder, ':');
    PutNumber(&builder, calendar.minute, 2);
    Put(&builder, ':');
    PutNumber(&builder, calendar.second, 2);
    Put(&builder, 'Z');
    return builder.value;
}
