// The once-per-power-up work of a program job, end to end: blocks the scheme declares
// bad, initial bad blocks filled with zeros or marked page by page (type 88), and the
// scheme's pre-programmed blocks laid ahead of the image.
#include <string>

#include "nand_job_scheme.h"

namespace {

using Op = SimJobOp;

class NandBBMarkJob : public NandJobTest
{
protected:
    // Device block d of `socket` holds image block layout[d] wherever layout[d] >= 0.
    void ExpectImageBlocks(int socket, const std::vector<int>& layout)
    {
        for (u32 d = 0; d < layout.size(); ++d)
            if (layout[d] >= 0)
                for (u32 p = 0; p < kPages; ++p)
                    ExpectPage(socket, d, p, ImagePage(static_cast<u32>(layout[d]), p));
    }
};

// ---- filling bad blocks with zeros ----

struct FillCase {
    const char* name;
    bool option;      // "Fill bad block with zero" = 1
    bool scheme;      // the scheme's FillBadBlocksWithZeros
    bool eraseFirst;  // the scheme's EraseBadBlockBeforeFillWithZeros
};

class NandFillBadBlocks : public NandBBMarkJob, public ::testing::WithParamInterface<FillCase>
{
};

// Pages 0 and 1 of every bad block become zeros on the sockets where it is bad; the same
// block on the other sockets is neither written nor erased (host socket 1 keeps what its
// block 5 held: the job has no erase step).
TEST_P(NandFillBadBlocks, ZerosOnTheBadSocketsOnly)
{
    const FillCase& c = GetParam();
    TestScheme();
    SchemeSetup().fillZeros = c.scheme;
    SchemeSetup().eraseBeforeFill = c.eraseFirst;
    if (c.option)
        Option("Fill bad block with zero", 1);
    AllowBadBlockWrites("filling bad blocks with zeros");
    FourSockets();
    std::vector<u8> held(PageBytes(), 0xFF);
    for (u32 i = 0; i < MainBytes(); ++i)
        held[i] = static_cast<u8>(0x33 + i);
    BeforeOp(Op::Program, [this, &held] { Device(1).PageSet(5, 3, held.data()); });
    SetImage(PatternImage(3));
    Select({{0, 2}});
    const SimJobResult& r = RunJob({Op::PowerUp, Op::Program, Op::Verify, Op::PowerDown});
    ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
    const std::vector<u8> zeros(PageBytes(), 0x00);
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE(socket);
        for (u32 d = 0; d < kBlocks; ++d) {
            if (IsBad(socket, d)) {
                ExpectPage(socket, d, 0, zeros);
                ExpectPage(socket, d, 1, zeros);
                for (u32 p = 2; p < kPages; ++p)
                    EXPECT_EQ(OpsOf(socket, 'P', d, p), 0u) << d << " " << p;
                EXPECT_EQ(OpsOf(socket, 'E', d), c.eraseFirst ? 1u : 0u) << d;
            } else {
                EXPECT_EQ(OpsOf(socket, 'E', d), 0u) << d;
            }
        }
        ExpectImageBlocks(socket, SkipLayout(kFourSocketBad[socket - 1], 3));
    }
    ExpectPage(1, 5, 3, held);
}

INSTANTIATE_TEST_SUITE_P(NandFill, NandFillBadBlocks,
                         ::testing::Values(FillCase{"JobOption", true, false, false},
                                           FillCase{"Scheme", false, true, false},
                                           FillCase{"SchemeErasesFirst", false, true, true}),
                         [](const ::testing::TestParamInfo<FillCase>& i) { return i.param.name; });

// ---- marking bad blocks page by page (type 88) ----

