// The two-copy table schemes end to end on a 2048-block device of small blocks: the
// tables in the two highest good blocks of each socket with their codes, the partitions'
// skip layout, the tables read back from devices programmed before, and the refusals.
#include <algorithm>
#include <functional>

#include "case_name.h"
#include "qmp_job_layout.h"

namespace {

using Bytes = std::vector<u8>;
using qmptest::Part;

constexpr u32 kBlocks = 2048;
constexpr s32 kNone = qmptest::kNone;

// The VqBch1k parity of a 1024-byte sector of 0xFF.
const Bytes kEccOfFF = {0x4e, 0x58, 0x0c, 0x7d, 0x69, 0x8f, 0x04, 0x46, 0x3c, 0x7c, 0xc2,
                        0x8e, 0x2a, 0x3e, 0xe1, 0xba, 0xef, 0x92, 0xdd, 0xec, 0xe5, 0x65,
                        0x8c, 0xc8, 0x8e, 0xf1, 0x65, 0xc0, 0x03, 0x33, 0xd9, 0x00};

Bytes Slice(const Bytes& b, size_t from, size_t count)
{
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + count));
}

bool Logged(const SimJobResult& r, const std::string& text)
{
    return std::any_of(r.eventLog.begin(), r.eventLog.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The job's errors, failures and event log, for a failed expectation.
std::string Describe(const SimJobResult& r)
{
    std::string out;
    for (const SimJobError& e : r.errors)
        out += "error " + std::to_string(e.report.code) + " " + e.report.message + "\n";
    for (const SimJobFailure& f : r.failures)
        out += "failure mask " + std::to_string(f.failure.mask) + " address " + std::to_string(f.failure.address) + "\n";
    for (const std::string& line : r.eventLog)
        out += line + "\n";
    return out;
}

bool FailedWith(const SimJobResult& r, int socket, u32 address)
{
    return std::any_of(r.failures.begin(), r.failures.end(), [&](const SimJobFailure& f) {
        return (f.failure.mask & (1u << (4 - socket))) && f.failure.address == address &&
               f.failure.op == static_cast<DEV_OP_E>(6);
    });
}

class VqTableJobTest : public JobTest
{
public:
    // What the case table uses.
    using JobTest::BadBlocks;
    using JobTest::Device;
    using JobTest::ExpectPage;
    using JobTest::ImagePage;
    using JobTest::Option;
    using JobTest::PatternImage;
    using JobTest::Reported;
    using JobTest::SetImage;
    using JobTest::WorkSpace;
    void UseRecords(const JobDevice& d) { UseDevice(d); }

protected:
    void SetUp() override
    {
        JobTest::SetUp();
        Job().replyTimeoutMs = 60000;
    }

    // The scheme over a 2048-block device of `pages` pages of 2048 + 64 bytes; the VQ
    // schemes read the factory marks in spare byte 48.
    void Use(u32 scheme, u32 pages = 4)
    {
        JobDevice d = JobDevice::Make(kBlocks, pages, 2048, 64, 8, 0);
        if (scheme != 319 && scheme != 323)
            d.sim.mark.spareWord = 48;
        UseDevice(d);
        Scheme(scheme);
        if (scheme == 244)
            Option("Hardware ECC", 0);
        // VqBch1k parity covers the spare byte of the mark.
        if (scheme == 272 || scheme == 303)
            Option("Check BB Marker In DataFile", 0);
        if (scheme == 323)
            Option("Spare area size in data file", 12);
        if (scheme != 244)
            Option("bad block detection", 1); // the scheme's own scan style
        Parts({{0, 99, 90}});
        SetImage(PatternImage(kBlocks));
        Select({{0, kBlocks - 1}});
    }

public:
    void Parts(const std::vector<Part>& parts)
    {
        m_parts = parts;
        for (u32 n = 1; n <= 16; ++n) {
            const Part p = n <= parts.size() ? parts[n - 1] : Part{kNone, kNone, 0};
            const std::string base = "QMP Partition " + std::to_string(n) + " ";
            Option(base + "Start", p.start);
            Option(base + "End", p.end);
            Option(base + "Length", p.length);
            Option(base + "Attribute", 0);
        }
    }
    // Socket's layout of blocks 0 .. 99 by the skip inside the partitions.
    void ExpectData(int socket, const std::vector<u32>& bad)
    {
        std::vector<int> layout = qmptest::SkipLayout(kBlocks, m_parts, bad);
        layout.resize(100);
        ExpectLayout(socket, layout);
    }

protected:
    std::vector<Part> m_parts;
};

// ---- the table of end-to-end cases ----------------------------------------------------------

struct VqCase {
    const char* name;
    u32 scheme;
    std::function<void(VqTableJobTest&)> setup;
    std::function<void(VqTableJobTest&, const SimJobResult&)> check;
};


// The 244 header page of copy `copy` with `listed` bad blocks, without its codes.
Bytes Header244(u32 copy, u32 listed)
{
    Bytes page(2112, 0xFF);
    std::fill(page.begin(), page.begin() + 31, 0x00);
    page[0] = 0x42, page[1] = 0x42, page[2] = 0x54;
    page[8] = static_cast<u8>(copy);
    page[13] = 0x02;
    page[16] = static_cast<u8>(listed);
    return page;
}

// The 272 header page (before its page code) and its VqBch1k layout check.
void ExpectV2Header(VqTableJobTest& t, int socket, u32 block, u32 page, u32 copy, u32 listed)
{
    const Bytes got = t.Device(socket).PageGet(block, page);
    Bytes head(64, 0x00);
    head[0] = 0x42, head[1] = 0x42, head[2] = 0x54;
    head[8] = static_cast<u8>(copy);
    head[13] = 0x02; // 2048 / 4
    head[16] = static_cast<u8>(listed);
    EXPECT_EQ(Slice(got, 0, 64), head) << "block " << block << " page " << page;
    EXPECT_EQ(Slice(got, 64, 960), Bytes(960, 0xFF));
    EXPECT_EQ(Slice(got, 1056, 1024), Bytes(1024, 0xFF));
    EXPECT_EQ(Slice(got, 2080, 32), kEccOfFF);
}

Bytes HccWords() { return {0x85, 0x19, 0x03, 0x20, 0x08, 0x00, 0x00, 0x00}; }

Bytes Template323()
{
    Bytes page(2112, 0xFF);
    const Bytes w = HccWords();
    std::copy(w.begin(), w.end(), page.begin() + 2048 + 12);
    return page;
}

Bytes Image323(VqTableJobTest& t, u32 block, u32 page)
{
    Bytes p = t.ImagePage(block, page);
    if (page == 0) {
        const Bytes w = HccWords();
        std::copy(w.begin(), w.end(), p.begin() + 2048 + 12);
    }
    return p;
}

Bytes Table323(const std::vector<u32>& bad, bool mirror)
{
    Bytes page(2112, 0xFF);
    for (u32 b : bad)
        page[b / 4] &= static_cast<u8>(~(3u << (2 * (b % 4))));
    const char* sig = mirror ? "1tbB" : "Bbt0";
    std::copy(sig, sig + 4, page.begin() + 2048 + 12);
    page[2048 + 16] = 0x01;
    return page;
}

const VqCase kCases[] = {
    {"Vq244Fresh", 244, [](VqTableJobTest&) {},
     [](VqTableJobTest& t, const SimJobResult& r) {
          ASSERT_TRUE(r.Passed()) << Describe(r);
         Bytes h0 = Header244(0, 0), h1 = Header244(1, 0), codes(2112, 0xFF);
         std::fill(h0.begin() + 2048, h0.begin() + 2064, 0x00);
         std::fill(h1.begin() + 2048, h1.begin() + 2064, 0x00);
         std::fill(codes.begin() + 2048, codes.begin() + 2064, 0x00);
         h0[2048] = 0x79, h0[2049] = 0x10;
         h1[2048] = 0x39, h1[2049] = 0x20;
         t.ExpectPage(1, 2047, 0, h0);
         t.ExpectPage(1, 2046, 0, h1);
         t.ExpectPage(1, 2047, 1, codes);
         t.ExpectPage(1, 2046, 1, codes);
         t.ExpectPage(1, 2047, 2, t.ImagePage(2047, 2));
         t.ExpectPage(1, 2046, 3, t.ImagePage(2046, 3));
         t.ExpectData(1, {});
     }},
    {"Vq244TopBlockBad", 244, [](VqTableJobTest& t) { t.BadBlocks(2, {2047}); },
     [](VqTableJobTest& t, const SimJobResult& r) {
          ASSERT_TRUE(r.Passed()) << Describe(r);
         Bytes h0 = Header244(0, 1), h1 = Header244(1, 1), codes(2112, 0xFF);
         std::fill(h0.begin() + 2048, h0.begin() + 2064, 0x00);
         std::fill(h1.begin() + 2048, h1.begin() + 2064, 0x00);
         std::fill(codes.begin() + 2048, codes.begin() + 2064, 0x00);
         h0[2048] = 0xF9, h0[2049] = 0x20;
         h1[2048] = 0xB9, h1[2049] = 0x10;
         codes[511] = 0x3F;
         codes[2050] = 0x01, codes[2051] = 0x10;
         t.ExpectPage(2, 2046, 0, h0);
         t.ExpectPage(2, 2045, 0, h1);
         t.ExpectPage(2, 2046, 1, codes);
         t.ExpectPage(2, 2045, 1, codes);
         t.ExpectPage(2, 2046, 2, t.ImagePage(2047, 2));
         // the other socket keeps the top blocks
         EXPECT_EQ(t.Device(1).PageGet(2047, 0)[2048], 0x79);
     }},
    {"Vq244HardwareEcc", 244, [](VqTableJobTest& t) { t.Option("Hardware ECC", 2); },
     [](VqTableJobTest& t, const SimJobResult& r) {
          ASSERT_TRUE(r.Passed()) << Describe(r);
         t.ExpectPage(1, 2047, 0, Header244(0, 0));
         t.ExpectPage(1, 2046, 1, Bytes(2112, 0xFF));
         EXPECT_TRUE(Logged(r, "ECC config for BBT 2 "));
     }},
    {"Vq244PartitionShort", 244,
     [](VqTableJobTest& t) {
         t.Parts({{0, 9, 9}, {10, 99, 80}});
         t.BadBlocks(3, {1, 2});
         t.BadBlocks(4, {3});
     },
     [](VqTableJobTest& t, const SimJobResult& r) {
         EXPECT_TRUE(r.sockets[2].failed);
         EXPECT_FALSE(r.sockets[3].failed);
         EXPECT_TRUE(Logged(r, "Not enough blocks in partition 0 on DUT3 "));
         EXPECT_TRUE(FailedWith(r, 3, 0));
         t.ExpectData(4, {3});
     }},
    {"Vq244LengthPastTheDevice", 244, [](VqTableJobTest& t) { t.Parts({{2000, 2047, 60}}); },
     [](VqTableJobTest& t, const SimJobResult& r) {
         EXPECT_FALSE(r.Ran());
         EXPECT_TRUE(t.Reported(553));
     }},
    {"Vq272Fresh", 272, [](VqTableJobTest& t) { t.BadBlocks(2, {5}); },
     [](VqTableJobTest& t, const SimJobResult& r) {
          ASSERT_TRUE(r.Passed()) << Describe(r);
         const Bytes p0 = t.Device(1).PageGet(2047, 0);
         EXPECT_EQ(Slice(p0, 1024, 4), (Bytes{0x6A, 0x2C, 0xBC, 0x52}));
         EXPECT_EQ(Slice(p0, 1052, 4), (Bytes{0x1A, 0xD3, 0x67, 0x09}));
         ExpectV2Header(t, 1, 2047, 0, 0, 0);
         ExpectV2Header(t, 1, 2046, 0, 1, 0);
         EXPECT_EQ(Slice(t.Device(1).PageGet(2046, 0), 1024, 4), (Bytes{0x03, 0xF0, 0xE9, 0x62}));
         Bytes codes(2112, 0xFF);
         std::copy(kEccOfFF.begin(), kEccOfFF.end(), codes.begin() + 1024);
         std::copy(kEccOfFF.begin(), kEccOfFF.end(), codes.begin() + 2080);
         t.ExpectPage(1, 2047, 1, codes);
         for (u32 b : {2047u, 2046u}) {
             t.ExpectPage(1, b, 2, t.Device(1).PageGet(b, 0));
             t.ExpectPage(1, b, 3, t.Device(1).PageGet(b, 1));
         }
         // socket 2: one bad block, listed and entered
         ExpectV2Header(t, 2, 2047, 0, 0, 1);
         EXPECT_EQ(t.Device(2).PageGet(2047, 1)[1], 0xF3);
         t.ExpectData(1, {});
         t.ExpectData(2, {5});
     }},
    {"Vq303TablePagesOnly", 303, [](VqTableJobTest&) {},
     [](VqTableJobTest& t, const SimJobResult& r) {
          ASSERT_TRUE(r.Passed()) << Describe(r);
         ExpectV2Header(t, 1, 2047, 0, 0, 0);
         ExpectV2Header(t, 1, 2046, 0, 1, 0);
         for (u32 p : {2u, 3u}) {
             t.ExpectPage(1, 2047, p, t.ImagePage(2047, p));
             t.ExpectPage(1, 2046, p, t.ImagePage(2046, p));
         }
     }},
    {"Vq309ImageOnly", 309,
     [](VqTableJobTest& t) {
          t.Parts({{0, 99, 90}, {2040, 2047, 8}});
     },
     [](VqTableJobTest& t, const SimJobResult& r) {
          ASSERT_TRUE(r.Passed()) << Describe(r);
         for (u32 b : {2046u, 2047u})
             for (u32 p = 0; p < 4; ++p)
                 t.ExpectPage(1, b, p, t.ImagePage(b, p));
         t.ExpectData(1, {});
     }},
    {"Vq309TableBlocksOutsideThePartitions", 309, [](VqTableJobTest&) {},
     [](VqTableJobTest& t, const SimJobResult& r) {
          ASSERT_TRUE(r.Passed()) << Describe(r);
         EXPECT_TRUE(t.Device(1).BlockErased(2047));
         EXPECT_TRUE(t.Device(1).BlockErased(2046));
     }},
    {"Vq319Fresh", 319, [](VqTableJobTest& t) { t.Parts({{0, 9, 8}, {10, 99, 80}}); },
     [](VqTableJobTest& t, const SimJobResult& r) {
          ASSERT_TRUE(r.Passed()) << Describe(r);
         Bytes sig(84, 0x00);
         const char* head = "Bbt0\x01";
         std::copy(head, head + 5, sig.begin());
         std::fill(sig.begin() + 8, sig.begin() + 16, 0x10);
         std::fill(sig.begin() + 16, sig.begin() + 20, 0x20);
         const std::string tool = "STM NAND Tools (0.6.0)";
         std::copy(tool.begin(), tool.end(), sig.begin() + 20);
         const Bytes last = t.Device(1).PageGet(2047, 3), mirror = t.Device(1).PageGet(2046, 3);
         EXPECT_EQ(Slice(last, 0, 84), sig);
         EXPECT_EQ(Slice(last, 84, 940), Bytes(940, 0xFF));
         EXPECT_EQ(Slice(last, 1024, 4), (Bytes{0x62, 0x25, 0x78, 0xC6}));
         EXPECT_EQ(Slice(last, 2080, 32), kEccOfFF);
         const char* mirrorSig = "1tbB";
         std::copy(mirrorSig, mirrorSig + 4, sig.begin());
         EXPECT_EQ(Slice(mirror, 0, 84), sig);
         EXPECT_EQ(Slice(mirror, 1024, 4), (Bytes{0x13, 0x88, 0xA2, 0xFD}));
         Bytes codes(2112, 0xFF);
         std::copy(kEccOfFF.begin(), kEccOfFF.end(), codes.begin() + 1024);
         std::copy(kEccOfFF.begin(), kEccOfFF.end(), codes.begin() + 2080);
         t.ExpectPage(1, 2047, 0, codes);
         t.ExpectPage(1, 2046, 0, codes);
         t.ExpectPage(1, 2047, 1, Bytes(2112, 0xFF));
         t.ExpectPage(1, 2046, 2, Bytes(2112, 0xFF));
     }},
    {"Vq319BootRunBetweenBadBlocks", 319,
     [](VqTableJobTest& t) {
          t.Parts({{0, 9, 8}, {10, 99, 80}});
         t.BadBlocks(1, {2, 9});
         t.BadBlocks(2, {2, 8});
     },
     [](VqTableJobTest& t, const SimJobResult& r) {
          EXPECT_FALSE(r.sockets[0].failed);
         EXPECT_TRUE(r.sockets[1].failed);
         EXPECT_TRUE(Logged(r, "Bootloader partition don't have six contiguous good blocks!"));
         EXPECT_TRUE(FailedWith(r, 2, 0));
         t.ExpectData(1, {2, 9});
         // the table names both bad blocks
         EXPECT_EQ(t.Device(1).PageGet(2047, 0)[0], 0xCF);
         EXPECT_EQ(t.Device(1).PageGet(2047, 0)[2], 0xF3);
     }},
    {"Vq319LastFourBlocks", 319,
     [](VqTableJobTest& t) {
          t.BadBlocks(1, {2045, 2047});
         t.BadBlocks(2, {2044, 2045, 2047});
     },
     [](VqTableJobTest& t, const SimJobResult& r) {
          EXPECT_FALSE(r.sockets[0].failed);
         EXPECT_TRUE(r.sockets[1].failed);
         EXPECT_TRUE(Logged(r, "Reject NAND as more than 2 blocks are bad among blocks 4092-4095, for BBT!"));
         // two bad: the tables in the two good ones
         EXPECT_EQ(Slice(t.Device(1).PageGet(2046, 3), 0, 4), (Bytes{'B', 'b', 't', '0'}));
         EXPECT_EQ(Slice(t.Device(1).PageGet(2044, 3), 0, 4), (Bytes{'1', 't', 'b', 'B'}));
     }},
    {"Vq323PartitionSpares", 323,
     [](VqTableJobTest& t) {
          t.Parts({{100, 109, 8}});
         t.BadBlocks(1, {103});
     },
     [](VqTableJobTest& t, const SimJobResult& r) {
          ASSERT_TRUE(r.Passed()) << Describe(r);
         const std::vector<std::pair<u32, u32>> placed = {{100, 100}, {102, 102}, {104, 103}, {108, 107}};
         for (const auto& pb : placed)
             for (u32 p = 0; p < 2; ++p)
                 t.ExpectPage(1, pb.first, p, Image323(t, pb.second, p));
         // spare entry 108 -> 109 takes the template page; entry 109 places nothing
         t.ExpectPage(1, 109, 0, Template323());
         t.ExpectPage(1, 109, 1, Bytes(2112, 0xFF));
         // blocks above the partitions up to N - 5, and N - 4, N - 3: the template page
         t.ExpectPage(1, 110, 0, Template323());
         t.ExpectPage(1, 2043, 0, Template323());
         t.ExpectPage(1, 2044, 0, Template323());
         t.ExpectPage(1, 2045, 0, Template323());
         // blocks below the first partition map nowhere
         EXPECT_TRUE(t.Device(1).BlockErased(0));
         EXPECT_TRUE(t.Device(1).BlockErased(99));
         t.ExpectPage(1, 2047, 0, Table323({103}, false));
         t.ExpectPage(1, 2046, 0, Table323({103}, true));
         t.ExpectPage(1, 2047, 1, Bytes(2112, 0xFF));
     }},
    {"Vq323WholeDevice", 323,
     [](VqTableJobTest& t) {
          t.Parts({{0, 2043, 2044}});
         t.BadBlocks(2, {2047});
     },
     [](VqTableJobTest& t, const SimJobResult& r) {
          ASSERT_TRUE(r.Passed()) << Describe(r);
         for (u32 b : {0u, 1u, 1000u, 2043u}) {
             t.ExpectPage(1, b, 0, Image323(t, b, 0));
             t.ExpectPage(1, b, 1, Image323(t, b, 1));
         }
         t.ExpectPage(1, 2044, 0, Template323());
         t.ExpectPage(1, 2045, 0, Template323());
         t.ExpectPage(1, 2047, 0, Table323({}, false));
         t.ExpectPage(1, 2046, 0, Table323({}, true));
         // 2047 bad: main table in 2046, mirror in 2045, and entry 2045 places nothing
         t.ExpectPage(2, 2046, 0, Table323({2047}, false));
         t.ExpectPage(2, 2045, 0, Table323({2047}, true));
         t.ExpectPage(2, 2044, 0, Template323());
     }},
    {"Vq323ImageShorterThanTheDevice", 323,
     [](VqTableJobTest& t) {
         JobDevice d = JobDevice::Make(kBlocks, 2, 2048, 64, 8, 0);
         d.geo.blocks_to_program = 2000;
         t.UseRecords(d);
     },
     [](VqTableJobTest& t, const SimJobResult& r) {
         EXPECT_FALSE(r.Ran());
         EXPECT_TRUE(t.Reported(40));
     }},
    {"Vq272SixteenBitBus", 272,
     [](VqTableJobTest& t) {
         JobDevice d = JobDevice::Make(kBlocks, 4, 1024, 32, 16, 0);
         t.UseRecords(d);
     },
     [](VqTableJobTest& t, const SimJobResult& r) {
         EXPECT_FALSE(r.Ran());
         EXPECT_TRUE(t.Reported(553));
     }},
    {"Vq244WorkSpaceShort", 244, [](VqTableJobTest& t) { t.WorkSpace(0x8000); },
     [](VqTableJobTest& t, const SimJobResult&) { EXPECT_TRUE(t.Reported(545)); }},
    {"Vq319WorkSpaceShort", 319, [](VqTableJobTest& t) { t.WorkSpace(0x100000); },
     [](VqTableJobTest& t, const SimJobResult&) { EXPECT_TRUE(t.Reported(545)); }},
    {"Vq323WorkSpaceShort", 323, [](VqTableJobTest& t) { t.WorkSpace(0x1F0000); },
     [](VqTableJobTest& t, const SimJobResult&) { EXPECT_TRUE(t.Reported(545)); }},
    {"Vq323SignatureOutsideTheSpare", 323,
     [](VqTableJobTest& t) { t.Option("Spare area size in data file", 61); },
     [](VqTableJobTest& t, const SimJobResult&) { EXPECT_TRUE(t.Reported(553)); }},
};

} // namespace

class VqTableCases : public VqTableJobTest, public ::testing::WithParamInterface<VqCase>
{
};

TEST_P(VqTableCases, EndToEnd)
{
    const VqCase& c = GetParam();
    Use(c.scheme, c.scheme == 323 ? 2 : 4);
    c.setup(*this);
    const SimJobResult& r = Run();
    c.check(*this, r);
}

INSTANTIATE_TEST_SUITE_P(Schemes, VqTableCases, ::testing::ValuesIn(kCases), CaseName());

// ---- tables read back from devices programmed before -------------------------------------------

class VqReadBackTest : public VqTableJobTest
{
protected:
    // Page p of `block` on the last run's socket.
    Bytes Page(int socket, u32 block, u32 page) { return Device(socket).PageGet(block, page); }
    // The next run's devices: every page of `blocks` as the last run left them on socket 1,
    // with `edit` applied, on sockets `to`.
    void Carry(const std::vector<u32>& blocks, const std::vector<int>& to,
               const std::function<void(u32 block, u32 page, Bytes&)>& edit = nullptr)
    {
        std::vector<SimJobPageBytes> pages;
        for (u32 b : blocks)
            for (u32 p = 0; p < Geometry().pagesPerBlock; ++p) {
                Bytes bytes = Page(1, b, p);
                if (edit)
                    edit(b, p, bytes);
                pages.push_back(SimJobPageBytes{b, p, 0, bytes});
            }
        for (int s = 1; s <= 4; ++s)
            Job().sockets[s - 1].pages.clear();
        for (int s : to)
            Job().sockets[s - 1].pages = pages;
    }
    static void MarkBad(Bytes& page, u32 block) { page[block / 4] &= static_cast<u8>(~(3u << (2 * (block % 4)))); }
};

TEST_F(VqReadBackTest, V2TableReplacesTheMarkScan)
{
    Use(272);
    ASSERT_TRUE(Run().Passed());
    // both copies name block 50
    Carry({2047, 2046}, {1, 2, 3, 4}, [](u32, u32 page, Bytes& bytes) {
        if (page % 2 == 1)
            MarkBad(bytes, 50);
    });
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed()) << Describe(r);
    for (int s = 1; s <= 4; ++s) {
        ExpectPage(s, 49, 0, ImagePage(49, 0));
        ExpectPage(s, 51, 0, ImagePage(50, 0));
        ExpectPage(s, 90, 3, ImagePage(89, 3));
        EXPECT_TRUE(Device(s).BlockErased(50));
        EXPECT_EQ(Page(s, 2047, 1)[12], 0xCF);
        ExpectV2Header(*this, s, 2047, 0, 0, 1);
    }
}

