/*
 * Checks BCH_ECC_General, BRCM_bch and Swap4Byte against results obtained by other routes. The
 * gtx13 and gtx14 generator rows are first rebuilt from the zeros of their polynomials and
 * compared with published ones. The same rows then drive the reference encoder ecc_ref::Brcm,
 * whose output the encoders under test must reproduce for fixed sectors, for every strength and
 * for random code shapes. A wrong row would therefore mislead the reference too, which is why the
 * table tests matter to the others. The remaining tests pin fixed vectors, the refusal of unusable
 * parameters, and word swapping.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "badblock/BchGeneral.h"
#include "ecc_reference.h"

namespace {

using Bytes = std::vector<u8>;

using ecc_ref::RandomBytes;

// Keeps the element count beside the pointer, because the array length is lost once a row decays
// to const s32*.
struct GtxRef {
    const s32* c;
    size_t size;
};

// Token pasting turns (13, 4) into gtx13_4. sizeof is applied to the array itself here, so it
// yields the full row length, and the trailing comma separates the initialisers.
#define GTX_ENTRY(m, t) GtxRef{gtx##m##_##t, sizeof(gtx##m##_##t) / sizeof(s32)},
// The row for strength t sits at index t - 1.
const GtxRef kGtx13[40] = {BCH_GENERAL_FOR_EACH_T(GTX_ENTRY, 13)};
const GtxRef kGtx14[40] = {BCH_GENERAL_FOR_EACH_T(GTX_ENTRY, 14)};
#undef GTX_ENTRY

// Any m other than 13 selects the 14 family, and t is not checked, so callers must keep it within
// 1 .. 40.
const s32* Gtx(int m, int t) { return (m == 13 ? kGtx13 : kGtx14)[t - 1].c; }

// The generators by another route: GF(2^m) built at run time and the product of
// (x + alpha^z) over all zeros z of the cosets of 1 .. 2t, snapshotted at every t.
std::vector<std::vector<int>> GeneratorsByZeros(int m, u32 poly)
{
    const int n = (1 << m) - 1;
    std::vector<int> exp(n), log(n + 1);
    // Doubling v multiplies by alpha. When bit m appears, the XOR with poly removes it again,
    // since poly contains x^m: for m = 13, 0x1000 becomes 0x2000 and then 0x2000 ^ 0x201B = 0x1B.
    for (int i = 0, v = 1; i < n; ++i) {
        exp[i] = v;
        log[v] = i;
        v <<= 1;
        if (v & (1 << m))
            v ^= static_cast<int>(poly);
    }
    // Zero has no logarithm, and log[0] is merely left at 0, so both operands must be tested
    // before the tables are used.
    auto mul = [&](int a, int b) { return (a && b) ? exp[(log[a] + log[b]) % n] : 0; };
    std::vector<int> g{1}; // field elements, x^0 first
    std::vector<bool> used(n, false);
    std::vector<std::vector<int>> out;
    for (int t = 1; t <= 40; ++t) {
        // Each t adds only the indices 2t - 1 and 2t. The even one lies in the coset of t, which
        // an earlier index has already walked, so its loop ends at once. Doubling z modulo n
        // visits a coset until it returns to a used exponent.
        for (int i = 2 * t - 1; i <= 2 * t; ++i)
            for (long z = i; !used[z]; z = (2 * z) % n) {
                used[z] = true;
                std::vector<int> next(g.size() + 1, 0);
                // Multiplies g by (x + alpha^z): g[k] moves up one power through the x term and is
                // scaled into place k by the constant term. Addition in the field is XOR.
                for (size_t k = 0; k < g.size(); ++k) {
                    next[k + 1] ^= g[k];
                    next[k] ^= mul(g[k], exp[z]);
                }
                g.swap(next);
            }
        // Whole cosets have been multiplied in at this point, so the coefficients are back to 0 or
        // 1 and can be compared with the integer rows.
        out.push_back(g);
    }
    return out;
}

std::string Bits(const s32* c, size_t n)
{
    // A coefficient other than 0 or 1 becomes some other character, so a damaged row cannot
    // compare equal by accident.
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>('0' + c[i]);
    return s;
}

// Coefficients from a hexadecimal number whose bit i is the coefficient of x^i.
std::string BitsOfHex(const std::string& hex)
{
    std::string s;
    // The last hexadecimal digit holds the lowest powers, so digits are read backwards and each
    // one low bit first. "201B" gives 1101 1000 0000 0100, which the trimming below cuts to the 14
    // coefficients 11011000000001.
    for (auto it = hex.rbegin(); it != hex.rend(); ++it) {
        const int v = std::stoi(std::string(1, *it), nullptr, 16);
        for (int b = 0; b < 4; ++b)
            s += static_cast<char>('0' + ((v >> b) & 1));
    }
    // Hexadecimal digits come in groups of four bits, so zeros above the leading coefficient must
    // go before the length can match m * t + 1.
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    return s;
}

TEST(EccBchGeneralTest, GeneratorTablesFollowTheirRule)
{
    for (int m : {13, 14}) {
        const auto byZeros = GeneratorsByZeros(m, m == 13 ? 0x201B : 0x5803);
        for (int t = 1; t <= 40; ++t) {
            const GtxRef& g = (m == 13 ? kGtx13 : kGtx14)[t - 1];
            // The sizes are asserted first because the loop below indexes both rows up to g.size.
            ASSERT_EQ(g.size, static_cast<size_t>(m * t + 1)) << m << "/" << t;
            ASSERT_EQ(byZeros[t - 1].size(), g.size) << m << "/" << t;
            for (size_t k = 0; k < g.size; ++k)
                ASSERT_EQ(g.c[k], byZeros[t - 1][k]) << m << "/" << t << " x^" << k;
        }
    }
}

TEST(EccBchGeneralTest, GeneratorTablesAgreeWithPublishedPolynomials)
{
    // The bit strings list x^0 first. The m = 13, t = 8 row appears both as hexadecimal and as
    // bits, which also cross-checks BitsOfHex.
    const struct {
        int m, t;
        std::string bits;
    } cases[] = {
        {13, 1, BitsOfHex("201B")},
        {14, 1, BitsOfHex("5803")},
        {13, 2, "110100101010100010101011001"},
        {13, 4, BitsOfHex("14523043AB86AB")},
        {13, 8, BitsOfHex("115F914E07B0C138741C5C4FB23")},
        {13, 8, "110001001101111100100011101000111000001011100001110010000011000011011110000001"
                "110010100010011111101010001"},
        {13, 12, BitsOfHex("1E4873256115A56784A6940A4C6E6D7E1205E051")},
        {14, 4, BitsOfHex("1B98B3A06375B75")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bits(Gtx(c.m, c.t), c.m * c.t + 1), c.bits) << c.m << "/" << c.t;
}

TEST(EccBchGeneralTest, SectorParityLengths)
{
    // Data and parity together fill 528 bytes. For t = 5 the 70 parity bits need 9 bytes, leaving
    // 519 for data.
    const struct {
        int t, dataBytes, parityBytes;
    } cases[] = {{1, 526, 2},   {4, 521, 7},   {8, 514, 14}, {16, 500, 28},
                 {24, 486, 42}, {40, 458, 70}, {5, 519, 9}};
    std::mt19937 rng(3);
    for (const auto& c : cases) {
        const Bytes data = RandomBytes(rng, 528);
        // The buffer is longer than the largest parity of 70 bytes, so the byte after the parity
        // exists for every t and must keep its 0xEE.
        Bytes ecc(80, 0xEE);
        u8 count = 0;
        BCH_ECC_General(data.data(), ecc.data(), c.t, &count);
        EXPECT_EQ(count, c.parityBytes) << c.t;
        EXPECT_EQ(ecc[c.parityBytes], 0xEE) << "written past the parity, t = " << c.t;
        Bytes ref(c.parityBytes);
        ecc_ref::Brcm(data.data(), ref.data(), Gtx(14, c.t), 4224, 4224 - 14 * c.t,
                      c.dataBytes, c.parityBytes);
        EXPECT_EQ(Bytes(ecc.begin(), ecc.begin() + c.parityBytes), ref) << c.t;
    }
}

TEST(EccBchGeneralTest, SectorWorkedCases)
{
    u8 count = 0;
    Bytes ecc(70);
    const Bytes zero(528, 0);
    for (int t : {1, 4, 8, 16, 24, 40}) {
        // Refilled in each round, so that zeros left by the previous strength cannot pass for a
        // result.
        std::fill(ecc.begin(), ecc.end(), 0xA5);
        BCH_ECC_General(zero.data(), ecc.data(), t, &count);
        // An all-zero message has remainder zero for every generator; a nonzero start value or a
        // final inversion would show here.
        EXPECT_EQ(Bytes(ecc.begin(), ecc.begin() + count), Bytes(count, 0)) << t;
    }
    Bytes ones(521, 0xFF);
    BCH_ECC_General(ones.data(), ecc.data(), 4, &count);
    ASSERT_EQ(count, 7);
    EXPECT_EQ(Bytes(ecc.begin(), ecc.begin() + 7),
              (Bytes{0x5A, 0x5C, 0xA9, 0x0D, 0x3F, 0x49, 0xC0}));
    Bytes tail(521, 0x00);
    // Only the 9 bytes after the first 512 are set, so this vector proves that they take part in
    // the parity.
    std::fill(tail.begin() + 512, tail.end(), 0xFF);
    BCH_ECC_General(tail.data(), ecc.data(), 4, &count);
    EXPECT_EQ(Bytes(ecc.begin(), ecc.begin() + 7),
              (Bytes{0xEE, 0x94, 0x23, 0x4B, 0xA3, 0x78, 0x19}));
}

TEST(EccBchGeneralTest, EveryStrengthMatchesTheBitSerialDefinition)
{
    std::mt19937 rng(0x6E4E);
    for (int t = 1; t <= 40; ++t) {
        // The message length k need not be a whole number of bytes. For t = 5, k = 4154, which
        // gives 519 data bytes and 2 padding bits, and count = 9.
        const int k = 4224 - 14 * t, len = k / 8, count = 528 - len;
        const Bytes data = RandomBytes(rng, static_cast<size_t>(len));
        Bytes ecc(count), ref(count);
        u8 n = 0;
        BCH_ECC_General(data.data(), ecc.data(), t, &n);
        ecc_ref::Brcm(data.data(), ref.data(), Gtx(14, t), 4224, k, len, count);
        ASSERT_EQ(ecc, ref) << "t = " << t;
        // the bits above the parity are the zero padding of the message
        const int spare = 8 * count - 14 * t;
        // For t = 5 the 9 bytes hold 72 bits against 70 of parity, so the top 2 bits of the first
        // byte must be zero. When spare is 0 the shift by 8 leaves 0 and the check holds
        // trivially.
        EXPECT_EQ(ecc[0] >> (8 - spare), 0) << "t = " << t;
    }
}

// Every code BRCM_bch serves, over random data of lengths around the encoder's steps and
// the page sizes the schemes use, then again after other codes took the table slots.
TEST(EccBchGeneralTest, EveryCodeMatchesTheBitSerialDefinition)
{
    std::mt19937 rng(0xF457);
    for (int pass = 0; pass < 2; ++pass)
        for (int m : {13, 14})
            for (int t = 1; t <= 40; ++t) {
                const int lengths[] = {512, 1 + static_cast<int>(rng() % 200)};
                // Adding pass to t swaps the choice, so each code meets 512 bytes in one pass and
                // a random length of 1 to 200 in the other.
                const int len = lengths[(t + pass) % 2];
                const int k = 8 * len + static_cast<int>(rng() % 12);
                // One byte more than the parity needs, so the codeword bits just above the parity
                // are compared as well.
                const int n = k + m * t, count = (m * t + 7) / 8 + 1;
                const Bytes data = RandomBytes(rng, static_cast<size_t>(len));
                Bytes ecc(count), ref(count);
                BRCM_bch(data.data(), ecc.data(), m, n, k, t, len, count);
                ecc_ref::Brcm(data.data(), ref.data(), Gtx(m, t), n, k, len, count);
                ASSERT_EQ(ecc, ref) << "m " << m << " t " << t << " len " << len << " k " << k;
            }
}

TEST(EccBchGeneralTest, RandomCodeShapesMatchTheBitSerialDefinition)
{
    std::mt19937 rng(0x8C0D);
    for (int round = 0; round < 40; ++round) {
        const int m = (round % 2) ? 14 : 13;
        const int t = 1 + static_cast<int>(rng() % 40);
        const int len = static_cast<int>(rng() % 540);
        // message padding below the data, sometimes none
        const int pad = (round % 3 == 0) ? 0 : static_cast<int>(rng() % 24);
        const int k = 8 * len + pad;
        const int n = k + m * t;
        // from a few low bytes to more than the parity (message bits in the first bytes)
        const int maxCount = std::min(n / 8, (m * t + 7) / 8 + 4);
        const int count = 1 + static_cast<int>(rng() % maxCount);
        // The extra byte keeps the vector non-empty when len is 0.
        const Bytes data = RandomBytes(rng, static_cast<size_t>(len) + 1);
        Bytes ecc(count + 1, 0x3C), ref(count);
        BRCM_bch(data.data(), ecc.data(), m, n, k, t, len, count);
        ecc_ref::Brcm(data.data(), ref.data(), Gtx(m, t), n, k, len, count);
        ASSERT_EQ(Bytes(ecc.begin(), ecc.begin() + count), ref)
            << "m " << m << " t " << t << " len " << len << " k " << k << " count " << count;
        EXPECT_EQ(ecc[count], 0x3C);
    }
}

TEST(EccBchGeneralTest, ValuesWithoutACodeWriteNothing)
{
    const Bytes data(600, 0x5A);
    // Each row breaks one condition while the rest stay consistent; the m = 12 row still has n - k
    // = 48 = 12 * 4, so only the field can cause the refusal.
    const struct {
        int m, n, k, t, len, count;
    } cases[] = {
        {12, 4224, 4176, 4, 522, 6},   // no such field
        {15, 4224, 4164, 4, 520, 8},   // no such field
        {13, 4224, 4224, 0, 528, 1},   // t below 1
        {14, 4224 + 574, 4224, 41, 528, 10}, // t above 40
        {14, 4224, 4160, 4, 520, 8},   // n - k is not m * t
        {14, 4224, 4168, 4, 522, 7},   // more data bits than message bits
        {14, 4224, 4168, 4, 521, 529}, // more output bits than codeword bits
        {14, 4224, 4168, 4, -1, 7},
        {14, 4224, 4168, 4, 521, -1},
    };
    for (const auto& c : cases) {
        Bytes ecc(600, 0xC3);
        BRCM_bch(data.data(), ecc.data(), c.m, c.n, c.k, c.t, c.len, c.count);
        EXPECT_EQ(ecc, Bytes(600, 0xC3)) << c.m << " " << c.n << " " << c.k << " " << c.t;
    }
    for (int t : {0, -3, 41, 1000}) {
        Bytes ecc(80, 0xC3);
        // Preset to a nonzero value, because a refused strength must store 0 here while leaving
        // the parity buffer alone.
        u8 count = 0x77;
        BCH_ECC_General(data.data(), ecc.data(), t, &count);
        EXPECT_EQ(count, 0) << t;
        EXPECT_EQ(ecc, Bytes(80, 0xC3)) << t;
    }
}

TEST(EccBchGeneralTest, Swap4Byte)
{
    const Bytes src = {1, 2, 3, 4, 5, 6, 7, 8};
    // A null destination swaps in place; otherwise the source stays as it was. A length that is
    // not a multiple of four returns 0: the bytes are then copied unswapped to a destination, or
    // left alone in place. Length 0 counts as success.
    const struct {
        u32 length;
        bool toDest;
        int result;
        Bytes buf, dest;
    } cases[] = {
        {8, false, 1, {4, 3, 2, 1, 8, 7, 6, 5}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {8, true, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 8, 7, 6, 5}},
        {6, true, 0, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 0, 0}},
        {6, false, 0, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {4, false, 1, {4, 3, 2, 1, 5, 6, 7, 8}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0, true, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Bytes buf = src, dest(8, 0);
        EXPECT_EQ(Swap4Byte(buf.data(), c.length, c.toDest ? dest.data() : nullptr), c.result)
            << c.length << " " << c.toDest;
        EXPECT_EQ(buf, c.buf) << c.length << " " << c.toDest;
        EXPECT_EQ(dest, c.dest) << c.length << " " << c.toDest;
    }
}

} // namespace
