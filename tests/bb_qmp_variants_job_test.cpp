// The QMP frame variants end to end: the partition-skip configurations, the 256-partition
// schemes, the table-size check, the checked frame and the group rules, each a job on the
// simulated programmer with known bad blocks per socket, then the bytes on each device.
#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "job_fixture.h"
#include "qmp_job_layout.h"

namespace {

using Op = SimJobOp;

using qmptest::kNone;
using qmptest::Part;

class BBQmpVariantJob : public qmptest::QmpJobTest
{
protected:
    // "QMP Partition n Start/End/Length" for n = 1 .. count: `used` gives 1, 2 ... in
    // turn, the rest are unused; with `attribute` also "... Attribute" (0).
    void QmpParts(const std::vector<Part>& used, u32 count = 16, bool attribute = false)
    {
        for (u32 n = 1; n <= count; ++n) {
            const Part p = n <= used.size() ? used[n - 1] : Part{kNone, kNone, kNone};
            const std::string base = "QMP Partition " + std::to_string(n) + " ";
            Option(base + "Start", p.start);
            Option(base + "End", p.end);
            Option(base + "Length", p.length);
            if (attribute)
                Option(base + "Attribute", 0);
        }
    }
    // The options a member needs beyond its partitions.
    void MemberParts(u32 number, const std::vector<Part>& used)
    {
        QmpParts(used, number == 265 || number == 276 ? 256 : 16, number == 314);
    }
    // "ALG_MBBS: Partition n Start/Length/Size" of partitions 0, 1 ... in turn.
    void MbbsParts(const std::vector<std::vector<s32>>& parts)
    {
        for (size_t n = 0; n < parts.size(); ++n) {
            const std::string base = "ALG_MBBS: Partition " + std::to_string(n) + " ";
            Option(base + "Start", parts[n][0]);
            Option(base + "Length", parts[n][1]);
            Option(base + "Size", parts[n][2]);
        }
    }

    // Main bytes 1 to 3 of image block 1, page 0.
    void SetBootBytes(std::vector<u8>& image, u8 b1, u8 b2, u8 b3) const
    {
        const size_t at = static_cast<size_t>(1) * BlockBytes();
        image[at + 1] = b1;
        image[at + 2] = b2;
        image[at + 3] = b3;
    }
};

struct MemberCase {
    u32 number;
    const char* shortage; // the line of socket 3, partition index 0
};

} // namespace

// Partition 1 = blocks 0..49 with 48 blocks of data, partition 2 = 50..99 with 40; socket
// 2 has bad blocks in both, socket 3 three in partition 1 (reserve 2): every member lays
// the image partition by partition, and socket 3 alone fails with the member's line.
TEST_F(BBQmpVariantJob, MembersLayPartitionsAndFailTheShortSocket)
{
    const char kDut[] = "Not enough blocks in partition 0 on DUT3 ";
    const char kSkt[] = "Not enough blocks in partition 0 on SKT 3 ";
    const MemberCase cases[] = {{190, kDut}, {221, kDut}, {217, kSkt}, {154, kSkt}, {295, kSkt},
                                {311, kSkt}, {327, kSkt}, {259, kSkt}, {265, kSkt}, {276, kSkt},
                                {314, kDut}, {257, kDut}};
    const std::vector<Part> parts = {{0, 49, 48}, {50, 99, 40}};
    for (const MemberCase& c : cases) {
        SCOPED_TRACE(c.number);
        Job().options.clear();
        Scheme(c.number);
        MemberParts(c.number, parts);
        BadBlocks(2, {5, 60, 61});
        BadBlocks(3, {1, 2, 3});
        SetImage(PatternImage(Blocks()));
        const SimJobResult& r = Run();
        ASSERT_TRUE(r.started);
        EXPECT_TRUE(r.errors.empty()) << Log();
        EXPECT_EQ(FailedSockets(), std::vector<int>{3}) << Log();
        EXPECT_TRUE(Logged(c.shortage)) << Log();
        EXPECT_EQ(OpResult(Op::Program), 0);
        EXPECT_EQ(OpResult(Op::Verify), 0);
        EXPECT_EQ(r.sockets[2].stats.pagePrograms, 0u);
        const std::vector<int> two = SkipLayout(parts, {5, 60, 61});
        EXPECT_EQ(two[6], 5);
        EXPECT_EQ(two[62], 60);
        ExpectLayout(2, two);
        ExpectOnlyLayoutProgrammed(2, two);
        for (int socket : {1, 4}) {
            ExpectLayout(socket, SkipLayout(parts, {}));
            ExpectOnlyLayoutProgrammed(socket, SkipLayout(parts, {}));
        }
    }
}

