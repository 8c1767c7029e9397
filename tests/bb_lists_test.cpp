#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "badblock/BBMgr_Skip.h"
#include "bb_fixture.h"

namespace {

class BBLists : public BBHostTest
{
protected:
    void SetUp() override
    {
        BBHostTest::SetUp();
        Host().SocketFailAnswerSet(0);
    }
    // Event-log lines posted by `op`.
    template <class F>
    std::vector<std::string> LinesOf(F&& op)
    {
        const size_t before = Host().EventLog().size();
        op();
        return std::vector<std::string>(Host().EventLog().begin() + static_cast<long>(before),
                                        Host().EventLog().end());
    }
};

} // namespace

// Capacity 40, 45 bad blocks on socket index 0 (reported as socket 4).
TEST_F(BBLists, TooManyBadBlocks)
{
    auto mgr = Make<BBMgr_Skip>(Params(2048, 2048, 40));
    ASSERT_NE(mgr, nullptr);
    mgr->NewDevicesNotify();
    for (u32 b = 1; b <= 45; ++b)
        EXPECT_EQ(mgr->ReportBadBlock(0x1, 100 + b), 0);
    EXPECT_EQ(mgr->m_NumListed[0], 41u);
    EXPECT_EQ(mgr->m_NumFound[0], 45u);
    EXPECT_EQ(mgr->m_BadList_p[0][40].block, 141u);

    const auto report = LinesOf([&] { mgr->PostBadBlockInfo(); });
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report[0].rfind("Skt4 bad blocks= <45> found(only 41 listed) 101, 102,", 0), 0u) << report[0];

    const auto lines = LinesOf([&] { EXPECT_TRUE(mgr->BadBlocksReadNotify()); });
    EXPECT_EQ(lines, std::vector<std::string>{"To many bad blocks on Skt4, need:42 blocks"});
    ASSERT_EQ(Host().SocketFailures().size(), 1u);
    const SimSocketFailure& f = Host().SocketFailures()[0];
    EXPECT_EQ(static_cast<int>(f.op), 6);
    EXPECT_EQ(f.mask, 0x1);
    EXPECT_EQ(f.address, 0u);
    EXPECT_EQ(mgr->m_NumListed[0], 40u);

    // Host refuses the failure report: the socket is reported but the result stays false.
    Host().SocketFailAnswerSet(1);
    for (u32 b = 0; b < 2; ++b)
        mgr->ReportBadBlock(0x1, 300 + b);
    EXPECT_FALSE(mgr->BadBlocksReadNotify());
    EXPECT_EQ(Host().SocketFailures().size(), 2u);
}

struct CheckCase {
    std::vector<u32> bad;
    u32 good_start;
    u32 good_count;
    const char* message; // null: the socket passes
};

TEST_F(BBLists, BlockZeroAndRequiredGoodArea)
{
    const CheckCase cases[] = {
        {{0}, 0, 4, "Block 0 is bad on Skt3"},          // block 0 wins over the area
        {{9, 0}, 0, 0, "Block 0 is bad on Skt3"},
        {{12, 5}, 4, 4, "Bad block in Required good block area on Skt3"},
        {{5, 0}, 4, 4, "Bad block in Required good block area on Skt3"}, // first entry decides
        {{8, 3}, 4, 4, nullptr},                          // just outside the area
        {{}, 0, 64, nullptr},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "passes");
        Host().OptionSet("Required good block area: Start block", static_cast<s32>(c.good_start));
        Host().OptionSet("Required good block area: Number of blocks", static_cast<s32>(c.good_count));
        Host().RecordsClear();
        auto mgr = Make<BBMgr_Skip>(Params());
        ASSERT_NE(mgr, nullptr);
        for (u32 b : c.bad)
            mgr->ReportBadBlock(0x2, b);
        const auto lines = LinesOf([&] { EXPECT_EQ(mgr->BadBlocksReadNotify(), c.message != nullptr); });
        if (c.message) {
            EXPECT_EQ(lines, std::vector<std::string>{c.message});
            ASSERT_EQ(Host().SocketFailures().size(), 1u);
            EXPECT_EQ(Host().SocketFailures()[0].mask, 0x2);
        } else {
            EXPECT_TRUE(lines.empty());
            EXPECT_TRUE(Host().SocketFailures().empty());
        }
    }
}

TEST_F(BBLists, InitializeChecksTheRequiredGoodArea)
{
    struct AreaCase {
        s32 start;
        s32 count;
        bool refused;
    };
    const AreaCase cases[] = {{60, 4, false}, {60, 5, true}, {-1, 2, true}, {2, -1, true}};
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "+" << c.count);
        Host().OptionSet("Required good block area: Start block", c.start);
        Host().OptionSet("Required good block area: Number of blocks", c.count);
        auto mgr = Make<BBMgr_Skip>(Params(64));
        if (c.refused) {
            EXPECT_EQ(mgr, nullptr);
            EXPECT_EQ(Host().Errors().back().code, 553u);
            EXPECT_EQ(LastMessage(), "NeededGoodBlock area exceeds device size.");
        } else {
            ASSERT_NE(mgr, nullptr);
            EXPECT_EQ(mgr->m_ReqGoodStart, 60u);
            EXPECT_EQ(mgr->m_ReqGoodCount, 4u);
        }
    }
}

