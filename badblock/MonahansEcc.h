// The spare codes of the relocation-table page: the 6-byte sector code (the sector read
// as 16-bit words split into an even-bit and an odd-bit stream, 22 line and column
// parities each, packed two by two from bit 0 of byte 0) and the pair of 3-byte
// SmartMedia codes over the two pair-exchanged halves of a sector.
#pragma once

#include "platform/Types.h"

constexpr u32 kMonahansSectorBytes = 512;
constexpr u32 kMonahansEcc6Spare = 40; // spare offset of sector 0's six code bytes

// The six code bytes of sector[0..511]. type 1 (8-bit device): words read low byte first;
// type 2 (16-bit device): high byte first.
void ECC_Monahans_6BYTE(const u8* sector, u8* ecc, u8 type);
// Compute256 of each half of sector[0..511] with the bytes of every pair exchanged:
// ecc[0..2] of the first half, ecc[3..5] of the second.
void ECC_Monahans_2_3BByte(const u8* sector, u8* ecc);

// Places six code bytes at spare + 40 + 6j for sector j, pairs exchanged when `exchange`.
void MonahansEcc6Place(u8* spare, u32 sector, const u8* ecc, bool exchange);
// Sectors of a page whose six code bytes fit into `spareBytes` bytes of spare from offset 40.
u32 MonahansEcc6Sectors(u32 mainBytes, u32 spareBytes);
// ECC_Monahans_6BYTE of each 512-byte sector of page[0 .. mainBytes - 1] placed into the
// spare that follows the main area (type = bytes per word; a 16-bit device's code with
// its pairs exchanged). Sectors whose code would pass the spare end are left out.
void MonahansEcc6Store(u8* page, u32 mainBytes, u32 spareBytes, u32 wordBytes);
