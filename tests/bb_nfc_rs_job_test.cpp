// The NFC Reed-Solomon table schemes end to end: jobs over 128-block devices of 4 pages of
// 2048 + 64 bytes with known bad blocks, then each device's table pages and data blocks
// against the layout worked out by hand and the sector codes the controller expects.
#include <algorithm>
#include <string>
#include <vector>

#include "badblock/NfcRs9.h"
#include "ecc_reference.h"
#include "job_fixture.h"
#include "qmp_job_layout.h"

namespace {

using qmptest::kNone;
using qmptest::Part;
using Bytes = std::vector<u8>;

// With 128 blocks at two bits each, a table fills only bytes 0 to 31, and the top block, where the
// search for a table place starts, is 127.
constexpr u32 kBlocks = 128;
constexpr u32 kPages = 4;

using ecc_ref::Hex;

// Expected code bytes for a table with no bad blocks. Main and mirror then differ only in their
// signature, yet their codes differ too, so the code has to be computed after the signature is in
// the page.
const char kEmptyMain[] = "C8 7C A1 AC F5 D9 62 B7 EB";
const char kEmptyMirror[] = "C8 2B 8B C6 30 9A EB 9B 35";

// Fixture for schemes 220, 252 and 160. A test sets geometry, scheme, partitions, bad blocks and
// image, calls Go once these are in place, and then compares device pages. Logged and Why read the
// result through m_last, so they may only be called after Go.
class BBNfcRsJob : public JobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        Job().replyTimeoutMs = 60000;
        Option("bad block detection", 1);
        Geometry(2048, 64, 8);
    }
    // Page sizes are in bus words, not bytes: 1024 and 32 on a 16-bit bus give the same 2048 + 64
    // bytes as 2048 and 64 on an 8-bit one. That is why the 2112-byte table helpers serve both
    // widths. Make takes the block and page counts first, the reverse of the order here.
    void Geometry(u32 mainWords, u32 spareWords, u32 bus, u32 blocks = kBlocks, u32 pages = kPages)
    {
        UseDevice(JobDevice::Make(blocks, pages, mainWords, spareWords, bus));
    }
    void Partitions(const std::vector<Part>& used)
    {
        // All 16 partitions are written, the unused ones with kNone and length 0, so a second call
        // with fewer partitions leaves nothing behind from the first. Options count from 1 and the
        // vector from 0: k220Parts fills partitions 1 and 2, and 3 to 16 are blanked.
        for (int n = 1; n <= 16; ++n) {
            const Part p = n <= int(used.size()) ? used[n - 1] : Part{kNone, kNone, 0};
            const std::string base = "QMP Partition " + std::to_string(n) + " ";
            Option(base + "Start", p.start);
            Option(base + "End", p.end);
            Option(base + "Length", p.length);
        }
    }
    // Runs the job and remembers its result. The image size goes into job string 18 at this point,
    // so SetImage has to come before Go. Only the address of the result is kept, not a copy.
    const SimJobResult& Go(std::vector<SimJobOp> ops = SimJobDefaultOps())
    {
        Job().strings[18] = std::to_string(Image().size());
        m_last = &Run(std::move(ops));
        return *m_last;
    }
    // Matches a whole log line exactly, spaces included; part of a line is not enough.
    bool Logged(const std::string& line) const
    {
        const auto& log = m_last->eventLog;
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // Failure text for assertions: the errors with their codes, then the event log. In
    // ASSERT_TRUE(Go().Passed()) << Why() the message is built after the condition and only on
    // failure, so m_last is already set by then.
    std::string Why() const
    {
        std::string t;
        for (const SimJobError& e : m_last->errors)
            t += std::to_string(e.report.code) + " " + e.report.message + "; ";
        for (const std::string& line : m_last->eventLog)
            t += "\n" + line;
        return t;
    }
    // The interleaved table page: entry b at byte b / 4 + 16 (b div 2048), 00 = bad;
    // signature, 01, FF FF at 512; sector 0's code at 519; the rest 0xFF.
    static Bytes NfcTable(const std::vector<u32>& bad, bool main, const char* code)
    {
        Bytes page(2112, 0xFF);
        // Clears the two bits of each bad block. For 3, 4 and 5, block 3 turns byte 0 into 3F, and
        // blocks 4 and 5 turn byte 1 into F0. The 16 * (b / 2048) term steps over signature and
        // code: 2048 entries fill bytes 0 to 511, so block 2048 lands at byte 528, the start of
        // the next sector.
        for (u32 b : bad)
            page[b / 4 + 16 * (b / 2048)] &= u8(~(3u << (2 * (b % 4))));
        // Seven signature bytes occupy 512 to 518 and the nine code bytes 519 to 527, which closes
        // the 528-byte sector without a gap.
        const Bytes sig = Hex(main ? "42 62 74 30 01 FF FF" : "31 74 62 42 01 FF FF");
        std::copy(sig.begin(), sig.end(), page.begin() + 512);
        const Bytes c = Hex(code);
        std::copy(c.begin(), c.end(), page.begin() + 519);
        return page;
    }
    // Exchanges the two bytes of every 16-bit word, so applying it twice restores the page.
    // Writing the bound as i + 1 < size keeps an empty page from underflowing and leaves an odd
    // last byte where it is.
    static Bytes Swapped(Bytes page)
    {
        for (size_t i = 0; i + 1 < page.size(); i += 2)
            std::swap(page[i], page[i + 1]);
        return page;
    }
    // ExpectLayout, but a bad block is only looked at for holding no image data: the
    // scheme fills bad blocks with zeros.
    void ExpectFilledLayout(int socket, const std::vector<int>& layout)
    {
        // The index is the device block and the value the image block expected there, or kBad or
        // kErased. Device blocks past the end of the layout are not looked at: a layout of 100
        // entries leaves 100 to 127 to other checks.
        for (u32 d = 0; d < layout.size(); ++d) {
            if (layout[d] == kBad) {
                EXPECT_TRUE(Device(socket).FactoryBad(d)) << socket << " " << d;
                for (u32 p = 0; p < kPages; ++p) {
                    const Bytes page = Device(socket).PageGet(d, p);
                    EXPECT_TRUE(std::all_of(page.begin(), page.begin() + MainBytes(),
                                            [](u8 v) { return v == 0x00 || v == 0xFF; }))
                        << socket << " " << d;
                }
            } else if (layout[d] == kErased) {
                EXPECT_TRUE(Device(socket).BlockErased(d)) << socket << " " << d;
            } else {
                ExpectBlock(socket, d, static_cast<u32>(layout[d]));
            }
        }
    }
    // Compares device block d with image block m page by page. Passing fromPage 1 leaves out page
    // 0, which holds the table in blocks shared between table and image.
    void ExpectBlock(int socket, u32 d, u32 m, u32 fromPage = 0)
    {
        for (u32 p = fromPage; p < kPages; ++p)
            EXPECT_TRUE(PageIs(socket, d, p, ImagePage(m, p))) << "image block " << m;
    }
    const SimJobResult* m_last = nullptr;
};

