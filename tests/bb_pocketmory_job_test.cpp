// The PocketMory file-system scheme end to end: the block map of the seven partitions,
// the replacement from the reserved area, the VFL context page and the system page with
// their BCH spare code, and the option checks.
#include <algorithm>
#include <initializer_list>

#include "badblock/ftl/PocketmoryBch.h"
#include "case_name.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;

struct Part {
    u32 start, end, length;
};

TEST(PocketmoryBch, KnownSectors)
{
    u8 code[kPocketmoryBchBytes];
    const Bytes ff(512, 0xFF), zero(512, 0x00);
    PocketmoryBch(ff.data(), code);
    EXPECT_EQ(Bytes(code, code + 7), (Bytes{0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}));
    PocketmoryBch(zero.data(), code);
    EXPECT_EQ(Bytes(code, code + 7), Bytes(7, 0x00));
}

class PocketmoryJobTest : public JobTest
{
protected:
    // The layout of the module's device: one bank, one plane.
    static constexpr Part kParts[7] = {{0, 9, 10},        {10, 19, 1},       {20, 59, 20},   {60, 999, 900},
                                       {1000, 1003, 1}, {1004, 1103, 100}, {1104, 2047, 900}};

    void SetUp() override
    {
        JobTest::SetUp();
        Scheme(111);
        Partitions(kParts);
        SetImage(SparseImage(102, {{0, 0}, {20, 39}, {60, 61}, {100, 101}}));
        Select({{0, 0}, {20, 39}, {60, 61}, {100, 101}, {1000, 1000}});
    }
    void Partitions(const Part (&parts)[7], u32 option1 = 0)
    {
        for (int n = 1; n <= 7; ++n) {
            const std::string p = "PocketMory " + std::to_string(n) + " ";
            Option(p + "Start", static_cast<s32>(parts[n - 1].start));
            Option(p + "End", static_cast<s32>(parts[n - 1].end));
            Option(p + "Length", static_cast<s32>(parts[n - 1].length));
            Option(p + "Option", static_cast<s32>(n == 1 ? option1 : 0));
        }
    }
    const SimJobResult& RunJob()
    {
        return Run({SimJobOp::PowerUp, SimJobOp::Erase, SimJobOp::Program, SimJobOp::Verify, SimJobOp::PowerDown});
    }
    bool Logged(const std::string& line)
    {
        const auto& log = LastJob().Result().eventLog;
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // `blocks` image blocks, erased but for the main bytes of the blocks in `data`.
    Bytes SparseImage(u32 blocks, std::initializer_list<std::pair<u32, u32>> data) const
    {
        Bytes image(static_cast<size_t>(blocks) * BlockBytes(), 0xFF);
        for (const auto& range : data)
            for (u32 b = range.first; b <= range.second; ++b)
                for (u32 p = 0; p < Geometry().pagesPerBlock; ++p) {
                    u8* page = &image[static_cast<size_t>(b) * BlockBytes() + static_cast<size_t>(p) * PageBytes()];
                    for (u32 i = 0; i < MainBytes(); ++i)
                        page[i] = static_cast<u8>(1 + b * 37 + p * 11 + i * 3 + (i >> 8));
                }
        return image;
    }

    // The spare area of a built page of 2048 (4096) main bytes: FF 00 FF.. marker, the
    // sector codes from spare byte 16 (24), the code of spare bytes 4-47 (4-87) and its copy.
    Bytes WithSpare(Bytes page, u8 type) const
    {
        const u32 sectors = MainBytes() / 512, codes = sectors == 4 ? 16 : 24, summary = codes + 8 * sectors;
        u8* spare = page.data() + MainBytes();
        std::fill(page.begin() + MainBytes(), page.end(), 0xFF);
        spare[1] = 0x00;
        spare[8] = type ? 0x00 : 0xFF;
        for (u32 j = 0; j < sectors; ++j) {
            PocketmoryBch(page.data() + 512 * j, spare + codes + 8 * j);
            spare[codes + 8 * j + 7] = 0x00;
        }
        Bytes block(512, 0xFF);
        std::copy(spare + 4, spare + summary, block.begin());
        PocketmoryBch(block.data(), spare + summary);
        spare[summary + 7] = 0x00;
        std::copy(spare + summary, spare + summary + 8, spare + summary + 8);
        return page;
    }
    // The context page of bank 0: `bad` blocks counted, `table` the reserved-area entries
    // that are set, `bitmap` the cleared bitmap bits' bytes.
    struct Context {
        u16 badCount = 0;
        int badCountPlanes = -1; // offset 150; -1: badCount
        u32 bank = 0;
        std::vector<std::pair<u32, u16>> table;
        std::vector<std::pair<u32, u8>> bitmap;
        u8 status[4] = {0, 0, 0, 0};
        u8 previous = 3;
        u16 firstEntry = 1104;
    };
    Bytes ContextPage(const Context& c) const
    {
        Bytes p(PageBytes(), 0x00);
        for (u32 n = 0; n < 65; ++n) {
            const u16 v = n < 10 ? static_cast<u16>(c.firstEntry + n) : 0xFFFF;
            p[4 + 2 * n] = static_cast<u8>(v);
            p[5 + 2 * n] = static_cast<u8>(v >> 8);
        }
        std::fill(p.begin() + 136, p.begin() + 140, 0xFF);
        p[140] = c.previous;
        p[144] = static_cast<u8>(c.badCount);
        p[0] = static_cast<u8>(c.bank);
        p[150] = static_cast<u8>(c.badCountPlanes < 0 ? c.badCount : c.badCountPlanes);
        for (const auto& t : c.table) {
            p[152 + 2 * t.first] = static_cast<u8>(t.second);
            p[153 + 2 * t.first] = static_cast<u8>(t.second >> 8);
        }
        std::fill(p.begin() + 1752, p.begin() + 2008, 0xFF);
        for (const auto& b : c.bitmap)
            p[1752 + b.first] = b.second;
        std::copy(c.status, c.status + 4, p.begin() + 2008);
        return WithSpare(p, 1);
    }
    Bytes Ff() const { return Bytes(PageBytes(), 0xFF); }
    bool Programmed(int socket, u32 block, u32 page)
    {
        for (const SimNandOp& op : Device(socket).OpLog())
            if (op.kind == 'P' && op.block == block && op.page == page)
                return true;
        return false;
    }
};

constexpr Part PocketmoryJobTest::kParts[7];

TEST_F(PocketmoryJobTest, NoBadBlocksIdentityAndContextPage)
{
    ASSERT_TRUE(RunJob().Passed());
    const Bytes cxt = ContextPage(Context());
    // The spare bytes as worked out by hand for this record.
    const Bytes spare(cxt.begin() + 2048, cxt.end());
    const Bytes want = {0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF};
    EXPECT_EQ(Bytes(spare.begin(), spare.begin() + 10), want);
    EXPECT_EQ(Bytes(spare.begin() + 16, spare.begin() + 24), (Bytes{0xF9, 0x44, 0x80, 0x7D, 0x8A, 0xB9, 0x90, 0x00}));
    EXPECT_EQ(Bytes(spare.begin() + 24, spare.begin() + 40), Bytes(16, 0x00));
    EXPECT_EQ(Bytes(spare.begin() + 40, spare.begin() + 48), (Bytes{0x75, 0xEC, 0x1A, 0xDE, 0xED, 0x8E, 0x80, 0x00}));
    const Bytes sum = {0xC4, 0x2C, 0x63, 0x18, 0x53, 0xC7, 0x50, 0x00};
    EXPECT_EQ(Bytes(spare.begin() + 48, spare.begin() + 56), sum);
    EXPECT_EQ(Bytes(spare.begin() + 56, spare.begin() + 64), sum);
    for (int socket = 1; socket <= 4; ++socket) {
        ExpectPage(socket, 1000, 0, cxt);
        ExpectPage(socket, 1000, 1, Ff());
        for (u32 d : {0u, 20u, 39u, 60u, 61u, 100u, 101u})
            for (u32 p : {0u, 63u})
                ExpectPage(socket, d, p, ImagePage(d, p));
        EXPECT_TRUE(Device(socket).BlockErased(1004));
    }
}

TEST_F(PocketmoryJobTest, ReplacementFromReservedArea)
{
    struct Case {
        std::vector<u32> bad;
        u32 device;
        u16 badCount;
        std::vector<std::pair<u32, u16>> table;
    };
    const Case cases[] = {
        {{100}, 1004, 1, {{0, 100}}},
        {{100, 1004}, 1005, 2, {{0, 0xFFFF}, {1, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad.size());
        BadBlocks(2, c.bad);
        ASSERT_TRUE(RunJob().Passed());
        Context want;
        want.badCount = c.badCount;
        want.table = c.table;
        want.bitmap = {{1, 0xF7}};
        ExpectPage(2, 1000, 0, ContextPage(want));
        for (u32 p : {0u, 1u, 63u})
            ExpectPage(2, c.device, p, ImagePage(100, p));
        ExpectPage(2, 101, 0, ImagePage(101, 0));
        EXPECT_TRUE(Device(2).FactoryBad(100));
        EXPECT_FALSE(Programmed(2, 100, 0));
        // the other sockets keep their own blocks
        ExpectPage(1, 100, 0, ImagePage(100, 0));
        ExpectPage(1, 1000, 0, ContextPage(Context()));
    }
}

TEST_F(PocketmoryJobTest, PairWithOneBadBlockIsSkippedWhole)
{
    BadBlocks(3, {31});
    ASSERT_TRUE(RunJob().Passed());
    for (u32 i = 20; i < 30; ++i)
        ExpectPage(3, i, 0, ImagePage(i, 0));
    EXPECT_TRUE(Device(3).BlockErased(30));
    for (u32 i = 30; i < 40; ++i)
        for (u32 p : {0u, 63u})
            ExpectPage(3, i + 2, p, ImagePage(i, p));
    // a bad block outside the data areas is not counted
    ExpectPage(3, 1000, 0, ContextPage(Context()));
}

TEST_F(PocketmoryJobTest, ErasedImagePageIsNotProgrammed)
{
    Bytes image = Image();
    const size_t at = static_cast<size_t>(60) * BlockBytes() + 5u * PageBytes();
    std::fill(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + PageBytes()), 0xFF);
    SetImage(image);
    ASSERT_TRUE(RunJob().Passed());
    for (int socket = 1; socket <= 4; ++socket) {
        EXPECT_FALSE(Programmed(socket, 60, 5));
        EXPECT_TRUE(Programmed(socket, 60, 4));
        EXPECT_TRUE(Programmed(socket, 1000, 0));
        EXPECT_FALSE(Programmed(socket, 1000, 1));
    }
}

struct FailureCase {
    const char* name;
    std::vector<Part> parts; // replaces partitions 6 and 7 when given
    std::vector<u32> bad;    // socket 2
    std::string line;
};

class PocketmorySocketFailureTest : public PocketmoryJobTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(PocketmorySocketFailureTest, FailsTheSocketWithItsLine)
{
    const FailureCase& c = GetParam();
    Part parts[7];
    std::copy(kParts, kParts + 7, parts);
    if (!c.parts.empty()) {
        parts[5] = c.parts[0];
        parts[6] = c.parts[1];
    }
    Partitions(parts);
    BadBlocks(2, c.bad);
    Select({{0, 9}, {20, 39}, {60, 61}, {100, 101}, {1000, 1000}});
    Run({SimJobOp::PowerUp, SimJobOp::PowerDown}); // the checks follow the scan
    EXPECT_TRUE(Logged(c.line));
    EXPECT_TRUE(LastJob().Result().sockets[1].failed);
    EXPECT_FALSE(LastJob().Result().sockets[0].failed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PocketmorySocketFailureTest,
    ::testing::Values(
        FailureCase{"Toc", {}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, "Not enough blocks in TOC on DUT2 "},
        FailureCase{"ReservedEntries", {{1004, 1005, 2}, {1006, 2047, 900}}, {100, 1004, 1005},
                    "Not enough blocks in VFS reserved area on DUT2 "},
        FailureCase{"ReservedCount", {{1004, 1005, 2}, {1006, 2047, 900}}, {100, 102},
                    "Not enough blocks in VFS reserved area on DUT2 "},
        FailureCase{"Context", {}, {1000, 1001, 1002, 1003}, "No good VFL context block on DUT2 "},
        FailureCase{"SystemArea", {}, {5}, "Image block on a bad block on DUT2 "}),
    CaseName());

TEST_F(PocketmoryJobTest, BadSystemBlockFailsBeforeTheMaps)
{
    // Block 0 is the base's own check; a second bank's system block is the scheme's.
    Part parts[7] = {{0, 9, 10},     {10, 19, 1},     {20, 59, 20},  {60, 499, 400},
                     {500, 503, 1}, {504, 603, 100}, {604, 1023, 400}};
    Partitions(parts, 0x01000000);
    BadBlocks(2, {1024});
    Select({{0, 0}});
    Run({SimJobOp::PowerUp, SimJobOp::PowerDown});
    EXPECT_TRUE(Logged("System block is bad, 1024 bad block in socket 2 "));
    EXPECT_TRUE(LastJob().Result().sockets[1].failed);
}

TEST_F(PocketmoryJobTest, OptionErrors)
{
    struct Case {
        const char* name;
        int partition;
        Part part;
        const char* message;
    };
    const Case cases[] = {
        {"descending starts", 3, {5, 59, 20}, "Invalid parameter: PocketMory 3 Start"},
        {"reserved area of 801 blocks", 7, {1805, 2047, 200}, "Invalid parameter: PocketMory 6 Start"},
        {"end past the device", 7, {1104, 2048, 900}, "Partition End Address exceeds device size."},
        {"length past the end", 7, {1104, 2047, 945}, "Invalid parameter: PocketMory 7 Length"},
        {"context area of 5 blocks", 6, {1005, 1103, 98}, "Invalid parameter: PocketMory 5 Start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Part parts[7];
        std::copy(kParts, kParts + 7, parts);
        parts[c.partition - 1] = c.part;
        Partitions(parts);
        RunJob();
        bool found = false;
        for (const SimJobError& e : LastJob().Result().errors)
            found = found || (e.report.code == 553 && e.report.message == c.message);
        EXPECT_TRUE(found);
        EXPECT_FALSE(Programmed(1, 0, 0));
    }
}

TEST_F(PocketmoryJobTest, EndWithoutDeviceCheck)
{
    Part parts[7];
    std::copy(kParts, kParts + 7, parts);
    parts[6].end = 0xFFFFFFFF;
    Partitions(parts);
    ASSERT_TRUE(RunJob().Passed());
    ExpectPage(1, 1000, 0, ContextPage(Context()));
}

TEST_F(PocketmoryJobTest, SystemPageOn128PageDevice)
{
    SimJobDevice d;
    d.blocks = 256;
    d.pagesPerBlock = 128;
    UseDevice(d);
    const Part parts[7] = {{0, 3, 4},     {4, 7, 1},      {8, 15, 4},   {16, 99, 20},
                           {100, 103, 1}, {104, 123, 20}, {124, 255, 20}};
    Partitions(parts);
    SetImage(PatternImage(2));
    Select({{0, 1}, {100, 100}});
    BadBlocks(2, {100});
    ASSERT_TRUE(RunJob().Passed());
    for (int socket : {1, 2}) {
        Bytes system = Ff();
        system[0] = socket == 2 ? 1 : 0;
        std::fill(system.begin() + 1, system.begin() + 4, 0x00);
        ExpectPage(socket, 0, 126, WithSpare(system, 0));
        ExpectPage(socket, 0, 125, ImagePage(0, 125));
        ExpectPage(socket, 0, 127, ImagePage(0, 127));
        Context c;
        c.firstEntry = 124;
        if (socket == 2) {
            c.badCount = 1;
            c.status[0] = 1;
            c.previous = 0; // block 101 chosen: (1 + 3) mod 4
        }
        ExpectPage(socket, socket == 2 ? 101 : 100, 0, ContextPage(c));
    }
}

} // namespace

namespace {

TEST_F(PocketmoryJobTest, TwoPlanesCountContextBlocksInPairs)
{
    Partitions(kParts, 0x00010000);
    BadBlocks(2, {100, 1000});
    ASSERT_TRUE(RunJob().Passed());
    Context want;
    want.firstEntry = 1104 / 2;
    want.badCount = 2;
    want.badCountPlanes = 1;
    want.table = {{0, 100}};
    want.bitmap = {{1, 0xF7}};
    // blocks 1000 and 1002 are counted; 1002 is chosen
    const u8 status[4] = {1, 0, 0xFF, 0xFF};
    std::copy(status, status + 4, want.status);
    want.previous = 0;
    ExpectPage(2, 1002, 0, ContextPage(want));
    EXPECT_FALSE(Programmed(2, 1000, 0));
    EXPECT_FALSE(Programmed(2, 1001, 0));
    ExpectPage(2, 1004, 0, ImagePage(100, 0));
    Context plain;
    plain.firstEntry = 1104 / 2;
    const u8 plainStatus[4] = {0, 0, 0xFF, 0xFF};
    std::copy(plainStatus, plainStatus + 4, plain.status);
    ExpectPage(1, 1000, 0, ContextPage(plain));
}

TEST_F(PocketmoryJobTest, TwoBanksUseTheirOwnOffsets)
{
    // Banks of 128 blocks; bank 1's image blocks start at End[7] + 1 = 128.
    SimJobDevice d;
    d.blocks = 256;
    d.pagesPerBlock = 16;
    UseDevice(d);
    const Part parts[7] = {{0, 3, 4},    {4, 7, 1},     {8, 15, 4},   {16, 59, 20},
                           {60, 63, 1}, {64, 83, 20}, {84, 127, 40}};
    Partitions(parts, 0x10000000);
    SetImage(SparseImage(219, {{0, 0}, {8, 11}, {128, 128}, {136, 139}, {217, 218}}));
    Select({{0, 0}, {8, 11}, {128, 128}, {136, 139}, {217, 218}});
    // Bank 1: a bad pair block, a bad context block and a bad block at bank-relative 90.
    BadBlocks(2, {137, 188, 218});
    ASSERT_TRUE(RunJob().Passed());
    for (u32 i : {136u, 139u})
        ExpectPage(2, i + 2, 0, ImagePage(i, 0)); // the pair 136-137 is skipped
    ExpectPage(2, 128 + 64, 0, ImagePage(218, 0));
    ExpectPage(2, 217, 0, ImagePage(217, 0));
    EXPECT_FALSE(Programmed(2, 218, 0));
    Context bank1;
    bank1.bank = 1;
    bank1.firstEntry = 84;
    bank1.badCount = 2;
    bank1.table = {{0, 90}};
    bank1.bitmap = {{1, 0xEF}}; // 90: byte 1, bit 7 - 3
    bank1.status[0] = 1;
    bank1.previous = 0;
    ExpectPage(2, 128 + 61, 0, ContextPage(bank1));
    Context bank0;
    bank0.firstEntry = 84;
    ExpectPage(2, 60, 0, ContextPage(bank0));
    for (u32 i : {0u, 8u, 11u, 128u, 136u, 139u})
        ExpectPage(1, i, 0, ImagePage(i, 0));
}

} // namespace

namespace {

TEST_F(PocketmoryJobTest, SpareCodeOf4096BytePages)
{
    SimJobDevice d;
    d.blocks = 64;
    d.pagesPerBlock = 16;
    d.mainBytes = 4096;
    d.spareBytes = 128;
    UseDevice(d);
    const Part parts[7] = {{0, 1, 2},    {2, 3, 1},    {4, 7, 2},    {8, 19, 4},
                           {20, 23, 1}, {24, 31, 8}, {32, 63, 8}};
    Partitions(parts);
    SetImage(SparseImage(9, {{0, 0}, {8, 8}}));
    Select({{0, 0}, {8, 8}, {20, 20}});
    BadBlocks(2, {8});
    ASSERT_TRUE(RunJob().Passed());
    Context want;
    want.firstEntry = 32;
    want.badCount = 1;
    want.table = {{0, 8}};
    want.bitmap = {{0, 0xBF}}; // block 8: byte 0, bit 7 - 1
    ExpectPage(2, 20, 0, ContextPage(want));
    ExpectPage(2, 24, 0, ImagePage(8, 0));
    const Bytes page = Device(1).PageGet(20, 0);
    EXPECT_EQ(page[4096 + 8], 0x00);
    EXPECT_EQ(page[4096 + 95], 0x00);
    EXPECT_EQ(Bytes(page.begin() + 4096 + 104, page.end()), Bytes(24, 0xFF));
}

} // namespace
