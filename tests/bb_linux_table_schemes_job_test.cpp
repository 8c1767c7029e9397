// The Linux-style table schemes end to end: the mixed-style partition scheme (156), the
// DaVinci scheme with the image's own table page (318) and the U-Boot table scheme (184),
// over 128-block devices of 4 pages of 2048 + 64 bytes with known bad blocks per socket,
// then each device's table pages against bytes worked out by hand.
#include <algorithm>
#include <string>
#include <vector>

#include "ecc_reference.h"
#include "job_fixture.h"
#include "qmp_job_layout.h"

namespace {

using ecc_ref::Hex;
using qmptest::kNone;
using qmptest::Part;
using Bytes = std::vector<u8>;

constexpr u32 kBlocks = 128;
constexpr u32 kPages = 4;
constexpr u32 kPageBytes = 2112;

// Parity of a chunk of 512 bytes of 0xFF; with block 10 bad (byte 2 = CF), with block 5
// bad (byte 1 = F3).
const char kFfParity[] = "3F 27 56 F5 29 D8 61 D9 9D 14";
const char kBad10Parity[] = "BD 19 13 8D 0A 78 1A F4 8D 20";
const char kBad5Parity[] = "5B 02 1C 80 15 C9 49 BE E9 63";

// The ten bytes of the GF(2^10) code of 512 bytes: p0 .. p7 packed least significant bit
// first.
Bytes Rs10Parity(const Bytes& data)
{
    const std::vector<u32> p = ecc_ref::Rs10Schoolbook(data.data(), 512);
    Bytes out(10, 0);
    for (u32 bit = 0; bit < 80; ++bit)
        if ((p[bit / 10] >> (bit % 10)) & 1u)
            out[bit / 8] = static_cast<u8>(out[bit / 8] | (1u << (bit % 8)));
    return out;
}

class BBLinuxTableJob : public JobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        Job().replyTimeoutMs = 60000;
        Option("bad block detection", 1);
        Geometry(2048, 64, 8);
    }
    void Geometry(u32 mainWords, u32 spareWords, u32 bus, u32 blocks = kBlocks, u32 pages = kPages)
    {
        UseDevice(JobDevice::Make(blocks, pages, mainWords, spareWords, bus));
    }
    // Start, End and Length of every partition (unused ones all ones), as 318 needs them.
    void Partitions(const std::vector<Part>& used)
    {
        for (int n = 1; n <= 16; ++n) {
            const Part p = n <= int(used.size()) ? used[n - 1] : Part{kNone, kNone, 0};
            const std::string base = "QMP Partition " + std::to_string(n) + " ";
            Option(base + "Start", p.start);
            Option(base + "End", p.end);
            Option(base + "Length", p.length);
        }
    }
    // One partition of 156, its options only where given.
    void MixedPartition(int n, s32 start, s32 end, s32 length, s32 style)
    {
        const std::string base = "QMP Partition " + std::to_string(n) + " ";
        Option(base + "Start", start);
        Option(base + "End", end);
        Option(base + "Length", length);
        if (style >= 0)
            Option(base + "Style", style);
    }
    const SimJobResult& Go(std::vector<SimJobOp> ops = SimJobDefaultOps())
    {
        Job().strings[18] = std::to_string(Image().size());
        m_last = &Run(std::move(ops));
        return *m_last;
    }
    bool Logged(const std::string& line) const
    {
        const auto& log = m_last->eventLog;
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // The text in the event log, lines split at 85 characters joined again.
    bool LoggedPart(const std::string& text) const
    {
        std::string all;
        for (const std::string& line : m_last->eventLog)
            all += line;
        return all.find(text) != std::string::npos;
    }
    std::string Why() const
    {
        std::string t;
        for (const SimJobError& e : m_last->errors)
            t += std::to_string(e.report.code) + " " + e.report.message + "; ";
        for (const SimJobFailure& f : m_last->failures)
            t += "fail op " + std::to_string(f.failure.op) + " mask " + std::to_string(f.failure.mask) + "; ";
        for (const std::string& line : m_last->eventLog)
            t += "\n" + line;
        return t;
    }
    Bytes Span(int socket, u32 block, u32 from, u32 to, u32 page = 0)
    {
        const Bytes p = Device(socket).PageGet(block, page);
        return Bytes(p.begin() + from, p.begin() + to);
    }
    void ExpectBlock(int socket, u32 d, u32 m, u32 fromPage = 0)
    {
        for (u32 p = fromPage; p < kPages; ++p)
            EXPECT_TRUE(PageIs(socket, d, p, ImagePage(m, p))) << "socket " << socket << " image block " << m;
    }
    // The next job starts from every written page of this one's devices, no factory marks.
    void ReloadDevices()
    {
        for (int s = 1; s <= 4; ++s) {
            Job().sockets[s - 1].pages.clear();
            for (u32 b = 0; b < kBlocks; ++b) {
                for (u32 p = 0; p < kPages; ++p) {
                    const Bytes page = Device(s).PageGet(b, p);
                    if (!Device(s).FactoryBad(b) && !std::all_of(page.begin(), page.end(), [](u8 v) { return v == 0xFF; }))
                        DeviceBytes(s, b, p, 0, page);
                }
            }
            BadBlocks(s, {});
        }
    }
    std::vector<u32> FailedMasks(int op) const
    {
        std::vector<u32> out;
        for (const SimJobFailure& f : m_last->failures)
            if (int(f.failure.op) == op)
                out.push_back(f.failure.mask);
        std::sort(out.begin(), out.end());
        return out;
    }
    const SimJobResult* m_last = nullptr;
};