// ---- 220 ----------------------------------------------------------------------------------

const std::vector<Part> k220Parts = {{0, 99, 90}, {120, 127, 2}};

// One socket's bad blocks, the device blocks where main table and mirror must end up, and the code
// bytes expected in each.
struct TableCase {
    int socket;
    std::vector<u32> bad;
    u32 mainOn, mirrorOn;
    const char* mainCode;
    const char* mirrorCode;
};

// Places follow from walking down from 127 past bad blocks. With 125 and 127 bad, the main table
// takes 126 and the mirror 124. Other tests pick codes from here by index, [1] for blocks 3 to 5
// and [2] for block 127, so the order of the rows matters.
const TableCase k220Cases[] = {
    {1, {}, 127, 126, kEmptyMain, kEmptyMirror},
    {2, {3, 4, 5}, 127, 126, "37 54 D6 1A 5F 1A 15 A8 6F", "37 03 FC 70 9A 59 9C 84 B1"},
    {3, {127}, 126, 125, "AE C6 6B F1 78 13 AC D4 BB", "AE 91 41 9B BD 50 25 F8 65"},
    {4, {125, 127}, 126, 124, "FE F4 02 F7 AF E6 BD 5D 12", "FE A3 28 9D 6A A5 34 71 CC"},
};

TEST_F(BBNfcRsJob, Imx35TablesOnEachSocket)
{
    Scheme(220);
    Partitions(k220Parts);
    for (const TableCase& c : k220Cases)
        BadBlocks(c.socket, c.bad);
    SetImage(PatternImage(kBlocks));
    ASSERT_TRUE(Go().Passed()) << Why();
    EXPECT_TRUE(Logged("BBMgr_GMPF_NFC_BBT_ECC was built on Apr 05 2017 23:55:40    Bbt-P?:0 dbg:1"));
    EXPECT_TRUE(Logged("ecc-SanityChk blk:127  C8 7C A1 AC F5 D9 62 B7 EB")) << Why();
    for (const TableCase& c : k220Cases) {
        SCOPED_TRACE(c.socket);
        EXPECT_TRUE(PageIs(c.socket, c.mainOn, 0, NfcTable(c.bad, true, c.mainCode)));
        EXPECT_TRUE(PageIs(c.socket, c.mirrorOn, 0, NfcTable(c.bad, false, c.mirrorCode)));
        // The other pages of the table blocks carry the image.
        ExpectBlock(c.socket, c.mainOn, 127, 1);
        // Image blocks 127 and 126 follow their tables rather than keeping their own numbers: on
        // socket 4 they are found in blocks 126 and 124, from page 1 on.
        ExpectBlock(c.socket, c.mirrorOn, 126, 1);
        // The second partition has length 2, so only the two table blocks are programmed and the
        // lower block 121 stays erased.
        EXPECT_TRUE(Device(c.socket).BlockErased(121));
    }
    // Three bad blocks push the data up by three: image block 3 lands on device block 6.
    ExpectLayout(2, qmptest::SkipLayout(100, {k220Parts[0]}, {3, 4, 5}));
    ExpectLayout(1, qmptest::SkipLayout(100, {k220Parts[0]}, {}));
    EXPECT_TRUE(Logged("SKT:4, Blocks mapped 125 --> Not used")) << Why();
}

