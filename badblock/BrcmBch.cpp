/*
 * Gathers each sector and its nine spare bytes into one contiguous message for the encoder, then
 * stores the parity right behind those nine bytes.
 */
#include "badblock/BrcmBch.h"

#include <cstring>

#include "badblock/BchGeneral.h"

void BrcmBch(const u8* msg, u8 parity[kBrcmBchParityBytes])
{
    BRCM_bch(msg, parity, 14, 4224, 4168, 4, kBrcmBchMessageBytes, kBrcmBchParityBytes);
}

void BrcmBchSpare(u8* page, u32 mainBytes, u32 spareBytes)
{
    const u32 sectors = (mainBytes + 511) / 512;
    u8 msg[kBrcmBchMessageBytes];
    for (u32 i = 0; i < sectors; ++i) {
        // A partial last sector, counted by the rounding up, ends the loop here.
        if (512ull * (i + 1) > mainBytes || 16ull * (i + 1) > spareBytes)
            break;
        u8* spare = page + mainBytes + 16 * i;
        std::memcpy(msg, page + 512 * i, 512);
        std::memcpy(msg + 512, spare, 9);
        BrcmBch(msg, spare + 9);
    }
}
