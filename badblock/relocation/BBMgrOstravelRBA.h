// The spare code of scheme 222's block-0 pages.
#pragma once

#include "platform/Types.h"

// The 32-bit code and the CRC byte of 512 bytes: the code (line and column parities: the
// XOR of the bit and byte addresses with their bit set in bits 0..11, with it clear in
// bits 16..27) over the bytes with each group of four reversed, the CRC byte (low byte of
// CRC-16/MCRF4XX) over the bytes as they stand.
void GenerateECCandCRC_512(const u8* data, u32* code, u8* crc);
