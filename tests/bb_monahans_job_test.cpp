// The relocation-table schemes end to end: image blocks in place, bad blocks replaced from
// the reserved area, the table in the last page of block 0 with each variant's spare
// code, the reserved area out of the selection, and the checks of the options and of the
// bad blocks.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "badblock/BootRomBch.h"
#include "case_name.h"
#include "ecc_reference.h"
#include "job_fixture.h"

namespace {

// Larger than the 16 reserved blocks used by most tests, so there the reserved count is the limit
// that takes effect.
constexpr u32 kMaxBad = 20;
// Blocks 0 to 11 carry image data. A bad block above them is still listed in the table, but has no
// image block to move.
constexpr u32 kImageBlocks = 12;
// Stands in the replacement field of a bad block for which the table names no substitute, such as
// one inside the reserved area.
constexpr u32 kNoRepl = 0xFFFF;

using Entries = std::vector<std::pair<u32, u32>>; // bad block, replacement

// Selects the code Table() expects in the spare of the table page. None leaves the image's spare
// bytes, while AtmelInOrder and BootRomExchanged differ from their partners in byte order on
// 16-bit devices.
enum class Spare { None, Ecc6, Atmel, AtmelInOrder, FillFF, BootRom, BootRomExchanged };

// Runs the relocation schemes and compares the devices with a table page built independently by
// Table(). Tests set up a device with UseScheme(), adjust options and bad blocks, then call
// RunJob(), which also keeps the event log for Logged().
class MonahansJobTest : public JobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        UseScheme(108, JobDevice::Make(1024));
    }
    // Sets the device before the image, because the page and word sizes used for the image come
    // from the current geometry. Tests that need other options or another selection must set them
    // after this call.
    void UseScheme(u32 scheme, const JobDevice& device, u32 imageBlocks = kImageBlocks)
    {
        UseDevice(device);
        Scheme(scheme);
        Option("BB: max allowed", kMaxBad);
        // Scheme 225 takes its reserved area from the 'RBA area' options, which its tests set
        // themselves.
        if (scheme != 225)
            Option("MON: Number of Reserved blocks", 16);
        Option("Spare area", 1);
        std::vector<u8> image = PatternImage(imageBlocks);
        // The table page's spare carries image bytes too (its first word, the factory
        // mark's place, stays 0xFF).
        u8* spare = &image[TablePageOffset() + MainBytes()];
        // Gives each spare byte its own value, 0xA0 + i, so that Table() can tell the bytes a code
        // overwrites from those that must survive. Starting at WordBytes() skips one byte on 8-bit
        // and two on 16-bit devices.
        for (u32 i = WordBytes(); i < PageBytes() - MainBytes(); ++i)
            spare[i] = static_cast<u8>(0xA0 + i);
        SetImage(std::move(image));
        Select({{0, imageBlocks - 1}});
    }
    u32 Pages() const { return Geometry().pagesPerBlock; }
    // The table lives in the last page of block 0, for example page 63 of a 64-page block.
    size_t TablePageOffset() const { return static_cast<size_t>(Pages() - 1) * PageBytes(); }

    // The table page from the layout's rules: FF up to 4 + 4R, the header and entries
    // over it, the image's bytes after it, then the spare code.
    std::vector<u8> Table(u32 reserved, const Entries& entries, Spare code) const
    {
        std::vector<u8> page = ImagePage(0, Pages() - 1);
        // The whole reserved capacity is blanked, not just the used entries: 16 reserved blocks
        // clear bytes 0 to 67, and image bytes resume at 68.
        std::fill(page.begin(), page.begin() + 4 + 4 * reserved, 0xFF);
        const bool wide = WordBytes() == 2;
        // Stores a 16-bit value low byte first on 8-bit devices and high byte first on 16-bit
        // ones; 1023 becomes FF 03 or 03 FF.
        auto put = [&](u32 at, u32 v) {
            page[at + (wide ? 1 : 0)] = static_cast<u8>(v);
            page[at + (wide ? 0 : 1)] = static_cast<u8>(v >> 8);
        };
        page[0] = wide ? 0x52 : 0x4E;
        page[1] = wide ? 0x4E : 0x52;
        put(2, static_cast<u32>(entries.size()));
        // Entry j takes four bytes from 4 + 4 * j, the bad block first and its replacement second.
        // The caller must pass entries in the order the table lists them, ascending by bad block.
        for (size_t j = 0; j < entries.size(); ++j) {
            put(static_cast<u32>(4 + 4 * j), entries[j].first);
            put(static_cast<u32>(6 + 4 * j), entries[j].second);
        }
        const u32 main = MainBytes();
        u8* spare = &page[main];
        for (u32 j = 0; j < main / 512; ++j) {
            const u8* sector = &page[512 * j];
            u8 ecc[6] = {};
            bool exchange = wide;
            // A continue here moves on to the next sector and skips the copy below; the cases that
            // break leave six bytes in ecc for that copy.
            switch (code) {
            case Spare::None:
            case Spare::BootRom:
            case Spare::BootRomExchanged:
                continue;
            case Spare::FillFF:
                // Only the upper half of each 16-byte spare group becomes 0xFF; the lower eight
                // bytes keep the image's values.
                std::fill(spare + 16 * j + 8, spare + 16 * j + 16, 0xFF);
                continue;
            case Spare::Ecc6:
                ecc_ref::Monahans6(sector, ecc, static_cast<int>(WordBytes()));
                break;
            case Spare::Atmel:
            case Spare::AtmelInOrder:
                // One 3-byte code for each 256-byte half, computed with neighbouring bytes
                // exchanged on both bus widths, which is what i ^ 1 does.
                for (u32 h = 0; h < 2; ++h) {
                    u8 half[256];
                    for (u32 i = 0; i < 256; ++i)
                        half[i] = sector[256 * h + (i ^ 1u)];
                    ecc_ref::SmartMedia256(half, ecc + 3 * h);
                }
                // On 8-bit devices the bytes are stored in order either way. The two Atmel forms
                // therefore differ on 16-bit devices alone.
                exchange = wide && code == Spare::Atmel;
                break;
            }
            // Six bytes per 512-byte sector from spare offset 40: the four sectors of a 2048-byte
            // page end exactly at offset 64.
            for (u32 i = 0; i < 6; ++i)
                spare[40 + 6 * j + i] = ecc[exchange ? i ^ 1u : i];
        }
        // Must follow the table entries, since this one code covers the page as a whole instead of
        // single sectors.
        if (code == Spare::BootRom || code == Spare::BootRomExchanged) {
            std::vector<u8> in = page;
            // The code is computed over a byte-swapped copy, so the expected page itself keeps its
            // own order.
            if (code == Spare::BootRomExchanged && wide)
                for (size_t i = 0; i + 1 < in.size(); i += 2)
                    std::swap(in[i], in[i + 1]);
            u8 p[30];
            CalBootRomEcc(in.data(), p);
            // The parity is stored back to front in spare bytes 32 to 61. On 16-bit devices each
            // pair is also exchanged, so byte 32 holds p[28] and byte 33 holds p[29].
            for (u32 k = 0; k < 30; ++k)
                spare[32 + k] = p[29 - (wide ? k ^ 1u : k)];
        }
        return page;
    }
    // Device block d holds image block b, every page (block 0: all but the table page).
    void ExpectBlock(int socket, u32 d, u32 b)
    {
        // The last page of block 0 is left out because it holds the table instead of the image;
        // tests compare it with Table().
        const u32 pages = b == 0 ? Pages() - 1 : Pages();
        for (u32 p = 0; p < pages; ++p)
            if (!PageIs(socket, d, p, ImagePage(b, p))) {
                // Reports the first differing page and stops, so a misplaced block does not
                // produce one failure for each of its pages.
                ADD_FAILURE() << PageIs(socket, d, p, ImagePage(b, p)).message() << " (image block " << b << ")";
                return;
            }
    }
    ::testing::AssertionResult Logged(const std::string& line) const
    {
        // Whole lines are compared, including the trailing blank that the expected messages carry.
        if (std::find(m_log.begin(), m_log.end(), line) != m_log.end())
            return ::testing::AssertionSuccess();
        ::testing::AssertionResult r = ::testing::AssertionFailure();
        r << "not in the event log:";
        for (const std::string& l : m_log)
            r << "\n  \"" << l << "\"";
        return r;
    }
    // Tests that use Logged() must run through here and not through Run(), as this is where m_log
    // is refreshed.
    const SimJobResult& RunJob(std::vector<SimJobOp> ops = SimJobDefaultOps())
    {
        const SimJobResult& r = Run(std::move(ops));
        m_log = r.eventLog;
        return r;
    }
    ::testing::AssertionResult ErrorSaid(u32 code, const std::string& message)
    {
        // A match anywhere in the error list counts; on failure the text lists everything
        // reported.
        for (const SimJobError& e : LastJob().Result().errors)
            if (e.report.code == code && e.report.message == message)
                return ::testing::AssertionSuccess();
        ::testing::AssertionResult r = ::testing::AssertionFailure();
        r << "reported:";
        for (const SimJobError& e : LastJob().Result().errors)
            r << "\n  " << e.report.code << " \"" << e.report.message << "\"";
        return r;
    }
    // Reads the selection as the job left it, which shows the blocks a scheme removed during
    // power-up.
    bool Selected(u32 block) { return LastJob().Host().SectorSelGet(1, block) != 0; }

    std::vector<std::string> m_log;
};

