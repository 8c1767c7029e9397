// Jobs run end to end on the module, as the host runs them.
#include <functional>

#include "job_fixture.h"
#include "sim/SimFailurePlace.h"

namespace {

using Op = SimJobOp;

class JobModule : public JobTest
{
protected:
    // The program job of the Skip scheme on three sockets with factory-bad blocks and an
    // empty socket 4.
    void SkipJob()
    {
        Scheme(1);
        BadBlocks(2, {1, 3});
        BadBlocks(3, {2});
        Empty(4);
        SetImage(PatternImage(4));
        Select({{0, 3}});
        const SimJobResult& r = Run();
        ASSERT_TRUE(r.Passed()) << r.startFailure << ::testing::PrintToString(r.eventLog);
        ExpectLayout(1, {0, 1, 2, 3, kErased});
        ExpectLayout(2, {0, kBad, 1, kBad, 2, 3, kErased});
        ExpectLayout(3, {0, 1, kBad, 2, 3, kErased});
        EXPECT_EQ(r.sockets[3].state, SKT_EMPTY_DISABLE);
        EXPECT_EQ(r.sockets[3].stats.commands, 0u);
        for (int socket = 1; socket <= 3; ++socket)
            EXPECT_EQ(r.sockets[socket - 1].blocksProgrammed, 4u) << socket;
    }
};

// The module's device answers its whole identifier: the host's ID check with extra IDs
// passes with the device's bytes after the two the tables give, and names the first byte
// that differs.
TEST_F(JobModule, ExtraIdsCheckTheDevicesWholeIdentifier)
{
    UseDevice(JobDevice::Make(64));
    Scheme(1);
    const int bytes[] = {0x90, 0x95, 0x44, 0x01, 0xDA, 0x90, 0x95, 0x44, 0x01, 0xDA};
    Option("extra ID: check extra IDs", 10);
    for (int i = 0; i < 10; ++i)
        Option("extra ID: " + std::to_string(i + 1) + "th ID value", bytes[i]);
    const std::vector<Op> ops = {Op::PowerUp, Op::IdCheck, Op::PowerDown};
    const SimJobResult& r = Run(ops);
    EXPECT_TRUE(r.Passed()) << ::testing::PrintToString(r.failures.size());

    Option("extra ID: 3th ID value", 0x45);
    const SimJobResult& wrong = Run(ops);
    ASSERT_FALSE(wrong.failures.empty());
    EXPECT_EQ(wrong.failures.front().failure.op, IDCHECK);
    EXPECT_EQ(wrong.failures.front().failure.mask & 0xF, 0xFu);
    EXPECT_EQ(wrong.failures.front().failure.address, 0xED02u);
}

// The module as it is loaded (AlgoCreate over its own device).
TEST_F(JobModule, ProgramJobOnTheModulesDevice)
{
    Job().replyTimeoutMs = 1000;
    SkipJob();
}

// The device records with a smaller device, so that the job stays short.
TEST_F(JobModule, ProgramJobOnASmallDevice)
{
    UseDevice(JobDevice::Make(64));
    SkipJob();
}

struct GeometryCase {
    const char* name;
    u32 blocks, pages, mainWords, spareWords, busWidth;
    friend void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }
};

class JobModuleGeometry : public JobTest, public ::testing::WithParamInterface<GeometryCase>
{
};

