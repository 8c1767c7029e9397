// The job driver and the harness's checks, over a small stand-in algorithm that records
// how the host calls it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "FlashAlg64"
#include "framework/LM_Phapi.h"
#include "job_fixture.h"
#include "platform/Clock.h"
#include "platform/RegAccess.h"
#include "sim/SimJob.h"

namespace {

// Ten "blocks" of 100 bytes, then two "OTP pages" of 30 bytes.
constexpr u32 kRows = 12;
constexpr u32 kBlocks = 10;
DEVSECTORS g_rows[kRows];
DEVPARMS g_parms;

void RowsInit()
{
    for (u32 i = 0; i < kRows; ++i) {
        // Block rows start at 0, 100 and so on up to 900, and the OTP rows at 1000 and 1030. The
        // end of a row is its last byte and not one past it, so row 11 ends at 1059.
        const u32 start = i < kBlocks ? i * 100 : kBlocks * 100 + (i - kBlocks) * 30;
        g_rows[i] = DEVSECTORS{start, start + (i < kBlocks ? 99u : 29u)};
    }
    g_parms = DEVPARMS{};
    g_parms.sector_count = kRows;
    g_parms.voltage_vcc = 330;
}

struct FakeCall {
    SimJobOp op = SimJobOp::Initialize;
    DEV_OP_E devOp = DEV_OP_NONE;
    u32 first = 0, count = 0, offset = 0, bytes = 0, mode = 0;
    std::vector<u8> data;
};

// What the stand-in does in an operation; its result is the operation's.
using FakeAct = std::function<int(SimJobOp, FlashProgAPI*, ImagePageInfo*)>;

// The job creates and destroys the object itself, so a test never holds a pointer to it. The
// static members carry the calls, the behaviour and the destructor count across.
class FakeAlg final : public FlashAlg64
{
public:
    static std::vector<FakeCall> s_calls;
    static FakeAct s_act;
    static int s_destroyed;

    FakeAlg() : FlashAlg64(&g_parms, nullptr, g_rows) { m_algo_type = ALGO_TYPE_KIND5 | kAlgoTypePoolFlag; }
    ~FakeAlg() override { ++s_destroyed; }
    static ZLTAlgorithm* Create()
    {
        // The object is built in place in a pool buffer. If the pool gives none, nothing is
        // constructed and the job gets a null pointer.
        void* block = LM_Phapi::AlignedBufGet(sizeof(FakeAlg));
        return block ? static_cast<FlashAlg*>(new (block) FakeAlg) : nullptr;
    }

