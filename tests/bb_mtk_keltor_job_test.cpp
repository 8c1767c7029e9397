// The two schemes that write structures a target reads, end to end: the MediaTek layout
// (scheme 99) with its boot page, partition list, block tables, region headers and
// placement of file-system blocks, and the Keltor partition header (scheme 267), each a
// job with known bad blocks per socket and a known image, then the bytes on each device.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "badblock/BchGeneral.h"
#include "badblock/MtkSpareLayout.h"
#include "job_fixture.h"

namespace {

using Op = SimJobOp;
using Bytes = std::vector<u8>;

void Le32(Bytes& b, size_t at, u32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<u8>(v >> (8 * i));
}
void Le16(Bytes& b, size_t at, u32 v)
{
    b[at] = static_cast<u8>(v);
    b[at + 1] = static_cast<u8>(v >> 8);
}

class SchemeJob : public JobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        Job().replyTimeoutMs = 60000;
    }
    // 8-bit device of `blocks` blocks of `pages` pages of 2048 + 64 bytes, no OTP area.
    void Geo(u32 blocks, u32 pages = 4, u32 maxBad = 40, u32 main = 2048, u32 spare = 64, u32 bus = 8)
    {
        SimJobDevice d;
        d.busWidth = bus;
        d.blocks = blocks;
        d.pagesPerBlock = pages;
        d.mainBytes = main;
        d.spareBytes = spare;
        d.otpPages = 0;
        d.maxBadBlocks = maxBad;
        UseDevice(d);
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
    // The one error report of the job: its phase, code and message; nothing programmed.
    void ExpectError(const std::string& phase, u32 code, const std::string& message)
    {
        const SimJobResult& r = LastJob().Result();
        EXPECT_FALSE(r.Passed());
        ASSERT_EQ(r.errors.size(), 1u) << Log();
        EXPECT_EQ(r.PhaseName(r.errors[0].op), phase);
        EXPECT_EQ(r.errors[0].report.code, code);
        EXPECT_EQ(r.errors[0].report.message, message);
        for (int socket = 1; socket <= 4; ++socket)
            EXPECT_EQ(r.sockets[socket - 1].stats.pagePrograms, 0u) << socket;
    }
    // Device block `dev` of the socket holds image block `img`, all pages (but the ones
    // listed in `except`).
    void ExpectBlock(int socket, u32 dev, u32 img, const std::vector<u32>& except = {})
    {
        for (u32 p = 0; p < Geometry().pagesPerBlock; ++p) {
            if (std::find(except.begin(), except.end(), p) != except.end())
                continue;
            EXPECT_TRUE(PageIs(socket, dev, p, ImagePage(img, p))) << "image block " << img;
        }
    }
    // No page of the socket was programmed outside `programmed` (device blocks).
    void ExpectOnlyProgrammed(int socket, const std::vector<bool>& programmed)
    {
        for (const SimNandOp& op : Device(socket).OpLog())
            if (op.kind == 'P' && (op.block >= programmed.size() || !programmed[op.block]))
                ADD_FAILURE() << "socket " << socket << ": block " << op.block << " page " << op.page << " programmed";
    }
    // The page as the module writes it: the image page with `patch` applied, then the
    // MediaTek spare form.
    Bytes MtkPage(u32 img, u32 page, bool header, u32 value, const std::vector<std::pair<u32, Bytes>>& patch)
    {
        Bytes p = ImagePage(img, page);
        for (const auto& [at, bytes] : patch)
            std::copy(bytes.begin(), bytes.end(), p.begin() + at);
        SetSpareAreaValues(p.data(), p.data() + MainBytes(), header, value, MainBytes(), PageBytes() - MainBytes());
        return p;
    }
};

// ---- MTK File Trans format ----------------------------------------------------------------

struct MtkPart {
    s32 start, size, code, mflag;
};

