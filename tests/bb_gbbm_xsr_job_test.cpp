// Schemes 77, 172 and 262 end to end: partition entries read up to the first missing one,
// the partition pages, the reserved blocks' pages and the Hamming codes in their slices,
// the boot-loader area of 172 and the checks.
#include "badblock/ftl/BBMgr_GBBM2_UMB_RFS121.h"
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

// Named parities of a 512-byte sector, bit by bit: LP(2k) over the bytes whose number has
// bit k clear, LP(2k+1) set (k = 0 .. 8); CP0..CP5 over bit positions {0,2,4,6},
// {1,3,5,7}, {0,1,4,5}, {2,3,6,7}, {0,1,2,3}, {4,5,6,7}.
constexpr int C(int n) { return 100 + n; }
u32 Parity(const u8* d, int name)
{
    static const u8 cols[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    u32 p = 0;
    for (u32 i = 0; i < 512; ++i)
        for (int b = 0; b < 8; ++b) {
            const bool in = name >= 100 ? ((cols[name - 100] >> b) & 1) != 0 : ((i >> (name / 2)) & 1u) == (name & 1u ? 1u : 0u);
            if (in)
                p ^= (d[i] >> b) & 1u;
        }
    return p;
}
// The complemented parities, bit 7 first.
u8 CodeByte(const u8* d, std::initializer_list<int> names)
{
    u32 v = 0;
    for (int n : names)
        v = v << 1 | (Parity(d, n) ^ 1u);
    return static_cast<u8>(v);
}
Bytes Code77(const u8* d)
{
    u32 ones = 0;
    for (u32 i = 0; i < 512; ++i)
        ones += static_cast<u32>(__builtin_popcount(d[i]));
    return {CodeByte(d, {7, 6, 5, 4, 3, 2, 1, 0}), CodeByte(d, {15, 14, 13, 12, 11, 10, 9, 8}),
            CodeByte(d, {C(5), C(4), C(3), C(2), C(1), C(0), 17, 16}), static_cast<u8>(ones % 2 ? 0xA0 : 0xF0)};
}
Bytes Code172(const u8* d)
{
    return {CodeByte(d, {13, 12, 11, 10, 9, 8, 7, 6}), CodeByte(d, {C(3), C(2), C(1), C(0), 17, 16, 15, 14}),
            CodeByte(d, {5, 4, 3, 2, 1, 0, C(5), C(4)})};
}
Bytes Code262(const u8* d) // e0 e1 e2
{
    return {CodeByte(d, {9, 8, 7, 6, 5, 4, 3, 2}), CodeByte(d, {17, 16, 15, 14, 13, 12, 11, 10}),
            CodeByte(d, {0, 1, C(5), C(4), C(3), C(2), C(1), C(0)})};
}

const std::vector<Part> kModuleParts = {{1, 0, 0, 100}, {2, 0, 100, 900}, {3, 1, 1000, 1000}};

} // namespace

