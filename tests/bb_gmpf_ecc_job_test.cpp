// The generic table schemes (Xilinx, MPC8313 and BCH24/45 layouts), the MPF MECC scheme
// and the i.MX51 2K-page skip scheme end to end: jobs over 128-block devices of 4 pages
// with known bad blocks, then each device's table pages against the layouts worked out
// by hand.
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

// Block numbers worked out by hand below rest on this size: the last block is 127, and at one byte
// for four blocks the entries take 32 bytes.
constexpr u32 kBlocks = 128;
constexpr u32 kPages = 4;
// Start, end and number of data blocks. The first range has ten blocks to spare for bad ones; the
// second lays two data blocks from 120 up, which leaves the top of the device free for the main
// and mirror tables.
const std::vector<Part> kParts = {{0, 99, 90}, {120, 127, 2}};

// Fixture that sets options and devices, runs a job through Go and keeps a pointer to its result.
// Logged and Why read through that pointer, so neither may be called before the first Go.
class BBGmpfEccJob : public JobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        Job().replyTimeoutMs = 60000;
        Option("bad block detection", 1);
        Geometry(2048, 64, 8);
    }
    // Page sizes count bus words: 1024 + 32 on a 16-bit bus is the same 2112-byte page as 2048 +
    // 64 on an 8-bit one. The tests call this before they place bad blocks, since it puts new
    // devices in use.
    void Geometry(u32 mainWords, u32 spareWords, u32 bus, u32 blocks = kBlocks, u32 pages = kPages)
    {
        UseDevice(JobDevice::Make(blocks, pages, mainWords, spareWords, bus));
    }
    void Partitions(const std::vector<Part>& used)
    {
        // All 16 slots are written, the unused ones with kNone bounds and length 0, so a shorter
        // list leaves no range over from an earlier call.
        for (int n = 1; n <= 16; ++n) {
            const Part p = n <= int(used.size()) ? used[n - 1] : Part{kNone, kNone, 0};
            const std::string base = "QMP Partition " + std::to_string(n) + " ";
            Option(base + "Start", p.start);
            Option(base + "End", p.end);
            Option(base + "Length", p.length);
        }
    }
    // One SMP range in bytes.
    void SmpPartition(s32 start, s32 end, s32 length)
    {
        Option("SMP Partition Number", 1);
        Option("SMP Partition 1 Start", start);
        Option("SMP Partition 1 End", end);
        Option("SMP Partition 1 Length", length);
    }
    // The size string is taken from the current image, so SetImage comes before Go wherever blocks
    // are programmed. The refusal tests pass Initialize alone and need no image.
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
    std::string Why() const
    {
        std::string t;
        for (const SimJobError& e : m_last->errors)
            t += std::to_string(e.report.code) + " " + e.report.message + "; ";
        for (const std::string& line : m_last->eventLog)
            t += "\n" + line;
        return t;
    }
    // Bytes from `from` up to but not including `to` of page 0, the page that carries a table.
    // Span(2, 127, 0, 2) is the entries of blocks 0 to 7.
    Bytes Span(int socket, u32 block, u32 from, u32 to)
    {
        const std::vector<u8> page = Device(socket).PageGet(block, 0);
        return std::vector<u8>(page.begin() + from, page.begin() + to);
    }
    // Device block d must hold image block m. A table block is checked with fromPage = 1: its page
    // 0 is built by the scheme, while the later pages still come from the image.
    void ExpectBlock(int socket, u32 d, u32 m, u32 fromPage = 0)
    {
        for (u32 p = fromPage; p < kPages; ++p)
            EXPECT_TRUE(PageIs(socket, d, p, ImagePage(m, p))) << "image block " << m;
    }
    const SimJobResult* m_last = nullptr;
};

