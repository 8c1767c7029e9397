// The accelerated paths end to end: the same job on the standard FPGA, an accelerated FPGA
// (state machine from block RAM) and a streaming FPGA (pages from the host's image stream
// into page RAM) leaves the same bytes on every device, and reports the same failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nand_job_scheme.h"

namespace {

using Op = SimJobOp;

struct FpgaKind {
    const char* name;
    u16 version;
    u32 transferMode; // 4 lets the streaming FPGA take the stream
};

const FpgaKind kKinds[] = {{"standard", SimFpga::kDefaultVersion, 4},
                           {"accel110", 0xF110, 1},
                           {"accel116", 0xF116, 1},
                           {"stream117", 0xF117, 4},
                           {"stream112sm", 0xF112, 1}};

const std::vector<SimJobOp> kNoBlankCheck = {SimJobOp::PowerUp, SimJobOp::Erase, SimJobOp::Program,
                                             SimJobOp::Verify, SimJobOp::PowerDown};

void UseKind(const FpgaKind& k, SimJobConfig& job)
{
    SimJobFpgaVersionSet(k.version, &job.programmer);
    job.transferMode = k.transferMode;
}

// Event-log lines that read exactly `text` (without its line end).
size_t LogLines(const SimJobResult& r, const std::string& text)
{
    return static_cast<size_t>(std::count(r.eventLog.begin(), r.eventLog.end(), text));
}

bool Traced(const SimJobResult& r, const std::string& text)
{
    return r.debugText.find(text) != std::string::npos;
}

class NandAccelJob : public JobTest
{
protected:
    void Kind(const FpgaKind& k) { UseKind(k, Job()); }
    void Small()
    {
        UseDevice(JobDevice::Make(16, 8, 512, 16));
        Scheme(1);
        SetImage(PatternImage(6));
        Select({{0, 5}});
    }
    bool Debug(const std::string& text)
    {
        return LastJob().Result().debugText.find(text) != std::string::npos;
    }
};


class NandAccelSameBytes : public NandAccelJob,
                           public ::testing::WithParamInterface<std::tuple<FpgaKind, bool>>
{
};

TEST_P(NandAccelSameBytes, ProgramAndVerifyLeaveTheSameDevices)
{
    const FpgaKind k = std::get<0>(GetParam());
    const bool badPage = std::get<1>(GetParam());
    Small();
    Kind(k);
    BadBlocks(2, {1});
    if (badPage)
        Job().sockets[2].faults.push_back(SimNandFault{SimNandFault::ProgramFail, 2, 3});
    const SimJobResult& r = Run();

    // Which path ran.
    const bool standard = k.version == SimFpga::kDefaultVersion;
    const bool stream = k.version == 0xF117 && k.transferMode == 4;
    EXPECT_EQ(Debug("StdNand::Program() blk"), standard) << k.name;
    EXPECT_EQ(Debug("StdNand::PV_QV runs"), stream) << k.name;
    EXPECT_EQ(Debug("StdNand::Program_SM()"), !standard && !stream) << k.name;

    for (int socket : {1, 2, 4})
        ExpectLayout(socket, socket == 2 ? std::vector<int>{0, kBad, 1, 2, 3, 4, 5}
                                         : std::vector<int>{0, 1, 2, 3, 4, 5});
    if (!badPage) {
        EXPECT_TRUE(r.Passed()) << k.name;
        ExpectLayout(3, {0, 1, 2, 3, 4, 5});
        return;
    }
    // The failing page goes to the host as a program failure of socket 3 (index 1) only;
    // the other sockets finish.
    ASSERT_FALSE(r.failures.empty()) << k.name;
    bool named = false;
    for (const SimJobFailure& f : r.failures) {
        EXPECT_EQ(f.failure.mask & 0xF, 0x2u) << k.name;
        if (f.failure.op == PROGRAM && f.failure.address == (2u << 12 | 3u))
            named = true;
    }
    EXPECT_TRUE(named) << k.name;
    EXPECT_TRUE(r.sockets[2].failed);
    EXPECT_FALSE(r.sockets[0].failed);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NandAccelSameBytes,
                         ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<FpgaKind, bool>>& i) {
                             return std::string(std::get<0>(i.param).name) +
                                    (std::get<1>(i.param) ? "_BadPage" : "");
                         });

