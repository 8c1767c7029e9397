// The FlashFX 3.0 schemes with the pair walk end to end: TI boot images in padded regions
// in front of a file-system region (141), and the block-map pages with their 6-byte sector
// codes in the spare area (142).
#include <algorithm>
#include <map>

#include "case_name.h"
#include "ecc_reference.h"
#include "job_fixture.h"

namespace {

// Last block of the 2048-block device that the tests use unless they choose another. Map entry n
// describes block kTop - n, so entry 0 is block 2047 and entry 2 is block 2045.
constexpr u32 kTop = 2047;

// Shared base for both schemes: it runs the job, searches the log, and builds the map page a
// socket should hold, so a test only states which entries differ.
class FfxPairJobTest : public JobTest
{
protected:
    const SimJobResult& RunJob()
    {
        return Run({SimJobOp::PowerUp, SimJobOp::Erase, SimJobOp::Program, SimJobOp::Verify, SimJobOp::PowerDown});
    }
    // The event log splits long lines: the text is looked for across them.
    bool Logged(const std::string& text)
    {
        // Lines are joined without a separator, so a text cut in two by the log still matches. A
        // match may therefore also span two unrelated entries, which is why the expected texts
        // should stay distinctive.
        std::string all;
        for (const std::string& line : LastJob().Result().eventLog)
            all += line;
        return all.find(text) != std::string::npos;
    }
    // Bytes from up to but not including to, taken from page 0 of the block. It allows a check
    // against literal values that does not go through Bmp.
    std::vector<u8> Bytes(int socket, u32 block, u32 from, u32 to)
    {
        const std::vector<u8> page = Device(socket).PageGet(block, 0);
        return std::vector<u8>(page.begin() + from, page.begin() + to);
    }
    static std::vector<u8> Le(u32 v)
    {
        return {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16), static_cast<u8>(v >> 24)};
    }
    // A block-map page: the 32 header bytes, copy flag set for copy 1, the given entries,
    // every other byte 0xFF.
    std::vector<u8> Bmp(const std::vector<u8>& head, u32 copy, const std::map<u32, u32>& entries) const
    {
        // Starting from 0xFF means entries not listed, and the whole spare area, are expected to
        // be erased.
        std::vector<u8> page(PageBytes(), 0xFF);
        std::copy(head.begin(), head.end(), page.begin());
        // Bytes 14 and 15 are 0x00 in both header tables, so this is the one difference between
        // the two copies.
        if (copy)
            page[14] = page[15] = 0xFF;
        // Entries are 4 bytes each, low byte first, behind the 32-byte header: entry 2 with value
        // 35 gives 23 00 00 00 at bytes 40 to 43.
        for (const auto& e : entries)
            for (u32 i = 0; i < 4; ++i)
                page[32 + 4 * e.first + i] = static_cast<u8>(e.second >> (8 * i));
        return page;
    }
};

// ---- 141 -----------------------------------------------------------------------------------

class TiXlJobTest : public FfxPairJobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        Scheme(141);
        SetImage(PatternImage(202));
        // The selection touches the edges of each region: 51 and 53 lie on either side of padding
        // block 52, 108 is the last block of image 2, and 165 is the first of the file system.
        Select({{0, 0}, {9, 11}, {51, 54}, {108, 108}, {165, 166}, {200, 201}});
    }
    // 2048 blocks from 165 on: R = 44, 1839 blocks, 128 KB blocks (0 plus parity).
    const std::vector<u8> m_head = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C, 0x2F, 0x07, 0x00,
                                    0x80, 0x00, 0x80, 0x00, 0x00, 0x2F, 0x07, 0x00, 0x80, 0x00, 0x80,
                                    0x00, 0x08, 0xFF, 0xFF, 0x2C, 0x00, 0x2C, 0x00, 0xFF, 0xFF};
};

