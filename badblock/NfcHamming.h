// The Hamming codes of the NFC table pages, packed from the line and column parities:
// every code bit is the inverted parity of its group, stored low byte first.
#pragma once

#include "platform/Types.h"

// The 24-bit code over 512 bytes into code[0..2]: bits 0, 1 = line parities of address
// bit 1 (clear, set); bits 2k - 2, 2k - 1 = those of bit k (k = 2..8); bits 16..21 = the
// six column parities; bits 22, 23 = those of address bit 0.
void make_ecc_512byte(const u8* data, u8 code[3]);
// The code over 3 bytes into code[0..1]: bits 0, 1 = address bit 1; bits 2..7 = the
// column parities; bits 8, 9 = address bit 0; bits 10..15 are 0.
void make_ecc_3byte(const u8* data, u8 code[2]);

// The boot ROM sector codes of the i.MX31 boot pages are these two packings: the 24-bit
// code of a 512-byte sector (also the DPS boot page code) and the 10-bit code of the
// first three spare bytes.
inline void Mx31Ecc3(const u8* data, u8 code[3]) { make_ecc_512byte(data, code); }
inline void Mx31SpareEcc2(const u8* data, u8 code[2]) { make_ecc_3byte(data, code); }
