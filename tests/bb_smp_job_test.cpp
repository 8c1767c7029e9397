// The SMP partition schemes (66, 120, 149, 215) and the MTK MTD scheme (213) end to end:
// partitions from the job's options in pages or bytes, known bad blocks per socket, a
// known image, then the bytes on each device.
#include <string>
#include <vector>

#include "case_name.h"
#include "job_fixture.h"
#include "qmp_job_layout.h"

namespace {

using qmptest::Part;

constexpr int kE = JobTest::kErased;
constexpr int kB = JobTest::kBad;

class BBSmpJob : public qmptest::QmpJobTest
{
protected:
    // 64-page x8 device of `blocks` blocks with 512 + 16 byte pages.
    void SetUp() override
    {
        QmpJobTest::SetUp();
        Geo(24, 64, 512, 16);
    }

    // "SMP Partition Number" and "SMP Partition n Start/End/Length" in pages.
    void SmpParts(const std::vector<Part>& pages, s32 number = -1)
    {
        Option("SMP Partition Number", number < 0 ? static_cast<s32>(pages.size()) : number);
        for (size_t n = 0; n < pages.size(); ++n) {
            const std::string base = "SMP Partition " + std::to_string(n + 1) + " ";
            Option(base + "Start", pages[n].start);
            Option(base + "End", pages[n].end);
            Option(base + "Length", pages[n].length);
        }
    }
    // Partitions given in blocks, as pages of this device.
    void SmpBlocks(const std::vector<Part>& blocks, s32 number = -1)
    {
        const s32 p = static_cast<s32>(Geometry().pagesPerBlock);
        std::vector<Part> pages;
        for (const Part& b : blocks)
            pages.push_back({b.start * p, b.end * p + p - 1, b.length * p});
        SmpParts(pages, number);
    }
    // Device block d of the layout from the blocks of partitions, numbered as on the device.
    std::vector<int> Layout(const std::vector<Part>& blocks, const std::vector<u32>& bad) const
    {
        return SkipLayout(blocks, bad);
    }
    // Image block 0's spare bytes past the factory mark carry a pattern of their own.
    std::vector<u8> SpareImage(u32 blocks)
    {
        std::vector<u8> image = PatternImage(blocks);
        for (u32 p = 0; p < Geometry().pagesPerBlock; ++p)
            for (u32 i = 8; i < PageBytes() - MainBytes(); ++i)
                image[static_cast<size_t>(p) * PageBytes() + MainBytes() + i] = static_cast<u8>(0x40 + p + i);
        return image;
    }
};

// ---- scheme 66 ------------------------------------------------------------------------------

// Partition 1 = pages 0..255 (blocks 0..3) with 192 pages of data, partition 2 = pages
// 640..1279 (blocks 10..19) with 320: blocks 0..2 and 10..14 are programmed; socket 2
// skips block 1, socket 3 has two bad blocks in partition 1 and fails alone.
TEST_F(BBSmpJob, PlainSchemeSkipsInsideEachPartition)
{
    Scheme(66);
    SmpParts({{0, 255, 192}, {640, 1279, 320}});
    BadBlocks(2, {1});
    BadBlocks(3, {1, 2});
    SetImage(PatternImage(Blocks()));
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(r.errors.empty()) << Log();
    EXPECT_EQ(FailedSockets(), std::vector<int>{3}) << Log();
    EXPECT_TRUE(Logged("Not enough blocks in partition 0 on DUT3 ")) << Log();
    EXPECT_EQ(OpResult(SimJobOp::Program), 0);
    EXPECT_EQ(OpResult(SimJobOp::Verify), 0);
    EXPECT_EQ(r.sockets[2].stats.pagePrograms, 0u);
    const std::vector<Part> blocks = {{0, 3, 3}, {10, 19, 5}};
    std::vector<int> good(Blocks(), kE);
    for (int b : {0, 1, 2, 10, 11, 12, 13, 14})
        good[static_cast<size_t>(b)] = b;
    EXPECT_EQ(Layout(blocks, {}), good);
    for (int socket : {1, 4}) {
        ExpectLayout(socket, good);
        ExpectOnlyLayoutProgrammed(socket, good);
    }
    std::vector<int> two = good;
    two[1] = kB;
    two[2] = 1;
    two[3] = 2;
    ExpectLayout(2, two);
    ExpectOnlyLayoutProgrammed(2, two);
}

// A Length of 193 pages is 4 data blocks: the whole partition is programmed.
TEST_F(BBSmpJob, PartialBlockOfLengthCountsWhole)
{
    Scheme(66);
    SmpParts({{0, 255, 193}});
    SetImage(PatternImage(Blocks()));
    ASSERT_TRUE(Run().Passed()) << Log();
    std::vector<int> layout(Blocks(), kE);
    for (int b = 0; b < 4; ++b)
        layout[static_cast<size_t>(b)] = b;
    for (int socket = 1; socket <= 4; ++socket)
        ExpectLayout(socket, layout);
}

struct RefusalCase {
    const char* name;
    u32 scheme;
    std::vector<Part> pages;
    s32 number; // -1: the partitions given
    const char* message;
};

class BBSmpRefusal : public BBSmpJob, public ::testing::WithParamInterface<RefusalCase>
{
};

// Partition options the schemes refuse in Initialize, before anything is programmed.
TEST_P(BBSmpRefusal, RefusedInInitialize)
{
    const RefusalCase& c = GetParam();
    Scheme(c.scheme);
    SmpParts(c.pages, c.number);
    SetImage(PatternImage(Blocks()));
    Run();
    ExpectInitializeError(553, c.message);
}

const std::vector<Part> kOnePart = {{0, 255, 192}};

INSTANTIATE_TEST_SUITE_P(
    Options, BBSmpRefusal,
    ::testing::Values(
        RefusalCase{"Count66", 66, kOnePart, 29, "\"SMP Partition Number\" exceeds 28 partitions."},
        RefusalCase{"Count215", 215, kOnePart, 29, "\"SMP Partition Number\" exceeds 28 partitions."},
        RefusalCase{"Count120", 120, kOnePart, 17, "\"SMP Partition Number\" exceeds 16 partitions."},
        RefusalCase{"Count149", 149, kOnePart, 17, "\"SMP Partition Number\" exceeds 16 partitions."},
        RefusalCase{"LengthPastRoom", 66, {{0, 255, 257}}, -1, "\"SMP Partition 1 Length\" exceeds the partition's room."},
        RefusalCase{"Overlap", 149, {{0, 255, 64}, {192, 400, 64}}, -1,
                    "\"SMP Partition 2 Start\" does not lie after the previous partition's end."},
        RefusalCase{"Descending", 66, {{640, 700, 64}, {0, 255, 64}}, -1,
                    "\"SMP Partition 2 Start\" does not lie after the previous partition's end."},
        RefusalCase{"EndPastDevice", 120, {{0, 24 * 64, 64}}, -1, "Partition End Address exceeds device size."},
        RefusalCase{"Missing", 66, kOnePart, 2, "Missing parameter: SMP Partition 2 Start"}),
    CaseName());

// ---- schemes 120 and 149 ------------------------------------------------------------------------

// Partition 1 = blocks 0..3, partition 2 = blocks 10..19 with 5 data blocks. Scheme 120:
// blocks 0..2 are the boot area, each good one a byte-exact copy of image block 0 (main
// and spare of every page); socket 1 skips block 1, socket 3 has two bad blocks there and
// fails. Blocks outside the partitions (4..9, 20..23) are programmed nowhere.
TEST_F(BBSmpJob, OmapBootAreaHoldsCopiesOfImageBlockZero)
{
    Scheme(120);
    SmpBlocks({{0, 3, 3}, {10, 19, 5}});
    BadBlocks(1, {1});
    BadBlocks(3, {1, 2});
    SetImage(SpareImage(Blocks()));
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(r.errors.empty()) << Log();
    EXPECT_EQ(FailedSockets(), std::vector<int>{3}) << Log();
    EXPECT_TRUE(Logged("Not enough blocks in partition 0 on DUT3 ")) << Log();
    EXPECT_EQ(OpResult(SimJobOp::Verify), 0);
    std::vector<int> good(Blocks(), kE);
    for (int b : {0, 1, 2})
        good[static_cast<size_t>(b)] = 0;
    for (int b = 10; b < 15; ++b)
        good[static_cast<size_t>(b)] = b;
    for (int socket : {2, 4}) {
        ExpectLayout(socket, good);
        ExpectOnlyLayoutProgrammed(socket, good);
    }
    std::vector<int> one = good;
    one[1] = kB;
    one[3] = 0;
    ExpectLayout(1, one);
    ExpectOnlyLayoutProgrammed(1, one);
}

// Scheme 149: partition 1 keeps the blocks behind its data selected, so block 3 is
// programmed from image block 3; partition 2's gap and the outside blocks are not.
TEST_F(BBSmpJob, NoOmapKeepsPartitionOnesReserveProgrammed)
{
    Scheme(149);
    SmpBlocks({{0, 3, 3}, {10, 19, 5}});
    BadBlocks(1, {2});
    SetImage(PatternImage(Blocks()));
    ASSERT_TRUE(Run().Passed()) << Log();
    std::vector<int> good(Blocks(), kE);
    for (int b : {0, 1, 2, 3, 10, 11, 12, 13, 14})
        good[static_cast<size_t>(b)] = b;
    for (int socket : {2, 3, 4}) {
        ExpectLayout(socket, good);
        ExpectOnlyLayoutProgrammed(socket, good);
    }
    // Socket 1: image block 3 has no good block left inside partition 1 and is not
    // placed outside it.
    std::vector<int> one = good;
    one[2] = kB;
    one[3] = 2;
    ExpectLayout(1, one);
    ExpectOnlyLayoutProgrammed(1, one);
}

// ---- scheme 215 ----------------------------------------------------------------------------------

// Partition 1 = blocks 600..699 inside the default special range: socket 2's bad block 601
// moves the pair 600/601 to 602/603; socket 3's bad blocks 601 and 610 move 608/609 to
// 612/613.
TEST_F(BBSmpJob, V21MapsPairsInsideTheSpecialRange)
{
    Geo(704, 64, 512, 16);
    Scheme(215);
    SmpBlocks({{600, 699, 16}});
    BadBlocks(2, {601});
    BadBlocks(3, {601, 610});
    SetImage(PatternImage(Blocks()));
    ASSERT_TRUE(Run().Passed()) << Log();
    std::vector<int> good(Blocks(), kE);
    for (int b = 600; b < 616; ++b)
        good[static_cast<size_t>(b)] = b;
    for (int socket : {1, 4})
        ExpectLayout(socket, good);
    std::vector<int> two(Blocks(), kE);
    two[601] = kB;
    for (int l = 600; l < 616; ++l)
        two[static_cast<size_t>(l + 2)] = l;
    ExpectLayout(2, two);
    ExpectOnlyLayoutProgrammed(2, two);
    std::vector<int> three(Blocks(), kE);
    three[601] = kB;
    three[610] = kB;
    for (int l = 600; l < 608; ++l)
        three[static_cast<size_t>(l + 2)] = l;
    for (int l = 608; l < 616; ++l)
        three[static_cast<size_t>(l + 4)] = l;
    EXPECT_EQ(three[612], 608);
    EXPECT_EQ(three[613], 609);
    ExpectLayout(3, three);
    ExpectOnlyLayoutProgrammed(3, three);
}

// A partition of odd room at the device end: the pairs stop inside the device and the
// lone last block maps on its own (a bad 2046 pushes the last pair off the device).
TEST_F(BBSmpJob, V21OddRoomAtTheDeviceEnd)
{
    Geo(2048, 64, 512, 16);
    Scheme(215);
    SmpBlocks({{1001, 2047, 2}});
    BadBlocks(2, {1001, 2046});
    SetImage(PatternImage(Blocks()));
    ASSERT_TRUE(Run().Passed()) << Log();
    std::vector<int> two(Blocks(), kE);
    two[1001] = kB;
    two[2046] = kB;
    two[1003] = 1001;
    two[1004] = 1002;
    ExpectLayout(2, two);
    ExpectOnlyLayoutProgrammed(2, two);
}

// Pairs lost to bad blocks leave too few for the data: the socket fails instead of
// writing data past the partition.
TEST_F(BBSmpJob, V21PairsThatRunPastThePartitionFailTheSocket)
{
    Geo(704, 64, 512, 16);
    Scheme(215);
    SmpBlocks({{600, 607, 6}, {608, 615, 1}});
    BadBlocks(2, {601, 603}); // reserve 2, but two pairs are lost: the data would reach 608, 609
    SetImage(PatternImage(Blocks()));
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.started);
    EXPECT_EQ(FailedSockets(), std::vector<int>{2}) << Log();
    EXPECT_TRUE(Logged("Not enough blocks in partition 0 on DUT2 ")) << Log();
    EXPECT_EQ(r.sockets[1].stats.pagePrograms, 0u);
}

