// The codes of "-t" and "-c": four bytes, read as one number.
#pragma once

#include <cstdint>

// The first four bytes of value, the first one most significant. Bytes past
// the end of a shorter value count as zero.
constexpr uint32_t FourCharCode(const char* value) {
    uint32_t code = 0;
    bool ended = false;
    for (int i = 0; i < 4; ++i) {
        const auto byte = ended ? uint8_t{0} : static_cast<uint8_t>(value[i]);
        ended = byte == 0;
        code = code << 8 | byte;
    }
    return code;
}
