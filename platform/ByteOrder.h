// Explicit byte order. The target is big-endian: a 16- or 32-bit word that the module
// reads from a byte buffer is the big-endian value of consecutive bytes.
#pragma once

#include "platform/Types.h"

inline u16 BeLoad16(const void* p)
{
    const u8* b = static_cast<const u8*>(p);
    return static_cast<u16>((b[0] << 8) | b[1]);
}

inline u32 BeLoad32(const void* p)
{
    const u8* b = static_cast<const u8*>(p);
    return (static_cast<u32>(b[0]) << 24) | (static_cast<u32>(b[1]) << 16) |
           (static_cast<u32>(b[2]) << 8) | b[3];
}

inline void BeStore16(void* p, u16 v)
{
    u8* b = static_cast<u8*>(p);
    b[0] = static_cast<u8>(v >> 8);
    b[1] = static_cast<u8>(v);
}

inline void BeStore32(void* p, u32 v)
{
    u8* b = static_cast<u8*>(p);
    b[0] = static_cast<u8>(v >> 24);
    b[1] = static_cast<u8>(v >> 16);
    b[2] = static_cast<u8>(v >> 8);
    b[3] = static_cast<u8>(v);
}

inline u16 LeLoad16(const void* p)
{
    const u8* b = static_cast<const u8*>(p);
    return static_cast<u16>(b[0] | (b[1] << 8));
}

inline u32 LeLoad32(const void* p)
{
    const u8* b = static_cast<const u8*>(p);
    return b[0] | (static_cast<u32>(b[1]) << 8) | (static_cast<u32>(b[2]) << 16) |
           (static_cast<u32>(b[3]) << 24);
}

inline void LeStore16(void* p, u16 v)
{
    u8* b = static_cast<u8*>(p);
    b[0] = static_cast<u8>(v);
    b[1] = static_cast<u8>(v >> 8);
}

inline void LeStore32(void* p, u32 v)
{
    u8* b = static_cast<u8*>(p);
    b[0] = static_cast<u8>(v);
    b[1] = static_cast<u8>(v >> 8);
    b[2] = static_cast<u8>(v >> 16);
    b[3] = static_cast<u8>(v >> 24);
}

inline u16 Swap16(u16 v) { return static_cast<u16>((v << 8) | (v >> 8)); }

inline u32 Swap32(u32 v)
{
    return (v << 24) | ((v << 8) & 0x00FF0000u) | ((v >> 8) & 0x0000FF00u) | (v >> 24);
}

// Value of the word at p as the target's native (big-endian) load sees it.
inline u16 TargetLoad16(const void* p) { return BeLoad16(p); }
inline u32 TargetLoad32(const void* p) { return BeLoad32(p); }
inline void TargetStore16(void* p, u16 v) { BeStore16(p, v); }
inline void TargetStore32(void* p, u32 v) { BeStore32(p, v); }

inline bool HostIsBigEndian()
{
    const u16 probe = 0x0102;
    return *reinterpret_cast<const u8*>(&probe) == 0x01;
}
