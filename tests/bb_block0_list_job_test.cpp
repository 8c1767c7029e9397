// The block-0 table and list-page skip schemes end to end: the Vardelle table page in
// every page of good block 0 (53, 72), the Quillotep list page in page 15 (39) and the
// HCC EFFS list page in the last page (166), each against pages worked out byte by byte,
// with the image on the good blocks around them; and the checks of Initialize.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "badblock/Crc.h"
#include "badblock/LineColumnParity.h"
#include "case_name.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;
using Blocks = std::vector<u32>;

// Device block of good block k (counted from 0) among `blocks` with these bad.
int GoodBlock(u32 k, const Blocks& bad, u32 blocks)
{
    for (u32 d = 0; d < blocks; ++d) {
        if (std::find(bad.begin(), bad.end(), d) != bad.end())
            continue;
        if (k-- == 0)
            return static_cast<int>(d);
    }
    return -1;
}

void Le32(Bytes& p, size_t at, u32 v)
{
    for (int i = 0; i < 4; ++i)
        p[at + i] = static_cast<u8>(v >> (8 * i));
}

class Block0ListJobTest : public JobTest
{
protected:
    // Expects device blocks from `first` on: layout[d] as ExpectLayout takes it.
    void ExpectFrom(int socket, u32 first, const std::vector<int>& layout)
    {
        for (u32 d = first; d < layout.size(); ++d) {
            if (layout[d] == kErased) {
                EXPECT_TRUE(Device(socket).BlockErased(d)) << "socket " << socket << " block " << d;
                continue;
            }
            if (layout[d] == kBad) {
                EXPECT_TRUE(Device(socket).FactoryBad(d)) << "socket " << socket << " block " << d;
                continue;
            }
            for (u32 p = 0; p < Geometry().pagesPerBlock; ++p)
                if (!PageIs(socket, d, p, ImagePage(static_cast<u32>(layout[d]), p))) {
                    ADD_FAILURE() << PageIs(socket, d, p, ImagePage(static_cast<u32>(layout[d]), p)).message();
                    break;
                }
        }
    }
    void ExpectNoError(const SimJobResult& r)
    {
        ASSERT_TRUE(r.started) << r.startFailure;
        for (const SimJobError& e : r.errors)
            ADD_FAILURE() << "error " << e.report.code << " in " << r.PhaseName(e.op) << ": " << e.report.message;
        for (const SimJobOpResult& op : r.ops)
            EXPECT_TRUE(op.run && op.result == 0) << SimJobOpName(op.op) << " gave " << op.result;
    }
    // The Vardelle job: 1024 blocks of four pages, 20 bad blocks allowed, an image of 100
    // blocks, all selected.
    void VardelleJob()
    {
        JobDevice d = JobDevice::Make(1024, 4);
        d.geo.blocks_to_program = 100;
        UseDevice(d);
        Option("BB: max allowed", 20);
        SetImage(PatternImage(100));
        Select({{0, 99}});
    }
    bool Logged(const std::string& line)
    {
        const std::vector<std::string>& log = LastJob().Result().eventLog;
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

// ---- Vardelle Mode4 (53) and Mode5 (72) ---------------------------------------------------------

constexpr u32 kVBlocks = 1024;
constexpr u32 kVImage = 100;

struct VardelleCase {
    const char* name;
    u32 scheme;
    s32 offset; // "device blocks offset", -1: not given
    bool table;
    u32 programmed;  // image blocks that take data
};

class VardelleJobs : public Block0ListJobTest, public ::testing::WithParamInterface<VardelleCase>
{
protected:
    void SetUp() override
    {
        Block0ListJobTest::SetUp();
        VardelleJob();
    }
    // The table page as laid out for these bad blocks.
    Bytes TablePage(u32 scheme, const Blocks& bad) const
    {
        Bytes page(PageBytes(), 0xFF);
        const std::string sig = scheme == 53 ? "NAND128MMODE4" : "NAND002GMODE5";
        std::memcpy(page.data(), sig.data(), 13);
        page[13] = 0x00;
        const u32 count = static_cast<u32>(bad.size()) + 1;
        u32 at;
        if (scheme == 53) {
            page[16] = static_cast<u8>(count);
            page[17] = page[18] = 0x00;
            at = 19;
        } else {
            page[16] = static_cast<u8>(count);
            page[17] = static_cast<u8>(count >> 8);
            page[18] = page[19] = 0x00;
            at = 20;
        }
        for (u32 b : bad) {
            page[at++] = static_cast<u8>(b);
            page[at++] = static_cast<u8>(b >> 8);
        }
        return page;
    }
};

TEST_P(VardelleJobs, TableInBlock0AndImageAfterIt)
{
    const VardelleCase& c = GetParam();
    Scheme(c.scheme);
    if (c.offset >= 0)
        Option("device blocks offset", c.offset);
    const Blocks bad2 = {5, 300};
    BadBlocks(2, bad2);
    Empty(4);
    const SimJobResult& r = Run();
    ExpectNoError(r);
    EXPECT_TRUE(r.Passed());
    const u32 first = c.offset > 0 ? static_cast<u32>(c.offset) + 1 : 1;
    for (int socket : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "socket " << socket);
        const Blocks bad = socket == 2 ? bad2 : Blocks{};
        std::vector<int> layout(kVBlocks, kErased);
        for (u32 b : bad)
            layout[b] = kBad;
        for (u32 b = 0; b < c.programmed; ++b)
            layout[static_cast<u32>(GoodBlock(b + first, bad, kVBlocks))] = static_cast<int>(b);
        if (c.table) {
            for (u32 p = 0; p < Geometry().pagesPerBlock; ++p)
                ExpectPage(socket, 0, p, TablePage(c.scheme, bad));
            ExpectFrom(socket, 1, layout);
        } else {
            ExpectFrom(socket, 0, layout);
        }
    }
    // the documented first bytes, spelled out for one case each
    if (c.table && c.scheme == 53) {
        const Bytes got = Device(2).PageGet(0, 3);
        EXPECT_EQ(Bytes(got.begin() + 13, got.begin() + 24), (Bytes{0, 0xFF, 0xFF, 3, 0, 0, 5, 0, 0x2C, 1, 0xFF}));
        EXPECT_EQ(Device(1).PageGet(0, 0)[16], 0x01);
    }
    if (c.table && c.scheme == 72) {
        const Bytes got = Device(2).PageGet(0, 0);
        EXPECT_EQ(Bytes(got.begin() + 13, got.begin() + 25),
                  (Bytes{0, 0xFF, 0xFF, 3, 0, 0, 0, 5, 0, 0x2C, 1, 0xFF}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Vardelle, VardelleJobs,
    ::testing::Values(
        // Mode4: image 0..99 in good blocks 1..100, the table (block index 100) in block 0
        VardelleCase{"Mode4", 53, -1, true, 100},
        // Mode5: image 0..98 in good blocks 1..99; image block 99's place is the table's
        VardelleCase{"Mode5", 72, -1, true, 99},
        // an offset of 3: image block 0 in good block 4, no table, all 100 image blocks
        VardelleCase{"Mode4Offset3", 53, 3, false, 100}, VardelleCase{"Mode5Offset3", 72, 3, false, 100}),
    CaseName());

TEST_F(Block0ListJobTest, VardelleReadsTheImageBlocksOnly)
{
    VardelleJob();
    Scheme(53);
    BadBlocks(1, {7});
    const SimJobResult& r = Run({SimJobOp::PowerUp, SimJobOp::Erase, SimJobOp::Program, SimJobOp::Read,
                                 SimJobOp::PowerDown});
    ExpectNoError(r);
    ASSERT_GE(r.readImage.size(), static_cast<size_t>(kVImage) * BlockBytes());
    EXPECT_TRUE(std::equal(Image().begin(), Image().end(), r.readImage.begin()));
}

// With exactly the allowed number of bad blocks an image that fills the device leaves its
// last data block no good block: that socket fails when the bad blocks are read, the others
// are programmed as before.
TEST_F(Block0ListJobTest, VardelleLastDataBlockWithoutAGoodBlockFailsTheSocket)
{
    for (u32 scheme : {53u, 72u}) {
        SCOPED_TRACE(scheme);
        Job() = SimJobConfig();
        Job().replyTimeoutMs = 60000;
        Scheme(scheme);
        Blocks bad;
        for (u32 b = 1000; b < 1040; ++b)
            bad.push_back(b);
        BadBlocks(2, bad);
        Empty(4);
        SetImage(PatternImage(4));
        Select({{0, 3}, {2007, 2007}});
        const SimJobResult& r = Run();
        ASSERT_TRUE(r.started);
        EXPECT_FALSE(Reported(40));
        EXPECT_TRUE(r.errors.empty());
        EXPECT_TRUE(r.sockets[1].failed);
        EXPECT_FALSE(r.sockets[0].failed);
        EXPECT_FALSE(r.sockets[2].failed);
        EXPECT_TRUE(Logged("To many bad blocks on Skt2, need:41 blocks"));
        ASSERT_EQ(r.failures.size(), 1u);
        EXPECT_EQ(r.failures[0].failure.mask, 1u << 2);
        EXPECT_EQ(r.PhaseName(r.failures[0].op), "powerup");
        for (int socket : {1, 3}) {
            EXPECT_EQ(Device(socket).PageGet(0, 0)[16], 0x01) << socket;
            for (u32 b = 0; b < 4; ++b)
                ExpectPage(socket, b + 1, 5, ImagePage(b, 5));
            EXPECT_EQ(r.sockets[socket - 1].blocksProgrammed, 6u) << socket; // table, 0..3, 2007
        }
        EXPECT_EQ(r.sockets[1].blocksProgrammed, 0u);
    }
}

// ---- Skip Quillotep (39) ------------------------------------------------------------------------

// The list page: head, count, entries, tail (32-bit, low byte first) in main words
// 0..M-1, FF to the end of the page but the CRC at spare 1..4 (M = 2048) or 0..3.
Bytes QuillotepPage(u32 mainWords, u32 pageBytes, const Blocks& bad)
{
    Bytes page(pageBytes, 0xFF);
    const Bytes head = {0xCE, 0xFA, 0xAD, 0xBA}, tail = {0xAF, 0xDE, 0xFE, 0xCA};
    std::copy(head.begin(), head.end(), page.begin());
    Le32(page, 4, static_cast<u32>(bad.size()));
    for (size_t j = 0; j < bad.size(); ++j)
        Le32(page, 8 + 4 * j, bad[j] & 0xFFFF);
    std::copy(tail.begin(), tail.end(), page.begin() + 8 + 4 * bad.size());
    const u8* t = page.data() + mainWords - 4;
    const u32 crc = kCrc32Bzip2(page.data(), mainWords - 4) ^
                    (static_cast<u32>(t[0]) << 24 | static_cast<u32>(t[1]) << 16 | static_cast<u32>(t[2]) << 8 | t[3]);
    Le32(page, mainWords == 2048 ? mainWords + 1 : mainWords, crc);
    return page;
}

TEST_F(Block0ListJobTest, QuillotepListPageAndEarlyBadBlocks)
{
    UseDevice(JobDevice::Make(8192, 16));
    Job().replyTimeoutMs = 60000;
    Scheme(39);
    Option("BB: max allowed", 20);
    BadBlocks(1, {5, 0x1234}); // socket index 3
    BadBlocks(2, {1, 2, 3});   // socket index 2
    BadBlocks(3, {1});         // socket index 1
    SetImage(PatternImage(2));
    Select({{0, 1}});
    const SimJobResult& r = Run();
    ExpectNoError(r);

    const Bytes page = QuillotepPage(2048, PageBytes(), {5, 0x1234});
    const Bytes want = {0xCE, 0xFA, 0xAD, 0xBA, 2, 0, 0, 0, 5, 0, 0, 0, 0x34, 0x12, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA, 0xFF};
    EXPECT_EQ(Bytes(page.begin(), page.begin() + 21), want);
    ExpectPage(1, 0, 15, page);
    ExpectPage(3, 0, 15, QuillotepPage(2048, PageBytes(), {1}));
    for (u32 p : {0u, 14u})
        ExpectPage(1, 0, p, ImagePage(0, p));
    ExpectPage(1, 1, 15, ImagePage(1, 15));
    ExpectPage(3, 2, 0, ImagePage(1, 0));

    // {1, 2, 3} on socket index 2: one line at block 3, one failure of bit 2; {1}: nothing
    EXPECT_EQ(std::count(r.eventLog.begin(), r.eventLog.end(), "Too many early bad blocks on Skt2"), 1);
    EXPECT_FALSE(Logged("Too many early bad blocks on Skt1"));
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].failure.mask, 1u << 2);
    EXPECT_EQ(r.failures[0].failure.value, 1u);
    EXPECT_TRUE(r.sockets[1].failed);
    EXPECT_FALSE(r.sockets[2].failed);
}

TEST_F(Block0ListJobTest, QuillotepCrcInSpareZeroOnSmallPages)
{
    UseDevice(JobDevice::Make(1024, 16, 512, 16));
    Scheme(39);
    Option("BB: max allowed", 20);
    SetImage(PatternImage(2));
    Select({{0, 1}});
    const SimJobResult& r = Run();
    ExpectNoError(r);
    EXPECT_TRUE(r.Passed());
    const Bytes page = QuillotepPage(512, PageBytes(), {});
    EXPECT_NE(page[512], 0xFF);
    ExpectPage(1, 0, 15, page);
}

// ---- Skip HCC EFFS (166) ------------------------------------------------------------------------

// The position code as its text gives it: XOR of (k + 1) x 0xFFFF over the set bits k.
u32 PositionReference(const u8* data, u32 length)
{
    u32 code = 0;
    for (u32 k = 0; k < 8 * length; ++k)
        if ((data[k / 8] >> (k % 8)) & 1u)
            code ^= (k + 1) * 0xFFFFu;
    return code;
}

TEST(HccPositionCode, PackingOfTheBitAddresses)
{
    struct Case {
        const char* name;
        std::vector<std::pair<u32, u8>> bytes;
        u32 want;
    } cases[] = {
        {"bit 0 of byte 0", {{0, 0x01}}, 0x0000FFFF},
        {"bit 1 of byte 0", {{0, 0x02}}, 0x0001FFFE},
        {"two bits", {{0, 0x01}, {2047, 0x80}}, 0x3FFF3FFF},
        {"zeros", {}, 0},
    };
    for (const Case& c : cases) {
        Bytes area(2048, 0);
        for (const auto& b : c.bytes)
            area[b.first] = b.second;
        EXPECT_EQ(LineColumnParityOf(area.data(), 2048).PositionCode(), PositionReference(area.data(), 2048)) << c.name;
        EXPECT_EQ(LineColumnParityOf(area.data(), 2048).PositionCode(), c.want) << c.name;
    }
    Bytes mixed(2048);
    for (u32 i = 0; i < 2048; ++i)
        mixed[i] = static_cast<u8>(i * 13 + (i >> 5));
    EXPECT_EQ(LineColumnParityOf(mixed.data(), 2048).PositionCode(), PositionReference(mixed.data(), 2048));
}

TEST_F(Block0ListJobTest, HccEffsListPageInTheLastPageOfBlock0)
{
    Scheme(166);
    BadBlocks(1, {3, 0x400});
    Empty(4);
    SetImage(PatternImage(6));
    Select({{0, 5}});
    const SimJobResult& r = Run();
    ExpectNoError(r);
    EXPECT_TRUE(r.Passed());
    for (int socket : {1, 2}) {
        const Blocks bad = socket == 1 ? Blocks{3, 0x400} : Blocks{};
        Bytes page(PageBytes(), 0xFF);
        const Bytes head = {0x42, 0x23, 0x1A, 0xBB};
        std::copy(head.begin(), head.end(), page.begin());
        page[8] = static_cast<u8>(bad.size());
        page[9] = 0;
        for (size_t j = 0; j < bad.size(); ++j) {
            page[10 + 2 * j] = static_cast<u8>(bad[j]);
            page[11 + 2 * j] = static_cast<u8>(bad[j] >> 8);
        }
        Le32(page, 4, kCrcHcc(page.data() + 8, 2040));
        Le32(page, 2052, PositionReference(page.data(), 2048));
        const Bytes spare = {0x53, 0x74, 0x98, 0x78};
        std::copy(spare.begin(), spare.end(), page.begin() + 2056);
        ExpectPage(socket, 0, 63, page);
        for (u32 p : {0u, 62u})
            ExpectPage(socket, 0, p, ImagePage(0, p));
        // the rest of the image on the good blocks
        for (u32 b = 1; b < 6; ++b)
            ExpectPage(socket, static_cast<u32>(GoodBlock(b, bad, 2048)), 63, ImagePage(b, 63));
    }
    const Bytes got = Device(1).PageGet(0, 63);
    EXPECT_EQ(Bytes(got.begin() + 8, got.begin() + 14), (Bytes{2, 0, 3, 0, 0, 4}));
    EXPECT_EQ(Bytes(got.begin() + 2056, got.begin() + 2060), (Bytes{0x53, 0x74, 0x98, 0x78}));
}

// On a 16-bit device the pages are laid out in bytes as on an 8-bit device: Vardelle's
// table over main + spare words x 2 bytes, Quillotep's list over main + spare words bytes
// (its CRC after the 1024 main words), both FF to the end of the page.
TEST_F(Block0ListJobTest, PagesOnA16BitDevice)
{
    for (u32 scheme : {72u, 39u}) {
        SCOPED_TRACE(scheme);
        JobDevice d = JobDevice::Make(256, 16, 1024, 32, 16);
        d.geo.blocks_to_program = 4;
        UseDevice(d);
        Scheme(scheme);
        Option("BB: max allowed", 10);
        BadBlocks(1, {9});
        SetImage(PatternImage(4));
        Select({{0, 3}});
        const SimJobResult& r = Run();
        ExpectNoError(r);
        Bytes want;
        if (scheme == 72) {
            want = Bytes(PageBytes(), 0xFF);
            const std::string sig = "NAND002GMODE5";
            std::copy(sig.begin(), sig.end(), want.begin());
            const Bytes rest = {0x00, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x09, 0x00};
            std::copy(rest.begin(), rest.end(), want.begin() + 13);
            ExpectPage(1, 0, 7, want);
            ExpectPage(1, 1, 0, ImagePage(0, 0));
        } else {
            want = QuillotepPage(1024, PageBytes(), {9});
            ExpectPage(1, 0, 15, want);
            ExpectPage(1, 0, 14, ImagePage(0, 14));
        }
    }
}

// ---- checks of Initialize -----------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    u32 scheme;
    u32 blocks, pages, mainBytes, spareBytes;
    s32 maxBad;
    u32 code;
    const char* message;
};

class Block0ListRefusals : public Block0ListJobTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(Block0ListRefusals, EndInInitializeWithNothingWritten)
{
    const RefusalCase& c = GetParam();
    JobDevice d = JobDevice::Make(c.blocks, c.pages, c.mainBytes, c.spareBytes);
    d.geo.blocks_to_program = 4;
    UseDevice(d);
    Scheme(c.scheme);
    Option("BB: max allowed", c.maxBad);
    SetImage(PatternImage(4));
    Select({{0, 3}});
    const SimJobResult& r = Run();
    EXPECT_FALSE(r.Passed());
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.PhaseName(r.errors.front().op), "initialize");
    EXPECT_EQ(r.errors.front().report.code, c.code);
    EXPECT_EQ(r.errors.front().report.message, c.message);
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_EQ(r.sockets[socket - 1].blocksProgrammed, 0u) << socket;
}

