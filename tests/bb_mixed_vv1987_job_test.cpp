// Scheme 287 end to end: boot headers in blocks 1 to 3, the per-socket layout page in the
// last page of block 0 and page 0 of the RAW partition's first block, RAW moved past bad
// blocks, window partitions skip-laid, and the layouts the scheme refuses.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "case_name.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;
using Blocks = std::vector<u32>;

void PutLe32(Bytes& b, size_t at, u32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<u8>(v >> (8 * i));
}

struct Attr {
    u32 attribute;
    u32 startBlk, startPage, sizeByte;
};

// Boot 1..3, RAW at 10, one RSC partition at 20 with its descriptor, then the end mark.
const std::vector<Attr> kStandard = {
    {0x20000000, 1, 0, 131072}, {0x21000000, 2, 0, 131072}, {0x22000000, 3, 0, 131072},
    {0x30000000, 10, 0, 0},     {0x40000005, 20, 0, 4096},  {0x70000000, 100, 1, 200},
    {0xFFFFFFFF, 0, 0, 0},
};

// Version 0 header, bytes 0..79, for boot partition 1 (64 pages from block 1) and start
// boot address 0x1000.
const Bytes kHeaderV0 = {
    0x00, 0xED, 0xAC, 0xA1, 0x00, 0x10, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90, 0x40, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xED, 0xAC, 0xA1,
    0x6C, 0x88, 0x04, 0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x80, 0x00, 0x00, 0x00,
    0x52, 0x32, 0x92, 0x12, 0x06, 0x00, 0x0A, 0x00, 0x1F, 0x01, 0x20, 0x1F, 0x13, 0x5F, 0xF2, 0x02,
    0x21, 0xC6, 0x00, 0x00, 0x59, 0x07, 0x00, 0x00, 0x0A, 0x2A, 0x91, 0x10, 0x05, 0x00, 0x09, 0x00,
};

class MixedVv1987JobTest : public JobTest
{
protected:
    static constexpr u32 kPages = 8;

    // A 2048 + 64 byte device of `blocks` blocks, 16 reserved blocks, `imageBlocks` of
    // image, all of it selected.
    void Start(const std::vector<Attr>& attrs, u32 blocks = 64, u32 imageBlocks = 48, u32 spareBytes = 64)
    {
        UseDevice(JobDevice::Make(blocks, kPages, 2048, spareBytes));
        Scheme(287);
        Option("BB: max allowed", 20);
        Option("MON: Number of Reserved blocks", 16);
        Option("StartBootAddr", 0x1000);
        for (u32 n = 1; n <= 256; ++n) {
            const std::string p = "VV1987 Partition " + std::to_string(n) + " ";
            const Attr a = n <= attrs.size() ? attrs[n - 1] : Attr{0, 0, 0, 0};
            Option(p + "Attribute", static_cast<s32>(a.attribute));
            if (n <= attrs.size()) {
                Option(p + "StartBlk", static_cast<s32>(a.startBlk));
                Option(p + "StartPage", static_cast<s32>(a.startPage));
                Option(p + "SizeByte", static_cast<s32>(a.sizeByte));
            }
        }
        SetImage(PatternImage(imageBlocks));
        Select({{0, imageBlocks - 1}});
    }

    Bytes Erased() const { return Bytes(PageBytes(), 0xFF); }

    // The header page of boot slot k for partition start `startBlk`, version `version`.
    Bytes Header(u32 version, u32 startBlk) const
    {
        Bytes page(PageBytes(), 0xFF);
        std::fill(page.begin(), page.begin() + 512, 0);
        std::copy(kHeaderV0.begin(), kHeaderV0.end(), page.begin());
        PutLe32(page, 12, startBlk);
        static const std::map<u32, std::map<u32, u32>> kWords = {
            {1, {{14, 0x1F300016}, {15, 0x03F27F13}, {16, 0x0001C621}, {17, 0x000007DF}}},
            {2, {{8, 0x01080840}, {9, 0x00000200}, {14, 0x1F200119}, {15, 0x02F24F22},
                 {18, 0x0A492189}, {19, 0x00070004}}},
        };
        if (version != 0)
            for (const auto& w : kWords.at(version))
                PutLe32(page, 4 * w.first, w.second);
        return page;
    }