// Windows of one block each: every window's stream carries on in page RAM where the last
// one ended, for program and for verify, and the bytes land as on the other paths.
TEST_F(NandAccelJob, StreamCarriesOnFromWindowToWindow)
{
    Small();
    Kind(kKinds[3]);
    Job().windowBlocks = 1;
    BadBlocks(2, {1});
    BadBlocks(4, {4});
    const SimJobResult& r = Run();
    EXPECT_TRUE(r.Passed());
    EXPECT_TRUE(Debug("StdNand::PV_QV runs"));
    ExpectLayout(1, {0, 1, 2, 3, 4, 5});
    ExpectLayout(2, {0, kBad, 1, 2, 3, 4, 5});
    ExpectLayout(3, {0, 1, 2, 3, 4, 5});
    ExpectLayout(4, {0, 1, 2, 3, kBad, 4, 5});
}

// The last page of a window is checked by the main array's status, on every FPGA kind:
// the record names its block and page, and no OTP status line is posted.
TEST_F(NandAccelJob, ProgramFailureOnTheWindowsLastPageNamesThePage)
{
    Small();
    Job().sockets[1].faults.push_back(SimNandFault{SimNandFault::ProgramFail, 5, 7});
    for (const FpgaKind& k : kKinds) {
        Kind(k);
        const SimJobResult& r = Run(kNoBlankCheck);
        ASSERT_EQ(r.failures.size(), 1u) << k.name;
        const SimJobFailure& f = r.failures.front();
        EXPECT_EQ(f.failure.op, PROGRAM) << k.name;
        EXPECT_EQ(f.failure.mask & 0xF, 0x4u) << k.name; // host socket 2 = index 2
        EXPECT_EQ(f.failure.address, 5u << 12 | 7u) << k.name;
        EXPECT_NE(f.failure.value, 0xE0u) << k.name;
        EXPECT_EQ(LogLines(r, "MT29OTP pages are protected."), 0u) << k.name;
        ExpectLayout(1, {0, 1, 2, 3, 4, 5});
    }
}

// A device that takes a die reset after each verified block (DEVPARMS reserved3 bit 4)
// is selected again for the next block: every block verifies on every FPGA kind.
TEST_F(NandAccelJob, ResetAfterEachVerifiedBlockKeepsTheDieSelected)
{
    JobDevice d = JobDevice::Make(16, 8, 512, 16);
    d.parms.reserved3 |= 0x10;
    UseDevice(d);
    Scheme(1);
    SetImage(PatternImage(6));
    Select({{0, 5}});
    for (const FpgaKind& k : kKinds) {
        Kind(k);
        const SimJobResult& r = Run(kNoBlankCheck);
        EXPECT_TRUE(r.Passed()) << k.name << ::testing::PrintToString(r.failures.size());
        for (int socket = 1; socket <= 4; ++socket)
            ExpectLayout(socket, {0, 1, 2, 3, 4, 5});
    }
}

// "Verify Level" picks the pages a verify reads: every page at 100, every 2nd at 50, every
// 4th at 25, every 10th at 10, counted from page 0 of each block, on every FPGA kind.
TEST_F(NandAccelJob, VerifyLevelReadsEveryNthPage)
{
    UseDevice(JobDevice::Make(16, 12, 512, 16));
    Scheme(1);
    SetImage(PatternImage(3));
    Select({{0, 2}});
    const std::vector<SimJobOp> noVerify = {SimJobOp::PowerUp, SimJobOp::Erase, SimJobOp::Program,
                                            SimJobOp::PowerDown};
    // Reads of each page of the image blocks, by the job's operations.
    auto reads = [&](const std::vector<SimJobOp>& ops) {
        std::vector<int> n(3 * 12, 0);
        EXPECT_TRUE(Run(ops).Passed());
        for (const SimNandOp& op : Device(2).OpLog())
            if (op.kind == 'R' && op.block < 3)
                ++n[op.block * 12 + op.page];
        return n;
    };
    const struct {
        s32 level;
        u32 step;
    } levels[] = {{100, 1}, {50, 2}, {25, 4}, {10, 10}};
    for (const FpgaKind& k : kKinds) {
        Kind(k);
        for (const auto& l : levels) {
            Option("Verify Level", l.level);
            const std::vector<int> with = reads(kNoBlankCheck);
            const std::vector<int> without = reads(noVerify);
            for (u32 b = 0; b < 3; ++b)
                for (u32 p = 0; p < 12; ++p)
                    EXPECT_EQ(with[b * 12 + p] - without[b * 12 + p], p % l.step == 0 ? 1 : 0)
                        << k.name << " level " << l.level << " block " << b << " page " << p;
        }
    }
}

