// The 16-bit ECC of a 256-byte chunk. With a = 8i + k the bit address of bit k of chunk
// byte i: bits 0..10 the XOR of the addresses of all 1 bits; bit 12 the parity of the
// bits of even a; bit 13 of those with bit 1 of a clear; bit 15 of those whose a has an
// even number of ones in bits 2..10; bits 11 and 14 are 0.
#pragma once

#include "platform/Types.h"

constexpr u32 kVqEcc16Chunk = 256;
u16 VqEcc16(const u8* chunk);