    // The standard layout's page for a socket whose RAW partition begins at `rawStart`.
    Bytes StandardLayout(u32 rawStart, u32 blocks = 64) const
    {
        Bytes page(PageBytes(), 0xFF);
        const Bytes fields = {
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
            0xC8, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
            0x00, 0x10, 0x00, 0x00,
        };
        std::copy(fields.begin(), fields.end(), page.begin() + 400);
        PutLe32(page, 400, rawStart);
        PutLe32(page, 404, rawStart + 2);
        PutLe32(page, 412, blocks - 1);
        return page;
    }

    // Blocks 1..3 of a socket: header page 0 (or nothing where the block is bad), then
    // the block's image pages shifted down by one.
    void ExpectBootBlocks(int socket, u32 version, const Blocks& bad = {})
    {
        for (u32 b = 1; b <= 3; ++b) {
            if (std::find(bad.begin(), bad.end(), b) != bad.end()) {
                EXPECT_TRUE(Device(socket).FactoryBad(b));
                for (const SimNandOp& op : Device(socket).OpLog())
                    EXPECT_FALSE((op.kind == 'P' || op.kind == 'E') && op.block == b)
                        << "socket " << socket << " bad block " << b << " took '" << op.kind << "'";
                continue;
            }
            ExpectPage(socket, b, 0, Header(version, b));
            for (u32 p = 1; p < kPages; ++p)
                ExpectPage(socket, b, p, ImagePage(b, p - 1));
        }
    }

    // Block 0 holds only the layout page, in its last page.
    void ExpectBlock0(int socket, const Bytes& layout)
    {
        for (u32 p = 0; p + 1 < kPages; ++p)
            ExpectPage(socket, 0, p, Erased());
        ExpectPage(socket, 0, kPages - 1, layout);
    }

    // The RAW partition's first block: the layout page, then nothing.
    void ExpectRawHead(int socket, u32 block, const Bytes& layout)
    {
        ExpectPage(socket, block, 0, layout);
        for (u32 p = 1; p < kPages; ++p)
            ExpectPage(socket, block, p, Erased());
    }

