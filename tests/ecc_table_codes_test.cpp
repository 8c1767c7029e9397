/*
 * Checks the table-driven ECC encoders in two ways: against fixed parity bytes, and against the
 * slow bit-serial forms in ecc_ref on random messages. For a random message the test computes the
 * remainder with ecc_ref, packs it in the bit order of the code under test, and compares that with
 * what the encoder wrote. The page layout test takes the 1 KB encoder as given and checks where
 * data and code end up. The CRC and 16-bit code tests use known values and single set bits. Tests
 * build their own buffers and seed their generators with constants, so they share no state and
 * failures repeat.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "badblock/BchEngine.h"
#include "badblock/BchPackings.h"
#include "badblock/Crc.h"
#include "badblock/Rs10Gf1024.h"
#include "badblock/RsEngine.h"
#include "badblock/VqEcc16.h"
#include "ecc_reference.h"

namespace {

using Bytes = std::vector<u8>;

using ecc_ref::Hex;

Bytes Filled(size_t n, u8 v) { return Bytes(n, v); }

// ---- Reed-Solomon over GF(2^10) ---------------------------------------------------------

TEST(Rs10Gf1024, GeneratorIsTheProductOfItsEightRoots)
{
    const rs::Encoder& code = Rs10Gf1024::Code();
    // Coefficients from x^0 up. The constant term is the product of the roots a^1 to a^8, so its
    // logarithm is 1 + 2 + ... + 8 = 36, the first entry of logs.
    const u32 g[8] = {0x344, 0x24B, 0x03A, 0x3A0, 0x297, 0x143, 0x033, 0x1FE};
    const u32 logs[8] = {36, 567, 403, 407, 607, 398, 385, 540};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(code.GeneratorCoefficient(i), g[i]) << i;
        EXPECT_EQ(code.GetField().AlphaPower(logs[i]), g[i]) << i;
    }
    // The top coefficient is 1, so the division can use each leading symbol directly as the
    // quotient, without scaling it first.
    EXPECT_EQ(code.GeneratorCoefficient(8), 1u);
}

struct RsVector {
    const char* name;
    Bytes data;
    Rs10Form form;
    // Ten bytes in Hex form, holding eight 10-bit symbols.
    const char* parity;
};

TEST(Rs10Gf1024, Vectors)
{
    // A zero message has a zero remainder. In the complemented form a sector of FF becomes zeros
    // before the division, and the zero symbols are then complemented to 0x3FF, so an all FF
    // sector gets ten FF bytes as parity.
    const RsVector cases[] = {
        {"512 x FF", Filled(512, 0xFF), Rs10Gf1024::kPlain, "3F 27 56 F5 29 D8 61 D9 9D 14"},
        {"512 x 00", Filled(512, 0x00), Rs10Gf1024::kPlain, "00 00 00 00 00 00 00 00 00 00"},
        {"complemented, all FF sector", Filled(512, 0xFF), Rs10Gf1024::kComplemented,
         "FF FF FF FF FF FF FF FF FF FF"},
        {"complemented, main table version and signature", Hex("01 42 62 74 30 FF FF FF"),
         Rs10Gf1024::kComplemented, "75 C9 E0 4D CA B4 EB 39 17 93"},
        {"complemented, mirror table version and signature", Hex("01 31 74 62 42 FF FF FF"),
         Rs10Gf1024::kComplemented, "1A BA 08 2F E9 8E 15 84 5E BD"},
    };
    for (const RsVector& c : cases) {
        u8 parity[10];
        EXPECT_TRUE(Rs10Gf1024::Encode(c.data.data(), static_cast<u32>(c.data.size()), parity, c.form));
        EXPECT_EQ(Bytes(parity, parity + 10), Hex(c.parity)) << c.name;
    }
}

TEST(Rs10Gf1024, RandomMessagesMatchTheSchoolbookDivisionAndEveryFormItsParts)
{
    std::mt19937 rng(102);
    // 1015 is the longest message: the 1023 symbols of a code over GF(2^10) less 8 for parity. The
    // short lengths show that nothing depends on a full sector.
    for (size_t len : {1u, 8u, 100u, 512u, 1015u}) {
        const Bytes d = ecc_ref::RandomBytes(rng, len);
        const std::vector<u32> ref = ecc_ref::Rs10Schoolbook(d.data(), len);
        u32 p[8];
        Rs10Gf1024::Remainder(d.data(), static_cast<u32>(len), p, false);
        EXPECT_EQ(std::vector<u32>(p, p + 8), ref) << len;
        // packing: p_i at bits 10i .. 10i + 9, LSB first
        u8 parity[10];
        Rs10Gf1024::Encode(d.data(), static_cast<u32>(len), parity);
        // Reads the symbols back bit by bit, since they straddle bytes. Symbol 1 covers bits 10 to
        // 19: its low six bits are bits 2 to 7 of byte 1, its high four are bits 0 to 3 of byte 2.
        for (int i = 0; i < 8; ++i) {
            u32 v = 0;
            for (int k = 0; k < 10; ++k)
                v |= static_cast<u32>((parity[(10 * i + k) / 8] >> ((10 * i + k) % 8)) & 1) << k;
            EXPECT_EQ(v, ref[i]) << len << " symbol " << i;
        }
        // complemented form: data complemented, r7 first, each symbol complemented
        Bytes inv(d);
        for (u8& b : inv)
            b = static_cast<u8>(~b);
        const std::vector<u32> refInv = ecc_ref::Rs10Schoolbook(inv.data(), len);
        u32 stored[8];
        // The coefficient of x^7 goes into the first ten bits. XOR with 0x3FF complements just the
        // ten bits of a symbol, where ~ would also set the bits above them.
        for (int i = 0; i < 8; ++i)
            stored[i] = refInv[7 - i] ^ 0x3FF;
        u8 want[10];
        rs::PackLsbFirst(stored, 8, 10, want);
        Rs10Gf1024::Encode(d.data(), static_cast<u32>(len), parity, Rs10Gf1024::kComplemented);
        EXPECT_EQ(Bytes(parity, parity + 10), Bytes(want, want + 10)) << len;
    }
}

TEST(Rs10Gf1024, OneChangedByteChangesTheParityAndTooLongIsRefused)
{
    Bytes d(512, 0x5A);
    u8 a[10], b[10];
    Rs10Gf1024::Encode(d.data(), 512, a);
    // A single nonzero symbol is no multiple of the degree-8 generator, so a difference in one
    // byte must change the remainder.
    d[300] ^= 0x01;
    Rs10Gf1024::Encode(d.data(), 512, b);
    EXPECT_NE(Bytes(a, a + 10), Bytes(b, b + 10));
    // 1016 data and 8 parity symbols make 1024, one more than the field allows. The array a still
    // holds the first parity, so finding ten FF bytes in it shows that a refusal overwrites the
    // output.
    Bytes big(1016, 0);
    EXPECT_FALSE(Rs10Gf1024::Encode(big.data(), 1016, a));
    EXPECT_EQ(Bytes(a, a + 10), Filled(10, 0xFF));
}

// ---- binary BCH packings --------------------------------------------------------------------

// The generators as published numbers.
TEST(BchPackings, GeneratorsAreThoseOfTheParts)
{
    struct Case {
        const char* name;
        std::vector<s32> engine;
        const char* hex;
    };
    auto coeffs = [](const auto& g) { return std::vector<s32>(std::begin(g.c), std::end(g.c)); };
    // The degree is 13 * t, so t = 4 gives 52: a leading 1 and thirteen more hex digits.
    // PolyFromHex drops the zeros above the top coefficient, so comparing the vectors compares the
    // degrees too.
    const Case cases[] = {
        {"GF(2^13) t = 4", coeffs(bch::Generator<13, 0x201B, 4>::value), "14523043AB86AB"},
        {"GF(2^13) t = 8", coeffs(bch::Generator<13, 0x201B, 8>::value),
         "115F914E07B0C138741C5C4FB23"},
        {"GF(2^13) t = 12", coeffs(bch::Generator<13, 0x201B, 12>::value),
         "1E4873256115A56784A6940A4C6E6D7E1205E051"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.engine, ecc_ref::PolyFromHex(c.hex)) << c.name;
}

// Common shape for the encoders: data, output, length in bytes. The two wrappers below adapt those
// that differ.
typedef void (*EccFn)(const u8*, u8*, u32);

// T7310Bch4Ecc takes the output first, so the pointers change places here.
void T7310(const u8* d, u8* e, u32 n) { T7310Bch4Ecc(e, d, n); }
// The encoder has no length argument, so a case that uses it must supply 1024 bytes.
void Vq1k(const u8* d, u8* e, u32) { Ecc_bch_1kIn_Out32Byte(d, e); }

struct BchVector {
    const char* name;
    EccFn fn;
    Bytes data;
    const char* ecc;
};

TEST(BchPackings, VectorsOfTheParts)
{
    const char* vqFF = "4e 58 0c 7d 69 8f 04 46 3c 7c c2 8e 2a 3e e1 ba ef 92 dd ec e5 65 8c c8 "
                       "8e f1 65 c0 03 33 d9 00";
    const char* vq01 = "d3 e8 14 87 bb 91 0d ca 44 84 46 93 7f 42 23 cf 30 b7 66 35 2e ae 94 59 "
                       "93 12 ae 40 04 55 6b 01";
    Bytes first1(1024, 0);
    first1[0] = 0x01;
    // The BCH-8 rows can be checked by hand. Message 01 is the polynomial 1, so its parity is
    // x^104 modulo the generator, which is the generator 115F914E...FB23 without its leading 1: 15
    // F9 14 E0 ... FB 23. Message 02 is x, and its row is that value shifted left by one, 2B F2 29
    // ..., with no reduction because the top bit was clear.
    const BchVector cases[] = {
        {"1 KB code, 1024 x 00", Vq1k, Filled(1024, 0), "00000000000000000000000000000000"
                                                                          "00000000000000000000000000000000"},
        {"1 KB code, 1024 x FF", Vq1k, Filled(1024, 0xFF), vqFF},
        {"1 KB code, byte 0 = 01", Vq1k, first1, vq01},
        {"13-byte LSB-first code, 515 x FF", Ecc_13B_BCH, Filled(515, 0xFF),
         "C5 27 B4 B1 FF F9 D5 AA 7B F6 F9 83 43"},
        {"13-byte LSB-first code, 515 x 00", Ecc_13B_BCH, Filled(515, 0), "00000000000000000000000000"},
        // a one-byte message v gives the encoder table's row v
        {"BCH-8 row 1", VqssBch8Ecc, Hex("01"), "15 F9 14 E0 7B 0C 13 87 41 C5 C4 FB 23"},
        {"BCH-8 row 2", VqssBch8Ecc, Hex("02"), "2B F2 29 C0 F6 18 27 0E 83 8B 89 F6 46"},
        {"BCH-8 row 80", VqssBch8Ecc, Hex("80"), "78 B0 FE FE A8 71 78 94 6F 47 D3 BE DE"},
        {"BCH-8 row FF", VqssBch8Ecc, Hex("FF"), "5C 77 A7 0B 19 5A 5E 65 75 39 DE 82 75"},
        {"ICERA BCH-4, 528 x FF", IceraBch4Parity, Filled(528, 0xFF), "F8 1F 48 9E F8 77 0C 00"},
        {"BCH-4 of the table page, 512 x FF", BCH_4bits_m13, Filled(512, 0xFF),
         "EB 37 CC 63 96 CA 01 00"},
        {"BCH-4 of the table page, 512 x 00", BCH_4bits_m13, Filled(512, 0), "0000000000000000"},
        {"7-byte BCH-4, 512 x 00", T7310, Filled(512, 0), "00000000000000"},
    };
    for (const BchVector& c : cases) {
        const Bytes want = Hex(c.ecc);
        // Four guard bytes follow the expected length and must still read 0xA5 afterwards.
        Bytes ecc(want.size() + 4, 0xA5);
        c.fn(c.data.data(), ecc.data(), static_cast<u32>(c.data.size()));
        EXPECT_EQ(Bytes(ecc.begin(), ecc.begin() + want.size()), want) << c.name;
        EXPECT_EQ(Bytes(ecc.begin() + want.size(), ecc.end()), Filled(4, 0xA5)) << c.name << " overran";
    }
}

// Each packing against the bit-serial division of its generator.
struct BchForm {
    const char* name;
    EccFn fn;
    // Coefficients from x^0 up, so the degree r is the size less one.
    std::vector<s32> g;
    bool msbFirstInput;
    // May hold more than r bits; the surplus must be zero. For r = 52 in 8 bytes that is 12 bits.
    int bytes;
    bool highFirst;   // output from x^(r-1) down, else from x^0 up
    bool msbFirstOut; // first coefficient of each byte in bit 7
    size_t length;
};

TEST(BchPackings, RandomMessagesMatchTheBitSerialDivision)
{
    auto coeffs = [](const auto& g) { return std::vector<s32>(std::begin(g.c), std::end(g.c)); };
    // A generator given in hex does not come from the engine, so an error in the engine's
    // construction cannot cancel out on both sides. The forms that take theirs from bch::Generator
    // check the division and the packing only.
    const BchForm forms[] = {
        {"1 KB code", Vq1k, coeffs(bch::Generator<14, 0x402B, 18>::value), false, 32,
         true, false, 1024},
        {"7-byte BCH-4", T7310, ecc_ref::PolyFromHex("14523043AB86AB"), true, 7, true, true, 512},
        {"7-byte BCH-4, free spare", T7310, ecc_ref::PolyFromHex("14523043AB86AB"), true, 7, true, true, 29},
        {"13-byte LSB-first", Ecc_13B_BCH, ecc_ref::PolyFromHex("115F914E07B0C138741C5C4FB23"), false, 13,
         false, false, 515},
        {"BCH-8", VqssBch8Ecc, ecc_ref::PolyFromHex("115F914E07B0C138741C5C4FB23"), true, 13, true, true, 512},
        {"BCH-12", Bch12Ecc, ecc_ref::PolyFromHex("1E4873256115A56784A6940A4C6E6D7E1205E051"), true, 20,
         true, true, 518},
        {"BCH-4 table page", BCH_4bits_m13, ecc_ref::PolyFromHex("14523043AB86AB"), false, 8, true, false, 512},
        {"ICERA BCH-4", IceraBch4Parity, coeffs(bch::Generator<13, 0x25AF, 4>::value), false, 8, true, false,
         528},
    };
    std::mt19937 rng(23);
    for (const BchForm& f : forms) {
        const int r = static_cast<int>(f.g.size()) - 1;
        for (int trial = 0; trial < 3; ++trial) {
            const Bytes d = ecc_ref::RandomBytes(rng, f.length);
            const std::vector<int> rem =
                ecc_ref::Remainder(ecc_ref::MessageBits(d.data(), d.size(), f.msbFirstInput), f.g.data(), r);
            Bytes want(f.bytes, 0);
            // Places one coefficient per output bit. With r = 52, 7 bytes and both orders high
            // first, i = 0 puts x^51 in bit 7 of byte 0 and i = 51 puts x^0 in bit 4 of byte 6; i
            // = 52 to 55 give negative degrees and leave the low four bits zero.
            for (int i = 0; i < 8 * f.bytes; ++i) {
                const int deg = f.highFirst ? r - 1 - i : i;
                if (deg < 0 || deg >= r || !rem[deg])
                    continue;
                want[i / 8] = static_cast<u8>(want[i / 8] | (1u << (f.msbFirstOut ? 7 - i % 8 : i % 8)));
            }
            Bytes ecc(f.bytes);
            f.fn(d.data(), ecc.data(), static_cast<u32>(d.size()));
            EXPECT_EQ(ecc, want) << f.name << " trial " << trial;
        }
    }
}

TEST(BchPackings, LsbFirstBch4CutsItsMessageAt8139Bits)
{
    std::mt19937 rng(8139);
    const Bytes d = ecc_ref::RandomBytes(rng, 1100);
    std::vector<int> bits = ecc_ref::MessageBits(d.data(), d.size(), false);
    // A BCH code over GF(2^13) has at most 8191 bits, and 52 of them are parity here, which leaves
    // 8139: 1017 whole bytes and the three low bits of the next.
    bits.resize(kBch4MaxMessageBits);
    const std::vector<s32> g = ecc_ref::PolyFromHex("14523043AB86AB");
    const std::vector<int> rem = ecc_ref::Remainder(bits, g.data(), 52);
    Bytes want(8, 0);
    for (int i = 0; i < 52; ++i)
        if (rem[51 - i])
            want[i / 8] = static_cast<u8>(want[i / 8] | (1u << (i % 8)));
    Bytes ecc(8), shorter(8);
    BCH_4bits_m13(d.data(), ecc.data(), 1100);
    EXPECT_EQ(ecc, want);
    BCH_4bits_m13(d.data(), shorter.data(), 1018); // 8144 bits: cut as well
    EXPECT_EQ(shorter, want);
}

TEST(BchPackings, PageLayoutOfTheOneKilobyteCode)
{
    std::mt19937 rng(120);
    const Bytes data = ecc_ref::RandomBytes(rng, 4096);
    Bytes page(2112, 0x77);
    std::memcpy(page.data(), data.data(), 2048);
    // Works in place. The second kilobyte moves from 1024 to 1056 and the first code takes 1024 to
    // 1055, so that data must be moved or saved before the code is written.
    GenEccReConstruct(page.data());
    u8 e0[32], e1[32];
    Ecc_bch_1kIn_Out32Byte(data.data(), e0);
    Ecc_bch_1kIn_Out32Byte(data.data() + 1024, e1);
    EXPECT_EQ(Bytes(page.begin(), page.begin() + 1024), Bytes(data.begin(), data.begin() + 1024));
    EXPECT_EQ(Bytes(page.begin() + 1024, page.begin() + 1056), Bytes(e0, e0 + 32));
    EXPECT_EQ(Bytes(page.begin() + 1056, page.begin() + 2080), Bytes(data.begin() + 1024, data.begin() + 2048));
    EXPECT_EQ(Bytes(page.begin() + 2080, page.end()), Bytes(e1, e1 + 32));
    // 14 * 18 = 252 parity bits fill 31 bytes and the low half of the last, so its high half stays
    // zero.
    EXPECT_EQ(e0[31] & 0xF0, 0);
    EXPECT_EQ(e1[31] & 0xF0, 0);

    // four sectors of a 4 KB main area
    Bytes big(4 * 1056, 0x11);
    std::memcpy(big.data(), data.data(), 4096);
    // Sector m moves from 1024 * m to 1056 * m, so sector 3 goes from 3072 to 3168. Without a copy
    // the last sector has to move first, or the earlier ones would overwrite it.
    VqBch1kSectors(big.data(), 4);
    for (int m = 0; m < 4; ++m) {
        u8 e[32];
        Ecc_bch_1kIn_Out32Byte(data.data() + 1024 * m, e);
        EXPECT_EQ(Bytes(big.begin() + 1056 * m, big.begin() + 1056 * m + 1024),
                  Bytes(data.begin() + 1024 * m, data.begin() + 1024 * (m + 1)));
        EXPECT_EQ(Bytes(big.begin() + 1056 * m + 1024, big.begin() + 1056 * (m + 1)), Bytes(e, e + 32));
    }
}

// ---- CRC-16 and the 16-bit chunk ECC ------------------------------------------------------------

TEST(Crc, MsbFirstCrc16Vectors)
{
    const std::string check = "123456789";
    EXPECT_EQ(Crc16MsbFirst(reinterpret_cast<const u8*>(check.data()), 9, 0x8005, 0x4F4E), 0x2771);
    const Bytes list = Hex("BA DD B1 0C 00 00");
    EXPECT_EQ(Crc16MsbFirst(list.data(), list.size(), 0x8005, 0x4F4E), 0xF734); // stored 34 F7
    // a well-known model through the same engine: CRC-16/XMODEM
    EXPECT_EQ(Crc16MsbFirst(reinterpret_cast<const u8*>(check.data()), 9, 0x1021, 0), 0x31C3);
    // The engine returns the raw register; the final complement of CRC-32/BZIP2 is applied here.
    EXPECT_EQ(CrcMsbFirst(reinterpret_cast<const u8*>(check.data()), 9, 0x04C11DB7, 0xFFFFFFFF, 32) ^
                  0xFFFFFFFFu,
              0xFC891918u); // CRC-32/BZIP2
    // in pieces
    const u16 head = Crc16MsbFirst(reinterpret_cast<const u8*>(check.data()), 4, 0x8005, 0x4F4E);
    // With no final XOR the CRC of the first four bytes is the register itself, so it can serve as
    // the start value for the other five.
    EXPECT_EQ(Crc16MsbFirst(reinterpret_cast<const u8*>(check.data()) + 4, 5, 0x8005, head), 0x2771);
}

TEST(VqEcc16, VectorsAndBitAddresses)
{
    Bytes c(256, 0);
    EXPECT_EQ(VqEcc16(c.data()), 0);
    // Set bits combine by XOR. With all 2048 set, each address bit and each parity mark occurs an
    // even number of times and cancels.
    EXPECT_EQ(VqEcc16(Filled(256, 0xFF).data()), 0);
    c[0] = 0x01;
    EXPECT_EQ(VqEcc16(c.data()), 0xB000);
    Bytes abc(256, 0);
    abc[0] = 'a';
    abc[1] = 'b';
    abc[2] = 'c';
    // Ten bits are set, at 0, 5, 6, 9, 13, 14, 16, 17, 21 and 22. These addresses XOR to 0x00B,
    // and the marks in bits 12, 13 and 15 occur 5, 7 and 5 times, all odd, which adds 0xB000.
    EXPECT_EQ(VqEcc16(abc.data()), 0xB00B);
    // one set bit anywhere: its address, and the three parities of that address
    for (u32 a : {1u, 2u, 7u, 8u, 100u, 1031u, 2047u}) {
        Bytes one(256, 0);
        one[a / 8] = static_cast<u8>(1u << (a % 8));
        u32 ones = 0;
        for (u32 b = 2; b <= 10; ++b)
            ones += (a >> b) & 1u;
        // For a = 100 (byte 12, bit 4) the address is 0x064. It is even, which sets bit 12, and
        // its bit 1 is clear, which sets bit 13; bits 2 to 10 hold three ones, an odd number, so
        // bit 15 stays clear: 0x3064.
        const u16 want = static_cast<u16>(a | ((a % 2 == 0) << 12) | (((a & 2) == 0) << 13) |
                                          ((ones % 2 == 0) << 15));
        EXPECT_EQ(VqEcc16(one.data()), want) << a;
    }
}

} // namespace
