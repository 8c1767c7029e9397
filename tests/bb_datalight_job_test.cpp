// The FlashFX 3.0 block-map schemes end to end: image blocks at their own numbers, bad
// user blocks replaced from the device top, both block-map copies and their spare bytes.
#include <algorithm>
#include <map>

#include "badblock/ftl/BBMgr_Datalight_v3.h"
#include "case_name.h"
#include "job_fixture.h"

namespace {

// The sector code as its definition reads: a 256-entry table of six column parities and
// the byte parity, the indexes of the odd bytes and their complements, interleaved.
u32 ReferenceDcl(const u8* data, u32 count)
{
    auto parity = [](u32 x, u32 mask) { return static_cast<u32>(__builtin_popcount(x & mask) & 1); };
    u32 reg = 0, lpo = 0xFFFFFFFFu, lpe = 0xFFFFFFFFu;
    for (u32 i = 0; i < count; ++i) {
        const u32 x = data[i];
        const u32 t = parity(x, 0x55) | parity(x, 0xAA) << 1 | parity(x, 0x33) << 2 | parity(x, 0xCC) << 3 |
                      parity(x, 0x0F) << 4 | parity(x, 0xF0) << 5 | parity(x, 0xFF) << 6;
        reg ^= t;
        if (t & 0x40) {
            lpo ^= i;
            lpe ^= ~i;
        }
    }
    const u32 cp = 0xFFu ^ reg;
    u32 p = 0;
    for (u32 j = 0; j < 16; ++j)
        p |= ((lpo >> j) & 1u) << (2 * j + 1) | ((lpe >> j) & 1u) << (2 * j);
    return (p << 6) | (cp & 0x3F);
}

std::vector<u8> CodeBytes(u32 e)
{
    return {static_cast<u8>(e >> 14), static_cast<u8>(e >> 6), static_cast<u8>((e << 2) | 3)};
}

TEST(DclEccGenerate, TheTableCode)
{
    std::vector<u8> ff(512, 0xFF), zero(512, 0x00);
    EXPECT_EQ(CodeBytes(BBMgrDatalight_v3::DclEccGenerate(ff.data(), 512)), (std::vector<u8>{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(CodeBytes(BBMgrDatalight_v3::DclEccGenerate(zero.data(), 512)), (std::vector<u8>{0xFF, 0xFF, 0xFF}));
    // one set bit: the column code of its bit and the line code of its byte
    for (u32 at : {0u, 1u, 2u, 7u, 100u, 255u, 256u, 511u}) {
        for (u32 bit = 0; bit < 8; ++bit) {
            std::vector<u8> one(512, 0x00);
            one[at] = static_cast<u8>(1u << bit);
            EXPECT_EQ(BBMgrDatalight_v3::DclEccGenerate(one.data(), 512), ReferenceDcl(one.data(), 512))
                << at << "." << bit;
        }
    }
    std::vector<u8> mixed(512);
    for (u32 i = 0; i < 512; ++i)
        mixed[i] = static_cast<u8>(i * 13 + (i >> 5));
    EXPECT_EQ(BBMgrDatalight_v3::DclEccGenerate(mixed.data(), 512), ReferenceDcl(mixed.data(), 512));
    EXPECT_EQ(BBMgrDatalight_v3::DclEccGenerate(mixed.data(), 77), ReferenceDcl(mixed.data(), 77));
    // the first table entries
    const u8 table[] = {0x00, 0x55, 0x56, 0x03, 0x59, 0x0C, 0x0F, 0x5A};
    for (u32 x = 0; x < 8; ++x) {
        u8 b = static_cast<u8>(x);
        EXPECT_EQ(BBMgrDatalight_v3::DclEccGenerate(&b, 1) & 0x3F, (0xFFu ^ table[x]) & 0x3F) << x;
    }
}

constexpr u32 kTop = 2047;

class DatalightJobTest : public JobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        Scheme(76);
        SetImage(PatternImage(12));
        Select({{0, 11}});
    }
    // No blank check: the job reads every block of four devices for nothing here.
    const SimJobResult& RunJob()
    {
        return Run({SimJobOp::PowerUp, SimJobOp::Erase, SimJobOp::Program, SimJobOp::Verify, SimJobOp::PowerDown});
    }

    // A block-map page of the module's device (2048 blocks, 48 reserved, 128 KB blocks):
    // every entry free but those given.
    std::vector<u8> Bmp(u32 copy, const std::map<u32, u32>& entries) const
    {
        std::vector<u8> page(PageBytes(), 0xFF);
        const u8 head[32] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C, 0xD0, 0x07, 0x00,
                             0x80, 0x11, 0x80, 0x00, 0x00, 0xD0, 0x07, 0x00, 0x80, 0x11, 0x80,
                             0x00, 0x08, 0xFF, 0xFF, 0x30, 0x80, 0x30, 0x80, 0xFF, 0xFF};
        std::copy(head, head + 32, page.begin());
        if (copy)
            page[14] = page[15] = 0xFF;
        for (const auto& e : entries)
            for (u32 i = 0; i < 4; ++i)
                page[32 + 4 * e.first + i] = static_cast<u8>(e.second >> (8 * i));
        return page;
    }
    static std::map<u32, u32> Copies(u32 k) { return {{k, 0x7FFFFFFF}, {k + 1, 0x7FFFFFFF}}; }
    bool Logged(const std::string& line) const
    {
        const auto& log = const_cast<DatalightJobTest*>(this)->LastJob().Result().eventLog;
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    std::vector<u8> Ff() const { return std::vector<u8>(PageBytes(), 0xFF); }
};

TEST_F(DatalightJobTest, NoBadBlocks)
{
    ASSERT_TRUE(RunJob().Passed());
    for (int socket = 1; socket <= 4; ++socket) {
        ExpectPage(socket, 2046, 0, Bmp(0, Copies(0)));
        ExpectPage(socket, 2047, 0, Bmp(1, Copies(0)));
        ExpectPage(socket, 2046, 1, Ff());
        ExpectPage(socket, 2047, 63, Ff());
        ExpectLayout(socket, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    }
    const std::vector<u8> head = Device(1).PageGet(2046, 0);
    const std::vector<u8> want = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C, 0xD0, 0x07, 0x00, 0x80,
                                  0x11, 0x80, 0x00, 0x00, 0xD0, 0x07, 0x00, 0x80, 0x11, 0x80, 0x00, 0x08,
                                  0xFF, 0xFF, 0x30, 0x80, 0x30, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F,
                                  0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<u8>(head.begin(), head.begin() + 48), want);
    EXPECT_TRUE(Logged("Max user data size = " + std::to_string(2112ull * 2000 * 64) + " bytes"));
}

TEST_F(DatalightJobTest, BadUserBlocksGoToTheReservedArea)
{
    BadBlocks(1, {5, 9});
    BadBlocks(2, {kTop});
    BadBlocks(3, {2046, 3});
    ASSERT_TRUE(RunJob().Passed());
    // host socket 1: copies on the top two blocks, 5 -> 2045, 9 -> 2044
    std::map<u32, u32> e = Copies(0);
    e[2] = 0x80000005;
    e[3] = 0x80000009;
    ExpectPage(1, 2046, 0, Bmp(0, e));
    ExpectPage(1, 2047, 0, Bmp(1, e));
    ExpectLayout(1, {0, 1, 2, 3, 4, kBad, 6, 7, 8, kBad, 10, 11});
    for (u32 p : {0u, 17u, 63u}) {
        ExpectPage(1, 2045, p, ImagePage(5, p));
        ExpectPage(1, 2044, p, ImagePage(9, p));
    }
    const std::vector<u8> entries = Device(1).PageGet(2046, 0);
    EXPECT_EQ(std::vector<u8>(entries.begin() + 40, entries.begin() + 48),
              (std::vector<u8>{0x05, 0x00, 0x00, 0x80, 0x09, 0x00, 0x00, 0x80}));

    // host socket 2: the top block bad, the copies on 2045 and 2046
    std::map<u32, u32> top = Copies(1);
    top[0] = 0x7FFFFFFE;
    ExpectPage(2, 2045, 0, Bmp(0, top));
    ExpectPage(2, 2046, 0, Bmp(1, top));
    EXPECT_TRUE(Device(2).BlockErased(2044));
    const std::vector<u8> bad = Device(2).PageGet(2045, 0);
    EXPECT_EQ(std::vector<u8>(bad.begin() + 32, bad.begin() + 36), (std::vector<u8>{0xFE, 0xFF, 0xFF, 0x7F}));
    EXPECT_TRUE(Logged("RBA area bad blocks - Skt:2 Index:0"));

    // host socket 3: 2046 bad, the copies pass over it to 2044 and 2045, 3 -> 2047
    std::map<u32, u32> mid = Copies(2);
    mid[0] = 0x80000003;
    mid[1] = 0x7FFFFFFE;
    ExpectPage(3, 2044, 0, Bmp(0, mid));
    ExpectPage(3, 2045, 0, Bmp(1, mid));
    ExpectPage(3, kTop, 5, ImagePage(3, 5));
    ExpectLayout(3, {0, 1, 2, kBad, 4});
}

TEST_F(DatalightJobTest, ReservedAreaOfFortyEightBlocks)
{
    // host socket 4 is socket index 0, reported as DUT1
    std::vector<u32> bad;
    for (u32 b = 10; b < 56; ++b)
        bad.push_back(b);
    BadBlocks(4, bad);
    ASSERT_TRUE(RunJob().Passed());
    std::map<u32, u32> e = Copies(0);
    for (u32 i = 0; i < 46; ++i)
        e[2 + i] = 0x80000000u | (10 + i);
    ExpectPage(4, 2046, 0, Bmp(0, e));
    ExpectPage(4, 2000, 3, ImagePage(55, 3)); // beyond the image: FF
    ExpectPage(4, 2047 - 2, 0, ImagePage(10, 0));

    bad.push_back(56);
    BadBlocks(4, bad);
    const SimJobResult& r = RunJob();
    EXPECT_FALSE(r.Passed());
    EXPECT_TRUE(r.sockets[3].failed);
    EXPECT_TRUE(Logged("Reserved block array too small, need:47 blocks on DUT1 "));
    EXPECT_FALSE(Reported(553));
    for (int socket = 1; socket <= 3; ++socket) {
        EXPECT_FALSE(r.sockets[socket - 1].failed) << socket;
        ExpectPage(socket, 2046, 0, Bmp(0, Copies(0)));
        ExpectLayout(socket, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    }
    EXPECT_TRUE(Device(4).BlockErased(2046));
}

TEST_F(DatalightJobTest, NoNeighbouringGoodReservedBlocksFailsTheSocket)
{
    std::vector<u32> bad;
    for (u32 b = kTop; b > 2000; b -= 2)
        bad.push_back(b);
    std::sort(bad.begin(), bad.end());
    BadBlocks(2, bad);
    const SimJobResult& r = RunJob();
    EXPECT_TRUE(r.sockets[1].failed);
    EXPECT_TRUE(Logged("No two good reserved blocks for the block map on DUT3 "));
    ExpectPage(1, 2047, 0, Bmp(1, Copies(0)));
    for (u32 b = 2000; b <= kTop; ++b)
        EXPECT_TRUE(Device(2).BlockErased(b) || Device(2).FactoryBad(b)) << b;
}

TEST_F(DatalightJobTest, SixteenBitDeviceExchangesEveryWord)
{
    // 1024 blocks of 1024 + 32 words: 24 reserved, 1000 user blocks, 128 KB blocks
    UseDevice(JobDevice::Make(1024, 64, 1024, 32, 16));
    SetImage(PatternImage(8));
    Select({{0, 7}});
    // The scheme's mark is the low byte of spare words 0 and 2 together.
    BadBlocks(1, {5});
    for (u32 page : {0u, 1u})
        DeviceBytes(1, 5, page, 2048 + 4, {0x00, 0x00});
    ASSERT_TRUE(RunJob().Passed());
    std::vector<u8> page(PageBytes(), 0xFF);
    const u8 head[32] = {0xC0, 0xDB, 0x77, 0x95, 0x5C, 0x7A, 0x2C, 0xF7, 0x03, 0xE8, 0x80, 0x00, 0x80, 0x11, 0x00, 0x00,
                         0x03, 0xE8, 0x80, 0x00, 0x80, 0x11, 0x08, 0x00, 0xFF, 0xFF, 0x80, 0x18, 0x80, 0x18, 0xFF, 0xFF};
    std::copy(head, head + 32, page.begin());
    const u8 entries[12] = {0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x00, 0x05, 0x80, 0x00};
    std::copy(entries, entries + 12, page.begin() + 32);
    ExpectPage(1, 1022, 0, page);
    ExpectPage(1, 1021, 7, ImagePage(5, 7));
    ExpectLayout(1, {0, 1, 2, 3, 4, kBad, 6, 7});
    ExpectLayout(2, {0, 1, 2, 3, 4, 5, 6, 7});
}

TEST_F(DatalightJobTest, PagesOf4096BytesKeepThePageSizeField)
{
    // 512 blocks of 4096 + 128 bytes: 12 reserved, 256 KB blocks
    UseDevice(JobDevice::Make(512, 64, 4096, 128));
    SetImage(PatternImage(4));
    Select({{0, 3}});
    ASSERT_TRUE(RunJob().Passed());
    const std::vector<u8> got = Device(1).PageGet(510, 0);
    EXPECT_EQ(std::vector<u8>(got.begin() + 8, got.begin() + 32),
              (std::vector<u8>{0xF4, 0x01, 0x00, 0x80, 0x12, 0x80, 0x00, 0x00, 0xF4, 0x01, 0x00, 0x80, 0x12, 0x80,
                               0x00, 0x08, 0xFF, 0xFF, 0x0C, 0x80, 0x0C, 0x80, 0xFF, 0xFF}));
    EXPECT_TRUE(std::all_of(got.begin() + 40, got.end(), [](u8 b) { return b == 0xFF; }));
}

// ---- scheme 210 --------------------------------------------------------------------------

struct V41Case {
    const char* name;
    std::map<std::string, s32> options;
    // spare bytes other than 0xFF: the status byte and the code copies
    s32 status;
    std::vector<u32> copies; // spare offsets of the two copies
    u32 sectors;
};

class DatalightV41JobTest : public DatalightJobTest, public ::testing::WithParamInterface<V41Case>
{
};

TEST_P(DatalightV41JobTest, StatusByteAndSectorCodes)
{
    const V41Case& c = GetParam();
    Scheme(210);
    for (const auto& o : c.options)
        Option(o.first, o.second);
    BadBlocks(2, {5, 9});
    ASSERT_TRUE(RunJob().Passed());
    for (int socket : {1, 2}) {
        std::map<u32, u32> e = Copies(0);
        if (socket == 2)
            e[2] = 0x80000005, e[3] = 0x80000009;
        for (u32 copy = 0; copy < 2; ++copy) {
            std::vector<u8> want = Bmp(copy, e);
            if (c.status >= 0)
                want[2048 + c.status] = 0x0F;
            for (u32 j = 0; j < c.sectors; ++j) {
                const std::vector<u8> code = CodeBytes(ReferenceDcl(want.data() + 512 * j, 512));
                for (u32 from : c.copies)
                    if (from + 3 * j + 3 <= 64)
                        std::copy(code.begin(), code.end(), want.begin() + 2048 + from + 3 * j);
            }
            ExpectPage(socket, 2046 + copy, 0, want);
            ExpectPage(socket, 2046 + copy, 1, Ff());
        }
    }
    if (c.sectors == 1 && c.copies[0] == 12 && c.copies[1] == 8) {
        const std::vector<u8> clean = Device(1).PageGet(2046, 0), bad = Device(2).PageGet(2046, 0);
        EXPECT_EQ(std::vector<u8>(clean.begin() + 2056, clean.begin() + 2059), (std::vector<u8>{0xFC, 0xFF, 0xF3}));
        EXPECT_EQ(std::vector<u8>(clean.begin() + 2060, clean.begin() + 2063), (std::vector<u8>{0xFC, 0xFF, 0xF3}));
        EXPECT_EQ(std::vector<u8>(bad.begin() + 2056, bad.begin() + 2059), (std::vector<u8>{0xFC, 0xCF, 0xFF}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, DatalightV41JobTest,
    ::testing::Values(V41Case{"Defaults", {}, 7, {12, 8}, 1},
                      V41Case{"FourSectors", {{"ECC1 store from", 20}, {"ECC2 store from", 8}}, 7, {20, 8}, 4},
                      V41Case{"OffsetsPastTheSpareIgnored", {{"ECC1 store from", 62}, {"ECC2 store from", 61}}, 60,
                              {12, 61}, 4},
                      V41Case{"HardwareEcc", {{"Hardware ECC", 1}}, 3, {}, 0},
                      V41Case{"StatusPositionOutsideTheSpare", {{"Block Status Position", 64}}, -1, {12, 8}, 1},
                      V41Case{"NoHeaderEcc", {{"FlashFX: Header ECC", 0}}, -1, {}, 0}),
    CaseName());

TEST_F(DatalightJobTest, V41EventLogLines)
{
    Scheme(210);
    ASSERT_TRUE(RunJob().Passed());
    EXPECT_TRUE(Logged("Two copies of ECC result stored from #12 and #8 of spare area, 0 based."));
    EXPECT_TRUE(Logged("Block Status is stored at #7th byte of spare area, 0 based. will be updated"));
    Option("Hardware ECC", 1);
    ASSERT_TRUE(RunJob().Passed());
    EXPECT_TRUE(Logged("HW ECC will be used for the header."));
    EXPECT_TRUE(Logged("Block Status is stored at #3th byte of spare area, 0 based. will be updated"));
}

TEST_F(DatalightJobTest, V41SixteenBitStatusByteBeforeTheExchange)
{
    UseDevice(JobDevice::Make(1024, 64, 1024, 32, 16));
    SetImage(PatternImage(4));
    Select({{0, 3}});
    Scheme(210);
    ASSERT_TRUE(RunJob().Passed());
    const std::vector<u8> got = Device(1).PageGet(1022, 0);
    // the page as an 8-bit device holds it gives the code; its bytes go in exchanged
    std::vector<u8> plain(got.begin(), got.begin() + 2048);
    for (size_t i = 0; i < plain.size(); i += 2)
        std::swap(plain[i], plain[i + 1]);
    const std::vector<u8> code = CodeBytes(ReferenceDcl(plain.data(), 512));
    std::vector<u8> spare(64, 0xFF);
    spare[7] = 0x0F; // buffer order
    std::copy(code.begin(), code.end(), spare.begin() + 8);
    std::copy(code.begin(), code.end(), spare.begin() + 12);
    for (size_t i = 8; i < 16; i += 2)
        std::swap(spare[i], spare[i + 1]);
    EXPECT_EQ(std::vector<u8>(got.begin() + 2048, got.end()), spare);
}

// ---- scheme 212 --------------------------------------------------------------------------

TEST_F(DatalightJobTest, OmapClearsSpareByteThree)
{
    Scheme(212);
    Option("ECC store from", 51);
    BadBlocks(1, {5});
    ASSERT_TRUE(RunJob().Passed());
    std::map<u32, u32> e = Copies(0);
    e[2] = 0x80000005;
    for (u32 copy = 0; copy < 2; ++copy) {
        std::vector<u8> want = Bmp(copy, e);
        want[2048 + 3] = 0x00;
        ExpectPage(1, 2046 + copy, 0, want);
    }
    ExpectPage(1, 2045, 0, ImagePage(5, 0));
    EXPECT_TRUE(Logged("OMAP ECC result store from #51 byte of spare area, 0 based."));

    Option("ECC store from", 52);
    ASSERT_TRUE(RunJob().Passed());
    EXPECT_TRUE(Logged("WARNNING! The value 52 of [ECC store from] is invalid, max #51 allowed"));
    EXPECT_TRUE(Logged("OMAP ECC result store from #2 byte of spare area, 0 based."));
}

TEST_F(DatalightJobTest, OmapSixteenBitClearsTheExchangedByte)
{
    UseDevice(JobDevice::Make(1024, 64, 1024, 32, 16));
    SetImage(PatternImage(4));
    Select({{0, 3}});
    Scheme(212);
    ASSERT_TRUE(RunJob().Passed());
    const std::vector<u8> got = Device(1).PageGet(1023, 0);
    std::vector<u8> spare(64, 0xFF);
    spare[2] = 0x00;
    EXPECT_EQ(std::vector<u8>(got.begin() + 2048, got.end()), spare);
}

} // namespace