// Scheme 221: in partition 5's last data block only pages 0 .. c are programmed, c =
// 130 - 2 * 64 = 2; verify passes and a read returns all 64 pages.
TEST_F(BBQmpVariantJob, DelvrinV2CutsTheLastBlockAtTheValidPageCount)
{
    Geo(64, 64);
    Scheme(221);
    const std::vector<Part> parts = {{0, 9, 8}, {10, 19, 8}, {20, 29, 8}, {30, 39, 8}, {40, 49, 3}};
    QmpParts(parts);
    Option("QMP Partition 5 validpagecnt", 130);
    BadBlocks(2, {41});
    SetImage(PatternImage(Blocks()));
    const SimJobResult& r =
        Run({Op::PowerUp, Op::Erase, Op::BlankCheck, Op::Program, Op::Verify, Op::Read, Op::PowerDown});
    ASSERT_TRUE(r.Passed()) << Log();
    const std::vector<u8> erased(PageBytes(), 0xFF);
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE(socket);
        const u32 cut = socket == 2 ? 43 : 42;
        std::vector<int> layout = SkipLayout(parts, socket == 2 ? std::vector<u32>{41} : std::vector<u32>{});
        layout.resize(cut);
        ExpectLayout(socket, layout);
        for (u32 p = 0; p < 64; ++p)
            ExpectPage(socket, cut, p, p <= 2 ? ImagePage(42, p) : erased);
        for (u32 d = cut + 1; d < Blocks(); ++d)
            EXPECT_TRUE(Device(socket).BlockErased(d)) << d;
    }
    // The read takes every page of image block 42: the programmed ones and the erased rest.
    ASSERT_GE(r.readImage.size(), 43u * BlockBytes());
    for (u32 p = 0; p < 64; ++p) {
        const std::vector<u8> want = p <= 2 ? ImagePage(42, p) : erased;
        EXPECT_TRUE(std::equal(want.begin(), want.end(), r.readImage.begin() + 42 * BlockBytes() + p * PageBytes()))
            << p;
    }
    std::vector<int> reads(64, 0);
    for (const SimNandOp& op : Device(1).OpLog())
        if (op.kind == 'R' && op.block == 42 && op.page < 64)
            ++reads[op.page];
    for (u32 p = 3; p < 64; ++p)
        EXPECT_GE(reads[p], 2) << "page " << p << " read by the blank check and by the read";
}

// Scheme 221: a partition 5 of no data blocks cuts nothing, not even the block before it.
TEST_F(BBQmpVariantJob, DelvrinV2LengthZeroCutsNothing)
{
    Scheme(221);
    const std::vector<Part> parts = {{0, 9, 8}, {10, 19, 8}, {20, 29, 8}, {30, 39, 10}, {40, 49, 0}};
    QmpParts(parts);
    // Taken as the last block of partition 5, block 39 would keep pages 0 and 1 only.
    Option("QMP Partition 5 validpagecnt", -3);
    SetImage(PatternImage(Blocks()));
    ASSERT_TRUE(Run().Passed()) << Log();
    for (int socket = 1; socket <= 4; ++socket)
        ExpectLayout(socket, SkipLayout(parts, {}));
}

// Scheme 221 with five used partitions needs the valid page count of partition 5 only.
TEST_F(BBQmpVariantJob, DelvrinV2NeedsTheValidPageCountsFromPartitionFive)
{
    Scheme(221);
    QmpParts({{0, 9, 8}, {10, 19, 8}, {20, 29, 8}, {30, 39, 8}, {40, 49, 3}});
    SetImage(PatternImage(Blocks()));
    Run();
    ExpectInitializeError(553, "Missing parameter: QMP Partition 5 validpagecnt");
    Job().options.erase("QMP Partition 5 Start");
    Job().options.erase("QMP Partition 5 End");
    Job().options.erase("QMP Partition 5 Length");
    QmpParts({{0, 9, 8}, {10, 19, 8}, {20, 29, 8}, {30, 39, 8}});
    EXPECT_TRUE(Run().Passed()) << Log();
}