class MtkJob : public SchemeJob
{
protected:
    // "MTK Partition n Start/Size/CodeFlag/MFlag" for n = 1 .. 16; partitions past `used`
    // are unused code partitions.
    void MtkParts(const std::vector<MtkPart>& used)
    {
        Scheme(99);
        for (u32 n = 1; n <= 16; ++n) {
            const MtkPart p = n <= used.size() ? used[n - 1] : MtkPart{-1, 0, 1, 0};
            const std::string base = "MTK Partition " + std::to_string(n) + " ";
            Option(base + "Start", p.start);
            Option(base + "Size", p.size);
            Option(base + "CodeFlag", p.code);
            Option(base + "MFlag", p.mflag);
        }
    }
    // An image of `blocks` blocks whose block `at` holds the placement table `table`.
    Bytes MtkImage(u32 blocks, u32 at, const std::vector<u32>& table)
    {
        Bytes image = PatternImage(blocks);
        for (size_t k = 0; k < table.size(); ++k)
            Le32(image, static_cast<size_t>(at) * BlockBytes() + 4 * k, table[k]);
        return image;
    }
    static std::vector<u32> Identity(u32 n)
    {
        std::vector<u32> t(n);
        for (u32 k = 0; k < n; ++k)
            t[k] = k;
        return t;
    }
};

// 1024 blocks of 4 pages; P1 code {0, 4}, P2 code {4, 10} with a block table, P3 the FS
// area from block 20 with 2 regions and 400 logical blocks placed in order by the table
// in image block 422. Socket 2 has bad blocks 2 (code area) and 100 (region 0).
TEST_F(MtkJob, LaysCodeAndFsAreasAndPatchesTheTables)
{
    Geo(1024);
    MtkParts({{0, 4, 1, 0}, {4, 10, 1, 1}, {20, 512, 0, 400}});
    BadBlocks(2, {2, 100});
    SetImage(MtkImage(423, 422, Identity(400)));
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed()) << Log();

    struct Socket {
        int socket;
        std::vector<u32> code;   // device block of image blocks 0 .. 14 (14: gap, in P2's table)
        u32 regionBad;           // bad blocks of region 0
        std::vector<std::pair<u32, u32>> fs; // image block, device block
    };
    const Socket sockets[] = {
        {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 0,
         {{20, 21}, {120, 121}, {263, 264}, {264, 277}, {419, 432}}},
        {2, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 1,
         {{20, 21}, {98, 99}, {99, 101}, {262, 264}, {263, 277}, {419, 433}}},
        {3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 0, {{20, 21}, {264, 277}, {419, 432}}},
        {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 0, {{20, 21}, {264, 277}, {419, 432}}},
    };
    for (const Socket& s : sockets) {
        SCOPED_TRACE(s.socket);
        const std::vector<u32>& map = s.code;
        // Boot page: map[1..3] in each of the eight 64-byte chunks, then zeros.
        Bytes boot(12, 0);
        for (u32 k = 1; k <= 3; ++k)
            Le16(boot, 2 * (k - 1), map[k]);
        std::vector<std::pair<u32, Bytes>> bootPatch;
        for (u32 g = 0; g < 8; ++g)
            bootPatch.push_back({64 * g + 50, boot});
        ExpectPage(s.socket, 0, 0, MtkPage(0, 0, false, 0, bootPatch));
        // Block table of P2 in its first block: map[5 .. 14].
        Bytes table(40);
        for (u32 i = 0; i < 10; ++i)
            Le32(table, 4 * i, map[5 + i]);
        ExpectPage(s.socket, map[4], 0, MtkPage(4, 0, false, 0, {{0, table}}));
        // Page 1 would start at entry 512: not patched.
        EXPECT_TRUE(PageIs(s.socket, map[4], 1, ImagePage(4, 1)));
        // Partition list on the last page of P2's block.
        Bytes entry(4);
        Le32(entry, 0, map[4]);
        Bytes zero(4, 0);
        std::vector<std::pair<u32, Bytes>> list = {{8, entry}, {12, {'E', 'N', 'F', 'B'}}, {160, {1, 0}}};
        for (u32 k = 2; k <= 10; ++k)
            list.push_back({16 * k - 8, zero});
        ExpectPage(s.socket, map[4], 3, MtkPage(4, 3, false, 0, list));
        for (u32 i = 0; i < 14; ++i)
            if (i != 0 && i != 4)
                ExpectBlock(s.socket, map[i], i);
        ExpectBlock(s.socket, 0, 0, {0});
        ExpectBlock(s.socket, map[4], 4, {0, 3});
        // Region headers: bad blocks + 12 at main 64 and 320, header spare form.
        for (u32 q = 0; q < 2; ++q) {
            const u32 value = (q == 0 ? s.regionBad : 0) + 12;
            Bytes v(4);
            Le32(v, 0, value);
            const u32 dev = 20 + 256 * q;
            ExpectPage(s.socket, dev, 0, MtkPage(420 + q, 0, true, value, {{64, v}, {320, v}}));
            ExpectBlock(s.socket, dev, 420 + q, {0});
        }
        for (const auto& [img, dev] : s.fs)
            ExpectBlock(s.socket, dev, img);
        // Nothing in the gap 14 .. 19, after the regions' last block, nor from the table.
        std::vector<bool> programmed(1024, false);
        for (u32 i = 0; i < 14; ++i)
            programmed[map[i]] = true;
        const u32 lastFs = s.fs.back().second;
        for (u32 b = 20; b <= lastFs; ++b)
            programmed[b] = b < 20 + 245 + s.regionBad || b >= 276;
        ExpectOnlyProgrammed(s.socket, programmed);
    }
}