    void Initialize() override
    {
        FlashAlg::Initialize();
        Act(SimJobOp::Initialize, nullptr);
    }
    void PowerUp() override { Act(SimJobOp::PowerUp, nullptr); }
    void PowerDown() override { Act(SimJobOp::PowerDown, nullptr); }
    // The sense is reversed here: an action's result of 0 means success for every operation, while
    // IDCheck reports success as true.
    bool IDCheck() override { return Act(SimJobOp::IdCheck, nullptr) == 0; }
    int Erase() override { return Act(SimJobOp::Erase, nullptr); }
    int BlankCheck() override { return Act(SimJobOp::BlankCheck, nullptr); }
    int Protect() override { return Act(SimJobOp::Protect, nullptr); }
    int Program(ImagePageInfo& info) override { return Act(SimJobOp::Program, &info); }
    int Verify(ImagePageInfo& info) override { return Act(SimJobOp::Verify, &info); }
    int Read(ImagePageInfo& info) override { return Act(SimJobOp::Read, &info); }

private:
    int Act(SimJobOp op, ImagePageInfo* info)
    {
        FakeCall c;
        c.op = op;
        // Read at the moment of the call, because the tests check that the host has set the
        // matching operation before it enters the algorithm.
        c.devOp = *m_flashapi_p->DevOpGet();
        if (info) {
            c.first = info->sector_num;
            c.count = info->num_sectors;
            c.offset = info->buf_offset;
            // buf_last points at the last byte of the window itself, so both the size and the end
            // of the copy need one more.
            c.bytes = static_cast<u32>(info->buf_last - info->buf + 1);
            c.mode = info->transfer_mode;
            c.data.assign(info->buf, info->buf_last + 1);
        }
        // Recorded before the action runs, since an action that raises an error does not come
        // back. The failing operation would otherwise be missing from the list.
        s_calls.push_back(c);
        // Without an action every operation succeeds.
        return s_act ? s_act(op, m_flashapi_p, info) : 0;
    }
};
std::vector<FakeCall> FakeAlg::s_calls;
FakeAct FakeAlg::s_act;
int FakeAlg::s_destroyed = 0;

class JobDriver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RowsInit();
        // The statics keep their values from one test to the next, so each test has to start by
        // clearing them.
        FakeAlg::s_calls.clear();
        FakeAlg::s_act = nullptr;
        FakeAlg::s_destroyed = 0;
        // The simulated device is given the shape of the row table, ten blocks and two OTP pages,
        // so that both describe the same device.
        m_cfg.programmer.device.blocks = kBlocks;
        m_cfg.programmer.device.pagesPerBlock = 4;
        m_cfg.programmer.device.otpPages = 2;
        m_cfg.factory = FakeAlg::Create;
        // Four rows to a window cut the twelve rows into 0 to 3, 4 to 7 and 8 to 11, which the
        // expected window numbers below rest on.
        m_cfg.windowBlocks = 4;
    }
    void TearDown() override
    {
        // An action may refer to local variables of the test body, which are gone by now.
        FakeAlg::s_act = nullptr;
        // The jobs are locals of the test body and already destroyed here, so any signal buffer
        // still alive was left behind by one of them.
        EXPECT_EQ(OsSigLiveCount(), 0) << "signal buffers left";
    }

    std::vector<SimJobOp> CalledOps() const
    {
        std::vector<SimJobOp> ops;
        for (const FakeCall& c : FakeAlg::s_calls)
            ops.push_back(c.op);
        return ops;
    }

    SimJobConfig m_cfg;
};

using Op = SimJobOp;

// ---- windows, selection and image --------------------------------------------------------

TEST_F(JobDriver, WindowsPageTheSectorTableAsTheHostSelects)
{
    std::vector<u8> image(250);
    // The bytes run from 1 to 250, so none of them can be confused with the 0xFF of the padding.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<u8>(i + 1);
    m_cfg.image = image;
    // Both ends of a range are included. The second one takes the last block, row 9, and the first
    // OTP page, row 10.
    m_cfg.select = std::vector<SimSectorRange>{{1, 2}, {9, 10}};
    m_cfg.transferMode = 4;
    m_cfg.operations = {Op::Program, Op::Verify};
    SimJob job(m_cfg);
    const SimJobResult& r = job.Run();
    ASSERT_TRUE(r.Passed()) << r.startFailure;
    EXPECT_EQ(FakeAlg::s_destroyed, 1);

    // The host pads the image to the end of the sector holding its last byte.
    EXPECT_EQ(job.Host().Image().Size(), 300u);
    for (int list = 0; list < 2; ++list) {
        for (u32 s = 0; s < kRows; ++s)
            EXPECT_EQ(job.Host().SectorSelGet(list, s), (s == 1 || s == 2 || s == 9 || s == 10) ? 1 : 0)
                << "list " << list << " sector " << s;
    }

    // Runs of four rows from row 0; the run of rows 4-7 holds no selected row.
    std::vector<u8> first(400, 0xFF);
    // A window carries all of its rows, selected or not. Row 0 is not selected, yet its image
    // bytes are expected too, and everything from byte 250 on is 0xFF.
    std::copy(image.begin(), image.end(), first.begin());
    // The last window spans rows 8 to 11, bytes 800 to 1059, and is therefore 260 bytes long and
    // not 400.
    const std::vector<u8> second(1059 - 800 + 1, 0xFF);
    ASSERT_EQ(CalledOps(), (std::vector<Op>{Op::Initialize, Op::Program, Op::Program, Op::Verify, Op::Verify}));
    for (int pass = 0; pass < 2; ++pass) {
        // Call 0 is Initialize, so the program pass is calls 1 and 2 and the verify pass calls 3
        // and 4.
        const FakeCall& a = FakeAlg::s_calls[1 + 2 * pass];
        const FakeCall& b = FakeAlg::s_calls[2 + 2 * pass];
        EXPECT_EQ(a.devOp, pass == 0 ? PROGRAM : VERIFY);
        EXPECT_EQ(a.first, 0u);
        EXPECT_EQ(a.count, 4u);
        EXPECT_EQ(a.offset, 0u);
        EXPECT_EQ(a.bytes, 400u);
        EXPECT_EQ(a.mode, 4u);
        EXPECT_EQ(a.data, first);
        EXPECT_EQ(b.first, 8u);
        EXPECT_EQ(b.count, 4u); // two blocks and the two OTP rows
        EXPECT_EQ(b.offset, 800u);
        EXPECT_EQ(b.bytes, second.size());
        EXPECT_EQ(b.data, second);
    }
    EXPECT_EQ(FakeAlg::s_calls[0].devOp, DEV_OP_NONE);
    // Only windows handed to the algorithm are counted, so the run without a selected row is left
    // out.
    EXPECT_EQ(r.ops[1].windows, 2u);
}

