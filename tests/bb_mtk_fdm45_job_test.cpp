// The MediaTek FDM 4.5 scheme (157) end to end: a job with known bad blocks per socket and
// a known image, then block 0, the FOTA pages or list page, the block tables, the FS group
// heads and the placed image blocks with their spare codes on each device; the socket
// failures and the refused configurations.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "badblock/MtkEcc2.h"
#include "badblock/MtkSpareLayout.h"
#include "case_name.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;

void Le32(Bytes& b, size_t at, u32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<u8>(v >> (8 * i));
}
u32 GetLe32(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<u32>(b[at + 3]) << 24;
}
Bytes Seq(std::initializer_list<int> v)
{
    Bytes out;
    for (int x : v)
        out.push_back(static_cast<u8>(x));
    return out;
}
Bytes Slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

struct Part {
    s32 start, size, code, mr, max;
};
constexpr Part kUnused = {-1, 0, 0, 0, 0};

class Fdm45Job : public JobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        Job().replyTimeoutMs = 60000;
    }
    void Geo(u32 blocks, u32 pages, u32 main, u32 spare, u32 maxBad = 40)
    {
        SimJobDevice d;
        d.blocks = blocks;
        d.pagesPerBlock = pages;
        d.mainBytes = main;
        d.spareBytes = spare;
        d.otpPages = 0;
        d.maxBadBlocks = maxBad;
        UseDevice(d);
    }
    // The scheme with "Version", "Feature set" and all 16 partitions (the ones not given
    // unused with CodeFlag 0).
    void Fdm(u32 version, u32 features, std::vector<Part> parts)
    {
        Scheme(157);
        Option("Version", static_cast<s32>(version));
        Option("Feature set", static_cast<s32>(features));
        parts.resize(16, kUnused);
        for (u32 i = 0; i < 16; ++i) {
            const std::string base = "MTK Partition " + std::to_string(i + 1) + " ";
            Option(base + "Start", parts[i].start);
            Option(base + "Size", parts[i].size);
            Option(base + "CodeFlag", parts[i].code);
            Option(base + "MRFlag", parts[i].mr);
            Option(base + "Max blocks", parts[i].max);
        }
    }
    std::string Log() { return ::testing::PrintToString(LastJob().Result().eventLog); }
    bool Logged(const std::string& line)
    {
        const std::vector<std::string>& log = LastJob().Result().eventLog;
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    std::vector<int> FailedSockets()
    {
        std::vector<int> out;
        for (const auto& f : LastJob().Result().failures)
            for (int s = 0; s < 4; ++s)
                if (f.failure.mask & (1u << s))
                    out.push_back(4 - s);
        return out;
    }
    size_t At(u32 block, u32 page, u32 byte = 0) const
    {
        return static_cast<size_t>(block) * BlockBytes() + static_cast<size_t>(page) * PageBytes() + byte;
    }
    void ErasePage(u32 block, u32 page) { std::fill_n(m_img.begin() + At(block, page), MainBytes(), 0xFF); }

    // The spare of a built page: version 2 the two 3-byte codes per sector at 16j + 8 (with
    // the head's 2-byte code of spare 16j .. 16j + 7 at 16j + 14); else the MediaTek form
    // (the head form with `value`).
    void Spare(Bytes& p, u32 version, bool head = false, u32 value = 0)
    {
        const u32 main = MainBytes(), spare = PageBytes() - main;
        if (version != 2) {
            SetSpareAreaValues(p.data(), p.data() + main, head, value, main, spare);
            return;
        }
        const u32 sectors = main == 2048 ? (head ? 2 : 4) : 1;
        for (u32 j = 0; j < sectors; ++j) {
            u8* s = &p[main + 16 * j];
            make_ecc_256_ECC2(&p[512 * j], s + 8);
            make_ecc_256_ECC2(&p[512 * j + 256], s + 11);
            if (head)
                make_ecc_8_ECC2(s, s + 14);
        }
    }
    // Image page `img`/`page` with u32 `words` from byte `at`, and the normal spare form.
    Bytes Built(u32 img, u32 page, u32 at, const std::vector<u32>& words, u32 version)
    {
        Bytes p = ImagePage(img, page);
        for (size_t i = 0; i < words.size(); ++i)
            Le32(p, at + 4 * i, words[i]);
        Spare(p, version);
        return p;
    }
    // The list page: ten entries (block, tag or null) at 8 + 8k, count at 88.
    Bytes List(u32 img, u32 page, const std::vector<std::pair<u32, const char*>>& entries, u32 count, u32 version)
    {
        Bytes p = ImagePage(img, page);
        for (u32 k = 0; k < 10; ++k) {
            const auto e = k < entries.size() ? entries[k] : std::pair<u32, const char*>{0, nullptr};
            Le32(p, 8 + 8 * k, e.first);
            if (e.second)
                std::memcpy(&p[12 + 8 * k], e.second, 4);
        }
        Le32(p, 88, count);
        Spare(p, version);
        return p;
    }
    // The space page: count at 4, entries (first, last, end) from 8 with 16 bytes 0xFF
    // before the 11th, zero to 267, the sum of the 67 words at 268.
    Bytes Space(u32 img, u32 count, const std::vector<std::vector<u32>>& entries, u32 version)
    {
        Bytes p = ImagePage(img, 1);
        Le32(p, 4, count);
        for (u32 m = 0; m < 14; ++m)
            for (u32 k = 0; k < 3; ++k)
                Le32(p, 8 + 12 * m + (m >= 10 ? 16 : 0) + 4 * k, m < entries.size() ? entries[m][k] : 0);
        std::fill_n(p.begin() + 128, 16, 0xFF);
        std::fill_n(p.begin() + 192, 76, 0);
        u32 sum = 0;
        for (u32 w = 0; w < 67; ++w)
            sum += GetLe32(p, 4 * w);
        Le32(p, 268, sum);
        Spare(p, version);
        return p;
    }
    // Every page of image block `img` on device block `dev` but those in `built`.
    void ExpectImageBlock(int socket, u32 img, u32 dev, const std::vector<u32>& built = {})
    {
        for (u32 p = 0; p < Geometry().pagesPerBlock; ++p) {
            if (std::find(built.begin(), built.end(), p) == built.end()) {
                ASSERT_TRUE(PageIs(socket, dev, p, ImagePage(img, p))) << "image block " << img << " page " << p;
            }
        }
    }
    void ExpectError(const std::string& message)
    {
        const SimJobResult& r = LastJob().Result();
        EXPECT_FALSE(r.Passed());
        ASSERT_EQ(r.errors.size(), 1u) << Log();
        EXPECT_EQ(r.errors[0].report.code, 553u);
        EXPECT_EQ(r.errors[0].report.message, message);
        EXPECT_EQ(r.errors[0].report.file, "..\\BBMgr_MTK_FDM45");
        for (int socket = 1; socket <= 4; ++socket)
            EXPECT_EQ(r.sockets[socket - 1].stats.pagePrograms, 0u) << socket;
    }

    Bytes m_img;
};

