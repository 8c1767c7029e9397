// One job description for tests and job files: other devices with their factory marks
// where the datasheet puts them, every kind of host option, the work space, a refused
// allocation and bytes a device holds before the job.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "badblock/BBMgr_Skip.h"
#include "job_fixture.h"

namespace {

// What the description scheme saw of the host in its Initialize.
struct HostSeen {
    // The number ties two places together: the record in Query registers the scheme under it, and
    // SetUp selects the scheme by it.
    static constexpr u32 kNumber = 60002;
    u32 workSpaceNeed = 0; // bytes the scheme writes and reads back; 0: none
    bool textFound = false;
    std::string text;
    std::vector<u8> bytes; // the first three bytes of "Test: bytes"
    // No test expects -1, so an Initialize that never ran cannot be mistaken for a host that
    // answered 0.
    int jobOption8 = -1, jobOption12 = -1, jobOption9 = -1;
    u32 workSpaceSize = 0;
    bool workSpaceHeld = false; // every byte written came back

    // The scheme object is built inside the job, out of a test's reach, so both sides meet in this
    // one static object. It outlives a job and a test, which is why SetUp and the work-space loop
    // reset it.
    static HostSeen& Get()
    {
        static HostSeen seen;
        return seen;
    }
};

// Skip Bad Blocks, with an Initialize that takes the host's options and work space as
// the table schemes do.
class DescriptionScheme : public BBMgr_Skip
{
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<DescriptionScheme>(p); }
    static bool Query(BB_SUPPORT_QUERY_E what, void** out)
    {
        static const BB_SCHEME_RECORD record = {"Description test scheme", "..\\job_description_test.cpp",
                                                HostSeen::kNumber, Construct};
        return QueryRecord(record, what, out);
    }

    // Runs the plain scheme's Initialize first, then asks the host for each kind of option and
    // keeps the answers in HostSeen. The tests read them there once Run has returned.
    void Initialize() override
    {
        BBMgr_Skip::Initialize();
        HostSeen& seen = HostSeen::Get();
        char* text = nullptr;
        // Both the return value and the pointer are tested, because building a std::string from a
        // null pointer is undefined.
        seen.textFound = m_ProgApi_p->SpecialFeatureStrGet("Test: text", &text) != 0 && text;
        if (seen.textFound)
            seen.text = text;
        char* bytes = nullptr;
        // Three bytes are copied by count and not up to a terminator, since the test's value
        // starts with a zero byte. An option given under this name must therefore hold at least
        // three bytes.
        if (m_ProgApi_p->SpecialFeatureStrGet("Test: bytes", &bytes) && bytes)
            seen.bytes.assign(bytes, bytes + 3);
        seen.jobOption8 = m_ProgApi_p->JobOptionGet(8);
        seen.jobOption12 = m_ProgApi_p->JobOptionGet(12);
        seen.jobOption9 = m_ProgApi_p->JobOptionGet(9);
        // Tests that set no need leave here, so their workSpaceSize stays 0 and the work space is
        // not asked for.
        if (!seen.workSpaceNeed)
            return;
        void* space = nullptr;
        seen.workSpaceSize = m_ProgApi_p->WorkSpaceGet(&space);
        // The size is compared before the first write. The comparison is strict, so a space of
        // exactly the needed size passes, while 0x1FFFFF bytes for a need of 0x200000 raise 545.
        if (seen.workSpaceSize < seen.workSpaceNeed || !space) {
            ErrorRaise(545, __LINE__, "job_description_test.cpp", "Work Space not large enough, check Database !!!");
            return;
        }
        u8* w = static_cast<u8*>(space);
        // Marks one byte in every 4096 with the low eight bits of its step number. A need of
        // 0x200000 gives 512 steps, and the values repeat after 256 of them, that is every 1 MiB.
        for (u32 i = 0; i < seen.workSpaceNeed; i += 4096)
            w[i] = static_cast<u8>(i >> 12);
        // The loop's last mark for a need of 0x200000 is at 0x1FF000, so the very last byte gets
        // its own. The need is not 0 here, so the subtraction cannot wrap.
        w[seen.workSpaceNeed - 1] = 0xA5;
        seen.workSpaceHeld = w[seen.workSpaceNeed - 1] == 0xA5;
        // Reading starts only after all writes are done, so a later write that landed on an
        // earlier mark shows up as a wrong value.
        for (u32 i = 0; i < seen.workSpaceNeed; i += 4096)
            seen.workSpaceHeld = seen.workSpaceHeld && w[i] == static_cast<u8>(i >> 12);
    }
};

