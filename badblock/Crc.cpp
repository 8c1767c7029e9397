#include "badblock/Crc.h"

u32 CrcMsbFirst(const u8* data, size_t length, u32 poly, u32 init, int width)
{
    if (width < 1 || width > 32)
        return 0;
    const u32 mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    const u32 top = 1u << (width - 1);
    u32 crc = init & mask;
    for (size_t n = 0; n < length; ++n)
        for (int b = 7; b >= 0; --b) {
            const bool f = (((data[n] >> b) & 1u) != 0) != ((crc & top) != 0);
            crc = (crc << 1) & mask;
            if (f)
                crc ^= poly & mask;
        }
    return crc;
}
