// The spare codes of the relocation-table page: the 6-byte sector code of both types, the
// pair of SmartMedia codes and the boot-ROM parity, by their fixed vectors and against
// their bit-by-bit forms.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "badblock/BootRomBch.h"
#include "badblock/Hamming3.h"
#include "badblock/MonahansEcc.h"
#include "ecc_reference.h"

namespace {

using Bytes = std::vector<u8>;

enum class Code { Ecc6Type1, Ecc6Type2, Atmel, BootRom };

// One row of the fixed-vector table. The data starts as length copies of fill and then takes the
// bytes in set, so each index in set must be below length.
struct Vector {
    const char* name;
    Code code;
    u32 length;                          // data bytes
    std::vector<std::pair<u32, u8>> set; // nonzero bytes of the data
    u8 fill;                             // every other byte
    Bytes want;
};

Bytes Encode(Code code, const Bytes& data)
{
    // The boot-ROM parity takes 30 bytes and the other codes 6. The size must follow the encoder,
    // because the encoders get a bare pointer and no length.
    Bytes out(code == Code::BootRom ? 30 : 6);
    switch (code) {
    case Code::Ecc6Type1: ECC_Monahans_6BYTE(data.data(), out.data(), 1); break;
    case Code::Ecc6Type2: ECC_Monahans_6BYTE(data.data(), out.data(), 2); break;
    case Code::Atmel: ECC_Monahans_2_3BByte(data.data(), out.data()); break;
    case Code::BootRom: CalBootRomEcc(data.data(), out.data()); break;
    }
    return out;
}

const std::vector<std::pair<u32, u8>> kAbc = {{0, 'a'}, {1, 'b'}, {2, 'c'}};

TEST(MonahansCodes, FixedVectors)
{
    // Between the two types of the 6-byte code, bits 4 and 5 of byte 0 trade places with bits 2
    // and 3 of byte 3. For abc, 0xe2 and 0x07 of type 1 become 0xd2 and 0x0b in type 2, and the
    // other bytes agree.
    const Vector cases[] = {
        {"ecc6 zeros type 1", Code::Ecc6Type1, 512, {}, 0x00, {0, 0, 0, 0, 0, 0}},
        {"ecc6 0xFF type 2", Code::Ecc6Type2, 512, {}, 0xFF, {0, 0, 0, 0, 0, 0}},
        {"ecc6 abc type 1", Code::Ecc6Type1, 512, kAbc, 0, {0xe2, 0xff, 0x7f, 0x07, 0x00, 0x00}},
        {"ecc6 abc type 2", Code::Ecc6Type2, 512, kAbc, 0, {0xd2, 0xff, 0x7f, 0x0b, 0x00, 0x00}},
        {"ecc6 byte 0 = 1 type 1", Code::Ecc6Type1, 512, {{0, 1}}, 0, {0x55, 0x55, 0x15, 0x00, 0x00, 0x00}},
        {"ecc6 byte 0 = 1 type 2", Code::Ecc6Type2, 512, {{0, 1}}, 0, {0x45, 0x55, 0x15, 0x04, 0x00, 0x00}},
        {"ecc6 last byte 0x80 type 1", Code::Ecc6Type1, 512, {{511, 0x80}}, 0, {0x00, 0x00, 0x80, 0xaa, 0xaa, 0x0a}},
        {"ecc6 last byte 0x80 type 2", Code::Ecc6Type2, 512, {{511, 0x80}}, 0, {0x20, 0x00, 0x80, 0xa2, 0xaa, 0x0a}},
        {"atmel zeros", Code::Atmel, 512, {}, 0, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
        {"atmel abc", Code::Atmel, 512, kAbc, 0, {0xff, 0xfc, 0xc3, 0xff, 0xff, 0xff}},
        {"atmel byte 0 = 1", Code::Atmel, 512, {{0, 1}}, 0, {0xaa, 0xa9, 0xab, 0xff, 0xff, 0xff}},
        {"boot rom abc", Code::BootRom, 2080, kAbc, 0,
         {0x09, 0xdb, 0x07, 0x89, 0x4a, 0x62, 0x8d, 0x34, 0x47, 0xf6, 0xc2, 0x4d, 0xca, 0x7b, 0xc3,
          0x3d, 0xed, 0xc0, 0x16, 0xf7, 0x30, 0x46, 0xfc, 0x31, 0x4f, 0x67, 0x7f, 0x02, 0x41, 0x9b}},
    };
    for (const Vector& v : cases) {
        Bytes data(v.length, v.fill);
        for (const auto& b : v.set)
            data[b.first] = b.second;
        EXPECT_EQ(Encode(v.code, data), v.want) << v.name;
    }
}

TEST(MonahansCodes, RandomSectorsMatchTheirBitByBitForms)
{
    std::mt19937 rng(25);
    for (int i = 0; i < 64; ++i) {
        // an odd offset: the encoders take any alignment
        Bytes buf = ecc_ref::RandomBytes(rng, 513);
        // The buffer has 513 bytes, so 512 remain after skipping the first.
        const u8* s = buf.data() + 1;
        for (u8 type = 1; type <= 2; ++type) {
            u8 got[6], want[6];
            ECC_Monahans_6BYTE(s, got, type);
            ecc_ref::Monahans6(s, want, type);
            EXPECT_EQ(Bytes(got, got + 6), Bytes(want, want + 6)) << i << " type " << int(type);
        }
        u8 got[3], want[3];
        // Tests the 3-byte code on its own; the 6-byte Atmel form is covered by the fixed vectors
        // above.
        Compute256(s, got);
        ecc_ref::SmartMedia256(s, want);
        EXPECT_EQ(Bytes(got, got + 3), Bytes(want, want + 3)) << i;
    }
}

TEST(MonahansCodes, PlacementOnAPageAndItsSpareEnd)
{
    // 2048 + 64: four codes at 40..63, 16-bit pairs exchanged
    Bytes page(2112, 0xFF);
    // The sector number i >> 9 has to be added: i * 7 alone repeats every 256 bytes, which would
    // make all four sectors equal and hide a code stored in the wrong place.
    for (u32 i = 0; i < 2048; ++i)
        page[i] = static_cast<u8>(i * 7 + (i >> 9));
    // The same number selects the code type and the byte order in the spare area.
    for (u32 word = 1; word <= 2; ++word) {
        Bytes p = page;
        MonahansEcc6Store(p.data(), 2048, 64, word);
        for (u32 j = 0; j < 4; ++j) {
            u8 want[6];
            ecc_ref::Monahans6(page.data() + 512 * j, want, static_cast<int>(word));
            // For word 2 the index i ^ 1 reads the reference as 1, 0, 3, 2, 5, 4, which is the
            // exchange within each 16-bit pair.
            for (u32 i = 0; i < 6; ++i)
                EXPECT_EQ(p[2048 + 40 + 6 * j + i], want[word == 2 ? i ^ 1u : i]) << word << " " << j << " " << i;
        }
        // 2088 is 2048 + 40: the data and the spare bytes before the first code must keep their
        // values.
        EXPECT_EQ(Bytes(p.begin(), p.begin() + 2088), Bytes(page.begin(), page.begin() + 2088));
    }
    // 4096 + 64: only the four codes that fit the spare
    EXPECT_EQ(MonahansEcc6Sectors(4096, 64), 4u);
    // The page size limits the count here, as 1024 bytes hold two 512-byte sectors. With a 64-byte
    // spare the limit is four, since bytes 40 to 63 have room for 24 / 6 codes.
    EXPECT_EQ(MonahansEcc6Sectors(1024, 64), 2u);
    // A 16-byte spare ends before offset 40, so no code fits.
    EXPECT_EQ(MonahansEcc6Sectors(2048, 16), 0u);
    // Eight extra bytes behind the spare act as a guard against storing codes for all eight
    // sectors of the 4096-byte page.
    Bytes big(4096 + 64 + 8, 0x5A);
    MonahansEcc6Store(big.data(), 4096, 64, 1);
    EXPECT_EQ(Bytes(big.end() - 8, big.end()), Bytes(8, 0x5A));
}

} // namespace
