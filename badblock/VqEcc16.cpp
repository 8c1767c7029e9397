#include "badblock/VqEcc16.h"

#include "badblock/LineColumnParity.h"

u16 VqEcc16(const u8* chunk)
{
    const LineColumnParity p = LineColumnParityOf(chunk, kVqEcc16Chunk);
    const u32 x = static_cast<u32>(p.BitAddressXor());
    const u32 t = p.Total();
    return static_cast<u16>((x & 0x7FFu) | ((t ^ (x & 1u)) << 12) | ((t ^ ((x >> 1) & 1u)) << 13) |
                            ((t ^ static_cast<u32>(__builtin_parity(x >> 2))) << 15));
}
