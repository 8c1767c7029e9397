// The spare-area code of the i.MX25 / i.MX35 NAND flash controllers in the 528-byte
// sector layout: Reed-Solomon over GF(2^9) (x^9 + x^4 + 1, alpha = x) with the generator
// (x + alpha^1) ... (x + alpha^8), eight parity symbols over 462 message symbols. The
// sector bytes are complemented and cut into 9-bit symbols least significant bit first
// (byte by byte, so every host agrees); the parity, x^7 first, is packed the same way
// and complemented into sector bytes 519..527. An erased sector carries FF x 9.
#pragma once

#include "platform/Types.h"

namespace rs {
class Encoder;
}

class NfcRs9
{
public:
    static constexpr u32 kSectorBytes = 528;
    static constexpr u32 kCodeAt = 519; // first code byte of a sector
    static constexpr u32 kCodeBytes = 9;
    static constexpr u32 kSymbols = 462;
    static constexpr u32 kParity = 8;

    enum Variant {
        IMX35, // the last symbol takes bits 0..5 of byte 519
        IMX25  // the last symbol is cut to its three low bits: bytes 0..518 exactly
    };

    // The nine code bytes of the sector at `sector` (520 bytes read; 519 for IMX25).
    static void Encode(const u8* sector, u8 code[kCodeBytes], Variant variant);
    // r[i] = coefficient of x^i of the remainder.
    static void Remainder(const u8* sector, u32 r[kParity], Variant variant);
    // Packs r7, r6 ... r0 least significant bit first and complements the nine bytes.
    static void Pack(const u32 r[kParity], u8 code[kCodeBytes]);
    static const rs::Encoder& Code();
};

// Codes the sector at buffer + offset into code[0..8]; the buffer is not changed.
int ComputeNFC_ECC_IMX35(const u8* buffer, u8* code, u32 offset);
// Codes the sector at buffer (the third argument is not used) into code[0..8] and writes
// "ECC : " and the nine bytes to the debug channel.
int ComputeNFC_ECC_IMX25(const u8* buffer, u8* code, u32 unused);
// Packs 2 x count parity registers (r0 .. r7 for count 4, the only count the sector code
// has) into (9 x count) / 4 complemented bytes at sector bytes 519 onward. Another count
// writes nothing.
void calc_spare(u32 count, const u32* parities, u8* sector);