// Every page of a bad block gets byte 5 of each 16-byte spare quarter cleared, on the
// sockets where the block is bad; the image goes on the good blocks as the skip rule lays it.
TEST_F(NandBBMarkJob, MarkFourSocketBadOnALargePageDevice)
{
    UseDevice(JobDevice::Make(kBlocks, kPages, 2048, 64));
    Scheme(88);
    AllowBadBlockWrites("marking bad blocks");
    FourSockets();
    SetImage(PatternImage(3));
    Select({{0, 2}});
    const SimJobResult& r = RunJob(SimJobDefaultOps());
    ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE(socket);
        for (u32 d = 0; d < kBlocks; ++d) {
            for (u32 p = 0; p < kPages; ++p) {
                if (!IsBad(socket, d))
                    continue;
                EXPECT_EQ(OpsOf(socket, 'P', d, p), 1u) << d << " " << p;
                for (u32 offset : {2053u, 2069u, 2085u, 2101u})
                    EXPECT_EQ(Device(socket).ByteGet(d, p, offset), 0x00) << d << " " << p;
            }
        }
        ExpectImageBlocks(socket, SkipLayout(kFourSocketBad[socket - 1], 3));
    }
}

TEST_F(NandBBMarkJob, MarkFourSocketBadRefusesASmallPageDevice)
{
    Scheme(88);
    FourSockets();
    SetImage(PatternImage(2));
    Select({{0, 1}});
    const SimJobResult& r = RunJob(SimJobDefaultOps());
    EXPECT_EQ(OpResult(r, Op::Program), SimHost::kUnwound);
    EXPECT_TRUE(ReportedWith(552, "MarkBadBlock() can only run with large page device!"));
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_EQ(r.sockets[socket - 1].blocksProgrammed, 0u) << socket;
}

// ---- blocks the scheme declares bad ----

// Host socket 1 gets block 1 and host socket 4 blocks 7 and 4 marked: the scheme's mark
// page goes into pages 0 and 1; block 4, bad on host socket 4 already, is not written;
// the image skips the new bad block.
TEST_F(NandBBMarkJob, NewBadBlocksGetTheSchemesMarkPage)
{
    TestScheme();
    FourSockets();
    SchemeSetup().markBad[3] = {1};
    SchemeSetup().markBad[0] = {7, 4};
    SchemeSetup().markPages = 2;
    std::vector<u8> mark(PageBytes(), 0x00);
    for (u32 i = 0; i < MainBytes(); ++i)
        mark[i] = static_cast<u8>(0x5A ^ i);
    SchemeSetup().markPage = mark;
    SetImage(PatternImage(3));
    Select({{0, 2}});
    const SimJobResult& r = RunJob(SimJobDefaultOps());
    ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
    const std::vector<u8> blank(PageBytes(), 0xFF);
    auto expectMarked = [&](int socket, u32 d) {
        ExpectPage(socket, d, 0, mark);
        ExpectPage(socket, d, 1, mark);
        for (u32 p = 2; p < kPages; ++p)
            ExpectPage(socket, d, p, blank);
    };
    expectMarked(1, 1);
    expectMarked(4, 7);
    for (u32 p = 0; p < kPages; ++p)
        EXPECT_EQ(OpsOf(4, 'P', 4, p), 0u) << p;
    ExpectImageBlocks(1, {0, -1, 1, 2});
    for (int socket = 2; socket <= 4; ++socket) {
        std::vector<int> layout = SkipLayout(kFourSocketBad[socket - 1], 3);
        layout.resize(7); // block 7 of host socket 4 is marked
        ExpectLayout(socket, layout);
    }
}

// ---- pre-programmed blocks ----

