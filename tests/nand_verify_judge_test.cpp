// The bit-error judge of verify: a page's bit errors per socket against the page budget,
// what is left of the block's and the device's budgets, the charging of both and the
// count of judged pages that power-down posts; and the per-socket address cycles of
// the state machine.
#include <string>

#include "nand_fixture.h"

namespace {

struct JudgeCase {
    const char* name;
    u32 pageBudget;          // effective page budget
    u32 leftInBlock[4];
    s32 leftPerChip[4];
    int counts[4];
    u16 mask;                // sockets whose page fails
    u32 blockAfter[4];
    s32 chipAfter[4];
    std::vector<std::string> lines; // event-log lines (a part of each)
};

constexpr u32 kAll = 0xFFFFFFFFu;
constexpr s32 kChip = 0x0FFFFFFF;

class NandVerifyJudge : public NandTest, public ::testing::WithParamInterface<JudgeCase>
{
};

TEST_P(NandVerifyJudge, PageOfBitErrors)
{
    const JudgeCase& c = GetParam();
    ASSERT_EQ(Init(), 0);
    StdNand& nand = *m_alg;
    nand.m_JobErrorBitsAllowedInOnePage = 6;
    nand.m_ErrorBitsAllowedInOnePage = c.pageBudget;
    for (int s = 0; s < 4; ++s) {
        nand.m_pdwErrorBitsAllowLeftInBlock[s] = c.leftInBlock[s];
        nand.m_pErrorBitsAllowLeftPerChip[s] = c.leftPerChip[s];
        for (u32& n : nand.m_BitErrorHistogram[s])
            n = 0;
    }
    int counts[4] = {c.counts[0], c.counts[1], c.counts[2], c.counts[3]};
    u16 mask = 0xFF;
    ASSERT_EQ(Host().Call([&] {
        mask = nand.ProcessVerifyBitFail(9, 5, 0, counts);
        return 0;
    }),
              0);
    EXPECT_EQ(mask, c.mask);
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(nand.m_pdwErrorBitsAllowLeftInBlock[s], c.blockAfter[s]);
        EXPECT_EQ(nand.m_pErrorBitsAllowLeftPerChip[s], c.chipAfter[s]);
        for (int e = 1; e <= 4; ++e)
            EXPECT_EQ(nand.m_BitErrorHistogram[s][e - 1], c.counts[s] == e ? 1u : 0u) << e;
    }
    // Lines longer than 85 characters arrive in pieces.
    const std::string log = LogText();
    for (const std::string& line : c.lines)
        EXPECT_NE(log.find(line), std::string::npos) << line;
    if (c.lines.empty()) {
        EXPECT_FALSE(Host().EventLogHas("Verify blk"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    NandBudgets, NandVerifyJudge,
    ::testing::Values(
        // Socket index 1 (Skt3) passes and is charged; sockets without errors are not judged.
        JudgeCase{"WithinEveryBudget", 5, {kAll, 100, kAll, kAll}, {kChip, 100, kChip, kChip},
                  {0, 3, 0, 0}, 0, {kAll, 97, kAll, kAll}, {kChip, 97, kChip, kChip}, {}},
        JudgeCase{"AtThePageBudget", 3, {kAll, kAll, kAll, kAll}, {kChip, kChip, kChip, kChip},
                  {0, 0, 3, 0}, 0, {kAll, kAll, kAll - 3, kAll},
                  {kChip, kChip, kChip - 3, kChip}, {}},
        // The line names the job's page budget.
        JudgeCase{"OverThePageBudget", 2, {kAll, kAll, kAll, kAll}, {kChip, kChip, kChip, kChip},
                  {3, 0, 0, 0}, 0x1, {kAll - 3, kAll, kAll, kAll},
                  {kChip - 3, kChip, kChip, kChip},
                  {"Verify blk 9 page 5 - fail Skt4 (3 bit-errors) - PageErrorBitsAllowed 6"}},
        JudgeCase{"OverWhatIsLeftInTheBlock", 10, {kAll, 2, kAll, kAll},
                  {kChip, kChip, kChip, kChip}, {0, 3, 0, 0}, 0x2, {kAll, 0, kAll, kAll},
                  {kChip, kChip - 3, kChip, kChip},
                  {"Verify blk 9 page 5 - fail Skt3 (3 bit-errors) - m_pdwErrorBitsAllowLeftInBlock "
                   "left #2",
                   "Verify blk 9 page 5 - fail Skt3 (3 bit-errors, only 2 bit-errors left allowed in "
                   "this block)"}},
        // The device's budget may run below zero and stays failing.
        JudgeCase{"OverWhatIsLeftOfTheDevice", 10, {kAll, kAll, kAll, kAll}, {kChip, kChip, kChip, 2},
                  {0, 0, 0, 3}, 0x8, {kAll, kAll, kAll, kAll - 3}, {kChip, kChip, kChip, -1},
                  {"Verify blk 9 page 5 - fail Skt1 (3 bit-errors) - m_pErrorBitsAllowLeftPerChip "
                   "left #2"}},
        JudgeCase{"DeviceBudgetSpent", 10, {kAll, kAll, kAll, kAll}, {-1, kChip, kChip, kChip},
                  {1, 0, 0, 0}, 0x1, {kAll - 1, kAll, kAll, kAll}, {-2, kChip, kChip, kChip},
                  {"Verify blk 9 page 5 - fail Skt4 (1 bit-errors) - m_pErrorBitsAllowLeftPerChip "
                   "left #-1"}},
        // Each socket on its own: index 0 passes, index 3 fails every limit.
        JudgeCase{"SocketsApart", 4, {kAll, kAll, kAll, 1}, {kChip, kChip, kChip, 1},
                  {4, 0, 0, 7}, 0x8, {kAll - 4, kAll, kAll, 0}, {kChip - 4, kChip, kChip, -6},
                  {"fail Skt1 (7 bit-errors) - PageErrorBitsAllowed 6",
                   "fail Skt1 (7 bit-errors) - m_pdwErrorBitsAllowLeftInBlock left #1",
                   "fail Skt1 (7 bit-errors) - m_pErrorBitsAllowLeftPerChip left #1"}},
        JudgeCase{"NoErrors", 0, {5, 5, 5, 5}, {5, 5, 5, 5}, {0, 0, 0, 0}, 0, {5, 5, 5, 5},
                  {5, 5, 5, 5}, {}}),
    [](const ::testing::TestParamInfo<JudgeCase>& i) { return i.param.name; });

// ---- address cycles of the state machine ----

struct AddrCase {
    const char* name;
    u32 aleStyle;
    u32 cycles[5];
};

class NandDevAddr : public NandTest, public ::testing::WithParamInterface<AddrCase>
{
};

// Rows 0x012345 + page 3 (socket index 0), 0x0000FF + 3 (index 1), 0xABCDEF + 3 (index 2)
// and 0 + 3 (index 3): one byte per socket in each cycle word, socket s in bits 8s..8s+7.
TEST_P(NandDevAddr, RowBytesPerSocket)
{
    const AddrCase& c = GetParam();
    ASSERT_EQ(Init(), 0);
    StdNand& nand = *m_alg;
    nand.m_AleStyle = c.aleStyle;
    const u32 ppb = nand.m_PagesPerBlock;
    u32 dieBlocks[4] = {0x012345 / ppb, 0xFF / ppb, 0xABCDEF / ppb, 0};
    u32 rows[4];
    for (int s = 0; s < 4; ++s)
        rows[s] = dieBlocks[s] * ppb + 3;
    u32 cycles[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    nand.GenerateDevAddr(dieBlocks, 3, cycles);
    u32 want[5];
    for (int k = 0; k < 5; ++k) {
        want[k] = c.cycles[k];
        // Cycle byte index b + 100 stands for row byte b of every socket.
        if (c.cycles[k] >= 100) {
            want[k] = 0;
            for (int s = 0; s < 4; ++s)
                want[k] |= ((rows[s] >> (8 * (c.cycles[k] - 100))) & 0xFF) << (8 * s);
        }
        EXPECT_EQ(cycles[k], want[k]) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    NandStyles, NandDevAddr,
    ::testing::Values(AddrCase{"StyleZero", 0, {0, 100, 101, 102, 0}},
                      AddrCase{"StyleOne", 1, {0, 100, 101, 102, 0}},
                      AddrCase{"StyleFive", 5, {0, 0, 100, 101, 102}},
                      AddrCase{"StyleSeven", 7, {0, 0, 100, 101, 102}},
                      AddrCase{"OtherStyleLeavesThem", 8, {0x11, 0x22, 0x33, 0x44, 0x55}}),
    [](const ::testing::TestParamInfo<AddrCase>& i) { return i.param.name; });

} // namespace
