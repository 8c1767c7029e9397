// Schemes 11, 16 and 214 end to end: blocks kept in place, bad ones replaced from a
// reserved area at the top, and the map pages each writes where its file system reads
// them.
#include <algorithm>
#include <string>
#include <vector>

#include "badblock/Hamming3.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;
using Blocks = std::vector<u32>;

// Copies n bytes starting at from. The range isn't checked, so from + n must not exceed the size
// of b.
Bytes Slice(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

// Shared set-up and checks for the three schemes. A test marks bad blocks per socket, calls Start,
// runs the job, then compares device pages with image pages and searches the operation and event
// logs.
class ReserveMapJobTest : public JobTest
{
protected:
    // maxBad is also the size of the reserved area at the top: 20 of 1024 blocks puts its start at
    // 1004. The selected range includes both ends, so selected = 12 means blocks 0 to 11.
    void Start(u32 scheme, const JobDevice& device, u32 maxBad, u32 imageBlocks, u32 selected)
    {
        UseDevice(device);
        Scheme(scheme);
        Option("BB: max allowed", static_cast<s32>(maxBad));
        SetImage(PatternImage(imageBlocks));
        Select({{0, selected - 1}});
    }
    // Device and image block are separate arguments because a replaced block sits elsewhere. The
    // ASSERT leaves only this helper at the first wrong page, and the calling test continues.
    void ExpectBlock(int socket, u32 device, u32 image)
    {
        for (u32 p = 0; p < Geometry().pagesPerBlock; ++p)
            ASSERT_TRUE(PageIs(socket, device, p, ImagePage(image, p))) << "image block " << image;
    }
    // Only 'P' and 'E' entries of the operation log count, so a block that shows up with other
    // kinds is still untouched.
    bool Touched(int socket, u32 block)
    {
        for (const SimNandOp& op : Device(socket).OpLog())
            if ((op.kind == 'P' || op.kind == 'E') && op.block == block)
                return true;
        return false;
    }
    // The pieces are joined with newlines, so a text without a newline is found only if it lies
    // within a single piece.
    bool Logged(const std::string& text)
    {
        std::string all;
        for (const std::string& piece : LastJob().Result().eventLog)
            all += piece + "\n";
        return all.find(text) != std::string::npos;
    }
};

// ---- 11 -----------------------------------------------------------------------------------

TEST_F(ReserveMapJobTest, FsPairsBehindTheImagesFirstBytes)
{
    // pairs are the expected bytes as 16-bit values, low byte first: a bad block, then its
    // replacement. moved lists image block and new device block for those pairs that carry image
    // data.
    struct Case {
        Blocks bad;
        Bytes pairs;
        std::vector<std::pair<u32, u32>> moved;
    };
    // Bad blocks below the reserve are served first, then those inside it, and bad targets are
    // skipped. In the first case 7 goes to 1004 (0x03EC), 1005 is itself bad and so is passed
    // over, and 1005 pairs with 1006. In the third, 0x0123 is block 291, beyond the 12 image
    // blocks, so a pair is written but no data moves.
    const Case cases[] = {
        {{7, 1005}, {0x07, 0x00, 0xEC, 0x03, 0xED, 0x03, 0xEE, 0x03}, {{7, 1004}}},
        {{7, 9, 1004}, {0x07, 0x00, 0xED, 0x03, 0x09, 0x00, 0xEE, 0x03, 0xEC, 0x03, 0xEF, 0x03}, {{7, 1005}, {9, 1006}}},
        {{0x0123}, {0x23, 0x01, 0xEC, 0x03}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad[0]);
        BadBlocks(1, c.bad);
        Start(11, JobDevice::Make(1024, 2), 20, 12, 12);
        ASSERT_TRUE(Run().Passed());
        Bytes page0 = ImagePage(0, 0);
        // Only the first 8 bytes of the image's page 0 survive. The rest is erased and the pairs
        // go in from byte 8, so socket 2, which has no pairs, gets the plain version.
        std::fill(page0.begin() + 8, page0.end(), 0xFF);
        Bytes clean = page0;
        std::copy(c.pairs.begin(), c.pairs.end(), page0.begin() + 8);
        ExpectPage(1, 0, 0, page0);
        ExpectPage(2, 0, 0, clean);
        ExpectPage(1, 0, 1, ImagePage(0, 1));
        for (const auto& m : c.moved) {
            ExpectBlock(1, m.second, m.first);
            ExpectBlock(2, m.first, m.first);
        }
        EXPECT_TRUE(Logged("m_usRBAStartNo=1004, m_usRBABlkAmount=20"));
        EXPECT_TRUE(Logged("m_usUBAStartNo=0"));
        EXPECT_TRUE(Logged("No image page get."));
        BadBlocks(1, {});
    }
}

TEST_F(ReserveMapJobTest, FsSixteenBitPairsFollowTheByteOrderOption)
{
    for (int option : {0, 1}) {
        SCOPED_TRACE(option);
        BadBlocks(3, {5});
        // 64 blocks with 8 reserved start the reserve at 56, which is 0x38. Block 5 therefore
        // gives the pair 5, 56: high byte first with option 0, low byte first with option 1.
        Start(11, JobDevice::Make(64, 2, 1024, 32, 16), 8, 8, 8);
        JobOption(8, option);
        ASSERT_TRUE(Run().Passed());
        const Bytes p = Device(3).PageGet(0, 0);
        EXPECT_EQ(Slice(p, 8, 4), option == 0 ? (Bytes{0x00, 0x05, 0x00, 0x38}) : (Bytes{0x05, 0x00, 0x38, 0x00}));
        EXPECT_EQ(p[12], 0xFF);
        ExpectBlock(3, 56, 5);
    }
}

TEST_F(ReserveMapJobTest, FsReplacementsPastTheDeviceEndFailTheSocket)
{
    // 1004 plus blocks 10 to 28 make 20 bad blocks, but with 1004 bad the reserve has only 1005 to
    // 1023, 19 good ones. The twentieth replacement would be block 1024, past the end.
    Blocks bad = {1004};
    for (u32 b = 10; b < 29; ++b)
        bad.push_back(b);
    BadBlocks(2, bad);
    Start(11, JobDevice::Make(1024, 2), 20, 12, 12);
    const SimJobResult& r = Run();
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].failure.mask, 1u << 2);
    // The message counts sockets from 1 and the mask from bit 0, so the failing socket 2 appears
    // as bit 2 and as DUT3.
    EXPECT_TRUE(Logged("Reserved block array too small, too many bad blocks, need:20 blocks on DUT3"));
    EXPECT_EQ(r.sockets[1].blocksProgrammed, 0u);
}