// A page of `size` bytes, all 0xFF, with the entries of `bad` (byte b / 4, 00 = bad) and
// `fields` at their offsets.
std::vector<u8> LinearPage(u32 size, const std::vector<u32>& bad, std::vector<std::pair<u32, const char*>> fields)
{
    std::vector<u8> page(size, 0xFF);
    // Two bits for a block, lowest pair first: block 3 clears the top pair of byte 0 (3F), blocks
    // 4 and 5 the low pairs of byte 1 (F0). After 2048 blocks the 512 entry bytes of a sector are
    // full and its 16 spare bytes are stepped over, so block 2048 is at byte 528.
    for (u32 b : bad)
        page[b / 4 + 16 * (b / 2048)] &= u8(~(3u << (2 * (b % 4))));
    // Offsets count from the start of the page, spare bytes included.
    for (const auto& f : fields) {
        const std::vector<u8> v = Hex(f.second);
        std::copy(v.begin(), v.end(), page.begin() + f.first);
    }
    return page;
}

// The four signature bytes and the 01 after them, as text for Hex. The main copy is expected on
// the highest good block, the mirror on the next good one below it.
const char kMain[] = "42 62 74 30 01";
const char kMirror[] = "31 74 62 42 01";

// ---- 289, 291, 304 ------------------------------------------------------------------------

TEST_F(BBGmpfEccJob, XilinxTablesOnEachSocket)
{
    Scheme(289);
    Partitions(kParts);
    // Three places for bad blocks: in the data range (socket 2), on the main table's block (socket
    // 3) and on the mirror's (socket 4). Socket 1 has none.
    BadBlocks(2, {3, 4, 5});
    BadBlocks(3, {127});
    BadBlocks(4, {126});
    SetImage(PatternImage(kBlocks));
    ASSERT_TRUE(Go().Passed()) << Why();
    EXPECT_TRUE(Logged("BBMgr_GMPF_Xilinx_ECC_BBT was built on Apr 05 2017 23:56:19    Bbt-P?:0 dbg:1"));
    EXPECT_TRUE(Logged("PageDataGet Blk:127 P:0 S:2112 BBT-enabled? 0")) << Why();
    // An erased chunk codes FF FF FF: socket 1's pages are the fields alone.
    EXPECT_TRUE(PageIs(1, 127, 0, LinearPage(2112, {}, {{2056, kMain}})));
    EXPECT_TRUE(PageIs(1, 126, 0, LinearPage(2112, {}, {{2056, kMirror}})));
    // The codes fill the last 12 bytes of the page, three for each 512 main bytes, from 2100 on.
    // The entries of 128 blocks lie in the first chunk, so the other nine code bytes stay FF.
    EXPECT_TRUE(PageIs(2, 127, 0, LinearPage(2112, {3, 4, 5}, {{2056, kMain}, {2100, "FE EF FF"}})));
    EXPECT_EQ(Span(2, 127, 0, 2), Hex("3F F0"));
    // Bad blocks in the table area: each copy on the next good block below the one above.
    EXPECT_TRUE(PageIs(3, 126, 0, LinearPage(2112, {127}, {{2056, kMain}, {2100, "FE EF FF"}})));
    EXPECT_EQ(Span(3, 125, 2056, 2060), Hex("31 74 62 42"));
    EXPECT_EQ(Span(4, 127, 2056, 2060), Hex("42 62 74 30"));
    EXPECT_EQ(Span(4, 125, 2056, 2060), Hex("31 74 62 42"));
    // A moved table takes its image block along: the main copy on 126 carries pages 1 to 3 of
    // image block 127, the mirror on 125 those of image block 126.
    ExpectBlock(3, 126, 127, 1);
    ExpectBlock(3, 125, 126, 1);
    ExpectBlock(4, 125, 126, 1);
    EXPECT_TRUE(Logged("Mapped socket: 3  BB/PP-table blocks to: 126 ")) << Why();
    // The expected layout takes in the first range alone, up to block 99; the table blocks are
    // compared above.
    ExpectLayout(2, qmptest::SkipLayout(100, {kParts[0]}, {3, 4, 5}));
    ExpectLayout(1, qmptest::SkipLayout(100, {kParts[0]}, {}));
    // With data ending at 121 and tables on 126 and 127, block 125 must stay unprogrammed.
    EXPECT_TRUE(Device(1).BlockErased(125));
}