TEST_F(MonahansJobTest, BadBlocksReplacedFromTheTopAndListed)
{
    BadBlocks(1, {5, 9});
    BadBlocks(2, {5, 9, 1023});
    ASSERT_TRUE(RunJob().Passed());
    ExpectPage(1, 0, Pages() - 1, Table(16, {{5, 1023}, {9, 1022}}, Spare::Ecc6));
    // Socket 2 has its top block bad, so replacements begin at 1022, and 1023 gets an entry
    // without a replacement.
    ExpectPage(2, 0, Pages() - 1, Table(16, {{5, 1022}, {9, 1021}, {1023, kNoRepl}}, Spare::Ecc6));
    ExpectPage(3, 0, Pages() - 1, Table(16, {}, Spare::Ecc6));
    for (u32 b = 0; b < kImageBlocks; ++b) {
        if (b == 5 || b == 9)
            continue;
        for (int s = 1; s <= 4; ++s)
            ExpectBlock(s, b, b);
    }
    ExpectBlock(1, 1023, 5);
    ExpectBlock(1, 1022, 9);
    ExpectBlock(2, 1022, 5);
    ExpectBlock(2, 1021, 9);
    // Placement is decided per socket: block 5 is good here and keeps its image block although
    // sockets 1 and 2 moved theirs.
    ExpectBlock(3, 5, 5);
    EXPECT_TRUE(Device(1).BlockErased(1021));
    // the table is written, but reading shows the image
    const std::vector<u8> codes = Device(1).PageGet(0, Pages() - 1);
    // Literal bytes as a check on Table() itself: signature, count 2, then 5 to 0x03FF and 9 to
    // 0x03FE, low byte first.
    EXPECT_EQ(std::vector<u8>(codes.begin(), codes.begin() + 12),
              (std::vector<u8>{0x4E, 0x52, 2, 0, 5, 0, 0xFF, 3, 9, 0, 0xFE, 3}));
}

