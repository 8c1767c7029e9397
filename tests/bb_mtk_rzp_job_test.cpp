// The MediaTek RZP schemes (178 and its V306 form 185) end to end: a job with known bad
// blocks per socket and a known image, then the boot header, FOTA pages, block tables,
// extended header, FS pattern and mapping-table pages with their spare codes on each
// device; and the second-version spare codes against their bit-by-bit definition.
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
void Le16(Bytes& b, size_t at, u32 v)
{
    b[at] = static_cast<u8>(v);
    b[at + 1] = static_cast<u8>(v >> 8);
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

// ---- the codes, bit by bit from their definition ----------------------------------------------

u32 Par(u32 v) { return static_cast<u32>(__builtin_popcount(v) & 1); }

// P(k, v): XOR of the parities of the bytes whose index has bit k equal to v; c: XOR of
// all bytes.
struct RefParity {
    RefParity(const u8* d, u32 n)
    {
        for (u32 i = 0; i < n; ++i) {
            c ^= d[i];
            for (int k = 0; k < 8; ++k)
                P[k][(i >> k) & 1] ^= Par(d[i]);
        }
    }
    u32 C(int m) const { return (c >> m) & 1; }
    u32 P[8][2] = {};
    u32 c = 0;
};

void RefEcc256(const u8* d, u8 out[3])
{
    const RefParity r(d, 256);
    u32 b0 = 0, b1 = 0, b2 = 0;
    for (int k = 1; k <= 7; ++k)
        b0 |= (r.P[k][0] ^ 1) << (k - 1);
    b1 |= (r.P[5][1] ^ 1) | (r.P[6][1] ^ 1) << 1 | (r.P[7][1] ^ 1) << 2;
    b1 |= (r.C(0) ^ r.C(2) ^ r.C(4) ^ r.C(6) ^ 1) << 4;
    b1 |= (r.C(0) ^ r.C(1) ^ r.C(4) ^ r.C(5) ^ 1) << 5;
    b1 |= (r.C(0) ^ r.C(1) ^ r.C(2) ^ r.C(3) ^ 1) << 6;
    b1 |= (r.P[0][0] ^ 1) << 7;
    b2 |= (r.C(1) ^ r.C(3) ^ r.C(5) ^ r.C(7) ^ 1);
    b2 |= (r.C(2) ^ r.C(3) ^ r.C(6) ^ r.C(7) ^ 1) << 1;
    b2 |= (r.C(4) ^ r.C(5) ^ r.C(6) ^ r.C(7) ^ 1) << 2;
    for (int k = 0; k <= 4; ++k)
        b2 |= (r.P[k][1] ^ 1) << (3 + k);
    out[0] = static_cast<u8>(b0);
    out[1] = static_cast<u8>(b1);
    out[2] = static_cast<u8>(b2);
}

void RefEcc8(const u8* d, u8 out[2])
{
    const RefParity r(d, 8);
    const u32 all = Par(r.c);
    u32 b0 = (r.C(0) ^ r.C(2) ^ r.C(4) ^ r.C(6) ^ 1) | (r.C(0) ^ r.C(1) ^ r.C(4) ^ r.C(5) ^ 1) << 1 |
             (r.C(0) ^ r.C(1) ^ r.C(2) ^ r.C(3) ^ 1) << 2;
    b0 |= (r.P[0][0] ^ 1) << 3 | (r.P[1][0] ^ 1) << 4 | (r.P[2][0] ^ 1) << 5 | (all ^ 1) << 6;
    u32 b1 = (r.C(1) ^ r.C(3) ^ r.C(5) ^ r.C(7) ^ 1) | (r.C(2) ^ r.C(3) ^ r.C(6) ^ r.C(7) ^ 1) << 1 |
             (r.C(4) ^ r.C(5) ^ r.C(6) ^ r.C(7) ^ 1) << 2;
    b1 |= (r.P[0][1] ^ 1) << 3 | (r.P[1][1] ^ 1) << 4 | (r.P[2][1] ^ 1) << 5 | 1u << 6;
    out[0] = static_cast<u8>(b0);
    out[1] = static_cast<u8>(b1);
}

// The second-version spare of a page (main then spare bytes).
void RefSpareV2(Bytes& page, u32 main, bool fs)
{
    const u32 sectors = main == 2048 ? 4 : 1;
    for (u32 j = 0; j < sectors; ++j) {
        u8* s = &page[main + 16 * j];
        RefEcc256(&page[512 * j], s + 8);
        RefEcc256(&page[512 * j + 256], s + 11);
        if (fs)
            RefEcc8(s, s + 14);
    }
}

TEST(MtkEcc2, ErasedDataGivesTheFixedCodes)
{
    const Bytes ff(256, 0xFF);
    u8 a[3], b[2];
    make_ecc_256_ECC2(ff.data(), a);
    make_ecc_8_ECC2(ff.data(), b);
    EXPECT_EQ(Bytes(a, a + 3), Seq({0x7F, 0xF7, 0xFF}));
    EXPECT_EQ(Bytes(b, b + 2), Seq({0x7F, 0x7F}));
}

// Single bits at every position and a spread of patterns, against the definition.
TEST(MtkEcc2, CodesFollowTheirParities)
{
    std::vector<Bytes> inputs;
    for (u32 bit = 0; bit < 256 * 8; bit += 7) {
        Bytes d(256, 0);
        d[bit / 8] = static_cast<u8>(1u << (bit % 8));
        inputs.push_back(d);
    }
    for (u32 seed = 1; seed < 40; ++seed) {
        Bytes d(256);
        for (u32 i = 0; i < 256; ++i)
            d[i] = static_cast<u8>(seed * 131 + i * i * 7 + (i >> 3) * seed);
        inputs.push_back(d);
    }
    for (const Bytes& d : inputs) {
        u8 got[3], want[3], got8[2], want8[2];
        make_ecc_256_ECC2(d.data(), got);
        RefEcc256(d.data(), want);
        ASSERT_EQ(Bytes(got, got + 3), Bytes(want, want + 3));
        make_ecc_8_ECC2(d.data() + 16, got8);
        RefEcc8(d.data() + 16, want8);
        ASSERT_EQ(Bytes(got8, got8 + 2), Bytes(want8, want8 + 2));
    }
}

// ---- the job ------------------------------------------------------------------------------

struct RzpPart {
    s32 start, size, attr, maxBlks;
};

class RzpJob : public JobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        Job().replyTimeoutMs = 60000;
    }
    void Geo(u32 blocks, u32 pages, u32 maxBad = 40, u32 main = 2048, u32 spare = 64, u32 bus = 8)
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
    // Scheme, the four common options and the partitions ("MTK Partition 0 ..." first).
    void Rzp(u32 scheme, u32 fmd, u32 ecc, u32 mode, u32 mapOffset, const std::vector<RzpPart>& parts)
    {
        Scheme(scheme);
        Option("FMD Version", static_cast<s32>(fmd));
        Option("ECC Version", static_cast<s32>(ecc));
        Option("Feature set", static_cast<s32>(mode));
        Option("Map Table Offset", static_cast<s32>(mapOffset));
        Option("Max Partitions", static_cast<s32>(parts.size()));
        for (u32 i = 0; i < parts.size(); ++i) {
            const std::string base = "MTK Partition " + std::to_string(i) + " ";
            Option(base + "Start", parts[i].start);
            Option(base + "Size", parts[i].size);
            Option(base + "Attribute", parts[i].attr);
            Option(base + "Max Blks", parts[i].maxBlks);
        }
    }
    void NoFs() { Option("FielSystem Start Block", -1); }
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
    void ExpectError(const std::string& phase, const std::string& message)
    {
        const SimJobResult& r = LastJob().Result();
        EXPECT_FALSE(r.Passed());
        ASSERT_EQ(r.errors.size(), 1u) << Log();
        EXPECT_EQ(r.PhaseName(r.errors[0].op), phase);
        EXPECT_EQ(r.errors[0].report.code, 553u);
        EXPECT_EQ(r.errors[0].report.message, message);
        for (int socket = 1; socket <= 4; ++socket)
            EXPECT_EQ(r.sockets[socket - 1].stats.pagePrograms, 0u) << socket;
    }
    Bytes& Img() { return m_img; }
    size_t At(u32 block, u32 page, u32 byte = 0) const
    {
        return static_cast<size_t>(block) * BlockBytes() + static_cast<size_t>(page) * PageBytes() + byte;
    }
    void ErasePage(u32 block, u32 page) { std::fill_n(m_img.begin() + At(block, page), MainBytes(), 0xFF); }
    void PutImage() { SetImage(m_img); }
    // The image page with `patch` applied and the spare form: the normal (fs false) or FS
    // form of the second version, or of the first with `value`.
    Bytes Page(u32 img, u32 page, const std::vector<std::pair<u32, Bytes>>& patch, u32 ecc = 2, bool fs = false,
               u32 value = 0, const Bytes* base = nullptr)
    {
        Bytes p = base ? *base : ImagePage(img, page);
        for (const auto& [at, bytes] : patch)
            std::copy(bytes.begin(), bytes.end(), p.begin() + at);
        if (ecc == 2)
            RefSpareV2(p, MainBytes(), fs);
        else
            SetSpareAreaValues(p.data(), p.data() + MainBytes(), fs, value, MainBytes(), PageBytes() - MainBytes());
        return p;
    }
    Bytes Words(const std::vector<u32>& v)
    {
        Bytes b(4 * v.size());
        for (size_t i = 0; i < v.size(); ++i)
            Le32(b, 4 * i, v[i]);
        return b;
    }
    Bytes Halves(const std::vector<u32>& v)
    {
        Bytes b(2 * v.size());
        for (size_t i = 0; i < v.size(); ++i)
            Le16(b, 2 * i, v[i]);
        return b;
    }
    std::vector<std::pair<u32, Bytes>> BootPatch(const std::vector<u32>& phys)
    {
        std::vector<std::pair<u32, Bytes>> patch;
        for (u32 r = 0; r < 8; ++r)
            patch.push_back({64 * r + 50, Halves(phys)});
        return patch;
    }

    // The space page over image page `img`/`page`: count, the entries (first, last, end)
    // from byte 8 with 16 bytes `insert` before the 11th, zeros to 267, the checksum.
    Bytes SpacePage(u32 img, u32 page, u32 count, const std::vector<std::vector<u32>>& entries, const Bytes& insert)
    {
        Bytes space = ImagePage(img, page);
        Le32(space, 4, count);
        for (u32 m = 0; m < 14; ++m)
            for (u32 k = 0; k < 3; ++k)
                Le32(space, 8 + 12 * m + (m >= 10 ? 16 : 0) + 4 * k, m < entries.size() ? entries[m][k] : 0);
        std::copy(insert.begin(), insert.end(), space.begin() + 128);
        std::fill_n(space.begin() + 192, 76, 0);
        u32 sum = 0;
        for (u32 w = 0; w < 67; ++w)
            sum += GetLe32(space, 4 * w);
        Le32(space, 268, sum);
        RefSpareV2(space, MainBytes(), false);
        return space;
    }

    // Mode 1 with an FMD 5.0 FS partition on 256 blocks of 4 pages: code partitions 0 .. 3,
    // the FS disk 6 .. 13 with one region (leading block 6, mapping table at 7, data 8 ..
    // 13, list entries k = block 100 + k of group k & 1, reserve from entry 6) and the
    // block table in image block 20 (entry i = block i).
    void Fmd5Format3(u32 exAddr)
    {
        Geo(256, 4, 16);
        Rzp(178, 0x500, 2, 1, 20 * 4 * 2048, {{0, 2, 0, 0}, {2, 2, 0, 0}, {4, 1, 0, 0}, {5, 1, 1, 0}, {6, 8, 4, 0}});
        Option("Ex-Header Block", 2 | 3 << 16);
        Option("Ex-Header Addr", static_cast<s32>(exAddr));
        m_img = PatternImage(21);
        for (u32 i = 0; i < 40; ++i)
            Le32(m_img, At(20, 0, 4 + 4 * i), i);
        const u32 rec[8] = {1, 2, 12, 6, 0, 6, 0, 64};
        for (u32 i = 0; i < 8; ++i)
            Le32(m_img, At(6, 0, 4 * i), rec[i]);
        for (u32 k = 0; k < 12; ++k)
            Le32(m_img, At(6, 0, 48 + 4 * k), (100 + k) << 8 | (k & 1));
    }

    Bytes m_img;
};

