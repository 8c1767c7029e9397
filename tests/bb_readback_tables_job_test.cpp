// Schemes 222 and 285 end to end: the tables they write into block 0 (222) or the two
// highest good blocks (285), and the bad blocks they take back from devices that carry
// their tables instead of a mark scan.
#include <algorithm>
#include <string>
#include <vector>

#include "badblock/relocation/BBMgrOstravelRBA.h"
#include "bb_fixture.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;
using Blocks = std::vector<u32>;

constexpr u32 kBlocks = 1024;
constexpr u32 kMaxBad = 20;
// The value the replacement tests expect from BlockNumTranslate for a socket that ended up without
// a list.
constexpr u32 kNoBlock = 0xFFFFFFFFu;
// Count of this debug line tells how often a run took its bad blocks from a stored table: 2 when
// power-up and power-down both read one, 1 when only the power-down read succeeds.
const char kTableUsed[] = "m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n";

// Two hex digits make one byte, so "4e58" gives 4E 58. A trailing odd digit is dropped, and
// std::stoul throws when a pair does not start with a hex digit.
Bytes Hex(const std::string& text)
{
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<u8>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// The search resumes one character after the start of each match, so overlapping matches count as
// well.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Compares whole log entries, so the expected strings must carry the same trailing spaces and
// newlines as the log.
bool Logged(const SimJobResult& r, const std::string& line)
{
    return std::find(r.eventLog.begin(), r.eventLog.end(), line) != r.eventLog.end();
}

// ---- the 222 spare code, bit by bit -------------------------------------------------------

// Code: every set bit at address (byte index with its groups of four reversed) x 8 + bit
// number adds its address to bits 0..11 and its complement to bits 16..27.
u32 RefCode(const u8* data)
{
    // Traced for "abc" followed by zeros: byte 0 (0x61) counts as byte 3 and gives addresses 24,
    // 29, 30; byte 1 gives 17, 21, 22; byte 2 gives 8, 9, 13, 14. Their XOR is 0x00B. Ten set bits
    // is an even number, so the complements cancel to the same 0x00B and the code is 0x000B000B.
    u32 set = 0, clear = 0;
    for (u32 i = 0; i < 512; ++i)
        for (u32 k = 0; k < 8; ++k)
            if ((data[i] >> k) & 1u) {
                // 512 bytes of 8 bits need addresses 0 to 4095, which is why twelve bits and the
                // mask 0xFFF are enough.
                const u32 address = ((i ^ 3u) << 3) | k;
                set ^= address;
                clear ^= ~address & 0xFFFu;
            }
    // The shift binds tighter than the OR. With an odd number of set bits the upper half is the
    // 12-bit inverse of the lower half; with an even number both halves are equal.
    return set | clear << 16;
}

// A 16-bit register shifted right, least significant bit first, with no final inversion. The
// result keeps just the low byte of the register.
u8 RefCrc(const u8* data)
{
    u32 reg = 0xFFFF;
    for (u32 i = 0; i < 512; ++i) {
        reg ^= data[i];
        for (int k = 0; k < 8; ++k)
            reg = (reg & 1u) ? (reg >> 1) ^ 0x8408u : reg >> 1;
    }
    return static_cast<u8>(reg);
}

// 00, the CRC byte three times, the code three times low byte first.
void RefSpare(const u8* covered, u8* spare)
{
    // Fills 16 spare bytes from 512 covered bytes. For the "abc" sector that is 00 01 01 01, then
    // 0B 00 0B 00 three times.
    const u32 code = RefCode(covered);
    const u8 crc = RefCrc(covered);
    spare[0] = 0;
    spare[1] = spare[2] = spare[3] = crc;
    for (u32 c = 0; c < 3; ++c)
        for (u32 i = 0; i < 4; ++i)
            spare[4 + 4 * c + i] = static_cast<u8>(code >> (8 * i));
}

TEST(OstravelCode, VectorsAndTheBitwiseDefinition)
{
    struct Case {
        const char* name;
        Bytes data;
        u32 code;
        u8 crc;
    };
    Bytes abc(512, 0);
    abc[0] = 'a', abc[1] = 'b', abc[2] = 'c';
    // All zeros has no set bit, so the code is 0. All ones sets every address from 0 to 4095 an
    // even number of times per address bit, so both halves cancel to 0 too; the CRC byte is what
    // tells these two sectors apart.
    const Case cases[] = {
        {"zeros", Bytes(512, 0), 0, 0x68},
        {"ones", Bytes(512, 0xFF), 0, 0x96},
        {"abc", abc, 0x000B000B, 0x01},
    };
    for (const Case& c : cases) {
        // Both start values differ from the expected results, so a function that left its outputs
        // untouched in the zeros case would be noticed.
        u32 code = 1;
        u8 crc = 0;
        GenerateECCandCRC_512(c.data.data(), &code, &crc);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(crc, c.crc) << c.name;
    }
    Bytes mixed(512);
    for (u32 i = 0; i < 512; ++i)
        mixed[i] = static_cast<u8>(i * 13 + (i >> 4) * 7);
    // The flip is not undone between passes. Each pass changes the number of set bits by one, so
    // one pass has an even total and the other an odd one, which exercises equal and inverted code
    // halves.
    for (u32 odd : {0u, 77u}) {
        mixed[odd] ^= 0x10; // both parities of the total
        u32 code = 0;
        u8 crc = 0;
        GenerateECCandCRC_512(mixed.data(), &code, &crc);
        EXPECT_EQ(code, RefCode(mixed.data())) << odd;
        EXPECT_EQ(crc, RefCrc(mixed.data())) << odd;
    }
}

// ---- 222 end to end ------------------------------------------------------------------------

class OstravelJobTest : public JobTest
{
protected:
    // The header page's spare code starts at spare byte 0, where the NAND algorithm would
    // take it for a bad-block mark of the image: the devices carry their factory marks in
    // spare word 48 (24 on a 16-bit bus), clear of the codes.
    static SimJobDevice Device(u32 mainWords = 2048, u32 spareWords = 64, u32 busWidth = 8)
    {
        // Both bus widths give 2048 main and 64 spare bytes: 2048 x 8 / 8 or 1024 x 16 / 8.
        // RefSpare fills spare bytes 0 to 15 for the header and 32 to 47 for the list, so a mark
        // at byte 48 (word 24 on 16 bits) overlaps neither.
        SimJobDevice d;
        d.blocks = kBlocks;
        d.mainBytes = mainWords * busWidth / 8;
        d.spareBytes = spareWords * busWidth / 8;
        d.busWidth = busWidth;
        d.maxBadBlocks = kMaxBad;
        d.markSpareWord = busWidth == 16 ? 24 : 48;
        return d;
    }
    using JobTest::Device;

    void SetUp() override
    {
        JobTest::SetUp();
        UseDevice(Device());
        Option("bad block detection", 1); // the scheme's own scan style
        Scheme(222);
        Option("BB: max allowed", kMaxBad);
        Option("Osv: Manufactory ID", 0xEC);
        Option("Osv: Device ID", 0xF1);
        Option("Osv: Number of Reserved blocks", 20);
        Option("Osv: Data Swap Mode", 2);
        SetImage(Image222(10));
        Select({{0, 9}});
    }

    // An image whose block 0 leaves the information area (page 63 from byte 1024, the 64
    // entries the reader takes) blank.
    std::vector<u8> Image222(u32 blocks) const
    {
        // ListPage lays its entries over the image page and leaves the rest as it is. Without the
        // blank range, pattern bytes would follow the last real entry and stand where the reader
        // expects entries.
        std::vector<u8> image = PatternImage(blocks);
        std::fill_n(image.begin() + 63 * PageBytes() + 1024, 256, 0xFF);
        return image;
    }

    // The u32 in swap mode `mode`'s byte order.
    static Bytes Swapped(u32 v, int mode)
    {
        // For 0xF1EC, mode 2 gives EC F1 00 00, mode 1 exchanges the 16-bit halves to 00 00 EC F1,
        // and any other mode falls through to the fully reversed 00 00 F1 EC.
        const Bytes le = {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16),
                          static_cast<u8>(v >> 24)};
        if (mode == 2)
            return le;
        if (mode == 1)
            return {le[2], le[3], le[0], le[1]};
        return {le[3], le[2], le[1], le[0]};
    }

    // Block 0 page 0 as the scheme writes it: the image page with the header fields.
    Bytes HeaderPage(int mode) const
    {
        Bytes p = ImagePage(0, 0);
        // Pairs of byte offset and value. 0x44 joins the two configured IDs, 0x48 is the block
        // size in bytes, 0x4C the device size, 0x68 the bad-block limit, 0x6C the byte offset of
        // the list within block 0 (63 x 2048 + 1024 = 0x1FC00) and 0x84 the page size.
        const u32 fields[6][2] = {{0x44, 0xF1EC}, {0x48, 2048 * 64}, {0x4C, 1024u * 2048 * 64},
                                  {0x68, kMaxBad}, {0x6C, 63 * 2048 + 1024}, {0x84, 2048}};
        for (const auto& f : fields) {
            const Bytes b = Swapped(f[1], mode);
            std::copy(b.begin(), b.end(), p.begin() + f[0]);
        }
        // Must follow the field loop: the fields lie within the first 512 bytes, which this code
        // covers.
        RefSpare(&p[0], &p[2048]);
        return p;
    }
    // Block 0 page 63: the image page with entry j = bad x 65536 + (next - 1 - j) at 1024.
    Bytes ListPage(const Blocks& bad, int mode, u32 next = kBlocks) const
    {
        Bytes p = ImagePage(0, 63);
        // Replacements count down from the block below `next`. Bad blocks 5 and 9 give 0x000503FF
        // and 0x000903FE, that is 5 to 1023 and 9 to 1022. The replacement itself may be bad; it
        // then has an entry of its own.
        for (u32 j = 0; j < bad.size(); ++j) {
            const Bytes b = Swapped(bad[j] << 16 | (next - 1 - j), mode);
            std::copy(b.begin(), b.end(), p.begin() + 1024 + 4 * j);
        }
        // The list starts at the third 512-byte sector of the page, and with 16 spare bytes per
        // sector its code belongs at spare byte 32.
        RefSpare(&p[1024], &p[2048 + 32]);
        return p;
    }
    // A page 63 of another job: an 0xFF page whose list names `bad`.
    static Bytes LoadedListPage(const Blocks& bad)
    {
        // 2112 bytes are a full page with spare. The entries use swap mode 2, the fixture's
        // default, and the code is computed last so that the page is a valid list until a test
        // alters it.
        Bytes p(2112, 0xFF);
        for (u32 j = 0; j < bad.size(); ++j) {
            const Bytes b = Swapped(bad[j] << 16 | (kBlocks - 1 - j), 2);
            std::copy(b.begin(), b.end(), p.begin() + 1024 + 4 * j);
        }
        RefSpare(&p[1024], &p[2048 + 32]);
        return p;
    }
    // Device block of image block b on a socket.
    void ExpectBlock(int socket, u32 device, u32 image)
    {
        // Two sample pages; neither is page 0 or 63, which the scheme rewrites in block 0.
        for (u32 page : {1u, 40u})
            EXPECT_TRUE(PageIs(socket, device, page, ImagePage(image, page))) << "image block " << image;
    }
};