// The scheme pre-programs image block 2, block 20 past the image (its own page 0 over a
// 0xFF window) and block 22, which the host did not select. Blocks 20 and 2 go first
// and are programmed once; block 22 is never written; the image lies as the skip rule
// lays it.
TEST_F(NandBBMarkJob, PreProgrammedBlocksAheadOfTheImage)
{
    TestScheme();
    FourSockets();
    SchemeSetup().preProg = {20, 2, 22};
    SchemeSetup().ownPagesFrom = 20;
    SetImage(PatternImage(4));
    Job().strings[18] = std::to_string(Image().size());
    Select({{0, 3}, {20, 20}});
    const SimJobResult& r = RunJob(SimJobDefaultOps());
    ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
    char line[80];
    std::snprintf(line, sizeof line, "PreProgVeriBlocks() LogicBlock 20, ImageSize 0x%X",
                  static_cast<u32>(Image().size()));
    EXPECT_TRUE(LastJob().Host().EventLogHas(line));
    const std::vector<u8> own = NandTestSchemeSetup::TablePage(PageBytes(), 20);
    const std::vector<u8> blank(PageBytes(), 0xFF);
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE(socket);
        const std::vector<int> skip = SkipLayout(kFourSocketBad[socket - 1], kBlocks);
        u32 at20 = 0, at22 = 0, at2 = 0;
        for (u32 d = 0; d < kBlocks; ++d) {
            at20 = skip[d] == 20 ? d : at20;
            at22 = skip[d] == 22 ? d : at22;
            at2 = skip[d] == 2 ? d : at2;
        }
        ExpectPage(socket, at20, 0, own);
        for (u32 p = 1; p < kPages; ++p)
            ExpectPage(socket, at20, p, blank);
        EXPECT_TRUE(Device(socket).BlockErased(at22));
        for (u32 p = 0; p < kPages; ++p)
            EXPECT_EQ(OpsOf(socket, 'P', at22, p), 0u);
        std::vector<int> layout = SkipLayout(kFourSocketBad[socket - 1], 4);
        layout.resize(at20);
        ExpectLayout(socket, layout);
        // The first programs of the job: block 20, then block 2, page by page.
        std::vector<SimNandOp> programs;
        for (const SimNandOp& op : Device(socket).OpLog())
            if (op.kind == 'P')
                programs.push_back(op);
        ASSERT_GE(programs.size(), 2u * kPages);
        for (u32 p = 0; p < kPages; ++p) {
            EXPECT_EQ(programs[p].block, at20);
            EXPECT_EQ(programs[kPages + p].block, at2);
        }
    }
}

// The selection the pre-programming took away comes back at the next power-up: a second
// round over the same devices lays block 20 again after the erase.
TEST_F(NandBBMarkJob, PreProgrammedBlockSelectedAgainAtTheNextPowerUp)
{
    TestScheme();
    SchemeSetup().preProg = {20};
    SchemeSetup().ownPagesFrom = 20;
    SetImage(PatternImage(2));
    Job().strings[18] = std::to_string(Image().size());
    Select({{0, 1}, {20, 20}});
    const SimJobResult& r = RunJob({Op::PowerUp, Op::Erase, Op::Program, Op::PowerDown, Op::PowerUp,
                                     Op::Erase, Op::Program, Op::Verify, Op::PowerDown});
    ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
    const std::vector<u8> own = NandTestSchemeSetup::TablePage(PageBytes(), 20);
    for (int socket = 1; socket <= 4; ++socket) {
        ExpectPage(socket, 20, 0, own);
        EXPECT_EQ(OpsOf(socket, 'P', 20, 0), 2u) << socket;
        EXPECT_EQ(OpsOf(socket, 'E', 20), 2u) << socket;
        ExpectImageBlocks(socket, {0, 1});
    }
}

// On an accelerated FPGA the pre-programmed blocks still go through the data port; a
// page that fails its program there is reported as a program failure of that page.
TEST_F(NandBBMarkJob, PreProgrammedPageFailsOnAnAcceleratedFpga)
{
    TestScheme();
    SimJobFpgaVersionSet(0xF116, &Job().programmer);
    SchemeSetup().preProg = {20};
    SchemeSetup().ownPagesFrom = 20;
    Job().sockets[2].faults.push_back(SimNandFault{SimNandFault::ProgramFail, 20, 3});
    SetImage(PatternImage(2));
    Job().strings[18] = std::to_string(Image().size());
    Select({{0, 1}, {20, 20}});
    const SimJobResult& r = RunJob(SimJobDefaultOps());
    EXPECT_EQ(OpResult(r, Op::Program), 0);
    const std::vector<SimSocketFailure> failures = Failures(PROGRAM);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].mask, 1u << 1);
    EXPECT_EQ(failures[0].address, 20u << 12 | 3);
    EXPECT_TRUE(r.sockets[2].failed);
    for (int socket : {1, 2, 4}) {
        EXPECT_FALSE(r.sockets[socket - 1].failed) << socket;
        ExpectPage(socket, 20, 0, NandTestSchemeSetup::TablePage(PageBytes(), 20));
        ExpectImageBlocks(socket, {0, 1});
    }
}

} // namespace
