/*
 * Checks the Hamming-type sector encoders in two ways: against fixed codes, and against bit-by-bit
 * references in ecc_ref on random data. Small wrappers turn each encoder's result into a byte
 * vector, whether the encoder leaves it in the shared array ecc_gen or writes it to a caller's
 * buffer, so results and references compare directly. EccGen3 and make_ecc_512 both report through
 * ecc_gen, so the wrappers copy its three bytes out before another call can replace them. Separate
 * tests cover the stream split, the code over two 256-byte streams and the line and column parity
 * core.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "badblock/Hamming3.h"
#include "badblock/LineColumnParity.h"
#include "ecc_reference.h"

namespace {

using Bytes = std::vector<u8>;

using ecc_ref::RandomBytes;

Bytes Gen3(const u8* d, bool invert)
{
    EccGen3(d, invert);
    return Bytes(ecc_gen, ecc_gen + 3);
}

Bytes GenS(u8* d)
{
    Bytes out(3);
    EccGen_S(d, out.data());
    return out;
}

Bytes Make512(u8* d)
{
    make_ecc_512(d);
    return Bytes(ecc_gen, ecc_gen + 3);
}

Bytes Owd6b(u8* d)
{
    Bytes out(16);
    EccGen_OWD6B(reinterpret_cast<u16*>(d), out.data());
    return out;
}

// The reference works on uninverted parity, and inversion is applied afterwards to all three
// bytes. With addrXor 3 it stands for make_ecc_512, which counts byte 0 at address 3.
Bytes RefHamming3(const u8* d, u32 addrXor, bool invert)
{
    Bytes out(3);
    ecc_ref::Hamming3(d, addrXor, out.data());
    if (invert)
        for (auto& v : out)
            v = static_cast<u8>(~v);
    return out;
}

// Same two steps as the encoder under test: split the 512 bytes into two 256-byte streams, then
// code both streams into one 16-byte result.
Bytes RefOwd6b(const u8* d)
{
    u8 a[256], b[256];
    ecc_ref::StreamSplit(d, a, b);
    Bytes out(16);
    ecc_ref::Yaffs(a, b, out.data());
    return out;
}

// 512 data bytes at an odd offset of a 16-bit aligned buffer, so that no routine relies on
// the alignment of its input.
struct Sector {
    // 520 bytes leave room for 512 data bytes at offsets 0 to 7; a larger offset would run past
    // the end.
    alignas(8) u8 storage[520];
    u8* Data(size_t offset) { return storage + offset; }
};

TEST(EccHamming3Test, FixedSectorsGiveTheDocumentedCodes)
{
    Sector s;
    u8* d = s.Data(0);
    std::memset(d, 0, 512);
    EXPECT_EQ(Gen3(d, false), (Bytes{0x00, 0x00, 0x00}));
    EXPECT_EQ(Gen3(d, true), (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(GenS(d), (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Make512(d), (Bytes{0x00, 0x00, 0x00}));
    EXPECT_EQ(Owd6b(d), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF}));

    // Every parity covers an even number of bits, so all ones cancel just as all zeros do and the
    // uninverted codes stay zero.
    std::memset(d, 0xFF, 512);
    EXPECT_EQ(Gen3(d, false), (Bytes{0x00, 0x00, 0x00}));
    EXPECT_EQ(Make512(d), (Bytes{0x00, 0x00, 0x00}));

    // One set bit at address 0: every LP(k,0) is 1; make_ecc_512 counts it at address 3,
    // so LP(0,1) and LP(1,1) take the place of LP(0,0) and LP(1,0).
    std::memset(d, 0, 512);
    d[0] = 0x01;
    EXPECT_EQ(Gen3(d, false), (Bytes{0x55, 0x55, 0x55}));
    EXPECT_EQ(Make512(d), (Bytes{0x5A, 0x55, 0x55}));
    EXPECT_EQ(GenS(d), (Bytes{0xAA, 0xAA, 0xAA}));
}

TEST(EccHamming3Test, RandomSectorsMatchTheBitwiseDefinition)
{
    std::mt19937 rng(0x4A11);
    Sector s;
    for (int round = 0; round < 200; ++round) {
        const size_t offset = static_cast<size_t>(round % 8);
        Bytes data = RandomBytes(rng, 512);
        // In every fifth round about one byte in sixteen keeps some of its bits and the others
        // become zero.
        if (round % 5 == 0) // sparse sectors exercise single lines and columns
            for (auto& v : data)
                v = static_cast<u8>(v & (rng() % 16 == 0 ? 0xFF : 0x00) & rng());
        u8* d = s.Data(offset);
        std::memcpy(d, data.data(), 512);
        ASSERT_EQ(Gen3(d, false), RefHamming3(d, 0, false)) << round;
        ASSERT_EQ(Gen3(d, true), RefHamming3(d, 0, true)) << round;
        ASSERT_EQ(GenS(d), RefHamming3(d, 0, true)) << round;
        ASSERT_EQ(Make512(d), RefHamming3(d, 3, false)) << round;
        ASSERT_EQ(Owd6b(d), RefOwd6b(d)) << round;
        // Runs after all five encoders, so a write into the sector by one of them shows up here.
        ASSERT_EQ(0, std::memcmp(d, data.data(), 512)) << "input changed";
    }
}

TEST(EccHamming3Test, OneFlippedBitChangesOneBitOfEveryPairAndLocatesIt)
{
    std::mt19937 rng(7);
    Bytes base = RandomBytes(rng, 512);
    const Bytes code = Gen3(base.data(), false);
    const struct {
        u32 addr;
        u32 bit;
    } cases[] = {{0, 0}, {511, 7}, {256, 3}, {0x155, 5}, {0x0AA, 2}, {1, 6}, {300, 1}};
    // Parity is linear, so the difference between the two codes depends only on the flipped bit
    // and not on the random base data.
    for (const auto& c : cases) {
        Bytes d = base;
        d[c.addr] ^= static_cast<u8>(1u << c.bit);
        const Bytes flipped = Gen3(d.data(), false);
        // 24 code bits = 12 pairs (LP(k,0), LP(k,1)) and (CP0, CP1) ..; each pair changes
        // in exactly one bit, the high one where the address (or bit number) bit is 1.
        const u32 diff = (u32(code[0] ^ flipped[0])) | (u32(code[1] ^ flipped[1]) << 8) |
                         (u32(code[2] ^ flipped[2]) << 16);
        // Collects one bit per pair: pairs 0 to 8 give the byte address, pairs 9 to 11 the bit
        // number. For address 0x155 and bit 5 the result is 0xB55, whose low nine bits are 0x155
        // and whose upper bits are 5.
        u32 located = 0;
        for (int pair = 0; pair < 12; ++pair) {
            const u32 two = (diff >> (2 * pair)) & 3u;
            ASSERT_TRUE(two == 1 || two == 2) << c.addr << "/" << c.bit << " pair " << pair;
            located |= (two == 2 ? 1u : 0u) << pair;
        }
        EXPECT_EQ(located & 0x1FF, c.addr);
        EXPECT_EQ(located >> 9, c.bit);
    }
}

TEST(EccHamming3Test, EccGenSLeavesTheSharedResultAlone)
{
    Bytes d(512, 0x00);
    // One set bit makes a code with exactly one bit set in each pair. The constant 0x5A sector
    // below gives FF FF FF from EccGen_S, so a stray write to ecc_gen could not go unnoticed.
    d[17] = 0x80;
    EccGen3(d.data(), false);
    const Bytes before(ecc_gen, ecc_gen + 3);
    Bytes other(512, 0x5A);
    u8 out[4] = {0, 0, 0, 0xEE};
    EccGen_S(other.data(), out);
    EXPECT_EQ(Bytes(ecc_gen, ecc_gen + 3), before);
    EXPECT_EQ(out[3], 0xEE) << "EccGen_S writes exactly three bytes";
}

TEST(EccHamming3Test, StreamSplitReadsLittleEndianWords)
{
    // W = d[2n] + 256 d[2n+1]: odd bits to stream A, even bits to stream B.
    const struct {
        // Bit k of the word lands in bit k / 2 of its stream. The last case is W = 0x900C with
        // bits 2, 3, 12 and 15 set: bits 3 and 15 give A = 0x82, bits 2 and 12 give B = 0x42.
        u8 lo, hi, a, b;
    } cases[] = {{0x02, 0x00, 0x01, 0x00}, {0x01, 0x00, 0x00, 0x01}, {0x00, 0x01, 0x00, 0x10},
                 {0x00, 0x80, 0x80, 0x00}, {0xAA, 0xAA, 0xFF, 0x00}, {0x55, 0x55, 0x00, 0xFF},
                 {0x0C, 0x90, 0x82, 0x42}};
    for (const auto& c : cases) {
        alignas(2) u8 d[512] = {};
        d[0] = c.lo;
        d[1] = c.hi;
        u8 a[256], b[256], ra[256], rb[256];
        stream_split(reinterpret_cast<u16*>(d), a, b);
        ecc_ref::StreamSplit(d, ra, rb);
        EXPECT_EQ(a[0], c.a) << int(c.lo) << " " << int(c.hi);
        EXPECT_EQ(b[0], c.b) << int(c.lo) << " " << int(c.hi);
        EXPECT_EQ(a[0], ra[0]);
        EXPECT_EQ(b[0], rb[0]);
    }
}

TEST(EccHamming3Test, YaffsCalculateOnRandomStreams)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 100; ++round) {
        const Bytes a = RandomBytes(rng, 256), b = RandomBytes(rng, 256);
        u8 out[16], ref[16];
        yaffs_ECCCalculate(a.data(), b.data(), out);
        ecc_ref::Yaffs(a.data(), b.data(), ref);
        ASSERT_EQ(0, std::memcmp(out, ref, 16)) << round;
        // Only bytes 8 to 13 can vary, and byte 12 uses just its low nibble; the rest of the 16
        // bytes stays 0xFF.
        EXPECT_EQ(out[12] & 0xF0, 0);
        for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 14, 15})
            EXPECT_EQ(out[i], 0xFF);
    }
}

// The shared core over any length (the other Hamming packings use 4, 128, 256 bytes ..).
TEST(EccHamming3Test, LineColumnParityCoreOverAnyLength)
{
    std::mt19937 rng(1234);
    for (u32 length : {0u, 1u, 4u, 63u, 64u, 65u, 128u, 256u, 511u, 512u, 1000u, 2048u, 4100u}) {
        // Three spare bytes keep offsets 0 to 2 within the buffer for each length, also for length
        // 0, where both parities must be 0.
        const Bytes d = RandomBytes(rng, length + 3);
        for (u32 offset = 0; offset < 3; ++offset) {
            u8 column = 0;
            u32 odd = 0;
            for (u32 i = 0; i < length; ++i) {
                column = static_cast<u8>(column ^ d[offset + i]);
                // The XOR of the indices of all bytes with odd parity: if only bytes 1 and 4 are
                // odd, the value is 5.
                if (ecc_ref::BitCountParity(d[offset + i]))
                    odd ^= i;
            }
            const LineColumnParity p = LineColumnParityOf(d.data() + offset, length);
            EXPECT_EQ(p.column, column) << length;
            EXPECT_EQ(p.oddLines, odd) << length;
        }
    }
}

} // namespace
