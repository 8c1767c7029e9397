#include "badblock/VqEcc16.h"

#include "badblock/ByteTable.h"

namespace {

constexpr u32 Parity8(u32 v)
{
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return v & 1u;
}

// Per byte value: bits 0..2 the XOR of its set bit numbers, bit 3 its parity.
constexpr ByteTable kBitXor = MakeByteTable([](u32 v) {
    u32 x = 0;
    for (u32 k = 0; k < 8; ++k)
        if ((v >> k) & 1u)
            x ^= k;
    return x | (Parity8(v) << 3);
});

} // namespace

u16 VqEcc16(const u8* chunk)
{
    u32 addr = 0, even = 0, bit1Clear = 0, low = 0, high = 0;
    for (u32 i = 0; i < kVqEcc16Chunk; ++i) {
        const u32 v = chunk[i];
        const u32 e = kBitXor[v];
        addr ^= (e & 7u) ^ ((e & 8u) ? i << 3 : 0u);
        even ^= v & 0x55u;
        bit1Clear ^= v & 0x33u;
        // bits 2..10 of a: bit 2 of k and the 8 bits of i
        if (Parity8(i) == 0)
            low ^= v & 0x0Fu;
        else
            high ^= v & 0xF0u;
    }
    return static_cast<u16>((addr & 0x7FFu) | (Parity8(even) << 12) | (Parity8(bit1Clear) << 13) |
                            (Parity8(low | high) << 15));
}