// Scheme 276: partition 2 lies in the UBI area ("MTD1 Start block" 100) with no reserve;
// socket 2's bad block 150 costs it image block 199, without failing the socket. Without
// the option, and under scheme 265, the socket fails.
TEST_F(BBQmpVariantJob, PranwickUbiAreaLosesItsLastBlocks)
{
    Geo(256);
    const std::vector<Part> parts = {{0, 99, 100}, {100, 199, 100}};
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        Job().options.clear();
        Scheme(variant == 2 ? 265 : 276);
        QmpParts(parts, 256);
        if (variant == 0)
            Option("MTD1 Start block", 100);
        BadBlocks(2, {150});
        SetImage(PatternImage(Blocks()));
        Job().readSocket = 2;
        const SimJobResult& r =
            Run({Op::PowerUp, Op::Erase, Op::BlankCheck, Op::Program, Op::Verify, Op::Read, Op::PowerDown});
        EXPECT_TRUE(r.errors.empty()) << Log();
        ExpectLayout(1, SkipLayout(parts, {}));
        if (variant != 0) {
            EXPECT_EQ(FailedSockets(), std::vector<int>{2});
            EXPECT_TRUE(Logged("Not enough blocks in partition 1 on SKT 2 ")) << Log();
            continue;
        }
        ASSERT_TRUE(r.Passed()) << Log();
        std::vector<int> two = SkipLayout(parts, {150});
        EXPECT_EQ(two[199], 198);
        EXPECT_EQ(two[200], kErased);
        ExpectLayout(2, two);
        ExpectOnlyLayoutProgrammed(2, two);
        // Read from socket 2: image block 198 comes from device block 199, 199 from nowhere.
        ASSERT_GE(r.readImage.size(), 200u * BlockBytes());
        const auto block = [&](u32 b) { return r.readImage.begin() + static_cast<std::ptrdiff_t>(b * BlockBytes()); };
        EXPECT_TRUE(std::equal(block(198), block(199), Image().begin() + 198 * BlockBytes()));
        EXPECT_TRUE(std::all_of(block(199), block(200), [](u8 v) { return v == 0xFF; }));
    }
}

// 276 takes main areas of 512 to 8192 bytes; 265 any.
TEST_F(BBQmpVariantJob, PranwickPageSizes)
{
    Geo(128, 4, 1024, 32);
    for (u32 number : {276u, 265u}) {
        SCOPED_TRACE(number);
        Scheme(number);
        QmpParts({{0, 99, 90}}, 256);
        BadBlocks(2, {3});
        SetImage(PatternImage(Blocks()));
        const SimJobResult& r = Run();
        if (number == 276) {
            ExpectInitializeError(553, "Page Size is not supported");
        } else {
            ASSERT_TRUE(r.Passed()) << Log();
            ExpectLayout(2, SkipLayout({{0, 99, 90}}, {3}));
        }
    }
}

struct TableSizeCase {
    u32 main, spare;
    bool runs;
};

// Scheme 314 on 2048 blocks: a table of 512 bytes fits a 512-byte main area, not a
// 256-byte one.
TEST_F(BBQmpVariantJob, VqBbtNeedsTheTableInOneMainArea)
{
    const TableSizeCase cases[] = {{512, 16, true}, {256, 8, false}};
    for (const TableSizeCase& c : cases) {
        SCOPED_TRACE(c.main);
        Geo(2048, 2, c.main, c.spare);
        Job().options.clear();
        Scheme(314);
        QmpParts({{0, 9, 8}}, 16, true);
        BadBlocks(2, {2});
        SetImage(PatternImage(16));
        Select({{0, 15}});
        const SimJobResult& r = Run();
        if (c.runs) {
            ASSERT_TRUE(r.Passed()) << Log();
            std::vector<int> layout = SkipLayout({{0, 9, 8}}, {2});
            layout.resize(16);
            ExpectLayout(2, layout);
        } else {
            const std::string line = "Current only support BBT 1 page,Device block is 2048, page main area size is 256";
            EXPECT_TRUE(Logged(line)) << Log();
            ExpectInitializeError(553, line + "\n");
        }
    }
    // The attribute is mandatory.
    Geo(128);
    Job().options.clear();
    Scheme(314);
    QmpParts({{0, 9, 8}});
    Run();
    ExpectInitializeError(553, "Missing parameter: QMP Partition 1 Attribute");
}

