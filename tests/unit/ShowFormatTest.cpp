// VornikShow's values: each must be what Vornik's option takes back to the
// same stored value. Codes against FourCharCode, letters against
// ParseAttributeLetters, dates against ParseDateTime and UniversalFromLocal
// in zones with daylight-saving time.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "catalog/CatalogService.h"
#include "cli/ChangeRequest.h"
#include "config/BuildChoices.h"
#include "parse/AttributeLetters.h"
#include "parse/DateTime.h"
#include "parse/FourCharCode.h"
#include "show/ShowFormat.h"
#include "show/ShowOutput.h"
#include "tests/support/LetterBits.h"
#include "tests/support/ScopedTimeZone.h"

namespace {

uint32_t Code(const char (&bytes)[5]) {
    return uint32_t{static_cast<uint8_t>(bytes[0])} << 24 | uint32_t{static_cast<uint8_t>(bytes[1])} << 16 |
           uint32_t{static_cast<uint8_t>(bytes[2])} << 8 | uint32_t{static_cast<uint8_t>(bytes[3])};
}

// Reads an escaped code back: "\xhh" and "\\" as the man page describes them.
// Bytes missing at the end count as zero, as in the list's form.
uint32_t UnescapeCode(const std::string& text, int* count = nullptr) {
    uint32_t code = 0;
    int bytes = 0;
    for (size_t i = 0; i < text.size(); ++bytes) {
        uint8_t byte = static_cast<uint8_t>(text[i]);
        if (text[i] == '\\' && text[i + 1] == 'x') {
            byte = static_cast<uint8_t>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 4;
        } else if (text[i] == '\\') {
            i += 2;
        } else {
            i += 1;
        }
        code = code << 8 | byte;
    }
    if (count != nullptr)
        *count = bytes;
    else
        EXPECT_EQ(bytes, 4) << text;
    return bytes >= 4 ? code : code << (8 * (4 - bytes));
}

// A code as the value that -t and -c take back, and as the list's column:
// never empty, never a blank there, and one way to read it back.
TEST(ShowCode, EachCodeAsAValueAndAsAColumn) {
    struct Row {
        char bytes[5];
        const char* value;   // FormatCode
        const char* column;  // FormatListCode
        const char* why;
    };
    const Row rows[] = {
        {"TEXT", "TEXT", "TEXT", "four letters"},
        {"a b ", "a b ", "a\\x20b\\x20", "blanks count, a trailing one too; a blank would part the columns"},
        {"  AB", "  AB", "\\x20\\x20AB", "leading blanks"},
        {"a\\bc", "a\\bc", "a\\\\bc", "a backslash in a typeable code stays; the column always doubles it"},
        {"a\\b!", "a\\b!", "a\\\\b!", "the same with punctuation"},
        {"~!$'", "~!$'", "~!$'", "punctuation"},
        {"ABC", "ABC", "ABC", "a zero at the end is left out"},
        {"A", "A", "A", "zeros at the end are left out"},
        {"", "", "-", "no code: all four bytes zero"},
        {"-", "-", "\\x2d", "the one-byte code - is not the column of no code"},
        {"-abc", "-abc", "-abc", "a dash among other bytes is itself"},
        {"A\0B", "A\\x00B\\x00", "A\\x00B", "a zero between bytes cannot be typed; the column leaves out the one at the end"},
        {"\0\0\0A", "\\x00\\x00\\x00A", "\\x00\\x00\\x00A", "leading zeros cannot be typed"},
        {"\x01\x02\x03\x04", "\\x01\\x02\\x03\\x04", "\\x01\\x02\\x03\\x04", "control bytes"},
        {"\x80\xff\xfe\x81", "\\x80\\xff\\xfe\\x81", "\\x80\\xff\\xfe\\x81", "high bytes, lowercase hexadecimal"},
        {"a\\b\x7f", "a\\\\b\\x7f", "a\\\\b\\x7f", "a backslash is doubled once anything is escaped"},
        {"x\ny ", "x\\x0ay ", "x\\x0ay\\x20", "a newline"},
        {"\x80\xff\\\n", "\\x80\\xff\\\\\\x0a", "\\x80\\xff\\\\\\x0a", "high bytes, a backslash, a newline"},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(FormatCode(Code(row.bytes)).text, row.value) << row.why;
        EXPECT_STREQ(FormatListCode(Code(row.bytes)).text, row.column) << row.why;
    }
}

// Every byte at every place: a value of four characters or fewer is what -t
// takes back to the same code, a longer one is escaped and decodes to it;
// the column holds no blank and decodes to the code.
TEST(ShowCode, EveryByteAtEveryPlaceRoundTrips) {
    for (int place = 0; place < 4; ++place) {
        for (int byte = 0; byte < 256; ++byte) {
            const int shift = 8 * (3 - place);
            const uint32_t code = (0x41414141u & ~(0xFFu << shift)) | uint32_t(byte) << shift;
            const std::string value = FormatCode(code).text;
            if (value.size() <= 4) {
                EXPECT_EQ(FourCharCode(value.c_str()), code) << "place " << place << " byte " << byte;
            } else {
                EXPECT_NE(value.find('\\'), std::string::npos) << value;
                EXPECT_EQ(UnescapeCode(value), code) << value;
            }
            const std::string column = FormatListCode(code).text;
            int count = 0;
            EXPECT_EQ(column.find(' '), std::string::npos) << column;
            EXPECT_EQ(UnescapeCode(column, &count), code) << column;
        }
    }
}

NodeRecord RecordWithBits(uint16_t display, bool locked, bool busy) {
    NodeRecord record{};
    record.presentationInfo.displayFlags = display;
    record.nodeStateFlags = static_cast<NodeStateFlags>(0xA5C2 | (locked ? kLockedLetterBit : 0));
    record.extendedPresentationInfo.extendedDisplayFlags =
        static_cast<ExtendedDisplayFlags>(0x6D3F | (busy ? kBusyLetterBit : 0));
    return record;
}

const char* const kAllClear = build::hasBusy ? "abcdeimnlstvz" : "abcdeimnlstv";

TEST(ShowLetters, EachLetterShowsItsOwnBitOnly) {
    struct Row {
        uint16_t display;
        bool locked;
        bool busy;
        const char* letters;
    };
    const Row rows[] = {
        {LetterBits("A"), false, false, "Abcdeimnlstv"}, {LetterBits("B"), false, false, "aBcdeimnlstv"},
        {LetterBits("C"), false, false, "abCdeimnlstv"}, {LetterBits("D"), false, false, "abcDeimnlstv"},
        {LetterBits("E"), false, false, "abcdEimnlstv"}, {LetterBits("I"), false, false, "abcdeImnlstv"},
        {LetterBits("M"), false, false, "abcdeiMnlstv"}, {LetterBits("N"), false, false, "abcdeimNlstv"},
        {0, true, false, "abcdeimnLstv"},                {LetterBits("S"), false, false, "abcdeimnlStv"},
        {LetterBits("T"), false, false, "abcdeimnlsTv"}, {LetterBits("V"), false, false, "abcdeimnlstV"},
        {kNamedDisplayBits, true, false, "ABCDEIMNLSTV"},
        // The bits no letter names show nowhere.
        {kUnnamedDisplayBits, false, false, "abcdeimnlstv"},
    };
    for (const Row& row : rows) {
        const std::string expected = std::string(row.letters) + (build::hasBusy ? "z" : "");
        EXPECT_EQ(FormatLetters(RecordWithBits(row.display, row.locked, row.busy)).text, expected) << row.letters;
    }
    EXPECT_EQ(std::string(FormatLetters(RecordWithBits(0, false, true)).text),
              build::hasBusy ? "abcdeimnlstvZ" : "abcdeimnlstv");
    EXPECT_STREQ(FormatLetters(NodeRecord{}).text, kAllClear);
}

// Every combination of the thirteen letters: Vornik's parser, given the
// text, asks for exactly the bits that the record holds.
TEST(ShowLetters, EveryCombinationParsesBackToTheSameBits) {
    constexpr uint16_t kNamed = kNamedDisplayBits;
    for (uint32_t combination = 0; combination < (1u << 13); ++combination) {
        uint16_t display = 0;
        int bit = 0;
        for (uint16_t flag = 1; flag != 0; flag = static_cast<uint16_t>(flag << 1)) {
            if ((kNamed & flag) && (combination >> bit++ & 1))
                display |= flag;
        }
        const bool locked = combination >> 11 & 1;
        const bool busy = combination >> 12 & 1;
        const ValueText text = FormatLetters(RecordWithBits(display, locked, busy));

        ChangeRequest request{};
        ParseAttributeLetters(text.text, request);
        ASSERT_EQ(request.setMask, display) << text.text;
        ASSERT_EQ(request.clearMask, kNamed & ~display) << text.text;
        ASSERT_EQ(request.lockedRequested, 1);
        ASSERT_EQ(request.lockedValue != 0, locked) << text.text;
        ASSERT_EQ(BusyRequested(request), build::hasBusy);
        if (build::hasBusy) {
            ASSERT_EQ(BusyValue(request), busy) << text.text;
        }
    }
}

int64_t Instant(const WideDateTime& date) {
    return (int64_t{date.highSeconds} << 32 | date.lowSeconds) - kSecondsFrom1904;
}

TEST(ShowDate, WallClockOfTheInstantInTheZone) {
    struct Row {
        const char* zone;
        int64_t instant;  // seconds since 1970, universal
        const char* text;
    };
    const Row rows[] = {
        {"America/New_York", 1593878400, "07/04/2020 12:00:00 PM"},   // summer, daylight-saving time
        {"America/New_York", 1579107600, "01/15/2020 12:00:00 PM"},   // winter
        {"Australia/Sydney", 1579050000, "01/15/2020 12:00:00 PM"},   // summer there
        {"Australia/Sydney", 1593828000, "07/04/2020 12:00:00 PM"},   // winter there
        {"UTC", 1198621800, "12/25/2007 10:30:00 PM"},                // evening
        {"UTC", 1198540800, "12/25/2007 12:00:00 AM"},                // midnight is 12 AM
        {"UTC", 1198541105, "12/25/2007 12:05:05 AM"},                // and the hour after it too
        {"UTC", 1198584000, "12/25/2007 12:00:00 PM"},                // noon is 12 PM
        {"UTC", 1198580400, "12/25/2007 11:00:00 AM"},                // the hour before noon
        {"Asia/Kolkata", 0, "01/01/1970 05:30:00 AM"},                // an offset of half an hour
        {"UTC", -kSecondsFrom1904 + 1, "01/01/1904 12:00:01 AM"},     // the first second after none
        {"UTC", 2147483647, "01/19/2038 03:14:07 AM"},                // the last that Vornik takes
        {"UTC", 4102444800, "01/01/2100 12:00:00 AM"},                // later ones are still shown
    };
    for (const Row& row : rows) {
        ScopedTimeZone zone(row.zone);
        EXPECT_STREQ(FormatDate(row.instant).text, row.text) << row.zone << " " << row.instant;
    }
}

// The record's range: 48 bits of seconds from 1904-01-01 00:00:00 UTC,
// whose first second is a date like any other.
TEST(ShowDate, TheRecordsRangeEndsAtBothSides) {
    constexpr int64_t kLast = (int64_t{1} << 48) - 1 - kSecondsFrom1904;
    EXPECT_TRUE(InRecordRange(-kSecondsFrom1904));
    EXPECT_TRUE(InRecordRange(kLast));
    EXPECT_FALSE(InRecordRange(-kSecondsFrom1904 - 1));
    EXPECT_FALSE(InRecordRange(kLast + 1));
    EXPECT_FALSE(InRecordRange(INT64_MIN));
    EXPECT_FALSE(InRecordRange(INT64_MAX));
    EXPECT_EQ(InstantOf(WideDateTime{}), -kSecondsFrom1904);
    ScopedTimeZone zone("UTC");
    EXPECT_STREQ(FormatDate(-kSecondsFrom1904).text, "01/01/1904 12:00:00 AM");
}

// The list's dates: universal time whatever TZ says, to the second.
TEST(ShowIsoDate, UniversalTimeToTheSecond) {
    ScopedTimeZone zone("America/New_York");
    EXPECT_STREQ(FormatIsoDate(-kSecondsFrom1904).text, "1904-01-01T00:00:00Z");
    EXPECT_STREQ(FormatIsoDate(1198621800).text, "2007-12-25T22:30:00Z");
    EXPECT_STREQ(FormatIsoDate(1593878400).text, "2020-07-04T16:00:00Z");
    EXPECT_STREQ(FormatIsoDate(-kSecondsFrom1904 + 1).text, "1904-01-01T00:00:01Z");
    EXPECT_STREQ(FormatIsoDate(4102444800).text, "2100-01-01T00:00:00Z");
}

// The date that Vornik stores for the text of FormatDate.
int64_t StoredFromText(const char* text) {
    char argument[64];
    snprintf(argument, sizeof argument, "%s", text);
    const DateResult parsed = ParseDateTime(argument);
    EXPECT_EQ(parsed.verdict, DateVerdict::valid) << text;
    const WideDateTime local{0, parsed.localSeconds, 0};
    WideDateTime universal{};
    UniversalFromLocal(&local, &universal);
    return Instant(universal);
}

// The transitions of 2020 and the hour around each, then every hour of the
// year: every instant comes back, but for the second pass through the hour
// that is repeated when the clocks go back. Its wall clock is the same text
// as an hour before, and Vornik takes the first of the two.
TEST(ShowDate, WallClockTextComesBackAsTheSameInstant) {
    struct Zone {
        const char* name;
        int64_t transitions[2];  // 2020: the clocks go forward, then back
    };
    const Zone zones[] = {
        {"America/New_York", {1583650800, 1604210400}},
        {"Australia/Sydney", {1601740800, 1586016000}},
        {"Europe/Berlin", {1585443600, 1603587600}},
        {"UTC", {1583650800, 1604210400}},
    };
    for (const Zone& zone : zones) {
        ScopedTimeZone scoped(zone.name);
        for (const int64_t transition : zone.transitions) {
            for (const int64_t offset : {-3601, -3600, -1, 0, 1, 3599, 3600, 3601}) {
                const int64_t instant = transition + offset;
                const std::string text = FormatDate(instant).text;
                const bool repeated = text == FormatDate(instant - 3600).text;
                EXPECT_EQ(StoredFromText(text.c_str()), repeated ? instant - 3600 : instant)
                    << zone.name << " " << text << " (" << instant << ")";
            }
        }
        int repeatedHours = 0;
        for (int64_t instant = 1577836800 + 1234; instant < 1609459200; instant += 3600) {
            const std::string text = FormatDate(instant).text;
            const bool repeated = text == FormatDate(instant - 3600).text;
            repeatedHours += repeated;
            ASSERT_EQ(StoredFromText(text.c_str()), repeated ? instant - 3600 : instant) << zone.name << " " << text;
        }
        EXPECT_EQ(repeatedHours, strcmp(zone.name, "UTC") == 0 ? 0 : 1) << zone.name;
    }
}

// A script's dates: FormatUniversalDate under TZ=UTC0, where Vornik reads
// them, gives back the same instant from the first second after 1904 to the
// last that Vornik takes, and the script's range ends where Vornik's does.
TEST(ShowUniversalDate, ReadUnderUtcItIsTheSameInstant) {
    ScopedTimeZone zone("America/New_York");
    EXPECT_STREQ(FormatUniversalDate(1593878400).text, "07/04/2020 04:00:00 PM");
    const int64_t instants[] = {-kSecondsFrom1904, -kSecondsFrom1904 + 1, -1, 0, 1198540800, 1593878400, 2147483647};
    for (const int64_t instant : instants) {
        const std::string text = FormatUniversalDate(instant).text;
        ScopedTimeZone::Use("UTC0");
        EXPECT_EQ(StoredFromText(text.c_str()), instant) << text;
        ScopedTimeZone::Use("America/New_York");
    }
    char past[] = "01/19/2038 03:14:08 AM";
    ScopedTimeZone::Use("UTC0");
    testing::internal::CaptureStderr();
    EXPECT_EQ(ParseDateTime(past).verdict, DateVerdict::outOfRange);
    testing::internal::GetCapturedStderr();
}

// The universal calendar is worked out without gmtime (which reads the zone
// of TZ): it must agree with gmtime everywhere, far before 1904 and far after
// 2038 too, and ParseUniversalDate must read back what it writes, and
// nothing else.
TEST(ShowUniversalDate, AgreesWithTheSystemAndReadsBack) {
    ScopedTimeZone zone("UTC");
    uint64_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const int64_t range = int64_t{1} << (i % 3 == 0 ? 48 : 34);
        const int64_t instant = static_cast<int64_t>(state >> 16) % range - range / 2 - (i % 5 == 0 ? kSecondsFrom1904 : 0);
        const auto time = static_cast<time_t>(instant);
        struct tm calendar {};
        ASSERT_NE(gmtime_r(&time, &calendar), nullptr);
        char iso[64];
        snprintf(iso, sizeof iso, "%04lld-%02d-%02dT%02d:%02d:%02dZ", static_cast<long long>(calendar.tm_year) + 1900,
                 calendar.tm_mon + 1, calendar.tm_mday, calendar.tm_hour, calendar.tm_min, calendar.tm_sec);
        if (calendar.tm_year + 1900 < 0)
            continue;  // ISO has no sign of ours: such years are out of every range shown
        ASSERT_STREQ(FormatIsoDate(instant).text, iso) << instant;
        const ValueText text = FormatUniversalDate(instant);
        int64_t back = 0;
        ASSERT_TRUE(ParseUniversalDate(text.text, &back)) << text.text;
        ASSERT_EQ(back, instant) << text.text;
    }
    for (const char* text : {"", "1/1/2000 12:00:00 AM", "01/01/2000 00:00:00 AM", "01/01/2000 13:00:00 PM",
                             "02/30/2001 12:00:00 AM", "01/01/200 12:00:00 AM", "01/01/2000 12:00:00 am",
                             "01/01/2000 12:00:00 AM ", "01/01/2000 12:00:60 AM", "13/01/2000 12:00:00 AM"}) {
        int64_t instant = 0;
        EXPECT_FALSE(ParseUniversalDate(text, &instant)) << text;
    }
}

// A name is written whole, but for each control byte (octal) and each
// backslash (doubled); every byte at every place of a long name, so that
// each byte of a word read at once is seen.
TEST(ShowName, EachByteThatIsEscapedAtEveryPlace) {
    for (int value = 1; value < 256; ++value) {
        const auto byte = static_cast<char>(value);
        std::string expected(1, byte);
        if (value < 0x20 || value == 0x7F) {
            char octal[5];
            snprintf(octal, sizeof octal, "\\%03o", value);
            expected = octal;
        } else if (byte == '\\') {
            expected = "\\\\";
        }
        for (size_t at = 0; at < 19; ++at) {
            std::string name(19, 'a');
            name[at] = byte;
            char* text = nullptr;
            size_t length = 0;
            FILE* stream = open_memstream(&text, &length);
            PrintName(stream, name.c_str(), false);
            fclose(stream);
            EXPECT_EQ(std::string(text, length), std::string(at, 'a') + expected + std::string(18 - at, 'a'))
                << "byte " << value << " at " << at;
            free(text);
        }
    }
}

}  // namespace
