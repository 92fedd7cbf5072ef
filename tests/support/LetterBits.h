// The attribute letters of "-a" as the unit tests know them, in the order of
// the usage text: the word of the record and the bit that each names. It is
// the tests' own table, written once for all of them and kept apart from the
// program's (parse/AttributeLetters.h), which they check. Z, the busy letter,
// exists only in the builds with a busy bit.
#pragma once

#include <cstdint>

enum class LetterWord : uint8_t { display, nodeState, extendedDisplay };

struct LetterBit {
    char letter;  // the uppercase form
    LetterWord word;
    uint16_t bit;
    const char* meaning;
};

inline constexpr LetterBit kLetterBits[] = {
    {'A', LetterWord::display, 0x8000, "alias file"},
    {'B', LetterWord::display, 0x2000, "bundle"},
    {'C', LetterWord::display, 0x0400, "custom icon"},
    {'D', LetterWord::display, 0x0001, "on the desktop"},
    {'E', LetterWord::display, 0x0010, "hidden extension"},
    {'I', LetterWord::display, 0x0100, "inited"},
    {'M', LetterWord::display, 0x0040, "shared"},
    {'N', LetterWord::display, 0x0080, "no INIT resources"},
    {'L', LetterWord::nodeState, 0x0001, "locked"},
    {'S', LetterWord::display, 0x1000, "system (name locked)"},
    {'T', LetterWord::display, 0x0800, "stationery"},
    {'V', LetterWord::display, 0x4000, "invisible"},
    {'Z', LetterWord::extendedDisplay, 0x0080, "busy"},
};

constexpr char UpperLetter(char letter) {
    return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

constexpr char LowerLetter(char letter) {
    return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
}

// The bits of the word that the letters name (in either case), together.
constexpr uint16_t LetterBits(const char* letters, LetterWord word = LetterWord::display) {
    uint16_t bits = 0;
    for (const char* at = letters; *at != '\0'; ++at) {
        for (const LetterBit& entry : kLetterBits) {
            if (entry.letter == UpperLetter(*at) && entry.word == word)
                bits = static_cast<uint16_t>(bits | entry.bit);
        }
    }
    return bits;
}

// Every bit of the word that a letter names.
constexpr uint16_t NamedBits(LetterWord word) {
    uint16_t bits = 0;
    for (const LetterBit& entry : kLetterBits) {
        if (entry.word == word)
            bits = static_cast<uint16_t>(bits | entry.bit);
    }
    return bits;
}

inline constexpr uint16_t kNamedDisplayBits = NamedBits(LetterWord::display);
inline constexpr uint16_t kUnnamedDisplayBits = static_cast<uint16_t>(~kNamedDisplayBits);
inline constexpr uint16_t kLockedLetterBit = NamedBits(LetterWord::nodeState);
inline constexpr uint16_t kBusyLetterBit = NamedBits(LetterWord::extendedDisplay);
