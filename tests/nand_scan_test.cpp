// The initial bad-block scan on the simulated programmer: mark pages, the zero-only mark,
// the special-mark code list, the scheme-named check pages and table pages.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "nand_power_fixture.h"
#include "platform/ByteOrder.h"

namespace {

using BadList = std::vector<std::pair<u32, u8>>;

// Each test starts with the algorithm initialized and a test scheme installed but power-up not yet
// run, so it can plant marks and faults in the devices first and then trigger the scan with
// PowerUp().
class NandScan : public NandPowerTest
{
protected:
    explicit NandScan(const NandSimOptions& o = NandSimOptions()) : NandPowerTest(o) {}
    // The order matters. Prepare() sets parameters, geometry and options that Init() has to see,
    // the event log is copied before the records are cleared, and the scheme exists only after
    // UseScheme(). Subclasses that touch m_scheme therefore call this SetUp first.
    void SetUp() override
    {
        NandPowerTest::SetUp();
        Prepare();
        ASSERT_EQ(Init(), 0);
        m_initLog = Host().EventLog();
        m_scheme = UseScheme(Style());
        Host().RecordsClear();
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal assertion in SetUp, so the algorithm pointer
        // is checked before use. A power-up that unwound may also have left no ready scheme to
        // power down.
        if (m_alg && m_alg->m_bSchemeReady)
            PowerDown();
        NandPowerTest::TearDown();
    }
    virtual void Prepare() {}
    virtual int Style() { return 0; }

    // Searches the copy taken in SetUp, since the host's records were cleared afterwards. The text
    // must equal a whole log line; a part of it does not match.
    bool LoggedAtInit(const std::string& text) const
    {
        return std::find(m_initLog.begin(), m_initLog.end(), text) != m_initLog.end();
    }