// Bad blocks in the table area: each table goes to the next good block below the one
// above it, never onto a bad block and never onto the other table's block.
TEST_F(BBNfcRsJob, Imx35TablesStepDownPastBadBlocks)
{
    Scheme(220);
    Partitions(k220Parts);
    BadBlocks(1, {121, 127});
    BadBlocks(2, {124, 125, 127});
    BadBlocks(3, {126});
    SetImage(PatternImage(kBlocks));
    ASSERT_TRUE(Go().Passed()) << Why();
    // Socket 1 loses 127 and moves down to 126 and 125. Socket 2 also finds 125 and 124 bad, so
    // its mirror drops to 123. Socket 3 keeps 127 and its mirror skips 126. Block 121 on socket 1
    // is never reached.
    const struct {
        int socket;
        u32 main, mirror;
    } want[] = {{1, 126, 125}, {2, 126, 123}, {3, 127, 125}};
    for (const auto& w : want) {
        SCOPED_TRACE(w.socket);
        const Bytes main = Device(w.socket).PageGet(w.main, 0);
        const Bytes mirror = Device(w.socket).PageGet(w.mirror, 0);
        EXPECT_EQ(Bytes(main.begin() + 512, main.begin() + 516), Hex("42 62 74 30"));
        EXPECT_EQ(Bytes(mirror.begin() + 512, mirror.begin() + 516), Hex("31 74 62 42"));
        ExpectBlock(w.socket, w.main, 127, 1);
        ExpectBlock(w.socket, w.mirror, 126, 1);
    }
    EXPECT_TRUE(Device(4).BlockErased(125));
}

// With "BBT Enabled" set, the top blocks take the image from page 0 on, so ExpectBlock is called
// here without a start page. The bad block 50 on socket 2 shifts data in the first partition only:
// 127 still goes to 127.
TEST_F(BBNfcRsJob, Imx35BbtEnabledWritesTheImage)
{
    Scheme(220);
    Partitions({{0, 99, 90}, {120, 127, 8}});
    Option("BBT Enabled", 1);
    BadBlocks(2, {50});
    SetImage(PatternImage(kBlocks));
    ASSERT_TRUE(Go().Passed()) << Why();
    ExpectBlock(1, 127, 127);
    ExpectBlock(1, 126, 126);
    ExpectBlock(2, 51, 50);
    ExpectBlock(2, 127, 127);
    EXPECT_TRUE(Logged("BBMgr_GMPF_NFC_BBT_ECC was built on Apr 05 2017 23:55:40    Bbt-P?:1 dbg:1"));
}

