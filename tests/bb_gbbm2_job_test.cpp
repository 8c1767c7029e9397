// The GBBM2 schemes 33 and 28 end to end: replacement of bad blocks into the RBA, the
// three PCB blocks per socket with their headers, maps and spare bytes on small and large
// pages, the 16-bit byte exchange, the image-supplied PCB pages of 28 and the checks.
#include "gbbm_job_fixture.h"

namespace {

using namespace gbbm_test;

const char kLocation[] = "LPCB location in image file";

bool Logged(const SimJobResult& r, const std::string& line)
{
    return std::find(r.eventLog.begin(), r.eventLog.end(), line) != r.eventLog.end();
}

} // namespace

class GbbmJobTest : public GbbmJobFixture
{
protected:
    void Areas(u32 scheme, u32 uba, u32 unlocked, u32 rbaStart, u32 rbaSize)
    {
        AreaOptions(scheme, uba, unlocked, rbaStart, rbaSize);
        Option("OS: Start block", 0);
        Option("OS: Number of blocks", 0);
        const u32 blocks = Geometry().blocks * Geometry().dies;
        SetImage(PatternImage(blocks));
        Select({{0, blocks - 1}});
    }

    // Spare bytes 0-7 of a large page kind.
    void LargeSpare(Bytes& p) const
    {
        const u8 head[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
        std::memcpy(p.data() + MainBytes(), head, 8);
    }
    // A large page: `base`, then sector and slice j from sources[j] (empty: kept).
    Bytes Large(Bytes base, const std::vector<const Bytes*>& sectors, const std::vector<const Bytes*>& slices) const
    {
        for (u32 j = 0; j < 4; ++j) {
            if (sectors[j])
                std::memcpy(base.data() + 512 * j, sectors[j]->data(), 512);
            if (slices[j])
                std::memcpy(base.data() + MainBytes() + 16 * j, slices[j]->data() + MainBytes(), 16);
        }
        return base;
    }
    // 0xFF with the first 4 bytes of `kind`.
    Bytes HdrOnly(const Bytes& kind) const
    {
        Bytes p = Blank();
        std::memcpy(p.data(), kind.data(), 4);
        return p;
    }
    // The large pages of a locked PCB block: its header over image page 0 of `image`, its
    // map page, then blank pages.
    void ExpectLockedLarge(int socket, u32 block, u32 image, const Bytes& lpcb, const Bytes& lockedMap)
    {
        const Bytes blank = Blank(), hdr = HdrOnly(lockedMap);
        ExpectPage(socket, block, 0,
                   Large(ImagePage(image, 0), {&lpcb, &lpcb, nullptr, nullptr}, {&lpcb, &lpcb, nullptr, nullptr}));
        ExpectPage(socket, block, 1,
                   Large(blank, {&lockedMap, &lockedMap, &hdr, &hdr}, {&lockedMap, &lockedMap, &lockedMap, &lockedMap}));
        ExpectPages(socket, block, 2, Geometry().pagesPerBlock - 1, blank);
    }
    // An error report of `code` in `phase` whose message holds `text`, from `file`.
    static bool ReportedWith(const SimJobResult& r, u32 code, const std::string& phase, const std::string& text,
                             const std::string& file)
    {
        for (const SimJobError& e : r.errors)
            if (e.report.code == code && r.PhaseName(e.op) == phase &&
                e.report.message.find(text) != std::string::npos && (file.empty() || e.report.file == file))
                return true;
        return false;
    }
};

// Small pages: replacements on socket index 0, the PCB blocks of two sockets, the spare
// codes and the image pages in the locked PCB block.
TEST_F(GbbmJobTest, SmallPagesReplaceIntoTheRba)
{
    SmallDevice();
    Areas(33, 0, 100, 1000, 24);
    BadBlocks(4, {50, 200, 1000}); // socket index 0
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed());
    EXPECT_TRUE(Logged(r, "m_usRBAStartNo=1000, m_usRBABlkAmount=24"));
    EXPECT_TRUE(Logged(r, "m_usUBAStartNo=0"));
    EXPECT_TRUE(Logged(r, "m_UnlockedAreaStartBlk=100"));

