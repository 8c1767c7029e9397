// Scheme 307 end to end: image block 0 in device block 0 with each socket's bad-block
// byte map and 13-byte sector codes in its first pages, blocks 1 to 4 left out, the data
// skipped from block 5 on, and the sockets that cannot take the layout.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ecc_reference.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;
using Blocks = std::vector<u32>;

// g(x) of t = 8 over GF(2^13) as written, the coefficient of x^0 first.
const char kGen8[] =
    "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010"
    "011111101010001";

// The 13-byte code bit by bit: message LSB first, code bit i = x^(103 - i), LSB first.
Bytes RefCode(const u8* data, size_t n)
{
    std::vector<s32> g;
    for (const char* p = kGen8; *p; ++p)
        g.push_back(*p == '1');
    std::vector<int> bits;
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 8; ++k)
            bits.push_back((data[i] >> k) & 1);
    const std::vector<int> rem = ecc_ref::Remainder(bits, g.data(), 104);
    Bytes code(13, 0);
    for (int i = 0; i < 104; ++i)
        code[i / 8] = static_cast<u8>(code[i / 8] | (rem[103 - i] << (i % 8)));
    return code;
}

class Block0BbtJobTest : public JobTest
{
protected:
    void Start(u32 imageBlocks, s32 maxBad = 40)
    {
        Scheme(307);
        Option("BB: max allowed", maxBad);
        SetImage(PatternImage(imageBlocks));
        Select({{0, imageBlocks - 1}});
    }

    // Page `page` of block 0 as the map pages lay it: the image page with the map of a
    // socket whose bad blocks are `bad` over its logical data, then the sector codes.
    Bytes MapPage(u32 page, u32 blocks, const Blocks& bad) const
    {
        Bytes out = ImagePage(0, page);
        const u32 main = MainBytes(), sectors = main / 512;
        Bytes logical(main);
        for (u32 j = 0; j < sectors; ++j)
            std::copy_n(&out[12 + 525 * j], 512, &logical[512 * j]);
        std::vector<u8> map(blocks, 0xFF);
        for (u32 b : bad)
            map[b] = 0xA5;
        if (page == 0) {
            const u32 n = static_cast<u32>(bad.size());
            for (int k = 0; k < 4; ++k)
                logical[24 + k] = static_cast<u8>(n >> (8 * k));
            std::copy_n(map.begin(), std::min(blocks, main - 28), &logical[28]);
        } else if (page * main - 28 < blocks) {
            const u32 first = page * main - 28;
            std::copy_n(map.begin() + first, std::min(main, blocks - first), logical.begin());
        }
        for (u32 j = 0; j < sectors; ++j)
            std::copy_n(&logical[512 * j], 512, &out[12 + 525 * j]);
        for (u32 j = 0; j < sectors; ++j) {
            const u32 from = j == 0 ? 0 : 12 + 525 * j, bytes = j == 0 ? 524 : 512;
            const Bytes code = RefCode(&out[from], bytes);
            std::copy(code.begin(), code.end(), &out[from + bytes]);
        }
        return out;
    }

    // layout[d] for a socket: block 0 map pages aside, image block 0 on 0, blocks 1..4
    // erased, image blocks 1.. skipped from block 5.
    std::vector<int> Layout(u32 blocks, u32 imageBlocks, const Blocks& bad) const
    {
        std::vector<int> layout(blocks, kErased);
        for (u32 b : bad)
            layout[b] = kBad;
        u32 d = 5;
        for (u32 k = 1; k < imageBlocks; ++k, ++d) {
            while (std::find(bad.begin(), bad.end(), d) != bad.end())
                ++d;
            layout[d] = static_cast<int>(k);
        }
        layout.resize(std::min(d, blocks));
        layout[0] = kErased; // checked page by page
        return layout;
    }

    void ExpectSocket(int socket, u32 blocks, u32 imageBlocks, const Blocks& bad, u32 mapPages)
    {
        SCOPED_TRACE(testing::Message() << "socket " << socket);
        for (u32 p = 0; p < Geometry().pagesPerBlock; ++p)
            ExpectPage(socket, 0, p, p < mapPages ? MapPage(p, blocks, bad) : ImagePage(0, p));
        std::vector<int> layout = Layout(blocks, imageBlocks, bad);
        layout.erase(layout.begin()); // from block 1 on
        for (u32 d = 1; d <= layout.size(); ++d) {
            const int want = layout[d - 1];
            if (want >= 0) {
                for (u32 p = 0; p < Geometry().pagesPerBlock; ++p)
                    EXPECT_TRUE(PageIs(socket, d, p, ImagePage(static_cast<u32>(want), p)))
                        << "device block " << d << " image block " << want;
            } else if (want == kErased) {
                EXPECT_TRUE(Device(socket).BlockErased(d)) << "device block " << d;
            }
        }
    }
};

