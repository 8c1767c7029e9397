/*
 * Encodes data bytes into eight 10-bit parity symbols packed in ten bytes, using the shared
 * encoder. Encode checks the length, takes the remainder, and applies the form's order and
 * complement before packing.
 */
#include "badblock/Rs10Gf1024.h"

#include "badblock/RsEngine.h"

const rs::Encoder& Rs10Gf1024::Code()
{
    static const rs::Field field(10, 0x409);
    static const rs::Encoder code(field, 1, 8);
    return code;
}

void Rs10Gf1024::Remainder(const u8* data, u32 length, u32 parity[8], bool complementData)
{
    // Only the eight data bits are flipped; bits 8 and 9 of a data symbol stay 0, while parity
    // symbols are flipped over all ten bits.
    const u32 x = complementData ? 0xFFu : 0u;
    Code().Remainder(length, [&](u32 j) { return static_cast<u32>(data[j] ^ x); }, parity);
}

bool Rs10Gf1024::Encode(const u8* data, u32 length, u8 parity[kParityBytes], const Rs10Form& form)
{
    // 1015 data and 8 parity symbols make 1023, the full codeword length of this field.
    if (length > kMaxData) {
        for (u32 i = 0; i < kParityBytes; ++i)
            parity[i] = 0xFF;
        return false;
    }
    u32 p[8];
    Remainder(data, length, p, form.complementData);
    u32 stored[8];
    for (int i = 0; i < 8; ++i) {
        stored[i] = form.highFirst ? p[7 - i] : p[i];
        if (form.complementParity)
            stored[i] ^= 0x3FFu;
    }
    rs::PackLsbFirst(stored, 8, 10, parity);
    return true;
}