TEST_F(BBGmpfEccJob, Mpc8313SmallPageTable)
{
    Geometry(512, 16, 8);
    Scheme(291);
    Partitions(kParts);
    BadBlocks(2, {3, 4, 5});
    SetImage(PatternImage(kBlocks));
    ASSERT_TRUE(Go().Passed()) << Why();
    // The entries fill the 512 main bytes. In the 16 spare bytes the code sits at 518 to 520 and
    // the signature with its 01 at 523 to 527, the end of the page.
    EXPECT_TRUE(PageIs(2, 127, 0, LinearPage(528, {3, 4, 5}, {{518, "FF FF F3"}, {523, kMain}})));
    EXPECT_TRUE(PageIs(1, 126, 0, LinearPage(528, {}, {{523, kMirror}})));
    EXPECT_TRUE(Logged("BBMgr_GMPF_MPC8313_ECC_BBT was built on Apr 05 2017 23:56:19    Bbt-P?:0 dbg:1"));
}

// BCH24/45 writes no code; on a 16-bit bus the page is swapped only when job option 8 is 0.
TEST_F(BBGmpfEccJob, Bch2445Layout)
{
    Scheme(304);
    Partitions(kParts);
    BadBlocks(2, {6});
    SetImage(PatternImage(kBlocks));
    ASSERT_TRUE(Go().Passed()) << Why();
    EXPECT_TRUE(PageIs(2, 127, 0, LinearPage(2112, {6}, {{2059, kMain}})));
    EXPECT_TRUE(PageIs(1, 126, 0, LinearPage(2112, {}, {{2059, kMirror}})));
    EXPECT_TRUE(Logged("BBMgr_GMPF_BCH24_45_ECC_BBT was built on Apr 05 2017 23:56:26    Bbt-P?:0 dbg:1"));
    for (int option : {0, 1}) {
        SCOPED_TRACE(option);
        Geometry(1024, 32, 16);
        JobOption(8, option);
        // The marks are placed again because Geometry has just put new devices in use.
        BadBlocks(2, {6});
        ASSERT_TRUE(Go().Passed()) << Why();
        const Bytes want = LinearPage(2112, {6}, {{2059, kMain}});
        Bytes swapped = want;
        // The swap runs over the spare bytes too. The signature starts at the odd offset 2059, so
        // it is torn across pairs: 42 goes to 2058, 62 to 2061 and 74 to 2060.
        for (size_t i = 0; i + 1 < swapped.size(); i += 2)
            std::swap(swapped[i], swapped[i + 1]);
        EXPECT_TRUE(PageIs(2, 127, 0, option == 0 ? swapped : want));
    }
}

TEST_F(BBGmpfEccJob, BbtEnabledKeepsTheImagePages)
{
    Scheme(289);
    // Length 8 fills 120 to 127 completely. With the option on no table is placed, so image blocks
    // 126 and 127 must arrive whole, page 0 included.
    Partitions({{0, 99, 90}, {120, 127, 8}});
    Option("BBT Enabled", 1);
    BadBlocks(2, {50});
    SetImage(PatternImage(kBlocks));
    ASSERT_TRUE(Go().Passed()) << Why();
    EXPECT_TRUE(Logged("PageDataGet Blk:127 P:0 S:2112 BBT-enabled? 1")) << Why();
    ExpectBlock(1, 127, 127);
    ExpectBlock(1, 126, 126);
    ExpectBlock(2, 51, 50);
    ExpectBlock(2, 127, 127);
    EXPECT_TRUE(Logged("BBMgr_GMPF_Xilinx_ECC_BBT was built on Apr 05 2017 23:56:19    Bbt-P?:1 dbg:1"));
}

// ---- 234 ----------------------------------------------------------------------------------

const char kEmptyMainCode[] = "C8 7C A1 AC F5 D9 62 B7 EB";
const char kEmptyMirrorCode[] = "C8 2B 8B C6 30 9A EB 9B 35";
const char kBad345MainCode[] = "37 54 D6 1A 5F 1A 15 A8 6F";

