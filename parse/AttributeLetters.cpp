#include "parse/AttributeLetters.h"

#include <array>
#include <cstdio>

namespace {

const AttributeLetter* FindLetter(char upper) {
    for (const AttributeLetter& entry : kAttributeLetters) {
        if (entry.letter == upper)
            return InThisBuild(entry) ? &entry : nullptr;
    }
    return nullptr;
}

// Uppercase sets, lowercase clears. A display flag enters the set or the
// clear mask (ApplyChanges clears after it sets); the locked and the busy
// letters write their request and value, so the one met last decides.
void RequestLetter(const AttributeLetter& entry, bool set, ChangeRequest& request) {
    if (entry.repeated == Repeated::clearingWins) {
        (set ? request.setMask : request.clearMask) |= entry.bit;
    } else if (entry.word == FlagWord::nodeState) {
        request.lockedRequested = 1;
        request.lockedValue = set;
    } else {
        RequestBusy(request, set);
    }
}

}  // namespace

void ParseAttributeLetters(const char* value, ChangeRequest& request) {
    for (const char* p = value; *p != '\0'; ++p) {
        const char c = *p;
        const bool upper = c >= 'A' && c <= 'Z';
        const bool lower = c >= 'a' && c <= 'z';
        const AttributeLetter* entry = nullptr;
        if (upper || lower)
            entry = FindLetter(upper ? c : static_cast<char>(c - 'a' + 'A'));
        if (entry == nullptr) {
            fputs("Invalid File Attribute Specified.", stdout);
            continue;
        }
        RequestLetter(*entry, upper, request);
    }
}