TEST_F(BBLists, InitializeNamesTheSpareAreaSetting)
{
    const std::pair<s32, const char*> cases[] = {
        {0, "unused"}, {1, "enabled"}, {2, "ecc"}, {3, "ecc linux"}, {4, "update ecc field"},
        {5, "ecc imx31"}, {9, "unkonw option"}, {-1, "unkonw option"}};
    for (const auto& c : cases) {
        Host().OptionSet("Spare area", c.first);
        Host().RecordsClear();
        auto mgr = Make<BBMgr_Skip>(Params());
        ASSERT_NE(mgr, nullptr);
        EXPECT_TRUE(Host().EventLogHas(std::string("Spare Area settings = ") + c.second)) << c.first;
        EXPECT_EQ(mgr->m_SpareProgrammed, 1u);
        EXPECT_EQ(mgr->NumWordsProgPerPageGet(0, 0), 10u);
        EXPECT_EQ(mgr->NumWordsReadPerPageGet(0, 0), 10u);
    }
}

TEST_F(BBLists, UseBeforeInitialize)
{
    auto mgr = Make<BBMgr_Skip>(Params(), false);
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(mgr->NumWordsProgPerPageGet(0, 0), 8u);
    EXPECT_EQ(ErrorOf([&] { mgr->ReportBadBlock(0x1, 3); }), 32u);
    EXPECT_EQ(LastMessage(), "not intialized");
    EXPECT_EQ(ErrorOf([&] { mgr->NewDevicesNotify(); }), 32u);
    EXPECT_EQ(LastMessage(), "not intialized");
}

TEST_F(BBLists, NewDevicesEmptyTheLists)
{
    auto mgr = Make<BBMgr_Skip>(Params());
    ASSERT_NE(mgr, nullptr);
    mgr->ReportBadBlock(0xF, 7);
    mgr->ReportBadBlock(0x3, 9);
    EXPECT_EQ(mgr->m_NumListed[1], 2u);
    EXPECT_EQ(mgr->m_NumListed[3], 1u);
    mgr->NewDevicesNotify();
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(mgr->m_NumListed[s], 0u);
        EXPECT_EQ(mgr->m_NumFound[s], 0u);
        EXPECT_EQ(mgr->m_BadList_p[s][0].block, 0u);
    }
}

TEST_F(BBLists, ReportLines)
{
    auto mgr = Make<BBMgr_Skip>(Params(4096, 4096, 40));
    ASSERT_NE(mgr, nullptr);
    mgr->ReportBadBlock(0x2, 3);
    mgr->ReportBadBlock(0x2, 10);
    for (u32 b = 0; b < 40; ++b)
        mgr->ReportBadBlock(0x4, 1000 + b);
    mgr->ReportBadBlock(0x8, 77);
    Host().SocketStateDirect(1, SKT_DISABLE); // socket index 3

    const auto lines = LinesOf([&] { mgr->PostBadBlockInfo(); });
    EXPECT_EQ(mgr->m_ReportCount, 1u);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Skt4 bad blocks= < 0>");
    EXPECT_EQ(lines[1], "Skt3 bad blocks= < 2> 3, 10,");
    EXPECT_EQ(lines.back(), "Skt1 bad blocks= <disabled>  77,");

    // Socket 2's 40 blocks run over several lines of at most 85 characters; the
    // continuation lines start with " " and a number.
    std::string joined;
    size_t continuation = 0;
    for (size_t i = 2; i + 1 < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), 85u) << lines[i];
        if (i > 2) {
            EXPECT_EQ(lines[i].rfind(" 1", 0), 0u) << lines[i];
            ++continuation;
        }
        joined += lines[i];
    }
    EXPECT_GE(continuation, 2u);
    std::string expected = "Skt2 bad blocks= <40>";
    for (u32 b = 0; b < 40; ++b)
        expected += " " + std::to_string(1000 + b) + ",";
    EXPECT_EQ(joined, expected);
    // A line is posted only when the next item would not fit.
    for (size_t i = 2; i + 2 < lines.size(); ++i)
        EXPECT_GT(lines[i].size() + 6, 85u) << lines[i];
}

struct ReportLineCase {
    u32 fourDigit;                   // blocks 1000 on after the eight blocks 100 .. 107
    std::vector<std::string> lines;  // socket index 0's lines
};

