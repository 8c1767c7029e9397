// The 16-bit ECC of a 256-byte chunk, from the chunk's line and column parities: with X
// the XOR of the bit addresses (8 x byte + bit) of all 1 bits and T their total parity,
// bits 0..10 = X, bit 12 = T ^ X0, bit 13 = T ^ X1, bit 15 = T ^ parity(X >> 2); bits 11
// and 14 are 0. Bytes are taken in memory order.
#pragma once

#include "platform/Types.h"

constexpr u32 kVqEcc16Chunk = 256;
u16 VqEcc16(const u8* chunk);