TEST_F(VqReadBackTest, V2FreshSocketsBesideProgrammedOnesFail)
{
    Use(272);
    ASSERT_TRUE(Run().Passed());
    Carry({2047, 2046}, {1});
    const SimJobResult& r = Run();
    EXPECT_FALSE(r.sockets[0].failed);
    for (int s = 2; s <= 4; ++s) {
        EXPECT_TRUE(r.sockets[s - 1].failed);
        EXPECT_TRUE(FailedWith(r, s, 0x4242));
    }
    EXPECT_TRUE(Logged(r, "Fresh and Reprogram devices are mixed 1"));
}

TEST_F(VqReadBackTest, V2DamagedMainHeaderReadsTheMirror)
{
    Use(272);
    ASSERT_TRUE(Run().Passed());
    Carry({2047, 2046}, {1, 2, 3, 4}, [](u32 block, u32 page, Bytes& bytes) {
        if (block == 2047 && page == 0)
            bytes[1] = 0x00;
        if (page == 1)
            MarkBad(bytes, block == 2047 ? 50 : 60);
    });
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed()) << Describe(r);
    ExpectPage(1, 50, 0, ImagePage(50, 0));
    ExpectPage(1, 61, 0, ImagePage(60, 0));
    EXPECT_TRUE(Device(1).BlockErased(60));
}

