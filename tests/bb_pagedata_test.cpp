#include <gtest/gtest.h>

#include <vector>

#include "badblock/BBMgr_Skip.h"
#include "bb_fixture.h"

namespace {

// 64-block image of 4 pages of 10 bytes (40 bytes a block); the skip scheme programs
// 56 blocks (64 - 8). The window holds the image bytes 80..159 (blocks 2 and 3).
class BBPageData : public BBHostTest
{
protected:
    void SetUp() override
    {
        BBHostTest::SetUp();
        m_buf.resize(80);
        for (size_t i = 0; i < m_buf.size(); ++i)
            m_buf[i] = static_cast<u8>(i);
        m_info = ImagePageInfo{};
        m_info.buf = m_buf.data();
        m_info.buf_last = m_buf.data() + m_buf.size() - 1;
        m_info.buf_offset = 80;
        m_mgr = Make<BBMgr_Skip>(Params());
        ASSERT_NE(m_mgr, nullptr);
    }
    void TearDown() override
    {
        m_mgr.reset();
        BBHostTest::TearDown();
    }

    // The page pointer's offset in the window, -1 after error 40 (all slots null).
    long Page(u32 block, u32 page)
    {
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
        u8* data[4] = {m_buf.data(), m_buf.data(), m_buf.data(), m_buf.data()};
        const u32 code = ErrorOf([&] { m_mgr->PageDataGet(block, page, mode, data, m_info); });
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SHARED);
        for (int s = 1; s < 4; ++s)
            EXPECT_EQ(data[s], data[0]);
        if (code) {
            EXPECT_EQ(code, 40u);
            EXPECT_TRUE(LastMessage().empty());
            EXPECT_EQ(data[0], nullptr);
            return -1;
        }
        return data[0] - m_buf.data();
    }

    std::vector<u8> m_buf;
    ImagePageInfo m_info{};
    BBSchemePtr<BBMgr_Skip> m_mgr;
};

struct PageCase {
    u32 block;
    u32 page;
    long expected; // offset in the window, -1: error 40
};

} // namespace

TEST_F(BBPageData, PagesInsideTheWindowOnly)
{
    const PageCase cases[] = {
        {2, 0, 0},
        {2, 1, 10},
        {3, 3, 70},  // the last page of the window
        {2, 4, 40},  // page = pages per block: the next block's first page
        {2, 5, -1},  // page beyond pages per block
        {1, 3, -1},  // before the window's image offset
        {0, 0, -1},
        {4, 0, -1},  // after the window's end
    };
    for (const PageCase& c : cases)
        EXPECT_EQ(Page(c.block, c.page), c.expected) << "block " << c.block << " page " << c.page;

    // One byte short at the end, or a window starting one byte late.
    m_info.buf_last -= 1;
    EXPECT_EQ(Page(3, 3), -1);
    m_info.buf_last += 1;
    m_info.buf_offset = 81;
    EXPECT_EQ(Page(2, 0), -1);
}

TEST_F(BBPageData, BlockAndImageBounds)
{
    // A window over blocks 56..63.
    m_buf.assign(8 * 40, 0xA5);
    m_info.buf = m_buf.data();
    m_info.buf_last = m_buf.data() + m_buf.size() - 1;
    m_info.buf_offset = 56 * 40;
    EXPECT_EQ(Page(56, 0), 0);   // the block count itself passes the block check
    EXPECT_EQ(Page(57, 0), -1);  // beyond both block counts
    m_mgr->m_blk_bad_max = 0;    // now 64 blocks are programmed
    EXPECT_EQ(Page(63, 3), 310);
    EXPECT_EQ(Page(63, 4), -1);  // at the image end
    EXPECT_EQ(Page(64, 0), -1);
}
