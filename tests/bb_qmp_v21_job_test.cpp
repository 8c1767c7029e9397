// The QMP v2.1 schemes and the XOR remapping scheme end to end: jobs on the simulated
// programmer with known bad blocks per socket, then the bytes on each device against the
// layout worked out from the partitions, the image header and the remapping.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "job_fixture.h"
#include "qmp_job_layout.h"

namespace {

using Op = SimJobOp;

using qmptest::kNone;
using qmptest::Part;

// P0 = 0..99 with 90 blocks of data, P1 = 200..299 with 50.
const std::vector<Part> kTwoParts = {{0, 99, 90}, {200, 299, 50}};

class BBQmpV21Job : public qmptest::QmpJobTest
{
protected:
    void SetUp() override
    {
        QmpJobTest::SetUp();
        Geo(320);
    }

    // The device's own mark in the last spare word, where no test marks a block: the
    // scheme's mark list alone decides.
    void MarkGeo(u32 main, u32 spare, u32 bus)
    {
        SimJobDevice d = GeoDevice(320, 4, main, spare, bus);
        d.markSpareWord = spare / (bus / 8) - 1;
        UseDevice(d);
    }

    // "QMP Max Partitions" = count, "QMP Data Offset" = offset, and the options of
    // partitions 0 .. count-1: `used` gives 0, 1 ... in turn, the rest are unused; with
    // `attributes` also "... Attribute".
    void V21Parts(const std::vector<Part>& used, u32 count = 2, s32 offset = 0,
                  const std::vector<s32>& attributes = {})
    {
        Option("QMP Max Partitions", static_cast<s32>(count));
        Option("QMP Data Offset", offset);
        for (u32 i = 0; i < count; ++i) {
            const Part p = i < used.size() ? used[i] : Part{kNone, kNone, 0};
            const std::string base = "QMP Partition " + std::to_string(i) + " ";
            Option(base + "Start", p.start);
            Option(base + "End", p.end);
            Option(base + "Length", p.length);
            if (!attributes.empty())
                Option(base + "Attribute", i < attributes.size() ? attributes[i] : 0);
        }
    }
    // The fixed names "QMP Partition 1 Start" ... "QMP Partition 16 Length".
    void FixedParts(const std::vector<Part>& used)
    {
        for (u32 n = 1; n <= 16; ++n) {
            const Part p = n <= used.size() ? used[n - 1] : Part{kNone, kNone, 0};
            const std::string base = "QMP Partition " + std::to_string(n) + " ";
            Option(base + "Start", p.start);
            Option(base + "End", p.end);
            Option(base + "Length", p.length);
        }
    }
    // The bad-block mark at spare word `word` of pages 0 and 1 of the block.
    void MarkWord(int socket, u32 block, u32 word)
    {
        for (u32 page : {0u, 1u})
            DeviceBytes(socket, block, page, MainBytes() + word * WordBytes(), std::vector<u8>(WordBytes(), 0x00));
    }

    // Device block `block` holds image block `image`.
    void ExpectBlock(int socket, u32 block, u32 image)
    {
        for (u32 p = 0; p < Geometry().pagesPerBlock; ++p)
            if (!PageIs(socket, block, p, ImagePage(image, p))) {
                ADD_FAILURE() << PageIs(socket, block, p, ImagePage(image, p)).message() << " (image block "
                              << image << ")";
                return;
            }
    }
    // Host sectors of list 1 selected: those below `count`.
    std::vector<u32> Selected(u32 count)
    {
        std::vector<u32> out;
        for (u32 b = 0; b < count; ++b)
            if (LastJob().Host().SectorSelGet(1, b) != 0)
                out.push_back(b);
        return out;
    }
    static std::vector<u32> Range(u32 first, u32 last)
    {
        std::vector<u32> out;
        for (u32 b = first; b <= last; ++b)
            out.push_back(b);
        return out;
    }
    size_t LoggedCount(const std::string& line)
    {
        const std::vector<std::string>& log = LastJob().Result().eventLog;
        return static_cast<size_t>(std::count(log.begin(), log.end(), line));
    }
};

} // namespace