// ---- 156 ----------------------------------------------------------------------------------

// The interleaved table page over image page `image`: data FF but the entries of `bad`,
// the signature, the version at 1040, each chunk's parity `parity[j]`; the other spare
// bytes from the image.
Bytes MixedPage(Bytes image, const std::vector<u32>& bad, bool main, const std::vector<Bytes>& parity)
{
    for (u32 j = 0; j < 4; ++j) {
        std::fill(image.begin() + 528 * j, image.begin() + 528 * j + 512, 0xFF);
        std::copy(parity[j].begin(), parity[j].end(), image.begin() + 528 * j + 518);
    }
    for (u32 b : bad)
        image[b / 4] = static_cast<u8>(image[b / 4] & ~(3u << (2 * (b % 4))));
    const Bytes sig = Hex(main ? "42 62 74 30" : "31 74 62 42");
    std::copy(sig.begin(), sig.end(), image.begin() + 514);
    image[1040] = 0x01;
    return image;
}

class BBMixedStyleJob : public BBLinuxTableJob
{
protected:
    // P1 0..99 length 90 skipping forward, P2 120..127 length 4 as BB map with backward skip.
    void TwoPartitions()
    {
        Scheme(156);
        MixedPartition(1, 0, 99, 90, 1);
        MixedPartition(2, 120, 127, 4, 2);
        SetImage(PatternImage(kBlocks));
    }
    std::vector<Bytes> Parity(const char* chunk0) const
    {
        return {Hex(chunk0), Hex(kFfParity), Hex(kFfParity), Hex(kFfParity)};
    }
};

