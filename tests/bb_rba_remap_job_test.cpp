// The RBA remap schemes end to end: user blocks at their own number unless bad, bad ones
// on reserved blocks from the top down, the remap table on page 0 of the table blocks and
// the spare codes of every built page.
#include <algorithm>

#include "badblock/BrcmBch.h"
#include "badblock/ftl/RbaRemap.h"
#include "case_name.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;

class RbaJobTest : public JobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        // The module's device with four pages a block: the layout does not depend on them.
        UseDevice(JobDevice::Make(2048, 4));
        SetImage(PatternImage(12));
        Select({{0, 11}});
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
    // Device block d holds image block i on every page.
    void ExpectBlock(int socket, u32 d, u32 i)
    {
        for (u32 p = 0; p < Geometry().pagesPerBlock; ++p)
            if (!PageIs(socket, d, p, ImagePage(i, p))) {
                ADD_FAILURE() << PageIs(socket, d, p, ImagePage(i, p)).message() << " (image block " << i << ")";
                return;
            }
    }
    // A page of `main` bytes `fill` with `head` at its start, spare 0xFF.
    Bytes Page(u8 fill, const Bytes& head) const
    {
        Bytes page(PageBytes(), 0xFF);
        std::fill(page.begin(), page.begin() + MainBytes(), fill);
        std::copy(head.begin(), head.end(), page.begin());
        return page;
    }
    // The 4-sector page with `code` of sector i at spare 16i + 9.
    static void Spare(Bytes& page, u32 sector, const Bytes& code)
    {
        std::copy(code.begin(), code.end(), page.begin() + 2048 + 16 * sector + 9);
    }
};

const Bytes kBrcmZeroSector = {0xEE, 0x94, 0x23, 0x4B, 0xA3, 0x78, 0x19};

// ---- 275 / 280 ---------------------------------------------------------------------------

class Qnv25JobTest : public RbaJobTest
{
protected:
    void SetUp() override
    {
        RbaJobTest::SetUp();
        Scheme(275);
    }
    Bytes ZeroPage() const
    {
        Bytes page = Page(0x00, {});
        for (u32 i = 0; i < 4; ++i)
            Spare(page, i, kBrcmZeroSector);
        return page;
    }
    // A table page of the module's device; the spare code as the tested BrcmBch gives it.
    Bytes Table(const Bytes& head) const
    {
        Bytes page = Page(0x00, head);
        BrcmBchSpare(page.data(), 2048, 64);
        return page;
    }
};

