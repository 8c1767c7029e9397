/*
 * Checks the polynomial division behind the BCH codes by computing each remainder twice, once with
 * the table engines and once with a plain division bit by bit from the reference header. A
 * generator type supplies a degree and coefficients; random messages go into an engine in two
 * pieces followed by zero bits, and the same bits, written out one by one, go into the reference.
 * Coefficients are then compared singly, including positions outside the remainder. Further tests
 * compare packed codes, minimal polynomials and generator degrees with fixed values. Each random
 * test passes one seeded number source through all its generators, so reordering the calls changes
 * the messages each one gets.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <vector>

#include "badblock/BchEngine.h"
#include "ecc_reference.h"

namespace {

using Bytes = std::vector<u8>;

// A generator given by the exponents of its terms.
template <int D>
constexpr bch::BinaryPoly<D> PolyOf(std::initializer_list<int> exponents)
{
    bch::BinaryPoly<D> p{};
    p.binary = true;
    // c[e] is the coefficient of x^e, and terms not named stay 0 from the initialisation.
    for (int e : exponents)
        p.c[e] = 1;
    return p;
}

// The checks use only kDegree and value, so a handwritten type like this can stand beside
// bch::Generator. Degrees 8, 64 and 128 end exactly on a byte or 64-bit boundary, while 13, 53 and
// 70 do not.
struct Gen8 {
    static constexpr int kDegree = 8;
    static constexpr bch::BinaryPoly<8> value = PolyOf<8>({8, 4, 3, 2, 0});
};
struct Gen64 {
    static constexpr int kDegree = 64;
    static constexpr bch::BinaryPoly<64> value = PolyOf<64>({64, 4, 3, 1, 0});
};
struct Gen128 {
    static constexpr int kDegree = 128;
    static constexpr bch::BinaryPoly<128> value = PolyOf<128>({128, 7, 2, 1, 0});
};

using G13t1 = bch::Generator<13, 0x201B, 1>;
using G13t4 = bch::Generator<13, 0x201B, 4>;
using G13t8 = bch::Generator<13, 0x201B, 8>;
using G14t5 = bch::Generator<14, 0x5803, 5>;
using G15t16 = bch::Generator<15, 0x8003, 16>;
using G14t40 = bch::Generator<14, 0x5803, 40>;

// (x + 1) times the GF(2^13) t = 4 generator: a code with one extra parity factor.
constexpr bch::BinaryPoly<53> TimesXPlus1(const bch::BinaryPoly<52>& g)
{
    bch::BinaryPoly<53> p{};
    p.binary = true;
    // Multiplying by x + 1 adds g to itself shifted up by one. Both writes must be XOR because
    // position k already holds the shifted term of k - 1: x + 1 itself gives 1, 1 ^ 1 = 0, 1,
    // which is x^2 + 1. The last shifted term lands in c[53], the top coefficient.
    for (int k = 0; k <= 52; ++k) {
        p.c[k] ^= g.c[k];
        p.c[k + 1] ^= g.c[k];
    }
    return p;
}

struct GenXPlus1T4 {
    static constexpr int kDegree = 53;
    static constexpr bch::BinaryPoly<53> value = TimesXPlus1(G13t4::value);
};

// Lists the message in the order the engines take it, highest power first. The byte 0x01 gives 1
// followed by seven zeros with lsbFirst, and seven zeros followed by 1 without it.
std::vector<int> MessageBits(const Bytes& data, bool lsbFirst, int zeros)
{
    std::vector<int> bits;
    for (u8 v : data)
        for (int b = 0; b < 8; ++b)
            bits.push_back((v >> (lsbFirst ? b : 7 - b)) & 1);
    bits.insert(bits.end(), static_cast<size_t>(zeros), 0);
    return bits;
}

template <class Gen>
void CheckAgainstBitSerial(std::mt19937& rng)
{
    constexpr int r = Gen::kDegree;
    for (int round = 0; round < 12; ++round) {
        Bytes data(rng() % 90);
        for (auto& v : data)
            v = static_cast<u8>(rng());
        // The bit order alternates by round and the zero bits are left out every third round, so
        // both orders are also tried without zeros, in rounds 0 and 3.
        const bool lsb = round % 2 != 0;
        const int zeros = (round % 3 == 0) ? 0 : static_cast<int>(rng() % 30);
        bch::Remainder rem(bch::RowsOf<Gen>::table);
        // fed in two pieces, then the zero bits
        const size_t cut = data.empty() ? 0 : rng() % data.size();
        if (lsb) {
            rem.FeedLsbFirst(data.data(), cut);
            rem.FeedLsbFirst(data.data() + cut, data.size() - cut);
        } else {
            rem.FeedMsbFirst(data.data(), cut);
            rem.FeedMsbFirst(data.data() + cut, data.size() - cut);
        }
        rem.FeedZeroBits(static_cast<u64>(zeros));
        const std::vector<int> ref = ecc_ref::Remainder(MessageBits(data, lsb, zeros),
                                                        Gen::value.c, r);
        // Ten positions on either side of the remainder must read as 0, because the packings below
        // run past both of its ends.
        for (int j = -10; j < r + 10; ++j) {
            const int expect = (j >= 0 && j < r) ? ref[j] : 0;
            ASSERT_EQ(rem.Coefficient(j), static_cast<u32>(expect))
                << "degree " << r << " round " << round << " x^" << j;
        }
        // the packings, against coefficients read one by one
        const int nbytes = (r + 7) / 8 + 1;
        // The starting edges cover the top coefficient, four zero bits in front of it, a remainder
        // padded in front to whole bytes (x^15 for degree 13), and x^5, from where high-first
        // packing soon runs below x^0.
        for (int edge : {r - 1, r + 3, (r + 7) / 8 * 8 - 1, 5}) {
            for (bool msb : {true, false}) {
                Bytes hi(nbytes), lo(nbytes);
                rem.PackHighFirst(hi.data(), nbytes, edge, msb);
                // Goes upward from edge - r + 1, so the edge r - 1 starts at x^0.
                rem.PackLowFirst(lo.data(), nbytes, edge - r + 1, msb);
                for (int i = 0; i < 8 * nbytes; ++i) {
                    const int bit = msb ? 7 - i % 8 : i % 8;
                    ASSERT_EQ((hi[i / 8] >> bit) & 1, static_cast<int>(rem.Coefficient(edge - i)))
                        << r << " high-first edge " << edge << " bit " << i;
                    ASSERT_EQ((lo[i / 8] >> bit) & 1,
                              static_cast<int>(rem.Coefficient(edge - r + 1 + i)))
                        << r << " low-first edge " << edge << " bit " << i;
                }
            }
        }
    }
}

TEST(EccBchEngineTest, RandomMessagesMatchTheBitSerialDivision)
{
    // A fixed seed repeats the same messages in each run, so a failure can be reproduced.
    std::mt19937 rng(0xE1);
    CheckAgainstBitSerial<Gen8>(rng);
    CheckAgainstBitSerial<G13t1>(rng);
    CheckAgainstBitSerial<GenXPlus1T4>(rng);
    CheckAgainstBitSerial<Gen64>(rng);
    CheckAgainstBitSerial<G14t5>(rng);
    CheckAgainstBitSerial<G13t8>(rng);
    CheckAgainstBitSerial<Gen128>(rng);
    CheckAgainstBitSerial<G15t16>(rng);
    CheckAgainstBitSerial<G14t40>(rng);
}

// The eight-byte engine, with its tables and bit by bit without them, against the
// bit-serial division: messages fed in pieces across step boundaries, then zero bits.
template <class Gen>
void CheckSlicedAgainstBitSerial(std::mt19937& rng)
{
    constexpr int r = Gen::kDegree;
    const bch::SlicedTable fast(Gen::value.c, r);
    const bch::SlicedTable bitwise(Gen::value.c, r, false);
    // Makes sure that the two objects really take different paths; otherwise the loop below could
    // test the same one twice.
    ASSERT_TRUE(fast.Fast());
    ASSERT_FALSE(bitwise.Fast());
    for (int round = 0; round < 10; ++round) {
        Bytes data(rng() % 140);
        for (auto& v : data)
            v = static_cast<u8>(rng());
        // Up to 699 zero bits, more than the highest degree of 560, so the feed can push through a
        // whole remainder.
        const int zeros = (round % 3 == 0) ? 0 : static_cast<int>(rng() % 700);
        const size_t cut = data.empty() ? 0 : rng() % data.size();
        const std::vector<int> ref =
            ecc_ref::Remainder(MessageBits(data, false, zeros), Gen::value.c, r);
        // Both variants get the same message and cut and are held against one reference result.
        for (const bch::SlicedTable* table : {&fast, &bitwise}) {
            bch::SlicedRemainder rem(*table);
            rem.FeedMsbFirst(data.data(), cut);
            rem.FeedMsbFirst(data.data() + cut, data.size() - cut);
            rem.FeedZeroBits(static_cast<u64>(zeros));
            for (int j = -10; j < r + 10; ++j) {
                const int expect = (j >= 0 && j < r) ? ref[j] : 0;
                // Bit 0 of the returned byte is the coefficient of x^j; the other bits are not
                // looked at here.
                ASSERT_EQ(rem.CoefficientsByte(j) & 1u, static_cast<u32>(expect))
                    << "degree " << r << " round " << round << " x^" << j
                    << (table->Fast() ? " tables" : " bitwise");
            }
        }
    }
}

TEST(EccBchEngineTest, EightByteEngineMatchesTheBitSerialDivision)
{
    std::mt19937 rng(0x5C1);
    CheckSlicedAgainstBitSerial<Gen8>(rng);
    CheckSlicedAgainstBitSerial<G13t1>(rng);
    CheckSlicedAgainstBitSerial<GenXPlus1T4>(rng);
    CheckSlicedAgainstBitSerial<Gen64>(rng);
    CheckSlicedAgainstBitSerial<G14t5>(rng);
    CheckSlicedAgainstBitSerial<G13t8>(rng);
    CheckSlicedAgainstBitSerial<Gen128>(rng);
    CheckSlicedAgainstBitSerial<G15t16>(rng);
    CheckSlicedAgainstBitSerial<G14t40>(rng);
}

// Codes of other bit orders and packings over the same engine, with their published values.
TEST(EccBchEngineTest, OtherBitOrdersAndPackings)
{
    // t = 8 over GF(2^13), each byte bit 0 first, the parity from x^103 down, bit 0 first
    const struct {
        size_t length;
        Bytes code;
    } lsbCases[] = {
        {512, {0x08, 0x75, 0x8B, 0x6F, 0x48, 0x36, 0xA6, 0xBC, 0x16, 0x61, 0x58, 0xDB, 0x52}},
        {524, {0x9C, 0xD3, 0xA4, 0xF7, 0x6B, 0xB6, 0xCD, 0xC8, 0x80, 0x0E, 0xC8, 0xFA, 0x47}},
    };
    for (const auto& c : lsbCases) {
        const Bytes ones(c.length, 0xFF);
        bch::Remainder rem(bch::RowsOf<G13t8>::table);
        rem.FeedLsbFirst(ones.data(), ones.size());
        Bytes code(13);
        // Degree 8 * 13 = 104 fills 13 bytes exactly, from x^103 to x^0, without padding.
        rem.PackHighFirst(code.data(), 13, 103, false);
        EXPECT_EQ(code, c.code) << c.length;
    }
    // (x + 1) m1 m3 m5 m7 over GF(2^13): 53 bits, highest first, bit 7 first, 3 zero bits
    const Bytes ones(512, 0xFF);
    bch::Remainder rem(bch::RowsOf<GenXPlus1T4>::table);
    rem.FeedMsbFirst(ones.data(), ones.size());
    Bytes code(7);
    // 53 coefficients take 7 bytes with 3 bits left over. The last byte holds x^4 to x^0 and then
    // positions below x^0, which read as 0.
    rem.PackHighFirst(code.data(), 7, 52, true);
    EXPECT_EQ(code, (Bytes{0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}));
}

TEST(EccBchEngineTest, GeneratorConstruction)
{
    // the minimal polynomials of alpha, alpha^3, alpha^5, alpha^7 over x^13 + x^4 + x^3 + x + 1
    const u32 minimal[4] = {0x201B, 0x26B1, 0x2993, 0x274F};
    // Index i stands for the power 2 * i + 1, so the four rounds take 1, 3, 5 and 7.
    for (int i = 0; i < 4; ++i) {
        s32 coef[14] = {};
        int degree = 0;
        EXPECT_TRUE(bch::MinimalPoly<13>(bch::Field<13, 0x201B>::value, 2 * i + 1, coef, degree));
        EXPECT_EQ(degree, 13);
        for (int k = 0; k <= 13; ++k)
            EXPECT_EQ(static_cast<u32>(coef[k]), (minimal[i] >> k) & 1u) << i << " x^" << k;
    }
    // another field of the same degree: GF(2^14) with x^14 + x^5 + x^3 + x + 1, t = 2
    using Other = bch::Generator<14, 0x402B, 2>;
    // Lowest power first: character k is the coefficient of x^k, 29 characters for degree 2 * 14 =
    // 28.
    const char* expect = "11010111100111111101101001001";
    for (int k = 0; k <= Other::kDegree; ++k)
        EXPECT_EQ(Other::value.c[k], expect[k] - '0') << k;
    // degrees where cosets are shorter than m or repeat
    EXPECT_EQ(bch::GeneratorDegree(4, 3), 10); // GF(16): cosets {1,2,4,8} {3,6,12,9} {5,10}
    EXPECT_EQ(bch::GeneratorDegree(4, 4), 14); // + {7,14,13,11}
}

} // namespace