// Devices programmed before: the main tables name the bad blocks; a device with only a
// mirror counts as fresh and fails.
TEST_F(BBNfcRsJob, Imx35ReadsTablesBack)
{
    Scheme(220);
    Partitions(k220Parts);
    SetImage(PatternImage(kBlocks));
    // No bad blocks are declared in this test, so what the job knows of them comes from these
    // planted pages. That image block 3 later sits on device block 6 of socket 1 shows that the
    // table was used.
    DeviceBytes(1, 127, 0, 0, NfcTable({3, 4, 5}, true, k220Cases[1].mainCode));
    DeviceBytes(1, 126, 0, 0, NfcTable({3, 4, 5}, false, k220Cases[1].mirrorCode));
    DeviceBytes(2, 126, 0, 0, NfcTable({}, false, kEmptyMirror));
    DeviceBytes(3, 126, 0, 0, NfcTable({127}, true, k220Cases[2].mainCode));
    DeviceBytes(4, 127, 0, 0, NfcTable({}, true, kEmptyMain));
    const SimJobResult& r = Go();
    ASSERT_EQ(r.failures.size(), 1u) << Why();
    // Mask bits run against the socket numbers: socket 4 is bit 0, so socket 2 is bit 2. The
    // sockets array counts from 0, so sockets[1] below is this same socket, which must not have
    // been programmed.
    EXPECT_EQ(r.failures[0].failure.mask, 1u << 2); // socket 2
    EXPECT_EQ(r.failures[0].failure.address, 0x4242u);
    EXPECT_TRUE(Logged("Fresh and Reprogram devices are mixed 3")) << Why();
    EXPECT_TRUE(Logged("BB-Signature found in device: 3  block: 126  index: 2")) << Why();
    ExpectBlock(1, 6, 3);
    EXPECT_TRUE(PageIs(1, 127, 0, NfcTable({3, 4, 5}, true, k220Cases[1].mainCode)));
    EXPECT_TRUE(PageIs(3, 126, 0, NfcTable({127}, true, k220Cases[2].mainCode)));
    // Socket 3 was planted with a main table only, so this mirror must come from the job. It goes
    // to 125, the next good block below the main table on 126.
    EXPECT_TRUE(PageIs(3, 125, 0, NfcTable({127}, false, k220Cases[2].mirrorCode)));
    EXPECT_TRUE(PageIs(4, 127, 0, NfcTable({}, true, kEmptyMain)));
    EXPECT_EQ(r.sockets[1].stats.pagePrograms, 0u);
}

// A table that marks its own block keeps the main table block out of erase and program,
// whatever the debug level.
TEST_F(BBNfcRsJob, Imx35TableMarkingItsOwnBlock)
{
    for (s32 level : {1, 2}) {
        SCOPED_TRACE(level);
        Scheme(220);
        Partitions(k220Parts);
        Option("Debug Messages in Eventlog", level);
        SetImage(PatternImage(kBlocks));
        const Bytes old = NfcTable({30, 127}, true, kEmptyMain); // the code does not matter here
        for (int s = 1; s <= 4; ++s)
            DeviceBytes(s, 127, 0, 0, old);
        ASSERT_TRUE(Go().Passed()) << Why();
        EXPECT_TRUE(Logged("BBmark found: s:1 b:127 i:3 ofst:0, Disabling Erase & Program for BBTABLE block."))
            << Why();
        for (int s = 1; s <= 4; ++s) {
            // Page 0 must still be the planted page, byte for byte, while the entry for block 30
            // in that same table still moves image block 30 to 31.
            EXPECT_TRUE(PageIs(s, 127, 0, old)) << s;
            ExpectBlock(s, 31, 30);
        }
    }
}

TEST_F(BBNfcRsJob, Imx35SixteenBitBus)
{
    for (int swap : {0, 1}) {
        SCOPED_TRACE(swap);
        Geometry(1024, 32, 16);
        Scheme(220);
        Partitions(k220Parts);
        JobOption(8, swap);
        SetImage(PatternImage(kBlocks));
        ASSERT_TRUE(Go().Passed()) << Why();
        const Bytes page = Device(1).PageGet(127, 0);
        // The code is computed on the unswapped sector and the whole page is swapped afterwards,
        // unless job option 8 is 1. As the code starts at the odd offset 519, its first byte C8
        // changes places with the last signature byte FF at 518.
        EXPECT_EQ(Bytes(page.begin() + 512, page.begin() + 528),
                  Hex(swap == 0 ? "62 42 30 74 FF 01 C8 FF A1 7C F5 AC 62 D9 EB B7"
                                : "42 62 74 30 01 FF FF C8 7C A1 AC F5 D9 62 B7 EB"));
        const Bytes want = NfcTable({}, true, kEmptyMain);
        EXPECT_TRUE(PageIs(1, 127, 0, swap == 0 ? Swapped(want) : want));
    }
}

