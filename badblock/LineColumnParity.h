// Line and column parities of a block of bytes: the common core of the Hamming codes that
// the schemes write into spare areas. Every such code is a packing of these values.
#pragma once

#include "platform/Types.h"

struct LineColumnParity {
    // XOR of all bytes; a column parity is the parity of some of its bits.
    u8 column;
    // XOR of the addresses of all bytes that have an odd number of set bits: bit k is the
    // parity of all bits of the bytes whose address has bit k set.
    u32 oddLines;

    // Parity of all bits of the block.
    u32 Total() const { return static_cast<u32>(__builtin_parity(column)); }
    // Parity of the bits of the bytes whose address has bit k set (1) or clear (0).
    u32 LineSet(int k) const { return (oddLines >> k) & 1u; }
    u32 LineClear(int k) const { return LineSet(k) ^ Total(); }
    // Parity of the column bits selected by mask, over all bytes.
    u32 Column(u8 mask) const { return static_cast<u32>(__builtin_parity(column & mask)); }
    // XOR of the bit addresses (8 x byte address + bit number) of all set bits.
    u64 BitAddressXor() const
    {
        u32 bits = 0;
        for (u32 k = 0; k < 8; ++k)
            bits ^= ((column >> k) & 1u) * k;
        return (static_cast<u64>(oddLines) << 3) ^ bits;
    }
    // XOR over the set bits k of (k + 1) x 0xFFFF (mod 2^32), for bit addresses below
    // 65536 (blocks up to 8192 bytes): k in the upper half, 0xFFFF - k in the lower.
    u32 PositionCode() const
    {
        const u32 k = static_cast<u32>(BitAddressXor()) & 0xFFFFu;
        return k << 16 | ((Total() ? 0xFFFFu : 0u) ^ k);
    }
    // The same parities with every byte address taken as address XOR mask.
    LineColumnParity AddressXor(u32 mask) const
    {
        return LineColumnParity{column, oddLines ^ (Total() ? mask : 0u)};
    }
};

// One pass over `length` bytes, a machine word at a time for every whole 64-byte block.
LineColumnParity LineColumnParityOf(const u8* data, u32 length);