// Registers the description scheme for the length of one test and takes it out again, because the
// scheme table is static and is shared by all tests of the process.
class JobDescriptionTest : public JobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        HostSeen::Get() = HostSeen();
        // Taken before the scheme is added, so TearDown can put the count back to what it was.
        m_savedEntries = BadBlockMgr::iNumBBQEntries;
        ASSERT_GT(BadBlockMgr::AddBBScheme(DescriptionScheme::Query), 0);
        UseDevice(Small());
        Scheme(HostSeen::kNumber);
    }
    void TearDown() override
    {
        JobTest::TearDown();
        // The slot is found through the count while that still includes the test's scheme.
        // Restoring the count first would clear the entry of a scheme that was there before.
        BadBlockMgr::BBQ_Ptrs[BadBlockMgr::iNumBBQEntries - 1] = nullptr;
        BadBlockMgr::iNumBBQEntries = m_savedEntries;
    }
    // Fields not set here keep their defaults, among them the page size: the tests of page bytes
    // below rely on 2112 bytes. Blocks run from 0 to 63 and pages from 0 to 7.
    static SimJobDevice Small()
    {
        SimJobDevice d;
        d.blocks = 64;
        d.pagesPerBlock = 8;
        d.maxBadBlocks = 8;
        d.otpPages = 4;
        return d;
    }
    // Compares whole lines of the last job's log, so a line with anything before or after the
    // wanted text does not count.
    bool LoggedHas(const std::string& line)
    {
        for (const std::string& l : LastJob().Result().eventLog)
            if (l == line)
                return true;
        return false;
    }

    int m_savedEntries = 0;
};

TEST_F(JobDescriptionTest, TextAndNumberedHostOptionsReachTheScheme)
{
    TextOption("Test: text", "MTK remark text");
    // The length is passed explicitly because the value begins with a zero byte; built from the
    // literal alone, the string would be empty.
    TextOption("Test: bytes", std::string("\x00\xFF\x10", 3));
    JobOption(8, 1);
    JobOption(12, -5);
    // An empty operation list still runs Initialize, which is where the scheme gathers everything
    // checked below.
    ASSERT_TRUE(Run({}).Passed());
    const HostSeen& seen = HostSeen::Get();
    EXPECT_TRUE(seen.textFound);
    EXPECT_EQ(seen.text, "MTK remark text");
    EXPECT_EQ(seen.bytes, (std::vector<u8>{0x00, 0xFF, 0x10}));
    EXPECT_EQ(seen.jobOption8, 1);
    EXPECT_EQ(seen.jobOption12, -5);
    EXPECT_EQ(seen.jobOption9, 0); // not given
}

TEST_F(JobDescriptionTest, WithoutTextOptionsTheHostAnswersNone)
{
    ASSERT_TRUE(Run({}).Passed());
    EXPECT_FALSE(HostSeen::Get().textFound);
    EXPECT_TRUE(HostSeen::Get().bytes.empty());
    // A 0 in place of the initial -1 shows that the scheme did ask and that the host answered.
    EXPECT_EQ(HostSeen::Get().jobOption8, 0);
}