// The swapped table of a 16-bit device reads back.
TEST_F(BBNfcRsJob, Imx35SixteenBitTableReadsBack)
{
    Geometry(1024, 32, 16);
    Scheme(220);
    Partitions(k220Parts);
    SetImage(PatternImage(kBlocks));
    // The planted table is in swapped order, so the entry for block 30 is only found if the job
    // swaps the page back before decoding it. Read unswapped, the mark would name a block in the
    // neighbouring byte.
    const Bytes old = Swapped(NfcTable({30}, true, kEmptyMain)); // the code does not matter here
    for (int s = 1; s <= 4; ++s)
        DeviceBytes(s, 127, 0, 0, old);
    ASSERT_TRUE(Go().Passed()) << Why();
    for (int s = 1; s <= 4; ++s) {
        ExpectBlock(s, 31, 30);
        const Bytes page = Device(s).PageGet(127, 0);
        EXPECT_EQ(page[6], 0xCF) << s; // entry 30: byte 7, pair 2, swapped into byte 6
    }
}

// ---- 252 ----------------------------------------------------------------------------------

const std::vector<Part> k252Parts = {{0, 99, 90}, {120, 127, 4}};

// Unlike 220, scheme 252 keeps whole blocks for its tables. Of the four blocks in the second
// partition the upper two hold main table and mirror, and image blocks 125 and 124 go below them.
TEST_F(BBNfcRsJob, Imx25TablesAndTheirBlocks)
{
    Scheme(252);
    Partitions(k252Parts);
    BadBlocks(2, {3});
    BadBlocks(3, {127});
    // The second partition spans 8 blocks and needs 4, so it can lose 4. Five bad blocks leave
    // only 3, and socket 4 has to fail without a page being programmed.
    BadBlocks(4, {123, 124, 125, 126, 127});
    SetImage(PatternImage(kBlocks));
    const SimJobResult& r = Go();
    bool tooMany = false;
    for (const SimJobFailure& f : r.failures) {
        EXPECT_EQ(f.failure.mask, 1u << 0) << Why(); // socket 4 only
        // The failure carries the number of bad blocks as its address, here 5. The log counts
        // partitions from 0, so its part 1 is the second partition.
        tooMany = tooMany || (f.failure.value == 0x4444 && f.failure.address == 5);
    }
    EXPECT_TRUE(tooMany) << Why();
    EXPECT_TRUE(Logged("Too many bad (5) blocks in part 1 on DUT4")) << Why();
    EXPECT_EQ(r.sockets[3].stats.pagePrograms, 0u);

    EXPECT_TRUE(PageIs(1, 127, 0, NfcTable({}, true, kEmptyMain)));
    EXPECT_TRUE(PageIs(1, 126, 0, NfcTable({}, false, kEmptyMirror)));
    ExpectBlock(1, 125, 125);
    ExpectBlock(1, 124, 124);
    ExpectBlock(2, 4, 3);
    // Socket 3: tables on 126 and 125, image 125 and 124 on 124 and 123.
    EXPECT_TRUE(PageIs(3, 126, 0, NfcTable({127}, true, k220Cases[2].mainCode)));
    EXPECT_TRUE(PageIs(3, 125, 0, NfcTable({127}, false, k220Cases[2].mirrorCode)));
    // With 127 bad everything slides down one block: tables on 126 and 125, then image 125 on 124
    // and 124 on 123.
    ExpectBlock(3, 124, 125);
    ExpectBlock(3, 123, 124);
    // Pages 1 to 3 of both table blocks must stay blank, where 220 would have put image data.
    const Bytes erased(PageBytes(), 0xFF);
    for (int s : {1, 3})
        for (u32 b : {s == 1 ? 127u : 126u, s == 1 ? 126u : 125u})
            for (u32 p = 1; p < kPages; ++p)
                EXPECT_TRUE(PageIs(s, b, p, erased)) << s << " " << b;
}