INSTANTIATE_TEST_SUITE_P(
    Checks, Block0ListRefusals,
    ::testing::Values(
        // Mode4's one-byte count holds N + 1 up to 255
        RefusalCase{"Mode4CountByte", 53, 1024, 4, 2048, 64, 255, 553, "Bad block list cannot hold 255 blocks"},
        // 20 + 2 x 60 bytes pass a page of 128 + 4
        RefusalCase{"Mode5EntriesPastThePage", 72, 256, 4, 128, 4, 60, 553, "Bad block list cannot hold 60 blocks"},
        // 12 + 4 x 126 bytes pass 512 main bytes
        RefusalCase{"QuillotepEntriesPastTheMain", 39, 1024, 16, 512, 16, 126, 553,
                    "Bad block list cannot hold 126 blocks"},
        RefusalCase{"QuillotepBlocksPast16Bits", 39, 65600, 4, 512, 16, 20, 553,
                    "Bad block list cannot hold 65600 blocks"},
        RefusalCase{"Mode4BlocksPast16Bits", 53, 65600, 4, 512, 16, 20, 553, "Bad block list cannot hold 65600 blocks"},
        // 10 + 2 x 1020 bytes pass 2048
        RefusalCase{"HccEntriesPastTheMain", 166, 2048, 64, 2048, 64, 1020, 553,
                    "Bad block list cannot hold 1020 blocks"},
        RefusalCase{"HccSmallPage", 166, 1024, 32, 512, 16, 20, 553,
                    "Bad block list page needs 2048 + 12 bytes, page is 512 + 16"},
        RefusalCase{"HccSmallSpare", 166, 1024, 4, 2048, 8, 20, 553,
                    "Bad block list page needs 2048 + 12 bytes, page is 2048 + 8"}),
    CaseName());