std::vector<u8> MeccPage(const std::vector<u32>& bad, bool main, const char* code)
{
    // In the first sector's 16 spare bytes, seven hold the signature, 01 and two FF; the code
    // takes the remaining nine, 519 to 527.
    return LinearPage(2112, bad, {{512, main ? "42 62 74 30 01 FF FF" : "31 74 62 42 01 FF FF"}, {519, code}});
}

TEST_F(BBGmpfEccJob, MeccTwoSectorTables)
{
    Scheme(234);
    Partitions(kParts);
    BadBlocks(2, {3, 4, 5});
    BadBlocks(3, {126});
    SetImage(PatternImage(kBlocks));
    ASSERT_TRUE(Go().Passed()) << Why();
    EXPECT_TRUE(Logged("BBMgr_MPF_MECC was built on Apr 05 2017 23:55:57    Bbt-P?:0 dbg:1"));
    EXPECT_TRUE(Logged("ecc-SanityChk C8 7C A1 AC F5 D9 62 B7 EB")) << Why();
    EXPECT_TRUE(Logged("PreProgram (BB-table) Block # 127 ")) << Why();
    EXPECT_TRUE(PageIs(1, 127, 0, MeccPage({}, true, kEmptyMainCode)));
    EXPECT_TRUE(PageIs(1, 126, 0, MeccPage({}, false, kEmptyMirrorCode)));
    EXPECT_TRUE(PageIs(2, 127, 0, MeccPage({3, 4, 5}, true, kBad345MainCode)));
    // The second sector starts at 528 and its spare bytes at 1040, which puts its code at 1047.
    // Entries of 128 blocks do not reach this sector, and its code bytes must read FF.
    EXPECT_EQ(Span(2, 127, 1047, 1056), Hex("FF FF FF FF FF FF FF FF FF"));
    EXPECT_EQ(Span(3, 127, 512, 516), Hex("42 62 74 30"));
    // The mirror steps over bad block 126 to 125, while the main copy stays on 127.
    EXPECT_EQ(Span(3, 125, 512, 516), Hex("31 74 62 42"));
    ExpectLayout(2, qmptest::SkipLayout(100, {kParts[0]}, {3, 4, 5}));
}

// Devices programmed before: the tables name the bad blocks (ORed over the pages read);
// a fresh device among them fails; with no table anywhere the marks count.
TEST_F(BBGmpfEccJob, MeccReadsTablesBack)
{
    Scheme(234);
    Partitions(kParts);
    SetImage(PatternImage(kBlocks));
    DeviceBytes(1, 127, 0, 0, MeccPage({3, 4, 5}, true, kBad345MainCode));
    DeviceBytes(1, 124, 0, 0, MeccPage({10}, true, kEmptyMainCode)); // the code is not checked
    DeviceBytes(3, 127, 0, 0, MeccPage({127}, true, kEmptyMainCode));
    DeviceBytes(4, 126, 0, 0, MeccPage({}, false, kEmptyMirrorCode)); // a mirror alone is no table
    const SimJobResult& r = Go();
    std::vector<u32> failed;
    for (const SimJobFailure& f : r.failures) {
        EXPECT_EQ(f.failure.address, 0x4242u) << Why();
        // The order of failures is not checked, so the masks are collected and sorted. A socket's
        // bit is 4 minus its number: bit 0 is socket 4, bit 2 is socket 2.
        failed.push_back(f.failure.mask);
    }
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, (std::vector<u32>{1u << 0, 1u << 2})) << Why(); // sockets 4 and 2
    EXPECT_TRUE(Logged("BB-Signature found in device: 1  block: 124  index: 0")) << Why();
    ExpectBlock(1, 6, 3);
    // With 3, 4, 5 and 10 marked, image blocks 3 to 6 land on 6 to 9, and block 7 steps over 10 to
    // 11. Without the second table, on block 124, it would land on 10.
    ExpectBlock(1, 11, 7);
    EXPECT_EQ(Span(1, 127, 0, 4), Hex("3F F0 CF FF"));
    // Its own block marked: not taken as bad, programmed again.
    EXPECT_TRUE(PageIs(3, 127, 0, MeccPage({}, true, kEmptyMainCode)));
    EXPECT_TRUE(Logged("BBmark found: s:3 b:127 i:3, Enabling Erase & Program for BBTABLE block.")) << Why();

    // A second set of devices without tables: the marks count.
    Job().sockets[0].pages.clear();
    // The array counts from 0, so the cleared devices are sockets 1, 3 and 4, the ones given
    // tables above. A table left on one of them would make the others fail as fresh.
    Job().sockets[2].pages.clear();
    Job().sockets[3].pages.clear();
    BadBlocks(2, {3});
    ASSERT_TRUE(Go().Passed()) << Why();
    ExpectBlock(2, 4, 3);
    // The old table of socket 1 marked block 3; data on that block shows the table no longer
    // counts.
    ExpectBlock(1, 3, 3);
}