// Devices that take the datasheet's maximum busy times (tR 25 us, tPROG 600 us, tBERS
// 3 ms) pass erase, blank check, program and verify on every FPGA kind: no poll budget
// runs out first.
TEST_F(NandAccelJob, MaximumBusyTimesPassOnEveryKind)
{
    JobDevice d = JobDevice::Make(16, 8, 512, 16);
    d.sim.timing.atMax = true;
    UseDevice(d);
    Scheme(1);
    SetImage(PatternImage(6));
    Select({{0, 5}});
    for (const FpgaKind& k : kKinds) {
        Kind(k);
        const SimJobResult& r = Run();
        EXPECT_TRUE(r.Passed()) << k.name << " " << r.failures.size() << " failure(s)";
        for (int socket = 1; socket <= 4; ++socket)
            ExpectLayout(socket, {0, 1, 2, 3, 4, 5, kErased});
    }
    // A device slower than its datasheet is caught by the same budgets.
    Job().programmer.device.timing.programMaxNs = 5000000;
    Kind(kKinds[0]);
    const SimJobResult& r = Run();
    ASSERT_FALSE(r.failures.empty());
    EXPECT_EQ(r.failures.front().failure.op, PROGRAM);
}

// An adapter the module does not know: InitPins maps the device record's control pins
// to latch bits by FPGA kind, and the board latches on the lines those pins reach.
struct PinMapCase {
    const char* name;
    FpgaKind kind;
    u32 we, oe, ale, cle;
};

class NandAccelPinMap : public NandAccelJob, public ::testing::WithParamInterface<PinMapCase>
{
};

TEST_P(NandAccelPinMap, OtherAdaptersPinsCarryTheWholeJob)
{
    const PinMapCase& c = GetParam();
    JobDevice d = JobDevice::Make(16, 8, 512, 16);
    d.parms.adapter_id = 999;
    d.geo.ctl_pin_1 = c.we;
    d.geo.ctl_pin_2 = c.oe;
    d.geo.ctl_pin_3 = c.ale;
    d.geo.ctl_pin_4 = c.cle;
    UseDevice(d);
    Scheme(1);
    SetImage(PatternImage(4));
    Select({{0, 3}});
    Kind(c.kind);
    BadBlocks(3, {2});
    const SimJobResult& r = Run();
    EXPECT_TRUE(r.Passed()) << c.name << " " << r.failures.size() << " failure(s) "
                            << ::testing::PrintToString(r.errors.size());
    ExpectLayout(1, {0, 1, 2, 3, kErased});
    ExpectLayout(3, {0, 1, kBad, 2, 3, kErased});
}

INSTANTIATE_TEST_SUITE_P(
    Pins, NandAccelPinMap,
    ::testing::Values(PinMapCase{"StandardAdx", kKinds[0], 10, 9, 170, 191},
                      PinMapCase{"StandardPortPins", kKinds[0], 186, 187, 165, 164},
                      PinMapCase{"Accel110Direct", kKinds[1], 6, 5, 178, 177},
                      PinMapCase{"Accel116Routed", kKinds[2], 186, 187, 188, 189},
                      PinMapCase{"Stream117Routed", kKinds[3], 6, 5, 190, 189},
                      PinMapCase{"Stream117Direct", kKinds[3], 10, 9, 178, 177}),
    [](const ::testing::TestParamInfo<PinMapCase>& i) { return std::string(i.param.name); });

// Latch bits on the board other than those the module set up: the identifier is never
// read, every socket fails its identification and nothing is programmed, on the standard
// and an accelerated FPGA.
TEST_F(NandAccelJob, LatchBitsTheModuleDidNotSetUpFailTheJob)
{
    Small();
    for (const FpgaKind& k : {kKinds[0], kKinds[2]}) {
        Kind(k);
        SimJobConfig cfg = Job();
        cfg.image = Image();
        cfg.select = std::vector<SimSectorRange>{{0, 5}};
        SimJob job(cfg);
        job.Programmer().Fpga().LatchBitsSet(0x20000, 0x40000);
        const SimJobResult& r = job.Run();
        EXPECT_FALSE(r.Passed()) << k.name;
        ASSERT_FALSE(r.failures.empty()) << k.name;
        EXPECT_EQ(r.failures.front().failure.op, IDCHECK) << k.name;
        EXPECT_EQ(r.failures.front().failure.mask & 0xF, 0xFu) << k.name;
        EXPECT_EQ(r.sockets[0].blocksProgrammed, 0u) << k.name;
        EXPECT_EQ(job.Device(1).Stats().readIds, 0u) << k.name;
    }
}

