// Blocks of memory that grow as they fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Makes *block, of *room units of unit bytes, hold at least needed units,
// growing it by half again at a time so that filling it a little at a time
// costs few copies. False when it cannot: *block and *room are then as they
// were.
inline bool Grow(void** block, size_t* room, size_t needed, size_t unit) {
    if (needed <= *room)
        return true;
    size_t larger = *room > 0 ? *room : 64;
    while (larger < needed)
        larger += larger / 2 + 1;
    if (larger > SIZE_MAX / unit)
        return false;
    void* grown = realloc(*block, larger * unit);
    if (grown == nullptr)
        return false;
    *block = grown;
    *room = larger;
    return true;
}