    ScanTestScheme* m_scheme = nullptr;
    std::vector<std::string> m_initLog; // the event log of Initialize
};

// ---- mark pages ----

struct MarkPagesCase {
    u32 reserved4;
    // In the order the scan reads them. The last one is also where the simulated device puts its
    // factory mark, so the list must not be empty.
    std::vector<u32> pages;
};

class NandScanMarkPages : public NandScan, public ::testing::WithParamInterface<MarkPagesCase>
{
protected:
    // Static because it runs in the constructor's initializer list, before the base fixture
    // exists. GetParam() already works there, as GoogleTest sets the parameter before it
    // constructs the fixture.
    static NandSimOptions Options()
    {
        NandSimOptions o;
        // With the factory mark on the last page alone, a scan that stopped after the first of two
        // named pages would miss block 5.
        o.device.mark.pages = {GetParam().pages.back()};
        return o;
    }
    NandScanMarkPages() : NandScan(Options()) {}
    void Prepare() override { m_parms.reserved4 = GetParam().reserved4; }
};

TEST_P(NandScanMarkPages, ReadsTheNamedPages)
{
    // The page list is checked twice: as the algorithm computes it, and as the reads that really
    // reach a device during power-up.
    const std::vector<u32>& pages = GetParam().pages;
    ASSERT_EQ(m_alg->GetBBMarkPages(0), static_cast<int>(pages.size()));
    for (size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(m_alg->GetRealBBMarkPage(static_cast<int>(i), 0), static_cast<int>(pages[i]));
    // Clearing first ties the trace below to the call with the index one past the end. That call
    // returns 0, which is also a valid page number, so the trace is what tells the two apart.
    DbgCaptureClear();
    EXPECT_EQ(m_alg->GetRealBBMarkPage(static_cast<int>(pages.size()), 0), 0);
    EXPECT_TRUE(Traced("GetRealBBMarkPage non right condition met!\n"));

    Dev(2).FactoryBadSet(5);                 // the mark on the last named page
    // Page 2 appears in none of the cases, so block 9 must stay out of the result although its
    // mark byte is 0x00.
    SpareByteSet(3, 9, 2, 0, 0x00);          // a mark on a page no style names
    // Logging starts after Init(), so the log holds just the operations of power-up.
    for (int socket = 1; socket <= 4; ++socket)
        Dev(socket).OpLogEnable(true);
    ASSERT_EQ(PowerUp(), 0);
    EXPECT_EQ(PrimaryBad(), (BadList{{5, Bit(2)}}));

    std::vector<u32> read;
    // Block 7 carries no mark on any socket, so its reads show the plain scan. Comparing the whole
    // vector also catches a wrong order, a page read twice and an extra page.
    for (const SimNandOp& op : Dev(1).OpLog())
        if (op.kind == 'R' && op.block == 7)
            read.push_back(op.page);
    EXPECT_EQ(read, pages);
}

// The bits combine: 0x40 names page 0, 0x2000 page 1, 0x20 page 63 and 0x10 page 62, so 0x40 |
// 0x20 gives {0, 63}. With none of them set, pages 0 and 1 are read. The top bit in the last case
// adds no page.
INSTANTIATE_TEST_SUITE_P(Reserved4, NandScanMarkPages,
                         ::testing::Values(MarkPagesCase{0, {0, 1}},
                                           MarkPagesCase{0x40, {0}},
                                           MarkPagesCase{0x2000, {1}},
                                           MarkPagesCase{0x20, {63}},
                                           MarkPagesCase{0x10, {62}},
                                           MarkPagesCase{0x40 | 0x20, {0, 63}},
                                           MarkPagesCase{0x2000 | 0x10 | 0x80000000u, {1, 62}}));

// ---- mark values ----

class NandScanZeroMark : public NandScan, public ::testing::WithParamInterface<bool>
{
protected:
    void Prepare() override
    {
        // Bit 0x80 switches from "anything but 0xFF is bad" to "only 0x00 is bad".
        m_parms.reserved4 = GetParam() ? 0x80 : 0;
        Host().OptionSet("bad block detection", 1); // the job's scheme scans mark bytes
    }
};

// Block 9 separates the two modes: its mark 0x0F is bad by default and good when only zero counts.
// Block 11 has its zero in spare byte 1, not in mark byte 0, and is good in both modes.
TEST_P(NandScanZeroMark, OnlyZeroMeansBadWhenAsked)
{
    EXPECT_TRUE(LoggedAtInit("BBM Use BBMARK_DEFAULT BB mark style"));
    EXPECT_EQ(LoggedAtInit("value 0x00 of BB mark means bad block, otherwise good block"),
              GetParam());
    Dev(1).FactoryBadSet(5);          // marks 0x00 on pages 0 and 1
    SpareByteSet(2, 9, 0, 0, 0x0F);   // a mark that is neither 0xFF nor 0x00
    SpareByteSet(3, 11, 0, 1, 0x00);  // a zero beside the mark byte
    ASSERT_EQ(PowerUp(), 0);
    if (GetParam())
        EXPECT_EQ(PrimaryBad(), (BadList{{5, Bit(1)}}));
    else
        EXPECT_EQ(PrimaryBad(), (BadList{{5, Bit(1)}, {9, Bit(2)}}));
}

INSTANTIATE_TEST_SUITE_P(Modes, NandScanZeroMark, ::testing::Bool());

// ---- mark words of 16-bit devices ----

struct MarkWordCase {
    const char* name;
    u32 mainWords;
    u32 spareWords;
    u32 markWord;     // spare word of the factory mark
    s32 markPosition; // "BB: mark position"; -1 unset
    // Bits set in the mask are ignored. With 0xFF00, the word 0x00FF becomes 0xFFFF once the
    // masked bits are taken as ones, so it is good, while 0xFF00 keeps its zero low byte and is
    // bad. With 0x00FF it is the other way round.
    s32 markMask;     // "BB: mark mask"; -1 unset
    bool highZeroBad; // word 0x00FF on socket 2, block 9
    bool lowZeroBad;  // word 0xFF00 on socket 3, block 11
};

class NandScanMarkWords : public NandScan, public ::testing::WithParamInterface<MarkWordCase>
{
protected:
    static NandSimOptions Options()
    {
        NandSimOptions o;
        o.device.busWidth = 16;
        o.device.mainWords = GetParam().mainWords;
        o.device.spareWords = GetParam().spareWords;
        o.device.mark.spareWord = GetParam().markWord;
        return o;
    }
    NandScanMarkWords() : NandScan(Options()) {}
    void Prepare() override
    {
        // Bus width and geometry must agree with the simulated device built in Options(), and must
        // be set before Init().
        m_parms.data_width = 16;
        m_geo.main_words = GetParam().mainWords;
        m_geo.spare_words = GetParam().spareWords;
        // Negative means the option is left unset, which differs from setting it to 0.
        if (GetParam().markPosition >= 0)
            Host().OptionSet("BB: mark position", GetParam().markPosition);
        if (GetParam().markMask >= 0)
            Host().OptionSet("BB: mark mask", GetParam().markMask);
    }
    // Bus word `word` of the spare area of page 0, as the device outputs it.
    void SpareWordSet(int socket, u32 block, u32 word, u16 value)
    {
        // The high byte goes to the even address. Value 0x00FF in word 6 puts 0x00 in byte 12 and
        // 0xFF in byte 13.
        SpareByteSet(socket, block, 0, 2 * word, static_cast<u8>(value >> 8));
        SpareByteSet(socket, block, 0, 2 * word + 1, static_cast<u8>(value));
    }
};

// Blocks 5 and 63 carry factory marks and are bad under every mask, blocks 9 and 11 each have one
// zero byte in the mark word and depend on the mask, and block 13 has its zero word one position
// too far and must stay good.
TEST_P(NandScanMarkWords, WholeWordOrTheMaskedByte)
{
    const MarkWordCase& c = GetParam();
    Dev(1).FactoryBadSet(5);
    Dev(4).FactoryBadSet(63);
    SpareWordSet(2, 9, c.markWord, 0x00FF);
    SpareWordSet(3, 11, c.markWord, 0xFF00);
    SpareWordSet(3, 13, c.markWord + 1, 0x0000); // beside the mark word
    ASSERT_EQ(PowerUp(), 0);
    ASSERT_TRUE(Host().Errors().empty());

    // Entries are added in ascending block order because the list comparison is sensitive to
    // order.
    BadList expected = {{5, Bit(1)}};
    if (c.highZeroBad)
        expected.emplace_back(9, Bit(2));
    if (c.lowZeroBad)
        expected.emplace_back(11, Bit(3));
    expected.emplace_back(63, Bit(4));
    EXPECT_EQ(PrimaryBad(), expected);
    EXPECT_EQ(Violations(), 0u) << Dev(1).LastViolation();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NandScanMarkWords,
    ::testing::Values(MarkWordCase{"LargePage", 1024, 32, 0, -1, -1, true, true},
                      MarkWordCase{"LargePageLowByte", 1024, 32, 0, -1, 0xFF00, false, true},
                      MarkWordCase{"LargePageHighByte", 1024, 32, 0, -1, 0x00FF, true, false},
                      MarkWordCase{"LargePageMarkPosition", 1024, 32, 6, 6, -1, true, true},
                      MarkWordCase{"SmallPage", 256, 8, 0, -1, -1, true, true},
                      MarkWordCase{"SmallPageMarkPosition", 256, 8, 3, 3, -1, true, true},
                      MarkWordCase{"SmallPageHighByte", 256, 8, 3, 3, 0x00FF, true, false}),
    [](const ::testing::TestParamInfo<MarkWordCase>& info) { return std::string(info.param.name); });

// ---- sockets that drop out during the scan ----

TEST_F(NandScan, SocketThatTurnsBusyDropsOutAndTheOthersGoOn)
{
    // Socket 3 has one bad block before the fault at block 20 and one after it. Block 4 is kept,
    // and block 30 is reported for socket 1 alone because socket 3 is no longer read by then.
    Dev(3).FactoryBadSet(4);
    Dev(3).FactoryBadSet(30);
    Dev(1).FactoryBadSet(30);
    Dev(3).FaultStuckBusy(20); // busy for ever after the read of block 20
    ASSERT_EQ(PowerUp(), 0);
    EXPECT_TRUE(Host().Errors().empty());

    // The failing address holds the block above 12 page bits: block 20, page 0 is 20 << 12 =
    // 81920.
    ExpectOnlyFailure(READ, Bit(3), 20u << 12, 0);
    EXPECT_EQ(PrimaryBad(), (BadList{{4, Bit(3)}, {30, Bit(1)}}));
    EXPECT_TRUE(Logged("Skt3 bad blocks= <disabled> "));
    EXPECT_TRUE(Logged("Skt1 bad blocks= < 1> 30,"));
    EXPECT_EQ(Violations(), 0u) << Dev(3).LastViolation();

    // The socket that dropped out is not compared at power-down.
    ASSERT_EQ(PowerDown(), 0);
    EXPECT_FALSE(Logged("Inconsistent Bad Block Info"));
    // Still the single READ failure from the scan; power-down must not add another for the socket
    // that dropped out.
    EXPECT_EQ(Host().SocketFailures().size(), 1u);
}

TEST_F(NandScan, MarkOffsetOutsideTheSpareAreaIsRefused)
{
    // The device has 64 spare words, so valid offsets are 0 to 63 and 64 is the first one refused.
    // It is set after Init() to reach the check in the scan itself.
    m_alg->m_BadBlkmarkOffset = 64;
    EXPECT_EQ(PowerUp(), SimHost::kUnwound);
    EXPECT_TRUE(HasError(553, "BB mark offset 64 outside the 64 spare words"));
    // Both notifications are expected even though the scan ended with an error.
    EXPECT_EQ(Host().ScanNotifications(), (std::vector<int>{0, 1}));
}

// ---- the special-mark code list ----

struct WalkCase {
    const char* name;
    std::vector<u16> codes;
    // Numbered by host socket for readability; the test converts it with Bit(), where host socket
    // 1 is bit 3 and host socket 4 is bit 0.
    u8 bad;           // block 6: host sockets as bits 1 << (socket - 1)
    bool block8Bad;   // block 8: socket 4's mark on word 0 only
};

class NandScanSpecialMark : public NandScan, public ::testing::WithParamInterface<WalkCase>
{
protected:
    // The device's own mark in spare word 10, where no list looks.
    void Prepare() override { m_parms.reserved1 = 0x8000 | 10; }
};

// Spare words 0 and 1 of block 6, page 0: socket 1 marks word 0, socket 2 word 1, socket 3
// both, socket 4 none. Block 8 has socket 4's mark in word 0 of pages 0 and 1. Block 9 has
// socket 2's mark in the device's own mark word: bad whatever the list.
TEST_P(NandScanSpecialMark, WalksTheCodes)
{
    // The mark goes on page 1, in the word that Prepare() named, so block 9 is found by the
    // ordinary mark scan and not through the code list.
    SpareByteSet(2, 9, 1, 10, 0x00);
    SpareByteSet(1, 6, 0, 0, 0x00);
    SpareByteSet(2, 6, 0, 1, 0x00);
    SpareByteSet(3, 6, 0, 0, 0x00);
    SpareByteSet(3, 6, 0, 1, 0x00);
    Dev(4).FactoryBadSet(8); // the standard mark word is not the list's
    m_scheme->hasSpecial = true;
    m_scheme->special = GetParam().codes;
    // Padding with 0 means "word not examined", so a list without an end code simply runs on over
    // the remaining spare words without changing the result.
    m_scheme->special.resize(m_alg->m_SpareWords, 0); // one code per spare word at most

    ASSERT_EQ(PowerUp(), 0);
    u8 expected = 0;
    for (int socket = 1; socket <= 4; ++socket)
        if (GetParam().bad & (1u << (socket - 1)))
            expected |= Bit(socket);
    EXPECT_EQ(Primary(6), expected);
    EXPECT_EQ(Primary(8), GetParam().block8Bad ? Bit(4) : 0);
    EXPECT_EQ(Primary(9), Bit(2));
    EXPECT_EQ(Violations(), 0u) << Dev(1).LastViolation();
}

// Code n applies to spare word n, and 15 ends the walk. Word 0 of block 6 marks sockets {1, 3} and
// word 1 marks {2, 3}. Codes 1, 2 join them to {1, 2, 3}, which is 0x7; codes 1, 1 or 2, 1
// intersect them to {3}, which is 0x4; code 0 skips word 0, leaving {2, 3}, which is 0x6. Block 8
// has its mark in word 0 alone, so it survives a join but not an intersection with word 1.
INSTANTIATE_TEST_SUITE_P(
    Codes, NandScanSpecialMark,
    ::testing::Values(WalkCase{"FirstCodeEnds", {15}, 0, false},
                      WalkCase{"AndThenOr", {1, 2, 15}, 0x1 | 0x2 | 0x4, true},
                      WalkCase{"AndThenAnd", {1, 1, 15}, 0x4, false},
                      WalkCase{"OrThenAnd", {2, 1, 15}, 0x4, false},
                      WalkCase{"FirstWordNotExamined", {0, 2, 15}, 0x2 | 0x4, false},
                      WalkCase{"LowBytes", {3, 4, 15}, 0x1 | 0x2 | 0x4, true},
                      // No socket shows the first (high-byte) mark: the walk ends there.
                      WalkCase{"EmptyAndEndsTheWalk", {5, 2, 15}, 0, false},
                      WalkCase{"NoEndCode", {1, 2}, 0x1 | 0x2 | 0x4, true}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

TEST_F(NandScan, SpecialMarkWithoutAListIsAnError)
{
    // The scheme claims a special mark while its code list is still empty.
    m_scheme->hasSpecial = true;
    EXPECT_EQ(PowerUp(), SimHost::kUnwound);
    EXPECT_TRUE(HasError(553, "Cannot find Special BB mark"));
    EXPECT_EQ(Host().ScanNotifications(), (std::vector<int>{0, 1}));
}

// ---- scheme-named check pages ----

class NandScanPageCheck : public NandScan
{
protected:
    int Style() override { return BBMARK_PAGECHECK; }
    void SetUp() override
    {
        // Must come first: it creates m_scheme, whose callbacks are replaced below.
        NandScan::SetUp();
        // Pages 0 and 1 of every block; only main byte 0 is compared, with 0xFF.
        m_scheme->markPages = [](int) { return 2; };
        // Mask bits set to 1 are ignored, so the loop masks every column and mask[0] = 0 then
        // brings column 0 back into the comparison in full.
        m_scheme->markQuery = [this](int index, int, int& page, u16* compare, u16* mask) {
            page = index;
            for (u32 c = 0; c < m_alg->m_PageWords; ++c) {
                compare[c] = 0x00FF;
                mask[c] = 0xFFFF;
            }
            mask[0] = 0;
            return 1;
        };
        // Each result word has one bit per socket that differed in that column. Block 12 holds
        // 0x5A instead of 0xFF on socket 4, so result[0] carries that socket's bit into the map.
        // The other columns are gathered to prove that masked ones report nothing.
        m_scheme->markAnalyze = [this](int index, int block, u16* result) {
            ++m_analyzed;
            for (u32 c = 1; c < m_alg->m_PageWords; ++c)
                m_otherColumns |= result[c];
            m_scheme->map.at(static_cast<size_t>(block)) |= static_cast<u8>(result[0]);
            m_pagesSeen.emplace_back(block, index);
            return m_answer;
        };
        Dev(2).FactoryBadSet(7);   // the device's own mark: found besides the scheme's map
        ByteSet(3, 11, 1, 0, 0x00); // main byte 0 of page 1
        ByteSet(4, 12, 0, 0, 0x5A);
    }
    // What the analysis returns to the scan: 0 asks for the block's next page, while 0x0F00
    // finishes the block for the four sockets.
    u16 m_answer = 0;
    int m_analyzed = 0;
    u16 m_otherColumns = 0;
    std::vector<std::pair<int, int>> m_pagesSeen;
};

TEST_F(NandScanPageCheck, SchemeJudgesEveryColumnOfItsPages)
{
    ASSERT_EQ(PowerUp(), 0);
    EXPECT_EQ(m_scheme->initialHandles, 1);
    // Two pages for each of the 64 blocks, 128 analyses.
    EXPECT_EQ(m_analyzed, 2 * 64);
    EXPECT_EQ(m_otherColumns, 0);
    EXPECT_EQ(PrimaryBad(), (BadList{{7, Bit(2)}, {11, Bit(3)}, {12, Bit(4)}}));
    EXPECT_TRUE(Traced("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n"));
}

TEST_F(NandScanPageCheck, SocketsDoneNeedNoFurtherPage)
{
    // Every block is finished after page 0, which leaves 64 analyses instead of 128. Block 11
    // differs on page 1 and so goes unnoticed.
    m_answer = 0x0F00;
    ASSERT_EQ(PowerUp(), 0);
    EXPECT_EQ(m_analyzed, 64);
    for (const auto& seen : m_pagesSeen)
        EXPECT_EQ(seen.second, 0);
    EXPECT_EQ(PrimaryBad(), (BadList{{7, Bit(2)}, {12, Bit(4)}})); // page 1 of block 11 not read
}

TEST_F(NandScanPageCheck, WithoutTheSchemesMapTheMarksAreScanned)
{
    // Blocks 11 and 12 differ in main bytes alone, which the fallback scan of spare marks does not
    // look at; just the factory mark of block 7 remains.
    m_scheme->giveMap = false;
    ASSERT_EQ(PowerUp(), 0);
    EXPECT_TRUE(Traced("Use BBMARK_DEFAULT BB mark style As error met\n"));
    EXPECT_EQ(PrimaryBad(), (BadList{{7, Bit(2)}}));
}

TEST_F(NandScanPageCheck, IdentifierLostDuringTheScanFailsThatSocket)
{
    // Copied by value before the member is replaced. Calling m_scheme->markAnalyze from inside the
    // new function would recurse without end.
    const auto analyze = m_scheme->markAnalyze;
    m_scheme->markAnalyze = [this, analyze](int index, int block, u16* result) {
        if (block == 5 && index == 1)
            Dev(3).IdSet({0x01, 0x00});
        return analyze(index, block, result);
    };
    ASSERT_EQ(PowerUp(), 0);
    // The failure names the first identifier byte that differs and the value expected there: byte
    // 1 reads 0x00 instead of 0xDA.
    ExpectOnlyFailure(IDCHECK, Bit(3), 1u, 0xDAu);
    // The message is longer than 85 characters and is split across event-log entries, so the
    // joined log text is searched instead of single lines.
    EXPECT_NE(LogText().find("StdNand::BadBlockMemUpdate() BBMARK_PAGECHECK: ID read failed at "
                             "blk=5 on socket(s): 3, "),
              std::string::npos);
    // Socket 3 is not read after block 5: its block 11 stays unseen.
    EXPECT_EQ(PrimaryBad(), (BadList{{7, Bit(2)}, {12, Bit(4)}}));
    EXPECT_TRUE(Logged("Skt3 bad blocks= <disabled> "));
}

TEST_F(NandScanPageCheck, OutOfRangeAnswersAreRefused)
{
    // A block has 64 pages, so 65 is the first page count refused. Blocks 0 to 2 answer 1 and
    // pass, which shows that the count is checked for each block.
    m_scheme->markPages = [](int block) { return block == 3 ? 65 : 1; };
    EXPECT_EQ(PowerUp(), SimHost::kUnwound);
    EXPECT_TRUE(HasError(553, "BB_MarkGetNumPages: 65 pages for block 3 out of range"));

    // Drops the error and the notifications of the first power-up, so the checks below see those
    // of the second alone.
    Host().RecordsClear();
    m_scheme->markPages = [](int) { return 1; };
    m_scheme->markQuery = [](int, int block, int& page, u16*, u16*) {
        // Here the value is a page index, not a count, so 64 is already one past the last page,
        // 63.
        page = block == 2 ? 64 : 0;
        return 1;
    };
    EXPECT_EQ(PowerUp(), SimHost::kUnwound);
    EXPECT_TRUE(HasError(553, "BB_MarkQueryPage: page 64 of block 2 out of range"));
    EXPECT_EQ(Host().ScanNotifications(), (std::vector<int>{0, 1}));
}

// ---- scheme-named table pages ----

class NandScanTable : public NandScan, public ::testing::WithParamInterface<u32>
{
protected:
    static NandSimOptions Options()
    {
        NandSimOptions o;
        o.device.busWidth = GetParam();
        if (GetParam() == 16) {
            o.device.mainWords = 1024;
            o.device.spareWords = 32;
        }
        return o;
    }
    NandScanTable() : NandScan(Options()) {}
    int Style() override { return BBMARK_TABLE; }
    void Prepare() override
    {
        m_parms.data_width = static_cast<u8>(GetParam());
        // Taken from the same Options() as the device, so the geometry matches for both bus
        // widths.
        m_geo.main_words = Options().device.mainWords;
        m_geo.spare_words = Options().device.spareWords;
    }
    void SetUp() override
    {
        NandScan::SetUp();
        // Table pages: page 0 of blocks 63, 62 and 61; the first two bytes of each name a
        // bad block of that socket.
        m_scheme->tablePages = 3;
        m_scheme->tableQuery = [](int index, int& block, int& page) {
            block = 63 - index;
            page = 0;
            return 1;
        };
        // Receives one page buffer per socket index. Each buffer is converted back to stored byte
        // order before use, so the same expectations hold on 8-bit and 16-bit devices.
        m_scheme->tableAnalyze = [this](int index, u16** data) {
            const u16 active = LM_Phapi::ActiveDUTMaskGet();
            for (int s = 0; s < 4; ++s) {
                std::vector<u8> bytes(m_alg->m_PageBytes);
                m_scheme->BBTable_Flexmemcpy(bytes.data(), reinterpret_cast<u8*>(data[s]), 0, 0);
                m_read[index][s] = bytes;
                // An inactive socket's buffer reads 0xFF throughout, so its byte 1 would name
                // block 255, which does not exist on a 64-block device.
                if (active & (1u << s))
                    m_scheme->map.at(bytes[1]) |= static_cast<u8>(1u << s);
            }
            // Ends the table early although tablePages is 3, so the page in block 61 must not be
            // requested.
            return index == 1 ? 0 : 1; // the second page ends the table
        };
        for (int socket = 1; socket <= 4; ++socket) {
            for (u32 i = 0; i < 3; ++i) {
                std::vector<u8> page(Dev(socket).PageBytes());
                // The pattern depends on socket, page and column, so swapped sockets, pages or
                // bytes show up in the comparison.
                for (size_t k = 0; k < page.size(); ++k)
                    page[k] = static_cast<u8>(k * 7 + socket * 31 + i);
                page[0] = static_cast<u8>(socket);
                // Socket 3's table page 1 names block 31. The largest value, 42, stays within the
                // 64 blocks.
                page[1] = static_cast<u8>(10 * socket + i);
                Dev(socket).PageSet(63 - i, 0, page.data());
            }
        }
    }
    // Indexed by table page, then socket index. An entry that stays empty means the page was not
    // delivered.
    std::vector<u8> m_read[3][4];
};

TEST_P(NandScanTable, SchemeGetsEveryActiveSocketsPageAsStored)
{
    // Set before power-up, so the socket is already out when the first table page is read; its
    // blocks 20 and 21 must be missing from the result.
    Dev(2).IdSet({0x01, 0x00}); // fails at the identifier check: left out of the tables
    ASSERT_EQ(PowerUp(), 0);
    EXPECT_EQ(m_scheme->initialHandles, 1);
    for (int i = 0; i < 2; ++i) {
        for (int socket = 1; socket <= 4; ++socket) {
            // Host socket 1 is socket index 3 and host socket 4 is index 0.
            const std::vector<u8>& got = m_read[i][4 - socket];
            if (socket == 2)
                EXPECT_EQ(got, std::vector<u8>(m_alg->m_PageBytes, 0xFF)) << i;
            else
                EXPECT_EQ(got, Dev(socket).PageGet(63 - i, 0)) << i << " socket " << socket;
        }
    }
    EXPECT_TRUE(m_read[2][0].empty()); // the analysis ended the table
    EXPECT_EQ(PrimaryBad(), (BadList{{10, Bit(1)}, {11, Bit(1)}, {30, Bit(3)}, {31, Bit(3)},
                                     {40, Bit(4)}, {41, Bit(4)}}));
}

TEST_P(NandScanTable, IdentifierLostDuringTheScanFailsThatSocket)
{
    const auto analyze = m_scheme->tableAnalyze;
    m_scheme->tableAnalyze = [this, analyze](int index, u16** data) {
        // The identifier changes while table page 0 is being analyzed, so the check before page 1
        // is the first to notice. Socket 4's block 40 from page 0 therefore stays in the map, and
        // block 41 from page 1 does not enter it.
        if (index == 0)
            Dev(4).IdSet({0x02, 0xDA});
        return analyze(index, data);
    };
    ASSERT_EQ(PowerUp(), 0);
    // Byte 0 of the identifier differs this time: 0x01 was expected.
    ExpectOnlyFailure(IDCHECK, Bit(4), 0u, 0x01u);
    EXPECT_NE(LogText().find("StdNand::BadBlockMemUpdate() BBMARK_TABLE : ID read failed at "
                             "pageindex=1 on socket(s): 4, "),
              std::string::npos);
    // Socket 4 counts for the table page read before it dropped out, not for the next.
    EXPECT_EQ(PrimaryBad(), (BadList{{10, Bit(1)}, {11, Bit(1)}, {20, Bit(2)}, {21, Bit(2)},
                                     {30, Bit(3)}, {31, Bit(3)}, {40, Bit(4)}}));
}

INSTANTIATE_TEST_SUITE_P(BusWidths, NandScanTable, ::testing::Values(8u, 16u));

class NandScanTableRange : public NandScan
{
protected:
    int Style() override { return BBMARK_TABLE; }
};

TEST_F(NandScanTableRange, OutOfRangeAnswersAreRefused)
{
    m_scheme->tablePages = 1;
    m_scheme->tableQuery = [](int, int& block, int& page) {
        // Blocks run from 0 to 63, so 64 is the first one out of range.
        block = 64;
        page = 0;
        return 1;
    };
    EXPECT_EQ(PowerUp(), SimHost::kUnwound);
    EXPECT_TRUE(HasError(553, "BB_TableQueryPage: block 64 page 0 out of range"));

    Host().RecordsClear();
    // A negative count is refused as an error, not treated as an empty table.
    m_scheme->tablePages = -1;
    EXPECT_EQ(PowerUp(), SimHost::kUnwound);
    EXPECT_TRUE(HasError(553, "BB_TableGetNumPages: -1 pages out of range"));
}

TEST_F(NandScanTableRange, NoTableFallsBackToTheMarks)
{
    Dev(3).FactoryBadSet(17);
    // Without a map from the scheme, the scan falls back to the spare marks and finds the factory
    // mark of block 17.
    m_scheme->giveMap = false;
    ASSERT_EQ(PowerUp(), 0);
    EXPECT_TRUE(Traced("Use BBMARK_DEFAULT BB mark style As error met\n"));
    EXPECT_EQ(PrimaryBad(), (BadList{{17, Bit(3)}}));
}

} // namespace