TEST_F(MonahansJobTest, ReservedCountBoundsTheBadBlocks)
{
    std::vector<u32> bad;
    for (u32 b = 1; b <= 16; ++b)
        bad.push_back(b);
    BadBlocks(1, bad);
    ASSERT_TRUE(RunJob().Passed());
    Entries want;
    for (u32 j = 0; j < 16; ++j)
        want.push_back({j + 1, 1023 - j});
    // Sixteen bad blocks use up all sixteen replacements, 1 going to 1023 and 16 to 1008.
    ExpectPage(1, 0, Pages() - 1, Table(16, want, Spare::Ecc6));
    ExpectBlock(1, 1023, 1);
    ExpectBlock(1, 1013, 11);

    // host socket 3 is socket index 1, reported as 4 - 1
    bad.push_back(17);
    BadBlocks(3, bad);
    BadBlocks(1, {});
    const SimJobResult& r = RunJob();
    EXPECT_TRUE(r.Ran());
    EXPECT_FALSE(r.Passed());
    EXPECT_TRUE(r.sockets[2].failed);
    EXPECT_FALSE(r.sockets[0].failed);
    EXPECT_TRUE(Logged("Found too many bad blocks: 17, on DUT3, max allowed is 16 "));
    // The other sockets finish normally; socket 1 was cleared of bad blocks and gets an empty
    // table.
    ExpectPage(1, 0, Pages() - 1, Table(16, {}, Spare::Ecc6));
}