TEST_F(JobDriver, DefaultSelectionIsEveryDeviceBlock)
{
    m_cfg.operations = {Op::Erase, Op::Read};
    SimJob job(m_cfg);
    ASSERT_TRUE(job.Run().Passed());
    for (u32 s = 0; s < kRows; ++s)
        EXPECT_EQ(job.Host().SectorSelGet(0, s), s < kBlocks ? 1 : 0) << s;
    // Rows 8 and 9 are selected, so the last run (with the OTP rows) is handed over too.
    ASSERT_EQ(CalledOps(), (std::vector<Op>{Op::Initialize, Op::Erase, Op::Read, Op::Read, Op::Read}));
    EXPECT_EQ(FakeAlg::s_calls[1].devOp, ERASE);
    // Erase is a single call without a window, so the three reads are calls 2 to 4, and the last
    // of them starts at row 8.
    EXPECT_EQ(FakeAlg::s_calls[4].first, 8u);
    EXPECT_EQ(job.Host().JobTypeGet(), 0); // no program in the job
}

TEST_F(JobDriver, ReadDeliversWhatTheModuleWroteIntoTheWindows)
{
    m_cfg.select = std::vector<SimSectorRange>{{2, 5}};
    m_cfg.operations = {Op::Read};
    // The stand-in reads the selected rows of each window: row n reads as bytes n.
    FakeAlg::s_act = [](Op op, FlashProgAPI* host, ImagePageInfo* info) {
        if (op != Op::Read)
            return 0;
        // A window's buffer begins at device address buf_offset, which has to be subtracted from a
        // row's start. Row 4 starts at 400 and is the first of its window, so it is written from
        // index 0.
        for (u32 row = info->sector_num; row < info->sector_num + info->num_sectors; ++row) {
            if (host->SectorSelGet(1, row))
                std::fill(info->buf + (g_rows[row].start - info->buf_offset),
                          info->buf + (g_rows[row].end - info->buf_offset) + 1, static_cast<u8>(row));
        }
        return 0;
    };
    SimJob job(m_cfg);
    const SimJobResult& r = job.Run();
    ASSERT_TRUE(r.Passed());
    ASSERT_EQ(r.readImage.size(), 800u); // through the end of the second window
    for (u32 i = 0; i < r.readImage.size(); ++i) {
        const u32 row = i / 100;
        ASSERT_EQ(r.readImage[i], (row >= 2 && row <= 5) ? row : 0xFF) << "byte " << i;
    }
}

// ---- operation order and failures -------------------------------------------------------------

struct FailCase {
    const char* name;
    Op op;         // the operation that fails
    int result;    // its result, or 0 with an error report
    u32 errorCode; // 0: none
    std::vector<Op> called;
    int jobResult; // the failing operation's result in the job
    // GoogleTest finds this function by the type of its argument and prints the case's name in
    // place of its raw bytes.
    friend void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }
};