TEST_F(NandAccelJob, SixteenBitDeviceStreamsAndComparesWords)
{
    UseDevice(JobDevice::Make(8, 4, 256, 8, 16));
    Scheme(1);
    SetImage(PatternImage(4));
    Select({{0, 3}});
    for (const FpgaKind& k : {kKinds[2], kKinds[3]}) {
        Kind(k);
        EXPECT_TRUE(Run().Passed()) << k.name;
        for (int socket = 1; socket <= 4; ++socket)
            ExpectLayout(socket, {0, 1, 2, 3});
    }
}

// A verify of devices that differ from the image fails the pages on each path.
TEST_F(NandAccelJob, VerifyFindsTheFlippedBitsOnEachPath)
{
    Small();
    Job().sockets[0].faults.push_back(SimNandFault{SimNandFault::BitFlips, 4, 5, 2, 7});
    for (const FpgaKind& k : kKinds) {
        Kind(k);
        const SimJobResult& r = Run(kNoBlankCheck);
        ASSERT_EQ(r.failures.size(), 1u) << k.name;
        const SimJobFailure& f = r.failures.front();
        EXPECT_EQ(f.failure.op, VERIFY) << k.name;
        EXPECT_EQ(f.failure.mask & 0xF, 0x8u) << k.name; // host socket 1 = index 3
        EXPECT_EQ(f.failure.address >> 12, 4u) << k.name;
        ExpectLayout(2, {0, 1, 2, 3, 4, 5});
    }
}

TEST_F(NandAccelJob, BitErrorsWithinThePageBudgetPassOnTheStateMachine)
{
    Small();
    Option("Error bits allowed in one page", 2);
    Job().sockets[0].faults.push_back(SimNandFault{SimNandFault::BitFlips, 4, 5, 2, 7});
    for (const FpgaKind& k : {kKinds[1], kKinds[2], kKinds[3]}) {
        Kind(k);
        EXPECT_TRUE(Run(kNoBlankCheck).Passed()) << k.name;
    }
    // One bit more than the budget fails the page.
    Job().sockets[0].faults.back().count = 3;
    Kind(kKinds[2]);
    const SimJobResult& r = Run(kNoBlankCheck);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures.front().failure.address, 4u << 12 | 5u);
}

TEST_F(NandAccelJob, BlankCheckOfAProgrammedBlockFailsOnTheStateMachine)
{
    Small();
    Kind(kKinds[2]);
    const SimJobResult& r = Run({SimJobOp::PowerUp, SimJobOp::Erase, SimJobOp::BlankCheck,
                                 SimJobOp::Program, SimJobOp::BlankCheck, SimJobOp::PowerDown});
    EXPECT_TRUE(Debug("StdNand::BlankCheck_SM()"));
    ASSERT_EQ(r.ops.size(), 7u); // Initialize first
    EXPECT_EQ(r.ops[3].result, 0);
    EXPECT_EQ(r.ops[5].result, 3);
    ASSERT_FALSE(r.failures.empty());
    EXPECT_EQ(r.failures.front().failure.op, BLANKCHECK);
    EXPECT_EQ(r.failures.front().failure.address, 0u);
    EXPECT_EQ(r.failures.front().failure.value, 0xFFFFu);
}