    bool Logged(const std::string& line)
    {
        const std::vector<std::string>& log = LastJob().Result().eventLog;
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

TEST_F(MixedVv1987JobTest, StandardLayoutOnGoodDevices)
{
    Start(kStandard);
    ASSERT_TRUE(Run().Passed());
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE(testing::Message() << "socket " << socket);
        const Bytes layout = StandardLayout(10);
        ExpectBlock0(socket, layout);
        ExpectBootBlocks(socket, 0);
        ExpectRawHead(socket, 10, layout);
        // Every other block below the reserved area keeps its own image block.
        for (u32 b = 4; b < 48; ++b) {
            if (b == 10)
                continue;
            for (u32 p = 0; p < kPages; ++p)
                ASSERT_TRUE(PageIs(socket, b, p, ImagePage(b, p))) << "block " << b;
        }
        for (u32 b = 48; b < 64; ++b)
            EXPECT_TRUE(Device(socket).BlockErased(b)) << "reserved block " << b;
    }
}

TEST_F(MixedVv1987JobTest, BadBlocksMoveRawAndLeaveBootBlocks)
{
    BadBlocks(2, {11});
    BadBlocks(3, {2});
    BadBlocks(4, {21, 47}); // 47: outside every window, takes no image block
    Start(kStandard);
    ASSERT_TRUE(Run().Passed());

    // Socket 2: RAW 12..14; image blocks 11 and 12 in 13 and 14; image 13 and 14 displaced.
    const Bytes raw12 = StandardLayout(12);
    ExpectBlock0(2, raw12);
    ExpectRawHead(2, 12, raw12);
    for (u32 p = 0; p < kPages; ++p) {
        ExpectPage(2, 13, p, ImagePage(11, p));
        ExpectPage(2, 14, p, ImagePage(12, p));
        ExpectPage(2, 15, p, ImagePage(15, p));
    }
    EXPECT_TRUE(Device(2).BlockErased(10));
    EXPECT_TRUE(Device(2).FactoryBad(11));

    // Socket 3: boot block 2 bad and untouched, the others as on a good device.
    ExpectBootBlocks(3, 0, {2});
    ExpectRawHead(3, 10, StandardLayout(10));

    // Socket 4: a bad block inside the RSC window moves the window's blocks up by one; the
    // block pushed past the window's end is not placed, block 45 keeps image block 45.
    for (u32 p = 0; p < kPages; ++p) {
        ExpectPage(4, 20, p, ImagePage(20, p));
        ExpectPage(4, 22, p, ImagePage(21, p));
        ExpectPage(4, 44, p, ImagePage(43, p));
        ExpectPage(4, 45, p, ImagePage(45, p));
    }
    ExpectBlock0(4, StandardLayout(10));
}

struct VersionCase {
    const char* name;
    s32 version;
};

class MixedVv1987VersionTest : public MixedVv1987JobTest, public testing::WithParamInterface<VersionCase>
{
};

TEST_P(MixedVv1987VersionTest, HeaderWordsFollowTheVersion)
{
    Start(kStandard);
    Option("bootHeaderVersion", GetParam().version);
    ASSERT_TRUE(Run().Passed());
    ExpectBootBlocks(1, static_cast<u32>(GetParam().version));
}

INSTANTIATE_TEST_SUITE_P(Versions, MixedVv1987VersionTest,
                         testing::Values(VersionCase{"V0", 0}, VersionCase{"V1", 1}, VersionCase{"V2", 2}),
                         CaseName());

TEST_F(MixedVv1987JobTest, ArmDspInstanceAndEmptyBootSlots)
{
    // One boot partition; ARM DSP data of 3 blocks from 20 and its companion at 24.
    const std::vector<Attr> attrs = {
        {0x20000000, 1, 0, 131072}, {0x30000000, 10, 0, 0}, {0xA0000000, 20, 0, 49152},
        {0xB0000000, 24, 0, 16384}, {0xFFFFFFFF, 0, 0, 0},
    };
    BadBlocks(1, {21});
    Start(attrs, 128, 30);
    Option("ARMDSP Checksum 0 ", static_cast<s32>(0xCAFEBABE));
    ASSERT_TRUE(Run().Passed());

    auto layout = [&](u32 armBlock, u32 companionBlock) {
        Bytes page(PageBytes(), 0xFF);
        const u32 words[] = {armBlock, 24, 49152, 0xCAFEBABE};
        for (u32 i = 0; i < 4; ++i)
            PutLe32(page, 4 * i, words[i]);
        const u32 comp[] = {companionBlock, 0, 8, 16384, 1, 1};
        for (u32 i = 0; i < 6; ++i)
            PutLe32(page, 100 + 4 * i, comp[i]);
        PutLe32(page, 400, 10);
        PutLe32(page, 404, 12);
        PutLe32(page, 408, 100);
        PutLe32(page, 412, 127);
        PutLe32(page, 416, 0);
        page[2044] = 0x34;
        page[2045] = 0x12;
        page[2046] = 0x55;
        page[2047] = 0xAA;
        return page;
    };
    ExpectBlock0(1, layout(20, 25));
    ExpectBlock0(2, layout(20, 24));
    ExpectRawHead(1, 10, layout(20, 25));
    // Boot slots without a partition: an erased header page, the image behind it.
    for (u32 b = 2; b <= 3; ++b) {
        ExpectPage(1, b, 0, Erased());
        ExpectPage(1, b, 1, ImagePage(b, 0));
    }
    for (u32 p = 0; p < kPages; ++p) {
        ExpectPage(1, 22, p, ImagePage(21, p));
        ExpectPage(1, 30, p, ImagePage(29, p));
        ExpectPage(2, 29, p, ImagePage(29, p));
    }
    EXPECT_TRUE(Device(1).FactoryBad(21));
}

// A socket that cannot take the layout fails at power-up and the others program; when
// every socket fails the job stops there.
TEST_F(MixedVv1987JobTest, SocketsThatCannotTakeTheLayoutFail)
{
    struct Case {
        int socket;
        Blocks bad;
        std::string line;
    };
    Blocks many;
    for (u32 b = 30; b < 47; ++b)
        many.push_back(b);
    const Case cases[] = {
        {2, {1, 2, 3}, "All three bootloader block are bad. Bad device "},
        {3, many, "Found too many bad blocks: 17, on DUT3, max allowed is 16 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        BadBlocks(c.socket, c.bad);
        Start(kStandard);
        const SimJobResult& r = Run();
        ASSERT_EQ(r.failures.size(), 1u);
        EXPECT_EQ(static_cast<int>(r.failures[0].failure.op), 6);
        EXPECT_EQ(r.failures[0].failure.mask, 1u << (4 - c.socket));
        EXPECT_EQ(r.PhaseName(r.failures[0].op), "powerup");
        EXPECT_TRUE(Logged(c.line)) << testing::PrintToString(r.eventLog);
        EXPECT_TRUE(r.errors.empty());
        for (int socket = 1; socket <= 4; ++socket) {
            EXPECT_EQ(r.sockets[socket - 1].failed, socket == c.socket);
            if (socket == c.socket) {
                EXPECT_EQ(r.sockets[socket - 1].blocksProgrammed, 0u);
            }
        }
        ExpectBlock0(1, StandardLayout(10));
        BadBlocks(c.socket, {});
    }

    for (int socket = 1; socket <= 4; ++socket)
        BadBlocks(socket, {1, 2, 3});
    Start(kStandard);
    const SimJobResult& r = Run();
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors.front().report.code, 553u);
    EXPECT_EQ(r.PhaseName(r.errors.front().op), "powerup");
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_EQ(r.sockets[socket - 1].blocksProgrammed, 0u);
}

TEST_F(MixedVv1987JobTest, RefusedLayouts)
{
    struct Case {
        const char* what;
        std::vector<Attr> attrs;
        Blocks bad2;
        std::string phase;
        std::string message;
    };
    std::vector<Attr> noFirstBoot = kStandard;
    noFirstBoot[0] = {0x21000000, 1, 0, 131072};
    noFirstBoot[1] = {0x22000000, 2, 0, 131072};
    noFirstBoot[2] = {0x00000000, 0, 0, 0};
    std::vector<Attr> threeArm = {
        {0x30000000, 10, 0, 0},    {0xA0000000, 20, 0, 2048}, {0xB0000000, 21, 0, 2048},
        {0xA1000000, 22, 0, 2048}, {0xB1000000, 23, 0, 2048}, {0xA2000000, 24, 0, 2048},
        {0xFFFFFFFF, 0, 0, 0},
    };
    std::vector<Attr> rscHigh = kStandard;
    rscHigh[4].startBlk = 40; // window 40..64 reaches the reserved area at 48
    std::vector<Attr> rscAt14 = kStandard;
    rscAt14[4].startBlk = 14;
    std::vector<Attr> noRaw = kStandard;
    noRaw[3] = {0x00000000, 0, 0, 0};
    std::vector<Attr> afterEnd = kStandard;
    afterEnd.push_back({0x41000000, 30, 0, 2048});
    std::vector<Attr> rawHigh = kStandard;
    rawHigh[3].startBlk = 46; // 46..48 reaches the reserved area
    const Case cases[] = {
        {"second boot slot first", noFirstBoot, {}, "initialize",
         "Attribute 0x21000000 of 'VV1987 Partition 1 Attribute' does not fit the layout\n"},
        {"third ARM DSP instance", threeArm, {}, "initialize",
         "Attribute 0xA2000000 of 'VV1987 Partition 6 Attribute' does not fit the layout\n"},
        {"partition after the end mark", afterEnd, {}, "initialize",
         "Attribute 0x41000000 of 'VV1987 Partition 8 Attribute' does not fit the layout\n"},
        {"no RAW partition", noRaw, {}, "initialize", "No RAW Persistence Partition attribute\n"},
        {"RSC window into the reserved area", rscHigh, {}, "initialize",
         "Partition RSC start block over the device size\n"},
        {"RAW into the reserved area", rawHigh, {}, "initialize",
         "Partition RAW start block over the device size\n"},
        {"RAW moved onto the RSC start", rscAt14, {12}, "powerup",
         "Too many bad blocks in RAW Persitence Partition\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BadBlocks(2, c.bad2);
        Start(c.attrs);
        const SimJobResult& r = Run();
        ASSERT_FALSE(r.errors.empty());
        EXPECT_EQ(r.errors.front().report.code, 553u);
        EXPECT_EQ(r.errors.front().report.message, c.message);
        EXPECT_EQ(r.PhaseName(r.errors.front().op), c.phase);
        for (int socket = 1; socket <= 4; ++socket)
            EXPECT_EQ(r.sockets[socket - 1].blocksProgrammed, 0u);
    }
}

TEST_F(MixedVv1987JobTest, SmallSpareAreaAndBadVersionAreRefused)
{
    Start(kStandard, 64, 48, 32);
    Run();
    ASSERT_FALSE(LastJob().Result().errors.empty());
    EXPECT_EQ(LastJob().Result().errors.front().report.message, "Only Large page devices supportted by this BBM now");

    Start(kStandard);
    Option("bootHeaderVersion", 3);
    Run();
    ASSERT_FALSE(LastJob().Result().errors.empty());
    EXPECT_EQ(LastJob().Result().errors.front().report.message, "Not valid bootloader header version \n");
}

} // namespace
