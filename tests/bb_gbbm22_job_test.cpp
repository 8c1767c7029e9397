// The GBBM 2.2 schemes 95 and 112 end to end: six reserved blocks per socket, the seven
// page kinds (headers, sectioned maps, the XSR partition page and the EUMB page) on every
// page form, the inverted slice codes of large pages, the work-space buffers, the
// selection of the reserved blocks and the checks.
#include "gbbm_job_fixture.h"

namespace {

using namespace gbbm_test;

struct Part {
    u32 id, attribute, start, length;
};

size_t Count(const SimJobResult& r, const std::string& line)
{
    return static_cast<size_t>(std::count(r.eventLog.begin(), r.eventLog.end(), line));
}

void Le32(u8* p, u32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<u8>(v >> (8 * i));
}

} // namespace

class Gbbm22JobTest : public GbbmJobFixture
{
protected:
    void Areas(u32 scheme, u32 uba, u32 unlocked, u32 rbaStart, u32 rbaSize)
    {
        AreaOptions(scheme, uba, unlocked, rbaStart, rbaSize);
    }
    // "NumOfPartEntry" and the entries' options; EUMBID and EUMBSize.
    void Parts(const std::vector<Part>& parts, u32 eumbId = 0x11223344, u32 eumbSize = 0x55)
    {
        Option("NumOfPartEntry", static_cast<s32>(parts.size()));
        for (size_t i = 0; i < parts.size(); ++i) {
            const std::string n = "Partition " + std::to_string(i + 1);
            Option(n + " ID", static_cast<s32>(parts[i].id));
            Option(n + " Attribute", static_cast<s32>(parts[i].attribute));
            Option(n + " Start", static_cast<s32>(parts[i].start));
            Option(n + " Length", static_cast<s32>(parts[i].length));
        }
        Option("EUMBID", static_cast<s32>(eumbId));
        Option("EUMBSize", static_cast<s32>(eumbSize));
        m_parts = parts;
        m_eumbId = eumbId;
        m_eumbSize = eumbSize;
    }
    static std::vector<Part> TwoParts() { return {{0x10, 0x1001, 0, 100}, {0x20, 0x2002, 100, 1900}}; }

