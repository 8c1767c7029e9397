// Schemes 148 and 174 end to end: bad data blocks replaced from an area at the top, the
// table blocks on each socket's highest good blocks with their generated pages and codes.
#include <algorithm>
#include <string>
#include <vector>

#include "badblock/Hamming3.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;
using Blocks = std::vector<u32>;

// The A/B code of a 256-byte chunk bit by bit.
Bytes RefAb(const u8* chunk)
{
    u32 a = 0, b = 0;
    for (u32 n = 0; n < 2048; ++n) {
        if (!((chunk[n / 8] >> (n % 8)) & 1u))
            continue;
        for (int i = 0; i < 11; ++i) {
            if ((n >> i) & 1u)
                a ^= 1u << i;
            else
                b ^= 1u << i;
        }
    }
    return {static_cast<u8>(a), static_cast<u8>(a >> 8), static_cast<u8>(b), static_cast<u8>(b >> 8)};
}

// The 3-byte code bit by bit.
Bytes RefHamming3(const u8* data, int width)
{
    u32 e0 = 0, e1 = 0, e2 = 0;
    for (u32 i = 0; i < 512; ++i)
        for (u32 c = 0; c < 8; ++c) {
            if (!((data[i] >> c) & 1u))
                continue;
            const u32 n = 8 * (width == 2 ? i ^ 1u : i) + c;
            e0 ^= ~n & 0xFF;
            e1 ^= n & 0xFF;
            e2 ^= ((n >> 8) << 4) | (~(n >> 8) & 0x0F);
        }
    return {static_cast<u8>(e0), static_cast<u8>(e1), static_cast<u8>(e2 & 0xFF)};
}

TEST(TopTableCodes, Vectors)
{
    Bytes chunk(256, 0);
    chunk[0] = 'a', chunk[1] = 'b', chunk[2] = 'c';
    u8 out[4];
    AbCode256(chunk.data(), out);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x0B, 0x00, 0x0B, 0x00}));
    EXPECT_EQ(RefAb(chunk.data()), (Bytes{0x0B, 0x00, 0x0B, 0x00}));
    struct Case {
        u32 byte;
        u8 value;
        int width;
        Bytes code;
    };
    const Case cases[] = {
        {0, 0x00, 1, {0x00, 0x00, 0x00}}, {0, 0x01, 1, {0xFF, 0x00, 0x0F}}, {256, 0x01, 1, {0xFF, 0x00, 0x87}},
        {1, 0x01, 2, {0xFF, 0x00, 0x0F}}, {300, 0x24, 2, {}},              {511, 0x80, 1, {}},
    };
    for (const Case& c : cases) {
        Bytes data(512, 0);
        data[c.byte] = c.value;
        u8 ecc[3];
        ECC_Hamming_3BYTE(data.data(), ecc, c.width);
        const Bytes want = c.code.empty() ? RefHamming3(data.data(), c.width) : c.code;
        EXPECT_EQ(Bytes(ecc, ecc + 3), want) << c.byte << " " << c.width;
        EXPECT_EQ(RefHamming3(data.data(), c.width), want);
    }
    Bytes ff(512, 0xFF);
    u8 ecc[3];
    ECC_Hamming_3BYTE(ff.data(), ecc, 1);
    EXPECT_EQ(Bytes(ecc, ecc + 3), (Bytes{0, 0, 0}));
}

class TopTableJobTest : public JobTest
{
protected:
    static constexpr u32 kBlocks = 128;
    static constexpr u32 kPages = 4;

    void Start(u32 scheme, u32 busWidth = 8)
    {
        UseDevice(JobDevice::Make(kBlocks, kPages, busWidth == 16 ? 1024 : 2048, busWidth == 16 ? 32 : 64, busWidth));
        Scheme(scheme);
        SetImage(PatternImage(kBlocks));
        Select({{0, kBlocks - 1}});
    }
    bool Touched(int socket, u32 block)
    {
        for (const SimNandOp& op : Device(socket).OpLog())
            if ((op.kind == 'P' || op.kind == 'E') && op.block == block)
                return true;
        return false;
    }
    void ExpectBlock(int socket, u32 device, u32 image)
    {
        for (u32 p = 0; p < kPages; ++p)
            ASSERT_TRUE(PageIs(socket, device, p, ImagePage(image, p))) << "image block " << image;
    }
    bool Logged(const std::string& text)
    {
        std::string all;
        for (const std::string& piece : LastJob().Result().eventLog)
            all += piece;
        return all.find(text) != std::string::npos;
    }