// The bit-error result gives a byte per socket with per-sector status on and a nibble
// otherwise: nine flipped bits on host socket 2 (index 2) are charged to that socket on
// every FPGA kind, over a page budget of 8 and within one of 9.
TEST_F(NandAccelJob, NineBitErrorsAreChargedToTheirSocket)
{
    Small();
    Job().sockets[1].faults.push_back(SimNandFault{SimNandFault::BitFlips, 4, 5, 9, 7});
    for (const FpgaKind& k : kKinds) {
        const bool swiftTide = k.version == 0xF116 || k.version == 0xF117;
        for (bool sectorStatus : {false, true}) {
            if (sectorStatus && !swiftTide)
                continue;
            Kind(k);
            if (sectorStatus)
                Option("Error bits allowed per sector", 20);
            else
                Job().options.erase("Error bits allowed per sector");
            const std::string name = std::string(k.name) + (sectorStatus ? " per sector" : "");
            Option("Error bits allowed in one page", 8);
            const SimJobResult& r = Run(kNoBlankCheck);
            ASSERT_EQ(r.failures.size(), 1u) << name;
            EXPECT_EQ(r.failures.front().failure.op, VERIFY) << name;
            EXPECT_EQ(r.failures.front().failure.mask & 0xF, 0x4u) << name;
            EXPECT_EQ(r.failures.front().failure.address >> 12, 4u) << name;
            EXPECT_EQ(LogLines(r, "Verify blk 4 page 5 - fail Skt2 (9 bit-errors) - "
                                  "PageErrorBitsAllowed 8"),
                      1u)
                << name << ::testing::PrintToString(r.eventLog);
            Option("Error bits allowed in one page", 9);
            EXPECT_TRUE(Run(kNoBlankCheck).Passed()) << name;
        }
    }
}

// The streaming block's records charge the flipped bits to their 528-byte sector.
TEST_F(NandAccelJob, SectorBudgetJudgesTheRecordsOfTheStreamingBlock)
{
    Small();
    Kind(kKinds[2]);
    Option("Error bits allowed in one page", 4);
    Option("Error bits allowed per sector", 1);
    Job().sockets[0].faults.push_back(SimNandFault{SimNandFault::BitFlips, 4, 5, 2, 7});
    const SimJobResult& r = Run(kNoBlankCheck);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures.front().failure.address, 4u << 12 | 5u);
    bool logged = false;
    for (const std::string& line : r.eventLog)
        logged = logged || line.find("Verify blk 4 page 5 sector 0 - fail Skt1 (2 bit-errors)- "
                                     "ErrBitsAllowedPerSector 1") != std::string::npos;
    EXPECT_TRUE(logged);

    Option("Error bits allowed per sector", 2);
    EXPECT_TRUE(Run(kNoBlankCheck).Passed());
}

// With "Verify After Programming" the machine compares each page as it programs it: a
// page that reads back wrong fails its program.
TEST_F(NandAccelJob, VerifyAfterProgrammingFailsThePageAtProgram)
{
    Small();
    Option("Verify After Programming", 1);
    Job().sockets[0].faults.push_back(SimNandFault{SimNandFault::BitFlips, 4, 5, 1, 3});
    for (const FpgaKind& k : {kKinds[2], kKinds[3]}) {
        Kind(k);
        const SimJobResult& r = Run(kNoBlankCheck);
        ASSERT_FALSE(r.failures.empty()) << k.name;
        EXPECT_EQ(r.failures.front().failure.op, PROGRAM) << k.name;
        EXPECT_EQ(r.failures.front().failure.mask & 0xF, 0x8u) << k.name;
        EXPECT_EQ(r.failures.front().failure.address, 4u << 12 | 5u) << k.name;
        ExpectLayout(3, {0, 1, 2, 3, 4, 5});
    }
    // Within the page budget the page passes.
    Option("Error bits allowed in one page", 1);
    for (const FpgaKind& k : {kKinds[2], kKinds[3]}) {
        Kind(k);
        EXPECT_TRUE(Run(kNoBlankCheck).Passed()) << k.name;
    }
}

// The job options that keep the streaming FPGA on the state machine.
struct SwitchCase {
    const char* name;
    const char* option;
    s32 value;
    const char* line;
};

class NandAccelStreamOff : public NandAccelJob, public ::testing::WithParamInterface<SwitchCase>
{
};

TEST_P(NandAccelStreamOff, OptionKeepsTheStateMachinePath)
{
    const SwitchCase& c = GetParam();
    Small();
    Kind(kKinds[3]);
    Option(c.option, c.value);
    const SimJobResult& r = Run();
    EXPECT_TRUE(r.Passed());
    bool logged = false;
    for (const std::string& line : r.eventLog)
        logged = logged || line + "\n" == c.line || line == c.line;
    EXPECT_TRUE(logged) << c.line;
    EXPECT_FALSE(Debug("StdNand::PV_QV runs"));
    EXPECT_TRUE(Debug("StdNand::Program_SM()"));
    for (int socket = 1; socket <= 4; ++socket)
        ExpectLayout(socket, {0, 1, 2, 3, 4, 5});
}