// ---- 197 ----------------------------------------------------------------------------------

// Blocks of 4 x 2048 main bytes: bytes 0 .. 409599 are blocks 0..49, 163841 bytes 21 blocks.
TEST_F(BBGmpfEccJob, Imx51SkipTables)
{
    Scheme(197);
    // A block is 8192 bytes: 409600 is 50 blocks, and 163841 is 20 blocks and one byte, which
    // takes a whole further block. The last data block is therefore 20.
    SmpPartition(0, 409599, 163841);
    BadBlocks(2, {3, 4});
    BadBlocks(3, {127});
    SetImage(PatternImage(kBlocks));
    ASSERT_TRUE(Go().Passed()) << Why();
    // The span starts at the last four entry bytes. From 512 come the signature and 01, three FF,
    // and at 520 to 527 eight bytes that change with the signature and the entries.
    EXPECT_EQ(Span(1, 127, 508, 528), Hex("FF FF FF FF 42 62 74 30 01 FF FF FF 53 63 F5 8A C1 18 FF 8F"));
    EXPECT_EQ(Span(1, 126, 508, 528), Hex("FF FF FF FF 31 74 62 42 01 FF FF FF 25 50 13 AD 3D 2D FF 4F"));
    const Bytes main1 = Device(1).PageGet(127, 0);
    EXPECT_TRUE(std::all_of(main1.begin() + 528, main1.end(), [](u8 v) { return v == 0xFF; }));
    EXPECT_TRUE(std::all_of(main1.begin(), main1.begin() + 512, [](u8 v) { return v == 0xFF; }));
    EXPECT_EQ(Span(3, 126, 512, 528), Hex("42 62 74 30 01 FF FF FF 3B 11 E7 78 C1 52 FF 5F"));
    EXPECT_EQ(Span(3, 125, 512, 528), Hex("31 74 62 42 01 FF FF FF 4D 22 01 5F 3D 67 FF 9F"));
    // 127 = 4 * 31 + 3, so the bad block clears the top pair of byte 31.
    EXPECT_EQ(Span(3, 126, 31, 32), Hex("3F"));
    EXPECT_EQ(Span(2, 127, 0, 2), Hex("3F FC"));
    ExpectBlock(1, 20, 20);
    ExpectBlock(2, 5, 3);
    ExpectBlock(2, 22, 20);
    ExpectBlock(1, 127, 127, 1);
    // The first block after the data, the last of the range, the first beyond it, and the one
    // below the mirror.
    for (u32 b : {21u, 49u, 50u, 125u})
        EXPECT_TRUE(Device(1).BlockErased(b)) << b;
}