// The FS area of 4 regions holds 900 logical blocks: 76 bad blocks there are allowed,
// 77 fail the socket.
TEST_F(MtkJob, FsAreaAllowsItsSpareBlocksOnly)
{
    Geo(1040, 2, 100);
    for (u32 bad : {76u, 77u}) {
        SCOPED_TRACE(bad);
        MtkParts({{0, 4, 1, 0}, {8, 1024, 0, 900}});
        std::vector<u32> blocks;
        for (u32 i = 0; i < bad; ++i)
            blocks.push_back(9 + 3 * i);
        BadBlocks(3, blocks);
        SetImage(MtkImage(8 + 904 + 1, 8 + 904, Identity(900)));
        const SimJobResult& r = Run();
        ASSERT_TRUE(r.started);
        EXPECT_TRUE(r.errors.empty()) << Log();
        if (bad == 76) {
            EXPECT_TRUE(r.Passed()) << Log();
        } else {
            EXPECT_EQ(FailedSockets(), std::vector<int>{3}) << Log();
            EXPECT_TRUE(Logged("Found too many bad blocks in FS area: 77, on DUT3, max allowed is 76 ")) << Log();
            EXPECT_EQ(r.sockets[2].stats.pagePrograms, 0u);
            EXPECT_GT(r.sockets[0].stats.pagePrograms, 0u);
        }
    }
}

