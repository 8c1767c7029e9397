// The VQ bad-block table: two copies of two pages each (main area then spare area), all
// numbers little-endian. Header page: "BBT" 00 | u32 0 | u32 copy number | 00 02 00 00 |
// u32 listed count | eleven 00 | FF to the end. Code page: two bits per device block,
// block b in byte b / 4 at bit 2 (b mod 4), 11 good, 00 bad. With codes, spare bytes 2l
// and 2l + 1 of either page hold the VqEcc16 of the 256 bytes at l x main / 8 (low byte
// first), l = 0..7; the rest of the spare is FF.
#pragma once

#include "badblock/BadBlockMgr.h"

constexpr u32 kVqBbtHeaderFields = 31; // header bytes 0..30: fields and zeros
constexpr u32 kVqBbtCodes = 8;

// Builds one copy (copy 0 = BBT0, 1 = BBT1) into two pages of `pageBytes` bytes, main
// `mainBytes` of them, from the first `listed` entries of `list`. A listed block at or
// past `deviceBlocks` or past the code page is not entered. `tableSize` goes to header
// offset 12, and header bytes 20 .. `zeros` - 1 are 00.
void VqBbtBuild(u8* header, u8* codes, u32 mainBytes, u32 pageBytes, u32 copy, const BB_LIST_ENTRY* list,
                u32 listed, u32 deviceBlocks, bool eccCodes, u32 tableSize = 0x200,
                u32 zeros = kVqBbtHeaderFields);
// Stores the eight VqEcc16 codes of a page's main area into its spare bytes 0..15.
void VqBbtCodesStore(u8* page, u32 mainBytes);
