// Fixed-width types of the controller (32-bit PowerPC): the module's `unsigned long` and
// `long` are 32 bits wide on the target, so they are written u32 / s32 here.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;

// A 32-bit bus address: a register, a data port or a RAM window of the board.
typedef u32 BusAddr;