TEST_F(BBMixedStyleJob, TablesInTheBbMapPartition)
{
    TwoPartitions();
    BadBlocks(2, {10});
    BadBlocks(3, {127});
    BadBlocks(4, {5});
    ASSERT_TRUE(Go().Passed()) << Why();
    for (u32 d = 124; d < 128; ++d) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(PageIs(1, d, 0, MixedPage(ImagePage(d, 0), {}, d == 127, Parity(kFfParity))));
        EXPECT_TRUE(PageIs(2, d, 0, MixedPage(ImagePage(d, 0), {10}, d == 127, Parity(kBad10Parity))));
        EXPECT_TRUE(PageIs(4, d, 0, MixedPage(ImagePage(d, 0), {5}, d == 127, Parity(kBad5Parity))));
        ExpectBlock(1, d, d, 1);
        // Socket 3's last block is bad: the partition's blocks one lower each.
        Bytes data(512, 0xFF);
        data[31] = 0x3F;
        EXPECT_TRUE(PageIs(3, d - 1, 0, MixedPage(ImagePage(d, 0), {127}, d == 127,
                                                  {Rs10Parity(data), Hex(kFfParity), Hex(kFfParity), Hex(kFfParity)})));
        ExpectBlock(3, d - 1, d, 1);
    }
    EXPECT_EQ(Span(3, 126, 514, 518), Hex("42 62 74 30"));
    ExpectLayout(2, qmptest::SkipLayout(100, {{0, 99, 90}}, {10}));
    ExpectLayout(4, qmptest::SkipLayout(100, {{0, 99, 90}}, {5}));
    ExpectLayout(1, qmptest::SkipLayout(124, {{0, 99, 90}}, {}));
    EXPECT_TRUE(LoggedPart("style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not supportted!")) << Why();
    EXPECT_TRUE(Logged("BB Mark Location = #49, m_bbmarkmask = 0xFF00")) << Why();

    // The same devices again, the factory marks gone: the tables name the bad blocks.
    ReloadDevices();
    ASSERT_TRUE(Go().Passed()) << Why();
    ExpectBlock(2, 11, 10);
    ExpectBlock(4, 6, 5);
    ExpectBlock(3, 126, 127, 1);
    EXPECT_TRUE(PageIs(2, 127, 0, MixedPage(ImagePage(127, 0), {10}, true, Parity(kBad10Parity))));
    EXPECT_TRUE(Device(2).BlockErased(10));
}

// Blocks past 2048 are entered in chunk 1, which carries no signature of its own; a
// reprogrammed device keeps them bad.
TEST_F(BBMixedStyleJob, SecondChunkReadBack)
{
    constexpr u32 kBig = 4096;
    UseDevice(JobDevice::Make(kBig, 2, 2048, 64, 8));
    Scheme(156);
    MixedPartition(1, 0, 9, 8, 1);
    MixedPartition(2, kBig - 4, kBig - 1, 4, 2);
    SetImage(PatternImage(kBig));
    BadBlocks(1, {2049});
    for (int s = 2; s <= 4; ++s)
        Empty(s);
    ASSERT_TRUE(Go().Passed()) << Why();
    EXPECT_EQ(Span(1, kBig - 1, 528, 529), Hex("F3"));
    EXPECT_EQ(Span(1, kBig - 1, 1040, 1041), Hex("01"));
    // Again from the written pages alone.
    const Bytes table = Device(1).PageGet(kBig - 1, 0);
    const Bytes mirror = Device(1).PageGet(kBig - 2, 0);
    BadBlocks(1, {});
    DeviceBytes(1, kBig - 1, 0, 0, table);
    DeviceBytes(1, kBig - 2, 0, 0, mirror);
    ASSERT_TRUE(Go().Passed()) << Why();
    EXPECT_EQ(Span(1, kBig - 1, 528, 529), Hex("F3"));
    EXPECT_EQ(Span(1, kBig - 2, 528, 529), Hex("F3"));
}

TEST_F(BBMixedStyleJob, AttributeSetsStyleNoPaddingAndMaxBB)
{
    Scheme(156);
    MixedPartition(1, 0, 9, 6, -1);
    Option("QMP Partition 1 Attribute", 0x00050083);
    MixedPartition(2, 10, 19, 5, 1);
    SetImage(PatternImage(20));
    Go({SimJobOp::Initialize});
    EXPECT_TRUE(m_last->errors.empty()) << Why();
    EXPECT_TRUE(LoggedPart("(datafile start = #0) NO PADDING style = 0x3, maxBB = #5 [IN BLOCK]")) << Why();
    EXPECT_TRUE(LoggedPart("(datafile start = #6) style = 0x1, maxBB = #5 [IN BLOCK]")) << Why();

    // Programmed: partition 2's data from image block 6 on lands on its blocks 10 ...
    Job().options.erase("QMP Partition 1 Attribute");
    Option("QMP Partition 1 Attribute", 0x00050081);
    BadBlocks(2, {11});
    ASSERT_TRUE(Go().Passed()) << Why();
    for (u32 m = 0; m < 6; ++m)
        ExpectBlock(2, m, m);
    ExpectBlock(2, 10, 6);
    ExpectBlock(2, 12, 7);
    ExpectBlock(2, 15, 10);
    ExpectBlock(1, 14, 10);
    EXPECT_TRUE(Device(1).BlockErased(6));
}