    // ---- 148 ---------------------------------------------------------------------------
    // Page `page` of a table block in device byte order: the image page, the generated
    // bytes, the chunk codes; exchanged per pair on a 16-bit bus.
    Bytes QflPage(u32 image, u32 page, u32 nextRepl, const Bytes& bitmap, const Bytes& list, bool x16) const
    {
        Bytes p = ImagePage(image, page);
        auto swap = [&] {
            for (size_t i = 0; i + 1 < p.size(); i += 2)
                std::swap(p[i], p[i + 1]);
        };
        if (x16)
            swap();
        if (page == 0) {
            p[12] = static_cast<u8>(nextRepl);
            p[13] = static_cast<u8>(nextRepl >> 8);
        } else if (page == 3) {
            std::copy(bitmap.begin(), bitmap.end(), p.begin());
        } else if (page == 4) {
            std::copy(list.begin(), list.end(), p.begin());
        }
        if (page == 0 || page == 3 || page == 4)
            for (u32 j = 0; j < 8; ++j) {
                const Bytes code = RefAb(&p[256 * j]);
                std::copy(code.begin(), code.end(), p.begin() + 2048 + 8 + 16 * (j / 2) + 4 * (j % 2));
            }
        if (x16)
            swap();
        return p;
    }
};

TEST_F(TopTableJobTest, QflReplacementsAndTablePages)
{
    // RBA 106..127 (S + 2 = 22); s1: 7 bad, 107 in the area, 127 at the top.
    BadBlocks(1, {7, 107, 127});
    Start(148);
    Option("Bad Block Table Size", 20);
    Option("Bit Mask Table Size", 16);
    ASSERT_TRUE(Run().Passed());
    // 7 -> 106; copies of image 127 on 126, of image 126 on 125
    ExpectBlock(1, 106, 7);
    EXPECT_FALSE(Touched(1, 7));
    Bytes bitmap(16, 0xFF), list(20, 0xFF);
    bitmap[0] = 0x7F;
    list[0] = 0x07, list[1] = 0x00;
    for (u32 p = 0; p < kPages; ++p) {
        ExpectPage(1, 126, p, QflPage(127, p, 107, bitmap, list, false));
        ExpectPage(1, 125, p, QflPage(126, p, 107, bitmap, list, false));
        ExpectPage(2, 127, p, QflPage(127, p, 106, Bytes(16, 0xFF), Bytes(20, 0xFF), false));
        ExpectPage(2, 126, p, QflPage(126, p, 106, Bytes(16, 0xFF), Bytes(20, 0xFF), false));
    }
    const Bytes p0 = Device(1).PageGet(126, 0);
    EXPECT_EQ(Bytes(p0.begin() + 12, p0.begin() + 14), (Bytes{0x6B, 0x00}));
    // the replacement area is never programmed from the image
    for (u32 b = 107; b <= 124; ++b)
        EXPECT_TRUE(Device(2).BlockErased(b)) << b;
    ExpectBlock(2, 7, 7);
    ExpectBlock(2, 105, 105);
}

TEST_F(TopTableJobTest, QflSixteenBitPagesArePairExchanged)
{
    BadBlocks(2, {9});
    Start(148, 16);
    Option("Bad Block Table Size", 20);
    Option("Bit Mask Table Size", 16);
    ASSERT_TRUE(Run().Passed());
    Bytes bitmap(16, 0xFF), list(20, 0xFF);
    bitmap[1] = 0xFD;
    list[0] = 0x09, list[1] = 0x00;
    for (u32 p = 0; p < kPages; ++p)
        ExpectPage(2, 127, p, QflPage(127, p, 107, bitmap, list, true));
    ExpectBlock(2, 106, 9);
}

TEST_F(TopTableJobTest, QflRefusals)
{
    // 11 blocks below the area: the list holds 10
    Blocks eleven;
    for (u32 b = 10; b < 21; ++b)
        eleven.push_back(b);
    BadBlocks(3, eleven);
    Start(148);
    Option("Bad Block Table Size", 20);
    Option("Bit Mask Table Size", 16);
    const SimJobResult& r = Run();
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].failure.mask, 1u << 1);
    EXPECT_TRUE(Logged("Bad block Table overflow : 11 bad blocks on DUT2 ")) << testing::PrintToString(r.eventLog);
    EXPECT_EQ(r.sockets[2].blocksProgrammed, 0u);
    BadBlocks(3, {});

    struct Case {
        s32 size, mask;
        std::string message;
    };
    const Case cases[] = {
        {20, 13, "Bit Mask Table Size too small"}, // ceil(106 / 8) = 14
        {200, 16, "RBA area exceeds device size."},
        {-1, 16, "RBA area exceeds device size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Option("Bad Block Table Size", c.size);
        Option("Bit Mask Table Size", c.mask);
        const SimJobResult& e = Run();
        ASSERT_FALSE(e.errors.empty());
        EXPECT_EQ(e.errors.front().report.code, 553u);
        EXPECT_EQ(e.errors.front().report.message, c.message);
        EXPECT_EQ(e.PhaseName(e.errors.front().op), "initialize");
    }
}

// ---- 174 ----------------------------------------------------------------------------------

