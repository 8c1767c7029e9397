#include <gtest/gtest.h>

#include <vector>

#include "badblock/BBMgr_None.h"
#include "badblock/BBMgr_Qualcomm.h"
#include "badblock/BBMgr_Skip.h"
#include "bb_fixture.h"

namespace {

class BBSkip : public BBHostTest
{
protected:
    // Reports each block of `bad` on the sockets of `mask`, in the order given.
    static void Report(BadBlockMgr& mgr, u16 mask, const std::vector<u32>& bad)
    {
        for (u32 b : bad)
            mgr.ReportBadBlock(mask, b);
    }
};

struct SkipCase {
    std::vector<u32> bad; // on socket index 1
    u32 start;
    u32 block;
    u32 expected;
};

} // namespace

TEST_F(BBSkip, SkipRuleOverOneSocketsList)
{
    const SkipCase cases[] = {
        {{5, 6}, 0, 4, 4},
        {{5, 6}, 0, 5, 7},
        {{5, 6}, 0, 6, 8},
        {{5, 6}, 6, 5, 5},  // bad blocks below the start are not counted
        {{5, 6}, 6, 6, 7},
        {{6, 5}, 0, 5, 7},  // unsorted
        {{5, 5}, 0, 5, 7},  // a duplicate counts twice
        {{5, 5, 6}, 0, 5, 8},
        {{0, 1, 2}, 0, 0, 3},
        {{}, 0, 9, 9},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " block " << c.block);
        auto mgr = Make<BBMgr_Skip>(Params());
        ASSERT_NE(mgr, nullptr);
        mgr->NewDevicesNotify();
        Report(*mgr, 0x2, c.bad);
        u32 out[4] = {};
        mgr->BlockNumTranslate_Skip(c.block, out, c.start);
        EXPECT_EQ(out[1], c.expected);
        EXPECT_EQ(out[0], c.block); // the other sockets have no bad block
        EXPECT_EQ(out[3], c.block);
        u32 skip[4] = {};
        mgr->BlockNumTranslate(c.block, skip, c.start);
        EXPECT_EQ(skip[1], c.expected);
        if (c.start == 0) {
            mgr->BlockNumTranslate(c.block, skip);
            EXPECT_EQ(skip[1], c.expected);
        }
    }
    EXPECT_TRUE(Host().Errors().empty());
}

// Past the device end: BlockNumTranslate_Skip reports it for active sockets only,
// the skip scheme for every socket.
TEST_F(BBSkip, PastTheDeviceEndIsError40)
{
    auto mgr = Make<BBMgr_Skip>(Params(64, 64, 8));
    ASSERT_NE(mgr, nullptr);
    Report(*mgr, 0x1, {60, 61});
    u32 out[4];

    EXPECT_EQ(ErrorOf([&] { mgr->BlockNumTranslate_Skip(61, out, 0); }), 0u);
    EXPECT_EQ(out[0], 63u);
    EXPECT_EQ(ErrorOf([&] { mgr->BlockNumTranslate_Skip(62, out, 0); }), 40u);
    EXPECT_TRUE(LastMessage().empty());
    EXPECT_EQ(ErrorOf([&] { mgr->BlockNumTranslate(61, out); }), 0u);
    EXPECT_EQ(ErrorOf([&] { mgr->BlockNumTranslate(62, out); }), 40u);

    Host().SocketStateDirect(4, SKT_DISABLE); // socket index 0
    EXPECT_EQ(ErrorOf([&] { mgr->BlockNumTranslate_Skip(62, out, 0); }), 0u);
    EXPECT_EQ(out[0], 64u);
    EXPECT_EQ(out[1], 62u);
    EXPECT_EQ(ErrorOf([&] { mgr->BlockNumTranslate(62, out); }), 40u);
    EXPECT_EQ(ErrorOf([&] { mgr->BlockNumTranslate(62, out, 0); }), 40u);
}

// A block near the top of the 32-bit range never wraps into the device.
TEST_F(BBSkip, HugeBlockDoesNotWrap)
{
    auto mgr = Make<BBMgr_Skip>(Params(64, 64, 8));
    ASSERT_NE(mgr, nullptr);
    Report(*mgr, 0x1, {0xFFFFFFFEu, 0xFFFFFFFFu, 0, 1});
    u32 out[4];
    Host().ErrorReturnSet(true);
    mgr->BlockNumTranslate_Skip(0xFFFFFFFEu, out, 0);
    ASSERT_FALSE(Host().Errors().empty());
    EXPECT_EQ(Host().Errors().back().code, 40u);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
}

TEST_F(BBSkip, BlockCounts)
{
    auto skip = Make<BBMgr_Skip>(Params(2048, 2048, 40));
    ASSERT_NE(skip, nullptr);
    EXPECT_EQ(skip->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(skip->NumBlocksReadGet(), 2008u);
    skip->m_img_blocks = 100;
    EXPECT_EQ(skip->NumBlocksReadGet(), 100u);
    skip.reset();

    auto none = Make<BBMgr_None>(Params(64, 80, 8));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->NumBlocksProgGet(), 64u);
    EXPECT_EQ(none->NumBlocksReadGet(), 80u);
}

TEST_F(BBSkip, NoneMapsStraightAndChecksNothing)
{
    auto mgr = Make<BBMgr_None>(Params());
    ASSERT_NE(mgr, nullptr);
    Report(*mgr, 0xF, {0, 5, 6});
    u32 out[4] = {};
    mgr->BlockNumTranslate(5, out);
    for (u32 v : out)
        EXPECT_EQ(v, 5u);
    Host().SocketFailAnswerSet(0);
    EXPECT_FALSE(mgr->BadBlocksReadNotify());
    EXPECT_TRUE(Host().SocketFailures().empty());
}

struct MarkerCase {
    s32 option; // -1: not defined
    u32 main_words;
    u32 offset;  // expected marker offset
    u32 error;   // expected error code
};

TEST_F(BBSkip, NoneMarkerOffsetOption)
{
    const MarkerCase cases[] = {
        {-1, 2048, 0, 0}, {1, 2048, 48, 0}, {2, 2048, 0, 0}, {0, 1024, 0, 0}, {1, 1024, 0, 553},
    };
    for (const MarkerCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.option << " " << c.main_words);
        OptionOrClear("Bad Block Marker Offset", c.option);
        BB_SCHEME_PARAMS p = Params();
        p.main_words = c.main_words;
        const size_t errors = Host().Errors().size();
        auto mgr = Make<BBMgr_None>(p, false);
        if (c.error) {
            // The constructor's report unwound: no object, and its pool block is back.
            EXPECT_EQ(mgr, nullptr);
            ASSERT_EQ(Host().Errors().size(), errors + 1);
            EXPECT_EQ(Host().Errors().back().code, c.error);
            EXPECT_EQ(LastMessage(), "Invalid setting for \"BB Marker Offset\"");
            EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), m_poolLive);
        } else {
            ASSERT_NE(mgr, nullptr);
            EXPECT_EQ(mgr->GetBadBlockMarkOffset(), c.offset);
        }
    }
}

TEST_F(BBSkip, QualcommIsTheSkipScheme)
{
    auto mgr = Make<BBMgr_Qualcomm>(Params());
    ASSERT_NE(mgr, nullptr);
    mgr->NewImageDataNotify();
    Report(*mgr, 0x8, {2});
    u32 out[4] = {};
    mgr->BlockNumTranslate(2, out);
    EXPECT_EQ(out[3], 3u);
    EXPECT_EQ(out[0], 2u);
    EXPECT_EQ(mgr->NumBlocksProgGet(), 56u);
}
