// The MediaTek sector code and spare form, and the 13-byte BCH-8 code of the partition
// header page, against values worked out by hand from their definitions.
#include <gtest/gtest.h>

#include <vector>

#include "badblock/BchGeneral.h"
#include "badblock/MtkSpareLayout.h"

namespace {

using Bytes = std::vector<u8>;

Bytes EccOf(const Bytes& data)
{
    // The 0xAA fill makes a byte that the encoder fails to write visible, even where the expected
    // code is zero.
    Bytes out(4, 0xAA);
    GetECCVal(data.data(), out.data());
    return out;
}

// Parity bits by their definition: Eb / Ob over the byte indices with bit b clear / set.
Bytes EccByDefinition(const Bytes& d)
{
    // e collects Eb and o collects Ob, nine bits each with bit b for index bit b; x is the XOR of
    // all bytes and feeds the column parities.
    u32 e = 0, o = 0;
    u8 x = 0;
    for (u32 i = 0; i < 512; ++i) {
        x = static_cast<u8>(x ^ d[i]);
        const u32 p = static_cast<u32>(__builtin_parity(d[i]));
        for (int b = 0; b < 9; ++b) {
            if (i & (1u << b))
                o ^= p << b;
            else
                e ^= p << b;
        }
    }
    auto c = [&](int k) { return static_cast<u32>((x >> k) & 1); };
    const u32 cp0 = c(0) ^ c(2) ^ c(4) ^ c(6), cp1 = c(1) ^ c(3) ^ c(5) ^ c(7);
    const u32 cp2 = c(0) ^ c(1) ^ c(4) ^ c(5), cp3 = c(2) ^ c(3) ^ c(6) ^ c(7);
    const u32 cp4 = c(0) ^ c(1) ^ c(2) ^ c(3), cp5 = c(4) ^ c(5) ^ c(6) ^ c(7);
    // Each half packs 12 bits into two bytes: three column parities in bits 0 to 2, the low five
    // line parities in bits 3 to 7, and the other four in the second byte. The upper nibble of
    // bytes 1 and 3 is therefore 0.
    return {static_cast<u8>(cp0 | cp2 << 1 | cp4 << 2 | (e & 0x1F) << 3), static_cast<u8>(e >> 5),
            static_cast<u8>(cp1 | cp3 << 1 | cp5 << 2 | (o & 0x1F) << 3), static_cast<u8>(o >> 5)};
}

Bytes Bch8(const Bytes& data)
{
    Bytes out(13, 0xAA);
    BRCM_bch(data.data(), out.data(), 13, 4200, 4096, 8, 512, 13);
    return out;
}

} // namespace

TEST(MtkSectorCode, KnownSectors)
{
    Bytes d(512, 0xFF);
    EXPECT_EQ(EccOf(d), (Bytes{0x00, 0x00, 0x00, 0x00}));
    // Byte 0 now has odd parity and index 0 has no bit set, so all nine Eb become 1 and all Ob
    // stay 0. The column XOR is 0xFE, which sets cp0, cp2 and cp4, giving FF 0F.
    d[0] = 0x01;
    EXPECT_EQ(EccOf(d), (Bytes{0xFF, 0x0F, 0x00, 0x00}));
    // Byte 0 goes back to 0xFF so that byte 511 is the only odd one. Its index has all nine bits
    // set, which moves the code to the Ob half.
    d[0] = 0xFF;
    d[511] = 0x80;
    EXPECT_EQ(EccOf(d), (Bytes{0x00, 0x00, 0xFF, 0x0F}));
}

TEST(MtkSectorCode, MatchesItsDefinitionOnMixedData)
{
    Bytes d(512);
    for (u32 seed = 1; seed <= 5; ++seed) {
        for (u32 i = 0; i < 512; ++i)
            d[i] = static_cast<u8>((i * 131 + seed * 17) ^ (i >> 3) ^ (seed << 5));
        EXPECT_EQ(EccOf(d), EccByDefinition(d)) << seed;
    }
}

