// Register widths of the simulated board's handlers: an 8- or 16-bit access sees the low
// bits of a register, and a narrower write replaces only those.
#pragma once

#include "platform/Types.h"

inline u32 RegNarrow(u32 value, unsigned width) { return width >= 32 ? value : value & ((1u << width) - 1); }

inline u32 RegMerge(u32 old, unsigned width, u32 value)
{
    return (old & ~RegNarrow(0xFFFFFFFFu, width)) | RegNarrow(value, width);
}
