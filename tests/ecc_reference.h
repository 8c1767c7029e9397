// Slow, literal reference forms of the ECC codes, bit by bit, to check the table-driven
// encoders against (tests) and to compare their speed with (bench).
#pragma once

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "badblock/BootRomBch.h"
#include "platform/Types.h"

namespace ecc_ref {

// Bytes written as hex pairs, spaces between them ignored: "C8 7C A1".
inline std::vector<u8> Hex(const char* text)
{
    std::vector<u8> b;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        b.push_back(static_cast<u8>(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return b;
}

inline std::vector<u8> RandomBytes(std::mt19937& rng, size_t n)
{
    std::vector<u8> b(n);
    for (auto& v : b)
        v = static_cast<u8>(rng());
    return b;
}

inline u32 BitCountParity(u32 v)
{
    u32 p = 0;
    for (; v != 0; v >>= 1)
        p ^= v & 1u;
    return p;
}

// Hamming3 code of 512 bytes, each byte address i taken as i XOR addrXor; not inverted.
inline void Hamming3(const u8* d, u32 addrXor, u8* out)
{
    u32 lp[9][2] = {};
    u32 x = 0;
    for (u32 i = 0; i < 512; ++i) {
        const u32 a = i ^ addrXor;
        const u32 p = BitCountParity(d[i]);
        x ^= d[i];
        for (int k = 0; k < 9; ++k)
            lp[k][(a >> k) & 1u] ^= p;
    }
    const u32 cp[6] = {BitCountParity(x & 0x55), BitCountParity(x & 0xAA),
                       BitCountParity(x & 0x33), BitCountParity(x & 0xCC),
                       BitCountParity(x & 0x0F), BitCountParity(x & 0xF0)};
    out[0] = out[1] = out[2] = 0;
    for (int k = 0; k < 4; ++k) {
        out[0] |= static_cast<u8>((lp[k][0] << (2 * k)) | (lp[k][1] << (2 * k + 1)));
        out[1] |= static_cast<u8>((lp[k + 4][0] << (2 * k)) | (lp[k + 4][1] << (2 * k + 1)));
    }
    out[2] = static_cast<u8>(lp[8][0] | (lp[8][1] << 1));
    for (int c = 0; c < 6; ++c)
        out[2] |= static_cast<u8>(cp[c] << (2 + c));
}

// The 256-entry parity table of the 6-byte form, by its rule.
inline u8 YaffsParityEntry(u32 v)
{
    return static_cast<u8>(BitCountParity(v) | (BitCountParity(v & 0x55) << 2) |
                           (BitCountParity(v & 0xAA) << 3) | (BitCountParity(v & 0x33) << 4) |
                           (BitCountParity(v & 0xCC) << 5) | (BitCountParity(v & 0x0F) << 6) |
                           (BitCountParity(v & 0xF0) << 7));
}

// Stream split of 512 bytes read as little-endian words.
inline void StreamSplit(const u8* d, u8* a, u8* b)
{
    for (u32 n = 0; n < 256; ++n) {
        const u32 w = d[2 * n] + 256u * d[2 * n + 1];
        a[n] = b[n] = 0;
        for (int k = 0; k < 8; ++k) {
            a[n] |= static_cast<u8>(((w >> (2 * k + 1)) & 1u) << k);
            b[n] |= static_cast<u8>(((w >> (2 * k)) & 1u) << k);
        }
    }
}

// The 16-byte image of the 6-byte form from its two streams.
inline void Yaffs(const u8* a, const u8* b, u8* out)
{
    u32 col[2] = {}, l[2] = {}, li[2] = {};
    const u8* s[2] = {a, b};
    for (int t = 0; t < 2; ++t)
        for (u32 n = 0; n < 256; ++n) {
            const u8 e = YaffsParityEntry(s[t][n]);
            col[t] ^= e;
            if (e & 1) {
                l[t] ^= n;
                li[t] ^= ~n & 0xFFu;
            }
        }
    // (value, bit) sources of bits 7..0 of bytes 8..13; the stream-A bit first in each pair
    enum { kLi, kC, kL, kZero };
    static const int layout[6][4][2] = {
        {{kLi, 4}, {kLi, 3}, {kLi, 2}, {kLi, 1}}, {{kLi, 0}, {kC, 6}, {kC, 4}, {kC, 2}},
        {{kL, 1}, {kL, 0}, {kC, 7}, {kC, 5}},     {{kC, 3}, {kLi, 7}, {kLi, 6}, {kLi, 5}},
        {{kZero, 0}, {kZero, 0}, {kL, 7}, {kL, 6}}, {{kL, 5}, {kL, 4}, {kL, 3}, {kL, 2}}};
    std::memset(out, 0xFF, 16);
    for (int byte = 0; byte < 6; ++byte) {
        u32 v = 0;
        for (int pr = 0; pr < 4; ++pr) {
            const int src = layout[byte][pr][0], bit = layout[byte][pr][1];
            for (int t = 0; t < 2; ++t) {
                const u32 val = src == kLi ? li[t] : src == kC ? col[t] : src == kL ? l[t] : 0;
                const u32 x = src == kZero ? 0 : (val >> bit) & 1u;
                v |= x << (7 - (2 * pr + t));
            }
        }
        out[8 + byte] = static_cast<u8>(v);
    }
}

// Boot-ROM BCH parity, literally: the message bit array and long division by the
// generator of a BCH instance (built with the class's own construction).
inline void BootRom(const BCH& bch, const u8* data, u8* ecc)
{
    std::vector<s32> msg(BCH::kMessageDegree + 1, 0);
    for (u32 j = 0; j < 2080; ++j)
        for (u32 k = 0; k < 8; ++k)
            msg[BCH::kMessageDegree - (8 * j + k)] = (data[j] >> k) & 1;
    for (s32 i = BCH::kMessageDegree; i >= BCH::kRoots; --i)
        if (msg[i])
            for (s32 j = 0; j <= BCH::kRoots; ++j)
                msg[i - BCH::kRoots + j] ^= bch.generator[j];
    for (u32 j = 0; j < 30; ++j) {
        ecc[j] = 0;
        for (u32 i = 0; i < 8; ++i)
            ecc[j] |= static_cast<u8>(msg[8 * j + i] << (7 - i));
    }
}

// Boot-ROM BCH parity through the class's own bit-serial encode (findRemainderGF2).
inline void BootRomByEncode(BCH& bch, const u8* data, u8* ecc)
{
    std::vector<s32> msg(BCH::kMessageDegree + 1, 0), rem(BCH::kRoots);
    for (u32 j = 0; j < 2080; ++j)
        for (u32 k = 0; k < 8; ++k)
            msg[BCH::kMessageDegree - (8 * j + k)] = (data[j] >> k) & 1;
    bch.encode(msg.data(), rem.data());
    for (u32 j = 0; j < 30; ++j) {
        ecc[j] = 0;
        for (u32 i = 0; i < 8; ++i)
            ecc[j] |= static_cast<u8>(rem[8 * j + i] << (7 - i));
    }
}

// BRCM_bch, literally: message bits D, the parity register bb, the codeword cw.
inline void Brcm(const u8* data, u8* ecc, const s32* g, int n, int k, int len, int count)
{
    const int r = n - k;
    std::vector<int> d(k, 0), bb(r, 0), cw(n, 0);
    for (int q = 0; q < 8 * len; ++q)
        d[k - 1 - q] = (data[q / 8] >> (7 - q % 8)) & 1;
    for (int i = k - 1; i >= 0; --i) {
        const int fb = d[i] ^ bb[r - 1];
        for (int j = r - 1; j >= 1; --j)
            bb[j] = bb[j - 1] ^ (fb & g[j]);
        bb[0] = fb & g[0];
    }
    for (int j = 0; j < r; ++j)
        cw[j] = bb[j];
    for (int j = 0; j < k; ++j)
        cw[r + j] = d[j];
    for (int i = 0; i < count; ++i) {
        ecc[i] = 0;
        for (int b = 0; b < 8; ++b)
            ecc[i] |= static_cast<u8>(cw[8 * (count - 1 - i) + b] << b);
    }
}

// Remainder of (message bits, highest first) * x^r modulo g (degree r), bit by bit;
// rem[j] is the coefficient of x^j.
inline std::vector<int> Remainder(const std::vector<int>& bitsHighFirst, const s32* g, int r)
{
    std::vector<int> rem(r, 0);
    for (int bit : bitsHighFirst) {
        const int fb = bit ^ rem[r - 1];
        for (int j = r - 1; j >= 1; --j)
            rem[j] = rem[j - 1] ^ (fb & g[j]);
        rem[0] = fb & g[0];
    }
    return rem;
}

// Coefficients (0/1, x^0 first) of a polynomial written as a hex number, bit k = x^k.
inline std::vector<s32> PolyFromHex(const char* hex)
{
    std::vector<s32> c;
    std::string h(hex);
    for (size_t n = h.size(); n-- > 0;) {
        const char ch = h[n];
        const int v = ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10;
        for (int b = 0; b < 4; ++b)
            c.push_back((v >> b) & 1);
    }
    while (!c.empty() && c.back() == 0)
        c.pop_back();
    return c;
}

// Message bits of bytes, highest power first: each byte from bit 7 (msbFirst) or bit 0.
inline std::vector<int> MessageBits(const u8* d, size_t n, bool msbFirst)
{
    std::vector<int> bits;
    for (size_t j = 0; j < n; ++j)
        for (int k = 0; k < 8; ++k)
            bits.push_back((d[j] >> (msbFirst ? 7 - k : k)) & 1);
    return bits;
}

// GF(2^10) product, bit by bit, modulo x^10 + x^3 + 1.
inline u32 Gf1024Mul(u32 a, u32 b)
{
    u32 p = 0;
    for (int i = 0; i < 10; ++i)
        if ((b >> i) & 1u)
            p ^= a << i;
    for (int i = 19; i >= 10; --i)
        if ((p >> i) & 1u)
            p ^= 0x409u << (i - 10);
    return p;
}

// Ten-bit Reed-Solomon parity p0..p7 of 7.102's schoolbook long division of the bytes
// (each a symbol, byte 0 the highest power) times x^8 by (x + a^1) .. (x + a^8).
inline std::vector<u32> Rs10Schoolbook(const u8* d, size_t n)
{
    u32 alpha[9];
    alpha[0] = 1;
    for (int i = 1; i <= 8; ++i)
        alpha[i] = Gf1024Mul(alpha[i - 1], 2);
    std::vector<u32> g = {1};
    for (int i = 1; i <= 8; ++i) {
        std::vector<u32> h(g.size() + 1, 0);
        for (size_t j = 0; j < g.size(); ++j) {
            h[j + 1] ^= g[j];
            h[j] ^= Gf1024Mul(g[j], alpha[i]);
        }
        g = h;
    }
    std::vector<u32> c(n + 8, 0); // c[deg]
    for (size_t j = 0; j < n; ++j)
        c[n + 7 - j] = d[j];
    for (size_t j = n + 8; j-- > 8;) {
        const u32 v = c[j];
        if (!v)
            continue;
        for (int q = 1; q <= 8; ++q)
            c[j - q] ^= Gf1024Mul(v, g[8 - q]);
        c[j] = 0;
    }
    return std::vector<u32>(c.begin(), c.begin() + 8);
}

// The 6-byte relocation-table sector code, parity by parity: the sector as 256 16-bit
// words (type 1 low byte first, type 2 high byte first), the even and the odd bits of
// each word as two streams of 8 columns; per stream 3 column parities over the columns
// with column bit p clear, 8 line parities over the words with word bit p clear, then
// the same with the bits set; parity p of the even stream at bit 2p, of the odd at 2p + 1.
inline void Monahans6(const u8* s, u8* ecc, int type)
{
    u64 bits = 0;
    for (int st = 0; st < 2; ++st)
        for (int p = 0; p < 22; ++p) {
            u32 par = 0;
            for (u32 w = 0; w < 256; ++w) {
                const u32 word = type == 2 ? s[2 * w] * 256u + s[2 * w + 1] : s[2 * w + 1] * 256u + s[2 * w];
                for (u32 c = 0; c < 8; ++c) {
                    if (!((word >> (2 * c + st)) & 1u))
                        continue;
                    bool in;
                    if (p < 3)
                        in = !((c >> p) & 1u);
                    else if (p < 11)
                        in = !((w >> (p - 3)) & 1u);
                    else if (p < 14)
                        in = ((c >> (p - 11)) & 1u) != 0;
                    else
                        in = ((w >> (p - 14)) & 1u) != 0;
                    par ^= in ? 1u : 0u;
                }
            }
            bits |= static_cast<u64>(par) << (2 * p + st);
        }
    for (int i = 0; i < 6; ++i)
        ecc[i] = static_cast<u8>(bits >> (8 * i));
}

// The 3-byte SmartMedia code of 256 bytes from its sums of addresses and bit numbers.
inline void SmartMedia256(const u8* d, u8* ecc)
{
    u32 a = 0, b = 0, c = 0;
    for (u32 i = 0; i < 256; ++i) {
        c ^= d[i];
        if (BitCountParity(d[i])) {
            a ^= i;
            b ^= 255 - i;
        }
    }
    u32 e = 0, f = 0;
    for (u32 k = 0; k < 8; ++k)
        if ((c >> k) & 1u) {
            e ^= k;
            f ^= 7 - k;
        }
    u32 b0 = 0, b1 = 0, b2 = 0;
    for (int k = 7; k >= 4; --k)
        b0 = (b0 << 2) | (((a >> k) & 1u) << 1) | ((b >> k) & 1u);
    for (int k = 3; k >= 0; --k)
        b1 = (b1 << 2) | (((a >> k) & 1u) << 1) | ((b >> k) & 1u);
    for (int k = 2; k >= 0; --k)
        b2 = (b2 << 2) | (((e >> k) & 1u) << 1) | ((f >> k) & 1u);
    ecc[0] = static_cast<u8>(~b0);
    ecc[1] = static_cast<u8>(~b1);
    ecc[2] = static_cast<u8>(~(b2 << 2));
}

} // namespace ecc_ref