class JobDriverFailure : public JobDriver, public ::testing::WithParamInterface<FailCase>
{
};

TEST_P(JobDriverFailure, OnlyPowerDownRunsAfterAFailure)
{
    const FailCase& c = GetParam();
    FakeAlg::s_act = [&c](Op op, FlashProgAPI* host, ImagePageInfo*) {
        if (op != c.op)
            return 0;
        // ErrorRaise leaves the operation, so the return below is not reached in these cases. The
        // job then records SimHost::kUnwound, not the 0 from the table, which would read as
        // success.
        if (c.errorCode)
            host->ErrorRaise(c.errorCode, 7, "Fake.cpp", "fake failure");
        return c.result;
    };
    // The configuration names no operations, so the job runs its default list: the six that follow
    // Initialize in the list below.
    SimJob job(m_cfg);
    const SimJobResult& r = job.Run();
    EXPECT_FALSE(r.Passed());
    EXPECT_EQ(CalledOps(), c.called);
    const std::vector<Op> listed = {Op::Initialize, Op::PowerUp, Op::Erase,     Op::BlankCheck,
                                    Op::Program,    Op::Verify,  Op::PowerDown};
    // Operations that are skipped stay in the result with their run flag off, so the length does
    // not depend on where the job failed.
    ASSERT_EQ(r.ops.size(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(r.ops[i].op, listed[i]);
        const bool called = std::find(c.called.begin(), c.called.end(), listed[i]) != c.called.end();
        EXPECT_EQ(r.ops[i].run, called) << SimJobOpName(listed[i]);
        if (listed[i] == c.op) {
            EXPECT_EQ(r.ops[i].result, c.jobResult);
        }
    }
    if (c.errorCode) {
        ASSERT_EQ(r.errors.size(), 1u);
        EXPECT_EQ(r.errors[0].report.code, c.errorCode);
        EXPECT_EQ(r.PhaseName(r.errors[0].op), SimJobOpName(c.op));
    }
    // The object has to be destroyed exactly once in each case, even when its own Initialize
    // failed.
    EXPECT_TRUE(r.destroyed);
    EXPECT_EQ(FakeAlg::s_destroyed, 1);
}

// After a failed power-up the job still powers down, but a failure in Initialize ends it at once,
// as the device has not been powered up by then.
INSTANTIATE_TEST_SUITE_P(
    JobCases, JobDriverFailure,
    ::testing::Values(
        FailCase{"ProgramFails", Op::Program, 6, 0,
                 {Op::Initialize, Op::PowerUp, Op::Erase, Op::BlankCheck, Op::Program, Op::PowerDown}, 6},
        FailCase{"EraseReportsAnError", Op::Erase, 0, 553,
                 {Op::Initialize, Op::PowerUp, Op::Erase, Op::PowerDown}, SimHost::kUnwound},
        FailCase{"PowerUpReportsAnError", Op::PowerUp, 0, 33, {Op::Initialize, Op::PowerUp, Op::PowerDown},
                 SimHost::kUnwound},
        FailCase{"InitializeReportsAnError", Op::Initialize, 0, 553, {Op::Initialize}, SimHost::kUnwound}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

TEST_F(JobDriver, IdCheckFalseIsADeviceFailure)
{
    m_cfg.operations = {Op::PowerUp, Op::IdCheck, Op::Protect, Op::PowerDown};
    FakeAlg::s_act = [](Op op, FlashProgAPI*, ImagePageInfo*) { return op == Op::IdCheck ? 1 : 0; };
    SimJob job(m_cfg);
    const SimJobResult& r = job.Run();
    // Initialize comes first in the results, so the ID check is at index 2, the skipped Protect at
    // 3 and PowerDown at 4.
    ASSERT_EQ(r.ops.size(), 5u);
    EXPECT_EQ(r.ops[2].result, 6);
    EXPECT_FALSE(r.ops[3].run);
    EXPECT_TRUE(r.ops[4].run);
    EXPECT_EQ(FakeAlg::s_calls[2].devOp, IDCHECK);
}

TEST_F(JobDriver, SocketFailuresReportsAndLogAreCollected)
{
    m_cfg.operations = {Op::PowerUp, Op::Program, Op::PowerDown};
    m_cfg.select = std::vector<SimSectorRange>{{0, 0}};
    // The report carries pointers to this text and the capacity, and the action captures nothing,
    // so both are static.
    static char text[] = "report of socket 3";
    static u32 capacity = 1200;
    FakeAlg::s_act = [](Op op, FlashProgAPI* host, ImagePageInfo*) {
        if (op == Op::Program) {
            host->EventLogPost("programming\n");
            // Socket index 1 is host socket 3; the other sockets go on.
            return host->SocketFail(PROGRAM, 0x2, 5u << 12 | 3, 0xC0) ? 0 : 6;
        }
        if (op == Op::PowerDown) {
            DevFactorySN report;
            report.m_socket = 3;
            report.m_capacity_p = &capacity;
            report.m_text_p = text;
            host->SocketReportPost(&report);
        }
        return 0;
    };
    SimJob job(m_cfg);
    const SimJobResult& r = job.Run();
    // Every operation returned 0 in this job, so it is the failed socket alone that keeps it from
    // passing.
    EXPECT_FALSE(r.Passed()); // a socket failed
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.PhaseName(r.failures[0].op), "program");
    EXPECT_EQ(r.failures[0].failure.address, 5u << 12 | 3);
    EXPECT_NE(r.failures[0].failure.answer, 0);
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_EQ(r.sockets[socket - 1].failed, socket == 3) << socket;
    EXPECT_EQ(r.sockets[2].state, SKT_DEV_OP_DISABLE);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0].socket, 3);
    EXPECT_EQ(r.reports[0].text, text);
    EXPECT_NE(std::find(r.eventLog.begin(), r.eventLog.end(), "programming\n"), r.eventLog.end());
    EXPECT_TRUE(r.ops[3].run); // powerdown after the program that went on
}