TEST_F(TiXlJobTest, DefaultRegionsWithoutBadBlocks)
{
    ASSERT_TRUE(RunJob().Passed());
    // Without bad blocks the top pair, 2046 and 2047, takes the two map copies, and entries 0 and
    // 1 mark those blocks with 0x7FFFFFFF.
    const std::map<u32, u32> copies = {{0, 0x7FFFFFFF}, {1, 0x7FFFFFFF}};
    for (int socket = 1; socket <= 4; ++socket) {
        ExpectPage(socket, 2046, 0, Bmp(m_head, 0, copies));
        ExpectPage(socket, 2047, 0, Bmp(m_head, 1, copies));
        ExpectPage(socket, 2047, 1, std::vector<u8>(PageBytes(), 0xFF));
        for (u32 b : {0u, 11u, 51u, 53u, 54u, 108u, 165u, 200u})
            ExpectPage(socket, b, 3, ImagePage(b, 3));
        // padding after each image is never programmed
        EXPECT_TRUE(Device(socket).BlockErased(52));
        EXPECT_TRUE(Device(socket).BlockErased(109));
    }
    // 52 blocks from 0 end at block 51, and 56 blocks from 53 end at block 108. Blocks 52 and 109
    // checked above are thus the first padding block of each image.
    EXPECT_TRUE(Logged("1st ptn, start at blk #0, total #52 blks"));
    EXPECT_TRUE(Logged("2nd ptn, start at blk #53, total #56 blks"));
    EXPECT_TRUE(Logged("FFX ptn, start at blk #165"));
}

TEST_F(TiXlJobTest, BadBlocksInEachRegion)
{
    BadBlocks(1, {10});   // image 1 shifts into its padding
    BadBlocks(2, {200});  // file-system block replaced from the top
    BadBlocks(3, {2046}); // the good top block is given up with it
    BadBlocks(4, {53});   // counts for image 1; image 2 starts one block later
    ASSERT_TRUE(RunJob().Passed());

    // Image 1 skips block 10, so image block 10 lands in 11 and 51 lands in padding block 52.
    // Image 2 still starts at 53, because the padding absorbed the shift.
    ExpectLayout(1, {0, kErased, kErased, kErased, kErased, kErased, kErased, kErased, kErased, 9, kBad, 10, 11});
    ExpectPage(1, 52, 0, ImagePage(51, 0));
    ExpectPage(1, 53, 0, ImagePage(53, 0));

    // Entries count blocks from the start of the file system: bad block 200 is stored as 200 - 165
    // = 35. Entry 2 holds it, so block 2045 is the replacement, while block 201 stays in place.
    std::map<u32, u32> e = {{0, 0x7FFFFFFF}, {1, 0x7FFFFFFF}, {2, 35}};
    ExpectPage(2, 2046, 0, Bmp(m_head, 0, e));
    ExpectPage(2, 2047, 0, Bmp(m_head, 1, e));
    EXPECT_EQ(Bytes(2, 2046, 40, 44), (std::vector<u8>{0x23, 0x00, 0x00, 0x00}));
    ExpectPage(2, 2045, 7, ImagePage(200, 7));
    ExpectPage(2, 201, 7, ImagePage(201, 7));

    // The two map copies need neighbouring good blocks. With 2046 bad, 2047 has no partner, so
    // entries 0 and 1 both become 0x7FFFFFFE and the copies move down to 2044 and 2045.
    e = {{0, 0x7FFFFFFE}, {1, 0x7FFFFFFE}, {2, 0x7FFFFFFF}, {3, 0x7FFFFFFF}};
    ExpectPage(3, 2044, 0, Bmp(m_head, 0, e));
    ExpectPage(3, 2045, 0, Bmp(m_head, 1, e));
    EXPECT_EQ(Bytes(3, 2044, 32, 40), (std::vector<u8>{0xFE, 0xFF, 0xFF, 0x7F, 0xFE, 0xFF, 0xFF, 0x7F}));
    EXPECT_TRUE(Device(3).BlockErased(kTop));

    // Image 1 is unshifted, but image 2 moves as a whole: 53 to 54, 54 to 55 and its last block,
    // 108, into padding block 109.
    ExpectPage(4, 51, 0, ImagePage(51, 0));
    ExpectPage(4, 54, 0, ImagePage(53, 0));
    ExpectPage(4, 55, 0, ImagePage(54, 0));
    ExpectPage(4, 109, 0, ImagePage(108, 0));
}