INSTANTIATE_TEST_SUITE_P(
    Options, NandAccelStreamOff,
    ::testing::Values(SwitchCase{"SkipFreePages", "Skip Free Pages", 1,
                                 "Disable QV as Skip Free Pages enabled.\n"},
                      SwitchCase{"OnChipEcc", "Hardware ECC", 1, "Disable QV as On-Chip ECC enabled.\n"},
                      SwitchCase{"DisableSwiftTide", "Disable Swift-Tide", 1,
                                 "Disable QV as special feature disabled it\n"}),
    [](const ::testing::TestParamInfo<SwitchCase>& i) { return std::string(i.param.name); });

// A device of two dies: the streaming FPGA keeps to the state machine, and every FPGA kind
// lays the image across the die boundary by the skip rule, bad blocks on both dies.
TEST_F(NandAccelJob, TwoDiesKeepTheStreamOffAndEveryKindLaysBothDies)
{
    UseDevice(JobDevice::MakeDies(2, 8, 8, 512, 16));
    Scheme(1);
    BadBlocks(2, {3});
    BadBlocks(3, {8}); // the first block of die 1
    BadBlocks(4, {7, 9});
    SetImage(PatternImage(12));
    Select({{0, 11}});
    for (const FpgaKind& k : kKinds) {
        SCOPED_TRACE(k.name);
        Kind(k);
        const SimJobResult& r = Run();
        EXPECT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
        EXPECT_EQ(LogLines(r, "Disable QV as Multi-Dies not supported yet"), 1u);
        EXPECT_EQ(LogLines(r, "WARNNING: Swift-Tide can't fully support checking BB mark "
                              "within data file"),
                  0u);
        const bool standard = k.version == SimFpga::kDefaultVersion;
        EXPECT_FALSE(Traced(r, "StdNand::PV_QV runs"));
        EXPECT_EQ(Traced(r, "StdNand::Program_SM()"), !standard);
        EXPECT_EQ(Traced(r, "StdNand::Verify_SM()"), !standard);
        ExpectLayout(1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, kErased, kErased, kErased, kErased});
        ExpectLayout(2, {0, 1, 2, kBad, 3, 4, 5, 6, 7, 8, 9, 10, 11, kErased, kErased, kErased});
        ExpectLayout(3, {0, 1, 2, 3, 4, 5, 6, 7, kBad, 8, 9, 10, 11, kErased, kErased, kErased});
        ExpectLayout(4, {0, 1, 2, 3, 4, 5, 6, kBad, 7, kBad, 8, 9, 10, 11, kErased, kErased});
        // Die 1's pages went out on its own chip enable: its blocks were programmed.
        for (int socket = 1; socket <= 4; ++socket)
            EXPECT_EQ(r.sockets[socket - 1].blocksProgrammed, 12u) << socket;
    }
}

// ---- schemes the stream cannot serve ----

// The stream feeds the image's own pages; a scheme that gives a socket its own page, or a
// page of its own making, stops the streaming operation with an error report. The same
// scheme runs on the state machine.
struct RefuseCase {
    const char* name;
    bool perSocket;    // one buffer per socket
    u32 ownPagesFrom;  // first image block whose page 0 the scheme makes itself
    u32 streamedBlocks; // image blocks the stream laid before it stopped
};

class NandAccelSchemeJob : public NandJobTest
{
protected:
    void Arrange(bool perSocket, u32 ownPagesFrom)
    {
        TestScheme();
        SchemeSetup().perSocket = perSocket;
        SchemeSetup().ownPagesFrom = ownPagesFrom;
        FourSockets();
        SetImage(PatternImage(4));
        Select({{0, 3}});
    }
    static bool Ran(const SimJobResult& r, Op op)
    {
        for (const SimJobOpResult& o : r.ops)
            if (o.op == op)
                return o.run;
        return false;
    }
};