// Socket 2 skips its bad block 3, socket 3 has eleven bad blocks against a reserve of ten
// in P0 and fails alone; only each partition's data blocks stay selected.
TEST_F(BBQmpV21Job, V21NumbersLayTwoPartitions)
{
    const std::vector<u32> short3 = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    for (u32 number : {115u, 266u, 293u}) {
        SCOPED_TRACE(number);
        Job().options.clear();
        Scheme(number);
        V21Parts(kTwoParts);
        BadBlocks(2, {3});
        BadBlocks(3, short3);
        SetImage(PatternImage(Blocks()));
        const SimJobResult& r = Run();
        ASSERT_TRUE(r.started);
        EXPECT_TRUE(r.errors.empty()) << Log();
        EXPECT_EQ(FailedSockets(), std::vector<int>{3}) << Log();
        EXPECT_TRUE(Logged("Not enough blocks in partition 0 on DUT3 ")) << Log();
        EXPECT_EQ(r.sockets[2].stats.pagePrograms, 0u);
        std::vector<int> two = SkipLayout(kTwoParts, {3});
        EXPECT_EQ(two[4], 3);
        EXPECT_EQ(two[90], 89);
        EXPECT_EQ(two[200], 200);
        ExpectLayout(2, two);
        ExpectOnlyLayoutProgrammed(2, two);
        for (int socket : {1, 4}) {
            ExpectLayout(socket, SkipLayout(kTwoParts, {}));
            ExpectOnlyLayoutProgrammed(socket, SkipLayout(kTwoParts, {}));
        }
        std::vector<u32> selected = Range(0, 89);
        const std::vector<u32> p1 = Range(200, 249);
        selected.insert(selected.end(), p1.begin(), p1.end());
        EXPECT_EQ(Selected(Blocks()), selected);
    }
}

// A header of one block: image block 1 + n of P0 goes to the n-th good block from 0, and
// the header is never programmed.
TEST_F(BBQmpV21Job, DataOffsetOfOneBlock)
{
    // 64 pages of 2112 bytes: the offset is counted in whole pages of main and spare.
    Geo(128, 64);
    Scheme(115);
    V21Parts({{0, 99, 100}}, 1, 64 * 2112);
    ASSERT_TRUE(Run({Op::PowerUp, Op::PowerDown}).Passed()) << Log();
    EXPECT_EQ(Selected(Blocks()), Range(1, 100));

    Geo(128, 4);
    const s32 kBlock = 4 * 2112;
    V21Parts({{0, 99, 100}}, 1, kBlock);
    SetImage(PatternImage(101));
    ASSERT_TRUE(Run().Passed()) << Log();
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE(socket);
        std::vector<int> layout(Blocks(), kErased);
        for (u32 d = 0; d < 100; ++d)
            layout[d] = static_cast<int>(d + 1);
        ExpectLayout(socket, layout);
        ExpectOnlyLayoutProgrammed(socket, layout);
    }
    EXPECT_EQ(Selected(Blocks()), Range(1, 100));

    // A neighbour right behind P0: each keeps its own last data blocks.
    V21Parts({{0, 99, 100}, {100, 119, 20}}, 2, kBlock);
    SetImage(PatternImage(121));
    ASSERT_TRUE(Run().Passed()) << Log();
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE(socket);
        std::vector<int> layout(Blocks(), kErased);
        for (u32 d = 0; d < 120; ++d)
            layout[d] = static_cast<int>(d + 1);
        ExpectLayout(socket, layout);
    }
    EXPECT_EQ(Selected(Blocks()), Range(1, 120));

    // Bad block 3 on socket 2 in a partition with reserve.
    Job().options.clear();
    Scheme(115);
    V21Parts({{0, 99, 90}}, 1, kBlock);
    SetImage(PatternImage(101));
    BadBlocks(2, {3});
    ASSERT_TRUE(Run().Passed()) << Log();
    std::vector<int> layout(Blocks(), kErased);
    for (u32 d = 0; d < 91; ++d)
        layout[d] = d < 3 ? static_cast<int>(d + 1) : static_cast<int>(d);
    layout[3] = kBad;
    ExpectLayout(2, layout);
    ExpectOnlyLayoutProgrammed(2, layout);
    ExpectBlock(2, 4, 4);
}