TEST_F(OstravelJobTest, HeaderListAndReplacementsFromTheTop)
{
    // In the second case 5 is first sent to 1023, which is bad and has the third entry, to 1021.
    // The data of block 5 must follow both steps and land in 1021, while 9 stays at 1022.
    struct Case {
        const char* name;
        Blocks bad;
        std::vector<std::pair<u32, u32>> moved; // image block, device block
    } cases[] = {
        {"5 and 9", {5, 9}, {{5, 1023}, {9, 1022}}},
        {"1023 bad as well", {5, 9, 1023}, {{5, 1021}, {9, 1022}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BadBlocks(1, c.bad);
        ASSERT_TRUE(Run().Passed());
        ExpectPage(1, 0, 0, HeaderPage(2));
        ExpectPage(1, 0, 63, ListPage(c.bad, 2));
        const Bytes head = Device(1).PageGet(0, 0), list = Device(1).PageGet(0, 63);
        // These literal bytes check the page without relying on Swapped, which also built the
        // expected pages above.
        EXPECT_EQ(Bytes(head.begin() + 0x44, head.begin() + 0x48), (Bytes{0xEC, 0xF1, 0x00, 0x00}));
        EXPECT_EQ(Bytes(head.begin() + 0x6C, head.begin() + 0x70), (Bytes{0x00, 0xFC, 0x01, 0x00}));
        // The same eight bytes hold in both cases: entry 0 still names 1023 even when 1023 is bad,
        // because the chain is followed during translation and is not folded into the entry.
        EXPECT_EQ(Bytes(list.begin() + 1024, list.begin() + 1032), (Bytes{0xFF, 0x03, 0x05, 0x00, 0xFE, 0x03, 0x09, 0x00}));
        for (const auto& m : c.moved)
            ExpectBlock(1, m.second, m.first);
        ExpectBlock(1, 8, 8);
        // a socket without bad blocks: an empty list, every block in place
        ExpectPage(2, 0, 0, HeaderPage(2));
        ExpectPage(2, 0, 63, ListPage({}, 2));
        for (u32 b = 1; b <= 9; ++b)
            ExpectBlock(2, b, b);
    }
}

TEST_F(OstravelJobTest, SwapModesOrderEveryValue)
{
    // Block 0 alone is enough here, as both pages with swapped values are in it. Mode 2 is covered
    // by the fixture's default.
    Select({{0, 0}});
    const struct {
        int mode;
        // The entry is 0x000503FF. Mode 1 stores the high half first, each half low byte first;
        // mode 3 stores the highest byte first.
        Bytes entry;
    } cases[] = {{1, {0x05, 0x00, 0xFF, 0x03}}, {3, {0x00, 0x05, 0x03, 0xFF}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Option("Osv: Data Swap Mode", c.mode);
        BadBlocks(3, {5});
        ASSERT_TRUE(Run().Passed());
        ExpectPage(3, 0, 0, HeaderPage(c.mode));
        ExpectPage(3, 0, 63, ListPage({5}, c.mode));
        const Bytes list = Device(3).PageGet(0, 63);
        EXPECT_EQ(Bytes(list.begin() + 1024, list.begin() + 1028), c.entry);
    }
}

TEST_F(OstravelJobTest, ReservedAreaLimitsTheBadBlocks)
{
    // Ten is below the general limit of kMaxBad, so the reserved count is the limit that applies
    // and the one the message reports.
    Option("Osv: Number of Reserved blocks", 10);
    Select({{0, 0}});
    Blocks ten;
    for (u32 b = 100; b < 110; ++b)
        ten.push_back(b);
    BadBlocks(2, ten);
    ASSERT_TRUE(Run().Passed());
    ExpectPage(2, 0, 63, ListPage(ten, 2));

    Blocks eleven = ten;
    eleven.push_back(110);
    BadBlocks(2, eleven);
    const SimJobResult& r = Run();
    EXPECT_FALSE(r.Passed());
    // The result's sockets are indexed from 0 while BadBlocks, ExpectPage and the log count from
    // 1, so index 1 is socket 2.
    EXPECT_TRUE(r.sockets[1].failed);
    EXPECT_FALSE(r.sockets[0].failed);
    EXPECT_TRUE(Logged(r, "Found too many bad blocks: 11, on DUT2, max allowed is 10 "));
    // A socket over the limit must not stop its neighbours; socket 1 still gets its empty list.
    ExpectPage(1, 0, 63, ListPage({}, 2));
}

TEST_F(OstravelJobTest, OnlyAValidListReplacesTheMarkScan)
{
    Select({{0, 7}});
    SetImage(Image222(8));
    Bytes valid = LoadedListPage({7});
    Bytes changed = valid;
    // Byte 1030 belongs to entry 1, which is blank, so the entry naming 7 is intact. The code
    // covers the whole 512-byte sector, though, and no longer matches, so the list must be
    // rejected.
    changed[1030] ^= 0x01; // an unused entry's byte
    // The last block is 1023. This page has a matching code, so the block number is the reason to
    // reject it.
    Bytes pastEnd = LoadedListPage({1024});
    struct Case {
        const char* name;
        Bytes page; // empty: blank device
        bool used;
    } cases[] = {
        {"valid list naming 7", valid, true},
        {"blank device", {}, false},
        {"one byte changed", changed, false},
        {"entry past the device", pastEnd, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pages from the previous case are removed first. All four sockets get the same contents,
        // so the gang agrees on whether a table exists.
        for (int s = 1; s <= 4; ++s) {
            Job().sockets[s - 1].pages.clear();
            if (!c.page.empty())
                DeviceBytes(s, 0, 63, 0, c.page);
        }
        const SimJobResult& r = Run();
        ASSERT_TRUE(r.Passed());
        // power-down always reads the list just written; power-up only a valid one
        EXPECT_EQ(Count(r.debugText, kTableUsed), c.used ? 2u : 1u);
        if (c.used) {
            // No factory mark was set on block 7, so its move to 1023 can come from the loaded
            // list alone.
            ExpectBlock(1, 1023, 7);
            ExpectPage(1, 0, 63, ListPage({7}, 2));
        } else {
            ExpectBlock(1, 7, 7);
            ExpectPage(1, 0, 63, ListPage({}, 2));
        }
    }
}

TEST_F(OstravelJobTest, SixteenBitListReadsBackAsWritten)
{
    // The page still has 2048 + 64 bytes, so the byte offsets of the list and its code are those
    // of the 8-bit case.
    UseDevice(Device(1024, 32, 16));
    Select({{0, 5}});
    SetImage(Image222(6));
    for (int s = 1; s <= 4; ++s)
        BadBlocks(s, {5});
    ASSERT_TRUE(Run().Passed());
    const Bytes written = Device(2).PageGet(0, 63);
    const Bytes entry = {0xFF, 0x03, 0x05, 0x00};
    EXPECT_EQ(Bytes(written.begin() + 1024, written.begin() + 1028), entry);
    ExpectBlock(2, 1023, 5);
    // the same page on unmarked devices gives block 5 back
    for (int s = 1; s <= 4; ++s) {
        // Clearing the marks matters: otherwise a mark scan could also find block 5 and the second
        // run would not prove that the list was read.
        BadBlocks(s, {});
        DeviceBytes(s, 0, 63, 0, written);
    }
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed());
    EXPECT_EQ(Count(r.debugText, kTableUsed), 2u);
    for (int s = 1; s <= 4; ++s)
        ExpectBlock(s, 1023, 5);
    // Reading the list and writing it again must reproduce the page exactly, code included.
    EXPECT_EQ(Device(3).PageGet(0, 63), written);
}

// ---- 222 options -----------------------------------------------------------------------------

class OstravelSchemeTest : public BBHostTest
{
protected:
    void SetUp() override
    {
        BBHostTest::SetUp();
        Defaults();
    }
    // Run again before each refused case, so a setting changed by one case does not carry into the
    // next. The next-block option is cleared because the scheme also works without it.
    void Defaults()
    {
        Host().OptionSet("Osv: Manufactory ID", 0xEC);
        Host().OptionSet("Osv: Device ID", 0xF1);
        Host().OptionSet("Osv: Number of Reserved blocks", 20);
        Host().OptionClear("Osv: Next Block of Reserved Area");
    }
    BB_SCHEME_PARAMS Large(u32 mainWords = 2048)
    {
        BB_SCHEME_PARAMS p = Params(kBlocks, kBlocks, kMaxBad);
        p.pages_per_block = 64;
        p.main_words = mainWords;
        p.spare_words = 64;
        return p;
    }
    // Returns an empty pointer both when scheme 222 has no callback and when construction is
    // refused, which lets tests check the result as a condition.
    BBSchemePtr<BadBlockMgr> Build(BB_SCHEME_PARAMS p)
    {
        BadBlockMgr::BBQueryFunc query = nullptr;
        if (!BadBlockMgr::GetBBSchemeCallBack(222, &query))
            return nullptr;
        return Adopt<BadBlockMgr>([&]() -> BadBlockMgr* {
            BadBlockMgr* out = nullptr;
            return BadBlockMgr::BBSchemeContruct(query, &p, &out) ? out : nullptr;
        });
    }
};

TEST_F(OstravelSchemeTest, ErrorBitBudgets)
{
    Host().OptionSet("Max Error Bits Per Block", 7);
    Host().OptionSet("No Error Bits Area: Start Block", 4);
    Host().OptionSet("No Error Bits Area: Num Blocks", 3);
    BBSchemePtr<BadBlockMgr> mgr = Build(Large());
    // The area starts at 4 and is 3 blocks long, so it covers 4, 5 and 6. Blocks 3 and 7 test the
    // two edges: inside, a sector allows no error bits, outside there is no limit per sector.
    ASSERT_TRUE(mgr);
    for (int b : {4, 6})
        EXPECT_EQ(mgr->ErrorBitsAllowedPerSector(b), 0u) << b;
    for (int b : {3, 7})
        EXPECT_EQ(mgr->ErrorBitsAllowedPerSector(b), 0xFFFFFFFFu) << b;
    // The per-block total is the configured 7 even for block 5, which lies in the area without
    // error bits.
    EXPECT_EQ(mgr->TotallyErrorBitsAllowedInBlock(5), 7u);
    EXPECT_EQ(mgr->BB_QueryStyle(), 2);
}

TEST_F(OstravelSchemeTest, RefusedSettings)
{
    struct Case {
        const char* name;
        const char* option;
        s32 value; // -1: left out
        u32 mainWords;
        const char* message;
    } cases[] = {
        {"missing reserved count", "Osv: Number of Reserved blocks", -1, 2048,
         "Missed Special Feature 'Osv: Number of Reserved blocks'"},
        {"missing device id", "Osv: Device ID", -1, 2048, "Missed Special Feature 'Osv: Device ID'"},
        {"more reserved blocks than the reader takes", "Osv: Number of Reserved blocks", 65, 2048,
         "the value of 'Osv: Number of Reserved blocks' is over range!"},
        {"next block past the device", "Osv: Next Block of Reserved Area", 1025, 2048,
         "the value of 'Osv: Next Block of Reserved Area' is over range!"},
        {"next block below the reserved count", "Osv: Next Block of Reserved Area", 19, 2048,
         "the value of 'Osv: Next Block of Reserved Area' is over range!"},
        {"main area of 4096 bytes", "Osv: Data Swap Mode", 2, 4096, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Defaults();
        OptionOrClear(c.option, c.value);
        // Remembering the count shows that the last error was raised by this build and is not left
        // over from an earlier case.
        const size_t before = Host().Errors().size();
        EXPECT_FALSE(Build(Large(c.mainWords)));
        ASSERT_GT(Host().Errors().size(), before);
        EXPECT_EQ(Host().Errors().back().code, 553u);
        if (c.message) {
            EXPECT_EQ(LastMessage(), c.message);
        }
    }
    // The accepted side of the limits: 64 reserved blocks pass where 65 fail, and a next block
    // equal to the reserved count passes where one less (19 for 20) fails.
    Defaults();
    Host().OptionSet("Osv: Number of Reserved blocks", 64);
    Host().OptionSet("Osv: Next Block of Reserved Area", 64);
    EXPECT_TRUE(Build(Large()));
}

TEST_F(OstravelSchemeTest, ReplacementChainsStayBounded)
{
    // Replacements from block 99 down: 5 -> 99, 98 -> 98 (a chain that returns to itself)
    Host().OptionSet("Osv: Next Block of Reserved Area", 100);
    Host().OptionSet("Osv: Number of Reserved blocks", 2);
    BBSchemePtr<BadBlockMgr> mgr = Build(Large());
    ASSERT_TRUE(mgr);
    // The notifications follow the job's order: new devices, then the reports, then the end of
    // reading, after which translation is possible. The first argument of ReportBadBlock is a bit
    // mask of sockets, so 0x1 is index 0 and 0x2 is index 1.
    mgr->NewDevicesNotify();
    mgr->ReportBadBlock(0x1, 5);
    mgr->ReportBadBlock(0x1, 98);
    for (u32 b : {10u, 20u, 30u}) // socket index 1: more than the reserved area
        mgr->ReportBadBlock(0x2, b);
    // Three bad blocks against two reserved ones fail that socket, but the call itself reports no
    // error, so the other sockets go on.
    EXPECT_EQ(ErrorOf([&] { mgr->BadBlocksReadNotify(); }), 0u);
    EXPECT_TRUE(Host().SocketFailed(3)); // index 1 is host socket 3
    u32 out[4] = {};
    EXPECT_EQ(ErrorOf([&] { mgr->BlockNumTranslate(5, out); }), 0u);
    EXPECT_EQ(out[0], 99u);
    EXPECT_EQ(out[1], kNoBlock); // no list on that socket
    // A socket without bad blocks keeps the block number unchanged.
    EXPECT_EQ(out[2], 5u);
    // Entry 1 replaces 98 with 100 - 1 - 1 = 98. Following it would go on forever, so translation
    // must give up with an error.
    EXPECT_EQ(ErrorOf([&] { mgr->BlockNumTranslate(98, out); }), 40u);
}

// ---- 285 end to end ------------------------------------------------------------------------

const Bytes kBlankCode = [] {
    // SignaturePage keeps the value as spelled here, ending in 0x30; table pages use this altered
    // copy ending in 0x00.
    Bytes c = Hex("4e580c7d698f04463c7cc28e2a3ee1baef92ddece5658cc88ef165c00333d930");
    c[31] = 0x00; // the code's last four bits are 0
    return c;
}();

class StSkipBbtJobTest : public JobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        UseDevice(JobDevice::Make(kBlocks));
        Option("bad block detection", 1); // the scheme's own scan style
        Scheme(285);
        Option("BB: max allowed", kMaxBad);
        SetImage(PatternImage(4));
        Select({{0, 3}});
    }

    Bytes SignaturePage(bool mirror) const
    {
        // The page is two runs of 1024 data bytes and 32 code bytes: data at 0, code at 1024, data
        // at 1056, code at 2080, which together make 2112 bytes.
        Bytes p(PageBytes(), 0xFF);
        const std::string sig = mirror ? "1tbB" : "Bbt0";
        std::copy(sig.begin(), sig.end(), p.begin());
        p[4] = 0x01;
        std::fill(p.begin() + 8, p.begin() + 16, 0x10);
        std::fill(p.begin() + 16, p.begin() + 20, 0x20);
        const std::string text = "STMicroelectronics U-Boot (stm24_0120)"; // 38 characters
        std::copy(text.begin(), text.end(), p.begin() + 20);
        // The text occupies bytes 20 to 57, so its terminating zero falls on byte 58.
        p[58] = 0x00;
        // Main and mirror differ in their first four bytes, so the first piece has a code for
        // each. The second piece is blank in both and shares one code.
        const Bytes first = Hex(mirror ? "71df0122b0e58095657b4a5aa89d0253dd5aaf70c3a5353d761217072804cd05"
                                       : "0072db1957c45aea2c4a2d64f028fab51e2490b65751f8df42901abb5d55ab59");
        const Bytes second = Hex("4e580c7d698f04463c7cc28e2a3ee1baef92ddece5658cc88ef165c00333d930");
        std::copy(first.begin(), first.end(), p.begin() + 1024);
        std::copy(second.begin(), second.end(), p.begin() + 2080);
        return p;
    }

    // Page 0 of a table block on a socket without bad blocks in the first 4096 blocks'
    // pieces: FF x 1024 and the blank piece's code, twice.
    Bytes CleanTablePage() const
    {
        Bytes p(PageBytes(), 0xFF);
        std::copy(kBlankCode.begin(), kBlankCode.end(), p.begin() + 1024);
        std::copy(kBlankCode.begin(), kBlankCode.end(), p.begin() + 2080);
        return p;
    }
    // Pass a null page0 when the table has entries, since CleanTablePage does not describe it; the
    // caller then checks the bytes it cares about.
    void ExpectTableBlock(int socket, u32 block, bool mirror, const Bytes* page0)
    {
        SCOPED_TRACE(testing::Message() << "socket " << socket << " table block " << block);
        if (page0)
            ExpectPage(socket, block, 0, *page0);
        const Bytes blank(PageBytes(), 0xFF);
        // With 64 pages this samples pages 1, 21, 41 and 61 and stops before the signature page.
        for (u32 p = 1; p + 1 < Geometry().pagesPerBlock; p += 20)
            ExpectPage(socket, block, p, blank);
        ExpectPage(socket, block, Geometry().pagesPerBlock - 1, SignaturePage(mirror));
    }
};

TEST_F(StSkipBbtJobTest, MainAndMirrorInTheTwoHighestGoodBlocks)
{
    // One run covers three situations: socket 1 is clean, socket 2 has lost the highest block, and
    // socket 3 has a bad block within the data.
    BadBlocks(2, {1023});
    BadBlocks(3, {1});
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed());
    const Bytes clean = CleanTablePage();
    // a clean socket: main in 1023 (image block 1005), mirror in 1022 (image block 1004)
    ExpectTableBlock(1, 1023, false, &clean);
    ExpectTableBlock(1, 1022, true, &clean);
    ExpectLayout(1, {0, 1, 2, 3});
    const Bytes page0 = Device(1).PageGet(1023, 0);
    EXPECT_EQ(Bytes(page0.begin() + 1024, page0.begin() + 1028), (Bytes{0x4e, 0x58, 0x0c, 0x7d}));
    EXPECT_EQ(Bytes(page0.begin() + 1053, page0.begin() + 1056), (Bytes{0x33, 0xd9, 0x00}));
    // 1023 bad: main in 1022, mirror in 1021, the table naming 1023
    ExpectTableBlock(2, 1022, false, nullptr);
    ExpectTableBlock(2, 1021, true, nullptr);
    // Each block takes two bits, lowest first, and they are cleared when it is bad. Block 1023 is
    // in byte 1023 / 4 = 255 at bits 6 and 7, so FF becomes 3F.
    EXPECT_EQ(Device(2).PageGet(1022, 0)[255], 0x3F);
    EXPECT_EQ(Device(2).PageGet(1022, 0), Device(2).PageGet(1021, 0));
    ExpectLayout(2, {0, 1, 2, 3});
    // 1 bad: the data skip it, the table names it
    ExpectLayout(3, {0, kBad, 1, 2, 3});
    // Block 1 uses bits 2 and 3 of byte 0, so FF becomes F3.
    EXPECT_EQ(Device(3).PageGet(1023, 0)[0], 0xF3);
    EXPECT_TRUE(Logged(r, "PreProgram (BB-table) Block # 1023 "));
}

TEST_F(StSkipBbtJobTest, ThreeBadBlocksAmongTheLastFourFailTheSocket)
{
    // Socket 4 keeps just 1021 of the last four blocks, one short of the two that main and mirror
    // need. Socket 1 keeps 1020 and 1023 and passes.
    BadBlocks(4, {1020, 1022, 1023});
    BadBlocks(1, {1021, 1022});
    const SimJobResult& r = Run();
    EXPECT_FALSE(r.Passed());
    EXPECT_TRUE(r.sockets[3].failed);
    EXPECT_FALSE(r.sockets[0].failed);
    EXPECT_TRUE(Logged(r, "Can't find the block for bad block table in the last 4 blocks on SKT 4. "));
}

TEST_F(StSkipBbtJobTest, ReprogrammedDevicesGiveTheirTable)
{
    SetImage(PatternImage(8));
    Select({{0, 7}});
    Bytes table(1, 0x3F); // block 7: byte 1, bits 6 and 7
    for (int s = 1; s <= 4; ++s) {
        DeviceBytes(s, 1023, 63, 0, {'B', 'b', 't', '0', 0x01, 0xFF});
        // The table byte is loaded without any code bytes, and the table is still expected to be
        // used.
        DeviceBytes(s, 1023, 0, 1, table);
    }
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed());
    EXPECT_EQ(Count(r.debugText, kTableUsed), 2u);
    // Block 7 appears as erased and not as marked bad, because the device has no factory mark
    // there; the table alone makes the data skip to block 8.
    for (int s = 1; s <= 4; ++s)
        ExpectLayout(s, {0, 1, 2, 3, 4, 5, 6, kErased, 7});
    EXPECT_EQ(Device(2).PageGet(1023, 0)[1], 0x3F);
}

