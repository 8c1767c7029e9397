// The 3-byte software sector code of the FlashFX 3.3 controller pages: for every set bit
// at bit address p = 8 x (byte index mod 512) + bit number, ((~p & 0xFFF) << 12) | p is
// XORed into the code. Stored complemented, low byte first.
#pragma once

#include "platform/Types.h"

// The code E of `count` bytes (bits 24..31 clear); all-0x00 and all-0xFF sectors give 0.
u32 NANDCalcSwEcc(const u8* data, u32 count);
// ~E, ~(E >> 8), ~(E >> 16) into out[0..2].
void NANDSwEccStore(u8* out, u32 e);
// The 2-byte code of the first `metaBytes` (at most 512) spare bytes: E of a 512-byte
// block of 0xFF that starts with them; out[0] = ~E, out[1] = the high nibble of ~(E >> 8)
// in bits 0..3 and the low nibble of ~(E >> 16) in bits 4..7.
void NANDMetaEccStore(u8* out, const u8* spare, u32 metaBytes);
