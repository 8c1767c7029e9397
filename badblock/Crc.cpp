/*
 * Runs the byte-table register in one loop per bit order; the free functions are built on it.
 */
#include "badblock/Crc.h"

#include "platform/ByteOrder.h"

u32 Crc::Update(u32 reg, const u8* data, size_t length) const
{
    const int w = m_model.width;
    reg &= m_mask;
    if (m_model.reflected) {
        for (size_t n = 0; n < length; ++n)
            reg = (reg >> 8) ^ m_table[(reg ^ data[n]) & 0xFFu];
        return reg;
    }
    // Table entries are aligned to bit 31, so a 16-bit register moves up 16 places and comes back
    // down at the end.
    u32 r = reg << (32 - w);
    for (size_t n = 0; n < length; ++n)
        r = (r << 8) ^ m_table[((r >> 24) ^ data[n]) & 0xFFu];
    return r >> (32 - w);
}

u32 CrcMsbFirst(const u8* data, size_t length, u32 poly, u32 init, int width)
{
    // The Crc constructor would clamp such a width instead of refusing it.
    if (width < 1 || width > 32)
        return 0;
    const Crc crc(CrcModel{width, poly, false, 0, 0});
    return crc.Update(init, data, length);
}

u32 Crc32Bzip2Unaugmented(const u8* data, size_t length)
{
    if (length < 4)
        return 0;
    return kCrc32Bzip2(data, length - 4) ^ BeLoad32(data + length - 4);
}
