// The spare codes of the RBA remap schemes against their definitions: the two BCH codes
// by long division with the published generators, the Reed-Solomon code with the
// published generator coefficients, and the MTD Hamming code from its parity rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "badblock/BrcmBch.h"
#include "badblock/ftl/RbaRemap.h"
#include "ecc_reference.h"

namespace {

using Bytes = std::vector<u8>;
using ecc_ref::RandomBytes;

// msg(x) x^shift mod g (degree `degree`, bit i of g = coefficient of x^i, x^degree
// implied), msg's first byte MSB the highest coefficient; `bytes` bytes of the remainder
// from x^(8 bytes - 1) down.
Bytes BchByDivision(const Bytes& msg, u64 g, int degree, int shift, size_t bytes)
{
    const u64 mask = degree == 64 ? ~0ull : (1ull << degree) - 1;
    u64 reg = 0;
    auto step = [&](u32 bit) {
        const u32 fb = bit ^ static_cast<u32>((reg >> (degree - 1)) & 1u);
        reg = (reg << 1) & mask;
        if (fb)
            reg ^= g & mask;
    };
    for (u8 b : msg)
        for (int k = 7; k >= 0; --k)
            step((b >> k) & 1u);
    for (int k = degree; k < shift; ++k)
        step(0);
    Bytes out(bytes);
    for (size_t j = 0; j < bytes; ++j)
        out[j] = static_cast<u8>(reg >> (8 * (bytes - 1 - j)));
    return out;
}

constexpr u64 kBrcmGenerator = 0x1B98B3A06375B75ull;
constexpr u64 kBcm13Generator = 0x14523043AB86ABull;

Bytes Brcm(const Bytes& msg)
{
    Bytes p(7);
    BrcmBch(msg.data(), p.data());
    return p;
}

Bytes Bcm13(const Bytes& msg)
{
    Bytes p(7);
    Bcm4Bch13(msg.data(), p.data());
    return p;
}

TEST(RbaSpareCodes, BchVectors)
{
    Bytes ff(521, 0xFF);
    EXPECT_EQ(Brcm(ff), (Bytes{0x5A, 0x5C, 0xA9, 0x0D, 0x3F, 0x49, 0xC0}));
    EXPECT_EQ(Bcm13(ff), (Bytes{0x0E, 0xAB, 0xB0, 0x22, 0xD0, 0x28, 0x3A}));
    Bytes zeroSector(521, 0xFF);
    std::fill(zeroSector.begin(), zeroSector.begin() + 512, 0x00);
    EXPECT_EQ(Brcm(zeroSector), (Bytes{0xEE, 0x94, 0x23, 0x4B, 0xA3, 0x78, 0x19}));
}

TEST(RbaSpareCodes, BchAgainstLongDivision)
{
    std::mt19937 rng(53);
    for (int i = 0; i < 6; ++i) {
        const Bytes msg = RandomBytes(rng, 521);
        EXPECT_EQ(Brcm(msg), BchByDivision(msg, kBrcmGenerator, 56, 56, 7)) << i;
        const Bytes p13 = Bcm13(msg);
        EXPECT_EQ(p13, BchByDivision(msg, kBcm13Generator, 52, 56, 7)) << i;
        EXPECT_EQ(p13[0] & 0xF0, 0) << i;
    }
}

TEST(RbaSpareCodes, SparePlacementPerSector)
{
    // Four sectors of 2048 + 64: the code of sector i and spare 16i .. 16i + 8 at 16i + 9.
    std::mt19937 rng(7);
    Bytes page = RandomBytes(rng, 2112);
    Bytes brcm = page, bcm = page;
    BrcmBchSpare(brcm.data(), 2048, 64);
    Bcm4Bch13Spare(bcm.data(), 2048, 64);
    for (u32 i = 0; i < 4; ++i) {
        Bytes msg(521);
        std::copy(page.begin() + 512 * i, page.begin() + 512 * (i + 1), msg.begin());
        std::copy(page.begin() + 2048 + 16 * i, page.begin() + 2048 + 16 * i + 9, msg.begin() + 512);
        EXPECT_EQ(Bytes(brcm.begin() + 2048 + 16 * i + 9, brcm.begin() + 2048 + 16 * i + 16), Brcm(msg)) << i;
        std::fill(msg.begin() + 512, msg.end(), 0xFF);
        EXPECT_EQ(Bytes(bcm.begin() + 2048 + 16 * i + 9, bcm.begin() + 2048 + 16 * i + 16), Bcm13(msg)) << i;
    }
    // Everything but the parity bytes is left as it was.
    for (size_t j = 0; j < page.size(); ++j)
        if (j < 2048 || (j - 2048) % 16 < 9) {
            EXPECT_EQ(brcm[j], page[j]) << j;
            EXPECT_EQ(bcm[j], page[j]) << j;
        }
    // A spare area too small for a sector's 16 bytes leaves that sector alone.
    Bytes small = page;
    BrcmBchSpare(small.data(), 2048, 40);
    EXPECT_EQ(Bytes(small.begin() + 2048 + 32, small.end()), Bytes(page.begin() + 2048 + 32, page.end()));
}

// The chunk's spare bytes 6..15 from the published generator coefficients.
Bytes RsByDefinition(const Bytes& chunk)
{
    const u32 g[9] = {0x344, 0x24B, 0x03A, 0x3A0, 0x297, 0x143, 0x033, 0x1FE, 0x001};
    u32 r[8] = {};
    for (u32 i = 0; i < 518; ++i) {
        const u32 sym = chunk[i ^ 1]; // pairs: high byte, then low
        const u32 fb = sym ^ r[7];
        for (int j = 7; j > 0; --j)
            r[j] = r[j - 1] ^ ecc_ref::Gf1024Mul(fb, g[j]);
        r[0] = ecc_ref::Gf1024Mul(fb, g[0]);
    }
    std::vector<int> bits;
    for (int j = 7; j >= 0; --j)
        for (int b = 9; b >= 0; --b)
            bits.push_back((r[j] >> b) & 1);
    Bytes out;
    for (int w = 0; w < 5; ++w) {
        u32 v = 0;
        for (int b = 0; b < 16; ++b)
            v = (v << 1) | static_cast<u32>(bits[16 * w + b]);
        out.push_back(static_cast<u8>(v));
        out.push_back(static_cast<u8>(v >> 8));
    }
    return out;
}

Bytes Rs(Bytes chunk)
{
    Rba14Rs10(chunk.data());
    return Bytes(chunk.begin() + 518, chunk.end());
}

TEST(RbaSpareCodes, ReedSolomonChunks)
{
    Bytes zero(528, 0x00);
    std::fill(zero.begin() + 512, zero.begin() + 518, 0xFF);
    EXPECT_EQ(Rs(zero), (Bytes{0x83, 0x5D, 0x1B, 0xFB, 0xF9, 0xE3, 0xC5, 0x0A, 0xD1, 0xCA}));
    EXPECT_EQ(Rs(zero), RsByDefinition(zero));
    std::mt19937 rng(277);
    for (int i = 0; i < 4; ++i) {
        Bytes chunk = RandomBytes(rng, 528);
        EXPECT_EQ(Rs(chunk), RsByDefinition(chunk)) << i;
    }
}

// rp / cp rules of the 512-byte MTD software code, inverted.
Bytes MtdByDefinition(const Bytes& d)
{
    u32 rp[18] = {};
    u32 all = 0;
    for (u32 i = 0; i < 512; ++i) {
        all ^= d[i];
        const u32 p = static_cast<u32>(__builtin_popcount(d[i]) & 1);
        for (int k = 0; k < 9; ++k)
            rp[2 * k + ((i >> k) & 1u)] ^= p;
    }
    auto col = [all](u32 mask) { return static_cast<u32>(__builtin_popcount(all & mask) & 1); };
    u32 b0 = 0, b1 = 0;
    for (int k = 0; k < 8; ++k) {
        b0 |= rp[k] << k;
        b1 |= rp[8 + k] << k;
    }
    const u32 b2 = col(0xF0) << 7 | col(0x0F) << 6 | col(0xCC) << 5 | col(0x33) << 4 | col(0xAA) << 3 |
                   col(0x55) << 2 | rp[17] << 1 | rp[16];
    return {static_cast<u8>(~b0), static_cast<u8>(~b1), static_cast<u8>(~b2)};
}

Bytes Mtd(const Bytes& d)
{
    Bytes c(3);
    RbaMtdHamming(d.data(), c.data());
    return c;
}

TEST(RbaSpareCodes, MtdHamming)
{
    EXPECT_EQ(Mtd(Bytes(512, 0xFF)), (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Mtd(Bytes(512, 0x00)), (Bytes{0xFF, 0xFF, 0xFF}));
    Bytes one(512, 0x00);
    one[0] = 0x01;
    EXPECT_EQ(Mtd(one), (Bytes{0xAA, 0xAA, 0xAA}));
    std::mt19937 rng(218);
    for (int i = 0; i < 4; ++i) {
        const Bytes d = RandomBytes(rng, 512);
        EXPECT_EQ(Mtd(d), MtdByDefinition(d)) << i;
    }
    for (u32 at : {1u, 255u, 256u, 511u}) {
        Bytes b(512, 0x00);
        b[at] = 0x80;
        EXPECT_EQ(Mtd(b), MtdByDefinition(b)) << at;
    }
}

} // namespace