TEST_F(BBSmpJob, V21OddSpecialRangeIsRefused)
{
    Scheme(215);
    Option("SWP: Special Range End Block", 3707);
    SmpBlocks({{0, 3, 3}});
    SetImage(PatternImage(Blocks()));
    Run();
    ExpectInitializeError(553, "The special Range must have even number of blocks!");
}

// ---- scheme 213 ----------------------------------------------------------------------------------

class BBMtdJob : public qmptest::QmpJobTest
{
protected:
    void SetUp() override
    {
        QmpJobTest::SetUp();
        Geo(24, 64, 2048, 64);
    }
    void MtdPart(int i, s32 start, s32 size)
    {
        Option("Partition " + std::to_string(i) + " Physical Start", start);
        Option("Partition " + std::to_string(i) + " Data Size", size);
    }
};

// Partition 0 = 1 MiB at byte 0 (image blocks 0..7), partition 1 = 1 MiB at 0x100000
// (image blocks 8..15 from device block 8): socket 2's bad block 3 moves every later
// image block by one, partition 1's too; image block 16 belongs to no partition.
TEST_F(BBMtdJob, PartitionsBackToBackPlacedBySkipFromZero)
{
    Scheme(213);
    MtdPart(0, 0, 0x100000);
    MtdPart(1, 0x100000, 0x100000);
    BadBlocks(2, {3});
    SetImage(PatternImage(20));
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed()) << Log();
    EXPECT_TRUE(Logged("Partition #0: PhyStartBlock#0, DataStartBlock#0, DataBlocks#8")) << Log();
    EXPECT_TRUE(Logged("Partition #1: PhyStartBlock#8, DataStartBlock#8, DataBlocks#8")) << Log();
    EXPECT_TRUE(Logged("Please note FW >= 5.35.00 required!!!!")) << Log();
    EXPECT_TRUE(Logged("Please note data blocks should be continuously allocated, NO padding data!!!!")) << Log();
    std::vector<int> one(Blocks(), kE);
    for (int b = 0; b < 16; ++b)
        one[static_cast<size_t>(b)] = b;
    ExpectLayout(1, one);
    ExpectOnlyLayoutProgrammed(1, one);
    std::vector<int> two(Blocks(), kE);
    for (int l = 0; l < 3; ++l)
        two[static_cast<size_t>(l)] = l;
    two[3] = kB;
    for (int l = 3; l < 16; ++l)
        two[static_cast<size_t>(l + 1)] = l;
    EXPECT_EQ(two[9], 8);
    EXPECT_EQ(two[16], 15);
    ExpectLayout(2, two);
    ExpectOnlyLayoutProgrammed(2, two);
}

// A data size that is not whole blocks loses its partial block; a physical start past
// the device is refused.
TEST_F(BBMtdJob, SizesAndStarts)
{
    Scheme(213);
    MtdPart(0, 0, 0x1A8000);
    SetImage(PatternImage(16));
    ASSERT_TRUE(Run().Passed()) << Log();
    EXPECT_TRUE(Logged("Partition #0: PhyStartBlock#0, DataStartBlock#0, DataBlocks#13")) << Log();
    std::vector<int> layout(Blocks(), kE);
    for (int b = 0; b < 13; ++b)
        layout[static_cast<size_t>(b)] = b;
    ExpectLayout(1, layout);

    MtdPart(1, 24 * 0x20000, 0x20000);
    Run();
    ExpectInitializeError(553, "\"Partition 1 Physical Start\" lies outside the device.");
}

} // namespace