    // socket index 0: UPCB 1001/1002 (1000 is bad), LPCB 1023
    Bytes upcb = Header("ULOCKPCH", 1002);
    EXPECT_EQ(upcb[10], 0xEA);
    EXPECT_EQ(upcb[11], 0x03);
    SmallSpare(upcb, true, 1000 * 32);
    EXPECT_EQ(upcb[512], 0x00);
    EXPECT_EQ(upcb[513], 0x7D);
    EXPECT_EQ(upcb[514], 0x00);
    ExpectPages(4, 1001, 0, 1, upcb);
    ExpectPages(4, 1001, 2, 3, Blank());
    Bytes unlockedMap = Map({{200, 3}});
    SmallSpare(unlockedMap, true, 1000 * 32 + 2);
    ExpectPages(4, 1001, 4, 31, unlockedMap);
    ExpectPages(4, 1002, 0, 31, Blank());
    Bytes lpcb = Header("LOCKPCHD", 1023);
    SmallSpare(lpcb, true, 1023 * 32);
    ExpectPages(4, 1023, 0, 1, lpcb);
    ExpectPage(4, 1023, 2, ImagePage(1002, 2));
    ExpectPage(4, 1023, 3, ImagePage(1002, 3));
    Bytes lockedMap = Map({{50, 22}});
    SmallSpare(lockedMap, false);
    ExpectPages(4, 1023, 4, 31, lockedMap);
    const Bytes want4 = {0xFE, 0xFC, 0x01, 0x00, 0x32, 0x00, 0x16, 0x00, 0xFF};
    EXPECT_EQ(Bytes(lockedMap.begin(), lockedMap.begin() + 9), want4);
    // data: image 50 -> 1022, 200 -> 1003, the rest in place
    ExpectLayout(4, {0, 1, 2, 3});
    ExpectPage(4, 1022, 0, ImagePage(50, 0));
    ExpectPage(4, 1022, 31, ImagePage(50, 31));
    ExpectPage(4, 1003, 7, ImagePage(200, 7));
    ExpectPage(4, 201, 0, ImagePage(201, 0));
    ExpectPage(4, 999, 31, ImagePage(999, 31));
    EXPECT_TRUE(Device(4).FactoryBad(50));
    EXPECT_TRUE(Device(4).BlockErased(1004));

    // socket index 1 without bad blocks: UPCB 1000/1001, empty maps
    Bytes clean = Header("ULOCKPCH", 1001);
    EXPECT_EQ(clean[10], 0xE9);
    SmallSpare(clean, true, 1000 * 32);
    ExpectPages(3, 1000, 0, 1, clean);
    Bytes emptyMap = Map({});
    SmallSpare(emptyMap, true, 1000 * 32 + 2);
    ExpectPages(3, 1000, 4, 31, emptyMap);
    ExpectPages(3, 1001, 0, 31, Blank());
    ExpectPage(3, 50, 0, ImagePage(50, 0));
    ExpectPage(3, 200, 0, ImagePage(200, 0));
}

// At most 127 listed blocks fit one map; one more fails that socket alone.
TEST_F(GbbmJobTest, MapHoldsAt127Blocks)
{
    SmallDevice(1024, 8, 8);
    for (u32 listed : {127u, 128u}) {
        SCOPED_TRACE(listed);
        Areas(33, 0, 100, 824, 200);
        std::vector<u32> bad;
        for (u32 b = 0; b < listed; ++b)
            bad.push_back(300 + b);
        BadBlocks(4, bad);
        const SimJobResult& r = Run();
        if (listed == 127) {
            ASSERT_TRUE(r.Passed());
            std::vector<MapEntry> entries;
            for (u32 b = 0; b < listed; ++b)
                entries.push_back({300 + b, 2 + b});
            Bytes map = Map(entries);
            SmallSpare(map, true, 824 * 8 + 2);
            ExpectPage(4, 824, 4, map);
            ExpectPage(4, 826 + 126, 0, ImagePage(426, 0));
            continue;
        }
        EXPECT_FALSE(r.Passed());
        EXPECT_TRUE(Logged(r, "Map table is too small for 128 blocks on DUT1 "));
        bool reported = false;
        for (const SimJobFailure& f : r.failures)
            reported = reported || (f.failure.op == 6 && f.failure.mask == 1 && f.failure.address == 0 &&
                                    f.failure.value == 1);
        EXPECT_TRUE(reported);
        EXPECT_TRUE(r.sockets[3].failed);
        EXPECT_FALSE(r.sockets[2].failed);
        Bytes clean = Header("ULOCKPCH", 825);
        SmallSpare(clean, true, 824 * 8);
        ExpectPages(3, 824, 0, 1, clean);
    }
}

