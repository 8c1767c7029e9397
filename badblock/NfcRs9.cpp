/*
 * Computes the nine Reed-Solomon code bytes of a flash controller sector. Encode runs Remainder,
 * which feeds the complemented sector bits to the shared encoder as 9-bit symbols, and then Pack,
 * which reverses, packs and complements the parity. calc_spare enters at Pack with parities the
 * caller already has.
 */
#include "badblock/NfcRs9.h"

#include "badblock/RsEngine.h"
#include "platform/Os.h"

namespace {
constexpr rs::FieldTables<9, 0x211> kGf512;
} // namespace

const rs::Encoder& NfcRs9::Code()
{
    // Both objects are built once, on the first call; field comes first because code is
    // constructed from it.
    static const rs::Field field(kGf512);
    static const rs::Encoder code(field, 1, kParity);
    return code;
}

void NfcRs9::Remainder(const u8* sector, u32 r[kParity], Variant variant)
{
    Code().Remainder(
        kSymbols,
        [&](u32 j) {
            u32 s = 0;
            for (u32 k = 0; k < 9; ++k) {
                const u32 bit = 9 * j + k;
                // IMX25 codes bytes 0..518 alone and reads no further.
                if (variant == IMX25 && bit >= 8 * kCodeAt)
                    break;
                // Complementing turns erased 0xFF bytes into zero symbols, whose parity is zero
                // and is stored as 0xFF again.
                s |= ((~sector[bit / 8] >> (bit % 8)) & 1u) << k;
            }
            if (variant == IMX25 && j == kSymbols - 1)
                s &= 7u;
            return s;
        },
        r);
}

void NfcRs9::Pack(const u32 r[kParity], u8 code[kCodeBytes])
{
    u32 stored[kParity];
    for (u32 i = 0; i < kParity; ++i)
        stored[i] = r[kParity - 1 - i];
    rs::PackLsbFirst(stored, kParity, 9, code);
    for (u32 k = 0; k < kCodeBytes; ++k)
        code[k] = static_cast<u8>(~code[k]);
}

void NfcRs9::Encode(const u8* sector, u8 code[kCodeBytes], Variant variant)
{
    u32 r[kParity];
    Remainder(sector, r, variant);
    Pack(r, code);
}

int ComputeNFC_ECC_IMX35(const u8* buffer, u8* code, u32 offset)
{
    // This variant also reads the low six bits of byte 519, the first code byte, so the result
    // depends on what that byte holds before the call.
    NfcRs9::Encode(buffer + offset, code, NfcRs9::IMX35);
    return 0;
}

int ComputeNFC_ECC_IMX25(const u8* buffer, u8* code, u32)
{
    NfcRs9::Encode(buffer, code, NfcRs9::IMX25);
    dbgprintf("ECC : ");
    for (u32 k = 0; k < NfcRs9::kCodeBytes; ++k)
        dbgprintf("%2X ", code[k]);
    dbgprintf("\n");
    return 0;
}

void calc_spare(u32 count, const u32* parities, u8* sector)
{
    if (count != NfcRs9::kParity / 2 || !parities || !sector)
        return;
    NfcRs9::Pack(parities, sector + NfcRs9::kCodeAt);
}