TEST_F(Block0BbtJobTest, ModuleDeviceMapOverTwoPages)
{
    const Blocks bad1 = {5, 700};
    BadBlocks(1, bad1);
    Start(4);
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed());
    const Bytes page0 = Device(1).PageGet(0, 0);
    // logical 24..27 is page byte 36..39; logical 33 and 728 are bytes 45 and 753
    EXPECT_EQ(Bytes(page0.begin() + 36, page0.begin() + 40), (Bytes{2, 0, 0, 0}));
    EXPECT_EQ(page0[45], 0xA5);
    EXPECT_EQ(page0[753], 0xA5);
    EXPECT_EQ(page0[44], 0xFF);
    ExpectSocket(1, 2048, 4, bad1, 2);
    for (int socket = 2; socket <= 4; ++socket)
        ExpectSocket(socket, 2048, 4, {}, 2);
    EXPECT_TRUE(PageIs(1, 6, 0, ImagePage(1, 0))) << "image block 1 on device block 6";
    EXPECT_TRUE(PageIs(2, 5, 0, ImagePage(1, 0))) << "image block 1 on device block 5";
}

TEST_F(Block0BbtJobTest, SmallDeviceOneMapPage)
{
    UseDevice(JobDevice::Make(1024, 4));
    Start(3);
    ASSERT_TRUE(Run().Passed());
    for (int socket = 1; socket <= 4; ++socket)
        ExpectSocket(socket, 1024, 3, {}, 1);
    EXPECT_TRUE(PageIs(3, 5, 0, ImagePage(1, 0)));
}

TEST_F(Block0BbtJobTest, SocketsWithoutBlocksOneToFourFailTogether)
{
    UseDevice(JobDevice::Make(64, 4));
    BadBlocks(2, {1, 2, 3, 4});
    BadBlocks(3, {1, 2, 3, 4, 9});
    BadBlocks(4, {1, 2, 4});
    Start(3);
    const SimJobResult& r = Run();
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(static_cast<int>(r.failures[0].failure.op), 6);
    EXPECT_EQ(r.failures[0].failure.mask, 0x6); // host sockets 2 and 3 (indexes 2 and 1)
    EXPECT_EQ(r.PhaseName(r.failures[0].op), "powerup");
    EXPECT_TRUE(r.sockets[1].failed && r.sockets[2].failed);
    EXPECT_FALSE(r.sockets[0].failed || r.sockets[3].failed);
    ExpectSocket(1, 64, 3, {}, 1);
    ExpectSocket(4, 64, 3, {1, 2, 4}, 1);
}

// Blocks 1..4 hold no data: with M - 3 bad blocks from block 5 on the last data block
// would pass the device end. That socket fails at power-up; no error 40 in the program.
TEST_F(Block0BbtJobTest, LayoutPastTheDeviceEndFailsTheSocket)
{
    UseDevice(JobDevice::Make(64, 4));
    const Blocks bad2 = {10, 11, 12, 13, 14}, bad3 = {10, 11, 12, 13};
    BadBlocks(2, bad2);
    BadBlocks(3, bad3);
    Start(56, 8); // 64 - 8 data blocks
    const SimJobResult& r = Run();
    EXPECT_FALSE(Reported(40));
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].failure.mask, 0x4);
    EXPECT_TRUE(r.sockets[1].failed);
    const std::string line = "To many bad blocks on Skt2, need:65 blocks";
    EXPECT_NE(std::find(r.eventLog.begin(), r.eventLog.end(), line), r.eventLog.end())
        << ::testing::PrintToString(r.eventLog);
    EXPECT_EQ(r.sockets[1].blocksProgrammed, 0u);
    ExpectSocket(3, 64, 56, bad3, 1);
    ExpectSocket(1, 64, 56, {}, 1);
}

TEST_F(Block0BbtJobTest, PageTooShortForTheSectorsIsRefused)
{
    UseDevice(JobDevice::Make(64, 4, 2048, 32));
    Start(2);
    const SimJobResult& r = Run();
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.PhaseName(r.errors.front().op), "initialize");
    EXPECT_EQ(r.errors.front().report.code, 553u);
    EXPECT_EQ(r.errors.front().report.message, "Page of 2080 bytes cannot hold the block 0 map sectors");
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_EQ(r.sockets[socket - 1].blocksProgrammed, 0u);
}

} // namespace