TEST_F(TiXlJobTest, TooManyBadBlocksForAPadding)
{
    // 53 + 111 = 164, so image 2 ends at block 163 and only block 164 is left before the file
    // system. Image 1 also has a single padding block, 52, so two bad blocks are too many for
    // either.
    Option("TI Partition: 2nd Image Code Size (blocks)", 111); // one block of padding
    BadBlocks(4, {10, 20});  // socket index 0, "DUT4"
    BadBlocks(1, {5, 53});   // 53 counts for image 1
    BadBlocks(2, {100, 165}); // 165 counts for image 2
    BadBlocks(3, {60});
    Select({{0, 0}, {59, 61}, {165, 165}});
    const SimJobResult& r = RunJob();
    EXPECT_TRUE(r.sockets[3].failed);
    EXPECT_TRUE(r.sockets[0].failed);
    EXPECT_TRUE(r.sockets[1].failed);
    EXPECT_FALSE(r.sockets[2].failed);
    EXPECT_TRUE(Logged("There are too many bad blocks in Image 1 on the device need:2 blocks of padding on DUT4 "));
    EXPECT_TRUE(Logged("There are too many bad blocks in Image 1 on the device need:2 blocks of padding on DUT1 "));
    EXPECT_TRUE(Logged("There are too many bad blocks in Image 2 on the device need:2 blocks of padding on DUT2 "));
    // One bad block still fits: image block 60 moves to 61, and the file system keeps its start at
    // 165.
    ExpectPage(3, 61, 0, ImagePage(60, 0));
    ExpectPage(3, 165, 0, ImagePage(165, 0));
}

// Blocks before image 1 form a region with no padding, so a single bad block there fails the
// socket.
TEST_F(TiXlJobTest, LeadingRegionMayNotReachImageOne)
{
    // Image 1 now covers blocks 2 to 51, which leaves blocks 0 and 1 as the leading region and 52
    // as padding.
    Option("TI Parition: 1st Image Start Block", 2);
    Option("TI Partition: 1st Image Code Size (blocks)", 50);
    BadBlocks(1, {1});
    BadBlocks(2, {2});
    Select({{0, 3}});
    const SimJobResult& r = RunJob();
    EXPECT_TRUE(r.sockets[0].failed);
    EXPECT_FALSE(r.sockets[1].failed);
    EXPECT_TRUE(Logged("There are too many bad blocks in Image 1 on the device need:1 blocks of padding on DUT1 "));
    ExpectPage(2, 0, 0, ImagePage(0, 0));
    // Bad block 2 is charged to image 1, not to the region before it, so image block 2 moves to 3
    // and the socket passes.
    ExpectPage(2, 3, 0, ImagePage(2, 0));
}

struct RegionCase {
    const char* name;
    std::map<std::string, s32> options;
};

class TiXlRegionTest : public TiXlJobTest, public ::testing::WithParamInterface<RegionCase>
{
};

// An impossible region layout must stop the job with report 553 before a map copy reaches block
// 2047 on any socket.
TEST_P(TiXlRegionTest, BadRegionsAreRefused)
{
    for (const auto& o : GetParam().options)
        Option(o.first, o.second);
    const SimJobResult& r = RunJob();
    EXPECT_FALSE(r.Passed());
    EXPECT_TRUE(Reported(553));
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_TRUE(Device(socket).BlockErased(2047)) << socket;
}