TEST_F(MonahansJobTest, ReservedAreaLeavesTheSelection)
{
    Select({{0, 1023}});
    ASSERT_TRUE(RunJob({SimJobOp::PowerUp}).Passed());
    // The top 16 blocks are reserved, so selection ends at 1024 - 16 = 1008.
    for (u32 b = 1000; b < 1024; ++b)
        EXPECT_EQ(Selected(b), b < 1008) << b;
}

TEST_F(MonahansJobTest, ReservedAreaBelowTheDeviceEnd)
{
    // area 984..999: it and the last 16 blocks leave the selection
    Option("MON: Next Block of Reserved Area", 1000);
    Select({{0, 1023}});
    BadBlocks(1, {5, 998});
    ASSERT_TRUE(RunJob({SimJobOp::PowerUp}).Passed());
    // Blocks 1000 to 1007 lie between the two excluded ranges and must remain selected.
    for (u32 b = 980; b < 1024; ++b)
        EXPECT_EQ(Selected(b), b < 984 || (b >= 1000 && b < 1008)) << b;

    Select({{0, kImageBlocks - 1}});
    ASSERT_TRUE(RunJob().Passed());
    // The option names the block after the area, so the first replacement is 999; bad block 998 is
    // inside the area and has none.
    ExpectPage(1, 0, Pages() - 1, Table(16, {{5, 999}, {998, kNoRepl}}, Spare::Ecc6));
    ExpectBlock(1, 999, 5);
}

TEST_F(MonahansJobTest, ReplacementOutsideTheAreaFailsTheSocket)
{
    // area 16..19 with 17..19 bad: bad block 25 above it would take block 13, which holds
    // image block 13
    UseScheme(108, JobDevice::Make(1024), 30);
    Option("MON: Number of Reserved blocks", 4);
    Option("MON: Next Block of Reserved Area", 20);
    // Four bad blocks equal the reserved count, so the limit on bad blocks is not exceeded and the
    // failure comes from the missing replacement.
    BadBlocks(3, {17, 18, 19, 25});
    BadBlocks(2, {5, 25});
    const SimJobResult& r = RunJob();
    EXPECT_TRUE(r.Ran());
    EXPECT_TRUE(r.sockets[2].failed);
    EXPECT_FALSE(r.sockets[1].failed);
    EXPECT_TRUE(Logged("No replacement in the reserved area for block 25 on DUT3 "));
    // socket 2: 5 -> 19, 25 -> 18 (inside the area, listed as having none)
    ExpectPage(2, 0, Pages() - 1, Table(4, {{5, 19}, {25, kNoRepl}}, Spare::Ecc6));
    ExpectBlock(2, 19, 5);
    // Image block 25 is moved to 18 even though its table entry says there is no replacement.
    ExpectBlock(2, 18, 25);
    ExpectBlock(2, 13, 13);
}

TEST_F(MonahansJobTest, ForceFillLeavesThePagesBelowTheTableErased)
{
    struct Case {
        s32 option;
        // A value of 1 turns the filling on, while 2 leaves the image pages in place.
        bool erased;
    } cases[] = {{1, true}, {2, false}};
    for (const Case& c : cases) {
        Option("MON: Force filling FF to reserved bad block tables", c.option);
        ASSERT_TRUE(RunJob().Passed()) << c.option;
        for (int s = 1; s <= 4; ++s) {
            ExpectPage(s, 0, 39, ImagePage(0, 39));
            // The filled range is the 23 pages directly below the table page; page 39 just outside
            // it is checked above.
            for (u32 p = 40; p <= 62; ++p)
                EXPECT_TRUE(PageIs(s, 0, p, c.erased ? std::vector<u8>(PageBytes(), 0xFF) : ImagePage(0, p)))
                    << c.option << " page " << p;
            ExpectPage(s, 0, 63, Table(16, {}, Spare::Ecc6));
        }
    }
}

TEST_F(MonahansJobTest, ForceFillOnShortBlocksStopsAtPageZero)
{
    // With 16 pages the table is in page 15, and 23 pages below it would reach past the start of
    // the block. Pages 0 to 14 are erased and block 1 is not affected.
    UseScheme(108, JobDevice::Make(1024, 16));
    Option("MON: Force filling FF to reserved bad block tables", 1);
    ASSERT_TRUE(RunJob().Passed());
    for (u32 p = 0; p < 15; ++p)
        EXPECT_TRUE(PageIs(1, 0, p, std::vector<u8>(PageBytes(), 0xFF))) << p;
    ExpectPage(1, 0, 15, Table(16, {}, Spare::Ecc6));
    ExpectBlock(1, 1, 1);
}

