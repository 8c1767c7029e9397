// The 4-bit BCH spare code of the PocketMory pages: GF(2^13) (x^13 + x^4 + x^3 + x + 1),
// generator (x + 1) m1 m3 m5 m7 of degree 53, over 512-byte sectors.
#pragma once

#include "platform/Types.h"

constexpr u32 kPocketmoryBchSector = 512;
constexpr u32 kPocketmoryBchBytes = 7;

// Remainder of data(x) x^53 mod g(x) for data[0 .. 511], bit 7 of byte 0 the highest
// coefficient; the 53 bits highest first in code[0 .. 6], the last 3 bits 0.
void PocketmoryBch(const u8* data, u8 code[kPocketmoryBchBytes]);