// A line of exactly 85 characters is posted whole; one more item starts the next line.
TEST_F(BBLists, ReportLineOfExactly85Characters)
{
    const std::string full = "Skt4 bad blocks= <12> 100, 101, 102, 103, 104, 105, 106, 107, 1000, 1001, 1002, 1003,";
    ASSERT_EQ(full.size(), 85u);
    const ReportLineCase cases[] = {
        {4, {full}},
        {5, {"Skt4 bad blocks= <13> 100, 101, 102, 103, 104, 105, 106, 107, 1000, 1001, 1002, 1003,", " 1004,"}},
        {3, {"Skt4 bad blocks= <11> 100, 101, 102, 103, 104, 105, 106, 107, 1000, 1001, 1002,"}},
    };
    for (const ReportLineCase& c : cases) {
        SCOPED_TRACE(c.fourDigit);
        auto mgr = Make<BBMgr_Skip>(Params(4096, 4096, 40));
        ASSERT_NE(mgr, nullptr);
        for (u32 b = 100; b < 108; ++b)
            mgr->ReportBadBlock(0x1, b);
        for (u32 b = 0; b < c.fourDigit; ++b)
            mgr->ReportBadBlock(0x1, 1000 + b);
        std::vector<std::string> expected = c.lines;
        for (const char* other : {"Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 0>", "Skt1 bad blocks= < 0>"})
            expected.push_back(other);
        EXPECT_EQ(LinesOf([&] { mgr->PostBadBlockInfo(); }), expected);
    }
}

TEST_F(BBLists, BadBlockTable)
{
    auto mgr = Make<BBMgr_Skip>(Params());
    ASSERT_NE(mgr, nullptr);
    mgr->ReportBadBlock(0x4, 30);
    mgr->ReportBadBlock(0x4, 12);
    u32* table = nullptr;
    EXPECT_EQ(mgr->GetBadBlockTable(2, &table), 2u);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0], 30u);
    EXPECT_EQ(table[1], 12u);
    EXPECT_EQ(table[2], 0u);
    EXPECT_EQ(mgr->GetBadBlockTable(0, &table), 0u);
    EXPECT_EQ(table[0], 0u);

    EXPECT_EQ(ErrorOf([&] { mgr->GetBadBlockTable(4, &table); }), 32u);
    EXPECT_EQ(LastMessage(), "assert failed: nDUT < MAX_SOCKET_NUM");
    EXPECT_EQ(ErrorOf([&] { mgr->GetBadBlockTable(0, nullptr); }), 32u);
    EXPECT_EQ(LastMessage(), "assert failed: pBBTable != NULL");
}

TEST_F(BBLists, MandatoryOption)
{
    auto mgr = Make<BBMgr_Skip>(Params());
    ASSERT_NE(mgr, nullptr);
    Host().OptionSet("RBA area: Start block", 17);
    u32 value = 5;
    EXPECT_TRUE(mgr->SFValueGetPrivate(BadBlockMgr::m_spec_func_RBA_start, &value, 123, "x.cpp"));
    EXPECT_EQ(value, 17u);
    value = 5;
    EXPECT_EQ(ErrorOf([&] { mgr->SFValueGetPrivate(BadBlockMgr::m_spec_func_RBA_size, &value, 321, "y.cpp"); }),
              553u);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(LastMessage(), "Missing parameter: RBA area: Number of blocks");
    EXPECT_EQ(Host().Errors().back().line, 321);
    EXPECT_EQ(Host().Errors().back().file, "y.cpp");
}

struct SizeCase {
    const char* provided; // job string 18
    u32 device_max;
    u32 die[4]; // die start, die image start, die end, die image end
    u32 max;
    const char* message; // null: accepted
};

TEST_F(BBLists, UserDataSizeCheck)
{
    const SizeCase cases[] = {
        {"4000", 0, {}, 4000, nullptr},
        {"4001", 0, {}, 4000,
         "User data image size exceeds maximum available size (4001 bytes provided, 4000 bytes max)"},
        {"5000", 3000, {}, 9000,
         "Whole user data image size exceeds whole maximum available size on the devic (5000 bytes "
         "provided, 3000 bytes max)"},
        {"2000", 3000, {100, 100, 1100, 2100}, 9000,
         "User data image size for the Die exceeds maximum available size on the Die (2000 bytes "
         "provided, 1000 bytes max)"},
        {"2000", 3000, {0, 0, 2000, 1500}, 1000,
         "User data image size exceeds maximum available size on the Die for the requirement of "
         "the BadBlockScheme (1500 bytes provided, 1000 bytes max)"},
        {"2000", 3000, {0, 0, 2000, 1500}, 1500, nullptr},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "accepted");
        BB_SCHEME_PARAMS p = Params();
        p.device_max_size = c.device_max;
        p.die_start = c.die[0];
        p.die_image_start = c.die[1];
        p.die_end = c.die[2];
        p.die_image_end = c.die[3];
        auto mgr = Make<BBMgr_Skip>(p, false);
        ASSERT_NE(mgr, nullptr);
        Host().JobStringSet(18, c.provided);
        const u32 code = ErrorOf([&] { mgr->UserDataSizeCheck(c.max); });
        if (c.message) {
            EXPECT_EQ(code, 41u);
            EXPECT_EQ(LastMessage(), c.message);
        } else {
            EXPECT_EQ(code, 0u);
        }
    }
}