// 1024 words on a 16-bit bus: large pages from sectors and slices, bytes exchanged with
// the byte-order option 0 and kept with 1.
TEST_F(GbbmJobTest, LargePagesOnA16BitBus)
{
    UseDevice(JobDevice::Make(64, 4, 1024, 32, 16));
    for (int order : {0, 1}) {
        SCOPED_TRACE(order);
        Areas(33, 0, 10, 56, 8);
        Select({{0, 55}}); // the scheme selects its PCB blocks itself
        JobOption(8, order);
        BadBlocks(4, {5, 20});
        ASSERT_TRUE(Run().Passed());
        Bytes upcb = Header("ULOCKPCH", 57), unlockedMap = Map({{20, 2}});
        Bytes lpcb = Header("LOCKPCHD", 63), lockedMap = Map({{5, 6}});
        for (Bytes* k : {&upcb, &unlockedMap, &lpcb, &lockedMap}) {
            LargeSpare(*k);
            if (order == 0)
                Exchange(*k);
        }
        if (order == 0) {
            const Bytes sig = {0x4C, 0x55, 0x43, 0x4F, 0x50, 0x4B, 0x48, 0x43, 0x00, 0x01, 0x00, 0x39};
            EXPECT_EQ(Bytes(upcb.begin(), upcb.begin() + 12), sig);
        }
        const Bytes blank = Blank();
        const Bytes hdr3 = HdrOnly(unlockedMap);
        ExpectPage(4, 56, 0, Large(blank, {&upcb, &upcb, &blank, &blank}, {&upcb, &upcb, &blank, &blank}));
        ExpectPage(4, 56, 1,
                   Large(blank, {&unlockedMap, &unlockedMap, &hdr3, &hdr3},
                         {&unlockedMap, &unlockedMap, &unlockedMap, &unlockedMap}));
        ExpectPages(4, 56, 2, 3, blank);
        ExpectPages(4, 57, 0, 3, blank);
        ExpectLockedLarge(4, 63, 58, lpcb, lockedMap);
        ExpectPage(4, 62, 0, ImagePage(5, 0));
        ExpectPage(4, 58, 3, ImagePage(20, 3));
    }
}

// 33 has no 2048-word layout: programming ends at the first PCB block.
TEST_F(GbbmJobTest, Gbbm2RefusesTheLargestPage)
{
    UseDevice(JobDevice::Make(64, 4));
    Areas(33, 0, 10, 56, 8);
    const SimJobResult& r = Run();
    EXPECT_FALSE(r.Ran());
    EXPECT_TRUE(ReportedWith(r, 552, "program", "Under development.", "..\\BBMgr_GBBM2"));
    ExpectPage(1, 55, 3, ImagePage(55, 3));
}