// ---- the start handshake ---------------------------------------------------------------------------

ZLTAlgorithm* CreateNothing() { return nullptr; }

TEST_F(JobDriver, NoObjectIsReportedAfterATimeOut)
{
    m_cfg.factory = CreateNothing;
    // The test has to wait this time out in full, and the message checked below quotes the number.
    m_cfg.replyTimeoutMs = 100;
    // Counted before the job, so that the comparison at the end finds any buffer the failed start
    // left in the pool.
    const s32 pool = LM_Phapi::AlignedBufLiveCount();
    SimJob job(m_cfg);
    const SimJobResult& r = job.Run();
    EXPECT_FALSE(r.started);
    EXPECT_NE(r.startFailure.find("did not answer the start signal within 100 ms"), std::string::npos)
        << r.startFailure;
    EXPECT_FALSE(r.destroyed);
    EXPECT_FALSE(r.Passed());
    // The results list Initialize and the six default operations even though none of them could
    // run.
    ASSERT_EQ(r.ops.size(), 7u);
    for (const SimJobOpResult& op : r.ops)
        EXPECT_FALSE(op.run);
    EXPECT_TRUE(FakeAlg::s_calls.empty());
    EXPECT_NE(r.debugText.find("LmAlgInit():  Unable to create algorithm.\n"), std::string::npos);
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), pool);
}

