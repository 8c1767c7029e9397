#include <gtest/gtest.h>

#include <vector>

#include "badblock/BBMgr_Skip.h"

namespace {

// A 16-bit device with 4 main and 2 spare words per page (12 page bytes), no host.
class BBByteOrder : public ::testing::Test
{
protected:
    BBMgr_Skip m_mgr{64, 64, 4, 2, 4, 2, nullptr, 16, 0, 0, 0, 0, 0, 0};
    std::vector<u8> m_src{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C};
};

struct SwapCase {
    u8 width;
    u32 length;
    std::vector<u8> expected; // the first bytes of the destination
};

} // namespace

TEST_F(BBByteOrder, SwapEndianEveryWidthCopiedAndInPlace)
{
    const SwapCase cases[] = {
        {8, 5, {0x01, 0x02, 0x03, 0x04, 0x05}},
        {16, 6, {0x02, 0x01, 0x04, 0x03, 0x06, 0x05}},
        {32, 8, {0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05}},
        // Width 0 is the bus width (16), length 0 the page bytes (12).
        {0, 0, {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07, 0x0A, 0x09, 0x0C, 0x0B}},
    };
    for (const SwapCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.width));
        std::vector<u8> dst(m_src.size(), 0xEE);
        std::vector<u8> src = m_src;
        m_mgr.BBMgr_SwapEndian(src.data(), c.length, dst.data(), c.width);
        EXPECT_EQ(src, m_src);
        EXPECT_EQ(std::vector<u8>(dst.begin(), dst.begin() + c.expected.size()), c.expected);
        for (size_t i = c.expected.size(); i < dst.size(); ++i)
            EXPECT_EQ(dst[i], 0xEE) << "byte " << i << " written past the length";

        // A null destination swaps in place, with the same result.
        m_mgr.BBMgr_SwapEndian(src.data(), c.length, nullptr, c.width);
        EXPECT_EQ(std::vector<u8>(src.begin(), src.begin() + c.expected.size()), c.expected);
    }
}

TEST_F(BBByteOrder, FlexmemcpyTakesTheLowByteOfEachBigEndianWord)
{
    std::vector<u8> dst(m_src.size(), 0xEE);
    m_mgr.BBTable_Flexmemcpy(dst.data(), m_src.data(), 3, 8);
    EXPECT_EQ(std::vector<u8>(dst.begin(), dst.begin() + 4), (std::vector<u8>{0x02, 0x04, 0x06, 0xEE}));

    dst.assign(m_src.size(), 0xEE);
    m_mgr.BBTable_Flexmemcpy(dst.data(), m_src.data(), 2, 16);
    EXPECT_EQ(std::vector<u8>(dst.begin(), dst.begin() + 5), (std::vector<u8>{0x01, 0x02, 0x03, 0x04, 0xEE}));

    // Width 0 is the bus width (16), 0 words the words of a page (6).
    dst.assign(m_src.size(), 0xEE);
    m_mgr.BBTable_Flexmemcpy(dst.data(), m_src.data(), 0, 0);
    EXPECT_EQ(dst, m_src);
}

#include "bb_fixture.h"

namespace {

class BBByteOrderErrors : public BBHostTest
{
};

struct BadCase {
    u8 width;
    u32 length;
    bool null_src;
    const char* message;
};

} // namespace

// Refused parameters: error 553 and nothing written.
TEST_F(BBByteOrderErrors, RefusedParameters)
{
    auto mgr = Make<BBMgr_Skip>(Params(), false);
    ASSERT_NE(mgr, nullptr);
    const BadCase cases[] = {
        {16, 3, false, "wrong parameters A\n"},
        {32, 6, false, "wrong parameters A\n"},
        {24, 6, false, "wrong parameters 2\n"},
        {16, 4, true, "wrong parameters 1\n"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<u8> src{1, 2, 3, 4, 5, 6, 7, 8};
        std::vector<u8> dst(8, 0xEE);
        EXPECT_EQ(ErrorOf([&] {
                      mgr->BBMgr_SwapEndian(c.null_src ? nullptr : src.data(), c.length, dst.data(),
                                            c.width);
                  }),
                  553u);
        EXPECT_EQ(LastMessage(), c.message);
        EXPECT_EQ(dst, std::vector<u8>(8, 0xEE));
    }
    std::vector<u8> src{1, 2, 3, 4};
    std::vector<u8> dst(4, 0xEE);
    EXPECT_EQ(ErrorOf([&] { mgr->BBTable_Flexmemcpy(dst.data(), src.data(), 2, 32); }), 553u);
    EXPECT_EQ(LastMessage(), "BBTable_Flexmemcpy Error\n");
    EXPECT_EQ(dst, std::vector<u8>(4, 0xEE));
}