// Scheme 284: partitions 1 and 2 keep their numbers (a bad block is left unprogrammed on
// its socket), partition 3 skips; the table and the remapped block are posted.
TEST_F(BBQmpVariantJob, DavinciKeepsTheBootAreaAndSkipsBehindIt)
{
    Geo(256);
    const std::vector<Part> parts = {{0, 9, 8}, {10, 49, 30}, {50, 199, 100}};
    for (s32 kernel : {50, 100}) {
        SCOPED_TRACE(kernel);
        Job().options.clear();
        Scheme(284);
        QmpParts(parts);
        Option("Kernel Block #", kernel);
        BadBlocks(2, {3});
        BadBlocks(3, {60});
        std::vector<u8> image = PatternImage(Blocks());
        SetBootBytes(image, 0xED, 0x34, 0x56);
        SetImage(image);
        const SimJobResult& r = Run();
        ASSERT_TRUE(r.Passed()) << Log();
        EXPECT_EQ(OpResult(Op::BlankCheck), 0);
        std::vector<int> two = SkipLayout(parts, {});
        two[3] = kBad;
        ExpectLayout(2, two);
        EXPECT_EQ(two[4], 4);
        // Below a kernel block of 100 too, image block 60 lies on good block 61.
        const std::vector<int> three = SkipLayout(parts, {60});
        EXPECT_EQ(three[61], 60);
        ExpectLayout(3, three);
        ExpectLayout(1, SkipLayout(parts, {}));
        EXPECT_TRUE(Logged("Skt P StartB EndB Size BB")) << Log();
        EXPECT_TRUE(Logged("  3 2   50  199  100    1")) << Log();
        EXPECT_TRUE(Logged("SKT:3, Blocks mapped 60 --> 61")) << Log();
    }
}

struct SignatureCase {
    u8 b1, b2, b3;
    bool passes;
};

// Scheme 284 tests image block 1, page 0, bytes 1 to 3 while programming.
TEST_F(BBQmpVariantJob, DavinciChecksTheBootSignature)
{
    const SignatureCase cases[] = {
        {0x12, 0x34, 0x56, false}, {0xED, 0x34, 0x56, true}, {0x12, 0xAC, 0x56, true}, {0x00, 0x34, 0x56, true}};
    for (const SignatureCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.b1) << " " << int(c.b2) << " " << int(c.b3));
        Scheme(284);
        QmpParts({{0, 9, 8}, {10, 49, 30}});
        std::vector<u8> image = PatternImage(Blocks());
        SetBootBytes(image, c.b1, c.b2, c.b3);
        SetImage(image);
        const SimJobResult& r = Run();
        EXPECT_EQ(r.Passed(), c.passes) << Log();
        EXPECT_EQ(OpResult(Op::BlankCheck), 0);
        if (!c.passes) {
            ASSERT_EQ(r.errors.size(), 1u);
            EXPECT_EQ(r.PhaseName(r.errors[0].op), "program");
            EXPECT_EQ(r.errors[0].report.code, 552u);
            EXPECT_EQ(r.errors[0].report.message, "Signature missing in image.");
            EXPECT_TRUE(Logged("Image does not have proper Signature- 12 34 56 " +
                               std::string(1, "0123456789ABCDEF"[image[BlockBytes() + 4] >> 4]) +
                               std::string(1, "0123456789ABCDEF"[image[BlockBytes() + 4] & 15]) + "!"))
                << Log();
        }
    }
}

struct CheckedRefusal {
    const char* what;
    u32 number;
    std::vector<Part> parts;
    const char* message;
};

// The checked frame refuses partitions that run past the device, turn round, hold more
// data than room, or overlap the previous used one; partitions 1 and 3 used pass.
TEST_F(BBQmpVariantJob, CheckedFrameRefusesBadPartitions)
{
    const CheckedRefusal cases[] = {
        {"overlap", 284, {{0, 9, 8}, {9, 49, 30}}, "Partition overlap."},
        {"end at the device end", 257, {{0, 128, 8}}, "Partition End Address exceeds device size."},
        {"end before start", 257, {{10, 9, 0}}, "Partition Start address exceeds end address."},
        {"length past the room", 284, {{0, 9, 11}}, "Partition length exceeds partition size."},
        {"overlap across a hole", 257, {{0, 9, 8}, {kNone, kNone, kNone}, {5, 20, 8}}, "Partition overlap."},
    };
    for (const CheckedRefusal& c : cases) {
        SCOPED_TRACE(c.what);
        Job().options.clear();
        Scheme(c.number);
        QmpParts(c.parts);
        SetImage(PatternImage(Blocks()));
        Run();
        ExpectInitializeError(553, c.message);
    }
    Job().options.clear();
    Scheme(257);
    const std::vector<Part> holes = {{0, 9, 8}, {kNone, kNone, kNone}, {20, 29, 5}};
    QmpParts(holes);
    BadBlocks(4, {21});
    SetImage(PatternImage(Blocks()));
    ASSERT_TRUE(Run().Passed()) << Log();
    ExpectLayout(4, SkipLayout(holes, {21}));
    ExpectOnlyLayoutProgrammed(4, SkipLayout(holes, {21}));
}

