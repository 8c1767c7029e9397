/*
 * Computes a 24-bit XOR code over 512-byte sectors and stores it complemented, either whole or cut
 * to 16 bits for spare metadata. The metadata form pads its input to a full sector and reuses
 * NANDCalcSwEcc.
 */
#include "badblock/NandSwEcc.h"

#include <cstring>

#include "badblock/LineColumnParity.h"

namespace {

constexpr u32 kSector = 512;

} // namespace

u32 NANDCalcSwEcc(const u8* data, u32 count)
{
    // Bit addresses repeat every sector, so the sectors' codes XOR together.
    u32 e = 0;
    for (u32 at = 0; at < count; at += kSector) {
        const u32 n = count - at < kSector ? count - at : kSector;
        const LineColumnParity lcp = LineColumnParityOf(data + at, n);
        const u32 x = static_cast<u32>(lcp.BitAddressXor()) & 0xFFFu;
        // The upper half is the XOR of the complemented addresses, which differs from x only when
        // the number of set bits is odd. A single set bit at address 5 gives 0xFFA005.
        e ^= ((x ^ (lcp.Total() ? 0xFFFu : 0u)) << 12) | x;
    }
    return e;
}

void NANDSwEccStore(u8* out, u32 e)
{
    out[0] = static_cast<u8>(~e);
    out[1] = static_cast<u8>(~(e >> 8));
    out[2] = static_cast<u8>(~(e >> 16));
}

void NANDMetaEccStore(u8* out, const u8* spare, u32 metaBytes)
{
    u8 block[kSector];
    std::memset(block, 0xFF, sizeof block);
    std::memcpy(block, spare, metaBytes < kSector ? metaBytes : kSector);
    const u32 e = NANDCalcSwEcc(block, kSector);
    out[0] = static_cast<u8>(~e);
    // Together this is bits 12..19 of ~E; bits 8..11 and 20..23 are not stored. E = 0xFFA005 gives
    // FA 05.
    out[1] = static_cast<u8>(((~(e >> 8) >> 4) & 0x0Fu) | ((~(e >> 16) & 0x0Fu) << 4));
}
