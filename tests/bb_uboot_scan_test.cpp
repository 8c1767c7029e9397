// The U-Boot table scheme's page-check scan (184): a block is bad on a socket only where
// page-0 bytes 512, 517 and 2048 all differ from 0xFF there.
#include <string>
#include <vector>

#include "bb_fixture.h"
#include "case_name.h"

namespace {

class BBUbootScan : public BBHostTest
{
protected:
    BBSchemePtr<BadBlockMgr> Uboot()
    {
        for (int n = 1; n <= 16; ++n) {
            const std::string base = "QMP Partition " + std::to_string(n) + " ";
            Host().OptionSet(base + "Start", n == 1 ? 0 : -1);
            Host().OptionSet(base + "End", n == 1 ? 99 : -1);
            Host().OptionSet(base + "Length", n == 1 ? 90 : 0);
        }
        BB_SCHEME_PARAMS p = Params(128, 128, 16);
        p.main_words = 2048;
        p.spare_words = 64;
        BadBlockMgr::BBQueryFunc query = nullptr;
        if (!BadBlockMgr::GetBBSchemeCallBack(184, &query))
            return nullptr;
        return Adopt([&]() -> BadBlockMgr* {
            BadBlockMgr* mgr = nullptr;
            return BadBlockMgr::BBSchemeContruct(query, &p, &mgr) ? mgr : nullptr;
        });
    }
};

struct MarkCase {
    std::string name;
    std::vector<u32> words; // mismatch words with bit 1 set (socket index 1 differs)
    u8 map;
};

class BBUbootScanCases : public BBUbootScan, public ::testing::WithParamInterface<MarkCase>
{
};

TEST_F(BBUbootScan, QueryComparesTheThreeMarkBytesOnly)
{
    auto mgr = Uboot();
    ASSERT_TRUE(mgr);
    EXPECT_EQ(mgr->BB_QueryStyle(), 1);
    EXPECT_EQ(mgr->BB_MarkGetNumPages(7), 1);
    std::vector<u16> expected(2112, 0), mask(2112, 0);
    int page = -1;
    EXPECT_EQ(mgr->BB_MarkQueryPage(0, 7, page, expected.data(), mask.data()), 1);
    EXPECT_EQ(page, 0);
    for (u32 w = 0; w < 2112; ++w) {
        EXPECT_EQ(expected[w], 0x00FF) << w;
        EXPECT_EQ(mask[w], (w == 512 || w == 517 || w == 2048) ? 0 : 0x00FF) << w;
    }
}

TEST_P(BBUbootScanCases, AllThreeBytesMakeTheBlockBad)
{
    auto mgr = Uboot();
    ASSERT_TRUE(mgr);
    EXPECT_EQ(mgr->BB_InitialHandleBBMark(), 1);
    std::vector<u16> result(2112, 0);
    for (u32 w : GetParam().words)
        result[w] = 0x0002;
    EXPECT_EQ(mgr->BB_MarkAnalyzePageResult(0, 7, result.data()), 0);
    std::vector<u8> map(128, 0xEE);
    ASSERT_TRUE(mgr->BB_GetBadBlockInfo(map.data()));
    EXPECT_EQ(map[7], GetParam().map);
    EXPECT_EQ(map[6], 0);
}

INSTANTIATE_TEST_SUITE_P(Marks, BBUbootScanCases,
                         ::testing::Values(MarkCase{"AllThree", {512, 517, 2048}, 0x02},
                                           MarkCase{"Byte2048Alone", {2048}, 0},
                                           MarkCase{"Bytes512And517", {512, 517}, 0},
                                           MarkCase{"OtherBytes", {0, 513, 2049}, 0}),
                         CaseName());

} // namespace
