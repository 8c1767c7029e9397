// The VQ table scheme end to end: the skip layout, the two table copies in the two highest
// good blocks, their chunk codes, and the checks of Initialize and of the layout.
#include <algorithm>

#include "badblock/LineColumnParity.h"
#include "badblock/VqEcc16.h"
#include "job_fixture.h"

namespace {

constexpr u32 kBlocks = 1024;
constexpr u32 kMaxBad = 20;

// VqEcc16 as its columns give it: every set bit a contributes a | (1 - a0) << 12 |
// (1 - a1) << 13 | (1 - parity(a >> 2)) << 15.
u16 ColumnCode(const u8* chunk)
{
    u32 code = 0;
    for (u32 a = 0; a < 2048; ++a) {
        if (!((chunk[a / 8] >> (a % 8)) & 1u))
            continue;
        code ^= a | (((a & 1u) ^ 1u) << 12) | ((((a >> 1) & 1u) ^ 1u) << 13) |
                ((static_cast<u32>(__builtin_parity(a >> 2)) ^ 1u) << 15);
    }
    return static_cast<u16>(code);
}

TEST(VqEcc16Columns, AffinePackingOfTheBitAddressXor)
{
    struct Case {
        const char* name;
        std::vector<std::pair<u32, u8>> bytes; // offset, value
        u16 want;
    } cases[] = {
        {"zeros", {}, 0x0000},
        {"one bit at address 0", {{0, 0x01}}, 0xB000},
        {"bit 7 of byte 255", {{255, 0x80}}, 0x07FF},
        {"three bits, odd weight", {{1, 0x07}}, 0x000B},
        {"two bits", {{0, 0x01}, {1, 0x01}}, 0x8008},
    };
    for (const Case& c : cases) {
        std::vector<u8> chunk(256, 0);
        for (const auto& b : c.bytes)
            chunk[b.first] = b.second;
        EXPECT_EQ(VqEcc16(chunk.data()), c.want) << c.name;
        EXPECT_EQ(VqEcc16(chunk.data()), ColumnCode(chunk.data())) << c.name;
    }
    std::vector<u8> ff(256, 0xFF), mixed(256);
    EXPECT_EQ(VqEcc16(ff.data()), 0);
    for (u32 i = 0; i < 256; ++i)
        mixed[i] = static_cast<u8>(i * 7 + (i >> 3));
    EXPECT_EQ(VqEcc16(mixed.data()), ColumnCode(mixed.data()));
    // the bit-address XOR itself, on a length with a tail past the 64-byte blocks
    std::vector<u8> tail(100, 0);
    tail[99] = 0x81;
    tail[3] = 0x10;
    EXPECT_EQ(LineColumnParityOf(tail.data(), 100).BitAddressXor(), (8u * 99) ^ (8u * 99 + 7) ^ (8u * 3 + 4));
}

class VqBbtJobTest : public JobTest
{
protected:
    // 1024 blocks of four pages of 2048 + 64 bytes; the scheme reads the factory marks in
    // spare byte 48, clear of its codes.
    static JobDevice Device1024(u32 blocks = kBlocks)
    {
        JobDevice d = JobDevice::Make(blocks, 4);
        d.sim.mark.spareWord = 48;
        return d;
    }
    void SetUp() override
    {
        JobTest::SetUp();
        UseDevice(Device1024());
        Scheme(227);
        Option("BB: max allowed", kMaxBad);
        Option("Hardware ECC", 0);
        SetImage(PatternImage(kBlocks));
        Select({{0, kBlocks - 1}});
    }