class GbbmXsrJobTest : public GbbmJobFixture
{
protected:
    // The entries' options (no "NumOfPartEntry"), and "Partition Table Format start size".
    void Parts(const std::vector<Part>& parts, s32 format = 0)
    {
        for (size_t i = 0; i < parts.size(); ++i) {
            const std::string n = "Partition " + std::to_string(i + 1);
            Option(n + " ID", static_cast<s32>(parts[i].id));
            Option(n + " Attribute", static_cast<s32>(parts[i].attribute));
            Option(n + " Start", static_cast<s32>(parts[i].start));
            Option(n + " Length", static_cast<s32>(parts[i].length));
        }
        Option("Partition Table Format start size", format);
    }
    // The partition page: signature, version, N and the records, `fill` up to `end`.
    Bytes PartPage(const char* sig, u32 n, const std::vector<Part>& records, u8 fill = 0xFF, u32 end = 512) const
    {
        Bytes p = Blank();
        std::fill(p.begin(), p.begin() + end, fill);
        std::memcpy(p.data(), sig, 8);
        const u8 version[4] = {0x00, 0x10, 0x01, 0x00};
        std::memcpy(p.data() + 8, version, 4);
        Le32(p.data() + 12, n);
        for (size_t i = 0; i < records.size(); ++i) {
            u8* r = p.data() + 16 + 16 * i;
            Le32(r, records[i].id);
            Le32(r + 4, records[i].attribute);
            Le32(r + 8, records[i].start);
            Le32(r + 12, records[i].length);
        }
        return p;
    }
    // A large page of four 512-byte sectors (null: 0xFF) and their slices: the slice of a
    // sector holds FF FF FF FF FF FE FF FF, then `code` of the sector, then 0xFF.
    Bytes Large(const std::vector<const u8*>& sectors, Bytes (*code)(const u8*)) const
    {
        Bytes p = Blank();
        for (u32 j = 0; j < 4; ++j) {
            if (!sectors[j])
                continue;
            std::memcpy(p.data() + 512 * j, sectors[j], 512);
            u8* slice = p.data() + MainBytes() + 16 * j;
            slice[5] = 0xFE;
            const Bytes c = code(sectors[j]);
            std::copy(c.begin(), c.end(), slice + 8);
        }
        return p;
    }
    Bytes Sector(const Bytes& from) const { return Bytes(from.begin(), from.begin() + 512); }
    Bytes HdrSector(const Bytes& map) const
    {
        Bytes s(512, 0xFF);
        std::copy(map.begin(), map.begin() + 4, s.begin());
        return s;
    }
    bool ReportedWith(const SimJobResult& r, u32 code, const std::string& file, const std::string& text) const
    {
        for (const SimJobError& e : r.errors)
            if (e.report.code == code && e.report.file == file && e.report.message.find(text) != std::string::npos)
                return true;
        return false;
    }
    static std::vector<SimJobOp> Ops()
    {
        return {SimJobOp::PowerUp, SimJobOp::Erase, SimJobOp::Program, SimJobOp::Verify, SimJobOp::PowerDown};
    }
};