TEST_F(JobDriver, JobSetUpReachesTheHostAndTheDevices)
{
    m_cfg.options = {{"Bad block handling type", 1}, {"Verify After Programming", 0}};
    m_cfg.strings = {{0, "job description"}, {3, "id"}};
    // The array index is one less than the socket number, so these three lines set up sockets 2, 3
    // and 4.
    m_cfg.sockets[1].badBlocks = {2, 7};
    m_cfg.sockets[2].present = false;
    // A silent socket differs from an absent one only in what the host believes: neither has a
    // device present, but this one stays enabled in the results.
    m_cfg.sockets[3].silent = true;
    // Neither value is one the test expects, so an option that was never delivered cannot pass.
    s32 seen = -1;
    std::string text;
    FakeAlg::s_act = [&](Op op, FlashProgAPI* host, ImagePageInfo*) {
        if (op == Op::Initialize) {
            host->SpecialFeatureGet("Bad block handling type", &seen);
            text = host->JobStringGet(3);
        }
        return 0;
    };
    SimJob job(m_cfg);
    const SimJobResult& r = job.Run();
    ASSERT_TRUE(r.Passed());
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(text, "id");
    // The default operations include a program, which makes the job type 1; the job above that
    // only erases and reads has type 0.
    EXPECT_EQ(job.Host().JobTypeGet(), 1);
    EXPECT_EQ(r.sockets[1].badBlocks, (std::vector<u32>{2, 7}));
    EXPECT_TRUE(job.Device(2).FactoryBad(7));
    EXPECT_FALSE(r.sockets[2].present);
    EXPECT_EQ(r.sockets[2].state, SKT_EMPTY_DISABLE);
    EXPECT_FALSE(job.Device(3).Present());
    EXPECT_FALSE(job.Device(4).Present());
    EXPECT_EQ(r.sockets[3].state, SKT_ENABLE); // the host does not see that socket 4 is empty
}

TEST_F(JobDriver, DevicesStartFromDumpsAndRefuseBadOnes)
{
    const std::string dump = ::testing::TempDir() + "job_driver_dump.nand";
    {
        // This job is never run. It only provides a device whose page 1 of block 3 can be filled
        // and written out as the dump for the jobs below.
        SimJobConfig cfg = m_cfg;
        cfg.operations = {};
        SimJob job(cfg);
        std::vector<u8> page(job.Device(1).PageBytes(), 0x5A);
        job.Device(1).PageSet(3, 1, page.data());
        ASSERT_TRUE(job.Device(1).DumpWrite(dump));
    }
    m_cfg.sockets[1].load = dump;
    m_cfg.sockets[1].badBlocks = {3}; // the mark goes over the loaded data
    m_cfg.operations = {};
    {
        SimJob job(m_cfg);
        ASSERT_TRUE(job.Run().Passed());
        // The mark changes only its own bytes, so the first byte of the page still has the value
        // from the dump.
        EXPECT_EQ(job.Device(2).ByteGet(3, 1, 0), 0x5A);
        EXPECT_TRUE(job.Device(2).FactoryBad(3));
    }
    // Socket 2 keeps its good dump, so the refusal can come only from socket 4, the one the
    // message has to name.
    m_cfg.sockets[3].load = dump + ".missing";
    // The passing job above left its calls here, which would make the check for an empty list
    // fail.
    FakeAlg::s_calls.clear();
    SimJob job(m_cfg);
    const SimJobResult& r = job.Run();
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.startFailure.rfind("sockets.4.load: ", 0), 0u) << r.startFailure;
    EXPECT_TRUE(FakeAlg::s_calls.empty()); // the module was not loaded
    std::remove(dump.c_str());
}

// ---- the harness's checks ---------------------------------------------------------------------------

// NAND cycles on every enabled socket, as the module's bus access makes them.
struct Bus {
    explicit Bus(FlashProgAPI* host) : ctl(host->FpgaRegAddrGet(4)), gang(host->GangSktBaseGet())
    {
        // Done once in the constructor, because the latch lines have to be under direct control
        // before the first Latch.
        RegSetBits16(host->FpgaRegAddrGet(26), SimFpga::kNandLegacy); // the latch lines
    }
    // A byte written while the command or address line is raised is taken as a command or an
    // address. The line is lowered again at once, so that the next plain write counts as data.
    void Latch(u32 bit, u8 value)
    {
        RegSetBits32(ctl, bit);
        RegWrite8(gang, value);
        RegClearBits32(ctl, bit);
    }
    // Performs one NAND page program: command 0x80, two column bytes of 0, three row bytes with
    // the lowest first, a single data byte, then 0x10 to start it. Row 22, page 2 of block 5, goes
    // out as 0x16, 0, 0.
    void Program(u32 row)
    {
        Latch(SimFpga::kCleBit, 0x80);
        for (u8 a : {u8(0), u8(0), u8(row), u8(row >> 8), u8(row >> 16)})
            Latch(SimFpga::kAleBit, a);
        RegWrite8(gang, 0x12);
        Latch(SimFpga::kCleBit, 0x10);
        SpinDelay(100000); // past the program time
    }
    BusAddr ctl, gang;
};