// Placement entries a socket cannot take fail that socket alone; a code area skipped into
// the FS area likewise.
TEST_F(MtkJob, SocketsThatCannotTakeTheLayoutFail)
{
    Geo(1024);
    struct Case {
        const char* what;
        std::vector<MtkPart> parts;
        std::vector<u32> table;
        std::string line; // of socket 2
    };
    std::vector<u32> last = Identity(400);
    last[399] = 487; // the last position of a socket without bad blocks in the FS area
    std::vector<u32> back = Identity(400);
    back[300] = 10; // back into region 0 after region 1
    const Case cases[] = {
        {"past the last position", {{0, 4, 1, 0}, {4, 10, 1, 1}, {20, 512, 0, 400}}, last,
         "FS block 419 (position 487) cannot be placed on DUT2 "},
        {"back to an earlier region", {{0, 4, 1, 0}, {4, 10, 1, 1}, {20, 512, 0, 400}}, back,
         "FS block 320 (position 10) cannot be placed on DUT2 "},
        {"code area into the FS area", {{0, 4, 1, 0}, {4, 16, 1, 1}, {20, 512, 0, 400}}, Identity(400),
         "Code area runs into the FS area on DUT2 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MtkParts(c.parts);
        BadBlocks(2, {2, 100});
        SetImage(MtkImage(423, 422, c.table));
        const SimJobResult& r = Run();
        ASSERT_TRUE(r.started);
        // Every socket failed: the scan reports the failure as the operation's error.
        const bool all = std::string(c.what) == "back to an earlier region";
        if (!all) {
            EXPECT_TRUE(r.errors.empty()) << Log();
        }
        if (all) {
            EXPECT_EQ(FailedSockets(), (std::vector<int>{4, 3, 2, 1})) << Log();
        } else {
            EXPECT_EQ(FailedSockets(), std::vector<int>{2}) << Log();
            EXPECT_EQ(r.sockets[1].stats.pagePrograms, 0u);
            ExpectBlock(1, 432, 419);
        }
        EXPECT_TRUE(Logged(c.line)) << Log();
    }
}

// Logical blocks that all lie in region 1 leave region 0 its header all the same.
TEST_F(MtkJob, RegionsBeforeTheFirstPlacedBlockGetTheirHeaders)
{
    Geo(1024);
    MtkParts({{0, 4, 1, 0}, {4, 10, 1, 1}, {20, 512, 0, 10}});
    std::vector<u32> table(10);
    for (u32 k = 0; k < 10; ++k)
        table[k] = 244 + k;
    SetImage(MtkImage(33, 32, table));
    ASSERT_TRUE(Run().Passed()) << Log();
    for (int socket = 1; socket <= 4; ++socket) {
        ExpectBlock(socket, 20, 30, {0});
        ExpectBlock(socket, 276, 31, {0});
        for (u32 k = 0; k < 10; ++k)
            ExpectBlock(socket, 277 + k, 20 + k);
        EXPECT_TRUE(Device(socket).BlockErased(1023));
    }
}

// On a 16-bit bus the pages carry the same bytes: the boot page's entries, the region
// header's value and the spare forms over 2048 main bytes.
TEST_F(MtkJob, SixteenBitBusKeepsTheByteLayout)
{
    Geo(512, 4, 40, 2048, 64, 16);
    MtkParts({{0, 4, 1, 0}, {4, 10, 1, 1}, {20, 256, 0, 10}});
    BadBlocks(3, {1, 25});
    SetImage(MtkImage(32, 31, Identity(10)));
    ASSERT_TRUE(Run().Passed()) << Log();
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE(socket);
        const bool bad = socket == 3;
        Bytes boot(12, 0);
        for (u32 k = 1; k <= 3; ++k)
            Le16(boot, 2 * (k - 1), bad ? k + 1 : k);
        std::vector<std::pair<u32, Bytes>> bootPatch;
        for (u32 g = 0; g < 8; ++g)
            bootPatch.push_back({64 * g + 50, boot});
        ExpectPage(socket, 0, 0, MtkPage(0, 0, false, 0, bootPatch));
        Bytes v(4);
        Le32(v, 0, bad ? 13 : 12);
        ExpectPage(socket, 20, 0, MtkPage(30, 0, true, bad ? 13 : 12, {{64, v}, {320, v}}));
        ExpectBlock(socket, bad ? 27 : 26, 25);
    }
}

struct MtkRefusal {
    const char* name;
    std::vector<MtkPart> parts;
    u32 imageBlocks;
    const char* phase;
    u32 code;
    const char* message;
};

} // namespace

TEST_F(MtkJob, RefusesLayoutsOffTheDevice)
{
    Geo(1024);
    const MtkRefusal cases[] = {
        {"FsPastDevice", {{0, 4, 1, 0}, {20, 1024, 0, 10}}, 64, "initialize", 553,
         "\"MTK Partition 2 Size\" takes the FS area past the device end."},
        {"TooManyLogical", {{0, 4, 1, 0}, {20, 512, 0, 489}}, 64, "initialize", 553,
         "\"MTK Partition 2 MFlag\" exceeds the 244 positions of each FS region."},
        {"ListStartOffDevice", {{0, 4, 1, 0}, {1024, 10, 1, 0}, {20, 512, 0, 10}}, 64, "initialize", 553,
         "\"MTK Partition 2 Start\" lies outside the device."},
        {"TableOffDevice", {{0, 4, 1, 0}, {1000, 30, 1, 1}, {20, 512, 0, 10}}, 64, "initialize", 553,
         "\"MTK Partition 2 Size\" takes the block table past the device end."},
        {"StartPastDevice", {{0, 4, 1, 0}, {1025, 10, 1, 0}, {20, 512, 0, 10}}, 64, "initialize", 553,
         "Partition Address exceeds device size."},
        {"NoFsPartition", {{0, 4, 1, 0}}, 64, "initialize", 553,
         "No MTK partition has CodeFlag 0 (the file-system partition)."},
        {"TableOutsideImage", {{0, 4, 1, 0}, {20, 512, 0, 10}}, 30, "powerup", 553,
         "MTK placement table lies outside the image."},
    };
    for (const MtkRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        MtkParts(c.parts);
        SetImage(PatternImage(c.imageBlocks));
        Run();
        ExpectError(c.phase, c.code, c.message);
    }
    MtkParts({{0, 4, 1, 0}, {20, 512, 0, 10}});
    Job().options.erase("MTK Partition 3 MFlag");
    Run();
    ExpectError("initialize", 553, "Missing parameter: MTK Partition 3 MFlag");
}