// ---- 214 ----------------------------------------------------------------------------------

class HiffsMapJobTest : public ReserveMapJobTest
{
protected:
    void Start214(u32 maxBad = 20)
    {
        Start(214, JobDevice::Make(1024, 2), maxBad, 1024, 16);
        // the two map image blocks are empty in the data file
        Bytes image = Image();
        // With 20 blocks allowed, the two map blocks lie directly below the reserve: 1024 - 20 - 2
        // = 1002, and 1003. This has to follow Start, which sets a fresh pattern image.
        for (u32 b : {1002u, 1003u})
            std::fill_n(image.begin() + static_cast<size_t>(b) * BlockBytes(), BlockBytes(), 0xFF);
        SetImage(image);
    }
    // The sector with flag 1 for reserve entries `entries` (index -> 4 bytes).
    Bytes Sector(u8 flag, const std::vector<std::pair<u32, Bytes>>& entries, u32 maxBad = 20) const
    {
        // Builds the expected 512 byte sector: marker at 0, flag at 4, then 120 entries of 4 bytes
        // from byte 12 to 491, zeros up to 507 and the sum at 508.
        Bytes s(512, 0x00);
        const Bytes marker = {0x0E, 0xC7, 0xB3, 0x5D};
        std::copy(marker.begin(), marker.end(), s.begin());
        s[4] = flag;
        for (u32 i = 0; i < 120; ++i) {
            // The first maxBad + 2 entries stand for the two map blocks and the reserve, 22 by
            // default, and end in 0x00. Those beyond stay all 0xFF.
            const Bytes e = i < maxBad + 2 ? Bytes{0xFF, 0xFF, 0xFF, 0x00} : Bytes{0xFF, 0xFF, 0xFF, 0xFF};
            std::copy(e.begin(), e.end(), s.begin() + 12 + 4 * i);
        }
        for (const auto& e : entries)
            std::copy(e.second.begin(), e.second.end(), s.begin() + 12 + 4 * e.first);
        u32 sum = 0;
        // Adds the first 127 words, low byte first, wrapping at 32 bits. It must come after the
        // entries are in place, because it covers them along with the marker and the flag.
        for (u32 w = 0; w < 127; ++w)
            sum += s[4 * w] | s[4 * w + 1] << 8 | s[4 * w + 2] << 16 | static_cast<u32>(s[4 * w + 3]) << 24;
        for (int i = 0; i < 4; ++i)
            s[508 + i] = static_cast<u8>(sum >> (8 * i));
        Bytes page(PageBytes(), 0xFF);
        std::copy(s.begin(), s.end(), page.begin());
        return page;
    }
};