TEST_F(JobDriver, FindingsNameWhatACorrectAlgorithmNeverDoes)
{
    m_cfg.operations = {Op::PowerUp};
    // Only socket 1 has this block marked bad, while the bus writes to all sockets at once. The
    // same program is thus a finding on socket 1 and none on socket 2.
    m_cfg.sockets[0].badBlocks = {5};
    FakeAlg::s_act = [](Op op, FlashProgAPI* host, ImagePageInfo*) {
        if (op != Op::PowerUp)
            return 0;
        // The devices need their supply and the time after it before they accept bus cycles, so
        // this comes ahead of the Bus.
        host->VccSet(330, 1);
        SpinDelay(1000); // the power-on reset
        Bus bus(host);
        bus.Program(4 * 1);      // block 1 page 0 ...
        bus.Program(4 * 1);      // ... twice
        bus.Program(4 * 5 + 2);  // a page of bad block 5 (socket 1 only)
        bus.Program(4 * kBlocks); // past the device
        host->MemAlloc(16);       // never freed
        LM_Phapi::AlignedBufGet(8);
        // One character more than the 85 that a line may have.
        host->EventLogPost(std::string(86, 'x').c_str());
        // The programmer has four sockets, so 9 is out of range and counts as one bad host call.
        host->SocketStateGet(9);
        // Writes the module never makes: the version register, an unused register, the
        // bit-error result.
        RegWrite32(host->FpgaRegAddrGet(12), 0);
        RegWrite16(host->FpgaRegAddrGet(30), 1);
        // This has to stay the last of the three writes, because the finding checked below quotes
        // the address of the last one.
        RegWrite32(SimFpga::kBase + SimAccel::kBitErrors, 1);
        return 0;
    };
    SimJob job(m_cfg);
    // The result does not matter here; the findings are drawn from the job's state after the run.
    job.Run();
    const std::vector<std::string> findings = JobFindings(job, JobAllowances());
    auto has = [&](const std::string& text) {
        for (const std::string& f : findings)
            if (f.find(text) != std::string::npos)
                return true;
        return false;
    };
    // Each violation by socket, kind and block, with its count.
    const std::string past = "socket 1: block past the device, block " + std::to_string(kBlocks) + ", 1 time";
    for (const std::string& text : {std::string("socket 1: page programmed twice without an erase, block 1, 1 time"),
                                    std::string("socket 1: program of a factory-bad block, block 5, 1 time"), past})
        EXPECT_TRUE(has(text)) << text << "\n" << ::testing::PrintToString(findings);
    // Socket 2 received the same cycles, but its block 5 is good, so a finding must depend on the
    // socket's own marks.
    EXPECT_FALSE(has("socket 2: program of a factory-bad block")) << ::testing::PrintToString(findings);
    for (const char* text : {"1 block(s) of host memory still held", "1 module pool block(s) still live",
                             "1 host call(s) with arguments out of range", "event-log line over 85 characters",
                             "3 bus violation(s) on the board (last unexpected write at 0xfa4000a4)"})
        EXPECT_TRUE(has(text)) << text << "\n" << ::testing::PrintToString(findings);
    // Four sockets each programmed the page twice and addressed past the device.
    EXPECT_EQ(std::count_if(findings.begin(), findings.end(),
                            [](const std::string& f) { return f.find("programmed twice") != std::string::npos; }),
              4);

    // Giving a reason for writes to bad blocks must remove just those findings. The job is not run
    // again; the same state is judged a second time with the allowance.
    JobAllowances allow;
    allow.badBlockWrites = "the test writes the bad block";
    EXPECT_FALSE([&] {
        for (const std::string& f : JobFindings(job, allow))
            if (f.find("factory-bad") != std::string::npos)
                return true;
        return false;
    }());
    // The leaked pool block belongs to no one now.
    LM_Phapi::AlignedBufFree(nullptr);
}

} // namespace