// ---- Skip Keltor ----------------------------------------------------------------------------

namespace {

struct KPart {
    s32 start, end, length;
};

const char* const kKeltorNames[9] = {"boot1", "boot2", "ctrl", "nvdata", "k0", "k1", "root0", "root1", "KeltorFS"};

class KeltorJob : public SchemeJob
{
protected:
    void SetUp() override
    {
        SchemeJob::SetUp();
        Geo(256, 4, 16); // 240 blocks programmed
    }
    void KeltorParts(const std::vector<KPart>& parts)
    {
        Scheme(267);
        for (u32 n = 1; n <= parts.size(); ++n) {
            const std::string base = "QMP Partition " + std::to_string(n) + " ";
            Option(base + "Start", parts[n - 1].start);
            Option(base + "End", parts[n - 1].end);
            Option(base + "Length", parts[n - 1].length);
        }
    }
    // P1 0..9 (8), P2 10..99 (80), then seven of 20 blocks with 10 of data.
    static std::vector<KPart> NineParts()
    {
        std::vector<KPart> p = {{0, 9, 8}, {10, 99, 80}};
        for (s32 j = 0; j < 7; ++j)
            p.push_back({100 + 20 * j, 119 + 20 * j, 10});
        return p;
    }
    // The skip from block 0 over `bad`.
    static u32 Skip(u32 block, const std::vector<u32>& bad)
    {
        u32 d = 0;
        for (u32 n = 0;; ++d)
            if (std::find(bad.begin(), bad.end(), d) == bad.end() && n++ == block)
                return d;
    }
    // The header page of a socket: entries tile the device from the first start.
    Bytes HeaderPage(const std::vector<KPart>& parts, const std::vector<u32>& bad)
    {
        const u32 bs = Geometry().pagesPerBlock * MainBytes();
        Bytes page(PageBytes(), 0xFF);
        std::fill(page.begin(), page.begin() + 428, 0);
        Le32(page, 0, 0xB005F1AD);
        Le32(page, 4, 9);
        u32 start = Skip(static_cast<u32>(parts[0].start), bad);
        for (u32 j = 0; j < 9; ++j) {
            const u32 span = Skip(static_cast<u32>(parts[j].end), bad) - start + 1;
            Le32(page, 8 + 28 * j, start * bs);
            Le32(page, 12 + 28 * j, static_cast<u32>(parts[j].length) * bs);
            Le32(page, 16 + 28 * j, span * bs);
            std::memcpy(&page[20 + 28 * j], kKeltorNames[j], std::strlen(kKeltorNames[j]));
            start += span;
        }
        u8* spare = &page[MainBytes()];
        spare[1] = 0x85;
        spare[2] = 0x19;
        BRCM_bch(page.data(), spare + 3, 13, 4200, 4096, 8, 512, 13);
        const Bytes ffCode = {0x10, 0xAE, 0xD1, 0xF6, 0x12, 0x6C, 0x65, 0x3D, 0x68, 0x86, 0x1A, 0xDB, 0x4A};
        for (u32 q = 1; q < 4; ++q)
            std::copy(ffCode.begin(), ffCode.end(), spare + 3 + 16 * q);
        return page;
    }
    // Every data block of the partitions at its skip position, block 0 page 0 aside;
    // nothing else programmed.
    void ExpectData(int socket, const std::vector<KPart>& parts, const std::vector<u32>& bad)
    {
        std::vector<bool> programmed(Geometry().blocks, false);
        for (const KPart& p : parts)
            for (s32 b = p.start; b < p.start + p.length; ++b) {
                const u32 dev = Skip(static_cast<u32>(b), bad);
                ExpectBlock(socket, dev, static_cast<u32>(b), b == 0 ? std::vector<u32>{0} : std::vector<u32>{});
                programmed[dev] = true;
            }
        ExpectOnlyProgrammed(socket, programmed);
    }
};

} // namespace