// Scheme 243: partition 0 keeps its blocks (group 1), partition 1 keeps aligned pairs
// (group 2), partition 2 skips (group 3).
TEST_F(BBQmpVariantJob, MbbsGroupRules)
{
    Scheme(243);
    MbbsParts({{0, 10, 10}, {10, 20, 20}, {30, 50, 60}});
    BadBlocks(2, {5});
    BadBlocks(3, {20});
    BadBlocks(4, {35});
    SetImage(PatternImage(Blocks()));
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed()) << Log();
    const std::vector<Part> data = {{0, 9, 10}, {10, 29, 20}, {30, 89, 50}};
    std::vector<int> one = SkipLayout(data, {});
    ExpectLayout(1, one);
    ExpectOnlyLayoutProgrammed(1, one);
    std::vector<int> two = one;
    two[5] = kBad;
    ExpectLayout(2, two);
    EXPECT_EQ(two[6], 6);
    std::vector<int> three = one;
    three[20] = kBad;
    three[21] = kErased;
    ExpectLayout(3, three);
    ExpectOnlyLayoutProgrammed(3, three);
    const std::vector<int> four = SkipLayout(data, {35});
    EXPECT_EQ(four[36], 35);
    ExpectLayout(4, four);
}

// Scheme 243: a partition 1 of 19 blocks ends in a lone block, which takes the group-1
// rule; a bad lone block is left out alone.
TEST_F(BBQmpVariantJob, MbbsLoneLastBlockOfAPairPartition)
{
    Scheme(243);
    MbbsParts({{0, 10, 10}, {10, 19, 19}, {30, 50, 60}});
    BadBlocks(3, {20});
    BadBlocks(4, {28});
    SetImage(PatternImage(Blocks()));
    ASSERT_TRUE(Run().Passed()) << Log();
    const std::vector<Part> data = {{0, 9, 10}, {10, 28, 19}, {30, 89, 50}};
    std::vector<int> three = SkipLayout(data, {});
    three[20] = kBad;
    three[21] = kErased;
    EXPECT_EQ(three[28], 28);
    ExpectLayout(3, three);
    std::vector<int> four = SkipLayout(data, {});
    four[28] = kBad;
    ExpectLayout(4, four);
    EXPECT_EQ(four[29], kErased);
    ExpectOnlyLayoutProgrammed(4, four);
}

struct MbbsRefusal {
    const char* what;
    std::vector<std::vector<s32>> parts;
    std::map<std::string, s32> options;
    const char* message; // empty: runs
};

// Scheme 243's options: overlap checked from partition 2 on, sizes and group limits
// bounded.
TEST_F(BBQmpVariantJob, MbbsOptions)
{
    const MbbsRefusal cases[] = {
        {"partition 1 over partition 0", {{0, 10, 10}, {5, 20, 20}}, {}, ""},
        {"partition 2 over partition 1", {{0, 10, 10}, {10, 20, 20}, {25, 10, 10}}, {}, "Partition overlap."},
        {"size below length", {{0, 11, 10}}, {}, "Partition size too small for data."},
        {"size 0", {{0, 10, 10}, {10, 0, 0}}, {}, "\"ALG_MBBS: Partition 1 Size\" is 0."},
        {"past the device", {{0, 10, 10}, {100, 20, 29}}, {}, "\"ALG_MBBS: Partition 1 Size\" runs past the device."},
        {"group limit", {{0, 10, 10}}, {{"ALG_MBBS: BBS 1 partition", 16}}, "\"ALG_MBBS: BBS 1 partition\" exceeds 15."},
    };
    for (const MbbsRefusal& c : cases) {
        SCOPED_TRACE(c.what);
        Job().options.clear();
        Scheme(243);
        MbbsParts(c.parts);
        for (const auto& o : c.options)
            Option(o.first, o.second);
        SetImage(PatternImage(Blocks()));
        const SimJobResult& r = Run();
        if (std::string(c.message).empty())
            EXPECT_TRUE(r.Passed()) << Log();
        else
            ExpectInitializeError(553, c.message);
    }
}