// Mode 3, FMD 4.x, no FS, ECC version 2 on the module's own device: four partitions,
// socket 1 with bad block 2.
TEST_F(RzpJob, RowLayoutWritesBootHeaderListPageAndBlockTable)
{
    Rzp(178, 0x400, 2, 3, 0, {{0, 4, 0, 0}, {4, 4, 2, 0}, {8, 4, 1, 0}, {12, 4, 0, 0}});
    NoFs();
    BadBlocks(1, {2});
    m_img = PatternImage(16);
    ErasePage(4, 63);
    ErasePage(8, 0);
    PutImage();
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed()) << Log();

    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE(socket);
        const bool bad = socket == 1;
        auto phys = [&](u32 b) { return bad && b >= 2 ? b + 1 : b; };
        // Boot header: phys(1..3), zero from partition 1 on.
        const Bytes boot = Device(socket).PageGet(0, 0);
        for (u32 rec = 0; rec < 8; ++rec)
            EXPECT_EQ(Bytes(boot.begin() + 64 * rec + 50, boot.begin() + 64 * rec + 62),
                      bad ? Seq({1, 0, 3, 0, 4, 0, 0, 0, 0, 0, 0, 0}) : Seq({1, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
        ExpectPage(socket, 0, 0, Page(0, 0, BootPatch({phys(1), phys(2), phys(3), 0, 0, 0})));
        // List page on the last page of partition 1's first block.
        const Bytes list = Device(socket).PageGet(phys(4), 63);
        if (bad) {
            EXPECT_EQ(Bytes(list.begin() + 8, list.begin() + 32),
                      Seq({5, 0, 0, 0, 'R', 'E', 'S', 'B', 9, 0, 0, 0, 'E', 'N', 'F', 'B', 0x0D, 0, 0, 0, 0xFF,
                           0xFF, 0xFF, 0xFF}));
            EXPECT_EQ(Bytes(list.begin() + 2048 + 8, list.begin() + 2048 + 11), Seq({0x0D, 0xA7, 0x25}));
        }
        for (u32 e = 3; e < 10; ++e)
            EXPECT_EQ(Bytes(list.begin() + 8 + 8 * e, list.begin() + 16 + 8 * e),
                      Seq({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(Bytes(list.begin() + 88, list.begin() + 92), Seq({3, 0, 0, 0}));
        std::vector<std::pair<u32, Bytes>> patch = {{8, Words({phys(4)})}, {12, Seq({'R', 'E', 'S', 'B'})},
                                                    {16, Words({phys(8)})}, {20, Seq({'E', 'N', 'F', 'B'})},
                                                    {24, Words({phys(12)})}, {88, Words({3})}};
        for (u32 e = 3; e < 10; ++e)
            patch.push_back({8 + 8 * e, Words({0})});
        ExpectPage(socket, phys(4), 63, Page(4, 63, patch));
        for (u32 e = 3; e < 10; ++e)
            EXPECT_EQ(GetLe32(list, 8 + 8 * e), 0u);
        // Block table of partition 2: phys(9 .. 12); the next page has none.
        const Bytes table = Device(socket).PageGet(phys(8), 0);
        if (bad) {
            EXPECT_EQ(Bytes(table.begin(), table.begin() + 16),
                      Seq({0x0A, 0, 0, 0, 0x0B, 0, 0, 0, 0x0C, 0, 0, 0, 0x0D, 0, 0, 0}));
            EXPECT_EQ(Bytes(table.begin() + 2048 + 8, table.begin() + 2048 + 11), Seq({0x7B, 0xF7, 0xBF}));
        }
        ExpectPage(socket, phys(8), 0, Page(8, 0, {{0, Words({phys(9), phys(10), phys(11), phys(12)})}}));
        ExpectPage(socket, phys(8), 1, ImagePage(8, 1));
        // Every other page is the image's.
        for (u32 b = 0; b < 16; ++b)
            for (u32 p = 0; p < 64; ++p)
                if (!(b == 0 && p == 0) && !(b == 4 && p == 63) && !(b == 8 && p == 0)) {
                    ASSERT_TRUE(PageIs(socket, phys(b), p, ImagePage(b, p))) << b << " " << p; }
    }
}

// Mode 2: list-header, space and list pages in partition 1's first block; a partition
// after one with reserved blocks starts behind them; block tables from partition 3 on.
TEST_F(RzpJob, FotaPagesInPartitionOne)
{
    Geo(64, 4);
    Rzp(178, 0x400, 2, 2, 0, {{0, 2, 0, 0}, {2, 2, 0, 0}, {4, 3, 1, 0}, {7, 2, 2, 4}, {9, 2, 1, 0}});
    NoFs();
    BadBlocks(1, {2, 12});
    m_img = PatternImage(11);
    PutImage();
    ASSERT_TRUE(Run().Passed()) << Log();
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE(socket);
        const bool bad = socket == 1;
        // Skip-placed up to partition 3, then partition 3 behind partition 2, partition 4
        // behind partition 3's four reserved blocks.
        const std::vector<u32> map = bad ? std::vector<u32>{0, 1, 3, 4, 5, 6, 7, 8, 9, 13, 14}
                                         : std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12};
        // List header: only the signature; the spare stays the image's.
        Bytes header = ImagePage(2, 0);
        std::memcpy(header.data(), "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
        ExpectPage(socket, map[2], 0, header);
        // Space page: partitions 2 .. 4, then 16 bytes 0xFF before the 11th entry.
        const Bytes space = SpacePage(2, 1, 3,
                                      {{map[4], map[6], map[6]}, {map[7], map[8], map[7] + 3}, {map[9], map[10], map[10]}},
                                      Bytes(16, 0xFF));
        ExpectPage(socket, map[2], 1, space);
        // The checksum takes the image's bytes 0..3 as they stand.
        EXPECT_NE(GetLe32(space, 0), 0u);
        // List page from partition 2.
        ExpectPage(socket, map[2], 2,
                   Page(2, 2, {{8, Words({map[4]})}, {12, Seq({'E', 'N', 'F', 'B'})}, {16, Words({map[7]})},
                               {20, Seq({'R', 'E', 'S', 'B'})}, {24, Words({map[9]})}, {28, Seq({'E', 'N', 'F', 'B'})},
                               {32, Words({0})}, {40, Words({0})}, {48, Words({0})}, {56, Words({0})}, {64, Words({0})},
                               {72, Words({0})}, {80, Words({0})}, {88, Words({3})}}));
        // No table in partition 2 (before 3); partition 4's holds phys(10) and phys(11),
        // the latter unmapped.
        ExpectPage(socket, map[4], 0, ImagePage(4, 0));
        ExpectPage(socket, map[9], 0, Page(9, 0, {{0, Words({map[10], 0xFFFFFFFF})}}));
        for (u32 b = 0; b < 11; ++b)
            for (u32 p = 0; p < 4; ++p)
                if (!(b == 0 && p == 0) && !(b == 2 && p <= 2) && !(b == 9 && p == 0)) {
                    ASSERT_TRUE(PageIs(socket, map[b], p, ImagePage(b, p))) << b << " " << p; }
    }
}

struct PageSizeCase {
    std::string name;
    u32 main, spare;
};

class RzpPageSize : public RzpJob, public ::testing::WithParamInterface<PageSizeCase>
{
};

// Pages of 512 and 4096 main bytes carry one sector's code at spare 8; the rest of the
// spare stays the image's.
TEST_P(RzpPageSize, OneSectorSpareLayout)
{
    const PageSizeCase& c = GetParam();
    Geo(32, 4, 8, c.main, c.spare);
    Rzp(178, 0x400, 2, 3, 0, {{0, 2, 0, 0}, {2, 2, 0, 0}, {4, 3, 1, 0}, {7, 1, 0, 0}});
    NoFs();
    BadBlocks(2, {5});
    m_img = PatternImage(8);
    for (u32 i = 14; i < c.spare; ++i) // past the bad-block mark and the code
        m_img[At(4, 0, c.main + i)] = static_cast<u8>(0x30 + i);
    PutImage();
    ASSERT_TRUE(Run().Passed()) << Log();
    for (int socket = 1; socket <= 4; ++socket) {
        const bool bad = socket == 2;
        auto phys = [&](u32 b) { return bad && b >= 5 ? b + 1 : b; };
        Bytes want = ImagePage(4, 0);
        Le32(want, 0, phys(5));
        Le32(want, 4, phys(6));
        Le32(want, 8, phys(7));
        RefEcc256(&want[0], &want[c.main + 8]);
        RefEcc256(&want[256], &want[c.main + 11]);
        ExpectPage(socket, phys(4), 0, want);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RzpPageSize,
                         ::testing::Values(PageSizeCase{"Main512", 512, 16}, PageSizeCase{"Main4096", 4096, 128}),
                         CaseName());

void SwapPairs(Bytes& b)
{
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        std::swap(b[i], b[i + 1]);
}

// On a 16-bit bus the page is built in image byte order: pairs exchanged, fields and
// spare code written, pairs exchanged back.
TEST_F(RzpJob, SixteenBitBusBuildsInImageByteOrder)
{
    Geo(32, 4, 8, 2048, 64, 16);
    Rzp(178, 0x400, 2, 3, 0, {{0, 2, 0, 0}, {2, 2, 0, 0}, {4, 3, 1, 0}, {7, 1, 0, 0}});
    NoFs();
    BadBlocks(3, {5});
    m_img = PatternImage(8);
    PutImage();
    ASSERT_TRUE(Run().Passed()) << Log();
    for (int socket = 1; socket <= 4; ++socket) {
        const bool bad = socket == 3;
        auto phys = [&](u32 b) { return bad && b >= 5 ? b + 1 : b; };
        Bytes want = ImagePage(4, 0);
        SwapPairs(want);
        Le32(want, 0, phys(5));
        Le32(want, 4, phys(6));
        Le32(want, 8, phys(7));
        RefSpareV2(want, 2048, false);
        SwapPairs(want);
        ExpectPage(socket, phys(4), 0, want);
    }
}

// FMD 4.x FS area of three regions behind the code row: logical blocks by the image's
// table, a pattern block per region (also the one without data), bad + 12 in each.
TEST_F(RzpJob, Fmd4FsRegionsWithPatternPages)
{
    Geo(1024, 4, 40);
    // Code 0 .. 11; FS logical blocks from image block 12, 300 of them; pattern blocks
    // 312 .. 314 from the page before the map table (image block 315 page 0).
    const u32 mapOffset = 315 * 4 * 2112 + 2112;
    Rzp(178, 0x400, 1, 3, mapOffset, {{0, 4, 0, 0}, {4, 4, 0, 0}, {8, 4, 0, 0}});
    Option("FielSystem Start Block", 12);
    Option("FielSystem Start Physical Block", 16);
    Option("FileSystem Physical number of Blocks", 768);
    BadBlocks(1, {2, 20, 300});
    m_img = PatternImage(316);
    Le32(m_img, mapOffset, 300);
    for (u32 i = 0; i < 300; ++i)
        Le32(m_img, mapOffset + 4 + 4 * i, i);
    PutImage();
    ASSERT_TRUE(Run().Passed()) << Log();
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE(socket);
        const bool bad = socket == 1;
        for (u32 b = 0; b < 12; ++b)
            ASSERT_TRUE(PageIs(socket, bad && b >= 2 ? b + 1 : b, 1, ImagePage(b, 1))) << b;
        // Region 0 (16 .. 271) holds positions below 244 - bad, region 1 the rest.
        const u32 inRegion0 = bad ? 243 : 244;
        for (u32 i = 0; i < 300; i += 13) {
            u32 dev;
            if (i < inRegion0) {
                const u32 n = i + 1;
                dev = 16 + n + (bad && 16 + n >= 20 ? 1 : 0);
            } else {
                const u32 n = i - inRegion0 + 1;
                dev = 272 + n + (bad && 272 + n >= 300 ? 1 : 0);
            }
            ASSERT_TRUE(PageIs(socket, dev, 2, ImagePage(12 + i, 2))) << i;
        }
        const Bytes pattern = ImagePage(315, 0);
        for (u32 k = 0; k < 3; ++k) {
            const u32 value = (bad && k < 2 ? 1 : 0) + 12;
            const u32 dev = 16 + 256 * k;
            ExpectPage(socket, dev, 0, Page(312 + k, 0, {{64, Words({value})}, {320, Words({value})}}, 1, true, value,
                                            &pattern));
            ExpectPage(socket, dev, 1, ImagePage(312 + k, 1));
        }
    }
}

// One region offers 244 positions: 240 logical blocks leave room for four bad blocks.
TEST_F(RzpJob, Fmd4FsAreaFailsTheSocketWithTooManyBadBlocks)
{
    Geo(512, 2, 40);
    const u32 mapOffset = 300 * 2 * 2112 + 2112;
    Rzp(178, 0x400, 2, 3, mapOffset, {{0, 2, 0, 0}, {2, 2, 0, 0}});
    Option("FielSystem Start Block", 4);
    Option("FielSystem Start Physical Block", 8);
    Option("FileSystem Physical number of Blocks", 256);
    BadBlocks(3, {9, 10, 11, 12, 13});
    BadBlocks(2, {9, 10, 11, 12});
    m_img = PatternImage(301);
    Le32(m_img, mapOffset, 240);
    for (u32 i = 0; i < 240; ++i)
        Le32(m_img, mapOffset + 4 + 4 * i, i);
    PutImage();
    const SimJobResult& r = Run();
    EXPECT_TRUE(r.errors.empty()) << Log();
    EXPECT_EQ(FailedSockets(), std::vector<int>{3}) << Log();
    EXPECT_TRUE(Logged("Found too many bad blocks in FS area: 5, on DUT3, max allowed is 4 ")) << Log();
    EXPECT_EQ(r.sockets[2].stats.pagePrograms, 0u);
    // Socket 2 fits: its last logical block on the region's last good block.
    EXPECT_TRUE(PageIs(2, 8 + 244, 0, ImagePage(4 + 239, 0)));
    EXPECT_TRUE(PageIs(1, 8 + 240, 0, ImagePage(4 + 239, 0)));
}

// Mode 1 with an FMD 5.0 FS partition (Fmd5Format3): code partitions 1 .. 3 from the
// image's block table, the FOTA pages in partition 2, the extended header over a page
// end, its XOR in the boot header, and a bad data block on its group's next reserve.
TEST_F(RzpJob, Format3WithFmd5RegionAndExtendedHeader)
{
    const u32 exAddr = 2048 - 64;
    Fmd5Format3(exAddr);
    BadBlocks(1, {101});
    BadBlocks(2, {1});
    PutImage();
    ASSERT_TRUE(Run().Passed()) << Log();

    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE(socket);
        const bool s2 = socket == 2, s1 = socket == 1;
        // Partition 0 skip-placed; 1 .. 3 from the table after partition 0's last block,
        // partition 3 five entries further (it follows the block before partition 3).
        const std::vector<u32> map = s2 ? std::vector<u32>{0, 2, 3, 4, 5, 11} : std::vector<u32>{0, 1, 2, 3, 4, 10};
        for (u32 b = 1; b < 6; ++b)
            if (b != 2 && b != 3 && b != 4) {
                ASSERT_TRUE(PageIs(socket, map[b], 1, ImagePage(b, 1))) << b; }
        // Extended header: bytes 32..39 the table entries of partition 1's blocks, 72
        // the last one.
        Bytes ex(128);
        for (u32 i = 0; i < 64; ++i)
            ex[i] = m_img[At(2, 0, exAddr + i)];
        for (u32 i = 0; i < 64; ++i)
            ex[64 + i] = m_img[At(2, 1, i)];
        Le32(ex, 32, map[2]);
        Le32(ex, 36, map[3]);
        Le32(ex, 72, map[3]);
        for (u32 b : {2u, 3u}) {
            ExpectPage(socket, map[b], 0, Page(b, 0, {{exAddr, Bytes(ex.begin(), ex.begin() + 64)}}));
            ExpectPage(socket, map[b], 1, Page(b, 1, {{0, Bytes(ex.begin() + 64, ex.end())}}));
        }
        // Boot header: phys(1), and bytes 24..27 XOR the header's 32 words.
        u32 x = 0;
        for (u32 w = 0; w < 32; ++w)
            x ^= GetLe32(ex, 4 * w);
        Bytes boot = ImagePage(0, 0);
        for (u32 r = 0; r < 8; ++r) {
            Le16(boot, 64 * r + 50, map[1]);
            for (u32 j = 1; j < 6; ++j)
                Le16(boot, 64 * r + 50 + 2 * j, 0);
            Le32(boot, 64 * r + 24, GetLe32(boot, 64 * r + 24) ^ x);
        }
        RefSpareV2(boot, 2048, false);
        ExpectPage(socket, 0, 0, boot);
        // Space page: one entry (partition 3), list page: partition 3 and the count 2.
        const Bytes space = SpacePage(4, 1, 1, {{map[5], map[5], map[5]}}, Bytes(16, 0xFF));
        ExpectPage(socket, map[4], 1, space);
        std::vector<std::pair<u32, Bytes>> list = {{8, Words({0})}, {16, Words({map[5]})},
                                                   {20, Seq({'E', 'N', 'F', 'B'})}, {88, Words({2})}};
        for (u32 k = 2; k < 10; ++k)
            list.push_back({8 + 8 * k, Words({0})});
        ExpectPage(socket, map[4], 2, Page(4, 2, list));
        // FS region: data j on list entry j, the bad one (socket 1: 101, group 1) on its
        // group's next reserve entry 7 (block 107) with slot q = 6 / 2.
        for (u32 j = 0; j < 6; ++j) {
            const u32 dev = s1 && j == 1 ? 107 : 100 + j;
            ASSERT_TRUE(PageIs(socket, dev, 0, ImagePage(8 + j, 0))) << j;
        }
        // Mapping table on the highest good group-0 entry (110); page 0 only (64 bytes).
        Bytes mt = ImagePage(7, 0);
        if (s1) {
            Le16(mt, 2, 3);
            Le16(mt, 64 - 16 + 2, 4);
        }
        RefSpareV2(mt, 2048, true);
        ExpectPage(socket, 110, 0, mt);
        ExpectPage(socket, 110, 1, ImagePage(7, 1));
        // The leading block is not programmed; image blocks past the FS disk are mapped
        // nowhere and sit out.
        EXPECT_TRUE(Device(socket).BlockErased(6));
        EXPECT_TRUE(Device(socket).BlockErased(255));
    }
}

// A V306 job: a U-Image before the last B-Image partition is counted apart, and its
// blocks go into the space page's inserted bytes.
TEST_F(RzpJob, V306BImageLeavesTheRow)
{
    Geo(64, 4);
    Rzp(185, 0x400, 2, 1, 0,
        {{0, 1, 0, 0}, {1, 1, 0, 0}, {2, 1, 0, 0}, {3, 2, 0, 0}, {5, 2, 0x10, 0}, {7, 1, 0, 0}, {8, 2, 0x80, 0}});
    Option("Ex-Header Block", 1);
    Option("Ex-Header Addr", 0);
    BadBlocks(4, {4});
    m_img = PatternImage(10);
    PutImage();
    ASSERT_TRUE(Run().Passed()) << Log();
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE(socket);
        const bool bad = socket == 4;
        // Mode 1: five good blocks stay free before partition 3 (socket 4: past bad block 4).
        auto phys = [&](u32 b) { return b + 5 + (bad ? 1 : 0); };
        auto code = [&](u32 b) { return b < 3 ? b : phys(b); };
        // Row: partitions 0 .. 5 (the B-Image left out), the U-Image (4) counted apart.
        const Bytes space = Device(socket).PageGet(2, 1);
        EXPECT_EQ(GetLe32(space, 4), 7u - 3 - 1 - 1);
        EXPECT_EQ(GetLe32(space, 8), code(3));
        EXPECT_EQ(GetLe32(space, 12), code(4));
        EXPECT_EQ(GetLe32(space, 20), code(5));
        EXPECT_EQ(GetLe32(space, 32), code(7));
        EXPECT_EQ(GetLe32(space, 44), 0u);
        EXPECT_EQ(GetLe32(space, 128), code(5));
        EXPECT_EQ(GetLe32(space, 132), code(6));
        EXPECT_EQ(Bytes(space.begin() + 136, space.begin() + 144), Bytes(8, 0xFF));
        const Bytes list = Device(socket).PageGet(2, 2);
        EXPECT_EQ(GetLe32(list, 88), 7u - 2 - 1 - 1);
        EXPECT_EQ(GetLe32(list, 16), code(3));
        // The U-Image's entry is passed over: the image's bytes.
        const Bytes image = ImagePage(2, 2);
        EXPECT_EQ(Bytes(list.begin() + 24, list.begin() + 32), Bytes(image.begin() + 24, image.begin() + 32));
        EXPECT_EQ(GetLe32(list, 32), code(7));
        // The extended header, built as its page goes out: partition 1's one block.
        Bytes want = ImagePage(1, 0);
        Le32(want, 32, 1);
        Le32(want, 72, 1);
        RefSpareV2(want, 2048, false);
        EXPECT_TRUE(PageIs(socket, 1, 0, want));
        u32 x = 0;
        for (u32 w = 0; w < 32; ++w)
            x ^= GetLe32(want, 4 * w);
        const Bytes boot = Device(socket).PageGet(0, 0);
        EXPECT_EQ(GetLe32(boot, 64 + 24), GetLe32(ImagePage(0, 0), 64 + 24) ^ x);
    }
}

struct SocketFailure {
    std::string name;
    u32 fmd;
    std::vector<u32> bad; // of socket 3
    std::string line;
};

class RzpSocketFailure : public RzpJob, public ::testing::WithParamInterface<SocketFailure>
{
};

// Layouts one socket cannot take fail that socket only; the others are placed.
TEST_P(RzpSocketFailure, FailsTheSocketWithItsLine)
{
    const SocketFailure& c = GetParam();
    if (c.fmd == 0x500) {
        Fmd5Format3(0);
    } else {
        // Code 0 .. 11 up to the FS area, whose physical blocks start at 12.
        Geo(512, 2, 40);
        const u32 mapOffset = 300 * 2 * 2112 + 2112;
        Rzp(178, 0x400, 2, 3, mapOffset, {{0, 4, 0, 0}, {4, 4, 0, 0}, {8, 4, 0, 0}});
        Option("FielSystem Start Block", 12);
        Option("FielSystem Start Physical Block", 12);
        Option("FileSystem Physical number of Blocks", 256);
        m_img = PatternImage(301);
        Le32(m_img, mapOffset, 10);
        for (u32 i = 0; i < 10; ++i)
            Le32(m_img, mapOffset + 4 + 4 * i, i);
    }
    BadBlocks(3, c.bad);
    PutImage();
    const SimJobResult& r = Run();
    EXPECT_TRUE(r.errors.empty()) << Log();
    EXPECT_EQ(FailedSockets(), std::vector<int>{3}) << Log();
    EXPECT_TRUE(Logged(c.line)) << Log();
    EXPECT_EQ(r.sockets[2].stats.pagePrograms, 0u);
    EXPECT_TRUE(PageIs(4, 1, 1, ImagePage(1, 1)));
    EXPECT_TRUE(PageIs(1, 1, 1, ImagePage(1, 1)));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, RzpSocketFailure,
    ::testing::Values(
        SocketFailure{"ReserveRunsOut", 0x500, {101, 107, 109, 111},
                      "Found too many bad blocks on DUT3, Can not allocate FS remap block "},
        SocketFailure{"NoMappingTableBlock", 0x500, {108, 110},
                      "Found too many bad blocks on DUT3, Can not allocate FS remap block "},
        SocketFailure{"CodeIntoFsArea", 0x400, {3}, "FS Image start after 12, on DUT3, currently 12 "}),
    CaseName());

// Format 3 lays no FMD 4.x FS area: every socket fails.
TEST_F(RzpJob, Format3RefusesAnFmd4FsArea)
{
    Geo(64, 2);
    Rzp(178, 0x400, 2, 1, 2112, {{0, 2, 0, 0}, {2, 2, 0, 0}, {4, 2, 0, 0}, {6, 8, 4, 0}});
    Option("Ex-Header Block", 2);
    Option("Ex-Header Addr", 0);
    SetImage(PatternImage(14));
    Run();
    EXPECT_EQ(FailedSockets(), (std::vector<int>{4, 3, 2, 1})) << Log();
    EXPECT_TRUE(Logged("Format 3 does not use FMD4x ")) << Log();
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_EQ(LastJob().Result().sockets[socket - 1].stats.pagePrograms, 0u);
}

struct Refusal {
    std::string name;
    u32 scheme;
    std::vector<RzpPart> parts;
    std::vector<std::pair<std::string, s32>> options; // over the defaults; value -2 removes
    std::string phase;
    std::string message;
};

class RzpRefusal : public RzpJob, public ::testing::WithParamInterface<Refusal>
{
};

// Job options and image records that would lead the scheme off its tables.
TEST_P(RzpRefusal, RefusesWithItsMessage)
{
    const Refusal& c = GetParam();
    Geo(256, 2, 16);
    const bool fmd5 = std::any_of(c.options.begin(), c.options.end(),
                                  [](const auto& o) { return o.first == "FMD Version" && o.second == 0x500; });
    Rzp(c.scheme, 0x400, 2, 3, 5000, c.parts);
    NoFs();
    for (const auto& [name, value] : c.options) {
        if (value == -2)
            Job().options.erase(name);
        else
            Option(name, value);
    }
    m_img = PatternImage(40);
    Le32(m_img, 5000, 10);
    Le32(m_img, 100, 10);
    if (fmd5) {
        // A region at image block 20: GroupNum 0.
        const u32 rec[8] = {1, 0, 4, 2, 0, 2, 0, 64};
        for (u32 i = 0; i < 8; ++i)
            Le32(m_img, At(20, 0, 4 * i), rec[i]);
    }
    PutImage();
    Run();
    ExpectError(c.phase, c.message);
}

const std::vector<RzpPart> kTwo = {{0, 2, 0, 0}, {2, 2, 0, 0}};

INSTANTIATE_TEST_SUITE_P(
    Options, RzpRefusal,
    ::testing::Values(
        Refusal{"NoPartitions", 178, {}, {}, "initialize", "Image Error: Number of Partitions set to 0."},
        Refusal{"SeventeenPartitions", 178, kTwo, {{"Max Partitions", 17}}, "initialize", "Max Partitions above 16."},
        Refusal{"StartPastDevice", 178, {{0, 2, 0, 0}, {257, 2, 0, 0}}, {}, "initialize",
                "Partition Address exceeds device size."},
        Refusal{"MissingAttribute", 178, kTwo, {{"MTK Partition 1 Attribute", -2}}, "initialize",
                "Missing parameter: MTK Partition 1 Attribute"},
        Refusal{"MissingExHeader", 178, kTwo, {{"Feature set", 1}}, "initialize",
                "Missing parameter: Ex-Header Block"},
        Refusal{"ExHeaderPastImage", 178, kTwo, {{"Feature set", 1}, {"Ex-Header Block", 100}, {"Ex-Header Addr", 0}},
                "initialize", "Ex-Header Block lies past the image."},
        Refusal{"ExHeaderPastItsBlock", 178, kTwo,
                {{"Feature set", 1}, {"Ex-Header Block", 1}, {"Ex-Header Addr", 2 * 2048 - 64}}, "initialize",
                "Ex-Header Addr lies past its block."},
        Refusal{"MapTableInFirstPage", 178, kTwo,
                {{"FielSystem Start Block", 10}, {"FielSystem Start Physical Block", 10},
                 {"FileSystem Physical number of Blocks", 0}, {"Map Table Offset", 100}},
                "initialize", "Map Table Offset below one page."},
        Refusal{"LogicalBlocksPastDevice", 178, kTwo,
                {{"FielSystem Start Block", 10}, {"FielSystem Start Physical Block", 10},
                 {"FileSystem Physical number of Blocks", 0}, {"Map Table Offset", 0}},
                "initialize", "Map Table Offset: logical block count exceeds device size."},
        Refusal{"RegionGroupNumZero", 178, kTwo,
                {{"FMD Version", 0x500}, {"FielSystem Start Block", 20}, {"FielSystem Start Physical Block", 20},
                 {"FileSystem Physical number of Blocks", 256}},
                "initialize", "FS region 0: GroupNum is 0."},
        Refusal{"UImageNotLast", 178, {{0, 2, 0, 0}, {2, 2, 0x10, 0}, {4, 2, 0, 0}},
                {{"Feature set", 1}, {"Ex-Header Block", 0}, {"Ex-Header Addr", 0}}, "initialize",
                "U-Image is not the last code image"},
        Refusal{"BImageNotLast", 185, {{0, 2, 0, 0}, {2, 2, 0x80, 0}, {4, 2, 0, 0}},
                {{"Feature set", 1}, {"Ex-Header Block", 0}, {"Ex-Header Addr", 0}}, "initialize",
                "B-Image is not the last code image"},
        Refusal{"UImageWithoutBImage", 185, {{0, 2, 0, 0}, {2, 2, 0x10, 0}, {4, 2, 0, 0}},
                {{"Feature set", 1}, {"Ex-Header Block", 0}, {"Ex-Header Addr", 0}}, "initialize",
                "U-Image is not the last code image"}),
    CaseName());

} // namespace