class NandAccelRefuse : public NandAccelSchemeJob, public ::testing::WithParamInterface<RefuseCase>
{
protected:
    void SetUp() override
    {
        NandAccelSchemeJob::SetUp();
        Arrange(GetParam().perSocket, GetParam().ownPagesFrom);
    }
    // The page the scheme hands socket index s for image block b, page p.
    std::vector<u8> SchemePage(int socketIndex, u32 b, u32 p) const
    {
        const RefuseCase& c = GetParam();
        std::vector<u8> page = b >= c.ownPagesFrom && p == 0
                                   ? NandTestSchemeSetup::TablePage(PageBytes(), b)
                                   : ImagePage(b, p);
        if (c.perSocket)
            for (u32 i = 0; i < MainBytes(); ++i)
                page[i] ^= static_cast<u8>(socketIndex + 1);
        return page;
    }
    // Device block of image block b on a socket by the skip rule.
    static u32 SkipBlock(int socket, u32 b)
    {
        for (u32 d = 0;; ++d)
            if (!IsBad(socket, d) && b-- == 0)
                return d;
    }
};

TEST_P(NandAccelRefuse, StreamStopsAndTheStateMachineRuns)
{
    const RefuseCase& c = GetParam();
    UseKind(kKinds[3], Job()); // streaming FPGA, stream window
    const SimJobResult& r = RunJob();
    // The program stops with the report; the job leaves out the verify and powers down.
    EXPECT_EQ(OpResult(r, Op::Program), SimHost::kUnwound);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.PhaseName(r.errors[0].op), "program");
    EXPECT_EQ(r.errors[0].report.code, 553u);
    EXPECT_EQ(r.errors[0].report.message, "QV not compatible with this BBM\n");
    EXPECT_FALSE(Ran(r, Op::Verify));
    EXPECT_TRUE(Ran(r, Op::PowerDown));
    EXPECT_EQ(OpResult(r, Op::PowerDown), 0);
    EXPECT_EQ(Traced(r, "This special BBM might can't run with QV\n"), c.perSocket);
    // No socket is blamed for the scheme; the blocks streamed before the refused page are
    // the image's, the rest stays erased.
    EXPECT_TRUE(r.failures.empty());
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE(socket);
        EXPECT_EQ(r.sockets[socket - 1].blocksProgrammed, c.streamedBlocks);
        ExpectLayout(socket, SkipLayout(kFourSocketBad[socket - 1], c.streamedBlocks));
    }

    // The accelerated FPGA's state machine, and the streaming FPGA outside the stream
    // window, lay the scheme's pages.
    for (const FpgaKind& k : {kKinds[2], kKinds[4]}) {
        SCOPED_TRACE(k.name);
        UseKind(k, Job());
        const SimJobResult& sm = RunJob();
        EXPECT_TRUE(sm.Passed()) << ::testing::PrintToString(sm.eventLog);
        EXPECT_TRUE(Traced(sm, "StdNand::Program_SM()"));
        for (int socket = 1; socket <= 4; ++socket)
            for (u32 b = 0; b < 4; ++b)
                for (u32 p = 0; p < kPages; ++p)
                    ASSERT_TRUE(PageIs(socket, SkipBlock(socket, b), p,
                                       SchemePage(4 - socket, b, p)))
                        << "image block " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, NandAccelRefuse,
    ::testing::Values(RefuseCase{"PerSocketPages", true, NandTestSchemeSetup::kNoBlock, 0},
                      RefuseCase{"OwnPageOfBlockTwo", false, 2, 2}),
    [](const ::testing::TestParamInfo<RefuseCase>& i) { return std::string(i.param.name); });

// A verify on the stream stops alike, before it compares a page.
TEST_F(NandAccelSchemeJob, StreamedVerifyOfPerSocketPagesStopsBeforeItsFirstCompare)
{
    Arrange(true, NandTestSchemeSetup::kNoBlock);
    UseKind(kKinds[3], Job());
    const SimJobResult& r = RunJob({Op::PowerUp, Op::Verify, Op::PowerDown});
    EXPECT_EQ(OpResult(r, Op::Verify), SimHost::kUnwound);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.PhaseName(r.errors[0].op), "verify");
    EXPECT_EQ(r.errors[0].report.message, "QV not compatible with this BBM\n");
    EXPECT_TRUE(r.failures.empty());
    EXPECT_TRUE(Traced(r, "StdNand::Verify _QV() blk 0 to"));
    EXPECT_TRUE(Ran(r, Op::PowerDown));
}

} // namespace