// Two partitions asked for: no option of a third one is needed.
TEST_F(BBQmpV21Job, OnlyTheCountedPartitionsAreRead)
{
    Scheme(115);
    V21Parts(kTwoParts, 2);
    ASSERT_EQ(Job().options.count("QMP Partition 2 Start"), 0u);
    SetImage(PatternImage(Blocks()));
    ASSERT_TRUE(Run().Passed()) << Log();
    ExpectLayout(1, SkipLayout(kTwoParts, {}));
}

namespace {
struct RefusalCase {
    const char* what;
    u32 blocks, pages;
    s32 count, offset;
    std::vector<Part> parts;
    const char* message;
};
} // namespace

// Options that would lay data outside the device or lose blocks are refused at Initialize.
TEST_F(BBQmpV21Job, BadOptionsAreRefused)
{
    const RefusalCase cases[] = {
        {"no partitions", 320, 4, 0, 0, {}, "Image Error: Number of Partitions set to 0."},
        {"more partitions than blocks", 320, 4, 321, 0, kTwoParts, "\"QMP Max Partitions\" exceeds the device's blocks."},
        {"offset not a block", 128, 64, 1, 64 * 2112 + 1, {{0, 99, 90}},
         "This algorithm only supports data beginning at a block offset."},
        {"end past the device", 320, 4, 1, 0, {{0, 320, 90}}, "Partition End Address exceeds device size."},
        {"data past the device", 128, 64, 1, 64 * 2112, {{0, 127, 128}},
         "\"QMP Partition 0 Length\" puts image data past the device's end."},
        {"start after end", 320, 4, 1, 0, {{50, 40, 0}}, "\"QMP Partition 0 Start\" lies after the partition's end."},
        {"length beyond room", 320, 4, 1, 0, {{0, 9, 11}}, "\"QMP Partition 0 Length\" exceeds the partition's room."},
        {"overlap", 320, 4, 2, 0, {{0, 99, 90}, {99, 120, 10}}, "\"QMP Partition 1 Start\" overlaps another partition."},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        Geo(c.blocks, c.pages);
        Job().options.clear();
        Scheme(115);
        V21Parts(c.parts, static_cast<u32>(c.count), c.offset);
        SetImage(PatternImage(4));
        Run();
        ExpectInitializeError(553, c.message);
    }
}

namespace {
struct MarkCase {
    const char* what;
    u32 main, spare, bus;
    s32 position;            // "BB Mark position", or -1: none
    std::vector<u32> marked; // spare words marked on block 7 of socket 2
    bool bad;
};
} // namespace

// The scan examines the default mark word and the one "BB Mark position" names.
TEST_F(BBQmpV21Job, MarkPositionSteersTheScan)
{
    const MarkCase cases[] = {
        {"x8 default", 2048, 64, 8, -1, {0}, true},
        {"x8 5, word 0 only", 2048, 64, 8, 5, {0}, false},
        {"x8 5, word 5 only", 2048, 64, 8, 5, {5}, false},
        {"x8 5", 2048, 64, 8, 5, {0, 5}, true},
        {"x8 small default", 512, 16, 8, -1, {5}, true},
        {"x16 5, word 0 only", 2048, 64, 16, 5, {0}, false},
        {"x16 5", 2048, 64, 16, 5, {0, 2}, true},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.what);
        MarkGeo(c.main, c.spare, c.bus);
        Job().options.clear();
        Job().sockets[1].pages.clear();
        Scheme(115);
        V21Parts(kTwoParts);
        if (c.position >= 0)
            Option("BB Mark position", c.position);
        for (u32 w : c.marked)
            MarkWord(2, 7, w);
        const SimJobResult& r = Run({Op::PowerUp, Op::PowerDown});
        ASSERT_TRUE(r.Passed()) << Log();
        EXPECT_EQ(LastJob().Host().EventLogHas("Skt2 bad blocks= < 1> 7,"), c.bad) << Log();
    }
}