TEST_F(HiffsMapJobTest, MapSectorsAndReplacements)
{
    // The value expected in entries 0 and 1, which stand for the map blocks themselves.
    const Bytes fc = {0xFC, 0xFF, 0xFF, 0x00};
    BadBlocks(2, {7});
    BadBlocks(3, {7, 9, 1023});
    Start214();
    ASSERT_TRUE(Run().Passed());
    ExpectPage(1, 1002, 0, Sector(1, {{0, fc}, {1, fc}}));
    ExpectPage(1, 1003, 0, Sector(0, {{0, fc}, {1, fc}}));
    ExpectPage(1, 1002, 1, ImagePage(1002, 1));
    // Entry i describes block 1002 + i. Replacements are taken from the top down, so block 7 goes
    // to 1023 and its number appears in entry 21.
    ExpectPage(2, 1002, 0, Sector(1, {{0, fc}, {1, fc}, {21, {0x07, 0x00, 0x00, 0x00}}}));
    ExpectBlock(2, 1023, 7);
    // Here 1023 is bad too: its entry 21 gets F9 FF FF 00, and 7 and 9 move down to 1022 and 1021,
    // entries 20 and 19.
    ExpectPage(3, 1002, 0,
               Sector(1, {{0, fc}, {1, fc}, {19, {0x09, 0x00, 0x00, 0x00}}, {20, {0x07, 0x00, 0x00, 0x00}},
                          {21, {0xF9, 0xFF, 0xFF, 0x00}}}));
    ExpectBlock(3, 1022, 7);
    ExpectBlock(3, 1021, 9);
    const Bytes a = Device(1).PageGet(1002, 0), b = Device(1).PageGet(1003, 0);
    // The two sectors differ only in the flag, 1 against 0. It is the low byte of the second word,
    // so the sums differ by exactly 1.
    EXPECT_EQ(Slice(a, 508, 4)[0], static_cast<u8>(Slice(b, 508, 4)[0] + 1));
    // the replacement targets are never programmed as themselves
    EXPECT_TRUE(Device(1).BlockErased(1010));
}

TEST_F(HiffsMapJobTest, AllowedBadBlocksInBothAreasStayClearOfTheMapBlocks)
{
    Blocks bad;
    for (u32 b = 1002; b < 1012; ++b)
        bad.push_back(b);
    for (u32 b = 2; b < 12; ++b)
        bad.push_back(b);
    // The reserve blocks were added first, so sorting puts the list in ascending order.
    std::sort(bad.begin(), bad.end());
    BadBlocks(4, bad);
    Start214();
    ASSERT_TRUE(Run().Passed());
    // map blocks on 1012 and 1013; replacements 1023 down to 1014
    EXPECT_EQ(Device(4).PageGet(1012, 0)[4], 1);
    EXPECT_EQ(Device(4).PageGet(1013, 0)[4], 0);
    // Ten replacements from 1023 downwards end at 1014, directly above the second map block 1013.
    // The 20 allowed bad blocks thus just fit, with no overlap.
    ExpectBlock(4, 1023, 2);
    ExpectBlock(4, 1014, 11);
    for (u32 b = 1002; b < 1012; ++b)
        EXPECT_FALSE(Touched(4, b)) << b;
}

TEST_F(HiffsMapJobTest, TooManyAllowedBadBlocksAreRefused)
{
    // The sector has 120 entries and two belong to the map blocks, which leaves 118. 119 is the
    // first value refused, and 121 exceeds even the full entry count.
    for (u32 maxBad : {121u, 119u}) {
        SCOPED_TRACE(maxBad);
        Start214(maxBad);
        const SimJobResult& r = Run();
        ASSERT_FALSE(r.errors.empty());
        EXPECT_EQ(r.errors.front().report.code, 553u);
        EXPECT_EQ(r.errors.front().report.message, "Too many bad block allowed");
        EXPECT_TRUE(Logged("ERROR: ONLY 118 bad blocks at maximum supported!"));
    }
}

// ---- 16 -----------------------------------------------------------------------------------