TEST_F(BBMixedStyleJob, TooManyBadBlocksFailTheSocket)
{
    Scheme(156);
    MixedPartition(1, 0, 99, 80, 1);
    Option("QMP Partition 1 maxBB", 10);
    SetImage(PatternImage(kBlocks));
    std::vector<u32> bad;
    for (u32 b = 20; b < 31; ++b)
        bad.push_back(b);
    BadBlocks(3, bad);
    BadBlocks(2, {20, 21});
    Go();
    EXPECT_TRUE(Logged("There are too many bad blocks(11) in partition#0 on DUT1, only #10 BB allowed")) << Why();
    EXPECT_EQ(FailedMasks(7), std::vector<u32>{1u << 1}) << Why();
    EXPECT_EQ(m_last->sockets[2].stats.pagePrograms, 0u);
    ExpectBlock(2, 22, 20);
}

TEST_F(BBMixedStyleJob, NoPartitionsDeselectEverything)
{
    Scheme(156);
    SetImage(PatternImage(kBlocks));
    Go();
    for (int s = 1; s <= 4; ++s)
        EXPECT_EQ(m_last->sockets[s - 1].stats.pagePrograms, 0u) << s;
    EXPECT_FALSE(LoggedPart("Partition#")) << Why();
}

TEST_F(BBMixedStyleJob, UnsafePartitionsRefused)
{
    const struct {
        const char* what;
        Part p1, p2;
        const char* message;
    } cases[] = {
        {"end missing", {0, kNone, 10}, {kNone, kNone, 0}, "\"QMP Partition 1 End\" is missing or lies outside the device."},
        {"end at the device end", {0, 128, 10}, {kNone, kNone, 0}, "\"QMP Partition 1 End\" is missing or lies outside the device."},
        {"end past the device", {0, 129, 10}, {kNone, kNone, 0}, "Partition End Address exceeds device size."},
        {"length past the end", {10, 19, 11}, {kNone, kNone, 0}, "\"QMP Partition 1 Length\" exceeds the partition's room."},
        {"start after the end", {20, 19, 1}, {kNone, kNone, 0}, "\"QMP Partition 1 Length\" exceeds the partition's room."},
        {"overlap", {10, 19, 5}, {0, 10, 5}, "\"QMP Partition 2 Start\" overlaps another partition."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Job().options.clear();
        Scheme(156);
        MixedPartition(1, c.p1.start, c.p1.end, c.p1.length, 1);
        if (c.p2.start != kNone)
            MixedPartition(2, c.p2.start, c.p2.end, c.p2.length, 3);
        SetImage(PatternImage(4));
        const SimJobResult& r = Go({SimJobOp::Initialize});
        ASSERT_FALSE(r.errors.empty());
        EXPECT_EQ(r.errors[0].report.code, 553u);
        EXPECT_EQ(r.errors[0].report.message, c.message);
    }
}

// ---- 318 ----------------------------------------------------------------------------------

class BBDaVinciJob : public BBLinuxTableJob
{
protected:
    // The image's last two blocks carry an erased page 0 main area and spare bytes of their own.
    void DaVinciImage()
    {
        Bytes image = PatternImage(kBlocks);
        for (u32 b : {kBlocks - 2, kBlocks - 1}) {
            u8* page = &image[static_cast<size_t>(b) * BlockBytes()];
            std::fill(page, page + 2048, 0xFF);
            for (u32 r = 0; r < 4; ++r)
                for (u32 k = 1; k < 6; ++k)
                    page[2048 + 16 * r + k] = static_cast<u8>(0x10 * (r + 1) + k + (b & 1));
        }
        SetImage(image);
    }
    // Page 0 of image block b with the entries of `bad`, the parity of rows 0..3.
    Bytes DaVinciPage(u32 b, const std::vector<u32>& bad, const char* row0)
    {
        Bytes page = ImagePage(b, 0);
        for (u32 x : bad)
            page[x / 4] = static_cast<u8>(page[x / 4] & ~(3u << (2 * (x % 4))));
        for (u32 r = 0; r < 4; ++r) {
            const Bytes p = Hex(r == 0 ? row0 : kFfParity);
            std::copy(p.begin(), p.end(), page.begin() + 2054 + 16 * r);
        }
        return page;
    }
};

TEST_F(BBDaVinciJob, ImageTablePagePatchedPerSocket)
{
    Scheme(318);
    Partitions({{0, 99, 90}, {126, 127, 2}});
    BadBlocks(2, {6});
    DaVinciImage();
    ASSERT_TRUE(Go().Passed()) << Why();
    EXPECT_TRUE(Logged("BBMgr_MPF_DaVinci_BBT was built on Apr 05 2017 23:56:30    Bbt-P?:0 dbg:1")) << Why();
    EXPECT_TRUE(Logged("PageDataGet Blk:127 P:0 S:2112 BBT-enabled? 0")) << Why();
    for (u32 b : {126u, 127u}) {
        SCOPED_TRACE(b);
        EXPECT_TRUE(PageIs(2, b, 0, DaVinciPage(b, {6}, "A6 FE EE E1 D8 9C E5 E5 CD CB")));
        EXPECT_EQ(Span(2, b, 1, 2), Hex("CF"));
        for (int s : {1, 3, 4})
            EXPECT_TRUE(PageIs(s, b, 0, DaVinciPage(b, {}, kFfParity))) << s;
        ExpectBlock(2, b, b, 1);
    }
    ExpectLayout(2, qmptest::SkipLayout(100, {{0, 99, 90}}, {6}));
}

TEST_F(BBDaVinciJob, BbtEnabledWritesTheImage)
{
    Scheme(318);
    Partitions({{0, 99, 90}, {126, 127, 2}});
    Option("BBT Enabled", 1);
    BadBlocks(2, {6});
    DaVinciImage();
    ASSERT_TRUE(Go().Passed()) << Why();
    EXPECT_TRUE(Logged("PageDataGet Blk:127 P:0 S:2112 BBT-enabled? 1")) << Why();
    for (int s = 1; s <= 4; ++s) {
        ExpectBlock(s, 127, 127);
        ExpectBlock(s, 126, 126);
    }
}

// The mirror's block is bad: the mirror goes to the next good block below the main table.
TEST_F(BBDaVinciJob, BadMirrorBlockMovesTheMirror)
{
    Scheme(318);
    Partitions({{0, 99, 90}, {120, 127, 2}});
    BadBlocks(2, {126});
    DaVinciImage();
    ASSERT_TRUE(Go().Passed()) << Why();
    Bytes data(512, 0xFF);
    data[31] = 0xCF;
    const Bytes row0 = Rs10Parity(data);
    Bytes mirror = ImagePage(126, 0);
    mirror[31] = 0xCF;
    std::copy(row0.begin(), row0.end(), mirror.begin() + 2054);
    for (u32 r = 1; r < 4; ++r) {
        const Bytes p = Hex(kFfParity);
        std::copy(p.begin(), p.end(), mirror.begin() + 2054 + 16 * r);
    }
    EXPECT_TRUE(PageIs(2, 125, 0, mirror));
    ExpectBlock(2, 125, 126, 1);
    EXPECT_EQ(Span(2, 127, 31, 32), Hex("CF"));
    EXPECT_TRUE(Device(2).FactoryBad(126));
    ExpectBlock(1, 126, 126, 1);
}

// ---- 184 ----------------------------------------------------------------------------------

class BBUbootJob : public BBLinuxTableJob
{
protected:
    // A bad block as the boot loader marks it: 00 at page-0 bytes 512, 517 and 2048.
    void LoaderBad(int socket, u32 block)
    {
        DeviceBytes(socket, block, 0, 512, {0x00});
        DeviceBytes(socket, block, 0, 517, {0x00});
        DeviceBytes(socket, block, 0, 2048, {0x00});
    }
    // Page 0 of a table block: all FF but `bad`'s entries and chunk 0's spare bytes.
    static Bytes UbootPage(const std::vector<u32>& bad, const char* spare0)
    {
        Bytes page(kPageBytes, 0xFF);
        for (u32 b : bad)
            page[b / 4] = static_cast<u8>(page[b / 4] & ~(3u << (2 * (b % 4))));
        const Bytes s = Hex(spare0);
        std::copy(s.begin(), s.end(), page.begin() + 512);
        return page;
    }
};

TEST_F(BBUbootJob, TablesInTheLastTwoBlocks)
{
    Scheme(184);
    Partitions({{0, 123, 100}});
    LoaderBad(3, 4);
    LoaderBad(2, 125);           // in the table area
    DeviceBytes(1, 7, 0, 512, {0x00}); // two of the three bytes are no mark
    DeviceBytes(1, 7, 0, 517, {0x00});
    SetImage(PatternImage(kBlocks));
    Go();
    EXPECT_TRUE(Logged("Device failed due to bad block in table area: skt:2 blkNum:125")) << Why();
    EXPECT_EQ(FailedMasks(7), std::vector<u32>{1u << 2}) << Why();
    EXPECT_TRUE(PageIs(1, 127, 0, UbootPage({}, "42 62 74 30 01 FF FF C8 7C A1 AC F5 D9 62 B7 EB"))) << Why();
    EXPECT_TRUE(PageIs(1, 126, 0, UbootPage({}, "31 74 62 42 01 FF FF C8 2B 8B C6 30 9A EB 9B 35")));
    EXPECT_TRUE(PageIs(3, 127, 0, UbootPage({4}, "42 62 74 30 01 FF FF 81 5D B2 F4 31 BF 40 7D 9D")));
    EXPECT_TRUE(PageIs(3, 126, 0, UbootPage({4}, "31 74 62 42 01 FF FF 81 0A 98 9E F4 FC C9 51 43")));
    EXPECT_EQ(Span(3, 127, 1, 2), Hex("FC"));
    for (int s : {1, 3, 4})
        for (u32 b : {126u, 127u})
            for (u32 p = 1; p < kPages; ++p)
                EXPECT_TRUE(PageIs(s, b, p, Bytes(kPageBytes, 0xFF))) << s << " " << b << " " << p;
    ExpectLayout(1, qmptest::SkipLayout(124, {{0, 123, 100}}, {}));
    ExpectBlock(3, 5, 4);
    ExpectBlock(3, 100, 99);
    EXPECT_TRUE(Device(1).BlockErased(100));
}

TEST_F(BBUbootJob, Refusals)
{
    const struct {
        const char* what;
        u32 scheme, mainWords, spareWords, blocks;
    } cases[] = {
        {"184 small page", 184, 512, 16, kBlocks},
        {"184 4 KiB page", 184, 4096, 128, kBlocks},
        {"318 small page", 318, 512, 16, kBlocks},
        {"318 2048 + 128", 318, 2048, 128, kBlocks},
        {"318 8200 blocks", 318, 2048, 64, 8200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry(c.mainWords, c.spareWords, 8, c.blocks, 2);
        Job().options.clear();
        Scheme(c.scheme);
        const s32 n = static_cast<s32>(c.blocks);
        Partitions({{0, 9, 5}, {n - 2, n - 1, 2}});
        const SimJobResult& r = Go({SimJobOp::Initialize});
        ASSERT_FALSE(r.errors.empty());
        EXPECT_EQ(r.errors[0].report.code, 553u);
        EXPECT_EQ(r.errors[0].report.message, "Not supported NAND GEOMETRY ");
    }
}

} // namespace
