#include "badblock/LineColumnParity.h"

#include <cstring>

namespace {

// The XOR of bytes is lane by lane, so words may be loaded in the host's byte order as
// long as the lanes are stored back the same way before they are told apart.
inline u64 LoadWord(const u8* p)
{
    u64 w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

inline u32 Parity64(u64 w) { return static_cast<u32>(__builtin_parityll(w)); }

} // namespace

LineColumnParity LineColumnParityOf(const u8* data, u32 length)
{
    const u32 blocks = length / 64;
    // total: XOR of every word; lines[k]: XOR of the words whose byte address has bit k set
    // (k = 3..31; bits 0..2 select a lane within the word).
    u64 total = 0;
    u64 lines[32] = {};
    for (u32 h = 0; h < blocks; ++h) {
        const u8* p = data + 64u * h;
        const u64 w0 = LoadWord(p), w1 = LoadWord(p + 8), w2 = LoadWord(p + 16),
                  w3 = LoadWord(p + 24), w4 = LoadWord(p + 32), w5 = LoadWord(p + 40),
                  w6 = LoadWord(p + 48), w7 = LoadWord(p + 56);
        const u64 odd = w1 ^ w3 ^ w5 ^ w7;
        const u64 hi = w4 ^ w5 ^ w6 ^ w7;
        const u64 all = w0 ^ w2 ^ w4 ^ w6 ^ odd;
        total ^= all;
        lines[3] ^= odd;
        lines[4] ^= w2 ^ w3 ^ w6 ^ w7;
        lines[5] ^= hi;
        for (u32 rest = h, k = 6; rest != 0; rest >>= 1, ++k)
            if (rest & 1u)
                lines[k] ^= all;
    }

    u8 lane[8];
    std::memcpy(lane, &total, sizeof lane);
    LineColumnParity r{0, 0};
    for (int i = 0; i < 8; ++i)
        r.column = static_cast<u8>(r.column ^ lane[i]);
    r.oddLines |= static_cast<u32>(__builtin_parity(lane[1] ^ lane[3] ^ lane[5] ^ lane[7]));
    r.oddLines |= static_cast<u32>(__builtin_parity(lane[2] ^ lane[3] ^ lane[6] ^ lane[7])) << 1;
    r.oddLines |= static_cast<u32>(__builtin_parity(lane[4] ^ lane[5] ^ lane[6] ^ lane[7])) << 2;
    for (int k = 3; k < 32; ++k)
        r.oddLines |= Parity64(lines[k]) << k;

    for (u32 i = 64u * blocks; i < length; ++i) {
        r.column = static_cast<u8>(r.column ^ data[i]);
        if (__builtin_parity(data[i]))
            r.oddLines ^= i;
    }
    return r;
}