// Socket 2 has bad block 3: boot1 keeps start 0 and spans 11 blocks, boot2 starts a block
// later; the other sockets describe the partitions as given.
TEST_F(KeltorJob, WritesEachSocketsPartitionHeader)
{
    const std::vector<KPart> parts = NineParts();
    KeltorParts(parts);
    BadBlocks(2, {3});
    SetImage(PatternImage(240));
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed()) << Log();
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE(socket);
        const std::vector<u32> bad = socket == 2 ? std::vector<u32>{3} : std::vector<u32>{};
        const Bytes want = HeaderPage(parts, bad);
        ExpectPage(socket, 0, 0, want);
        ExpectData(socket, parts, bad);
    }
    const Bytes one = Device(1).PageGet(0, 0), two = Device(2).PageGet(0, 0);
    EXPECT_EQ(Bytes(one.begin(), one.begin() + 8), (Bytes{0xAD, 0xF1, 0x05, 0xB0, 0x09, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Bytes(one.begin() + 16, one.begin() + 20), (Bytes{0x00, 0x40, 0x01, 0x00})); // 10 * 0x2000
    EXPECT_EQ(Bytes(two.begin() + 16, two.begin() + 20), (Bytes{0x00, 0x60, 0x01, 0x00})); // 11 * 0x2000
    EXPECT_EQ(Bytes(two.begin() + 36, two.begin() + 40), (Bytes{0x00, 0x60, 0x01, 0x00})); // boot2 at 11
}

// The last named partition ends on the device's last block: a socket with bad blocks in
// it fails alone, the others are programmed.
TEST_F(KeltorJob, SocketWithoutRoomForAPartitionEndFailsAlone)
{
    std::vector<KPart> parts = NineParts();
    parts[8] = {220, 255, 20};
    KeltorParts(parts);
    BadBlocks(3, {230, 231});
    SetImage(PatternImage(240));
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(r.errors.empty()) << Log();
    EXPECT_EQ(FailedSockets(), std::vector<int>{3}) << Log();
    EXPECT_TRUE(Logged("Not enough blocks in partition 8 on SKT 3 ")) << Log();
    EXPECT_EQ(r.sockets[2].stats.pagePrograms, 0u);
    for (int socket : {1, 2, 4}) {
        ExpectPage(socket, 0, 0, HeaderPage(parts, {}));
        ExpectData(socket, parts, {});
    }
}

TEST_F(KeltorJob, RefusesTablesItCannotDescribe)
{
    std::vector<KPart> parts = NineParts();
    parts[1].start = 11;
    KeltorParts(parts);
    SetImage(PatternImage(240));
    Run();
    ExpectError("initialize", 40, "BBMgr_Skip_Keltor::Initialize===> Partition table check failed!");
    EXPECT_TRUE(Logged("BBMgr_Skip_Keltor::Initialize===> Partition table check failed!")) << Log();
    EXPECT_TRUE(Logged("Partition 1 start 11 not contiguous with Parition 0 end 9")) << Log();

    Job().options.clear();
    parts = NineParts();
    parts.pop_back();
    KeltorParts(parts);
    Run();
    ExpectError("initialize", 553, "\"QMP Partition 9 Start\" is needed: the header names nine partitions.");

    Job().options.clear();
    Geo(1024, 32, 40, 512, 16);
    KeltorParts(NineParts());
    SetImage(PatternImage(240));
    Run();
    ExpectError("initialize", 553, "Page Size is not supported");
}
