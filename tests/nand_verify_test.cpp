// Verify and read jobs end to end: bit errors judged against the page budgets of the job
// and the scheme, the per-chip budget the standard FPGA refuses, and an image read back
// from the socket the host addresses.
#include <algorithm>
#include <cstdio>
#include <string>

#include "nand_job_scheme.h"

namespace {

using Op = SimJobOp;

const std::vector<SimJobOp> kProgramVerify = {Op::PowerUp, Op::Erase, Op::Program, Op::Verify,
                                              Op::PowerDown};

class NandVerifyJob : public NandJobTest
{
};

// ---- bit-error budgets ----

struct BudgetCase {
    const char* name;
    bool wide;             // 16-bit device with one page buffer per socket
    s32 jobBudget;         // "Error bits allowed in one page"; -1: not set
    u32 schemeBlock;       // image block with the scheme's own budget (kNoBlock: none)
    u32 schemeBudget;
    u32 flips;             // bit errors in each read of image block 1, page 3, on socket 1
    bool fails;
    const char* failLine;  // event-log line of the failing judge (empty: none)
};

class NandVerifyBudget : public NandVerifyJob, public ::testing::WithParamInterface<BudgetCase>
{
};

// Host socket 1 (index 3) has no bad blocks: image block 1 lies on its device block 1.
TEST_P(NandVerifyBudget, BitErrorsOfOnePage)
{
    const BudgetCase& c = GetParam();
    if (c.wide)
        UseDevice(JobDevice::Make(kBlocks, kPages, 256, 8, 16));
    TestScheme();
    SchemeSetup().perSocket = c.wide;
    if (c.schemeBlock != NandTestSchemeSetup::kNoBlock)
        SchemeSetup().pageBudget[c.schemeBlock] = c.schemeBudget;
    if (c.jobBudget >= 0)
        Option("Error bits allowed in one page", c.jobBudget);
    Option("Debug Messages in Eventlog", 1);
    Job().sockets[0].faults.push_back(SimNandFault{SimNandFault::BitFlips, 1, 3, c.flips, 7});
    SetImage(PatternImage(3));
    Select({{0, 2}});
    const SimJobResult& r = RunJob(kProgramVerify);
    EXPECT_EQ(OpResult(r, Op::Verify), 0);
    const std::vector<SimSocketFailure> failures = Failures(VERIFY);
    const std::string page = "Verify blk 1 page 3 - ";
    const std::string errors = " (" + std::to_string(c.flips) + " bit-errors)";
    if (!c.fails) {
        EXPECT_TRUE(failures.empty());
        EXPECT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
        EXPECT_FALSE(LastJob().Host().EventLogHas(page + "fail"));
        // A debug line ("Debug Messages in Eventlog" brings it to the event log).
        EXPECT_TRUE(LastJob().Host().EventLogHas(page + "pass Skt1" + errors));
    } else {
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].mask, 1u << 3);
        // The per-socket compare names the word where the page failed.
        if (c.wide)
            EXPECT_EQ(failures[0].address >> 12, 1u);
        else
            EXPECT_EQ(failures[0].address, 1u << 12 | 3);
        EXPECT_TRUE(r.sockets[0].failed);
        for (int socket = 2; socket <= 4; ++socket)
            EXPECT_FALSE(r.sockets[socket - 1].failed) << socket;
        if (*c.failLine) {
            EXPECT_TRUE(LastJob().Host().EventLogHas(page + "fail Skt1" + errors + c.failLine));
            EXPECT_TRUE(LastJob().Host().EventLogHas("Dut#3 found ErrorBits#" + std::to_string(c.flips)));
        } else {
            EXPECT_FALSE(LastJob().Host().EventLogHas("Verify blk"));
            EXPECT_FALSE(LastJob().Host().EventLogHas("found ErrorBits"));
        }
    }
    // The verify read the page once; power-down posts the judged pages by bit errors.
    if (c.flips >= 1 && c.flips <= 4 && c.jobBudget > 0) {
        std::string counts;
        for (u32 e = 1; e <= 4; ++e)
            counts += " " + std::to_string(e) + (e == c.flips ? ":001" : ":000");
        EXPECT_TRUE(LastJob().Host().EventLogHas("BitErrors Skt1->" + counts));
    }
    // The other sockets verified every page without a bit error.
    EXPECT_TRUE(LastJob().Host().EventLogHas("BitErrors Skt2-> 1:000 2:000 3:000 4:000"));
}