// 28 on 2048-word pages: the first page of each PCB block is an image page with the
// header over sectors 0 and 1; the second unlocked header names the first PCB block; the
// locked PCB block's image page from the image's last block with location 1.
TEST_F(GbbmJobTest, UpcbImagePagesOnLargePages)
{
    UseDevice(JobDevice::Make(64, 4));
    for (int location : {0, 1, 3}) {
        SCOPED_TRACE(location);
        // the last image block lies in another host window than the locked PCB block's
        Areas(28, 0, 10, 40, 24);
        Option(kLocation, location);
        BadBlocks(4, {5, 20});
        const SimJobResult& r = Run({SimJobOp::PowerUp, SimJobOp::Erase, SimJobOp::Program, SimJobOp::Verify,
                                     SimJobOp::Read, SimJobOp::PowerDown});
        ASSERT_TRUE(r.Passed());
        EXPECT_EQ(Logged(r, "Error: m_LPCB_Location = 3 is larger than 2"), location == 3);
        EXPECT_EQ(Logged(r, "m_LPCB_Location=1, Last block of device image"), location == 1);
        Bytes upcb1 = Header("ULOCKPCH", 41), upcb2 = Header("ULOCKPCH", 40), unlockedMap = Map({{20, 2}});
        Bytes lpcb = Header("LOCKPCHD", 63), lockedMap = Map({{5, 22}});
        for (Bytes* k : {&upcb1, &upcb2, &unlockedMap, &lpcb, &lockedMap})
            LargeSpare(*k);
        const Bytes blank = Blank();
        const Bytes hdr3 = HdrOnly(unlockedMap);
        const Bytes mapPage = Large(blank, {&unlockedMap, &unlockedMap, &hdr3, &hdr3},
                                    {&unlockedMap, &unlockedMap, &unlockedMap, &unlockedMap});
        ExpectPage(4, 40, 0, Large(ImagePage(40, 0), {&upcb1, &upcb1, nullptr, nullptr}, {&upcb1, &upcb1, nullptr, nullptr}));
        ExpectPage(4, 41, 0, Large(ImagePage(41, 0), {&upcb2, &upcb2, nullptr, nullptr}, {&upcb2, &upcb2, nullptr, nullptr}));
        ExpectPage(4, 40, 1, mapPage);
        ExpectPage(4, 41, 1, mapPage);
        ExpectPages(4, 40, 2, 3, blank);
        ExpectPages(4, 41, 2, 3, blank);
        ExpectLockedLarge(4, 63, location == 1 ? 63 : 42, lpcb, lockedMap);
        ExpectPage(4, 62, 0, ImagePage(5, 0));
        ExpectPage(4, 42, 1, ImagePage(20, 1));
        // reading covers the PCB blocks: with location 1 the locked one lands in the
        // image block it was read for, as the last block lies outside its window
        const std::vector<u8>& read = r.readImage;
        const size_t at = static_cast<size_t>(42) * BlockBytes();
        ASSERT_GE(read.size(), at + PageBytes());
        const std::vector<u8> page0 = Device(4).PageGet(63, 0);
        EXPECT_TRUE(std::equal(page0.begin(), page0.end(), read.begin() + static_cast<long>(at)));
    }
}

// The 16-bit exchange of 28's second unlocked header field follows the byte-order option.
TEST_F(GbbmJobTest, UpcbSecondHeaderFieldOn16Bits)
{
    UseDevice(JobDevice::Make(64, 4, 1024, 32, 16));
    for (int order : {0, 1}) {
        SCOPED_TRACE(order);
        Areas(28, 0, 10, 56, 8);
        Option(kLocation, 0);
        JobOption(8, order);
        ASSERT_TRUE(Run().Passed());
        const std::vector<u8> p = Device(1).PageGet(57, 0);
        const Bytes want = order == 0 ? Bytes{0x00, 0x38} : Bytes{0x38, 0x00};
        EXPECT_EQ(Bytes(p.begin() + 10, p.begin() + 12), want);
        EXPECT_EQ(Bytes(p.begin() + 522, p.begin() + 524), want);
        const std::vector<u8> first = Device(1).PageGet(56, 0);
        const Bytes other = order == 0 ? Bytes{0x00, 0x39} : Bytes{0x39, 0x00};
        EXPECT_EQ(Bytes(first.begin() + 10, first.begin() + 12), other);
    }
}

// 28 on small pages places the pages as 33 does, and codes the spare on a 16-bit bus too.
TEST_F(GbbmJobTest, UpcbSmallPages)
{
    SmallDevice(64);
    Areas(28, 0, 10, 56, 8);
    Option(kLocation, 1);
    ASSERT_TRUE(Run().Passed());
    Bytes upcb = Header("ULOCKPCH", 57);
    SmallSpare(upcb, true, 56 * 32);
    ExpectPages(1, 56, 0, 1, upcb);
    ExpectPages(1, 57, 0, 31, Blank());
    ExpectPage(1, 63, 2, ImagePage(58, 2));

    // 16 bits: the 8-bit spare layout, whose page address lies in the spare words the
    // mark check reads: the algorithm refuses the first PCB page.
    SmallDevice(64, 16);
    Areas(28, 0, 10, 56, 8);
    Option(kLocation, 0);
    const SimJobResult& r = Run();
    EXPECT_FALSE(r.Ran());
    EXPECT_TRUE(ReportedWith(r, 553, "program", "invalid bad block mark: blk=56, page=0", ""));
    ExpectPage(1, 55, 31, ImagePage(55, 31));
}

