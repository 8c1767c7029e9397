/*
 * Computes two kinds of spare code for a 512-byte sector by reordering its bytes for the shared
 * Hamming routines, and lays the 6-byte kind out in a page's spare area. MonahansEcc6Store drives
 * that layout: it limits the sector count to what the spare holds, then encodes and places one
 * sector at a time.
 */
#include "badblock/MonahansEcc.h"

#include <cstring>

#include "badblock/Hamming3.h"

void ECC_Monahans_6BYTE(const u8* sector, u8* ecc, u8 type)
{
    // EccGen_OWD6B reads words low byte first and leaves the two streams' parities in
    // bytes 8..13 with the bytes of each pair exchanged.
    alignas(2) u8 words[kMonahansSectorBytes];
    // Working on an aligned copy allows the u16 cast below for a sector at any address and leaves
    // the caller's data unswapped.
    std::memcpy(words, sector, sizeof words);
    if (type == 2)
        for (u32 i = 0; i < sizeof words; i += 2) {
            const u8 t = words[i];
            words[i] = words[i + 1];
            words[i + 1] = t;
        }
    u8 spare[16];
    EccGen_OWD6B(reinterpret_cast<u16*>(words), spare);
    // Undoes the pair exchange: ecc[0] comes from spare[9] and ecc[1] from spare[8].
    for (u32 i = 0; i < 6; i += 2) {
        ecc[i] = spare[8 + i + 1];
        ecc[i + 1] = spare[8 + i];
    }
}

void ECC_Monahans_2_3BByte(const u8* sector, u8* ecc)
{
    constexpr u32 kHalf = kMonahansSectorBytes / 2;
    for (u32 h = 0; h < 2; ++h) {
        u8 half[kHalf];
        for (u32 i = 0; i < kHalf; i += 2) {
            half[i] = sector[h * kHalf + i + 1];
            half[i + 1] = sector[h * kHalf + i];
        }
        Compute256(half, ecc + 3 * h);
    }
}

void MonahansEcc6Place(u8* spare, u32 sector, const u8* ecc, bool exchange)
{
    u8* at = spare + kMonahansEcc6Spare + 6 * sector;
    // i ^ 1 picks the other byte of a pair, so the order becomes 1, 0, 3, 2, 5, 4.
    for (u32 i = 0; i < 6; ++i)
        at[i] = ecc[exchange ? i ^ 1u : i];
}

u32 MonahansEcc6Sectors(u32 mainBytes, u32 spareBytes)
{
    // A 64-byte spare holds (64 - 40) / 6 = 4 codes. The comparison comes first because the
    // unsigned subtraction would wrap for a spare below 40 bytes.
    const u32 fit = spareBytes >= kMonahansEcc6Spare + 6 ? (spareBytes - kMonahansEcc6Spare) / 6 : 0;
    const u32 sectors = mainBytes / kMonahansSectorBytes;
    return sectors < fit ? sectors : fit;
}

void MonahansEcc6Store(u8* page, u32 mainBytes, u32 spareBytes, u32 wordBytes)
{
    const u32 sectors = MonahansEcc6Sectors(mainBytes, spareBytes);
    for (u32 j = 0; j < sectors; ++j) {
        u8 ecc[6];
        ECC_Monahans_6BYTE(page + j * kMonahansSectorBytes, ecc, static_cast<u8>(wordBytes));
        MonahansEcc6Place(page + mainBytes, j, ecc, wordBytes == 2);
    }
}