// Version 2 on pages of 2048 + 64 bytes: three code partitions, socket 1 with bad block 2;
// FOTA pages in partition 2, a block table in partition 3.
TEST_F(Fdm45Job, CodePartitionsWithFotaPagesAndBlockTable)
{
    Geo(64, 4, 2048, 64);
    Fdm(2, 0, {{0, 3, 1, 0, 0}, {3, 2, 1, 2, 0}, {5, 4, 1, 1, 0}});
    BadBlocks(1, {2});
    m_img = PatternImage(10);
    for (auto [b, p] : std::vector<std::pair<u32, u32>>{{0, 0}, {3, 0}, {3, 1}, {3, 2}, {5, 0}})
        ErasePage(b, p);
    SetImage(m_img);
    ASSERT_TRUE(Run().Passed()) << Log();

    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE(socket);
        const bool bad = socket == 1;
        auto phys = [&](u32 b) { return bad && b >= 2 ? b + 1 : b; };
        // Block 0: the physical blocks of image blocks 1 and 2 (below partition 1's size).
        const Bytes boot = Device(socket).PageGet(0, 0);
        for (u32 r = 0; r < 8; ++r)
            EXPECT_EQ(Slice(boot, 64 * r + 50, 12), bad ? Seq({1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                                                        : Seq({1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(Slice(boot, 2048 + 8, 6), Seq({0x7F, 0xF7, 0xFF, 0x7F, 0xF7, 0xFF}));
        Bytes bootWant = ImagePage(0, 0);
        for (u32 r = 0; r < 8; ++r) {
            std::fill_n(bootWant.begin() + 64 * r + 50, 12, 0);
            bootWant[64 * r + 50] = 1;
            bootWant[64 * r + 52] = static_cast<u8>(phys(2));
        }
        Spare(bootWant, 2);
        ExpectPage(socket, 0, 0, bootWant);

        // FOTA page 0: the signature; the spare stays the image's.
        Bytes header = ImagePage(3, 0);
        std::memcpy(header.data(), "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
        ExpectPage(socket, phys(3), 0, header);
        // FOTA page 1: P - 2 = 1, partition 3's first, last and end block.
        const Bytes space = Device(socket).PageGet(phys(3), 1);
        EXPECT_EQ(Slice(space, 4, 4), Seq({1, 0, 0, 0}));
        EXPECT_EQ(Slice(space, 8, 12), bad ? Seq({6, 0, 0, 0, 9, 0, 0, 0, 9, 0, 0, 0})
                                           : Seq({5, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0}));
        EXPECT_EQ(Slice(space, 128, 16), Bytes(16, 0xFF));
        EXPECT_EQ(Slice(space, 268, 4), bad ? Seq({0x14, 0, 0, 0}) : Seq({0x11, 0, 0, 0}));
        ExpectPage(socket, phys(3), 1, Space(3, 1, {{phys(5), phys(8), phys(8)}}, 2));
        // FOTA page 2: partitions 3 .. 12 from byte 8, P - 2 at 88.
        const Bytes list = Device(socket).PageGet(phys(3), 2);
        if (bad) {
            EXPECT_EQ(Slice(list, 8, 8), Seq({6, 0, 0, 0, 'E', 'N', 'F', 'B'}));
            EXPECT_EQ(Slice(list, 2048 + 8, 3), Seq({0x2D, 0x35, 0x2C}));
        }
        EXPECT_EQ(Slice(list, 88, 4), Seq({1, 0, 0, 0}));
        ExpectPage(socket, phys(3), 2, List(3, 2, {{phys(5), "ENFB"}}, 1, 2));
        // Block table of partition 3: image blocks 6 .. 9; page 1 is image data.
        const Bytes table = Device(socket).PageGet(phys(5), 0);
        if (bad) {
            EXPECT_EQ(Slice(table, 0, 16), Seq({7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0, 0x0A, 0, 0, 0}));
            EXPECT_EQ(Slice(table, 2048 + 8, 3), Seq({0x7D, 0xE7, 0xDE}));
        }
        ExpectPage(socket, phys(5), 0, Built(5, 0, 0, {phys(6), phys(7), phys(8), phys(9)}, 2));
        // Everything else is the image, skip-placed.
        for (u32 b = 0; b < 10; ++b)
            ExpectImageBlock(socket, b, phys(b), b == 0 || b == 5 ? std::vector<u32>{0}
                                                 : b == 3          ? std::vector<u32>{0, 1, 2}
                                                                   : std::vector<u32>{});
    }
}

// A code partition of 1000 blocks with MRFlag 1 on pages of 2048 bytes: page 0 lists its
// next 512 blocks, page 1 the next 488, page 2 is image data. First version spare form.
TEST_F(Fdm45Job, BlockTableOverTwoPages)
{
    Geo(1100, 4, 2048, 64);
    Fdm(1, 0, {{0, 1, 1, 0, 0}, {1, 1, 1, 0, 0}, {2, 1000, 1, 1, 0}});
    BadBlocks(1, {5});
    m_img = PatternImage(3);
    SetImage(m_img);
    Select({{0, 2}});
    ASSERT_TRUE(Run().Passed()) << Log();
    for (int socket : {1, 2}) {
        SCOPED_TRACE(socket);
        auto phys = [&](u32 b) { return socket == 1 && b >= 5 ? b + 1 : b; };
        std::vector<u32> first, second;
        for (u32 j = 0; j < 512; ++j)
            first.push_back(phys(3 + j));
        for (u32 j = 0; j < 488; ++j)
            second.push_back(phys(515 + j));
        ExpectPage(socket, 2, 0, Built(2, 0, 0, first, 1));
        ExpectPage(socket, 2, 1, Built(2, 1, 0, second, 1));
        EXPECT_EQ(GetLe32(Device(socket).PageGet(2, 1), 4 * 487), socket == 1 ? 1003u : 1002u);
        ExpectPage(socket, 2, 2, ImagePage(2, 2));
        ExpectPage(socket, 2, 3, ImagePage(2, 3));
    }
}

// With bit 0 of "Feature set": every block below the FS skip-placed (reserved blocks have
// no effect), the list page on the last page of partition 2's first block, no FOTA pages.
TEST_F(Fdm45Job, OneSkipRegionWritesTheListPage)
{
    Geo(64, 4, 2048, 64);
    Fdm(2, 1, {{0, 2, 1, 0, 0}, {2, 2, 1, 2, 0}, {4, 2, 1, 1, 6}, {6, 2, 1, 0, 0}});
    BadBlocks(1, {1});
    m_img = PatternImage(8);
    SetImage(m_img);
    ASSERT_TRUE(Run().Passed()) << Log();
    for (int socket : {1, 2}) {
        SCOPED_TRACE(socket);
        auto phys = [&](u32 b) { return socket == 1 && b >= 1 ? b + 1 : b; };
        ExpectPage(socket, phys(2), 3, List(2, 3, {{phys(2), "RESB"}, {phys(4), "ENFB"}, {phys(6), nullptr}}, 3, 2));
        ExpectPage(socket, phys(4), 0, Built(4, 0, 0, {phys(5), phys(6)}, 2));
        for (u32 b = 1; b < 8; ++b)
            ExpectImageBlock(socket, b, phys(b), b == 2 ? std::vector<u32>{3} : b == 4 ? std::vector<u32>{0}
                                                                                       : std::vector<u32>{});
    }
}

// Chained partitions: partition 3 reserves 4 blocks, so partition 4 starts 4 blocks behind
// partition 3's first; partition 5 follows partition 4's last block; the space page
// gives partition 3's end from its reserve.
TEST_F(Fdm45Job, ChainedPartitionsFollowTheirPredecessors)
{
    Geo(64, 4, 2048, 64);
    Fdm(2, 0, {{0, 2, 1, 0, 0}, {2, 2, 1, 0, 0}, {4, 2, 1, 0, 4}, {6, 2, 1, 0, 0}, {8, 2, 1, 0, 0}});
    BadBlocks(1, {1, 6});
    m_img = PatternImage(10);
    SetImage(m_img);
    ASSERT_TRUE(Run().Passed()) << Log();
    const std::vector<std::vector<u32>> maps = {{0, 2, 3, 4, 5, 7, 9, 10, 11, 12}, {0, 1, 2, 3, 4, 5, 8, 9, 10, 11}};
    for (int socket : {1, 2}) {
        SCOPED_TRACE(socket);
        const std::vector<u32>& map = maps[socket - 1];
        ExpectPage(socket, map[2], 1,
                   Space(2, 3, {{map[4], map[5], map[4] + 3}, {map[6], map[7], map[7]}, {map[8], map[9], map[9]}}, 2));
        ExpectPage(socket, map[2], 2, List(2, 2, {{map[4], nullptr}, {map[6], nullptr}, {map[8], nullptr}}, 3, 2));
        for (u32 b = 1; b < 10; ++b)
            ExpectImageBlock(socket, b, map[b], b == 2 ? std::vector<u32>{0, 1, 2} : std::vector<u32>{});
    }
}

// The FS partition of 2560 blocks on pages of 512 bytes: ten groups, 2440 positions. Data
// blocks at positions 0, 1 (group 0), 488 (group 2, right after group 0) and 2430 (group
// 9); every head from group 1 on is mapped, group 0's with its first data block. Socket 1
// has bad blocks in the code area, at group 0's start and in group 1.
struct FsCase {
    std::string name;
    u32 version;
};

class Fdm45Fs : public Fdm45Job, public ::testing::WithParamInterface<FsCase>
{
};

TEST_P(Fdm45Fs, GroupsTakeTheirHeadsAndDataBlocks)
{
    const u32 version = GetParam().version;
    Geo(2576, 4, 512, 16);
    Fdm(version, 0, {{0, 2, 1, 0, 0}, {2, 2, 1, 0, 0}, {4, 2, 1, 0, 0}, {8, 2560, 0, 0, 4}});
    BadBlocks(1, {2, 8, 269});
    // FS data 8 .. 11, heads 12 .. 21, the position table in block 22.
    m_img = PatternImage(23);
    std::fill(m_img.begin() + At(22, 0), m_img.end(), 0xFF);
    const u32 positions[4] = {0, 1, 488, 2430};
    for (u32 d = 0; d < 4; ++d)
        for (u32 i = 0; i < 4; ++i)
            m_img[At(22, 0, 4 * d + i)] = static_cast<u8>(positions[d] >> (8 * i));
    SetImage(m_img);
    ASSERT_TRUE(Run().Passed()) << Log();

    for (int socket : {1, 2}) {
        SCOPED_TRACE(socket);
        const bool bad = socket == 1;
        // Heads on each group's first good block, data behind them.
        std::vector<u32> head(10);
        for (u32 j = 0; j < 10; ++j)
            head[j] = 8 + 256 * j;
        if (bad)
            head[0] = 9;
        const u32 data[4] = {head[0] + 1, head[0] + 2, head[2] + 1, head[9] + 1};
        for (u32 d = 0; d < 4; ++d)
            ExpectImageBlock(socket, 8 + d, data[d]);
        for (u32 j = 0; j < 10; ++j) {
            const u32 value = 12 + (bad && j < 2 ? 1 : 0);
            Bytes want = ImagePage(12 + j, 0);
            Le32(want, 64, value);
            Le32(want, 320, value);
            Spare(want, version, true, value);
            ExpectPage(socket, head[j], 0, want);
            ExpectImageBlock(socket, 12 + j, head[j], {0});
        }
        // Code blocks skip-placed below the FS.
        for (u32 b = 0; b < 6; ++b)
            ExpectImageBlock(socket, b, bad && b >= 2 ? b + 1 : b, b == 0   ? std::vector<u32>{0}
                                                                   : b == 2 ? std::vector<u32>{0, 1, 2}
                                                                            : std::vector<u32>{});
        // The position table and the gap before the FS are not programmed.
        EXPECT_TRUE(Device(socket).BlockErased(bad ? 7 : 6));
        EXPECT_TRUE(Device(socket).BlockErased(head[9] + 2));
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, Fdm45Fs, ::testing::Values(FsCase{"Version1", 1}, FsCase{"Version2", 2}),
                         CaseName());

// Sockets that cannot take the layout fail with one line each; the others are written.
TEST_F(Fdm45Job, TooManyBadBlocksInTheFsAreaFailTheSocket)
{
    // One group, 240 data blocks: 4 bad blocks allowed in blocks 4 .. 260.
    Geo(272, 4, 512, 16);
    Fdm(1, 0, {{0, 2, 1, 0, 0}, {2, 2, 1, 0, 0}, {4, 256, 0, 0, 240}});
    BadBlocks(1, {10, 20, 30, 40, 260});
    BadBlocks(2, {10, 20, 30, 40});
    m_img = PatternImage(246);
    std::fill(m_img.begin() + At(245, 0), m_img.end(), 0xFF);
    for (u32 d = 0; d < 240; ++d)
        for (u32 i = 0; i < 4; ++i)
            m_img[At(245, 0, 4 * d + i)] = static_cast<u8>(d >> (8 * i));
    SetImage(m_img);
    Run();
    EXPECT_TRUE(Logged("Found too many bad blocks in FS area: 5, on DUT1, max allowed is 4 ")) << Log();
    EXPECT_EQ(FailedSockets(), std::vector<int>{1});
}

TEST_F(Fdm45Job, PositionPastTheSocketsCapacityFailsTheSocket)
{
    // Two groups (488 positions), one data block at position 486: socket 1 with two bad
    // blocks in the FS offers only 486.
    Geo(520, 4, 512, 16);
    Fdm(1, 0, {{0, 2, 1, 0, 0}, {2, 2, 1, 0, 0}, {4, 512, 0, 0, 1}});
    BadBlocks(1, {100, 300});
    m_img = PatternImage(8);
    std::fill(m_img.begin() + At(7, 0), m_img.end(), 0xFF);
    Le32(m_img, At(7, 0), 486);
    SetImage(m_img);
    Run();
    EXPECT_TRUE(Logged("Found too many bad blocks in FS area: 2, on DUT1, max allowed is 487 ")) << Log();
    EXPECT_EQ(FailedSockets(), std::vector<int>{1});
    // Socket 2: head of group 0 and 1 mapped, the data block in group 1 behind its head.
    ExpectImageBlock(2, 4, 261);
    ExpectImageBlock(2, 6, 260, {0});
}

TEST_F(Fdm45Job, ChainedPartitionPastTheDeviceFailsTheSocket)
{
    // Partition 4 starts 21 blocks behind partition 3's first block: socket 1 (bad 1 and
    // 27 .. 31) has only block 26 left there, socket 2 takes 25 and 26.
    Geo(32, 4, 2048, 64, 8);
    Fdm(2, 0, {{0, 2, 1, 0, 0}, {2, 2, 1, 0, 0}, {4, 2, 1, 0, 21}, {6, 2, 1, 0, 0}});
    BadBlocks(1, {1, 27, 28, 29, 30, 31});
    m_img = PatternImage(8);
    SetImage(m_img);
    Run();
    EXPECT_TRUE(Logged("Found too many bad blocks for partition 4, on DUT1 ")) << Log();
    EXPECT_EQ(FailedSockets(), std::vector<int>{1});
    ExpectImageBlock(2, 6, 25);
    ExpectImageBlock(2, 7, 26);
    EXPECT_EQ(LastJob().Result().sockets[0].stats.pagePrograms, 0u);
}

struct RefusalCase {
    std::string name;
    std::vector<Part> parts;
    std::string message;
    bool badTable = false;
};

class Fdm45Refusal : public Fdm45Job, public ::testing::WithParamInterface<RefusalCase>
{
};

// Configurations the scheme refuses before anything is programmed.
TEST_P(Fdm45Refusal, ReportsAndWritesNothing)
{
    const RefusalCase& c = GetParam();
    Geo(520, 4, 512, 16);
    Fdm(1, 0, c.parts);
    m_img = PatternImage(8);
    std::fill(m_img.begin() + At(7, 0), m_img.end(), 0xFF);
    Le32(m_img, At(7, 0), c.badTable ? 488 : 0);
    SetImage(m_img);
    Run();
    ExpectError(c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Fdm45Refusal,
    ::testing::Values(
        RefusalCase{"StartPastDevice", {{0, 2, 1, 0, 0}, {521, 2, 1, 0, 0}}, "Partition Address exceeds device size."},
        RefusalCase{"EndPastDevice", {{0, 2, 1, 0, 0}, {515, 6, 1, 0, 0}}, "Partition Address exceeds device size."},
        RefusalCase{"FsFirst", {{0, 256, 0, 0, 1}}, "FS partition must follow the code partitions"},
        RefusalCase{"MaxBlocksPastGroups",
                    {{0, 2, 1, 0, 0}, {2, 2, 1, 0, 0}, {4, 512, 0, 0, 489}},
                    "MTK Partition 3 Max blocks exceeds the FS area."},
        RefusalCase{"PositionPastFs",
                    {{0, 2, 1, 0, 0}, {2, 2, 1, 0, 0}, {4, 512, 0, 0, 1}},
                    "FS position table entry 0: 488 lies past the FS area.",
                    true},
        RefusalCase{"TablePastImage",
                    {{0, 2, 1, 0, 0}, {2, 2, 1, 0, 0}, {4, 512, 0, 0, 300}},
                    "FS position table entry 0 lies past the image."}),
    CaseName());

TEST_F(Fdm45Job, MissingOptionIsReported)
{
    Geo(64, 4, 512, 16);
    Fdm(1, 0, {{0, 2, 1, 0, 0}});
    Job().options.erase("MTK Partition 7 MRFlag");
    m_img = PatternImage(2);
    SetImage(m_img);
    Run();
    ExpectError("Missing parameter: MTK Partition 7 MRFlag");
}

} // namespace