// Initialize's checks, in their order.
TEST_F(GbbmJobTest, Refusals)
{
    struct Case {
        const char* name;
        u32 scheme, uba, unlocked, rbaStart, rbaSize;
        const char* missing;
        u32 code;
        const char* message;
        const char* phase;
    } cases[] = {
        {"UBA past the device", 33, 64, 10, 56, 8, nullptr, 553, "UBA area exceeds device size.", "initialize"},
        {"RBA past the device", 33, 0, 10, 60, 8, nullptr, 553, "RBA area exceeds device size.", "initialize"},
        {"RBA short of the end", 33, 0, 10, 50, 8, nullptr, 553, "RBA area is not at the end of the device",
         "initialize"},
        {"UBA in the RBA", 33, 60, 10, 56, 8, nullptr, 553, "UBA start block is in RBA area.", "initialize"},
        {"unlocked below UBA", 28, 5, 4, 56, 8, nullptr, 553, "Start of second partition is below UBA start",
         "initialize"},
        {"unlocked in the RBA", 33, 0, 56, 56, 8, nullptr, 553, "Start of second partition overlaps with RBA area",
         "initialize"},
        {"RBA of two blocks", 33, 0, 10, 62, 2, nullptr, 553, "RBA area: Number of blocks below 3", "initialize"},
        {"RBA start missing", 33, 0, 10, 56, 8, kRbaStart, 553, "Missing parameter: RBA area: Start block",
         "initialize"},
        {"OS option missing", 33, 0, 10, 56, 8, "OS: Number of blocks", 553,
         "Missing parameter: OS: Number of blocks", "initialize"},
        {"location missing", 28, 0, 10, 56, 8, kLocation, 553, "Missing parameter: LPCB location in image file",
         "initialize"},
    };
    UseDevice(JobDevice::Make(64, 4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job().options.clear();
        Areas(c.scheme, c.uba, c.unlocked, c.rbaStart, c.rbaSize);
        Option(kLocation, 0);
        if (c.missing)
            Job().options.erase(c.missing);
        const SimJobResult& r = Run();
        EXPECT_FALSE(r.Ran());
        const std::string file = c.scheme == 33 ? "..\\BBMgr_GBBM2" : "..\\BBMgr_GBBM2_UPCB";
        EXPECT_TRUE(ReportedWith(r, c.code, c.phase, c.message, file));
    }
}

// Page sizes without a spare layout end the power-up in both schemes.
TEST_F(GbbmJobTest, PageSizesWithoutALayout)
{
    struct Case {
        u32 mainWords, spareWords, busWidth;
        const char* message;
    } cases[] = {
        {1024, 32, 8, "Not defined spare area."}, // four slices do not fit 32 spare bytes
        {256, 8, 8, "Under development."},
        {256, 8, 16, "Under development."},
    };
    for (const Case& c : cases)
        for (u32 scheme : {33u, 28u}) {
            SCOPED_TRACE(std::to_string(c.mainWords) + " words, " + std::to_string(c.busWidth) + " bits, scheme " +
                         std::to_string(scheme));
            UseDevice(JobDevice::Make(64, 4, c.mainWords, c.spareWords, c.busWidth));
            Areas(scheme, 0, 10, 56, 8);
            Option(kLocation, 0);
            const SimJobResult& r = Run();
            EXPECT_FALSE(r.Ran());
            EXPECT_TRUE(ReportedWith(r, 552, "powerup", c.message,
                                     scheme == 33 ? "..\\BBMgr_GBBM2" : "..\\BBMgr_GBBM2_UPCB"));
        }
}

// Host memory refused to any of the scheme's page buffers ends Initialize with error 31
// from the scheme, and nothing taken before is kept (the harness checks what is held).
TEST_F(GbbmJobTest, RefusedPageBuffers)
{
    UseDevice(JobDevice::Make(64, 4));
    u32 refusals = 0;
    for (u32 n = 1; n <= 40; ++n) {
        SCOPED_TRACE(n);
        Areas(28, 0, 10, 56, 8);
        Option(kLocation, 0);
        RefuseAllocation(n);
        const SimJobResult& r = Run();
        if (ReportedWith(r, 31, "initialize", "unable to alloc 2112 bytes", "..\\BBMgr_GBBM2_UPCB"))
            ++refusals;
    }
    // four sockets' kind buffers (4 x 4), the assembly pages (4), the blank page, the
    // fetched image page
    EXPECT_EQ(refusals, 22u);
}