TEST_F(StSkipBbtJobTest, MixedGangFailsTheReprogrammedSockets)
{
    // Socket 2 alone carries a signature, here in 1022, so the gang holds both new and previously
    // programmed devices.
    DeviceBytes(2, 1022, 63, 0, {'B', 'b', 't', '0', 0x01, 0xFF});
    const SimJobResult& r = Run();
    EXPECT_FALSE(r.Passed());
    bool program = false;
    // Looks through all failures, as the expected one need not be the first.
    for (const SimJobFailure& f : r.failures)
        program = program || (f.failure.op == static_cast<DEV_OP_E>(3) && f.failure.value == 1 &&
                              f.failure.address == 0);
    EXPECT_TRUE(program);
    EXPECT_TRUE(Logged(r, "BYTE 4 will to disable re-program ones"));
    EXPECT_TRUE(r.sockets[1].failed);
    EXPECT_FALSE(r.sockets[0].failed);
    // the new sockets are scanned and programmed
    ExpectTableBlock(1, 1023, false, nullptr);
}

TEST_F(StSkipBbtJobTest, LargeDeviceTableReadFromTheReLaidPieces)
{
    UseDevice(JobDevice::Make(8192, 16));
    SetImage(PatternImage(1));
    Select({{0, 0}});
    // block 5000: table byte 1250, in the second piece at 1250 + 32; byte 1030 lies in
    // the first piece's code and holds no entries
    for (int s = 1; s <= 4; ++s) {
        DeviceBytes(s, 8191, 15, 0, {'B', 'b', 't', '0', 0x01, 0xFF});
        // Block 5000 is the first of the four in its byte, so bits 0 and 1 are cleared.
        DeviceBytes(s, 8191, 0, 1282, {0xFC});
        // If the code area were read as table data, this zero would declare blocks 4120 to 4123
        // bad (1030 x 4 onwards).
        DeviceBytes(s, 8191, 0, 1030, {0x00});
    }
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed());
    EXPECT_EQ(Count(r.debugText, kTableUsed), 2u);
    const Bytes written = Device(1).PageGet(8191, 0);
    EXPECT_EQ(written[1282], 0xFC);
    // The true place of table byte 1030 is 1062, after the first code. It stays FF, so the loaded
    // zero was not taken for entries.
    EXPECT_EQ(written[1030 + 32], 0xFF);
}

