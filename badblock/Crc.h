// The CRC engine: every CRC of the module is a model of it.
#pragma once

#include <cstddef>

#include "platform/Types.h"

// CRC of `width` bits (1 .. 32), bytes taken most significant bit first (not reflected),
// no final XOR: the register starts at `init` and each byte is shifted in from bit 7.
// Feeding a message in pieces, each piece's result the next one's init, gives the
// result of the whole.
u32 CrcMsbFirst(const u8* data, size_t length, u32 poly, u32 init, int width);

inline u16 Crc16MsbFirst(const u8* data, size_t length, u16 poly, u16 init)
{
    return static_cast<u16>(CrcMsbFirst(data, length, poly, init, 16));
}