TEST_F(MonahansJobTest, SixteenBitDevice)
{
    // The page is given in words here: 1024 + 32 words of 16 bits make 2048 + 64 bytes, the same
    // layout as on the 8-bit device.
    UseScheme(108, JobDevice::Make(1024, 64, 1024, 32, 16));
    BadBlocks(1, {5, 9});
    ASSERT_TRUE(RunJob().Passed());
    ExpectPage(1, 0, Pages() - 1, Table(16, {{5, 1023}, {9, 1022}}, Spare::Ecc6));
    const std::vector<u8> t = Device(1).PageGet(0, Pages() - 1);
    // The same entries as on the 8-bit device, with the two bytes of every word exchanged.
    EXPECT_EQ(std::vector<u8>(t.begin(), t.begin() + 12),
              (std::vector<u8>{0x52, 0x4E, 0, 2, 0, 5, 3, 0xFF, 0, 9, 3, 0xFE}));
    ExpectBlock(1, 1023, 5);
}

TEST_F(MonahansJobTest, InitializeRefusals)
{
    // Each case changes one thing in an accepted setup. The value 511 is the first count refused
    // for the table size, as 4 * 511 + 4 is 2048; a next block of 15 leaves no room below it for
    // 16 reserved blocks.
    struct Case {
        const char* what;
        u32 spareWords;
        std::vector<std::pair<std::string, s32>> options; // -1: left out
        std::string message;
    } cases[] = {
        {"small pages", 16, {}, "Only Large page devices supportted by this BBM now"},
        {"count missing", 64, {{"MON: Number of Reserved blocks", -1}},
         "Missed Special Feature 'MON: Number of Reserved blocks'"},
        {"count past the device", 64, {{"MON: Number of Reserved blocks", 1025}},
         "the value of 'MON: Number of Reserved blocks' is over range!"},
        {"table past the page", 64, {{"MON: Number of Reserved blocks", 511}}, "No Enough space for the BB table\n"},
        {"next block below the area", 64, {{"MON: Next Block of Reserved Area", 15}},
         "the value of 'MON: Next Block of Reserved Area' is over range!"},
        {"next block past the device", 64, {{"MON: Next Block of Reserved Area", 1025}},
         "the value of 'MON: Next Block of Reserved Area' is over range!"},
    };
    for (const Case& c : cases) {
        // The spare size also selects the main size: 16 goes with 512-byte pages, everything else
        // with 2048.
        UseScheme(108, JobDevice::Make(1024, 64, c.spareWords == 16 ? 512 : 2048, c.spareWords));
        for (const auto& o : c.options) {
            if (o.second < 0)
                Job().options.erase(o.first);
            else
                Option(o.first, o.second);
        }
        RunJob();
        EXPECT_TRUE(ErrorSaid(553, c.message)) << c.what;
    }
    // 510 blocks still fit the page: 4 x 510 + 4 = 2044
    UseScheme(108, JobDevice::Make(1024));
    Option("MON: Number of Reserved blocks", 510);
    // Drops the 1025 set by the last case, which would be refused on its own.
    Job().options.erase("MON: Next Block of Reserved Area");
    const SimJobResult& r = RunJob({SimJobOp::PowerUp});
    // ErrorSaid() is called here for its text only: asking for an error that was not reported
    // yields the list of those that were.
    EXPECT_TRUE(r.Passed()) << ErrorSaid(0, "").message();
}

TEST_F(MonahansJobTest, RefusedMemoryLosesNothing)
{
    // The scheme's eight buffers (two per socket) follow the algorithm's own; the harness
    // finds host memory still held after the destruction.
    u32 refused = 0;
    // Refuses a different allocation in each round. Sixteen rounds reach beyond the scheme's own
    // buffers, and the count below picks out the rounds that hit one of them.
    for (u32 n = 1; n <= 16; ++n) {
        RefuseAllocation(n);
        RunJob({SimJobOp::PowerUp});
        refused += ErrorSaid(553, "No Enough memory allocated\n") ? 1 : 0;
    }
    // Two buffers for each of four sockets, and each refusal must end in the scheme's own message.
    EXPECT_EQ(refused, 8u);
}

// ---- the variants ------------------------------------------------------------------------

struct VariantCase {
    // A row names the scheme, the bus width, changes to the default options and the spare code
    // expected; an option with a negative value is removed.
    const char* name;
    u32 scheme;
    u32 busWidth;
    std::vector<std::pair<std::string, s32>> options;
    Spare code;
};