    Bytes PartPage() const
    {
        Bytes p = Blank();
        std::memcpy(p.data(), "XSRPARTI", 8);
        const u8 version[4] = {0x00, 0x10, 0x01, 0x00};
        std::memcpy(p.data() + 8, version, 4);
        Le32(p.data() + 12, static_cast<u32>(m_parts.size()));
        for (size_t i = 0; i < m_parts.size(); ++i) {
            u8* r = p.data() + 16 + 16 * i;
            Le32(r, m_parts[i].id);
            Le32(r + 4, m_parts[i].attribute);
            Le32(r + 8, m_parts[i].start);
            Le32(r + 12, m_parts[i].length);
        }
        return p;
    }
    // inf: the 504 bytes after EUMBID and EUMBSize (default 0xFF).
    Bytes EumbPage(const Bytes& inf = Bytes(504, 0xFF)) const
    {
        Bytes p = Blank();
        Le32(p.data(), m_eumbId);
        Le32(p.data() + 4, m_eumbSize);
        std::copy(inf.begin(), inf.end(), p.begin() + 8);
        return p;
    }
    // A large page kind: its spare bytes begin FF FF FF FF FF FE FF FF; with `exchange`
    // the two bytes of every 16-bit word are exchanged.
    Bytes Lk(Bytes p, bool exchange = false) const
    {
        const u8 head[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
        std::memcpy(p.data() + MainBytes(), head, 8);
        if (exchange)
            Exchange(p);
        return p;
    }
    // A large page of four sectors: sector j is section sec[j] (512 bytes from 512 sec)
    // of src[j], null for 0xFF. The slice of a kind's sector: the first 16 spare bytes of
    // its kind with the inverted code of the sector at bytes 8-10.
    struct Sector {
        const Bytes* src;
        u32 section;
    };
    Bytes Large(const std::vector<Sector>& sectors) const
    {
        Bytes p = Blank();
        for (u32 j = 0; j < 4; ++j) {
            if (!sectors[j].src)
                continue;
            u8* sector = p.data() + 512 * j;
            std::memcpy(sector, sectors[j].src->data() + 512 * sectors[j].section, 512);
            u8* slice = p.data() + MainBytes() + 16 * j;
            std::memcpy(slice, sectors[j].src->data() + MainBytes(), 16);
            ecc_ref::Hamming3(sector, 0, slice + 8);
            for (int i = 8; i < 11; ++i)
                slice[i] = static_cast<u8>(~slice[i]);
        }
        return p;
    }
    // The six reserved blocks of a socket on 2048-word pages: blank1, blank2, UPCB1,
    // UPCB2, LPCB1, LPCB2, with the maps (two sections each).
    void ExpectLarge8(int socket, const u32 blk[6], const Bytes& unlocked, const Bytes& locked, const Bytes& eumbMain)
    {
        const Bytes k0 = Lk(Header("ULOCKPCH", blk[3])), k5 = Lk(Header("ULOCKPCH", blk[2]));
        const Bytes k2 = Lk(Header("LOCKPCHD", blk[5])), k1 = Lk(PartPage());
        const Bytes unlockedMap = Lk(unlocked), lockedMap = Lk(locked), eumb = Lk(eumbMain);
        const u32 last = Geometry().pagesPerBlock - 1;
        const Bytes mapPage = Large({{&unlockedMap, 0}, {&unlockedMap, 0}, {&unlockedMap, 1}, {&unlockedMap, 1}});
        for (u32 k : {0u, 1u, 5u})
            ExpectPages(socket, blk[k], 0, last, Blank());
        ExpectPage(socket, blk[2], 0, Large({{&k0, 0}, {&k0, 0}, {&eumb, 0}, {&eumb, 0}}));
        ExpectPage(socket, blk[2], 1, mapPage);
        ExpectPage(socket, blk[3], 0, Large({{&k5, 0}, {&k5, 0}, {&eumb, 0}, {&eumb, 0}}));
        ExpectPage(socket, blk[3], 1, mapPage);
        ExpectPage(socket, blk[4], 0, Large({{&k2, 0}, {&k2, 0}, {&k1, 0}, {&k1, 0}}));
        ExpectPage(socket, blk[4], 1, Large({{&lockedMap, 0}, {&lockedMap, 0}, {&lockedMap, 1}, {&lockedMap, 1}}));
        for (u32 k : {2u, 3u, 4u})
            ExpectPages(socket, blk[k], 2, last, Blank());
    }
    bool ReportedWith(const SimJobResult& r, u32 code, const std::string& phase, const std::string& text) const
    {
        for (const SimJobError& e : r.errors)
            if (e.report.code == code && r.PhaseName(e.op) == phase && e.report.message.find(text) != std::string::npos &&
                (e.report.file == "..\\BBMgr_GBBM22_SMDImageFormat" || e.report.file == "..\\BBMgr_GBBM22_OLTA"))
                return true;
        return false;
    }
    // Powerup, erase, program, verify, powerdown: the module's device is too large for a
    // blank check of every page in every build.
    static std::vector<SimJobOp> Ops()
    {
        return {SimJobOp::PowerUp, SimJobOp::Erase, SimJobOp::Program, SimJobOp::Verify, SimJobOp::PowerDown};
    }

    std::vector<Part> m_parts;
    u32 m_eumbId = 0, m_eumbSize = 0;
};

// The module's device: the six reserved blocks of a socket without bad blocks and of one
// with bad blocks in both areas and in the RBA, the codes in their slices, the
// replacements, and the EUMB information blocks of the job. (112 lays the same pages; it
// is programmed on a smaller device below.)
TEST_F(Gbbm22JobTest, ModuleDeviceReservedBlocks)
{
    Areas(95, 0, 100, 2000, 48);
    Parts(TwoParts());
    Bytes inf1(300, 0), inf2(300, 0);
    for (size_t i = 0; i < inf2.size(); ++i)
        inf2[i] = static_cast<u8>(i * 7 + 1);
    std::memcpy(inf1.data(), "abc", 3);
    inf1.resize(3); // a shorter value: the host's zeros follow
    TextOption("EUMBInf1", std::string(inf1.begin(), inf1.end()));
    TextOption("EUMBInf2", std::string(inf2.begin(), inf2.end()));
    BadBlocks(1, {50, 1500, 2001});
    SetImage(PatternImage(51));
    Select({{0, 1}, {50, 50}, {100, 100}, {1500, 1500}});
    const SimJobResult& r = Run(Ops());
    ASSERT_TRUE(r.Passed());
    EXPECT_EQ(Count(r, "m_usRBAStartNo=2000, m_usRBABlkAmount=48"), 1u);

    Bytes inf(504, 0x00);
    std::memcpy(inf.data(), "abc", 3);
    std::copy(inf2.begin(), inf2.begin() + 252, inf.begin() + 252);
    const Bytes eumb = EumbPage(inf);

    // socket 2: no bad blocks
    const u32 clean[6] = {2000, 2001, 2002, 2003, 2047, 2046};
    const Bytes emptyMap = Map({}, 4);
    ExpectLarge8(2, clean, emptyMap, emptyMap, eumb);
    const std::vector<u8> p0 = Device(2).PageGet(2002, 0), p1 = Device(2).PageGet(2002, 1);
    const std::vector<u8> lpcb = Device(2).PageGet(2047, 0), upcb2 = Device(2).PageGet(2003, 0);
    EXPECT_EQ(Bytes(p0.begin() + 10, p0.begin() + 12), (Bytes{0xD3, 0x07}));
    EXPECT_EQ(Bytes(upcb2.begin() + 10, upcb2.begin() + 12), (Bytes{0xD2, 0x07}));
    EXPECT_EQ(Bytes(lpcb.begin() + 10, lpcb.begin() + 12), (Bytes{0xFE, 0x07}));
    EXPECT_EQ(Bytes(p0.begin() + 2048, p0.begin() + 2064),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0x55, 0xAA, 0x66, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(p1.begin() + 2048 + 48 + 8, p1.begin() + 2048 + 48 + 11), (Bytes{0xF3, 0xFF, 0xF3}));
    ExpectPage(2, 50, 0, ImagePage(50, 0));
    ExpectPage(2, 1500, 0, ImagePage(1500, 0));

    // socket 1: 2001 bad in the RBA, 50 locked, 1500 unlocked
    const u32 moved[6] = {2000, 2002, 2003, 2004, 2047, 2046};
    const Bytes unlockedMap = Map({{1500, 5}}, 4), lockedMap = Map({{50, 45}}, 4);
    EXPECT_EQ(Bytes(unlockedMap.begin(), unlockedMap.begin() + 9),
              (Bytes{0xFE, 0xFC, 0x01, 0x00, 0xDC, 0x05, 0x05, 0x00, 0xFF}));
    EXPECT_EQ(Bytes(lockedMap.begin(), lockedMap.begin() + 9),
              (Bytes{0xFE, 0xFC, 0x01, 0x00, 0x32, 0x00, 0x2D, 0x00, 0xFF}));
    ExpectLarge8(1, moved, unlockedMap, lockedMap, eumb);
    EXPECT_TRUE(Device(1).FactoryBad(2001));
    for (u32 p : {0u, 63u}) {
        ExpectPage(1, 2045, p, ImagePage(50, p));
        ExpectPage(1, 2005, p, ImagePage(1500, p));
        ExpectPage(1, 0, p, ImagePage(0, p));
    }
    EXPECT_TRUE(Device(1).FactoryBad(50));
}

// The EUMB page without its information blocks keeps them 0xFF; its slice code.
TEST_F(Gbbm22JobTest, EumbPageWithoutInformation)
{
    UseDevice(JobDevice::Make(64, 4));
    Areas(95, 0, 10, 40, 24);
    Parts(TwoParts());
    ASSERT_TRUE(Run().Passed());
    const std::vector<u8> p = Device(1).PageGet(42, 0);
    const Bytes eumb = EumbPage();
    EXPECT_TRUE(std::equal(eumb.begin(), eumb.begin() + 512, p.begin() + 1024));
    EXPECT_TRUE(std::equal(eumb.begin(), eumb.begin() + 512, p.begin() + 1536));
    EXPECT_EQ(Bytes(p.begin() + 2048 + 32 + 8, p.begin() + 2048 + 32 + 11), (Bytes{0xFF, 0xFF, 0x3F}));
}

// The partition page holds N records, with 0xFF after them.
TEST_F(Gbbm22JobTest, PartitionPageEntries)
{
    UseDevice(JobDevice::Make(64, 4));
    for (u32 n : {0u, 1u, 31u}) {
        SCOPED_TRACE(n);
        std::vector<Part> parts;
        for (u32 i = 0; i < n; ++i)
            parts.push_back({0xA0000000u + i, 0x01020304u * (i + 1), i * 2, 0xFFFFFFF0u - i});
        Job().options.clear();
        Areas(95, 0, 10, 40, 24);
        Parts(parts);
        ASSERT_TRUE(Run().Passed());
        const std::vector<u8> p = Device(3).PageGet(63, 0);
        const Bytes want = PartPage();
        EXPECT_TRUE(std::equal(want.begin(), want.begin() + 512, p.begin() + 1024));
        EXPECT_EQ(static_cast<u32>(p[1024 + 12]), n);
        if (n == 0) {
            EXPECT_TRUE(std::all_of(p.begin() + 1024 + 16, p.begin() + 1536, [](u8 b) { return b == 0xFF; }));
        }
        if (n == 31) { // the last record ends at byte 511: Length of entry 31
            EXPECT_EQ(Bytes(p.begin() + 1024 + 508, p.begin() + 1024 + 512), (Bytes{0xD2, 0xFF, 0xFF, 0xFF}));
        }
    }
}

// 254 listed bad blocks fill two map sections; 255 fail the socket with the map line.
TEST_F(Gbbm22JobTest, MapsHoldAt254Blocks)
{
    UseDevice(JobDevice::Make(1024, 4));
    for (u32 listed : {254u, 255u}) {
        SCOPED_TRACE(listed);
        Areas(95, 0, 300, 724, 300);
        Parts(TwoParts());
        std::vector<u32> bad;
        for (u32 b = 0; b < listed; ++b)
            bad.push_back(400 + b);
        BadBlocks(4, bad);
        SetImage(PatternImage(655));
        Select({{0, 0}, {653, 654}});
        const SimJobResult& r = Run();
        if (listed == 254) {
            ASSERT_TRUE(r.Passed());
            std::vector<MapEntry> entries;
            for (u32 b = 0; b < listed; ++b)
                entries.push_back({400 + b, 4 + b});
            const Bytes map = Lk(Map(entries, 4));
            ExpectPage(4, 724 + 2, 1, Large({{&map, 0}, {&map, 0}, {&map, 1}, {&map, 1}}));
            ExpectPage(4, 724 + 3, 1, Large({{&map, 0}, {&map, 0}, {&map, 1}, {&map, 1}}));
            ExpectPage(4, 724 + 2, 2, Blank());
            ExpectPage(4, 728 + 253, 0, ImagePage(653, 0));
            ExpectPage(4, 654, 0, ImagePage(654, 0));
            continue;
        }
        EXPECT_FALSE(r.Passed());
        EXPECT_EQ(Count(r, "Map table is too small for 255 blocks on DUT1 "), 1u);
        EXPECT_TRUE(MapFailureReported(r, 1));
        EXPECT_TRUE(r.sockets[3].failed);
        EXPECT_FALSE(r.sockets[2].failed);
        const Bytes empty = Lk(Map({}, 4));
        ExpectPage(3, 726, 1, Large({{&empty, 0}, {&empty, 0}, {&empty, 1}, {&empty, 1}}));
    }
}

// 512 words on an 8-bit bus: one map section, so 127 listed blocks pass and 128 fail;
// the kind buffers' own pages with their spare codes, the partition page's spare 0xFF.
TEST_F(Gbbm22JobTest, SmallPagesOneMapSection)
{
    SmallDevice(512, 8, 8);
    for (u32 listed : {127u, 128u}) {
        SCOPED_TRACE(listed);
        Areas(95, 0, 100, 312, 200);
        Parts(TwoParts());
        std::vector<u32> bad = {20};
        for (u32 b = 1; b < listed; ++b)
            bad.push_back(149 + b);
        BadBlocks(4, bad);
        SetImage(PatternImage(151));
        Select({{0, 3}, {20, 20}, {150, 150}});
        const SimJobResult& r = Run();
        if (listed == 128) {
            EXPECT_FALSE(r.Passed());
            EXPECT_EQ(Count(r, "Map table is too small for 128 blocks on DUT1 "), 1u);
            EXPECT_TRUE(MapFailureReported(r, 1));
            EXPECT_TRUE(r.sockets[3].failed);
            continue;
        }
        ASSERT_TRUE(r.Passed());
        // socket index 0: blank 312, 313; UPCB 314, 315; LPCB 511, 510; 20 -> 509
        std::vector<MapEntry> unlocked;
        for (u32 b = 1; b < listed; ++b)
            unlocked.push_back({149 + b, 3 + b});
        Bytes k0 = Header("ULOCKPCH", 315), k3 = Map(unlocked, 1);
        Bytes k2 = Header("LOCKPCHD", 510), k4 = Map({{20, 197}}, 1), k1 = PartPage();
        SmallSpare(k0, true, 312 * 8);
        SmallSpare(k3, true, 312 * 8 + 2);
        SmallSpare(k2, true, 511 * 8);
        SmallSpare(k4, false);
        for (u32 b : {312u, 313u, 315u, 510u})
            ExpectPages(4, b, 0, 7, Blank());
        ExpectPages(4, 314, 0, 1, k0);
        ExpectPages(4, 314, 2, 3, Blank());
        ExpectPages(4, 314, 4, 7, k3);
        ExpectPages(4, 511, 0, 1, k2);
        ExpectPages(4, 511, 2, 3, k1);
        ExpectPages(4, 511, 4, 7, k4);
        ExpectPage(4, 509, 5, ImagePage(20, 5));
        ExpectPage(4, 316, 5, ImagePage(150, 5));
    }
}

// 512 words on a 16-bit bus: each page its kind's first 512 bytes twice and its 32 spare
// bytes (0xFE at 5 and 21), exchanged with the byte-order option 0 and kept with 1.
TEST_F(Gbbm22JobTest, SmallPagesOn16Bits)
{
    SmallDevice(64, 16, 8);
    for (int order : {0, 1}) {
        SCOPED_TRACE(order);
        Areas(95, 0, 10, 48, 16);
        Parts(TwoParts());
        JobOption(8, order);
        BadBlocks(1, {5, 20});
        SetImage(PatternImage(21));
        const SimJobResult& r = Run();
        ASSERT_TRUE(r.Passed());
        // socket 1: UPCB 50, 51; LPCB 63, 62; 5 -> 61, 20 -> 52
        auto page = [this, order](const Bytes& kind) {
            Bytes p = Blank();
            std::copy(kind.begin(), kind.begin() + 512, p.begin());
            std::copy(kind.begin(), kind.begin() + 512, p.begin() + 512);
            p[1024 + 5] = 0xFE, p[1024 + 21] = 0xFE;
            if (order == 0)
                Exchange(p);
            return p;
        };
        const Bytes k0 = page(Header("ULOCKPCH", 51)), k3 = page(Map({{20, 4}}, 1));
        const Bytes k2 = page(Header("LOCKPCHD", 62)), k1 = page(PartPage()), k4 = page(Map({{5, 13}}, 1));
        if (order == 0) {
            EXPECT_EQ(Bytes(k0.begin(), k0.begin() + 4), (Bytes{'L', 'U', 'C', 'O'}));
        }
        for (u32 b : {48u, 49u, 51u, 62u})
            ExpectPages(1, b, 0, 7, Blank());
        ExpectPage(1, 50, 0, k0);
        ExpectPage(1, 50, 1, Blank());
        ExpectPages(1, 50, 2, 3, k3);
        ExpectPages(1, 50, 4, 7, Blank());
        ExpectPage(1, 63, 0, k2);
        ExpectPage(1, 63, 1, k1);
        ExpectPages(1, 63, 2, 3, k4);
        ExpectPages(1, 63, 4, 7, Blank());
        ExpectPage(1, 61, 0, ImagePage(5, 0));
        ExpectPage(1, 52, 7, ImagePage(20, 7));
    }
}

// 1024 words on a 16-bit bus: the unlocked PCB block's header and map pages, the locked
// one's header beside the partition page; the second unlocked PCB block stays blank.
TEST_F(Gbbm22JobTest, LargePagesOn16Bits)
{
    UseDevice(JobDevice::Make(64, 4, 1024, 32, 16));
    Areas(95, 0, 10, 48, 16);
    Parts(TwoParts());
    JobOption(8, 0);
    BadBlocks(2, {30});
    SetImage(PatternImage(31));
    ASSERT_TRUE(Run().Passed());
    const Bytes k0 = Lk(Header("ULOCKPCH", 51), true), k3 = Lk(Map({{30, 4}}, 4), true);
    const Bytes k2 = Lk(Header("LOCKPCHD", 62), true), k1 = Lk(PartPage(), true), k4 = Lk(Map({}, 4), true);
    ExpectPage(2, 50, 0, Large({{&k0, 0}, {&k0, 0}, {nullptr, 0}, {nullptr, 0}}));
    ExpectPage(2, 50, 1, Large({{&k3, 0}, {&k3, 0}, {&k3, 1}, {&k3, 1}}));
    ExpectPage(2, 63, 0, Large({{&k2, 0}, {&k2, 0}, {&k1, 0}, {&k1, 0}}));
    ExpectPage(2, 63, 1, Large({{&k4, 0}, {&k4, 0}, {&k4, 1}, {&k4, 1}}));
    for (u32 b : {48u, 49u, 51u, 62u})
        ExpectPages(2, b, 0, 3, Blank());
    ExpectPages(2, 50, 2, 3, Blank());
    ExpectPage(2, 52, 3, ImagePage(30, 3));
}

// With a UBA the reserved blocks are image blocks m_NumDataBlocks .. + 5: the scheme
// selects them as well as RBA start .. + 5.
TEST_F(Gbbm22JobTest, ReservedBlocksSelectedBehindAUba)
{
    UseDevice(JobDevice::Make(64, 4));
    Areas(95, 4, 20, 48, 16); // 44 data blocks, the reserved ones image blocks 44 .. 49
    Parts(TwoParts());
    SetImage(PatternImage(4));
    Select({{0, 3}});
    ASSERT_TRUE(Run().Passed());
    const Bytes k0 = Lk(Header("ULOCKPCH", 51)), k2 = Lk(Header("LOCKPCHD", 62)), k1 = Lk(PartPage());
    const Bytes eumb = Lk(EumbPage());
    ExpectPage(1, 50, 0, Large({{&k0, 0}, {&k0, 0}, {&eumb, 0}, {&eumb, 0}}));
    ExpectPage(1, 63, 0, Large({{&k2, 0}, {&k2, 0}, {&k1, 0}, {&k1, 0}}));
    ExpectPage(1, 4, 0, ImagePage(0, 0));
    ExpectPage(1, 7, 3, ImagePage(3, 3));
    EXPECT_TRUE(Device(1).BlockErased(8));
}

// 112 builds its pages again at page 0 of image block 0 only: programming twice writes
// the same pages, and a socket over the map limit is reported once more per pass.
TEST_F(Gbbm22JobTest, OltaRebuildsAtTheFirstPage)
{
    UseDevice(JobDevice::Make(512, 4));
    for (u32 scheme : {95u, 112u}) {
        SCOPED_TRACE(scheme);
        Areas(scheme, 0, 100, 212, 300);
        Parts(TwoParts());
        std::vector<u32> bad;
        for (u32 b = 0; b < 255; ++b)
            bad.push_back(120 + b);
        BadBlocks(4, bad);
        BadBlocks(2, {30, 150});
        SetImage(PatternImage(151));
        Select({{0, 2}, {30, 30}, {150, 150}});
        const SimJobResult& r = Run({SimJobOp::PowerUp, SimJobOp::Erase, SimJobOp::Program, SimJobOp::Erase,
                                     SimJobOp::Program, SimJobOp::PowerDown});
        EXPECT_EQ(Count(r, "Map table is too small for 255 blocks on DUT1 "), scheme == 112 ? 3u : 1u);
        EXPECT_TRUE(r.sockets[3].failed);
        EXPECT_FALSE(r.sockets[1].failed);
        // socket 2: UPCB 214, 215; LPCB 511, 510; 30 -> 509, 150 -> 216
        const Bytes k3 = Map({{150, 4}}, 4), k4 = Map({{30, 297}}, 4);
        const u32 blk[6] = {212, 213, 214, 215, 511, 510};
        ExpectLarge8(2, blk, k3, k4, EumbPage());
        ExpectPage(2, 509, 0, ImagePage(30, 0));
        ExpectPage(2, 216, 3, ImagePage(150, 3));
        ExpectPage(2, 0, 0, ImagePage(0, 0));
    }
}

// Initialize's refusals: missing options, the partition count, the work space, the RBA
// and image sizes.
TEST_F(Gbbm22JobTest, Refusals)
{
    const u32 page = 2048 + 64;
    struct Case {
        const char* name;
        u32 parts;
        const char* missing;
        u32 rbaStart, rbaSize;
        u32 workSpace;
        u32 code;
        const char* message;
    } cases[] = {
        {"32 partition entries", 32, nullptr, 40, 24, 0, 553, "NumOfPartEntry above 31"},
        {"entry count missing", 2, "NumOfPartEntry", 40, 24, 0, 553, "Missing parameter: NumOfPartEntry"},
        {"entry option missing", 2, "Partition 2 Length", 40, 24, 0, 553, "Missing parameter: Partition 2 Length"},
        {"EUMBSize missing", 2, "EUMBSize", 40, 24, 0, 553, "Missing parameter: EUMBSize"},
        {"RBA start missing", 2, kRbaStart, 40, 24, 0, 553, "Missing parameter: RBA area: Start block"},
        {"work space a byte short", 2, nullptr, 40, 24, 28 * page - 1, 545,
         "Work Space not large enough, check Database !!!"},
        {"RBA of five blocks", 2, nullptr, 59, 5, 0, 553, "RBA area: Number of blocks below 6"},
        {"RBA not at the end", 2, nullptr, 40, 20, 0, 553, "RBA area is not at the end of the device"},
    };
    UseDevice(JobDevice::Make(64, 4));
    for (const Case& c : cases)
        for (u32 scheme : {95u, 112u}) {
            SCOPED_TRACE(std::string(c.name) + ", scheme " + std::to_string(scheme));
            Job().options.clear();
            Areas(scheme, 0, 10, c.rbaStart, c.rbaSize);
            std::vector<Part> parts(c.parts, Part{1, 2, 3, 4});
            Parts(parts);
            if (c.missing)
                Job().options.erase(c.missing);
            WorkSpace(c.workSpace ? c.workSpace : 28 * page);
            const SimJobResult& r = Run();
            EXPECT_FALSE(r.Ran());
            EXPECT_TRUE(ReportedWith(r, c.code, "initialize", c.message));
        }
}
