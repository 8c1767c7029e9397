// The composite schemes 236 and 279 over the real inner schemes, called as the NAND
// algorithm calls them: the inners built through the registry, the bad blocks and
// translations each inner owns, the option refusals and the inner construction errors.
#include <string>

#include "badblock/partition/CompositeFrame.h"
#include "bb_fixture.h"
#include "case_name.h"

namespace {

constexpr u32 kBlocks = 512;

class CompositeSchemeTest : public BBHostTest
{
protected:
    void SetUp() override
    {
        BBHostTest::SetUp();
        Host().OptionSet("MON: Number of Reserved blocks", 5);
    }
    // `blocks` blocks of four pages of `main` + 64 bytes, list capacity 40.
    BB_SCHEME_PARAMS Large(u32 blocks = kBlocks, u32 main = 2048)
    {
        BB_SCHEME_PARAMS p = Params(blocks, blocks, 40);
        p.main_words = main;
        p.spare_words = 64;
        return p;
    }
    BBSchemePtr<BadBlockMgr> ByNumber(int number, BB_SCHEME_PARAMS p, bool initialize = true)
    {
        BadBlockMgr::BBQueryFunc query = nullptr;
        if (!BadBlockMgr::GetBBSchemeCallBack(number, &query))
            return nullptr;
        return Adopt<BadBlockMgr>(
            [&]() -> BadBlockMgr* {
                BadBlockMgr* out = nullptr;
                return BadBlockMgr::BBSchemeContruct(query, &p, &out) ? out : nullptr;
            },
            initialize);
    }
    // Initialize's error report: its code and message (0 and "" when it passed).
    std::pair<u32, std::string> InitError(int number, BB_SCHEME_PARAMS p)
    {
        auto mgr = ByNumber(number, p, false);
        if (!mgr)
            return {~0u, "not built"};
        const u32 code = ErrorOf([&] { mgr->Initialize(); });
        return {code, code ? LastMessage() : ""};
    }
    // 279's partitions: P0 0..99 with 90 blocks, the last one from `start` with `length`.
    void QmpOptions(s32 start, s32 length, s32 offset = 0, u32 blocks = kBlocks)
    {
        Host().OptionSet("QMP Max Partitions", 2);
        Host().OptionSet("QMP Data Offset", offset);
        Host().OptionSet("QMP Partition 0 Start", 0);
        Host().OptionSet("QMP Partition 0 End", 99);
        Host().OptionSet("QMP Partition 0 Length", 90);
        Host().OptionSet("QMP Partition 1 Start", start);
        Host().OptionSet("QMP Partition 1 End", start < 0 ? -1 : static_cast<s32>(blocks) - 1);
        Host().OptionSet("QMP Partition 1 Length", length);
    }
    bool Logged(const std::string& line) const
    {
        const auto& log = const_cast<CompositeSchemeTest*>(this)->Host().EventLog();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

TEST_F(CompositeSchemeTest, RegisteredNamesAndFiles)
{
    const struct {
        int number;
        const char* name;
        const char* file;
    } cases[] = {{236, "Monahans_FX41_MIX", "..\\BBMgr_Monahans_FX41_MIX.cpp"},
                 {279, "Qualcomm V2.1 FlashFXPro 4", "..\\BBMgr_QualcommMPF_21_FlashFX_Pro_4"}};
    for (const auto& c : cases) {
        BadBlockMgr::BBQueryFunc query = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(c.number, &query)) << c.number;
        void* out = nullptr;
        ASSERT_TRUE(query(BadBlockMgr::BB_QUERY_NAME, &out));
        EXPECT_STREQ(static_cast<const char*>(out), c.name);
        ASSERT_TRUE(query(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
        EXPECT_STREQ(static_cast<const char*>(out), c.file);
    }
}

TEST_F(CompositeSchemeTest, InnerConstruction)
{
    BB_SCHEME_PARAMS p = Large();
    BadBlockMgr* made = nullptr;
    EXPECT_EQ(ErrorOf([&] { made = CompositeFrame::Construct(&p, 0x1FE); }), 553u);
    EXPECT_EQ(LastMessage(), "Unsupported  ID=0x1FE");
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(ErrorOf([&] { made = CompositeFrame::Construct(&p, 5); }), 553u);
    EXPECT_EQ(LastMessage(), "Unsupported  ID=0x 5");

    ASSERT_EQ(ErrorOf([&] { made = CompositeFrame::Construct(&p, 108); }), 0u);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(Logged("Bad blocking scheme = Monahans BBM"));
    EXPECT_EQ(made->m_dev_blocks, kBlocks);
    made->DeleteObj();
}

// The inners' Initialize made themselves the current scheme; the composite takes it back.
TEST_F(CompositeSchemeTest, CompositeStaysTheCurrentScheme)
{
    QmpOptions(200, 100);
    for (int number : {236, 279}) {
        SCOPED_TRACE(number);
        auto mgr = ByNumber(number, Large());
        ASSERT_TRUE(mgr);
        EXPECT_EQ(LM_Phapi::m_BBMgr_p, mgr.get());
        EXPECT_TRUE(Host().Errors().empty());
    }
}

TEST_F(CompositeSchemeTest, MixForwardsEachBlockToItsOwner)
{
    Host().OptionSet("MONFX41_MIX: Monahans blocks", 6);
    auto mgr = ByNumber(236, Large());
    ASSERT_TRUE(mgr);
    // the FlashFX area: 512 - 11 = 501 blocks, 11 reserved, 490 user blocks
    EXPECT_TRUE(Logged("Bad blocking scheme = Datalight FlashFX Pro 4.1"));
    EXPECT_EQ(mgr->NumBlocksProgGet(), 498u);
    EXPECT_EQ(mgr->NumBlocksReadGet(), 498u);
    EXPECT_EQ(mgr->QueryExpOnChipECCState(5), 0);
    EXPECT_EQ(mgr->QueryExpOnChipECCState(6), 15);
    ASSERT_EQ(Host().Call([&] {
                  mgr->NewDevicesNotify();
                  // 3: the front area only; 6: both, as 6 and as FlashFX block 0; 509: the
                  // reserve only
                  for (u32 b : {3u, 6u, 509u})
                      EXPECT_EQ(mgr->ReportBadBlock(0x1, b), 0);
                  EXPECT_FALSE(mgr->BadBlocksReadNotify());
                  u32 out[4];
                  mgr->BlockNumTranslate(3, out);
                  EXPECT_EQ(out[0], 511u);
                  EXPECT_EQ(out[1], 3u);
                  // FlashFX block 0 is bad on socket 0: replaced below the two copies
                  mgr->BlockNumTranslate(6, out);
                  EXPECT_EQ(out[0], 6u + 498u);
                  EXPECT_EQ(out[1], 6u);
                  mgr->BlockNumTranslate(496, out);
                  EXPECT_EQ(out[0], 6u + 499u);
                  EXPECT_EQ(out[1], 6u + 499u);
                  return 0;
              }),
              0);
    EXPECT_EQ(mgr->m_NumListed[0], 3u);
    u32 out[4];
    EXPECT_EQ(ErrorOf([&] { mgr->BlockNumTranslate(kBlocks - 5, out); }), 553u);
    EXPECT_EQ(LastMessage(), "BlockNumTranslate() blk over range!");
}

TEST_F(CompositeSchemeTest, MixDefaultsAndRefusals)
{
    // no options: M = 6, R = 5 (the relocation scheme still asks for its own option)
    auto mgr = ByNumber(236, Large());
    ASSERT_TRUE(mgr);
    EXPECT_TRUE(Host().EventLogHas("Monahans Managed Area takes #6 blocks(in the front of the chip) and reserved #5"));

    const struct {
        s32 m, r;
        u32 main;
        const char* message;
    } cases[] = {
        {6, 5, 4096, "Only 2048 page devices supportted by this BBM now"},
        {506, 6, 2048, "\"MON: Number of Reserved blocks\" leaves no blocks for the FlashFX area."},
        {512, 0, 2048, "\"MONFX41_MIX: Monahans blocks\" leaves no blocks for the FlashFX area."},
        {0, -1, 2048, "\"MONFX41_MIX: Monahans blocks\" leaves no blocks for the FlashFX area."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Host().OptionSet("MONFX41_MIX: Monahans blocks", c.m);
        OptionOrClear("MON: Number of Reserved blocks", c.r);
        EXPECT_EQ(InitError(236, Large(kBlocks, c.main)), std::make_pair(553u, std::string(c.message)));
    }
    // the relocation scheme demands its option
    Host().OptionSet("MONFX41_MIX: Monahans blocks", 6);
    Host().OptionClear("MON: Number of Reserved blocks");
    EXPECT_EQ(InitError(236, Large()).second, "Missed Special Feature 'MON: Number of Reserved blocks'");
}

TEST_F(CompositeSchemeTest, QmpSplitForwardsEachBlockToItsOwner)
{
    QmpOptions(200, 100);
    auto mgr = ByNumber(279, Large());
    ASSERT_TRUE(mgr);
    EXPECT_TRUE(Logged("m_FXstartBlock= #200 "));
    // FlashFX area 312 blocks, 7 reserved: N = 307
    EXPECT_EQ(mgr->NumBlocksProgGet(), 507u);
    EXPECT_EQ(mgr->QueryExpOnChipECCState(300), 0);
    ASSERT_EQ(Host().Call([&] {
                  mgr->NewDevicesNotify();
                  for (u32 b : {199u, 200u, 205u})
                      EXPECT_EQ(mgr->ReportBadBlock(0x1, b), 0);
                  EXPECT_EQ(mgr->ReportBadBlock(0x1, kBlocks), 0);
                  EXPECT_FALSE(mgr->BadBlocksReadNotify());
                  u32 out[4];
                  mgr->BlockNumTranslate(50, out);
                  EXPECT_EQ(out[0], 50u);
                  // block 0 and 5 of the FlashFX area replaced from its top, below the copies
                  mgr->BlockNumTranslate(200, out);
                  EXPECT_EQ(out[0], 509u);
                  EXPECT_EQ(out[1], 200u);
                  mgr->BlockNumTranslate(205, out);
                  EXPECT_EQ(out[0], 508u);
                  mgr->BlockNumTranslate(505, out);
                  EXPECT_EQ(out[1], 200u + 310u);
                  return 0;
              }),
              0);
    EXPECT_EQ(mgr->m_NumListed[0], 4u);
    u32 out[4];
    EXPECT_EQ(ErrorOf([&] { mgr->BlockNumTranslate(kBlocks, out); }), 553u);
    EXPECT_EQ(LastMessage(), "BlockNumTranslate() blk over range!");
}

TEST_F(CompositeSchemeTest, QmpSplitRefusals)
{
    const struct {
        const char* name;
        s32 start, length;
        u32 main;
        const char* message;
    } cases[] = {
        {"PageOf4096", 200, 100, 4096, "Only 2048 page devices supportted by this BBM now"},
        {"LastUnused", -1, -1, 2048, "\"QMP Partition 1 Start\" marks the last partition unused."},
        // N = 307 FlashFX blocks: data up to block 304 of the area, 305 and 306 the map's
        {"DataOnTheMap", 200, 306, 2048, "\"QMP Partition 1 Length\" reaches the FlashFX block-map blocks."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QmpOptions(c.start, c.length);
        EXPECT_EQ(InitError(279, Large(kBlocks, c.main)), std::make_pair(553u, std::string(c.message)));
    }
    QmpOptions(200, 305);
    EXPECT_EQ(InitError(279, Large()).first, 0u);
    // the data offset counts: one block of header before the data
    QmpOptions(200, 305, 4 * 2112);
    EXPECT_EQ(InitError(279, Large()).second, "\"QMP Partition 1 Length\" reaches the FlashFX block-map blocks.");
}

// The judges translate image blocks 1792 and 2048 for a debug line: only those the scheme
// programs, so that neither a device of 2048 blocks nor the blocks behind the FlashFX
// block map fail the job.
TEST_F(CompositeSchemeTest, QmpSplitDebugTranslationsStayInTheProgrammedBlocks)
{
    for (u32 blocks : {2048u, 1800u}) {
        SCOPED_TRACE(blocks);
        QmpOptions(1000, 600, 0, blocks);
        auto mgr = ByNumber(279, Large(blocks));
        ASSERT_TRUE(mgr);
        ASSERT_EQ(Host().Call([&] {
                      mgr->NewDevicesNotify();
                      EXPECT_FALSE(mgr->BadBlocksReadNotify());
                      return 0;
                  }),
                  0);
        EXPECT_TRUE(Host().Errors().empty()) << LastMessage();
    }
}

} // namespace