    // The table pages the scheme writes for these bad blocks.
    std::vector<u8> Header(u32 copy, u32 listed, bool codes) const
    {
        std::vector<u8> page(PageBytes(), 0xFF);
        std::fill(page.begin(), page.begin() + 31, 0x00);
        page[0] = 0x42, page[1] = 0x42, page[2] = 0x54;
        page[8] = static_cast<u8>(copy);
        page[13] = 0x02;
        page[16] = static_cast<u8>(listed);
        if (codes)
            Codes(page);
        return page;
    }
    std::vector<u8> CodePage(const std::vector<u32>& bad, bool codes) const
    {
        std::vector<u8> page(PageBytes(), 0xFF);
        for (u32 b : bad)
            page[b / 4] &= static_cast<u8>(~(3u << (2 * (b % 4))));
        if (codes)
            Codes(page);
        return page;
    }
    static void Codes(std::vector<u8>& page)
    {
        for (u32 l = 0; l < 8; ++l) {
            const u16 c = ColumnCode(page.data() + 256 * l);
            page[2048 + 2 * l] = static_cast<u8>(c);
            page[2048 + 2 * l + 1] = static_cast<u8>(c >> 8);
        }
    }
    // Device blocks between the data's last block and the lower table block hold nothing.
    void ExpectGap(int socket, u32 lastData, u32 bbt1)
    {
        for (u32 d = lastData + 1; d < bbt1; ++d)
            EXPECT_TRUE(Device(socket).BlockErased(d)) << "socket " << socket << " block " << d;
    }
};

TEST_F(VqBbtJobTest, TablesInTheTwoHighestGoodBlocks)
{
    BadBlocks(1, {5, 1023});
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed());
    // s0 (host socket 1): BBT0 in 1022, BBT1 in 1021
    ExpectPage(1, 1022, 0, Header(0, 2, true));
    ExpectPage(1, 1021, 0, Header(1, 2, true));
    ExpectPage(1, 1022, 1, CodePage({5, 1023}, true));
    ExpectPage(1, 1021, 1, CodePage({5, 1023}, true));
    const std::vector<u8> codes = Device(1).PageGet(1022, 1);
    EXPECT_EQ(codes[1], 0xF3);
    EXPECT_EQ(codes[255], 0x3F);
    const std::vector<u8> head = Device(1).PageGet(1021, 0);
    const std::vector<u8> want = {0x42, 0x42, 0x54, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(std::vector<u8>(head.begin(), head.begin() + 20), want);
    for (u32 p = 2; p < Geometry().pagesPerBlock; ++p) {
        ExpectPage(1, 1022, p, ImagePage(1023, p));
        ExpectPage(1, 1021, p, ImagePage(1022, p));
    }
    // data: image block 1003 is the last, on device block 1004
    ExpectPage(1, 4, 0, ImagePage(4, 0));
    ExpectPage(1, 6, 0, ImagePage(5, 0));
    ExpectPage(1, 1004, 3, ImagePage(1003, 3));
    ExpectGap(1, 1004, 1021);

    // s1 (host socket 2) clean: BBT0 in 1023, BBT1 in 1022, count 0, code pages FF
    ExpectPage(2, 1023, 0, Header(0, 0, true));
    ExpectPage(2, 1022, 0, Header(1, 0, true));
    std::vector<u8> clean(PageBytes(), 0xFF);
    std::fill(clean.begin() + 2048, clean.begin() + 2064, 0x00);
    ExpectPage(2, 1023, 1, clean);
    ExpectPage(2, 1022, 1, clean);
    ExpectPage(2, 1023, 3, ImagePage(1023, 3));
    ExpectLayout(2, {0, 1, 2, 3});
    ExpectGap(2, 1003, 1022);
    // image blocks 1004..1021 are programmed nowhere
    for (int s = 1; s <= 4; ++s)
        EXPECT_EQ(r.sockets[s - 1].blocksProgrammed, 1004u + 2u) << s;
    EXPECT_NE(std::find(r.eventLog.begin(), r.eventLog.end(), "ECC config for BBT 0 "), r.eventLog.end());
}

TEST_F(VqBbtJobTest, DataReachingTheTableFailsTheSocket)
{
    std::vector<u32> bad;
    for (u32 b = 1; b <= 19; ++b)
        bad.push_back(b);
    BadBlocks(3, bad);
    const SimJobResult& r = Run();
    EXPECT_FALSE(r.Passed());
    EXPECT_TRUE(r.sockets[2].failed);
    EXPECT_FALSE(r.sockets[0].failed);
    EXPECT_NE(std::find(r.eventLog.begin(), r.eventLog.end(), "Bad block table blocks taken by data on SKT 3 "),
              r.eventLog.end());
    ExpectPage(1, 1023, 0, Header(0, 0, true));
}

TEST_F(VqBbtJobTest, HardwareEccLeavesTheSpareBlank)
{
    Option("Hardware ECC", 2);
    BadBlocks(1, {5});
    ASSERT_TRUE(Run().Passed());
    ExpectPage(1, 1023, 0, Header(0, 1, false));
    ExpectPage(1, 1022, 0, Header(1, 1, false));
    ExpectPage(1, 1023, 1, CodePage({5}, false));
    ExpectPage(1, 1022, 1, CodePage({5}, false));
}

TEST_F(VqBbtJobTest, InitializeRefusals)
{
    WorkSpace(33791);
    Run();
    bool found = false;
    for (const SimJobError& e : LastJob().Result().errors)
        found = found || (e.report.code == 545 &&
                          e.report.message == "ECC config for BBT 0 \nWork Space not large enough, check Database !!!");
    EXPECT_TRUE(found);

    WorkSpace(33792);
    Job().options.erase("Hardware ECC");
    Run();
    EXPECT_TRUE(Reported(553));
}

TEST_F(VqBbtJobTest, OnlyPagesOf2048MainWords)
{
    UseDevice(JobDevice::Make(64, 4, 512, 16));
    Option("BB: max allowed", 4);
    SetImage(PatternImage(4));
    Select({{0, 3}});
    Run();
    EXPECT_TRUE(Reported(553));
}

TEST_F(VqBbtJobTest, DevicesPastTheCodePageAreRefused)
{
    // 4 x 2048 blocks fit the code page; one more does not
    UseDevice(Device1024(8196));
    SetImage(PatternImage(4));
    Select({{0, 3}});
    Run();
    bool found = false;
    for (const SimJobError& e : LastJob().Result().errors)
        found = found || (e.report.code == 553 && e.report.message == "Bad block table cannot hold 8196 blocks");
    EXPECT_TRUE(found);
}

TEST_F(VqBbtJobTest, RefusedMemoryLosesNothing)
{
    UseDevice(Device1024(64));
    Option("BB: max allowed", 4);
    SetImage(PatternImage(64));
    Select({{0, 3}});
    // the third and later allocations are the scheme's block maps; the harness finds any
    // host memory still held after the destruction
    for (u32 n = 3; n <= 6; ++n) {
        RefuseAllocation(n);
        Run();
        EXPECT_TRUE(Reported(31)) << n;
    }
}

} // namespace