// Each case changes one option and leaves the other regions at their defaults. Start 2048 is one
// past the last block, and 170 lies behind the file system's start at 165. Size 54 makes image 1
// reach block 53, and size 113 makes image 2 reach 165, each overlapping by exactly one block.
INSTANTIATE_TEST_SUITE_P(
    Options, TiXlRegionTest,
    ::testing::Values(RegionCase{"FsStartAtDeviceEnd", {{"TI Partition: FS Image Start Block", 2048}}},
                      RegionCase{"OutOfOrder", {{"TI Partition: 2nd Image Start Block", 170}}},
                      RegionCase{"ImageOneOverlapsImageTwo", {{"TI Partition: 1st Image Code Size (blocks)", 54}}},
                      RegionCase{"ImageTwoOverlapsFs", {{"TI Partition: 2nd Image Code Size (blocks)", 113}}}),
    CaseName());

// ---- 142 -----------------------------------------------------------------------------------

class MvEccJobTest : public FfxPairJobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        Scheme(142);
        SetImage(PatternImage(101));
        Select({{0, 1}, {100, 100}});
    }
    // 2048 blocks, 48 reserved, 128 KB blocks
    const std::vector<u8> m_head = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C, 0xD0, 0x07, 0x00,
                                    0x80, 0x11, 0x80, 0x00, 0x00, 0xD0, 0x07, 0x00, 0x80, 0x11, 0x80,
                                    0x00, 0x08, 0xFF, 0xFF, 0x30, 0x80, 0x30, 0x80, 0xFF, 0xFF};
    // The page with the six code bytes of every sector at spare 40 + 6j, computed over the
    // main bytes as the device holds them; on 16-bit devices each pair exchanged.
    std::vector<u8> WithCodes(std::vector<u8> page) const
    {
        // The page is a copy, and its main bytes must be final before this call, since the codes
        // are computed from them. Apply it after Bmp, never before.
        const u32 type = WordBytes();
        for (u32 j = 0; j < MainBytes() / 512; ++j) {
            u8 ecc[6];
            ecc_ref::Monahans6(page.data() + 512 * j, ecc, static_cast<int>(type));
            // With 2-byte words, i ^ 1 reads the code bytes in the order 1, 0, 3, 2, 5, 4. A
            // 2048-byte page has four sectors, so the codes fill spare bytes 40 to 63.
            for (u32 i = 0; i < 6; ++i)
                page[MainBytes() + 40 + 6 * j + i] = ecc[type == 2 ? i ^ 1u : i];
        }
        return page;
    }
};

