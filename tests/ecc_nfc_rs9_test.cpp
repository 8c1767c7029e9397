// The i.MX NFC sector code against the worked sector values and its byte-519 rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "badblock/NfcRs9.h"
#include "badblock/RsEngine.h"
#include "case_name.h"
#include "ecc_reference.h"

namespace {

using Bytes = std::vector<u8>;

using ecc_ref::Hex;

// A 528-byte sector: all 0xFF, then `set` bytes from `at`.
Bytes Sector(u32 at = 0, const Bytes& set = {})
{
    Bytes s(NfcRs9::kSectorBytes, 0xFF);
    // The caller keeps at + set.size() within the sector; the copy itself does not check.
    std::copy(set.begin(), set.end(), s.begin() + at);
    return s;
}

// Passes offset 0 to both encoders, so the sector must start at the pointer given.
Bytes Code(const Bytes& sector, NfcRs9::Variant v)
{
    u8 c[NfcRs9::kCodeBytes];
    if (v == NfcRs9::IMX35)
        ComputeNFC_ECC_IMX35(sector.data(), c, 0);
    else
        ComputeNFC_ECC_IMX25(sector.data(), c, 0);
    return Bytes(c, c + NfcRs9::kCodeBytes);
}

TEST(NfcRs9, GeneratorOfTheEightRoots)
{
    const rs::Encoder& code = NfcRs9::Code();
    // Powers of alpha for the coefficients of x^0 to x^7. The first, 36, is 1 + 2 + .. + 8, as the
    // constant term is the product of the roots alpha^1 to alpha^8.
    const u32 logs[8] = {36, 427, 227, 130, 112, 121, 209, 400};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(code.GeneratorCoefficient(i), code.GetField().AlphaPower(logs[i])) << i;
    EXPECT_EQ(code.GeneratorCoefficient(8), 1u);
    // 17 is x^4 + 1, so with alpha = x this fixes the field polynomial as x^9 + x^4 + 1. Another
    // polynomial would change the powers compared above.
    EXPECT_EQ(code.GetField().AlphaPower(9), 17u);
}

struct Rs9Case {
    const char* name;
    Bytes sector;
    const char* imx35;
    const char* imx25;
};

// Clears bytes 0 to 518 and leaves byte 519 and the code bytes at 0xFF, so both variants must
// agree.
Bytes Zeros519()
{
    Bytes s = Sector();
    std::memset(s.data(), 0, 519);
    return s;
}
// The seven table bytes fill 512 to 518, which puts v directly behind them.
Bytes WithByte519(u8 v)
{
    Bytes s = Sector(512, Hex("42 62 74 30 01 FF FF"));
    s[519] = v;
    return s;
}

class NfcRs9Vectors : public ::testing::TestWithParam<Rs9Case>
{
};

TEST_P(NfcRs9Vectors, BothVariants)
{
    const Rs9Case& c = GetParam();
    EXPECT_EQ(Code(c.sector, NfcRs9::IMX35), Hex(c.imx35));
    EXPECT_EQ(Code(c.sector, NfcRs9::IMX25), Hex(c.imx25));
}

const char kBbt0[] = "C8 7C A1 AC F5 D9 62 B7 EB";

// An erased sector codes to all 0xFF, the same as its erased code bytes. The last row clears bytes
// 520 to 527 and still expects the same code, so code bytes already in the sector are not part of
// the input.
INSTANTIATE_TEST_SUITE_P(
    Sectors, NfcRs9Vectors,
    ::testing::Values(
        Rs9Case{"Erased", Sector(), "FF FF FF FF FF FF FF FF FF", "FF FF FF FF FF FF FF FF FF"},
        Rs9Case{"ZerosTo518", Zeros519(), "0F BD B0 78 C0 40 41 B5 28", "0F BD B0 78 C0 40 41 B5 28"},
        Rs9Case{"Byte0Zero", Sector(0, {0x00}), "7A 8C 93 AA 03 1D 63 60 6E", "7A 8C 93 AA 03 1D 63 60 6E"},
        Rs9Case{"MainTable", Sector(512, Hex("42 62 74 30 01 FF FF")), kBbt0, kBbt0},
        Rs9Case{"MirrorTable", Sector(512, Hex("31 74 62 42 01 FF FF")), "C8 2B 8B C6 30 9A EB 9B 35",
                "C8 2B 8B C6 30 9A EB 9B 35"},
        // Byte 519: bits 0..5 count for IMX35 only, bits 6 and 7 for neither.
        Rs9Case{"Byte519Bits6And7", WithByte519(0x3F), kBbt0, kBbt0},
        Rs9Case{"CodeBytesPresent", [] { Bytes s = WithByte519(0xFF); std::memset(&s[520], 0, 8); return s; }(),
                kBbt0, kBbt0}),
    CaseName());

TEST(NfcRs9, Byte519LowBitsChangeOnlyIMX35)
{
    for (u8 bit = 0; bit < 6; ++bit) {
        // Clears one of bits 0 to 5 at a time and keeps bits 6 and 7 set, so a difference can come
        // from that bit alone.
        const Bytes s = WithByte519(static_cast<u8>(~(1u << bit)));
        EXPECT_NE(Code(s, NfcRs9::IMX35), Hex(kBbt0)) << int(bit);
        EXPECT_EQ(Code(s, NfcRs9::IMX25), Hex(kBbt0)) << int(bit);
    }
}

// A gather buffer of exactly the 519 covered bytes (the sanitizer build sees a read past it).
TEST(NfcRs9, Imx25ReadsOnlyTheCoveredBytes)
{
    const Bytes full = WithByte519(0xFF);
    Bytes cut(full.begin(), full.begin() + 519);
    cut.shrink_to_fit();
    u8 c[NfcRs9::kCodeBytes];
    NfcRs9::Encode(cut.data(), c, NfcRs9::IMX25);
    EXPECT_EQ(Bytes(c, c + NfcRs9::kCodeBytes), Hex(kBbt0));
}

TEST(NfcRs9, Imx25IgnoresItsThirdArgumentAndOffsetsWork)
{
    Bytes page(1056, 0xFF);
    // The table goes into the second of two 528-byte sectors. The first stays erased and would
    // code to all 0xFF, so reading the wrong sector is noticed.
    std::copy_n(Hex("42 62 74 30 01 FF FF").begin(), 7, page.begin() + 528 + 512);
    u8 a[9], b[9], c[9];
    ComputeNFC_ECC_IMX25(page.data() + 528, a, 0);
    ComputeNFC_ECC_IMX25(page.data() + 528, b, 12345);
    // IMX35 adds its third argument to the buffer start, whereas the IMX25 calls above need a
    // pointer already moved to the sector.
    ComputeNFC_ECC_IMX35(page.data(), c, 528);
    EXPECT_EQ(Bytes(a, a + 9), Hex(kBbt0));
    EXPECT_EQ(Bytes(b, b + 9), Hex(kBbt0));
    EXPECT_EQ(Bytes(c, c + 9), Hex(kBbt0));
    EXPECT_EQ(page[528 + 519], 0xFF); // the buffer is not changed
}

TEST(NfcRs9, CalcSparePacksTheRegistersHighestFirst)
{
    u32 r[8] = {};
    r[7] = 0x1A5; // code byte 0 = ~0xA5, bit 8 goes to byte 1 bit 0
    r[0] = 0x1FE; // bits 1..8 of r0 are code byte 8
    Bytes sector(528, 0x00);
    calc_spare(4, r, sector.data());
    // Eight 9-bit registers fill the nine bytes from 519, low bits first and inverted. Bit 8 of
    // r[7] makes byte 1 0xFE, and bit 0 of r[0], being 0, leaves the top bit of byte 7 at 1.
    EXPECT_EQ(Bytes(sector.begin() + 519, sector.end()), Hex("5A FE FF FF FF FF FF FF 00"));
    EXPECT_EQ(sector[518], 0x00);
    Bytes untouched(528, 0x00);
    // With 3 as the first argument nothing is stored, while the call with 4 above writes the code.
    calc_spare(3, r, untouched.data());
    EXPECT_EQ(untouched, Bytes(528, 0x00));
}

} // namespace