class MonahansVariantJob : public MonahansJobTest, public ::testing::WithParamInterface<VariantCase>
{
};

TEST_P(MonahansVariantJob, TablePageSpareCode)
{
    const VariantCase& c = GetParam();
    // Both devices have 2048 + 64 byte pages, so a row changes the word width without changing
    // where the table and codes lie.
    UseScheme(c.scheme, c.busWidth == 16 ? JobDevice::Make(1024, 64, 1024, 32, 16) : JobDevice::Make(1024));
    for (const auto& o : c.options) {
        if (o.second < 0)
            Job().options.erase(o.first);
        else
            Option(o.first, o.second);
    }
    BadBlocks(2, {3, 7});
    ASSERT_TRUE(RunJob().Passed());
    ExpectPage(2, 0, Pages() - 1, Table(16, {{3, 1023}, {7, 1022}}, c.code));
    // A socket without bad blocks still gets a table with count 0, and its spare code must match
    // that empty table.
    ExpectPage(1, 0, Pages() - 1, Table(16, {}, c.code));
    ExpectBlock(2, 1023, 3);
    ExpectBlock(2, 1022, 7);
}

// The byte swap option changes the expected result on 16-bit devices alone. For scheme 233 a count
// of 0 leaves the code bytes at 0xFF, while a missing or nonzero count gives the six-byte codes.
const VariantCase kVariants[] = {
    {"plain_without_code", 108, 8, {{"Spare area", 0}}, Spare::None},
    {"atmel_x8", 201, 8, {}, Spare::Atmel},
    {"atmel_x8_swap", 201, 8, {{"ECC Byte Swap Enable", 1}}, Spare::Atmel},
    {"atmel_x16", 201, 16, {}, Spare::Atmel},
    {"atmel_x16_swap", 201, 16, {{"ECC Byte Swap Enable", 1}}, Spare::AtmelInOrder},
    {"internal", 230, 8, {}, Spare::FillFF},
    {"internal_x16", 230, 16, {}, Spare::FillFF},
    {"internal_v2_count_absent", 233, 8, {}, Spare::Ecc6},
    {"internal_v2_count_0", 233, 8, {{"OMAP ECC Block Cnt", 0}}, Spare::FillFF},
    {"internal_v2_count_3", 233, 8, {{"OMAP ECC Block Cnt", 3}}, Spare::Ecc6},
    {"bch_x8", 248, 8, {}, Spare::BootRom},
    {"bch_x16", 248, 16, {}, Spare::BootRomExchanged},
    {"bch_without_code", 248, 8, {{"Spare area", 0}}, Spare::None},
    {"reserve_bbt", 286, 8, {}, Spare::Ecc6},
};

INSTANTIATE_TEST_SUITE_P(Cases, MonahansVariantJob, ::testing::ValuesIn(kVariants), CaseName());

TEST_F(MonahansJobTest, BootRomAreaAtTheTop)
{
    UseScheme(225, JobDevice::Make(2048));
    Option("RBA area: Number of blocks", 40);
    Select({{0, 2047}});
    ASSERT_TRUE(RunJob({SimJobOp::PowerUp}).Passed());
    // Forty reserved blocks at the top of 2048 leave 0 to 2007 selected.
    for (u32 b = 2000; b < 2048; ++b)
        EXPECT_EQ(Selected(b), b < 2008) << b;

    Select({{0, kImageBlocks - 1}});
    BadBlocks(1, {5});
    BadBlocks(2, {5, 9, 2047});
    ASSERT_TRUE(RunJob().Passed());
    ExpectPage(1, 0, Pages() - 1, Table(40, {{5, 2047}}, Spare::BootRom));
    // Block 2047 is bad itself, so 5 and 9 take 2046 and 2045.
    ExpectPage(2, 0, Pages() - 1, Table(40, {{5, 2046}, {9, 2045}, {2047, kNoRepl}}, Spare::BootRom));
    ExpectBlock(1, 2047, 5);
    // the parity reversed: P[29] first
    std::vector<u8> page = Table(40, {{5, 2047}}, Spare::None);
    // Recomputes the parity from a page without code and checks single bytes, so the reversed
    // order is confirmed apart from the loop in Table().
    u8 p[30];
    CalBootRomEcc(page.data(), p);
    const std::vector<u8> got = Device(1).PageGet(0, Pages() - 1);
    EXPECT_EQ(got[2048 + 32], p[29]);
    EXPECT_EQ(got[2048 + 61], p[0]);
    // The parity ends at spare byte 61; byte 62 must still be the image's.
    EXPECT_EQ(got[2048 + 62], page[2048 + 62]);
}