TEST_F(Qnv25JobTest, NoBadBlocks)
{
    ASSERT_TRUE(RunJob().Passed());
    Bytes table = Page(0x00, {0x81, 0x92, 0xA5, 0xA7, 0, 0, 0, 0, 0x00, 0x00, 0x07, 0xFF});
    Spare(table, 0, {0x48, 0x11, 0x64, 0x21, 0x4C, 0x70, 0xF9});
    for (u32 i = 1; i < 4; ++i)
        Spare(table, i, kBrcmZeroSector);
    for (int socket = 1; socket <= 4; ++socket) {
        for (u32 block : {1976u, 1983u}) {
            ExpectPage(socket, block, 0, table);
            for (u32 p : {1u, 2u, 3u})
                ExpectPage(socket, block, p, ZeroPage());
        }
        for (u32 block : {1977u, 1978u, 1982u, 1984u, 2047u})
            EXPECT_TRUE(Device(socket).BlockErased(block)) << socket << " " << block;
        ExpectLayout(socket, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    }
}

TEST_F(Qnv25JobTest, BadUserBlocksTakeReservedBlocksFromTheTop)
{
    BadBlocks(2, {5, 9, 2047});
    BadBlocks(3, {1976});
    ASSERT_TRUE(RunJob().Passed());
    // socket 2: count 3 (two user blocks, one reserved block skipped), next 2044
    ExpectPage(2, 1976, 0,
               Table({0x81, 0x92, 0xA5, 0xA7, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x07, 0xFC, 0x00, 0x00, 0x00, 0x05,
                      0x00, 0x00, 0x07, 0xFE, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x07, 0xFD}));
    const Bytes got = Device(2).PageGet(1976, 0);
    EXPECT_TRUE(std::all_of(got.begin() + 28, got.begin() + 2048, [](u8 b) { return b == 0; }));
    ExpectBlock(2, 2046, 5);
    ExpectBlock(2, 2045, 9);
    ExpectLayout(2, {0, 1, 2, 3, 4, kBad, 6, 7, 8, kBad, 10, 11});
    // socket 3: the first copy moves up, the bad table block gets a pair of its own
    const Bytes moved = Table({0x81, 0x92, 0xA5, 0xA7, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0xFE, 0x00, 0x00,
                               0x07, 0xB8, 0x00, 0x00, 0x07, 0xFF});
    ExpectPage(3, 1977, 0, moved);
    ExpectPage(3, 1983, 0, moved);
    ExpectPage(3, 1977, 3, ZeroPage());
    EXPECT_TRUE(Device(3).BlockErased(2047));
    ExpectLayout(3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
}

TEST_F(Qnv25JobTest, NoTwoGoodTableBlocksFailsThatSocketAlone)
{
    BadBlocks(4, {1976, 1977, 1978, 1979, 1980, 1981, 1982});
    const SimJobResult& r = RunJob();
    EXPECT_TRUE(r.sockets[3].failed);
    EXPECT_FALSE(r.sockets[0].failed);
    EXPECT_TRUE(Logged("Not enough blocks for bad block table area 4 on DUT4 "));
    ExpectPage(1, 1976, 0, Table({0x81, 0x92, 0xA5, 0xA7, 0, 0, 0, 0, 0x00, 0x00, 0x07, 0xFF}));
    ExpectLayout(1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    EXPECT_TRUE(Device(4).BlockErased(1983));
}

TEST_F(Qnv25JobTest, EverySocketFailedIsReported)
{
    // The host accepts the last failure: the bad-block read reports it.
    for (int socket = 1; socket <= 4; ++socket)
        BadBlocks(socket, {1976, 1977, 1978, 1979, 1980, 1981, 1982});
    const SimJobResult& r = RunJob();
    EXPECT_FALSE(r.Passed());
    EXPECT_TRUE(Reported(553, "powerup"));
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_EQ(r.sockets[socket - 1].blocksProgrammed, 0u) << socket;
}

TEST_F(Qnv25JobTest, SchemeTwoEightyOnFourThousandBlocks)
{
    Scheme(280);
    UseDevice(JobDevice::Make(4096, 4));
    // One socket: the job erases 4096 blocks on each.
    for (int socket = 2; socket <= 4; ++socket)
        Empty(socket);
    SetImage(PatternImage(3));
    Select({{0, 2}});
    BadBlocks(1, {2});
    ASSERT_TRUE(RunJob().Passed());
    const Bytes table = Table({0x81, 0x92, 0xA5, 0xA7, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFE, 0x00, 0x00,
                               0x00, 0x02, 0x00, 0x00, 0x0F, 0xFF});
    for (u32 block : {3952u, 3967u}) {
        ExpectPage(1, block, 0, table);
        ExpectPage(1, block, 3, ZeroPage());
    }
    for (u32 block : {3953u, 3968u, 4094u})
        EXPECT_TRUE(Device(1).BlockErased(block)) << block;
    ExpectBlock(1, 4095, 2);
    ExpectLayout(1, {0, 1, kBad});
}

struct RefusedLayout {
    const char* name;
    u32 scheme;
    u32 blocks;
    const char* message;
};

class RbaRefusedLayout : public RbaJobTest, public ::testing::WithParamInterface<RefusedLayout>
{
};

TEST_P(RbaRefusedLayout, DeviceBelowTheLayout)
{
    Scheme(GetParam().scheme);
    UseDevice(JobDevice::Make(GetParam().blocks, 2));
    SetImage(PatternImage(2));
    Select({{0, 1}});
    Run({SimJobOp::PowerUp, SimJobOp::Program, SimJobOp::PowerDown});
    EXPECT_TRUE(Reported(553));
    const auto& errors = LastJob().Result().errors;
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.front().report.message.find(GetParam().message), std::string::npos) << errors.front().report.message;
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_EQ(LastJob().Result().sockets[socket - 1].blocksProgrammed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, RbaRefusedLayout,
                         ::testing::Values(RefusedLayout{"Qnv25On1984", 275, 1984, "RBA area exceeds device size."},
                                           RefusedLayout{"Qnv22On2048", 280, 2048, "RBA area exceeds device size."},
                                           RefusedLayout{"Qnv14On960", 277, 960, "RBA area exceeds device size."},
                                           RefusedLayout{"MaroviaOn1536", 218, 1536, "Device size not supported"}),
                         CaseName());

// ---- 277 ---------------------------------------------------------------------------------

class Qnv14JobTest : public RbaJobTest
{
protected:
    void SetUp() override
    {
        RbaJobTest::SetUp();
        Scheme(277);
        // The chunks' data lies over the mark byte of a 2048 + 64 page.
        Option("Check BB Marker In DataFile", 0);
    }
    // Four 528-byte chunks; chunk 0 data begins with `head`.
    static Bytes Chunks(const Bytes& head, const Bytes& parity0)
    {
        const Bytes zeroParity = {0x83, 0x5D, 0x1B, 0xFB, 0xF9, 0xE3, 0xC5, 0x0A, 0xD1, 0xCA};
        Bytes page(2112, 0x00);
        std::copy(head.begin(), head.end(), page.begin());
        for (u32 c = 0; c < 4; ++c) {
            std::fill(page.begin() + 528 * c + 512, page.begin() + 528 * c + 518, 0xFF);
            const Bytes& p = c == 0 ? parity0 : zeroParity;
            std::copy(p.begin(), p.end(), page.begin() + 528 * c + 518);
        }
        return page;
    }
};

TEST_F(Qnv14JobTest, TableOnBlockZeroAndUserBlocksOneUp)
{
    ASSERT_TRUE(RunJob().Passed());
    const Bytes zero = Chunks({}, {0x83, 0x5D, 0x1B, 0xFB, 0xF9, 0xE3, 0xC5, 0x0A, 0xD1, 0xCA});
    const Bytes table = Chunks({0xA6, 0xA5, 0x92, 0x81, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x07, 0x00, 0x00},
                               {0x21, 0x6E, 0x23, 0xA7, 0x65, 0xD5, 0x17, 0x62, 0x5E, 0xEB});
    for (int socket = 1; socket <= 4; ++socket) {
        ExpectPage(socket, 0, 0, table);
        ExpectPage(socket, 0, 1, zero);
        ExpectPage(socket, 0, 3, zero);
        EXPECT_TRUE(Device(socket).BlockErased(1));
        for (u32 i = 1; i < 12; ++i)
            ExpectBlock(socket, i + 1, i);
    }
}

TEST_F(Qnv14JobTest, ReservedBlocksComeFromAboveBlock960)
{
    // 964 blocks: image block 959 is written to block 960, so only 961 .. 963 replace.
    UseDevice(JobDevice::Make(964, 2));
    SetImage(PatternImage(8));
    Select({{0, 7}});
    BadBlocks(1, {4, 963});
    BadBlocks(2, {4, 6, 962, 963});
    const SimJobResult& r = RunJob();
    EXPECT_FALSE(r.sockets[0].failed);
    ExpectBlock(1, 962, 3);
    ExpectBlock(1, 5, 4);
    const Bytes got = Device(1).PageGet(0, 0);
    // count 2 (block 4, the skipped 963), next 961, pair {4, 962}, then 8 zero bytes
    const Bytes head = {0xA6, 0xA5, 0x92, 0x81, 0x02, 0x00, 0x00, 0x00, 0xC1, 0x03, 0x00, 0x00, 0x04, 0x00,
                        0x00, 0x00, 0xC2, 0x03, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(got.begin(), got.begin() + head.size()), head);
    // socket 2: block 961 replaces 4, nothing is left for 6
    EXPECT_TRUE(r.sockets[1].failed);
    EXPECT_TRUE(Logged("Not enough blocks for reserved 2 on DUT2 "));
}

// ---- 193 ---------------------------------------------------------------------------------

TEST_F(RbaJobTest, BcmReservedAreaAndTables)
{
    Scheme(193);
    BadBlocks(2, {5, 2047});
    ASSERT_TRUE(RunJob().Passed());
    const Bytes zeroSector = {0x09, 0x2F, 0x23, 0xD9, 0x17, 0xCE, 0xF6};
    Bytes table = Page(0x00, {0x81, 0x92, 0xA5, 0xA7, 0, 0, 0, 0, 0x00, 0x00, 0x07, 0xFF});
    Spare(table, 0, {0x0A, 0x6F, 0xA8, 0xA8, 0xA4, 0x75, 0x59});
    for (u32 i = 1; i < 4; ++i)
        Spare(table, i, zeroSector);
    for (u32 block : {1952u, 1983u}) {
        ExpectPage(1, block, 0, table);
        ExpectPage(1, block, 1, Bytes(PageBytes(), 0xFF));
    }
    for (u32 block : {1953u, 1984u, 2047u})
        EXPECT_TRUE(Device(1).BlockErased(block)) << block;
    ExpectLayout(1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    // socket 2: 5 -> 2046 after the bad 2047; count 2 (one replacement, one skip), next 2045
    const Bytes got = Device(2).PageGet(1952, 0);
    const Bytes head = {0x81, 0x92, 0xA5, 0xA7, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x07, 0xFD,
                        0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x07, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(got.begin(), got.begin() + head.size()), head);
    EXPECT_EQ(got, Device(2).PageGet(1983, 0));
    ExpectBlock(2, 2046, 5);
    ExpectLayout(2, {0, 1, 2, 3, 4, kBad, 6, 7, 8, 9, 10, 11});
}

// ---- 218 ---------------------------------------------------------------------------------

TEST_F(RbaJobTest, MaroviaTablesOnTheLastTwoBlocks)
{
    Scheme(218);
    BadBlocks(2, {100});
    BadBlocks(3, {5});
    BadBlocks(4, {2046});
    const SimJobResult& r = RunJob();
    EXPECT_FALSE(r.sockets[1].failed);
    EXPECT_FALSE(r.sockets[2].failed);
    Bytes table(PageBytes(), 0xFF);
    const Bytes head = {0x81, 0x7E, 0x01, 0x00, 0x64, 0x00, 0xFD, 0x07};
    std::copy(head.begin(), head.end(), table.begin());
    const Bytes code = {0xC0, 0xFF, 0xC3};
    std::copy(code.begin(), code.end(), table.begin() + 2048 + 6);
    ExpectPage(2, 2046, 0, table);
    ExpectPage(2, 2047, 0, table);
    // socket 3: 5 -> 2045
    ExpectBlock(3, 2045, 5);
    ExpectLayout(3, {0, 1, 2, 3, 4, kBad, 6, 7, 8, 9, 10, 11});
    const Bytes got = Device(3).PageGet(2047, 0);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 9), (Bytes{0x81, 0x7E, 0x01, 0x00, 0x05, 0x00, 0xFD, 0x07, 0xFF}));
    // socket 4: a bad table block fails the socket; the tables do not move
    EXPECT_TRUE(r.sockets[3].failed);
    EXPECT_TRUE(Logged("Not enough blocks for bad block table area 4 on DUT4 "));
    EXPECT_TRUE(Device(4).BlockErased(2045));
    EXPECT_TRUE(Device(4).BlockErased(2044));
    ExpectLayout(1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
}

TEST_F(RbaJobTest, BadBlocksBeyondTheTablePageFailThatSocket)
{
    // 512-byte pages hold 62 pairs, fewer than the 64 reserved blocks.
    Scheme(193);
    UseDevice(JobDevice::Make(2048, 2, 512, 16));
    SetImage(PatternImage(4));
    Select({{0, 3}});
    std::vector<u32> bad;
    for (u32 b = 100; b < 163; ++b)
        bad.push_back(b);
    BadBlocks(1, bad);
    bad.pop_back();
    BadBlocks(2, bad);
    const SimJobResult& r = RunJob();
    EXPECT_TRUE(r.sockets[0].failed);
    EXPECT_FALSE(r.sockets[1].failed);
    // socket 2: the 62nd pair {161, 1986} ends 4 bytes before the main end
    const Bytes got = Device(2).PageGet(1952, 0);
    EXPECT_EQ(Bytes(got.begin() + 500, got.begin() + 512),
              (Bytes{0x00, 0x00, 0x00, 0xA1, 0x00, 0x00, 0x07, 0xC2, 0x00, 0x00, 0x00, 0x00}));
    ExpectLayout(2, {0, 1, 2, 3});
}



TEST_F(RbaJobTest, BcmUserBlocksBetweenTheTablesHaveNoReplacement)
{
    // Image block 1960 is written at its own number, which is bad on host socket 2; the
    // first table copy moves onto 1953, where image block 1953 is written on socket 3.
    Scheme(193);
    UseDevice(JobDevice::Make(2048, 2));
    SetImage(PatternImage(1961));
    Select({{0, 1}, {1953, 1953}, {1960, 1960}});
    BadBlocks(2, {1960});
    BadBlocks(3, {1952});
    const SimJobResult& r = RunJob();
    EXPECT_FALSE(r.sockets[0].failed);
    EXPECT_TRUE(r.sockets[1].failed);
    EXPECT_TRUE(Logged("Not enough blocks for reserved 2 on DUT2 "));
    EXPECT_TRUE(r.sockets[2].failed);
    EXPECT_TRUE(Logged("Block 1953 placed twice on SKT 3 "));
    ExpectBlock(1, 1960, 1960);
    ExpectBlock(1, 1953, 1953);
}
} // namespace