class SamMsJobTest : public ReserveMapJobTest
{
protected:
    // 16-bit, 256 + 8 words, 4 pages, 512 blocks, 40 reserved: T = 471; table pages of
    // 264 units are the device pages 1..3 of the table block.
    void Start16() { Start(16, JobDevice::Make(512, 4, 256, 8, 16), 40, 472, 472); }
    // Gives the table unit of block b. Unit 0 is the count, and 8 spare units are jumped after
    // each 256 data units: block 254 is unit 255, block 255 is 264, block 510 is 519 and block 511
    // is 528, the start of the third table page.
    static u32 UnitOf(u32 b) { return b + 1 < 256 ? 1 + b : 1 + b + 8 * std::max(1u, (b + 1) / 256); }
    u16 Unit(int socket, u32 table, u32 unit)
    {
        // Page 0 of the table block holds image data, so table page 0 is device page 1. Units are
        // 16 bits, low byte first.
        const Bytes p = Device(socket).PageGet(table, 1 + unit / 264);
        const u32 at = 2 * (unit % 264);
        return static_cast<u16>(p[at] | p[at + 1] << 8);
    }
};

TEST_F(SamMsJobTest, TableBlockAndShiftedData)
{
    BadBlocks(1, {10, 510});
    Start16();
    ASSERT_TRUE(Run().Passed());
    // Unit 0 is 3 here for two bad blocks, 2 in BadTopBlockMovesTheTable for one, and 0 on socket
    // 2 with none.
    EXPECT_EQ(Unit(1, 511, 0), 3u);
    // The table takes 511, 510 is bad, so replacements start at 509: block 10 gets 509 and block
    // 510 gets 508. A good block keeps 0xFFFF.
    EXPECT_EQ(Unit(1, 511, UnitOf(10)), 509u);
    EXPECT_EQ(Unit(1, 511, UnitOf(510)), 508u);
    EXPECT_EQ(Unit(1, 511, UnitOf(9)), 0xFFFFu);
    EXPECT_EQ(Unit(2, 511, 0), 0u);
    // page 1 of the table block: count and blocks 0..254, then the spare units with the
    // image's first spare area and the page code at bytes 8..10
    const Bytes t1 = Device(1).PageGet(511, 1);
    Bytes spare = Slice(ImagePage(0, 0), 512, 16);
    Bytes code(t1.begin(), t1.begin() + 512);
    // Leaves its three bytes in the global ecc_gen, so they are copied out directly afterwards.
    make_ecc_512(code.data());
    std::copy(ecc_gen, ecc_gen + 3, spare.begin() + 8);
    EXPECT_EQ(Slice(t1, 512, 16), spare);
    EXPECT_EQ(UnitOf(254), 255u);
    EXPECT_EQ(UnitOf(255), 264u);
    // page 3 (table page 2) holds block 511 and an erased spare area
    const Bytes t3 = Device(1).PageGet(511, 3);
    EXPECT_EQ(Slice(t3, 512, 16), Bytes(16, 0xFF));
    ExpectPage(1, 511, 0, ImagePage(0, 0));
    // data shifted by one page
    for (int socket : {1, 2}) {
        // Image page 0 sits in the table block, so device page n holds image page n + 1. With 4
        // pages per block, block 0 page 3 holds image page 4, which is block 1 page 0.
        ExpectPage(socket, 0, 0, ImagePage(0, 1));
        ExpectPage(socket, 0, 3, ImagePage(1, 0));
        // Block 10 is bad on socket 1 only, so the same image page is found in 509 there and in 10
        // on socket 2.
        ExpectPage(socket, socket == 1 ? 509 : 10, 2, ImagePage(10, 3));
    }
    EXPECT_FALSE(Touched(1, 10));
}

TEST_F(SamMsJobTest, BadTopBlockMovesTheTable)
{
    BadBlocks(2, {511});
    Start16();
    ASSERT_TRUE(Run().Passed());
    // With 511 bad the table moves down to 510, and the replacement for 511 is the next block
    // below, 509.
    EXPECT_EQ(Unit(2, 510, 0), 2u);
    EXPECT_EQ(Unit(2, 510, UnitOf(511)), 509u);
    ExpectPage(2, 510, 0, ImagePage(0, 0));
}

TEST_F(SamMsJobTest, RefusedLayouts)
{
    // 8-bit pages of 512 + 16 bytes, 2 pages: one table page, far too few for 512 blocks
    Start(16, JobDevice::Make(512, 2, 512, 16), 40, 472, 472);
    // The count and 512 blocks need 513 units of 2 bytes, 1026 bytes, while the one table page has
    // 528.
    const SimJobResult& small = Run();
    ASSERT_FALSE(small.errors.empty());
    EXPECT_EQ(small.errors.front().report.message, "Bad pBFFI");
}

} // namespace
