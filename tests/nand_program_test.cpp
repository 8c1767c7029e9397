// Program jobs end to end: the image laid onto four sockets with different bad blocks,
// host selections and windows, per-socket pages, free-page skipping, the image's
// bad-block marks, program failures, stop requests and blocks a scheme maps past the
// device's end.
#include <algorithm>

#include "nand_job_scheme.h"

namespace {

using Op = SimJobOp;

class NandProgramJob : public NandJobTest
{
};

// ---- the image laid exactly ----

struct LayCase {
    const char* name;
    u32 scheme;
};

class NandProgramLay : public NandProgramJob, public ::testing::WithParamInterface<LayCase>
{
};

// Skip: image block i on the i-th good block of each socket, bad blocks untouched, the
// rest erased. None: image block i on device block i of every socket, bad or not (the
// full erase of type 0 erases the selected bad blocks too, so the power-down rescan that
// would find their marks gone is left out); the unselected bad blocks stay as they are.
TEST_P(NandProgramLay, ImageOnEveryDevice)
{
    const bool none = GetParam().scheme == 0;
    Scheme(GetParam().scheme);
    FourSockets();
    if (none) {
        AllowBadBlockWrites("the None scheme erases and programs bad blocks");
        Option("Check BB Marker In DataFile", 0);
    }
    SetImage(PatternImage(4));
    Select({{0, 3}});
    const SimJobResult& r = RunJob();
    ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE(socket);
        if (none) {
            std::vector<int> layout = SkipLayout(kFourSocketBad[socket - 1], 0);
            for (int b = 0; b < 4; ++b)
                layout[b] = b;
            ExpectLayout(socket, layout);
        } else {
            ExpectLayout(socket, SkipLayout(kFourSocketBad[socket - 1], 4));
            EXPECT_EQ(r.sockets[socket - 1].blocksProgrammed, 4u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(NandSchemes, NandProgramLay,
                         ::testing::Values(LayCase{"None", 0}, LayCase{"Skip", 1}),
                         [](const ::testing::TestParamInfo<LayCase>& i) { return i.param.name; });

// ---- windows and host selection ----

// Windows of four blocks: the one at the scheme's program limit (28 of 32 blocks with 4
// reserved for bad blocks) programs nothing; the host's unselected block 2 is passed
// over on every socket, and every later block keeps its place.
TEST_F(NandProgramJob, WindowsAndSelection)
{
    Scheme(1);
    FourSockets();
    SetImage(PatternImage(6));
    Job().windowBlocks = 4;
    Select({{0, 1}, {3, 5}, {28, 31}});
    const SimJobResult& r = RunJob();
    ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
    for (const SimJobOpResult& o : r.ops) {
        if (o.op == Op::Program) {
            EXPECT_EQ(o.windows, 3u); // windows 0-3, 4-7 and 28-31
        }
    }
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE(socket);
        std::vector<int> layout = SkipLayout(kFourSocketBad[socket - 1], 6);
        std::replace(layout.begin(), layout.end(), 2, static_cast<int>(kErased));
        ExpectLayout(socket, layout);
        EXPECT_EQ(r.sockets[socket - 1].blocksProgrammed, 5u);
    }
}

// ---- per-socket pages ----

// Each socket gets its own page; host socket 3 (index 1) gets none, so it is out of the
// gang for every page and the others program and verify without it.
TEST_F(NandProgramJob, PerSocketPagesWithOneSocketAbsent)
{
    TestScheme();
    SchemeSetup().perSocket = true;
    SchemeSetup().absent = 1u << 1;
    FourSockets();
    SetImage(PatternImage(3));
    Select({{0, 2}});
    const SimJobResult& r = RunJob();
    ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE(socket);
        const u32 index = static_cast<u32>(4 - socket);
        EXPECT_EQ(r.sockets[socket - 1].state, SKT_ENABLE);
        if (index == 1) {
            EXPECT_EQ(r.sockets[socket - 1].blocksProgrammed, 0u);
            continue;
        }
        const std::vector<int> layout = SkipLayout(kFourSocketBad[socket - 1], 3);
        for (u32 d = 0; d < kBlocks; ++d) {
            if (layout[d] < 0)
                continue;
            for (u32 p = 0; p < kPages; ++p) {
                std::vector<u8> page = ImagePage(static_cast<u32>(layout[d]), p);
                for (u32 i = 0; i < MainBytes(); ++i)
                    page[i] ^= static_cast<u8>(index + 1);
                ExpectPage(socket, d, p, page);
            }
        }
    }
}

// ---- free pages ----

struct FreeCase {
    const char* name;
    bool skipFree, skipLast;
    std::vector<u32> programmed; // pages of image block 1 that take a program
};

class NandProgramFree : public NandProgramJob, public ::testing::WithParamInterface<FreeCase>
{
};

// Image block 1: pages 0 and 2 hold data, page 1 and pages 3-7 are all 0xFF.
TEST_P(NandProgramFree, FreePagesOfABlock)
{
    const FreeCase& c = GetParam();
    Scheme(1);
    if (c.skipFree)
        Option("Skip Free Pages", 1);
    if (c.skipLast)
        Option("Skip Last Free Space", 1);
    std::vector<u8> image = PatternImage(3);
    for (u32 p : {1u, 3u, 4u, 5u, 6u, 7u})
        std::fill_n(image.begin() + BlockBytes() + p * PageBytes(), PageBytes(), 0xFF);
    SetImage(image);
    Select({{0, 2}});
    const SimJobResult& r = RunJob();
    ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
    for (int socket = 1; socket <= 4; ++socket) {
        ExpectLayout(socket, SkipLayout({}, 3));
        for (u32 p = 0; p < kPages; ++p) {
            const bool want = std::find(c.programmed.begin(), c.programmed.end(), p) != c.programmed.end();
            EXPECT_EQ(Device(socket).PageProgrammed(1, p), want) << "socket " << socket << " page " << p;
            EXPECT_TRUE(Device(socket).PageProgrammed(0, p)) << "socket " << socket << " page " << p;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    NandOptions, NandProgramFree,
    ::testing::Values(FreeCase{"Neither", false, false, {0, 1, 2, 3, 4, 5, 6, 7}},
                      FreeCase{"SkipFreePages", true, false, {0, 2}},
                      FreeCase{"SkipLastFreeSpace", false, true, {0, 1, 2}},
                      FreeCase{"Both", true, true, {0, 2}}),
    [](const ::testing::TestParamInfo<FreeCase>& i) { return i.param.name; });

// ---- bad-block marks in the image ----

struct MarkCase {
    const char* name;
    u32 busWidth, mainWords, spareWords;
    bool checkOn;
    const char* message; // empty: the job passes
};

class NandProgramMark : public NandProgramJob, public ::testing::WithParamInterface<MarkCase>
{
};

// Page 0 of image block 1 carries a bad-block mark in its first spare word: a job error
// (553) before that block is programmed, unless the check is off.
TEST_P(NandProgramMark, ImageThatWouldMarkAGoodBlockBad)
{
    const MarkCase& c = GetParam();
    UseDevice(JobDevice::Make(kBlocks, kPages, c.mainWords, c.spareWords, c.busWidth));
    Scheme(1);
    if (!c.checkOn)
        Option("Check BB Marker In DataFile", 0);
    std::vector<u8> image = PatternImage(3);
    image[BlockBytes() + MainBytes() + (c.busWidth == 16 ? 1 : 0)] = 0x00;
    SetImage(image);
    Select({{0, 2}});
    const SimJobResult& r = RunJob();
    if (!*c.message) {
        EXPECT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
        ExpectLayout(1, SkipLayout({}, 3));
        return;
    }
    EXPECT_EQ(OpResult(r, Op::Program), SimHost::kUnwound);
    EXPECT_TRUE(Reported(553, "program"));
    bool found = false;
    for (const SimJobError& e : r.errors)
        found = found || e.report.message == c.message;
    EXPECT_TRUE(found) << c.message;
    EXPECT_TRUE(LastJob().Host().EventLogHas(std::string(c.message).substr(0, 50)));
    for (int socket = 1; socket <= 4; ++socket) {
        ExpectLayout(socket, {0, kErased, kErased});
        EXPECT_EQ(r.sockets[socket - 1].state, SKT_ENABLE);
    }
}

INSTANTIATE_TEST_SUITE_P(
    NandDevices, NandProgramMark,
    ::testing::Values(
        MarkCase{"EightBit", 8, 512, 16, true, "Datafile has invalid bad block mark: blk=1, page=0\n"},
        MarkCase{"SixteenBitSmallPage", 16, 256, 8, true,
                 "Datafile has invalid bad block mark: blk=1, page=0 BBmark != NULL i =  0\n"},
        MarkCase{"CheckOff", 8, 512, 16, false, ""}),
    [](const ::testing::TestParamInfo<MarkCase>& i) { return i.param.name; });

// ---- failures ----

// Page 3 of device block 2 fails its status on host socket 2: that socket fails with
// the page's address, the other sockets finish and verify.
TEST_F(NandProgramJob, ProgramFailureOnOneSocket)
{
    Scheme(1);
    FourSockets();
    SimNandFault fault{SimNandFault::ProgramFail};
    fault.block = 2; // image block 1 on host socket 2 (bad block 1)
    fault.page = 3;
    Job().sockets[1].faults.push_back(fault);
    SetImage(PatternImage(4));
    Select({{0, 3}});
    const SimJobResult& r = RunJob();
    EXPECT_EQ(OpResult(r, Op::Program), 0);
    EXPECT_EQ(OpResult(r, Op::Verify), 0);
    const std::vector<SimSocketFailure> failures = Failures(PROGRAM);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].mask, 1u << 2);
    EXPECT_EQ(failures[0].address, 1u << 12 | 3);
    EXPECT_EQ(failures[0].value, 0xC0u);
    EXPECT_TRUE(r.sockets[1].failed);
    for (int socket : {1, 3, 4})
        ExpectLayout(socket, SkipLayout(kFourSocketBad[socket - 1], 4));
    // Nothing after the failing page reached socket 2.
    EXPECT_FALSE(Device(2).PageProgrammed(2, 4));
    EXPECT_FALSE(Device(2).PageProgrammed(4, 0));
}

struct StopCase {
    const char* name;
    SimJobOp op;
};

class NandProgramStop : public NandProgramJob, public ::testing::WithParamInterface<StopCase>
{
};

// A stop request from the host ends the operation with 1 and nothing more is written.
TEST_P(NandProgramStop, StopRequestReturnsOne)
{
    const SimJobOp target = GetParam().op;
    Scheme(1);
    SetImage(PatternImage(2));
    Select({{0, 1}});
    Job().progress = [this, target](const SimJobProgress& p) {
        if (p.op == target && p.window == 0)
            LastJob().Host().StopAtCheckSet(LastJob().Host().SysEvtChecks() + 1);
    };
    const SimJobResult& r = RunJob({Op::PowerUp, Op::Erase, Op::Program, Op::Read, Op::Verify,
                                    Op::BlankCheck, Op::PowerDown});
    EXPECT_EQ(OpResult(r, target), 1);
    for (int socket = 1; socket <= 4; ++socket) {
        if (target == Op::Program) {
            EXPECT_EQ(r.sockets[socket - 1].blocksProgrammed, 0u);
        }
        if (target == Op::Erase) {
            EXPECT_EQ(r.sockets[socket - 1].stats.blockErases, 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(NandOperations, NandProgramStop,
                         ::testing::Values(StopCase{"Erase", Op::Erase},
                                           StopCase{"Program", Op::Program},
                                           StopCase{"Read", Op::Read},
                                           StopCase{"Verify", Op::Verify},
                                           StopCase{"BlankCheck", Op::BlankCheck}),
                         [](const ::testing::TestParamInfo<StopCase>& i) { return i.param.name; });

// ---- a block past the device's end ----

// The scheme maps image block 1 of host socket 2 (index 2) to "no block" (0xFFFFFFFF):
// that socket sits the block out in erase, blank check, program, verify and read, and no
// address past the device reaches it; the other sockets take the block as usual.
TEST_F(NandProgramJob, NoBlockIsSatOutOnItsSocket)
{
    TestScheme();
    SchemeSetup().noBlock[1] = 1u << 2;
    SchemeSetup().bbmErase = true;
    FourSockets();
    SetImage(PatternImage(3));
    Select({{0, 2}});
    const SimJobResult& r = RunJob({Op::PowerUp, Op::Erase, Op::BlankCheck, Op::Program,
                                    Op::Verify, Op::Read, Op::PowerDown});
    ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
    for (int socket : {1, 3, 4})
        ExpectLayout(socket, SkipLayout(kFourSocketBad[socket - 1], 3));
    // Host socket 2: image block 1 would go to block 2 (block 1 is bad).
    std::vector<int> layout = SkipLayout(kFourSocketBad[1], 3);
    layout[2] = kErased;
    ExpectLayout(2, layout);
    for (const SimNandOp& op : Device(2).OpLog())
        EXPECT_FALSE(op.block == 2 && (op.kind == 'P' || op.kind == 'E'))
            << "socket 2 took '" << op.kind << "' on block 2";
    EXPECT_EQ(r.sockets[1].stats.addressPastDevice, 0u);
}

} // namespace