// The limits themselves are taken.
TEST_F(Block0ListJobTest, ListsAtTheirLimitsAreTaken)
{
    struct Case {
        u32 scheme, blocks, pages, mainBytes, spareBytes;
        s32 maxBad;
    } cases[] = {{53, 1024, 4, 2048, 64, 254}, {39, 1024, 16, 512, 16, 125}, {166, 2048, 64, 2048, 64, 1019}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        JobDevice d = JobDevice::Make(c.blocks, c.pages, c.mainBytes, c.spareBytes);
        d.geo.blocks_to_program = 4;
        UseDevice(d);
        Scheme(c.scheme);
        Option("BB: max allowed", c.maxBad);
        const SimJobResult& r = Run({});
        EXPECT_TRUE(r.errors.empty());
    }
}

// The harness finds any host memory still held after the destruction.
TEST_F(Block0ListJobTest, RefusedPageBufferIsError31)
{
    for (u32 scheme : {53u, 72u, 39u, 166u}) {
        SCOPED_TRACE(scheme);
        JobDevice d = JobDevice::Make(1024, 16);
        d.geo.blocks_to_program = 4;
        UseDevice(d);
        Scheme(scheme);
        Option("BB: max allowed", 20);
        // the first two allocations are the module's own; then the four page buffers
        for (u32 n = 3; n <= 6; ++n) {
            RefuseAllocation(n);
            Run({});
            EXPECT_TRUE(Reported(31, "initialize")) << n;
        }
    }
}

} // namespace
