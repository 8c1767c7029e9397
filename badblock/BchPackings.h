// The table codes' binary BCH parities, each a packing of the shared remainder engine
// (badblock/BchEngine.h); none takes memory from the host.
#pragma once

#include "platform/Types.h"

// ---- 1 KB page code over GF(2^14) (x^14 + x^5 + x^3 + x + 1), t = 18 -------------------
// Message bits LSB first from sector byte 0; 32 parity bytes from x^251 down, LSB first
// (bits 4..7 of byte 31 are 0).
constexpr u32 kVqBch1kSector = 1024;
constexpr u32 kVqBch1kEcc = 32;
constexpr u32 kVqBch1kStride = kVqBch1kSector + kVqBch1kEcc;
void Ecc_bch_1kIn_Out32Byte(const u8* sector, u8* ecc);
// `sectors` data sectors held back to back in page[0 .. 1024 * sectors - 1] are laid out
// as sector m at 1056 * m with its parity behind it (1056 * sectors bytes).
void VqBch1kSectors(u8* page, u32 sectors);
// Two sectors: 2048 data bytes to 1024 + 32 + 1024 + 32.
void GenEccReConstruct(u8* page);

// ---- GF(2^13) (x^13 + x^4 + x^3 + x + 1) codes ------------------------------------------
// t = 4, message MSB first; 7 bytes from x^51 down, MSB first (low nibble of byte 6 is 0).
void T7310Bch4Ecc(u8* ecc, const u8* data, u32 length);
// t = 4 code of a unit of at most kBch7EccUnit bytes, packed as T7310Bch4Ecc (R x 16,
// high byte first): 7, or -1 for a longer unit (nothing written).
constexpr u32 kBch7EccUnit = 520;
int Bch7Ecc(const u8* data, u32 length, u8* ecc);
// t = 8, message LSB first; 13 bytes from x^103 down, LSB first.
void Bch8Ecc13(const u8* data, u32 length, u8* ecc);
// t = 8, message LSB first; 13 bytes from x^0 up, LSB first.
void Ecc_13B_BCH(const u8* data, u8* ecc, u32 length);
// t = 8, message MSB first; 13 bytes from x^103 down, MSB first.
void VqssBch8Ecc(const u8* data, u8* ecc, u32 length);
// i.MX51 boot ROM code of a 524-byte unit: VqssBch8Ecc of the complemented unit, its 13
// bytes complemented, then 0xFF, then the two bytes of every pair exchanged (14 bytes;
// the 0xFF lands at byte 12).
constexpr u32 kMx51EccUnit = 524;
constexpr u32 kMx51EccBytes = 14;
void Mx51Ecc14(const u8* data, u8* ecc);
// t = 12, message MSB first; 20 bytes from x^155 down, MSB first (low nibble of byte 19 is 0).
void Bch12Ecc(const u8* data, u8* ecc, u32 length);
// t = 4, message LSB first, cut at 8139 bits; 8 bytes from x^51 down, LSB first (the
// register's bits 0..31, then 32..51, as little-endian words).
void BCH_4bits_m13(const u8* data, u8* ecc, u32 length);

// ---- GF(2^13) (x^13 + x^10 + x^8 + x^7 + x^5 + x^3 + x^2 + x + 1), t = 4 ---------------
// Message LSB first, cut at 8139 bits; 8 bytes as BCH_4bits_m13.
constexpr u32 kBch4MaxMessageBits = 8139;
void IceraBch4Parity(const u8* data, u8* ecc, u32 length);