constexpr u32 kNone = NandTestSchemeSetup::kNoBlock;

INSTANTIATE_TEST_SUITE_P(
    NandBudgets, NandVerifyBudget,
    ::testing::Values(
        BudgetCase{"ExactCompare", false, -1, kNone, 0, 1, true, ""},
        BudgetCase{"WithinPageBudget", false, 4, kNone, 0, 3, false, ""},
        BudgetCase{"AtPageBudget", false, 3, kNone, 0, 3, false, ""},
        BudgetCase{"BeyondPageBudget", false, 2, kNone, 0, 3, true, " - PageErrorBitsAllowed 2"},
        // The scheme's lower budget holds for its block; the line names the job's.
        BudgetCase{"SchemeBudgetLower", false, 4, 1, 2, 3, true, " - PageErrorBitsAllowed 4"},
        BudgetCase{"SchemeBudgetOtherBlock", false, 4, 2, 2, 3, false, ""},
        BudgetCase{"SixteenBitWithin", true, 18, kNone, 0, 18, false, ""},
        BudgetCase{"SixteenBitBeyond", true, 17, kNone, 0, 18, true, " - PageErrorBitsAllowed 17"}),
    [](const ::testing::TestParamInfo<BudgetCase>& i) { return i.param.name; });

// ---- 16-bit devices, one page buffer for all sockets ----

struct WideGangCase {
    const char* name;
    s32 jobBudget;        // "Error bits allowed in one page"
    u32 schemeBudget;     // the scheme's page budget of image block 1 (kNone: none)
    u32 flips;            // bit errors in each read of image block 1, page 3, on socket 1
    int verifies;         // verify operations within the one power-up
    const char* failLine; // event-log line of the failing judge (null: the page passes)
};

class NandVerifyWideGang : public NandVerifyJob, public ::testing::WithParamInterface<WideGangCase>
{
};