TEST_F(MvEccJobTest, PairWalkReplacementsAndSpareCodes)
{
    BadBlocks(1, {100, kTop});
    // every other reserved block bad: the pair walk gives the good ones up and block 100
    // would be handed a user block
    std::vector<u32> even = {100};
    // 23 bad blocks, which together with block 100 make the 24 named in the message. Only 2001 and
    // 2000 remain as a good pair for the map copies, so the next candidate for block 100 would be
    // 1999, below the 48 reserved blocks.
    for (u32 b = 2002; b <= 2046; b += 2)
        even.push_back(b);
    BadBlocks(3, even);
    const SimJobResult& r = RunJob();
    EXPECT_FALSE(r.sockets[0].failed);
    EXPECT_FALSE(r.sockets[1].failed);
    EXPECT_TRUE(r.sockets[2].failed);
    // The text gives DUT2 for socket 3, whereas the messages checked for scheme 141 carry the
    // socket's own number.
    EXPECT_TRUE(Logged("Reserved block array too small, need:24 blocks on DUT2 "));

    // Only block 2047 is given up here, because 2046 and 2045 still form a good pair. Entry 3
    // makes block 2044 the replacement for block 100 (0x64), and this scheme stores the number
    // with bit 31 set.
    std::map<u32, u32> e = {{0, 0x7FFFFFFE}, {1, 0x7FFFFFFF}, {2, 0x7FFFFFFF}, {3, 0x80000064}};
    ExpectPage(1, 2045, 0, WithCodes(Bmp(m_head, 0, e)));
    ExpectPage(1, 2046, 0, WithCodes(Bmp(m_head, 1, e)));
    EXPECT_EQ(Bytes(1, 2045, 32, 48), (std::vector<u8>{0xFE, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF,
                                                       0xFF, 0x7F, 0x64, 0x00, 0x00, 0x80}));
    ExpectPage(1, 2044, 9, ImagePage(100, 9));
    ExpectPage(1, 2045, 1, std::vector<u8>(PageBytes(), 0xFF));

    e = {{0, 0x7FFFFFFF}, {1, 0x7FFFFFFF}};
    const std::vector<u8> copy0 = WithCodes(Bmp(m_head, 0, e));
    ExpectPage(2, 2046, 0, copy0);
    ExpectPage(2, 2047, 0, WithCodes(Bmp(m_head, 1, e)));
    ExpectPage(2, 100, 9, ImagePage(100, 9));
    // four codes at 40..63, every other spare byte 0xFF
    const std::vector<u8> got = Device(2).PageGet(2046, 0);
    // Checked without the reference code, so codes left unwritten would show even if the expected
    // page were built wrongly.
    EXPECT_NE(std::vector<u8>(got.begin() + MainBytes() + 40, got.end()), std::vector<u8>(24, 0xFF));
    EXPECT_EQ(std::vector<u8>(got.begin() + MainBytes(), got.begin() + MainBytes() + 40), std::vector<u8>(40, 0xFF));
    // The range starts at 1999 to prove that the user block just below the reserve was not taken
    // as a replacement.
    for (u32 b = 1999; b <= kTop; ++b)
        EXPECT_TRUE(Device(3).BlockErased(b) || Device(3).FactoryBad(b)) << b;
}

TEST_F(MvEccJobTest, SixteenBitCodesInPairOrder)
{
    // 1024 blocks of 1024 + 32 words: 24 reserved, 128 KB blocks
    UseDevice(JobDevice::Make(1024, 64, 1024, 32, 16));
    SetImage(PatternImage(2));
    Select({{0, 1}});
    ASSERT_TRUE(RunJob().Passed());
    std::vector<u8> page(PageBytes(), 0xFF);
    // The 8-bit header layout with the bytes of each pair exchanged: 03 E8 is 1000, the 1024
    // blocks less 24 reserved, and 80 18 is 24 with bit 15 set.
    const u8 head[32] = {0xC0, 0xDB, 0x77, 0x95, 0x5C, 0x7A, 0x2C, 0xF7, 0x03, 0xE8, 0x80, 0x00, 0x80, 0x11, 0x00, 0x00,
                         0x03, 0xE8, 0x80, 0x00, 0x80, 0x11, 0x08, 0x00, 0xFF, 0xFF, 0x80, 0x18, 0x80, 0x18, 0xFF, 0xFF};
    std::copy(head, head + 32, page.begin());
    // Entries 0 and 1, both 0x7FFFFFFF: FF FF FF 7F becomes FF FF 7F FF once each pair is
    // exchanged.
    const u8 copies[8] = {0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF};
    std::copy(copies, copies + 8, page.begin() + 32);
    for (int socket = 1; socket <= 4; ++socket)
        ExpectPage(socket, 1022, 0, WithCodes(page));
}

TEST_F(MvEccJobTest, SpareTooSmallForTheCodes)
{
    // A 512-byte page has one sector, whose code would need spare bytes 40 to 45, but the spare
    // area has only 16 bytes.
    UseDevice(JobDevice::Make(256, 32, 512, 16, 8));
    SetImage(PatternImage(2));
    Select({{0, 1}});
    EXPECT_FALSE(RunJob().Passed());
    EXPECT_TRUE(Reported(553));
    // Block 254 is the lower block of the top pair on this 256-block device, where copy 0 would
    // go.
    EXPECT_TRUE(Device(1).BlockErased(254));
}

} // namespace
