// Schemes 308 and 117 end to end: partitions skip-mapped per socket and the coded table
// pages in each socket's highest good blocks.
#include <algorithm>
#include <string>
#include <vector>

#include "badblock/Rs10Gf1024.h"
#include "job_bytes.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;
using jobbytes::Hex;
using jobbytes::At;
using Blocks = std::vector<u32>;

class CodedTableJobTest : public JobTest
{
protected:
    // Partition 1 = blocks 0 .. 99 with 90 data blocks, the others unused; `prefix` is
    // "QMP Partition" or "SMP Partition".
    void Start(u32 scheme, const std::string& prefix, const JobDevice& device, u32 imageBlocks)
    {
        UseDevice(device);
        Scheme(scheme);
        for (u32 n = 1; n <= 16; ++n) {
            const std::string p = prefix + " " + std::to_string(n) + " ";
            Option(p + "Start", n == 1 ? 0 : -1);
            Option(p + "End", n == 1 ? 99 : -1);
            Option(p + "Length", n == 1 ? 90 : 0);
        }
        SetImage(PatternImage(imageBlocks));
        Select({{0, imageBlocks - 1}});
    }
    void ExpectBlock(int socket, u32 device, u32 image)
    {
        for (u32 p = 0; p < Geometry().pagesPerBlock; ++p)
            ASSERT_TRUE(PageIs(socket, device, p, ImagePage(image, p))) << "image block " << image;
    }
    bool Logged(const std::string& text)
    {
        std::string all;
        for (const std::string& piece : LastJob().Result().eventLog)
            all += piece;
        return all.find(text) != std::string::npos;
    }
};

// ---- 308 ----------------------------------------------------------------------------------

TEST(TavoTableCode, FixedBytesAreTheCodeOfVersionAndSignature)
{
    u8 parity[10];
    Rs10Gf1024::Encode(Hex("01 42 62 74 30 FF FF FF").data(), 8, parity, Rs10Gf1024::kComplemented);
    EXPECT_EQ(Bytes(parity, parity + 10), Hex("75 C9 E0 4D CA B4 EB 39 17 93"));
    Rs10Gf1024::Encode(Hex("01 31 74 62 42 FF FF FF").data(), 8, parity, Rs10Gf1024::kComplemented);
    EXPECT_EQ(Bytes(parity, parity + 10), Hex("1A BA 08 2F E9 8E 15 84 5E BD"));
}

// The table page of a socket with bad blocks `bad` on a 2048-block device: the table
// bytes, the fixed bytes and the given sector code.
Bytes TavoPage(u32 pageBytes, const Blocks& bad, bool main, const std::string& code)
{
    Bytes p(pageBytes, 0xFF);
    for (u32 b : bad)
        p[540 * (b / 2048) + (b % 2048) / 4] &= static_cast<u8>(~(3u << (2 * (b % 4))));
    const Bytes fixed = main ? Hex("01 42 62 74 30 FF FF FF 75 C9 E0 4D CA B4 EB 39 17 93")
                             : Hex("01 31 74 62 42 FF FF FF 1A BA 08 2F E9 8E 15 84 5E BD");
    std::copy(fixed.begin(), fixed.end(), p.begin() + 522);
    const Bytes c = Hex(code);
    std::copy(c.begin(), c.end(), p.begin() + 512);
    return p;
}

TEST_F(CodedTableJobTest, TavoTablesInTheHighestGoodBlocks)
{
    BadBlocks(2, {5});
    BadBlocks(3, {2047});
    BadBlocks(4, {4, 7});
    Start(308, "QMP Partition", JobDevice::Make(2048, 2), 100);
    ASSERT_TRUE(Run().Passed());
    const u32 pb = PageBytes();
    ExpectPage(1, 2047, 0, TavoPage(pb, {}, true, "FF FF FF FF FF FF FF FF FF FF"));
    ExpectPage(1, 2046, 0, TavoPage(pb, {}, false, "FF FF FF FF FF FF FF FF FF FF"));
    const std::string code5 = "22 E6 52 A3 FB 0E AF 62 D7 A6";
    ExpectPage(2, 2047, 0, TavoPage(pb, {5}, true, code5));
    ExpectPage(2, 2046, 0, TavoPage(pb, {5}, false, code5));
    EXPECT_EQ(Device(2).PageGet(2047, 0)[1], 0xF3);
    ExpectBlock(2, 6, 5);
    const std::string code2047 = "5F 4A 3A 36 87 C1 6D A1 FB 90";
    ExpectPage(3, 2046, 0, TavoPage(pb, {2047}, true, code2047));
    ExpectPage(3, 2045, 0, TavoPage(pb, {2047}, false, code2047));
    EXPECT_EQ(Device(3).PageGet(2046, 0)[511], 0x3F);
    EXPECT_EQ(Device(4).PageGet(2047, 0)[1], 0x3C);
    // pages 1 on of the table blocks carry the image (erased past its end)
    ExpectPage(1, 2047, 1, ImagePage(2047, 1));
    ExpectBlock(1, 89, 89);
    EXPECT_TRUE(Device(1).BlockErased(95));
}