class HalveticJobTest : public TopTableJobTest
{
protected:
    static constexpr u32 kMaxBad = 20;
    // T(k) = 103 + k; the replacement area from 103.
    void Start174(u32 busWidth = 8)
    {
        Start(174, busWidth);
        Option("BB: max allowed", kMaxBad);
    }
    // The table page as served: BBT or BBM content, page 0 marks, codes.
    Bytes TablePage(u32 k, u32 page, const Bytes& content, bool x16) const
    {
        Bytes p(PageBytes(), 0xFF);
        if (page == 0) {
            std::copy(content.begin(), content.end(), p.begin());
            static const char* kMarkers[] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};
            p[2048 + 1] = 0x00;
            std::copy(kMarkers[k], kMarkers[k] + 4, p.end() - 4);
        }
        if (page == 0) {
            if (!x16) {
                for (u32 i = 0; i < 4; ++i) {
                    const Bytes e = RefHamming3(&p[512 * i], 1);
                    std::copy(e.begin(), e.end(), p.begin() + 2048 + 40 + 3 * i);
                }
            } else {
                for (u32 j = 0; j < 4; j += 2) {
                    const Bytes e0 = RefHamming3(&p[512 * j], 2), e1 = RefHamming3(&p[512 * (j + 1)], 2);
                    const Bytes order = {e0[1], e0[0], e1[0], e0[2], e1[2], e1[1]};
                    std::copy(order.begin(), order.end(), p.begin() + 2048 + 40 + 3 * j);
                }
            }
        }
        return p;
    }
};

TEST_F(HalveticJobTest, TablesAndReplacements)
{
    BadBlocks(1, {5});
    BadBlocks(3, {127});
    Start174();
    ASSERT_TRUE(Run().Passed());
    // socket 1: 5 -> 103 (entry 0 of the area), BBM entry 5 = 0, BBT byte 1 = F3
    ExpectBlock(1, 103, 5);
    EXPECT_FALSE(Touched(1, 5));
    Bytes bbt(2048, 0xFF), bbm(2048, 0xFF);
    bbt[1] = 0xF3;
    bbm[10] = 0x00, bbm[11] = 0x00;
    for (u32 k = 0; k < 5; ++k)
        for (u32 p = 0; p < kPages; ++p) {
            ExpectPage(1, 127 - k, p, TablePage(k, p, k >= 3 ? bbm : bbt, false));
            ExpectPage(2, 127 - k, p, TablePage(k, p, Bytes(2048, 0xFF), false));
            Bytes bbt3(2048, 0xFF);
            bbt3[31] = 0x3F; // block 127
            ExpectPage(3, 126 - k, p, TablePage(k, p, k >= 3 ? Bytes(2048, 0xFF) : bbt3, false));
        }
    const Bytes t1 = Device(1).PageGet(126, 0);
    EXPECT_EQ(std::string(t1.end() - 4, t1.end()), "bB0t");
    EXPECT_EQ(t1[2049], 0x00);
    ExpectBlock(2, 5, 5);
    ExpectBlock(2, 102, 102);
}

TEST_F(HalveticJobTest, MaximumBadBlocksStayBelowTheTables)
{
    // 20 bad blocks: 12 user blocks and 8 in the area; the replacements and the five
    // tables still fit the 25 blocks from 103.
    Blocks bad;
    for (u32 b = 10; b < 22; ++b)
        bad.push_back(b);
    for (u32 b = 103; b < 111; ++b)
        bad.push_back(b);
    BadBlocks(2, bad);
    Start174();
    ASSERT_TRUE(Run().Passed());
    for (u32 j = 0; j < 12; ++j)
        ExpectBlock(2, 111 + j, 10 + j);
    for (u32 k = 0; k < 5; ++k)
        EXPECT_EQ(Device(2).PageGet(127 - k, 0)[2049], 0x00) << k;
}

// On a 16-bit bus table page 0's spare byte 1 lies in the mark word: with mark masks 2
// (code 5, the word's high byte) the pages pass the data's mark check; with masks 1
// (code 3, the low byte) they do not.
TEST_F(HalveticJobTest, SixteenBitTablesAndMarks)
{
    BadBlocks(1, {5});
    Start174(16);
    Option("Special BB Mark Valid", 1);
    Option("Bad Block Marker Offset", 0);
    Option("Bad Block Mark Masks", 1);
    const SimJobResult& refused = Run();
    ASSERT_FALSE(refused.Passed());
    EXPECT_TRUE(Logged("Datafile has invalid bad block mark: blk=103, page=0"));

    Option("Bad Block Mark Masks", 2);
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed()) << testing::PrintToString(r.eventLog);
    Bytes bbt(2048, 0xFF), bbm(2048, 0xFF);
    bbt[0] = 0xF3; // bus word 0, bits 10 and 11
    bbm[10] = 0x00, bbm[11] = 0x00;
    for (u32 k = 0; k < 5; ++k)
        ExpectPage(1, 127 - k, 0, TablePage(k, 0, k >= 3 ? bbm : bbt, true));
    ExpectBlock(1, 103, 5);
}

} // namespace