TEST_F(JobDescriptionTest, WorkSpaceIsHandedOutAsTheJobSizesIt)
{
    struct Case {
        const char* name;
        u32 workSpace; // 0: the default
        u32 need;
        bool passes;
    };
    // The cases sit on both sides of the scheme's size check: a space equal to the need passes,
    // and one that is a single byte smaller fails.
    const Case cases[] = {
        {"default 32 MiB, a 0x200000 scheme", 0, 0x200000, true},
        {"default 32 MiB, the largest table scheme", 0, 23 * 1024 * 1024, true},
        {"exactly 0x200000", 0x200000, 0x200000, true},
        {"0x110000 for a 0x110000 scheme", 0x110000, 0x110000, true},
        {"one byte short", 0x1FFFFF, 0x200000, false},
        {"the old 1 MiB", 0x100000, 0x110000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset also clears workSpaceNeed, so it has to come before the need of this case is
        // set.
        HostSeen::Get() = HostSeen();
        HostSeen::Get().workSpaceNeed = c.need;
        WorkSpace(c.workSpace ? c.workSpace : SimJobConfig::kDefaultWorkSpace);
        const SimJobResult& r = Run({});
        const HostSeen& seen = HostSeen::Get();
        // The scheme stores the size before it compares it, so this holds for the failing cases
        // too. The default of 0x2000000 bytes is 32 MiB.
        EXPECT_EQ(seen.workSpaceSize, c.workSpace ? c.workSpace : 0x2000000u);
        if (c.passes) {
            EXPECT_TRUE(r.Passed());
            EXPECT_TRUE(seen.workSpaceHeld);
        } else {
            EXPECT_FALSE(r.Passed());
            EXPECT_TRUE(Reported(545, "initialize"));
        }
    }
}

TEST_F(JobDescriptionTest, RefusedAllocationEndsTheJobWithTheModulesReport)
{
    struct Case {
        u32 n;
        const char* message;
    };
    // Initialize's first two host allocations are the two bad-block arrays.
    const Case cases[] = {{1, "No enough memory m_PrimaryBadBlockInfo_p"},
                          {2, "No enough memory m_SecondaryBadBlockInfo_p"}};
    // The refused allocation is counted from 1, so each pass lets n - 1 allocations through and
    // stops at the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        RefuseAllocation(c.n);
        const SimJobResult& r = Run({SimJobOp::PowerUp, SimJobOp::PowerDown});
        // Asserted and not just expected, because the lines below index the first error.
        ASSERT_EQ(r.errors.size(), 1u);
        EXPECT_EQ(r.PhaseName(r.errors[0].op), "initialize");
        EXPECT_EQ(r.errors[0].report.code, 553u);
        EXPECT_EQ(r.errors[0].report.message, c.message);
        // The job puts Initialize at index 0, ahead of the requested operations, so index 1 is the
        // power-up.
        EXPECT_FALSE(r.ops.at(1).run); // powerup skipped
    }
}

TEST_F(JobDescriptionTest, PageBytesAreOnTheDeviceBeforePowerUp)
{
    // Replaces the description scheme that SetUp selected, so this job runs without the test's own
    // Initialize.
    Scheme(1);
    // Socket 2: a mark at the datasheet's place in page 1 of block 2 (another tool's
    // marking); socket 1: a header in block 40 that the job leaves alone.
    DeviceBytes(2, 2, 1, MainBytes(), {0x00});
    DeviceBytes(1, 40, 3, 100, {0x4E, 0x41, 0x4E, 0x44});
    DeviceBytes(1, 40, 3, PageBytes() - 1, {0x7F});
    SetImage(PatternImage(4));
    Select({{0, 3}});
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed()) << r.startFailure;
    // The module's own scan found the mark and skipped the block.
    EXPECT_TRUE(LoggedHas("Skt2 bad blocks= < 1> 2,"));
    ExpectLayout(2, {0, 1});
    // Skipping block 2 moves the rest of the image up by one: image block 2 lands in block 3 and
    // image block 3 in block 4.
    for (u32 p = 0; p < Geometry().pagesPerBlock; ++p) {
        ExpectPage(2, 3, p, ImagePage(2, p));
        ExpectPage(2, 4, p, ImagePage(3, p));
    }
    EXPECT_EQ(Device(2).ByteGet(2, 1, MainBytes()), 0x00);
    // Programming a page with 0xFF would leave its contents unchanged, so the surviving mark is
    // not proof enough. The operation log has to be free of such entries for block 2 as well.
    for (const SimNandOp& op : Device(2).OpLog())
        EXPECT_FALSE((op.kind == 'P' || op.kind == 'E') && op.block == 2) << op.kind;
    ExpectLayout(1, {0, 1, 2, 3});
    const std::vector<u8> header = Device(1).PageGet(40, 3);
    EXPECT_EQ(std::vector<u8>(header.begin() + 100, header.begin() + 104), (std::vector<u8>{'N', 'A', 'N', 'D'}));
    EXPECT_EQ(header.back(), 0x7F);
    // The byte just before the header is still erased, so the run was placed at exactly offset
    // 100.
    EXPECT_EQ(header[99], 0xFF);
}