TEST_F(BBNfcRsJob, Imx25SixteenBitBusSwapsBeforeTheCode)
{
    Geometry(1024, 32, 16);
    Scheme(252);
    Partitions(k252Parts);
    SetImage(PatternImage(kBlocks));
    ASSERT_TRUE(Go().Passed()) << Why();
    const Bytes page = Device(1).PageGet(127, 0);
    EXPECT_EQ(Bytes(page.begin() + 512, page.begin() + 519), Hex("62 42 30 74 FF 01 FF"));
    Bytes sector(page.begin(), page.begin() + 528);
    // The code bytes in the copy are reset to 0xFF before the code is recomputed, so the result
    // cannot depend on the bytes it is compared with. The sector is used as read from the device,
    // already swapped: here the swap comes before the code, and the code itself is not swapped.
    std::fill(sector.begin() + 519, sector.end(), 0xFF);
    u8 code[9];
    ComputeNFC_ECC_IMX25(sector.data(), code, 0);
    EXPECT_EQ(Bytes(page.begin() + 519, page.begin() + 528), Bytes(code, code + 9));
}

// ---- refusals of 220 and 252 ----------------------------------------------------------------

struct RefusalCase {
    const char* what;
    u32 scheme;
    u32 blocks, mainWords, spareWords;
    std::vector<Part> parts;
    s32 markerOffset; // -1: not given
    const char* message;
};

TEST_F(BBNfcRsJob, Refusals)
{
    // Each row breaks one rule. A length of 101 does not fit the 100 blocks from 0 to 99, and in
    // the overlap row both partitions contain block 99. In the 4097-block row the last partition
    // ends on 4096, the device's last block, so it is the device size that is refused.
    const RefusalCase cases[] = {
        {"220 small page", 220, kBlocks, 512, 16, k220Parts, -1, "Page Size is not supported"},
        {"252 4 KiB page", 252, kBlocks, 4096, 128, k252Parts, -1, "Page Size is not supported"},
        {"252 past its table", 252, 4097, 2048, 64, {{0, 99, 90}, {4000, 4096, 4}}, -1,
         "Device has more blocks than the BB table can hold."},
        {"252 marker offset", 252, kBlocks, 2048, 64, k252Parts, 64, "Invalid setting for \"Bad Block Marker Offset\""},
        {"252 length", 252, kBlocks, 2048, 64, {{0, 99, 101}, {120, 127, 4}}, -1, "Partition length exceeds part size."},
        {"220 overlap", 220, kBlocks, 2048, 64, {{0, 99, 90}, {99, 127, 2}}, -1, "Partition overlap."},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry(c.mainWords, c.spareWords, 8, c.blocks, 2);
        // Drops the options of the previous row; without this the marker offset of 64 would still
        // be set for the rows after it.
        Job().options.clear();
        Scheme(c.scheme);
        Partitions(c.parts);
        if (c.markerOffset >= 0)
            Option("Bad Block Marker Offset", c.markerOffset);
        // Only Initialize runs, so the refusal must come before any programming, and no image is
        // needed.
        const SimJobResult& r = Go({SimJobOp::Initialize});
        ASSERT_FALSE(r.errors.empty());
        EXPECT_EQ(r.errors[0].report.code, 553u);
        EXPECT_EQ(r.errors[0].report.message, c.message);
    }
}

// ---- 160 ----------------------------------------------------------------------------------

const std::vector<Part> k160Parts = {{0, 99, 90}, {100, 127, 20}};

// Table page with a plain b / 4 index and no step over the signature, so it suits fewer than 2049
// blocks. Signature and code are both passed as hex, which lets the 16-bit test hand in a swapped
// signature with a code of its own.
Bytes LinTable(const std::vector<u32>& bad, const char* sig, const char* code)
{
    Bytes page(2112, 0xFF);
    for (u32 b : bad)
        page[b / 4] &= u8(~(3u << (2 * (b % 4))));
    const Bytes s = Hex(sig), c = Hex(code);
    std::copy(s.begin(), s.end(), page.begin() + 512);
    std::copy(c.begin(), c.end(), page.begin() + 519);
    return page;
}