// 77 on the module's device: the partition lines and page, both PCB blocks of a socket
// without bad blocks and of one with bad blocks in both areas and in the RBA.
TEST_F(GbbmXsrJobTest, Umb77ModuleDevice)
{
    AreaOptions(77, 0, 100, 2000, 48);
    Parts(kModuleParts);
    BadBlocks(2, {50, 1500, 2001});
    SetImage(PatternImage(51));
    Select({{0, 1}, {50, 50}, {1500, 1500}});
    const SimJobResult& r = Run(Ops());
    ASSERT_TRUE(r.Passed());
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(Count(r, "Partition info number is 3 "), 1u);
    EXPECT_EQ(Count(r, "Last partition info = 3, ID =    3, Attribute =    1, Start =  3E8, m_Length =  3E8, "), 1u);

    const Bytes k1 = PartPage("XSRPARTI", 3, kModuleParts);
    struct Socket {
        int socket;
        u32 upcb1, upcb2, lpcb1;
        std::vector<MapEntry> unlocked, locked;
    } sockets[] = {
        {1, 2002, 2003, 2047, {}, {}},
        {2, 2003, 2004, 2047, {{1500, 5}}, {{50, 45}}},
    };
    for (const Socket& s : sockets) {
        SCOPED_TRACE(s.socket);
        const Bytes k0 = Header("ULOCKPCH", s.upcb2), k2 = Header("LOCKPCHD", s.lpcb1);
        const Bytes k3 = Map(s.unlocked), k4 = Map(s.locked);
        const Bytes h3 = HdrSector(k3), h4 = HdrSector(k4);
        ExpectPage(s.socket, s.upcb1, 0, Large({k0.data(), k0.data(), nullptr, nullptr}, Code77));
        ExpectPage(s.socket, s.upcb1, 1, Large({k3.data(), k3.data(), h3.data(), h3.data()}, Code77));
        ExpectPage(s.socket, s.lpcb1, 0, Large({k2.data(), k2.data(), k1.data(), k1.data()}, Code77));
        ExpectPage(s.socket, s.lpcb1, 1, Large({k4.data(), k4.data(), h4.data(), h4.data()}, Code77));
        for (u32 b : {s.upcb1, s.lpcb1})
            ExpectPages(s.socket, b, 2, 63, Blank());
        ExpectPages(s.socket, s.upcb2, 0, 63, Blank());
    }
    // The codes as worked out by hand for the clean socket.
    const std::vector<u8> up = Device(1).PageGet(2002, 0), lp = Device(1).PageGet(2047, 0);
    EXPECT_EQ(Bytes(up.begin() + 2048 + 8, up.begin() + 2048 + 12), (Bytes{0x55, 0xAA, 0x66, 0xA0}));
    EXPECT_EQ(Bytes(lp.begin() + 2048 + 8, lp.begin() + 2048 + 12), (Bytes{0xCC, 0xFF, 0x33, 0xF0}));
    EXPECT_EQ(Bytes(lp.begin() + 2048 + 32 + 8, lp.begin() + 2048 + 32 + 12), (Bytes{0xCC, 0xF0, 0xCF, 0xF0}));
    EXPECT_EQ(Bytes(lp.begin() + 1024, lp.begin() + 1024 + 16),
              (Bytes{'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0x00, 0x10, 0x01, 0x00, 3, 0, 0, 0}));
    ExpectPage(2, 2045, 0, ImagePage(50, 0));
    ExpectPage(2, 2005, 0, ImagePage(1500, 0));
    ExpectPage(2, 1, 5, ImagePage(1, 5));
    EXPECT_EQ(Code77(Blank().data()), (Bytes{0xFF, 0xFF, 0xFF, 0xF0}));
    u8 ff[4];
    BBMgr_GBBM2_UMB_RFS121::GetECC(Blank().data(), ff);
    EXPECT_EQ(Bytes(ff, ff + 4), (Bytes{0xFF, 0xFF, 0xFF, 0xF0}));
}

// The entry count and records of 77's partition page: entries up to the first missing
// one, 1 + those with a nonzero Start (at most the entries read), Starts and Lengths in
// bytes with the format option.
TEST_F(GbbmXsrJobTest, Umb77PartitionEntries)
{
    std::vector<Part> all31;
    for (u32 i = 0; i < 31; ++i)
        all31.push_back({i + 1, i, 10 + i, 1});
    struct Case {
        const char* name;
        std::vector<Part> parts;
        s32 format;
        u32 pages;
        u32 n;
        std::vector<Part> records;
        const char* last;
    } cases[] = {
        {"three", kModuleParts, 0, 4, 3, kModuleParts,
         "Last partition info = 3, ID =    3, Attribute =    1, Start =  3E8, m_Length =  3E8, "},
        // The line's first 85 characters (the event log splits longer lines).
        // 64 pages of 2048 bytes: 131072 bytes a block.
        {"bytes", {{7, 2, 1048576, 2097152}}, 1, 64, 1, {{7, 2, 8, 16}},
         "Last partition info = 1, ID =    7, Attribute =    2, Start = 100000, m_Length = 2000"},
        {"all 31 nonzero", all31, 0, 4, 31, all31, nullptr},
        {"none", {}, 0, 4, 0, {}, "Last partition info = 0, ID =    0, Attribute =    0, Start =    0, m_Length =    0, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseDevice(JobDevice::Make(10, c.pages));
        Job().options.clear();
        AreaOptions(77, 0, 2, 4, 6);
        Parts(c.parts, c.format);
        const SimJobResult& r = Run({SimJobOp::PowerUp, SimJobOp::Program, SimJobOp::PowerDown});
        ASSERT_TRUE(r.Passed());
        EXPECT_TRUE(r.errors.empty());
        EXPECT_EQ(Count(r, "Partition info number is " + std::to_string(c.parts.size()) + " "), 1u);
        if (c.last) {
            EXPECT_EQ(Count(r, c.last), 1u);
        }
        const std::vector<u8> p = Device(3).PageGet(9, 0); // the first locked PCB block
        const Bytes want = PartPage("XSRPARTI", c.n, c.records);
        EXPECT_TRUE(std::equal(want.begin(), want.begin() + 512, p.begin() + 1024));
    }
}

// 77 on 512-word 8-bit pages: one map section, 127 listed blocks pass and 128 fail the
// socket with the map line; the kind buffers' pages with their spare codes.
TEST_F(GbbmXsrJobTest, Umb77SmallPagesMapLimit)
{
    SmallDevice(512, 8, 8);
    for (u32 listed : {127u, 128u}) {
        SCOPED_TRACE(listed);
        Job().options.clear();
        AreaOptions(77, 0, 100, 312, 200);
        Parts(kModuleParts);
        std::vector<u32> bad = {20};
        for (u32 b = 1; b < listed; ++b)
            bad.push_back(149 + b);
        BadBlocks(4, bad);
        SetImage(PatternImage(151));
        Select({{0, 1}, {20, 20}, {150, 150}});
        const SimJobResult& r = Run();
        if (listed == 128) {
            EXPECT_FALSE(r.Passed());
            EXPECT_EQ(Count(r, "Map table is too small for 128 blocks on DUT1 "), 1u);
            EXPECT_TRUE(MapFailureReported(r, 1));
            EXPECT_TRUE(r.sockets[3].failed);
            EXPECT_FALSE(r.sockets[2].failed);
            continue;
        }
        ASSERT_TRUE(r.Passed());
        // blank 312, 313; UPCB 314, 315; LPCB 511, 510; 20 -> 509
        std::vector<MapEntry> unlocked;
        for (u32 b = 1; b < listed; ++b)
            unlocked.push_back({149 + b, 3 + b});
        Bytes k0 = Header("ULOCKPCH", 315), k3 = Map(unlocked), k2 = Header("LOCKPCHD", 511);
        Bytes k4 = Map({{20, 197}}), k1 = PartPage("XSRPARTI", 3, kModuleParts);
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

class AdiXsrJobTest : public GbbmXsrJobTest
{
protected:
    void Areas(u32 unlocked, u32 rbaStart, u32 rbaSize, u32 bootBlocks)
    {
        Scheme(172);
        Option(kUnlocked, static_cast<s32>(unlocked));
        Option(kRbaStart, static_cast<s32>(rbaStart));
        Option(kRbaSize, static_cast<s32>(rbaSize));
        Option("BootCode SizeBlock", static_cast<s32>(bootBlocks));
    }
};

// 172 on the module's device: the boot code on the good blocks of 0 .. 7, blocks from
// "BootCode SizeBlock" up not programmed, the reserved blocks at image blocks RBA start
// + k, replacements from block 8 up, and the map pages with the empty map beside them.
TEST_F(AdiXsrJobTest, ModuleDevice)
{
    Areas(100, 2000, 48, 4);
    Parts(kModuleParts);
    BadBlocks(1, {2});
    BadBlocks(2, {3, 50, 150, 2001});
    SetImage(PatternImage(151));
    Select({{0, 7}, {50, 50}, {150, 150}, {2000, 2047}});
    const SimJobResult& r = Run({SimJobOp::PowerUp, SimJobOp::Erase, SimJobOp::Program, SimJobOp::PowerDown});
    ASSERT_TRUE(r.Passed());
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(Count(r, "m_usRBAStartNo=2000, m_usRBABlkAmount=48 m_dwBootLoaderBlks = 4"), 1u);
    EXPECT_EQ(Count(r, "Partition info number is 3 "), 1u);

    // socket 1: image 0 .. 3 on 0, 1, 3, 4; 5 .. 7 stay erased
    const u32 boot1[4] = {0, 1, 3, 4};
    for (u32 i = 0; i < 4; ++i)
        ExpectPage(1, boot1[i], 7, ImagePage(i, 7));
    for (u32 b : {5u, 6u, 7u})
        EXPECT_TRUE(Device(1).BlockErased(b));
    const u32 boot2[4] = {0, 1, 2, 4};
    for (u32 i = 0; i < 4; ++i)
        ExpectPage(2, boot2[i], 0, ImagePage(i, 0));
    ExpectPage(1, 50, 0, ImagePage(50, 0));

    const Bytes k1 = PartPage("XSRPARTI", 3, kModuleParts);
    Bytes k5 = Blank();
    k5[0] = 0xFE, k5[1] = 0xFC, k5[2] = 0x01, k5[3] = 0x00;
    struct Socket {
        int socket;
        u32 upcb1, upcb2, lpcb1, lpcb2;
        std::vector<MapEntry> unlocked, locked;
    } sockets[] = {
        {1, 2002, 2003, 2047, 2046, {}, {}},
        // 3 lies in the boot-loader area: in no map
        {2, 2003, 2004, 2047, 2046, {{150, 5}}, {{50, 45}}},
    };
    for (const Socket& s : sockets) {
        SCOPED_TRACE(s.socket);
        const Bytes k0 = Header("ULOCKPCH", s.upcb2), k2 = Header("LOCKPCHD", s.lpcb2);
        const Bytes k3 = Map(s.unlocked), k4 = Map(s.locked);
        ExpectPage(s.socket, s.upcb1, 0, Large({k0.data(), k0.data(), nullptr, nullptr}, Code172));
        ExpectPage(s.socket, s.upcb1, 1, Large({k3.data(), k3.data(), k5.data(), k5.data()}, Code172));
        ExpectPage(s.socket, s.lpcb1, 0, Large({k2.data(), k2.data(), k1.data(), k1.data()}, Code172));
        ExpectPage(s.socket, s.lpcb1, 1, Large({k4.data(), k4.data(), k5.data(), k5.data()}, Code172));
        ExpectPages(s.socket, s.upcb1, 2, 63, Blank());
        ExpectPages(s.socket, s.upcb2, 0, 63, Blank());
    }
    ExpectPage(2, 2045, 3, ImagePage(50, 3));
    ExpectPage(2, 2005, 3, ImagePage(150, 3));
    const std::vector<u8> up = Device(1).PageGet(2002, 0);
    EXPECT_EQ(Bytes(up.begin() + 2048, up.begin() + 2064),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xA9, 0x9A, 0x55, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Code172(Blank().data()), (Bytes{0xFF, 0xFF, 0xFF}));
}

// More bad blocks below 8 than the boot-loader area can spare fail the socket with the
// padding line (sockets numbered 4 - index); the others are programmed.
TEST_F(AdiXsrJobTest, TooManyBadBlocksInTheBootArea)
{
    UseDevice(JobDevice::Make(64, 4));
    Areas(12, 52, 12, 4);
    Parts(kModuleParts);
    BadBlocks(4, {1, 2, 3, 5, 6}); // socket index 0
    BadBlocks(2, {1, 2, 3, 5});
    const SimJobResult& r = Run();
    EXPECT_FALSE(r.Passed());
    // The line's first 85 characters (the event log splits longer lines).
    const std::string line = "There are too many bad blocks in BootLoader Area on the device need:2 blocks of padding on DUT4 ";
    EXPECT_EQ(Count(r, line.substr(0, 85)), 1u);
    EXPECT_EQ(Count(r, line.substr(85)), 1u);
    EXPECT_TRUE(MapFailureReported(r, 1));
    EXPECT_TRUE(r.sockets[3].failed);
    EXPECT_FALSE(r.sockets[1].failed);
    const std::vector<u8> hdr = Device(2).PageGet(54, 0);
    EXPECT_EQ(std::string(hdr.begin(), hdr.begin() + 8), "ULOCKPCH");
}

// Initialize's refusals: the area checks in their order, the RBA size and an image that
// does not end with the RBA.
TEST_F(AdiXsrJobTest, Refusals)
{
    struct Case {
        const char* name;
        u32 unlocked, rbaStart, rbaSize, boot;
        const char* message;
    } cases[] = {
        {"unlocked start 7", 7, 20, 12, 4, "Start of second partition is below UBA start"},
        {"unlocked start in the RBA", 20, 20, 12, 4, "Start of second partition overlaps with RBA area"},
        {"RBA past the device", 12, 21, 12, 4, "RBA area exceeds device size."},
        {"boot code of 8 blocks", 12, 20, 12, 8, "bootloader block size overlaps with XSR area"},
        {"RBA of five blocks", 12, 27, 5, 4, "RBA area: Number of blocks below 6"},
        {"image past the RBA", 12, 18, 12, 4, "Image blks differ from RBA start + RBA blks"},
    };
    UseDevice(JobDevice::Make(32, 4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job().options.clear();
        Areas(c.unlocked, c.rbaStart, c.rbaSize, c.boot);
        Parts(kModuleParts);
        const SimJobResult& r = Run();
        EXPECT_FALSE(r.Ran());
        EXPECT_TRUE(ReportedWith(r, 553, "..\\BBMgr_ADI_XSR", c.message));
    }
}

class Gbbm2XsrJobTest : public GbbmXsrJobTest
{
};

// 262 on 512-word 8-bit pages: the partition page on pages 2-3 of the locked PCB block
// (zeros to the end of the main area, spare 0xFF) and the locked map's own header.
TEST_F(Gbbm2XsrJobTest, SmallPages)
{
    SmallDevice(64, 8, 8);
    AreaOptions(262, 0, 10, 48, 16);
    Parts(kModuleParts);
    BadBlocks(1, {5, 20});
    SetImage(PatternImage(21));
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed());
    EXPECT_TRUE(r.errors.empty());
    // UPCB 48, 49; LPCB 63; 5 -> 62, 20 -> 50
    Bytes k0 = Header("ULOCKPCH", 49), k3 = Map({{20, 2}}), k2 = Header("LOCKPCHD", 63), k4 = Map({{5, 14}});
    k4[2] = 0x00;
    const Bytes k1 = PartPage("PARTI\0\0", 3, kModuleParts, 0x00, 512);
    EXPECT_EQ(Bytes(k4.begin(), k4.begin() + 9), (Bytes{0xFE, 0xFC, 0x00, 0x00, 0x05, 0x00, 0x0E, 0x00, 0xFF}));
    SmallSpare(k0, true, 48 * 8);
    SmallSpare(k3, true, 48 * 8 + 2);
    SmallSpare(k2, true, 63 * 8);
    SmallSpare(k4, false);
    ExpectPages(1, 48, 0, 1, k0);
    ExpectPages(1, 48, 2, 3, Blank());
    ExpectPages(1, 48, 4, 7, k3);
    ExpectPages(1, 49, 0, 7, Blank());
    ExpectPages(1, 63, 0, 1, k2);
    ExpectPages(1, 63, 2, 3, k1);
    ExpectPages(1, 63, 4, 7, k4);
    ExpectPage(1, 62, 3, ImagePage(5, 3));
    ExpectPage(1, 50, 3, ImagePage(20, 3));
}

// 262 on 512-word 16-bit pages: each page its kind's first 512 bytes twice and the
// 32 spare bytes with 0xFE at 5 and 21.
TEST_F(Gbbm2XsrJobTest, SmallPagesOn16Bits)
{
    SmallDevice(64, 16, 8);
    AreaOptions(262, 0, 10, 48, 16);
    Parts(kModuleParts);
    JobOption(8, 1);
    BadBlocks(3, {20});
    SetImage(PatternImage(21));
    ASSERT_TRUE(Run().Passed());
    auto page = [this](const Bytes& kind) {
        Bytes p = Blank();
        std::copy(kind.begin(), kind.begin() + 512, p.begin());
        std::copy(kind.begin(), kind.begin() + 512, p.begin() + 512);
        p[1024 + 5] = 0xFE, p[1024 + 21] = 0xFE;
        return p;
    };
    // UPCB 48, 49; LPCB 63; 20 -> 50
    Bytes k4 = Map({});
    k4[2] = 0x00;
    const Bytes k1 = PartPage("PARTI\0\0", 3, kModuleParts, 0x00, 512);
    ExpectPage(3, 48, 0, page(Header("ULOCKPCH", 49)));
    ExpectPage(3, 48, 1, Blank());
    ExpectPages(3, 48, 2, 3, page(Map({{20, 2}})));
    ExpectPages(3, 48, 4, 7, Blank());
    ExpectPage(3, 63, 0, page(Header("LOCKPCHD", 63)));
    ExpectPage(3, 63, 1, page(k1));
    ExpectPages(3, 63, 2, 3, page(k4));
    ExpectPages(3, 63, 4, 7, Blank());
    ExpectPage(3, 50, 7, ImagePage(20, 7));
}

// 262 on 1024-word 16-bit pages: marker sectors beside the unlocked header, header-only
// sectors beside the maps, and every slice with e1, e0, the former byte 11 and e2 of its
// sector as assembled.
TEST_F(Gbbm2XsrJobTest, LargePagesOn16Bits)
{
    UseDevice(JobDevice::Make(64, 4, 1024, 32, 16));
    AreaOptions(262, 0, 10, 48, 16);
    Parts(kModuleParts);
    JobOption(8, 1);
    BadBlocks(2, {30});
    SetImage(PatternImage(31));
    ASSERT_TRUE(Run().Passed());
    // socket 2: UPCB 48, 49; LPCB 63; 30 -> 50
    const Bytes k0 = Header("ULOCKPCH", 49), k2 = Header("LOCKPCHD", 63), k3 = Map({{30, 2}});
    Bytes k4 = Map({});
    k4[2] = 0x00;
    const Bytes k1 = PartPage("PARTI\0\0", 3, kModuleParts, 0x00, 2048);
    Bytes marker(512, 0xFF);
    marker[4] = 0x01, marker[5] = 0xF8, marker[6] = 0x00, marker[7] = 0x00;
    auto page = [this](const std::vector<const u8*>& sectors, const std::vector<bool>& markerSlice) {
        Bytes p = Blank();
        for (u32 j = 0; j < 4; ++j) {
            std::memcpy(p.data() + 512 * j, sectors[j], 512);
            u8* slice = p.data() + MainBytes() + 16 * j;
            slice[markerSlice[j] ? 4 : 5] = 0xFE;
            const Bytes e = Code262(sectors[j]);
            slice[8] = e[1], slice[9] = e[0], slice[11] = e[2];
        }
        return p;
    };
    const Bytes h3 = HdrSector(k3), h4 = HdrSector(k4);
    ExpectPage(2, 48, 0, page({k0.data(), k0.data(), marker.data(), marker.data()}, {false, false, true, true}));
    ExpectPage(2, 48, 1, page({k3.data(), k3.data(), h3.data(), h3.data()}, {false, false, false, false}));
    ExpectPage(2, 63, 0, page({k2.data(), k2.data(), k1.data(), k1.data()}, {false, false, false, false}));
    ExpectPage(2, 63, 1, page({k4.data(), k4.data(), h4.data(), h4.data()}, {false, false, false, false}));
    ExpectPages(2, 48, 2, 3, Blank());
    ExpectPages(2, 49, 0, 3, Blank());
    ExpectPage(2, 50, 3, ImagePage(30, 3));
    // The header-only sector's code differs from the map sector's.
    const std::vector<u8> p1 = Device(2).PageGet(48, 1);
    EXPECT_NE(Bytes(p1.begin() + 2048 + 8, p1.begin() + 2048 + 12), Bytes(p1.begin() + 2048 + 40, p1.begin() + 2048 + 44));
    EXPECT_EQ(Code262(Blank().data()), (Bytes{0xFF, 0xFF, 0xFF}));
}

// 262 refuses 2048-word pages.
TEST_F(Gbbm2XsrJobTest, RefusesTheLargestPage)
{
    UseDevice(JobDevice::Make(64, 4));
    AreaOptions(262, 0, 10, 48, 16);
    Parts(kModuleParts);
    const SimJobResult& r = Run();
    EXPECT_FALSE(r.Passed());
    EXPECT_TRUE(ReportedWith(r, 552, "..\\BBMgr_Samsung_GBBM2_XSR", "Under development."));
}

// Without "Partition Table Format start size" the table cannot be built: error 553 when
// the bad blocks are read, nothing programmed.
TEST_F(GbbmXsrJobTest, FormatOptionMissing)
{
    UseDevice(JobDevice::Make(64, 4, 1024, 32, 16));
    struct Case {
        u32 scheme;
        const char* file;
    } cases[] = {{77, "..\\BBMgr_GBBM2_UMB_RFS121"}, {172, "..\\BBMgr_ADI_XSR"}, {262, "..\\BBMgr_Samsung_GBBM2_XSR"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        Job().options.clear();
        AreaOptions(c.scheme, 0, 12, 52, 12);
        Option("BootCode SizeBlock", 4);
        Parts(kModuleParts);
        Job().options.erase("Partition Table Format start size");
        const SimJobResult& r = Run();
        EXPECT_FALSE(r.Passed());
        EXPECT_TRUE(ReportedWith(r, 553, c.file, "Missing parameter: Partition Table Format start size"));
        EXPECT_TRUE(Device(1).BlockErased(54));
    }
}
