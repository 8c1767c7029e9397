// The accelerated paths end to end: the same job on the standard FPGA, an accelerated FPGA
// (state machine from block RAM) and a streaming FPGA (pages from the host's image stream
// into page RAM) leaves the same bytes on every device, and reports the same failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job_fixture.h"

namespace {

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

class NandAccelJob : public JobTest
{
protected:
    void Kind(const FpgaKind& k)
    {
        SimJobFpgaVersionSet(k.version, &Job().programmer);
        Job().transferMode = k.transferMode;
    }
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

} // namespace