TEST_F(JobDescriptionTest, PageBytesOutsideTheDeviceRefuseTheJob)
{
    struct Case {
        SimJobPageBytes bytes;
        const char* failure;
    };
    // Each case goes just past a limit: block 64 of 0 to 63, page 8 of 0 to 7, and 2111 + 2 = 2113
    // bytes in a page of 2112. The last one shows that even an empty run may not start beyond the
    // page.
    const Case cases[] = {
        {{64, 0, 0, {0}}, "sockets.3.pages[0]: block 64 page 0 is past the device"},
        {{0, 8, 0, {0}}, "sockets.3.pages[0]: block 0 page 8 is past the device"},
        {{0, 0, 2111, {0, 0}}, "sockets.3.pages[0]: 2 bytes from byte 2111 run past the page's 2112 bytes"},
        {{0, 0, 5000, {}}, "sockets.3.pages[0]: 0 bytes from byte 5000 run past the page's 2112 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        // The array index counts from 0 and the message from 1, so sockets[2] is reported as
        // sockets.3. Assigning the whole list drops the entry of the pass before, which keeps the
        // reported index at pages[0].
        Job().sockets[2].pages = {c.bytes};
        const SimJobResult& r = Run({SimJobOp::PowerUp});
        EXPECT_FALSE(r.started);
        EXPECT_EQ(r.startFailure, c.failure);
    }
}

// Small-page and 16-bit devices with factory-bad blocks on each socket: the marks where
// their datasheets put them (8-bit small page: spare byte 5; otherwise spare word 0, both
// bytes on a 16-bit bus; pages 0 and 1), found by the module's scan, and Skip Bad Blocks
// around them.
TEST_F(JobDescriptionTest, OtherDevicesCarryTheirMarksWhereTheDatasheetPutsThem)
{
    struct Case {
        const char* name;
        u32 mainBytes, spareBytes, busWidth, pages;
        u32 markByte; // offset in the page of the mark's first byte
    };
    // The mark's offset is the main size plus its place in the spare area: 512 + 5 = 517 for the
    // 8-bit small page, and the main size itself for the other three.
    const Case cases[] = {
        {"8-bit 512 + 16", 512, 16, 8, 32, 517},
        {"8-bit 2048 + 64", 2048, 64, 8, 8, 2048},
        {"16-bit 2048 + 64", 2048, 64, 16, 8, 2048},
        {"16-bit 512 + 16", 512, 16, 16, 32, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimJobDevice d = Small();
        d.mainBytes = c.mainBytes;
        d.spareBytes = c.spareBytes;
        d.busWidth = c.busWidth;
        d.pagesPerBlock = c.pages;
        UseDevice(d);
        Scheme(1);
        BadBlocks(1, {});
        BadBlocks(2, {1, 3});
        BadBlocks(3, {2});
        // Block 4 comes right after the four blocks the image fills and block 63 is the last of
        // the device, so neither shifts any data.
        BadBlocks(4, {4, 63});
        SetImage(PatternImage(4));
        Select({{0, 3}});
        const SimJobResult& r = Run();
        ASSERT_TRUE(r.Passed()) << r.startFailure << ::testing::PrintToString(r.eventLog);
        EXPECT_EQ(Device(1).PageBytes(), c.mainBytes + c.spareBytes);
        // A position in the list is a block of the device and its value the image block found
        // there. On socket 2, bad blocks 1 and 3 push image blocks 1, 2 and 3 to blocks 2, 4 and
        // 5.
        ExpectLayout(1, {0, 1, 2, 3, kErased});
        ExpectLayout(2, {0, kBad, 1, kBad, 2, 3, kErased});
        ExpectLayout(3, {0, 1, kBad, 2, 3, kErased});
        ExpectLayout(4, {0, 1, 2, 3, kBad, kErased});
        // The number in angle brackets is the count of bad blocks, followed by the blocks
        // themselves.
        EXPECT_TRUE(LoggedHas("Skt4 bad blocks= < 2> 4, 63,"));
        for (const auto& bad : std::vector<std::pair<int, u32>>{{2, 1}, {2, 3}, {3, 2}, {4, 4}, {4, 63}}) {
            for (u32 page : {0u, 1u}) {
                // The whole page is compared, so any byte other than the mark that the job changed
                // in a bad block is caught.
                std::vector<u8> want(c.mainBytes + c.spareBytes, 0xFF);
                want[c.markByte] = 0x00;
                if (c.busWidth == 16)
                    want[c.markByte + 1] = 0x00;
                ExpectPage(bad.first, bad.second, page, want);
            }
            EXPECT_TRUE(HasFactoryMark(bad.first, bad.second));
        }
        EXPECT_EQ(FactoryMarkOffset(), c.markByte);
    }
}

TEST(JobDeviceBuild, RecordsOfTheDevice)
{
    SimJobDevice d;
    d.blocks = 1024;
    d.pagesPerBlock = 32;
    d.mainBytes = 512;
    d.spareBytes = 16;
    d.otpPages = 2;
    d.id = {0x2C, 0x75, 0x00};
    d.markPages = {31};
    JobDevice t;
    SimJobDeviceError e;
    ASSERT_TRUE(JobDevice::Build(d, &t, &e)) << e.field << ": " << e.message;
    EXPECT_EQ(t.parms.manufacturer_id, 0x2C);
    EXPECT_EQ(t.parms.device_id, 0x75);
    // The 1024 blocks have one row each, and so does each of the two OTP pages.
    EXPECT_EQ(t.parms.sector_count, 1026u);
    // Counted in pages: 32768 of the blocks and 2 of the OTP area, at 528 bytes each, give
    // 17302560 bytes.
    EXPECT_EQ(t.parms.device_size, (1024u * 32 + 2) * 528);
    EXPECT_EQ(t.parms.reserved1, 0x8005u);        // mark at spare byte 5
    EXPECT_EQ(t.parms.reserved2 & 0x11u, 0u);     // reads without 0x30
    EXPECT_EQ(t.parms.reserved4 & 0x2070u, 0x20u); // the last page only
    EXPECT_EQ(t.geo.m_AleStyle, 0u);              // one column, two row cycles
    EXPECT_EQ(t.sects[1].start, 32u * 528);
    // OTP rows follow the block rows and are one page long, so row 1024 starts at 17301504 and row
    // 1025 is 528 bytes further on.
    EXPECT_EQ(t.sects[1025].start, 1024u * 32 * 528 + 528); // OTP page 1
    EXPECT_EQ(t.otpRows.size(), 3u);
    EXPECT_EQ(t.otpRows[1].sector, 1025u);
    EXPECT_EQ(t.sim.columnCycles, 1u);
    // The 32768 + 2 pages fit into 16 bits of row address, hence two cycles.
    EXPECT_EQ(t.sim.rowCycles, 2u);
    EXPECT_FALSE(t.sim.readConfirm);
    EXPECT_EQ(t.sim.id, d.id);
    EXPECT_EQ(t.sim.mark.spareWord, 5u);
    EXPECT_EQ(t.sim.mark.pages, std::vector<u32>{31});

    // The module's own device describes itself with the module's records.
    ASSERT_TRUE(JobDevice::Build(SimJobDevice(), &t, &e));
    EXPECT_EQ(t.parms.reserved1, _parms.reserved1);
    EXPECT_EQ(t.parms.reserved2, _parms.reserved2);
    EXPECT_EQ(t.parms.reserved4, _parms.reserved4);
    EXPECT_EQ(t.parms.device_size, _parms.device_size);
    EXPECT_EQ(t.geo.m_AleStyle, alg_params.m_AleStyle);
    EXPECT_EQ(t.geo.m_BlkBadMax, alg_params.m_BlkBadMax);
    // The same object is filled a second time here; the size would be wrong if Build added to the
    // 1026 rows it held from the first device.
    EXPECT_EQ(t.sects.size(), static_cast<size_t>(kDevSectorCount));
    EXPECT_EQ(t.sects.back().end, _sects[kDevSectorCount - 1].end);
}

TEST(JobDeviceBuild, RefusesWhatTheRecordsCannotDescribe)
{
    struct Case {
        const char* field;
        void (*change)(SimJobDevice&);
    };
    const Case cases[] = {
        {"bus_width", [](SimJobDevice& d) { d.busWidth = 32; }},
        {"blocks", [](SimJobDevice& d) { d.blocks = 0; }},
        {"blocks", [](SimJobDevice& d) { d.blocks = 32768; }}, // past 4 GiB
        {"blocks", [](SimJobDevice& d) { d.blocks = 0x100000; d.mainBytes = 512; d.spareBytes = 16; }}, // 4 row cycles
        {"pages_per_block", [](SimJobDevice& d) { d.pagesPerBlock = 0; }},
        {"main_bytes", [](SimJobDevice& d) { d.busWidth = 16; d.mainBytes = 2047; }},
        {"spare_bytes", [](SimJobDevice& d) { d.spareBytes = 0; }},
        {"dies", [](SimJobDevice& d) { d.dies = 3; }},
        {"max_bad_blocks", [](SimJobDevice& d) { d.maxBadBlocks = 0; }},
        {"otp_pages", [](SimJobDevice& d) { d.otpPages = 5000; }},
        {"id", [](SimJobDevice& d) { d.id = {0x01}; }},
        {"mark.spare_word", [](SimJobDevice& d) { d.markSpareWord = 64; }},
        {"mark.spare_word", [](SimJobDevice& d) { d.busWidth = 16; d.mainBytes = 512; d.spareBytes = 16; d.markSpareWord = 2; }},
        {"mark.pages", [](SimJobDevice& d) { d.markPages.clear(); }},
        {"mark.pages[1]", [](SimJobDevice& d) { d.markPages = {0, 5}; }},
        {"mark.pages[0]", [](SimJobDevice& d) { d.markPages = {64}; }},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh default device, which the test above shows Build accepts,
        // so a refusal can only come from the one change.
        SimJobDevice d;
        c.change(d);
        JobDevice t;
        SimJobDeviceError e;
        EXPECT_FALSE(JobDevice::Build(d, &t, &e)) << c.field;
        // For a list the field also names the entry at fault: with pages {0, 5} it is entry 1.
        EXPECT_EQ(e.field, c.field) << e.message;
        EXPECT_FALSE(e.message.empty());
    }
}

TEST(JobDeviceBuild, ARefusedDeviceEndsTheJobBeforeTheModuleStarts)
{
    SimJobConfig cfg;
    cfg.device.busWidth = 12;
    SimJob job(cfg);
    const SimJobResult& r = job.Run();
    EXPECT_FALSE(r.started);
    // A search backwards from position 0 can match only at the start, so this tests the prefix and
    // leaves the rest of the text free. The job puts "device." before the field name that Build
    // reports.
    EXPECT_EQ(r.startFailure.rfind("device.bus_width: ", 0), 0u) << r.startFailure;
}

TEST(JobHostWorkSpace, PagesTheModuleNeverTouchesTakeNoMemory)
{
    SimHost host;
    void* space = nullptr;
    ASSERT_EQ(host.WorkSpaceGet(&space), 0x2000000u);
    ASSERT_NE(space, nullptr);
    // mincore fills in one byte for each system page, so the vector's size has to follow the real
    // page size.
    const long page = sysconf(_SC_PAGESIZE);
    const size_t pages = 0x2000000 / static_cast<size_t>(page);
    std::vector<unsigned char> resident(pages);
    // This first call only finds out whether mincore works here; its result is overwritten after
    // the write below.
    if (mincore(space, 0x2000000, resident.data()) != 0)
        GTEST_SKIP() << "mincore is not available here";
    static_cast<u8*>(space)[5 * page + 7] = 0x11;
    ASSERT_EQ(mincore(space, 0x2000000, resident.data()), 0);
    size_t held = 0;
    // Only the lowest bit of each byte tells whether the page is in memory, so the others are
    // masked off.
    for (unsigned char r : resident)
        held += r & 1;
    // The upper bound also admits a touched page that has left memory again. The count is taken
    // before the next line, as reading the last byte touches another page.
    EXPECT_LE(held, 1u);
    EXPECT_EQ(static_cast<u8*>(space)[0x1FFFFFF], 0x00);
    void* again = nullptr;
    EXPECT_EQ(host.WorkSpaceGet(&again), 0x2000000u);
    EXPECT_EQ(again, space); // one work space for the whole job
    EXPECT_EQ(static_cast<u8*>(again)[5 * page + 7], 0x11);
}

TEST(JobDeviceDumps, ADeviceWithoutOtpAreaHasAnEmptyOtpDump)
{
    SimJobDevice d = SimJobDevice();
    d.blocks = 8;
    d.otpPages = 0;
    JobDevice t;
    SimJobDeviceError e;
    ASSERT_TRUE(JobDevice::Build(d, &t, &e));
    SimProgrammerConfig cfg;
    cfg.device = t.sim;
    SimProgrammer prog(cfg);
    const std::string path = ::testing::TempDir() + "job_description_no_otp.otp";
    ASSERT_TRUE(prog.Device(1).OtpDumpWrite(path));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The file was opened, so it exists, and the first read meets its end: the dump was written
    // with no bytes.
    EXPECT_EQ(std::fgetc(f), EOF);
    std::fclose(f);
    // The empty file must also load without an error on a device that has no OTP area.
    EXPECT_TRUE(prog.Device(2).OtpDumpLoad(path));
    std::remove(path.c_str());
}

} // namespace
