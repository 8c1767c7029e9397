// The two-field generator table (GF(2^13) and GF(2^14) with x^14 + x^5 + x^3 + x + 1) and
// the 7-byte (t = 4) and 13-byte (t = 8) codes of the boot, list and map pages.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "badblock/BchGeneral.h"
#include "badblock/BchPackings.h"
#include "ecc_reference.h"

namespace {

using Bytes = std::vector<u8>;

// Spaces are skipped between bytes, but each byte needs both of its digits, since the pointer
// moves two characters at a time and would otherwise step over the terminator.
Bytes Hex(const char* text)
{
    Bytes b;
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

// Prints the m * t + 1 coefficients with x^0 first, so the row must hold at least that many
// entries. Any nonzero entry prints as 1.
std::string RowText(const s32* row, int m, int t)
{
    std::string s;
    for (int k = 0; k <= m * t; ++k)
        s += row[k] ? '1' : '0';
    return s;
}

TEST(BchMapCodes, GeneratorRowsAsWritten)
{
    struct Case {
        int field, m, t;
        const char* row;
    } cases[] = {
        {kBchTableGf13, 13, 2, "110100101010100010101011001"},
        {kBchTableGf14, 14, 2, "11010111100111111101101001001"},
        {kBchTableGf13, 13, 8,
         "11000100110111110010001110100011100000101110000111001000001100001101111000000111001010001"
         "0011111101010001"},
    };
    for (const Case& c : cases) {
        // A null row has to stop the test here, since RowText reads through the pointer unchecked.
        const s32* row = BchTableRow(c.field, c.t);
        ASSERT_NE(row, nullptr) << c.row;
        EXPECT_EQ(RowText(row, c.m, c.t), c.row);
    }
    // The 7-byte code's generator, bit k = x^k.
    const std::vector<s32> g4 = ecc_ref::PolyFromHex("14523043AB86AB");
    // The degree is 13 * 4 = 52, hence 53 coefficients. RowText reads exactly that many from g4
    // below.
    ASSERT_EQ(g4.size(), 53u);
    EXPECT_EQ(RowText(BchTableRow(kBchTableGf13, 4), 13, 4), RowText(g4.data(), 13, 4));
    // GF(2^13) rows are the gtx13 family; GF(2^14) rows are not the gtx14 family.
    EXPECT_EQ(BchTableRow(kBchTableGf13, 12), gtx13_12);
    // This compares addresses, so the table must refer to the shared array itself and not to an
    // equal copy. The next check compares contents instead.
    EXPECT_EQ(BchTableRow(kBchTableGf14, 40), gtx14b_40);
    EXPECT_NE(RowText(gtx14b_2, 14, 2), RowText(gtx14_2, 14, 2));
}

TEST(BchMapCodes, RowsOutsideTheTableAreRefused)
{
    // Strengths 1 and 3 lie within the range but are odd, and the table has rows for even t only.
    // The others are zero, negative or above 40, or name a field that is neither of the two.
    const struct {
        int field, t;
    } cases[] = {{kBchTableGf13, 0}, {kBchTableGf13, 1}, {kBchTableGf14, 3}, {kBchTableGf13, 42},
                 {kBchTableGf14, -2}, {2, 8}, {-1, 8}};
    const Bytes data(64, 0x5A);
    for (const auto& c : cases) {
        Bytes ecc(80, 0xEE);
        EXPECT_EQ(BchTableRow(c.field, c.t), nullptr) << c.field << " " << c.t;
        // The missing row must surface as -1 before anything is stored, which the untouched 0xEE
        // bytes confirm.
        EXPECT_EQ(CalcBCH8m3ECC(c.t, 64, c.field, data.data(), ecc.data()), -1) << c.field << " " << c.t;
        EXPECT_EQ(ecc, Bytes(80, 0xEE)) << "written for " << c.field << " " << c.t;
    }
}

TEST(BchMapCodes, Vectors)
{
    struct Case {
        const char* name;
        Bytes data;
        bool seven; // Bch7Ecc, else Bch8Ecc13
        const char* code;
    } cases[] = {
        {"7-byte, 520 zeros", Bytes(520, 0x00), true, "00 00 00 00 00 00 00"},
        {"13-byte, 524 x FF", Bytes(524, 0xFF), false, "9C D3 A4 F7 6B B6 CD C8 80 0E C8 FA 47"},
        {"13-byte, 512 x FF", Bytes(512, 0xFF), false, "08 75 8B 6F 48 36 A6 BC 16 61 58 DB 52"},
        {"13-byte, 512 zeros", Bytes(512, 0x00), false, "00 00 00 00 00 00 00 00 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        const Bytes want = Hex(c.code);
        Bytes ecc(want.size(), 0xEE);
        const u32 n = static_cast<u32>(c.data.size());
        if (c.seven) {
            EXPECT_EQ(Bch7Ecc(c.data.data(), n, ecc.data()), 7) << c.name;
        } else {
            Bch8Ecc13(c.data.data(), n, ecc.data());
            EXPECT_EQ(ecc, want) << c.name;
            // Refilled so that the second entry point has to produce the 13 bytes itself and
            // cannot pass on those left by Bch8Ecc13.
            ecc.assign(want.size(), 0xEE);
            EXPECT_EQ(CalcBCH8m3ECC(8, n, kBchTableGf13, c.data.data(), ecc.data()), 13) << c.name;
        }
        EXPECT_EQ(ecc, want) << c.name;
    }
    Bytes ecc(7, 0xEE);
    const Bytes unit(521, 0);
    // 520 bytes are accepted in the table above, while one more is refused with -1 and no output.
    EXPECT_EQ(Bch7Ecc(unit.data(), 521, ecc.data()), -1);
    EXPECT_EQ(ecc, Bytes(7, 0xEE));
}

// The codeword's bits from the highest coefficient down: message, then code.
std::vector<int> CodewordLsbFirst(const Bytes& data, const Bytes& ecc, int degree)
{
    // Bit 0 of each byte is sent first, in the message and in the code alike. This is the order of
    // CalcBCH8m3ECC and Bch8Ecc13. For degree 26 the last bit read is bit 1 of the fourth byte,
    // and the bits above it are ignored.
    std::vector<int> bits;
    for (u8 b : data)
        for (int k = 0; k < 8; ++k)
            bits.push_back((b >> k) & 1);
    for (int i = 0; i < degree; ++i)
        bits.push_back((ecc[i / 8] >> (i % 8)) & 1);
    return bits;
}

// The order of Bch7Ecc, with bit 7 of each byte first. For degree 52 the last code bit, i = 51, is
// bit 4 of ecc[6].
std::vector<int> CodewordMsbFirst(const Bytes& data, const Bytes& ecc, int degree)
{
    std::vector<int> bits;
    for (u8 b : data)
        for (int k = 7; k >= 0; --k)
            bits.push_back((b >> k) & 1);
    for (int i = 0; i < degree; ++i)
        bits.push_back((ecc[i / 8] >> (7 - i % 8)) & 1);
    return bits;
}

// Message followed by parity is a multiple of the generator exactly when the remainder is zero, so
// this tests a code without a second encoder.
bool Divides(const std::vector<int>& codeword, const s32* g, int degree)
{
    for (int r : ecc_ref::Remainder(codeword, g, degree))
        if (r)
            return false;
    return true;
}

// The result takes the length of a, so b must be at least as long.
Bytes Xor(const Bytes& a, const Bytes& b)
{
    Bytes c(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        c[i] = static_cast<u8>(a[i] ^ b[i]);
    return c;
}

TEST(BchMapCodes, EveryRowGivesCodewordsOfItsGenerator)
{
    std::mt19937 rng(41);
    for (int field : {kBchTableGf13, kBchTableGf14}) {
        const int m = field == kBchTableGf13 ? 13 : 14;
        // Steps by two because the table has no rows for odd strengths.
        for (int t = 2; t <= 40; t += 2) {
            const int degree = m * t;
            const u32 bytes = 1 + static_cast<u32>(rng() % 600);
            const Bytes a = ecc_ref::RandomBytes(rng, bytes), b = ecc_ref::RandomBytes(rng, bytes);
            // Parity is rounded up to whole bytes: t = 2 over GF(2^13) has 26 bits and takes 4
            // bytes, which is also the value the call must return.
            Bytes ea((degree + 7) / 8), eb(ea.size()), ex(ea.size());
            ASSERT_EQ(CalcBCH8m3ECC(t, bytes, field, a.data(), ea.data()), static_cast<int>(ea.size()));
            CalcBCH8m3ECC(t, bytes, field, b.data(), eb.data());
            // The temporary from Xor lives until the end of the full expression, so its data
            // pointer stays valid during the call.
            CalcBCH8m3ECC(t, bytes, field, Xor(a, b).data(), ex.data());
            EXPECT_TRUE(Divides(CodewordLsbFirst(a, ea, degree), BchTableRow(field, t), degree))
                << "m " << m << " t " << t;
            // The code of a XOR must be the XOR of the codes. State carried from one call to the
            // next, or a constant mixed into the result, would break this even where a single
            // codeword divides.
            EXPECT_EQ(ex, Xor(ea, eb)) << "not linear: m " << m << " t " << t;
        }
    }
}

TEST(BchMapCodes, PageCodesAreCodewordsAndLinear)
{
    std::mt19937 rng(305);
    const std::vector<s32> g4 = ecc_ref::PolyFromHex("14523043AB86AB");
    for (u32 bytes : {1u, 12u, 519u, 520u}) {
        const Bytes a = ecc_ref::RandomBytes(rng, bytes), b = ecc_ref::RandomBytes(rng, bytes);
        Bytes ea(7), eb(7), ex(7);
        Bch7Ecc(a.data(), bytes, ea.data());
        Bch7Ecc(b.data(), bytes, eb.data());
        Bch7Ecc(Xor(a, b).data(), bytes, ex.data());
        EXPECT_TRUE(Divides(CodewordMsbFirst(a, ea, 52), g4.data(), 52)) << bytes;
        // 52 bits fill six bytes and the high half of the seventh, so the low half must be zero.
        // Divides does not look at those bits.
        EXPECT_EQ(ea[6] & 0x0F, 0) << bytes;
        EXPECT_EQ(ex, Xor(ea, eb)) << bytes;
    }
    // The 104 parity bits fill 13 bytes exactly, so there are no spare bits to check for this
    // code.
    for (u32 bytes : {1u, 512u, 524u}) {
        const Bytes a = ecc_ref::RandomBytes(rng, bytes), b = ecc_ref::RandomBytes(rng, bytes);
        Bytes ea(13), eb(13), ex(13);
        Bch8Ecc13(a.data(), bytes, ea.data());
        Bch8Ecc13(b.data(), bytes, eb.data());
        Bch8Ecc13(Xor(a, b).data(), bytes, ex.data());
        EXPECT_TRUE(Divides(CodewordLsbFirst(a, ea, 104), BchTableRow(kBchTableGf13, 8), 104)) << bytes;
        EXPECT_EQ(ex, Xor(ea, eb)) << bytes;
    }
}

} // namespace