TEST_F(CodedTableJobTest, TavoLargeDeviceCodesEverySector)
{
    BadBlocks(1, {2049});
    Start(308, "QMP Partition", JobDevice::Make(4096, 2), 100);
    ASSERT_TRUE(Run().Passed());
    const Bytes p = Device(1).PageGet(4095, 0);
    EXPECT_EQ(p[540], 0xF3);
    Bytes sector1(p.begin() + 540, p.begin() + 1052);
    u8 code[10];
    Rs10Gf1024::Encode(sector1.data(), 512, code, Rs10Gf1024::kComplemented);
    EXPECT_EQ(At(p, 1052, 10), Bytes(code, code + 10));
    // sector 0 (all good) coded too: the code of 512 bytes of FF
    Bytes ff(512, 0xFF);
    Rs10Gf1024::Encode(ff.data(), 512, code, Rs10Gf1024::kComplemented);
    EXPECT_EQ(At(p, 512, 10), Bytes(code, code + 10));
}

TEST_F(CodedTableJobTest, TavoSixteenBitAndRefusedGeometry)
{
    BadBlocks(1, {5});
    Start(308, "QMP Partition", JobDevice::Make(256, 2, 1024, 32, 16), 256);
    ASSERT_TRUE(Run().Passed());
    const Bytes p = Device(1).PageGet(255, 0);
    EXPECT_EQ(At(p, 0, 2), Hex("F3 FF")); // pair 0/1 exchanged
    EXPECT_EQ(At(p, 522, 6), Hex("42 01 74 62 FF 30"));

    Start(308, "QMP Partition", JobDevice::Make(256, 2, 512, 16), 256);
    const SimJobResult& r = Run();
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors.front().report.message, "Not supported NAND GEOMETRY ");
}

// ---- 117 ----------------------------------------------------------------------------------

TEST_F(CodedTableJobTest, T7310SignatureAndTablePages)
{
    struct Case {
        Blocks bad;
        u32 entry;        // byte of the entry's 3F, 0 for none
        u32 sector;       // sector whose code changes
        std::string code; // its code
    };
    // one case per socket
    const Case cases[] = {
        {{}, 0, 0, "D7 EC 33 C6 69 53 80"},
        {{5}, 11, 0, "52 50 2C 07 02 AB 70"},
        {{300}, 608, 1, "DD F1 F4 D8 A8 E6 A0"},
        {{256}, 520, 1, ""},
    };
    for (int s = 1; s <= 4; ++s)
        BadBlocks(s, cases[s - 1].bad);
    Start(117, "SMP Partition", JobDevice::Make(1024, 2), 100);
    ASSERT_TRUE(Run().Passed());
    for (int s = 1; s <= 4; ++s) {
        const Case& c = cases[s - 1];
        SCOPED_TRACE(s);
        const Bytes sig = Device(s).PageGet(1023, 0);
        EXPECT_EQ(sig[3], 0x00);
        EXPECT_EQ(At(sig, 28, 4), Hex("BB BB AC AC"));
        EXPECT_EQ(At(sig, 512, 7), Hex("9E 4B 78 80 5E 19 A0"));
        for (u32 k = 1; k < 4; ++k)
            EXPECT_EQ(At(sig, 519 * k + 512, 7), Hex("D7 EC 33 C6 69 53 80"));
        EXPECT_EQ(At(sig, 2105, 7), Hex("13 42 A4 88 A1 01 D0"));
        const Bytes t = Device(s).PageGet(1023, 1);
        EXPECT_EQ(At(t, 2084, 4), Hex("BB BB AC AC"));
        EXPECT_EQ(At(t, 2105, 7), Hex("80 1E 86 EC 1F 84 90"));
        for (u32 i = 0; i < 2076; ++i) {
            if (i % 519 >= 512)
                continue;
            EXPECT_EQ(t[i], c.entry && i == c.entry ? 0x3F : 0xFF) << i;
        }
        if (!c.code.empty()) {
            EXPECT_EQ(At(t, 519 * c.sector + 512, 7), Hex(c.code));
        }
    }
    ExpectBlock(2, 6, 5);
}

TEST_F(CodedTableJobTest, T7310RunsOfFourBadBlocksFailTheSocket)
{
    BadBlocks(1, {1023});
    BadBlocks(2, {1020, 1021, 1022, 1023});
    BadBlocks(3, {10, 11, 12, 13});
    BadBlocks(4, {10, 11, 12});
    Start(117, "SMP Partition", JobDevice::Make(1024, 2), 100);
    const SimJobResult& r = Run();
    ASSERT_GE(r.failures.size(), 2u);
    EXPECT_TRUE(Logged("There are 4 bad blocks straight on SKT 2 "));
    EXPECT_TRUE(Logged("There is no block for the bad block table on SKT 2. "));
    EXPECT_TRUE(Logged("There are 4 bad blocks straight on SKT 3 "));
    EXPECT_TRUE(r.sockets[1].failed && r.sockets[2].failed);
    EXPECT_FALSE(r.sockets[0].failed || r.sockets[3].failed);
    ExpectBlock(4, 13, 10);
    EXPECT_EQ(At(Device(1).PageGet(1022, 0), 28, 4), Hex("BB BB AC AC"));
}

} // namespace