// Initialize builds the scheme over other device records; the harness finds nothing
// left behind after the destruction.
TEST_P(JobModuleGeometry, InitializeBuildsTheScheme)
{
    const GeometryCase& g = GetParam();
    UseDevice(JobDevice::Make(g.blocks, g.pages, g.mainWords, g.spareWords, g.busWidth));
    Scheme(1);
    const SimJobResult& r = Run({});
    ASSERT_TRUE(r.Passed()) << r.startFailure << ::testing::PrintToString(r.eventLog);
    EXPECT_TRUE(LastJob().Host().EventLogHas("BITS[31~12] == block index"));
    EXPECT_NE(r.debugText.find("StdNand dtor"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(JobGeometries, JobModuleGeometry,
                         ::testing::Values(GeometryCase{"EightBit", 64, 64, 2048, 64, 8},
                                           GeometryCase{"SixteenBit", 32, 32, 1024, 32, 16}),
                         [](const ::testing::TestParamInfo<GeometryCase>& info) {
                             return std::string(info.param.name);
                         });

// An unknown scheme ends Initialize with an error report; nothing else runs, and the
// module still gives back everything it took.
TEST_F(JobModule, UnknownSchemeEndsTheJobInInitialize)
{
    UseDevice(JobDevice::Make(64));
    Scheme(9999);
    const SimJobResult& r = Run();
    EXPECT_FALSE(r.Passed());
    EXPECT_TRUE(Reported(553, "initialize"));
    ASSERT_EQ(r.ops.size(), 7u);
    for (size_t i = 1; i < r.ops.size(); ++i)
        EXPECT_FALSE(r.ops[i].run) << SimJobOpName(r.ops[i].op);
    EXPECT_TRUE(r.destroyed);
}

} // namespace

namespace {

// The None scheme lays image block b on device block b, factory-bad or not; the harness
// takes that as the scheme's intent and still checks everything else. The erase takes the
// factory mark away, so the power-down rescan fails that socket with a read failure.
TEST_F(JobModule, NoneSchemeWritesEveryBlockWithoutAFinding)
{
    UseDevice(JobDevice::Make(64));
    Scheme(0);
    BadBlocks(2, {1});
    Empty(3);
    Empty(4);
    SetImage(PatternImage(3));
    Select({{0, 2}});
    const SimJobResult& r = Run({Op::PowerUp, Op::Erase, Op::Program, Op::PowerDown});
    EXPECT_TRUE(r.errors.empty());
    for (const SimJobOpResult& op : r.ops)
        EXPECT_TRUE(op.run && op.result == 0) << SimJobOpName(op.op);
    ExpectLayout(1, {0, 1, 2, kErased});
    ExpectLayout(2, {0, 1, 2, kErased});
    EXPECT_GT(r.sockets[1].stats.badBlockProgram, 0u);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.PhaseName(r.failures[0].op), "powerdown");
    EXPECT_EQ(r.failures[0].failure.op, READ);
    EXPECT_EQ(r.failures[0].failure.mask, 1u << 2); // socket 2
    EXPECT_TRUE(LastJob().Host().EventLogHas("Inconsistent Bad Block Info: Block 1 was 0x4, now it's 0x0"));
    EXPECT_FALSE(r.sockets[0].failed);
}

} // namespace

namespace {

// Failure records decoded as the module forms each operation's address: the job's first
// failure on host socket 2, read back as block, page and word or as an identifier byte.
struct PlaceCase {
    const char* name;
    std::vector<SimJobOp> ops;
    std::function<void(SimJobSocket&)> fault;
    std::function<void(SimNandDevice&)> device; // the device's bytes before the job
    DEV_OP_E op;
    const char* where;
};

class JobFailurePlace : public JobTest, public ::testing::WithParamInterface<PlaceCase>
{
};

TEST_P(JobFailurePlace, RecordNamesWhereTheDeviceFailed)
{
    const PlaceCase& c = GetParam();
    UseDevice(JobDevice::Make(64));
    Scheme(1);
    SetImage(PatternImage(12));
    Select({{0, 11}});
    SimJobConfig cfg = Job();
    cfg.image = Image();
    cfg.operations = c.ops;
    if (c.fault)
        c.fault(cfg.sockets[1]);
    SimJob job(cfg);
    ASSERT_TRUE(job.Start());
    if (c.device)
        c.device(job.Device(2));
    job.Operation(SimJobOp::Initialize);
    for (SimJobOp op : c.ops)
        job.Operation(op);
    job.Finish();
    const SimJobResult& r = job.Result();
    const int s = SimProgrammer::SocketIndex(2);
    const SimJobFailure* first = nullptr;
    for (const SimJobFailure& f : r.failures)
        if (!first && (f.failure.mask & (1u << s)))
            first = &f;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->failure.op, c.op);
    EXPECT_EQ(SimFailurePlaceOf(first->failure, s, 64).Text(), c.where);
}

std::vector<u8> PageWithByte(u32 offset, u8 value)
{
    std::vector<u8> page(2112, 0xFF);
    page[offset] = value;
    return page;
}

INSTANTIATE_TEST_SUITE_P(
    Operations, JobFailurePlace,
    ::testing::Values(
        PlaceCase{"BlankCheckWord", {Op::PowerUp, Op::BlankCheck, Op::PowerDown}, nullptr,
                  [](SimNandDevice& d) { d.PageSet(10, 3, PageWithByte(314, 0x7F).data()); }, BLANKCHECK,
                  "block 10 page 3 word 314"},
        PlaceCase{"WrongDeviceId", {Op::PowerUp, Op::PowerDown},
                  [](SimJobSocket& s) { s.id = {0x01, 0xDB}; }, nullptr, IDCHECK, "ID byte 2 (device)"},
        PlaceCase{"WrongManufacturer", {Op::PowerUp, Op::PowerDown},
                  [](SimJobSocket& s) { s.id = {0x02, 0xDA}; }, nullptr, IDCHECK,
                  "ID byte 1 (manufacturer)"},
        PlaceCase{"EraseFailure", {Op::PowerUp, Op::Erase, Op::PowerDown},
                  [](SimJobSocket& s) { s.faults.push_back(SimNandFault{SimNandFault::EraseFail, 7}); },
                  nullptr, ERASE, "block 7"},
        PlaceCase{"ProgramFailure", {Op::PowerUp, Op::Erase, Op::Program, Op::PowerDown},
                  [](SimJobSocket& s) { s.faults.push_back(SimNandFault{SimNandFault::ProgramFail, 2, 5}); },
                  nullptr, PROGRAM, "block 2 page 5"},
        PlaceCase{"VerifyPage", {Op::PowerUp, Op::Erase, Op::Program, Op::Verify, Op::PowerDown},
                  [](SimJobSocket& s) { s.faults.push_back(SimNandFault{SimNandFault::BitFlips, 4, 6, 1, 3}); },
                  nullptr, VERIFY, "block 4 page 6"}),
    [](const ::testing::TestParamInfo<PlaceCase>& i) { return std::string(i.param.name); });

} // namespace
