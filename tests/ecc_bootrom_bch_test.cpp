/*
 * Checks the boot ROM code, which turns 2080 data bytes into 30 parity bytes over GF(2^15), and
 * the BCH class behind the bit-serial reference. One BCH object is built for the suite, and its
 * field tables, roots, generator and arithmetic are tested on their own. Its encode method and
 * ecc_ref::BootRom then serve as the yardstick for CalBootRomEcc. Comparing the constructed
 * generator with the compile-time one ties the two encoders to the same polynomial.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "badblock/BchEngine.h"
#include "badblock/BootRomBch.h"
#include "ecc_reference.h"
#include "platform/Os.h"

namespace {

using Bytes = std::vector<u8>;

using ecc_ref::RandomBytes;

// No length is passed on, so data must hold 2080 bytes. The 30 bytes are the 240 parity bits of
// the generator's degree.
Bytes BootRomEcc(const Bytes& data)
{
    Bytes ecc(30);
    CalBootRomEcc(data.data(), ecc.data());
    return ecc;
}

// One instance for the suite: 128 KiB, and its construction is what is checked.
class EccBootRomBchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Cleared just before and read just after construction, so the saved text belongs to the
        // constructor alone even though a later test uses the capture again.
        DbgCaptureClear();
        s_bch = new BCH();
        s_constructionOutput = DbgCaptureGet();
    }
    static void TearDownTestSuite()
    {
        delete s_bch;
        s_bch = nullptr;
    }
    static BCH* s_bch;
    static std::string s_constructionOutput;
};

BCH* EccBootRomBchTest::s_bch = nullptr;
std::string EccBootRomBchTest::s_constructionOutput;

TEST_F(EccBootRomBchTest, FieldTablesFollowTheirRule)
{
    const s32* e = BCH::exp2IntConversionTable;
    EXPECT_EQ(e[0], 1);
    EXPECT_EQ(e[14], 0x4000);
    EXPECT_EQ(e[15], 0x0003); // alpha^15 = alpha + 1
    // Exponents run from 0 to 32766. The slot after them stands for no power of alpha and holds 0.
    EXPECT_EQ(e[32767], 0);
    // 32767 values without repeats in 1 .. 32767 must cover every nonzero element, so alpha
    // generates the whole field.
    std::vector<bool> seen(32768, false);
    for (s32 i = 0; i < 32767; ++i) {
        ASSERT_GT(e[i], 0);
        ASSERT_LT(e[i], 32768);
        ASSERT_FALSE(seen[e[i]]) << "alpha^" << i << " repeats";
        seen[e[i]] = true;
        // Multiplication by alpha: if bit 14 is set, the shift reaches x^15 and 0x8003 folds it
        // back, as in 0x4000 to 0x8000 ^ 0x8003 = 3. The modulus in the next line closes the cycle
        // from alpha^32766 to 1.
        const s32 next = (e[i] << 1) ^ ((e[i] & 0x4000) ? 0x8003 : 0);
        ASSERT_EQ(e[(i + 1) % 32767], next) << i;
    }
    for (s32 i = 0; i < 32767; ++i)
        ASSERT_EQ(s_bch->logTable[e[i]], i);
    EXPECT_EQ(s_bch->logTable[0], BCH::kLogZero);
}

TEST_F(EccBootRomBchTest, RootsAreTheCosetsOfTheOddNumbersToThirtyOne)
{
    std::vector<s32> expect;
    for (s32 i = 1; i < 32; i += 2)
        for (s32 j = 0; j < 15; ++j)
            expect.push_back(static_cast<s32>((s64(i) << j) % 32767));
    std::sort(expect.begin(), expect.end());
    expect.erase(std::unique(expect.begin(), expect.end()), expect.end());
    // 16 odd numbers with 15 doublings each give 240 exponents. Finding 240 after duplicates are
    // removed shows that the cosets are full and disjoint. BCH::root must list them in ascending
    // order.
    ASSERT_EQ(expect.size(), 240u);
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), BCH::root));
}

TEST_F(EccBootRomBchTest, ConstructionBuildsTheBinaryGeneratorQuietly)
{
    EXPECT_EQ(s_constructionOutput, "");
    const s32* g = s_bch->generator;
    EXPECT_EQ(g[0], 1);
    EXPECT_EQ(g[240], 1);
    for (int k = 0; k <= 240; ++k)
        ASSERT_TRUE(g[k] == 0 || g[k] == 1) << k;
    // the compile-time generator of the fast encoder is the same polynomial
    using Gen = bch::Generator<15, 0x8003, 16>;
    // Asserted before the loop, which indexes the compile-time coefficients up to 240.
    ASSERT_EQ(Gen::kDegree, 240);
    for (int k = 0; k <= 240; ++k)
        ASSERT_EQ(g[k], Gen::value.c[k]) << k;
}

TEST_F(EccBootRomBchTest, ArithmeticInLogarithmForm)
{
    BCH& b = *s_bch;
    const s32 z = BCH::kLogZero;
    EXPECT_EQ(b.multiply(z, 5), z);
    EXPECT_EQ(b.multiply(7, z), z);
    // Operands are exponents, so a product is a sum modulo 32767: 32766 + 2 = 32768 wraps to 1. An
    // operand of kLogZero stands for the element 0 and must not be added as a number.
    EXPECT_EQ(b.multiply(32766, 2), 1);
    EXPECT_EQ(b.multiply(100, 200), 300);
    EXPECT_EQ(b.add(9, 9), z);
    EXPECT_EQ(b.add(0, z), 0);
    EXPECT_EQ(b.add(0, 1), 15); // 1 + alpha = alpha^15
    // (x + 1)(x + 1) = x^2 + 1; (x + alpha)(x + alpha^2) = x^2 + alpha^(log(a + a^2)) x + alpha^3
    const s32 xp1[2] = {0, 0};
    s32 out[3];
    b.polyMult(xp1, 1, xp1, 1, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], z);
    EXPECT_EQ(out[2], 0);
    const s32 p[2] = {1, 0}, q[2] = {2, 0};
    b.polyMult(p, 1, q, 1, out);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], b.add(1, 2));
    EXPECT_EQ(out[2], 0);
}

TEST_F(EccBootRomBchTest, RemainderOverGf2)
{
    // x^5 + 1 mod x^3 + x + 1 = x^2 + x
    const s32 msg[6] = {1, 0, 0, 0, 0, 1}, div[4] = {1, 1, 0, 1};
    // Preset to 7 so that an entry the division fails to write is noticed.
    s32 rem[3] = {7, 7, 7};
    s_bch->findRemainderGF2(msg, 5, div, 3, rem);
    EXPECT_EQ(rem[0], 0);
    EXPECT_EQ(rem[1], 1);
    EXPECT_EQ(rem[2], 1);
    // a message of lower degree than the divisor is its own remainder
    const s32 small[2] = {1, 1};
    s_bch->findRemainderGF2(small, 1, div, 3, rem);
    EXPECT_EQ(rem[0], 1);
    EXPECT_EQ(rem[1], 1);
    // The unused high place must be cleared; it still held 1 from the division before.
    EXPECT_EQ(rem[2], 0);
}

TEST_F(EccBootRomBchTest, EncodeClearsTheParityPositionsAndMatchesTheFastEncoder)
{
    std::mt19937 rng(5);
    const Bytes data = RandomBytes(rng, 2080);
    // 16640 message bits sit above 240 parity places. Bit 0 of byte 0 takes the highest power,
    // 16879, and bit 7 of byte 2079 lands on 240, just above the parity.
    std::vector<s32> msg(16880);
    for (u32 j = 0; j < 2080; ++j)
        for (u32 k = 0; k < 8; ++k)
            msg[16879 - (8 * j + k)] = (data[j] >> k) & 1;
    for (int k = 0; k < 240; ++k)
        msg[k] = 1; // must be cleared by encode
    std::vector<s32> rem(240, 9);
    s_bch->encode(msg.data(), rem.data());
    for (int k = 0; k < 240; ++k)
        ASSERT_EQ(msg[k], 0);
    const Bytes ecc = BootRomEcc(data);
    // Parity is packed the other way round from the data: rem[0], the lowest power, is the top bit
    // of ecc[0].
    for (int j = 0; j < 240; ++j)
        ASSERT_EQ(rem[j], (ecc[j / 8] >> (7 - j % 8)) & 1) << j;
}

// A coefficient other than the logarithms of 0 and 1 is reported and kept.
TEST_F(EccBootRomBchTest, FaultyGeneratorCoefficientIsReported)
{
    // The using-declaration makes generatorToBits callable from the test on a hand-made generator.
    struct Probe : BCH {
        using BCH::generatorToBits;
    };
    auto probe = std::make_unique<Probe>();
    // In logarithm form 0 stands for the coefficient 1, so even places hold 1 and odd places hold
    // zero.
    for (int k = 0; k <= 240; ++k)
        probe->generator[k] = (k % 2) ? BCH::kLogZero : 0;
    probe->generator[17] = 1234;
    // Cleared after the constructor has run, so only the direct call below can supply the message.
    DbgCaptureClear();
    probe->generatorToBits();
    EXPECT_EQ(DbgCaptureGet(), "BCH constructor error!\n");
    EXPECT_EQ(probe->generator[17], 1234);
    // The neighbours show that conversion carries on past the bad coefficient: 16 and 18 become 1,
    // and 19 becomes 0.
    EXPECT_EQ(probe->generator[16], 1);
    EXPECT_EQ(probe->generator[18], 1);
    EXPECT_EQ(probe->generator[19], 0);
}

TEST_F(EccBootRomBchTest, WorkedCases)
{
    Bytes data(2080, 0);
    // Zero data must give zero parity, before the first three bytes are set for the fixed vector.
    EXPECT_EQ(BootRomEcc(data), Bytes(30, 0));
    data[0] = 'a';
    data[1] = 'b';
    data[2] = 'c';
    const Bytes expect = {0x09, 0xdb, 0x07, 0x89, 0x4a, 0x62, 0x8d, 0x34, 0x47, 0xf6,
                          0xc2, 0x4d, 0xca, 0x7b, 0xc3, 0x3d, 0xed, 0xc0, 0x16, 0xf7,
                          0x30, 0x46, 0xfc, 0x31, 0x4f, 0x67, 0x7f, 0x02, 0x41, 0x9b};
    EXPECT_EQ(BootRomEcc(data), expect);
    EXPECT_EQ(BootRomEcc(data), expect) << "a second call gives the same bytes";
    Bytes ref(30);
    ecc_ref::BootRom(*s_bch, data.data(), ref.data());
    EXPECT_EQ(ref, expect);
}

TEST_F(EccBootRomBchTest, RandomDataMatchesTheBitSerialDefinitionAndIsLinear)
{
    std::mt19937 rng(0xB007);
    Bytes ref(30);
    for (int round = 0; round < 6; ++round) {
        const Bytes a = RandomBytes(rng, 2080), b = RandomBytes(rng, 2080);
        ecc_ref::BootRom(*s_bch, a.data(), ref.data());
        ASSERT_EQ(BootRomEcc(a), ref) << round;
        Bytes ab(2080);
        for (size_t i = 0; i < ab.size(); ++i)
            ab[i] = a[i] ^ b[i];
        const Bytes ea = BootRomEcc(a), eb = BootRomEcc(b), eab = BootRomEcc(ab);
        // Linearity is checked on the encoder alone, so it does not depend on the reference.
        for (int j = 0; j < 30; ++j)
            ASSERT_EQ(eab[j], ea[j] ^ eb[j]) << round;
    }
    // single bits at both ends of the message
    for (u32 pos : {0u, 7u, 8u, 16639u, 16632u, 8000u}) {
        Bytes d(2080, 0);
        // Positions count from bit 0 of byte 0, so 16632 and 16639 are the lowest and highest bits
        // of byte 2079.
        d[pos / 8] = static_cast<u8>(1u << (pos % 8));
        ecc_ref::BootRom(*s_bch, d.data(), ref.data());
        ASSERT_EQ(BootRomEcc(d), ref) << pos;
    }
}

} // namespace