// A range over the whole device with data blocks 0..110: with 16 bad blocks below them,
// socket 2's last data block lands on its mirror block 126, and the socket fails; the
// others are programmed, their tables too, though the range holds the table blocks.
TEST_F(BBGmpfEccJob, Imx51DataReachingTheMirrorFailsTheSocket)
{
    Scheme(197);
    SmpPartition(0, 1048575, 111 * 8192);
    std::vector<u32> bad;
    // Block 0 keeps its place, image block 1 moves to 17, and image block 110 to 126.
    for (u32 b = 1; b <= 16; ++b)
        bad.push_back(b);
    BadBlocks(2, bad);
    SetImage(PatternImage(kBlocks));
    const SimJobResult& r = Go();
    ASSERT_EQ(r.failures.size(), 1u) << Why();
    EXPECT_EQ(r.failures[0].failure.mask, 1u << 2);
    EXPECT_EQ(r.failures[0].failure.value, 1u);
    EXPECT_TRUE(Logged("Not enough blocks in partition 0 on DUT2 ")) << Why();
    // Index 1 is socket 2: it fails before a single page is programmed.
    EXPECT_EQ(r.sockets[1].stats.pagePrograms, 0u);
    ExpectBlock(1, 110, 110);
    EXPECT_EQ(Span(1, 127, 512, 516), Hex("42 62 74 30"));
}

TEST_F(BBGmpfEccJob, Imx51Refusals)
{
    // Range ends and lengths are in bytes. The last case asks for 113 blocks in a range of 128 and
    // is refused, while the 111 blocks of the test above are accepted.
    const struct {
        const char* what;
        u32 mainWords, spareWords;
        s32 number, end, length;
        u32 code;
        const char* message;
    } cases[] = {
        {"17 ranges", 2048, 64, 17, 409599, 8192, 553, "\"SMP Partition Number\" exceeds 16 partitions."},
        {"512-byte page", 512, 16, 1, 8191, 2048, 40, ""},
        {"2048 + 32 bytes", 2048, 32, 1, 8191, 2048, 40, ""},
        {"data past 112", 2048, 64, 1, 1048575, 113 * 8192, 553, "Partition Length is invalid value."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry(c.mainWords, c.spareWords, 8);
        // Drops the previous case's options, and those of SetUp with them.
        Job().options.clear();
        Scheme(197);
        SmpPartition(0, c.end, c.length);
        // Has to follow SmpPartition, which sets the number to 1.
        Option("SMP Partition Number", c.number);
        const SimJobResult& r = Go({SimJobOp::Initialize});
        ASSERT_FALSE(r.errors.empty());
        EXPECT_EQ(r.errors[0].report.code, c.code);
        if (c.code == 553) {
            EXPECT_EQ(r.errors[0].report.message, c.message);
        }
    }
}

// ---- refusals of the table schemes ----------------------------------------------------------

TEST_F(BBGmpfEccJob, Refusals)
{
    // The two capacity cases are one block over: 512 entry bytes hold 2048 blocks, two such
    // sectors 4096. The length case asks for 101 data blocks in a range of 100.
    const struct {
        const char* what;
        u32 scheme;
        u32 blocks, mainWords, spareWords;
        std::vector<Part> parts;
        const char* message;
    } cases[] = {
        {"289 small page", 289, kBlocks, 512, 16, kParts, "Page Size is not supported"},
        {"291 large page", 291, kBlocks, 2048, 64, kParts, "Page Size is not supported"},
        {"304 4 KiB page", 304, kBlocks, 4096, 128, kParts, "Page Size is not supported"},
        {"234 small page", 234, kBlocks, 512, 16, kParts, "Page Size is not supported"},
        {"291 past its table", 291, 2049, 512, 16, {{0, 99, 90}, {2040, 2048, 2}},
         "Device has more blocks than the BB table can hold."},
        {"234 past its table", 234, 4097, 2048, 64, {{0, 99, 90}, {4000, 4096, 2}},
         "Device has more blocks than the BB table can hold."},
        {"289 length", 289, kBlocks, 2048, 64, {{0, 99, 101}, {120, 127, 2}},
         "Partition length exceeds partition size."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Two pages in a block are enough here, as the job stops after Initialize.
        Geometry(c.mainWords, c.spareWords, 8, c.blocks, 2);
        Job().options.clear();
        Scheme(c.scheme);
        Partitions(c.parts);
        const SimJobResult& r = Go({SimJobOp::Initialize});
        ASSERT_FALSE(r.errors.empty());
        EXPECT_EQ(r.errors[0].report.code, 553u);
        EXPECT_EQ(r.errors[0].report.message, c.message);
    }
}

} // namespace