// A mark position at the end code or outside the spare area is refused.
TEST_F(BBQmpV21Job, MarkPositionOutsideTheListIsRefused)
{
    const MarkCase cases[] = {
        {"x8 63", 4096, 128, 8, 63, {}, false},
        {"x16 126", 4096, 256, 16, 126, {}, false},
        {"x8 16-byte spare", 512, 16, 8, 16, {}, false},
        {"negative", 2048, 64, 8, -2, {}, false},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.what);
        MarkGeo(c.main, c.spare, c.bus);
        Job().options.clear();
        Scheme(115);
        V21Parts(kTwoParts);
        Option("BB Mark position", c.position);
        Run();
        ExpectInitializeError(553, "\"BB Mark position\" lies outside the spare area's mark list.");
    }
    // The last word below the end code passes.
    MarkGeo(4096, 128, 8);
    Job().options.clear();
    Scheme(115);
    V21Parts(kTwoParts);
    Option("BB Mark position", 62);
    EXPECT_TRUE(Run({Op::PowerUp, Op::PowerDown}).Passed()) << Log();
}

// Scheme 182: P0 is laid one to one (a bad block there stays unprogrammed), the other
// partitions skip; bad block 7 fails its socket once.
TEST_F(BBQmpV21Job, TessalineFirstPartitionOneToOne)
{
    const std::vector<Part> parts = {{0, 99, 90}, {200, 299, 50}, {300, 309, 5}};
    Scheme(182);
    V21Parts(parts, 3);
    BadBlocks(2, {3, 201});
    BadBlocks(3, {7});
    SetImage(PatternImage(Blocks()));
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(r.errors.empty()) << Log();
    EXPECT_EQ(FailedSockets(), std::vector<int>{3}) << Log();
    EXPECT_EQ(LoggedCount("Block#7 is bad on DUT3 "), 1u) << Log();
    std::vector<int> two = SkipLayout(parts, {3, 201});
    for (u32 d = 0; d < 91; ++d)
        two[d] = d == 3 ? kBad : d < 90 ? static_cast<int>(d) : kErased;
    ExpectLayout(2, two);
    ExpectOnlyLayoutProgrammed(2, two);
    EXPECT_EQ(two[202], 201);
    for (int socket : {1, 4}) {
        ExpectLayout(socket, SkipLayout(parts, {}));
        ExpectBlock(socket, 3, 3);
    }
}

// Scheme 298: BBL area 1 = blocks 0..49 allows 2 bad blocks; socket 2 has 3 there.
TEST_F(BBQmpV21Job, BadBlockLimitationArea)
{
    const std::string line =
        "Actual numbers of BB are over max number of BB allowed in the Special Area  1 on DUT2 ";
    ASSERT_GT(line.size(), 85u);
    Scheme(298);
    V21Parts(kTwoParts);
    Option("BBL Partition 1 Start", 0);
    Option("BBL Partition 1 End", 49);
    Option("BBL Partition 1 Maximum Num of BB Allowed", 2);
    BadBlocks(2, {5, 6, 40});
    SetImage(PatternImage(Blocks()));
    Run();
    EXPECT_TRUE(LastJob().Result().errors.empty()) << Log();
    EXPECT_EQ(FailedSockets(), std::vector<int>{2}) << Log();
    EXPECT_TRUE(Logged(line.substr(0, 85))) << Log();
    EXPECT_TRUE(Logged(line.substr(85))) << Log();
    ExpectLayout(1, SkipLayout(kTwoParts, {}));

    // Without areas the same bad blocks fit the reserve.
    Job().options.clear();
    Scheme(298);
    V21Parts(kTwoParts);
    ASSERT_TRUE(Run().Passed()) << Log();
    EXPECT_TRUE(FailedSockets().empty());
    ExpectLayout(2, SkipLayout(kTwoParts, {5, 6, 40}));

    // An area ending at the device end.
    Option("BBL Partition 3 Start", 0);
    Option("BBL Partition 3 End", static_cast<s32>(Blocks()));
    Run();
    ExpectInitializeError(553, "BBL Partition End Address exceeds device size.");
}

