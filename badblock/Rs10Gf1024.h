// Reed-Solomon code over GF(2^10) (x^10 + x^3 + 1, alpha = x) with the generator
// (x + alpha^1) ... (x + alpha^8): eight 10-bit parity symbols of up to 1015 data bytes,
// each byte a symbol, byte 0 the highest power, packed into ten bytes.
#pragma once

#include "platform/Types.h"

namespace rs {
class Encoder;
}

struct Rs10Form {
    bool complementData;   // each data byte complemented before encoding
    bool highFirst;        // symbols stored from x^7 down (else p0 first)
    bool complementParity; // each stored symbol complemented
};

class Rs10Gf1024
{
public:
    static constexpr u32 kParityBytes = 10;
    static constexpr u32 kMaxData = 1023 - 8;
    static constexpr Rs10Form kPlain = {false, false, false};
    // Data and stored symbols complemented, stored highest degree first.
    static constexpr Rs10Form kComplemented = {true, true, true};

    // The ten parity bytes of data[0 .. length - 1]. A length above kMaxData is no
    // codeword: parity is all 0xFF and the result false.
    static bool Encode(const u8* data, u32 length, u8 parity[kParityBytes],
                       const Rs10Form& form = kPlain);
    // p_i = coefficient of x^i of the remainder, before any form.
    static void Remainder(const u8* data, u32 length, u32 parity[8], bool complementData);
    static const rs::Encoder& Code();
};
