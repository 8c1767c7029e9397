// A constant table of one byte for each byte value, built from its rule at compile time.
#pragma once

#include "platform/Types.h"

struct ByteTable {
    u8 v[256];
    constexpr u8 operator[](u32 i) const { return v[i]; }
};

template <class Rule>
constexpr ByteTable MakeByteTable(Rule rule)
{
    ByteTable t{};
    for (u32 v = 0; v < 256; ++v)
        t.v[v] = static_cast<u8>(rule(v));
    return t;
}