// Scheme 306: bit 31 of a Length is dropped; the values go to the event log.
TEST_F(BBQmpV21Job, MultiFormatDropsTheLengthFlag)
{
    const std::vector<Part> parts = {{0, 99, 16}, {200, 299, 50}};
    Scheme(306);
    V21Parts(parts);
    Option("QMP Partition 0 Length", static_cast<s32>(0x80000010u));
    SetImage(PatternImage(Blocks()));
    ASSERT_TRUE(Run().Passed()) << Log();
    EXPECT_TRUE(Logged("m_num_partitions = 2")) << Log();
    EXPECT_TRUE(Logged("m_data_offset = 0")) << Log();
    EXPECT_TRUE(Logged("QMP Partition 0 Length = 0x10")) << Log();
    EXPECT_TRUE(Logged("QMP Partition 1 Length = 0x32")) << Log();
    for (int socket = 1; socket <= 4; ++socket) {
        ExpectLayout(socket, SkipLayout(parts, {}));
        ExpectOnlyLayoutProgrammed(socket, SkipLayout(parts, {}));
    }
}

// Scheme 316: P0 allows 2 bad blocks; socket 2 has 3 in it, socket 3 two; socket 4 is empty.
TEST_F(BBQmpV21Job, MaxBadBlocksPerPartition)
{
    Scheme(316);
    V21Parts(kTwoParts, 2, 0, {2, 50});
    BadBlocks(2, {3, 4, 50});
    BadBlocks(3, {3, 50});
    Empty(4);
    SetImage(PatternImage(Blocks()));
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(r.errors.empty()) << Log();
    EXPECT_EQ(FailedSockets(), std::vector<int>{2}) << Log();
    EXPECT_TRUE(Logged("Not enough blocks in partition 0 on Skt2 ")) << Log();
    EXPECT_EQ(r.sockets[1].stats.pagePrograms, 0u);
    ExpectLayout(1, SkipLayout(kTwoParts, {}));
    ExpectLayout(3, SkipLayout(kTwoParts, {3, 50}));

    // The attribute is mandatory.
    Job().options.erase("QMP Partition 1 Attribute");
    Run();
    ExpectInitializeError(553, "Missing parameter: QMP Partition 1 Attribute");
}

// Scheme 86 on 128 KiB blocks: logical block L of a 128 MiB device lies in 4 MiB region
// 31 - L / 32 at the same place; the skip runs in logical order.
TEST_F(BBQmpV21Job, XorRemapping)
{
    const std::vector<Part> parts = {{0, 99, 90}};
    Geo(1024, 64);
    Scheme(86);
    FixedParts(parts);
    BadBlocks(2, {993});
    SetImage(PatternImage(90));
    // The devices start erased: no erase or blank check of the whole device.
    ASSERT_TRUE(Run({Op::PowerUp, Op::Program, Op::PowerDown}).Passed()) << Log();
    // Region r of the logical space is region 31 - r of the device.
    auto physical = [](u32 logical) { return (31 - logical / 32) * 32 + logical % 32; };
    std::vector<int> layout(1024, kErased);
    for (u32 l = 0; l < 90; ++l)
        layout[physical(l)] = static_cast<int>(l);
    for (int socket : {1, 3}) {
        ExpectBlock(socket, 992, 0);
        ExpectBlock(socket, 1023, 31);
        ExpectBlock(socket, 960, 32);
        for (u32 l = 0; l < 90; ++l)
            ExpectBlock(socket, physical(l), l);
        ExpectOnlyLayoutProgrammed(socket, layout);
    }
    ExpectBlock(2, 992, 0);
    ExpectBlock(2, 994, 1);
    ExpectBlock(2, 1023, 30);
    ExpectBlock(2, 960, 31);
    EXPECT_TRUE(Device(2).FactoryBad(993));
    EXPECT_EQ(Selected(Blocks()), Range(0, 89));

    // 256 MiB: logical 0 is the first block of the last region.
    Geo(2048, 64);
    FixedParts({{0, 99, 2}});
    SetImage(PatternImage(2));
    ASSERT_TRUE(Run({Op::PowerUp, Op::Program, Op::PowerDown}).Passed()) << Log();
    ExpectBlock(1, 2016, 0);
    ExpectBlock(1, 2017, 1);

    // 64 MiB: the remap would leave the device.
    Geo(512, 64);
    BadBlocks(2, {});
    Run();
    ExpectInitializeError(553, "Device size not supported by the XOR remapping.");
}