TEST_F(MonahansJobTest, BootRomCountingUpFromTheStart)
{
    UseScheme(225, JobDevice::Make(2048));
    Option("RBA area: Number of blocks", 20);
    // Direction 0 hands out replacements upwards from the start block, here 1000 to 1019.
    Option("Reserved block direction", 0);
    Option("RBA area: Start block", 1000);
    BadBlocks(1, {5, 9, 1001});
    Select({{0, 2047}});
    ASSERT_TRUE(RunJob({SimJobOp::PowerUp}).Passed());
    // Two ranges leave the selection: the area itself and the last 20 blocks of the device, from
    // 2028.
    for (u32 b = 990; b < 2048; ++b)
        EXPECT_EQ(Selected(b), (b < 1000 || b >= 1020) && b < 2028) << b;

    Select({{0, kImageBlocks - 1}});
    ASSERT_TRUE(RunJob().Passed());
    // Block 9 skips the bad 1001 and takes 1002. Block 1001 is listed last, since entries are
    // ordered by bad block.
    ExpectPage(1, 0, Pages() - 1, Table(20, {{5, 1000}, {9, 1002}, {1001, kNoRepl}}, Spare::BootRom));
    ExpectBlock(1, 1000, 5);
    ExpectBlock(1, 1002, 9);
}

TEST_F(MonahansJobTest, BootRomRefusals)
{
    // Each value is just or clearly over a limit: 600 blocks need 4 * 600 + 4 = 2404 table bytes,
    // and 40 blocks from 2009 end one past the 2048 available.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, s32>> options;
        std::string message;
    } cases[] = {
        {"count missing", {}, "Missed Special Feature 'RBA area: Number of blocks'"},
        {"count past the device", {{"RBA area: Number of blocks", 2049}},
         "the value of 'RBA area: Number of blocks' is over range!"},
        {"table past the page", {{"RBA area: Number of blocks", 600}}, "No Enough space for the BB table\n"},
        {"area past the device", {{"RBA area: Number of blocks", 40}, {"RBA area: Start block", 2009}},
         "the value of 'RBA area: Start block' is over range!"},
    };
    for (const Case& c : cases) {
        UseScheme(225, JobDevice::Make(2048));
        for (const auto& o : c.options)
            Option(o.first, o.second);
        RunJob();
        EXPECT_TRUE(ErrorSaid(553, c.message)) << c.what;
    }
    // the parity spans 2048 main and 32 spare bytes: other main areas are refused
    for (u32 scheme : {225u, 248u}) {
        // A main area of 1024 bytes is too short for that parity, and both schemes that use it
        // must refuse the device.
        UseScheme(scheme, JobDevice::Make(2048, 64, 1024, 64));
        Option("RBA area: Number of blocks", 40);
        RunJob();
        EXPECT_TRUE(ErrorSaid(553, "Only Large page devices supportted by this BBM now")) << scheme;
    }
}

TEST_F(MonahansJobTest, ReserveBbtRefusesABadBlock4015)
{
    // host socket 3 is socket index 1
    UseScheme(286, JobDevice::Make(4096));
    // Block 4015 lies below the reserved blocks 4080 to 4095 and outside the image, yet this
    // scheme rejects a socket on which it is bad.
    BadBlocks(3, {4015});
    BadBlocks(2, {7});
    const SimJobResult& r = RunJob();
    EXPECT_TRUE(r.Ran());
    EXPECT_FALSE(r.Passed());
    EXPECT_TRUE(r.sockets[2].failed);
    EXPECT_FALSE(r.sockets[1].failed);
    EXPECT_TRUE(Logged("Block 4015 is bad on Skt3 "));
    ExpectPage(1, 0, Pages() - 1, Table(16, {}, Spare::Ecc6));
    // The failure stays with its socket: here bad block 7 is replaced from the top of the device
    // as usual.
    ExpectPage(2, 0, Pages() - 1, Table(16, {{7, 4095}}, Spare::Ecc6));
    ExpectBlock(2, 4095, 7);
}

} // namespace