// A table found in N - 2 names the bad N - 1: reprogramming keeps the table out of it.
TEST_F(VqReadBackTest, V2TopBlockFromTheTableStaysBad)
{
    for (u32 scheme : {272u, 303u}) {
        SCOPED_TRACE(scheme);
        Use(scheme);
        for (int s = 1; s <= 4; ++s)
            BadBlocks(s, {2047});
        ASSERT_TRUE(Run().Passed());
        EXPECT_EQ(Page(1, 2046, 1)[511], 0x3F);
        Carry({2046, 2045}, {1, 2, 3, 4});
        const SimJobResult& r = Run();
        ASSERT_TRUE(r.Passed()) << Describe(r);
        ExpectV2Header(*this, 1, 2046, 0, 0, 1);
        ExpectV2Header(*this, 1, 2045, 0, 1, 1);
    }
}

TEST_F(VqReadBackTest, StmTableFromTheNextBlock)
{
    Use(319);
    for (int s = 1; s <= 4; ++s)
        BadBlocks(s, {2047});
    ASSERT_TRUE(Run().Passed());
    Carry({2046, 2045}, {1, 2, 3, 4}, [](u32 block, u32 page, Bytes& bytes) {
        if (block == 2046 && page == 0)
            MarkBad(bytes, 30);
    });
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed()) << Describe(r);
    ExpectPage(2, 31, 0, ImagePage(30, 0));
    EXPECT_TRUE(Device(2).BlockErased(30));
    EXPECT_EQ(Slice(Page(2, 2046, 3), 0, 4), (Bytes{'B', 'b', 't', '0'}));
    EXPECT_EQ(Page(2, 2046, 0)[511], 0x3F);
    EXPECT_EQ(Page(2, 2046, 0)[7], 0xCF);
}

TEST_F(VqReadBackTest, HccTableBySpareSignature)
{
    Use(323, 2);
    for (int s = 1; s <= 4; ++s)
        BadBlocks(s, {2047});
    ASSERT_TRUE(Run().Passed());
    // the main table unreadable: the mirror's signature in 2045 is found
    Carry({2046, 2045}, {1, 2, 3, 4}, [](u32 block, u32 page, Bytes& bytes) {
        if (page != 0)
            return;
        if (block == 2046)
            std::fill(bytes.begin(), bytes.end(), 0x00);
        else
            MarkBad(bytes, 40);
    });
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed()) << Describe(r);
    ExpectPage(3, 41, 0, Image323(*this, 40, 0));
    EXPECT_TRUE(Device(3).BlockErased(40));
    ExpectPage(3, 2046, 0, Table323({40, 2047}, false));
}