// A 2048 + 64 page of 0xFF: four zero codes at 44, the sum of 23 words of 0xFFFF in 62, 63.
TEST(MtkSpareForm, NormalPageOfErasedBytes)
{
    Bytes page(2048 + 64, 0xFF);
    SetSpareAreaValues(page.data(), page.data() + 2048, false, 0, 2048, 64);
    Bytes want(64, 0xFF);
    for (u32 i = 44; i < 60; ++i)
        want[i] = 0x00;
    // 23 * 0xFFFF is 0xFFE9 modulo 0x10000, stored low byte first. The 23 words are the 31 before
    // the sum less the 8 that hold the zero codes.
    want[62] = 0xE9;
    want[63] = 0xFF;
    EXPECT_EQ(Bytes(page.begin() + 2048, page.end()), want);
}

TEST(MtkSpareForm, PlacesByPageSizeAndForm)
{
    Bytes page(2048 + 64, 0xFF);
    page[0] = 0x01;         // sector 0: FF 0F 00 00
    page[1024 + 511] = 0x80; // sector 2: 00 00 FF 0F
    struct Case {
        bool header;
        u32 main, spare;
        std::vector<std::pair<u32, Bytes>> at; // spare offset, bytes
    };
    // The value 13 passed to each call shows up as 0x0D in the header forms only, at spare offset
    // 4 for 2048-byte pages and at 12 for 512-byte pages.
    const Case cases[] = {
        {false, 2048, 64, {{44, {0xFF, 0x0F, 0, 0}}, {48, {0, 0, 0, 0}}, {52, {0, 0, 0xFF, 0x0F}}, {56, {0, 0, 0, 0}}}},
        {true, 2048, 64, {{0, {0xFF, 0xFF, 0xFF, 0xFF}}, {4, {0x0D, 0, 0, 0}}, {8, {0xFF, 0x0F, 0, 0}},
                          {12, {0xFF, 0xFF, 0xFF, 0xFF}}, {24, {0, 0, 0, 0}}, {40, {0xFF, 0xFF, 0xFF, 0xFF}}}},
        {false, 512, 16, {{0, {0xFF, 0xFF, 0xFF, 0xFF}}, {8, {0xFF, 0x0F, 0, 0}}}},
        {true, 512, 16, {{0, {0xFF, 0x0F, 0, 0}}, {4, {0xFF, 0xFF, 0xFF, 0xFF}}, {12, {0x0D, 0, 0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.main << (c.header ? " header" : " normal"));
        // A 512-byte case takes just the first sector, so the change in sector 2 plays no part
        // there.
        Bytes buf(page.begin(), page.begin() + c.main);
        buf.resize(c.main + c.spare, 0xFF);
        SetSpareAreaValues(buf.data(), buf.data() + c.main, c.header, 13, c.main, c.spare);
        const u8* sp = buf.data() + c.main;
        for (const auto& [off, bytes] : c.at)
            EXPECT_EQ(Bytes(sp + off, sp + off + bytes.size()), bytes) << off;
        u32 sum = 0;
        // Stops one word early, as the last word holds the sum itself: 31 words for a 64-byte
        // spare, 7 for a 16-byte one.
        for (u32 i = 0; i + 1 < c.spare / 2; ++i)
            sum += sp[2 * i] | sp[2 * i + 1] << 8;
        const u32 last = sp[c.spare - 2] | sp[c.spare - 1] << 8;
        // The 512-byte header form has no check here, since its last word lies in the four bytes
        // at offset 12 that the table already compares.
        if (!c.header) {
            EXPECT_EQ(last, sum & 0xFFFF);
        } else if (c.main == 2048) {
            EXPECT_EQ(last, 0xFFFFu); // no sum
        }
    }
}

TEST(KeltorBch8, KnownQuarters)
{
    // The helper prefills its buffer with 0xAA, so these zeros must have been written by the
    // encoder.
    EXPECT_EQ(Bch8(Bytes(512, 0x00)), Bytes(13, 0x00));
    EXPECT_EQ(Bch8(Bytes(512, 0xFF)),
              (Bytes{0x10, 0xAE, 0xD1, 0xF6, 0x12, 0x6C, 0x65, 0x3D, 0x68, 0x86, 0x1A, 0xDB, 0x4A}));
    Bytes one(512, 0x00);
    one[511] = 0x01;
    EXPECT_EQ(Bch8(one), (Bytes{0x15, 0xF9, 0x14, 0xE0, 0x7B, 0x0C, 0x13, 0x87, 0x41, 0xC5, 0xC4, 0xFB, 0x23}));
}