// The gang compare counts up to 16 flipped bits a word. Every judged page is charged to
// what is left of the socket's block and chip budgets, pass or fail, and counted by its
// bit errors for power-down; the chip budget runs down across verifies until power-up.
TEST_P(NandVerifyWideGang, BitErrorsChargedToEveryBudget)
{
    const WideGangCase& c = GetParam();
    UseDevice(JobDevice::Make(kBlocks, kPages, 256, 8, 16));
    TestScheme();
    if (c.schemeBudget != kNone)
        SchemeSetup().pageBudget[1] = c.schemeBudget;
    Option("Error bits allowed in one page", c.jobBudget);
    Option("Debug Messages in Eventlog", 1);
    Job().sockets[0].faults.push_back(SimNandFault{SimNandFault::BitFlips, 1, 3, c.flips, 7});
    SetImage(PatternImage(3));
    Select({{0, 2}});
    std::vector<SimJobOp> ops = {Op::PowerUp, Op::Erase, Op::Program};
    ops.insert(ops.end(), static_cast<size_t>(c.verifies), Op::Verify);
    ops.push_back(Op::PowerDown);
    // What is left of the budgets of host sockets 1 and 2 (indexes 3 and 2) before power-down.
    u32 leftInBlock[2] = {0, 0};
    s32 leftPerChip[2] = {0, 0};
    BeforeOp(Op::PowerDown, [&] {
        StdNand* nand = dynamic_cast<StdNand*>(LastJob().Algorithm());
        ASSERT_NE(nand, nullptr);
        for (int i = 0; i < 2; ++i) {
            leftInBlock[i] = nand->m_pdwErrorBitsAllowLeftInBlock[3 - i];
            leftPerChip[i] = nand->m_pErrorBitsAllowLeftPerChip[3 - i];
        }
    });
    const SimJobResult& r = RunJob(ops);
    const u32 charged = c.flips * static_cast<u32>(c.verifies);
    EXPECT_EQ(leftInBlock[0], 0xFFFFFFFFu - charged);
    EXPECT_EQ(leftPerChip[0], 0x0FFFFFFF - static_cast<s32>(charged));
    EXPECT_EQ(leftInBlock[1], 0xFFFFFFFFu);
    EXPECT_EQ(leftPerChip[1], 0x0FFFFFFF);

    const std::string page = "Verify blk 1 page 3 - ";
    const std::string errors = " (" + std::to_string(c.flips) + " bit-errors)";
    const std::vector<SimSocketFailure> failures = Failures(VERIFY);
    if (!c.failLine) {
        EXPECT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
        EXPECT_TRUE(failures.empty());
        EXPECT_TRUE(LastJob().Host().EventLogHas(page + "pass Skt1" + errors));
        EXPECT_FALSE(LastJob().Host().EventLogHas(page + "fail"));
    } else {
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].mask, 1u << 3);
        EXPECT_EQ(failures[0].address, 1u << 12 | 3);
        EXPECT_TRUE(r.sockets[0].failed);
        for (int socket = 2; socket <= 4; ++socket)
            EXPECT_FALSE(r.sockets[socket - 1].failed) << socket;
        EXPECT_TRUE(LastJob().Host().EventLogHas(page + "fail Skt1" + errors + c.failLine));
        const std::string found = "Dut#3 found ErrorBits#" + std::to_string(c.flips);
        EXPECT_TRUE(LastJob().Host().EventLogHas(found));
    }
    std::string histogram;
    for (u32 e = 1; e <= 4; ++e) {
        char count[8];
        std::snprintf(count, sizeof count, ":%03d", e == c.flips ? c.verifies : 0);
        histogram += " " + std::to_string(e) + count;
    }
    EXPECT_TRUE(LastJob().Host().EventLogHas("BitErrors Skt1->" + histogram)) << histogram;
    EXPECT_TRUE(LastJob().Host().EventLogHas("BitErrors Skt2-> 1:000 2:000 3:000 4:000"));
}

INSTANTIATE_TEST_SUITE_P(
    NandBudgets, NandVerifyWideGang,
    ::testing::Values(WideGangCase{"WithinPageBudget", 4, kNone, 3, 1, nullptr},
                      WideGangCase{"AtPageBudget", 16, kNone, 16, 1, nullptr},
                      WideGangCase{"OneBitTwoVerifies", 2, kNone, 1, 2, nullptr},
                      WideGangCase{"ChipBudgetRunsDown", 4, kNone, 4, 3, nullptr},
                      WideGangCase{"BeyondPageBudget", 2, kNone, 3, 1, " - PageErrorBitsAllowed 2"},
                      // The scheme's lower budget holds for its block; the line names the job's.
                      WideGangCase{"SchemeBudgetLower", 4, 2, 3, 1, " - PageErrorBitsAllowed 4"}),
    [](const ::testing::TestParamInfo<WideGangCase>& i) { return i.param.name; });

// Block and chip budgets need the accelerated FPGA: the standard path stops with 552, the
// chip budget before the first block, the scheme's block budget at its block.
struct RefusedBudgetCase {
    const char* name;
    bool wide;
    s32 chipBudget;  // "Error bits allowed per chip"; 0: not set
    u32 blockBudget; // the scheme's block budget of image block 1 (kNone: none)
    const char* message;
    bool block0Verified;
};