TEST_F(StSkipBbtJobTest, DataReachingTheMirrorFailsTheSocket)
{
    // 64 blocks of four pages: data image blocks 0..43, mirror 44, main 45
    UseDevice(JobDevice::Make(64, 4));
    SetImage(PatternImage(44));
    Select({{43, 43}});
    struct Case {
        u32 bad;
        bool fails;
    } cases[] = {{18, false}, {19, true}, {20, true}};
    // With blocks 1 to n bad, image block 43 lands in 43 + n. The mirror is in 62 and the main
    // table in 63, so 18 ends at 61 and fits, 19 hits the mirror and 20 hits the main table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad);
        Blocks bad;
        for (u32 b = 1; b <= c.bad; ++b)
            bad.push_back(b);
        BadBlocks(3, bad);
        const SimJobResult& r = Run();
        EXPECT_EQ(r.Passed(), !c.fails);
        EXPECT_EQ(r.sockets[2].failed, c.fails);
        EXPECT_EQ(Logged(r, "Bad block table blocks taken by data on SKT 3 "), c.fails);
        if (!c.fails)
            ExpectPage(3, 43 + c.bad, 1, ImagePage(43, 1));
    }
}

TEST_F(StSkipBbtJobTest, SixteenBitPagesExchangedAndReadBack)
{
    UseDevice(JobDevice::Make(kBlocks, 64, 1024, 32, 16));
    for (int s = 1; s <= 4; ++s)
        BadBlocks(s, {2});
    ASSERT_TRUE(Run().Passed());
    const Bytes sig = Device(1).PageGet(1023, 63), table = Device(1).PageGet(1023, 0);
    // The two bytes of each 16-bit word are exchanged: "Bbt0" is stored as "bB0t", and the 01 FF
    // after it as FF 01.
    EXPECT_EQ(Bytes(sig.begin(), sig.begin() + 8), (Bytes{'b', 'B', '0', 't', 0xFF, 0x01, 0xFF, 0xFF}));
    EXPECT_EQ(table[1], 0xCF); // byte 0 of the table (block 2 bad) exchanged into byte 1
    for (int s = 1; s <= 4; ++s) {
        // With the marks gone, block 2 can be skipped only because of the table, which must be
        // exchanged back on reading.
        BadBlocks(s, {});
        DeviceBytes(s, 1023, 63, 0, sig);
        DeviceBytes(s, 1023, 0, 0, table);
    }
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed());
    EXPECT_EQ(Count(r.debugText, kTableUsed), 2u);
    for (int s = 1; s <= 4; ++s)
        ExpectLayout(s, {0, 1, kErased, 2, 3});
}

} // namespace