TEST_F(BBNfcRsJob, LinBbtTableInEveryBlockOfTheLastPartition)
{
    Scheme(160);
    Partitions(k160Parts);
    const std::vector<u32> bad2 = {3, 4, 5, 110};
    BadBlocks(2, bad2);
    SetImage(PatternImage(kBlocks));
    ASSERT_TRUE(Go().Passed()) << Why();
    const Bytes t1 = LinTable({}, "42 62 74 30 01 FF FF", kEmptyMain);
    const Bytes t2 = LinTable(bad2, "42 62 74 30 01 FF FF", "42 83 A7 36 2D 44 95 74 5F");
    // Every used block of the last partition has the same table in page 0 and its own image block
    // from page 1 on. On socket 2 block 110 is bad, so image 109 stays on 109, 110 moves to 111
    // and 119 ends on 120.
    for (u32 b = 100; b < 120; ++b) {
        EXPECT_TRUE(PageIs(1, b, 0, t1)) << b;
        ExpectBlock(1, b, b, 1);
        const u32 d = b < 110 ? b : b + 1;
        EXPECT_TRUE(PageIs(2, d, 0, t2)) << b;
        ExpectBlock(2, d, b, 1);
    }
    EXPECT_TRUE(Device(1).BlockErased(120));
    ExpectFilledLayout(2, qmptest::SkipLayout(100, {k160Parts[0]}, {3, 4, 5}));
    ExpectBlock(1, 0, 0);
}

// A lone partition is also the last one, yet it gets no table: its blocks hold plain image data,
// and the bad block 7 on socket 3 is merely skipped.
TEST_F(BBNfcRsJob, LinBbtOnePartitionWritesNoTable)
{
    Scheme(160);
    Partitions({{0, 127, 100}});
    BadBlocks(3, {7});
    SetImage(PatternImage(kBlocks));
    ASSERT_TRUE(Go().Passed()) << Why();
    ExpectLayout(1, qmptest::SkipLayout(kBlocks, {{0, 127, 100}}, {}));
    ExpectFilledLayout(3, qmptest::SkipLayout(kBlocks, {{0, 127, 100}}, {7}));
}

TEST_F(BBNfcRsJob, LinBbtSixteenBitBus)
{
    Geometry(1024, 32, 16);
    Scheme(160);
    Partitions(k160Parts);
    SetImage(PatternImage(kBlocks));
    ASSERT_TRUE(Go().Passed()) << Why();
    // The signature is in swapped order and the code is not a reordering of kEmptyMain, so the
    // code covers the swapped sector, as in 252 and unlike 220.
    EXPECT_TRUE(PageIs(1, 100, 0, LinTable({}, "62 42 30 74 FF 01 FF", "A2 AC E0 7F CC CA 6A EB 4F")));
}

TEST_F(BBNfcRsJob, LinBbtRefusals)
{
    // The out-of-order row lists the upper partition first and shares only block 100, so overlap
    // must be found whatever the order. End 128 is one past the last block 127, start 100 plus
    // length 40 reaches 140, and the small page has 264 bytes, less than one 528-byte sector.
    const struct {
        const char* what;
        u32 mainWords, spareWords;
        std::vector<Part> parts;
        const char* message;
    } cases[] = {
        {"overlap", 2048, 64, {{0, 99, 90}, {50, 127, 20}}, "Partition overlap."},
        {"overlap out of order", 2048, 64, {{100, 127, 20}, {0, 100, 90}}, "Partition overlap."},
        {"reversed", 2048, 64, {{0, 99, 90}, {120, 110, 4}}, "Partition Start address exceeds end address."},
        {"end at the device end", 2048, 64, {{0, 99, 90}, {100, 128, 20}}, "Partition End Address exceeds device size."},
        {"length past the device", 2048, 64, {{0, 99, 90}, {100, 127, 40}}, "Partition Length is invalid value."},
        {"page under 528 bytes", 256, 8, k160Parts, "Page Size is not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry(c.mainWords, c.spareWords, 8, kBlocks, 2);
        Job().options.clear();
        Scheme(160);
        Partitions(c.parts);
        const SimJobResult& r = Go({SimJobOp::Initialize});
        ASSERT_FALSE(r.errors.empty());
        EXPECT_EQ(r.errors[0].report.code, 553u);
        EXPECT_EQ(r.errors[0].report.message, c.message);
    }
}

} // namespace