class NandVerifyRefused : public NandVerifyJob,
                          public ::testing::WithParamInterface<RefusedBudgetCase>
{
};

TEST_P(NandVerifyRefused, BudgetRefusedOnTheStandardFpga)
{
    const RefusedBudgetCase& c = GetParam();
    if (c.wide)
        UseDevice(JobDevice::Make(kBlocks, kPages, 256, 8, 16));
    TestScheme();
    if (c.blockBudget != kNone)
        SchemeSetup().blockBudget[1] = c.blockBudget;
    if (c.chipBudget != 0)
        Option("Error bits allowed per chip", c.chipBudget);
    Option("Error bits allowed in one page", 4);
    SetImage(PatternImage(3));
    Select({{0, 2}});
    const SimJobResult& r = RunJob(kProgramVerify);
    EXPECT_EQ(OpResult(r, Op::Program), 0);
    EXPECT_EQ(OpResult(r, Op::Verify), SimHost::kUnwound);
    EXPECT_TRUE(ReportedWith(552, c.message));
    EXPECT_TRUE(Failures(VERIFY).empty());
    // Page 3 is no mark page: only the verify reads it.
    EXPECT_EQ(OpsOf(1, 'R', 0, 3), c.block0Verified ? 1u : 0u);
    EXPECT_EQ(OpsOf(1, 'R', 2, 3), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    NandBudgets, NandVerifyRefused,
    ::testing::Values(
        RefusedBudgetCase{"ChipBudget", false, 10, kNone,
                          "Error bits allowed per chip not supported on Pelor1", false},
        RefusedBudgetCase{"ChipBudgetSixteenBit", true, 10, kNone,
                          "Error bits allowed per chip not supported on Pelor1", false},
        RefusedBudgetCase{"BlockBudgetSixteenBit", true, 0, 20,
                          "TotallyErrorBitsAllowedInBlock not supported on Pelor1", true}),
    [](const ::testing::TestParamInfo<RefusedBudgetCase>& i) { return i.param.name; });

// ---- read ----

// The image comes back from host socket 2 (bad blocks 1 and 3) through the skip
// translation; the block the host did not select is not read.
TEST_F(NandVerifyJob, ReadBackIntoTheImage)
{
    Scheme(1);
    BadBlocks(2, {1, 3});
    BadBlocks(3, {2});
    SetImage(PatternImage(4));
    Select({{0, 1}, {3, 3}});
    Job().readSocket = 2;
    const SimJobResult& r = RunJob({Op::PowerUp, Op::Erase, Op::Program, Op::Read, Op::PowerDown});
    ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
    ASSERT_GE(r.readImage.size(), 4u * BlockBytes());
    for (u32 b : {0u, 1u, 3u}) {
        SCOPED_TRACE(b);
        const auto from = Image().begin() + b * BlockBytes();
        EXPECT_TRUE(std::equal(from, from + BlockBytes(), r.readImage.begin() + b * BlockBytes()));
    }
    const auto block2 = r.readImage.begin() + 2 * BlockBytes();
    EXPECT_TRUE(std::all_of(block2, block2 + BlockBytes(), [](u8 v) { return v == 0xFF; }));
    // Page 3 is no mark page: only the read touches it.
    auto pageReads = [this](int socket, u32 block) { return OpsOf(socket, 'R', block, 3); };
    EXPECT_EQ(pageReads(2, 0), 1u);
    EXPECT_EQ(pageReads(2, 2), 1u); // image block 1
    EXPECT_EQ(pageReads(2, 5), 1u); // image block 3
    // Image block 2 is not selected: no socket reads its page.
    EXPECT_EQ(pageReads(1, 2), 0u);
    EXPECT_EQ(pageReads(2, 4), 0u);
    EXPECT_EQ(pageReads(3, 3), 0u);
    EXPECT_EQ(pageReads(4, 2), 0u);
}

} // namespace
