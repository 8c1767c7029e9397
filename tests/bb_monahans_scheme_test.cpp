// The relocation-table schemes through the scheme interface: scheme 108 built by the
// registry and driven as a composite scheme drives it, the on-chip ECC answers, and the
// translation of sockets without a table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "badblock/BadBlockMgr.h"
#include "bb_fixture.h"
#include "ecc_reference.h"
#include "platform/Os.h"

namespace {

constexpr u32 kPages = 64;
// A page is 2048 main bytes followed by 64 spare bytes, the same split that Large() gives the
// scheme. The two must change together, or the image pages and the pages the scheme builds no
// longer line up.
constexpr u32 kPageBytes = 2112;
constexpr u32 kImageBlocks = 12;

// Tests set their options first, then build a manager with Registry() from Large(), report bad
// blocks to it inside Host().Call and compare its translations and pages with m_image. m_image
// must outlive each Window() taken from it, because the window holds raw pointers into it.
class MonahansScheme : public BBHostTest
{
protected:
    void SetUp() override
    {
        BBHostTest::SetUp();
        Host().OptionSet("MON: Number of Reserved blocks", 16);
        Host().OptionSet("Spare area", 1);
        m_image.resize(static_cast<size_t>(kImageBlocks) * kPages * kPageBytes);
        // A block is 135168 bytes, a multiple of 256, so i * 13 alone would repeat the same bytes
        // in each block. The term i >> 11 adds 66 per block, so a page taken from a neighbouring
        // block shows up in a comparison.
        for (size_t i = 0; i < m_image.size(); ++i)
            m_image[i] = static_cast<u8>(i * 13 + (i >> 11));
    }
    BB_SCHEME_PARAMS Large()
    {
        BB_SCHEME_PARAMS p = Params(1024, kImageBlocks, 20);
        p.pages_per_block = kPages;
        p.main_words = 2048;
        p.spare_words = 64;
        return p;
    }
    // Built through the registry by its number, as another scheme builds its inner one.
    BBSchemePtr<BadBlockMgr> Registry(u32 number, BB_SCHEME_PARAMS p)
    {
        // Either the lookup or the construction can refuse. The lambda then returns null, which is
        // why the tests assert on the result before they use it.
        return Adopt(
            [&]() -> BadBlockMgr* {
                BadBlockMgr::BBQueryFunc q = nullptr;
                BadBlockMgr* mgr = nullptr;
                if (!BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(number), &q) ||
                    !BadBlockMgr::BBSchemeContruct(q, &p, &mgr))
                    return nullptr;
                return mgr;
            },
            false);
    }
    ImagePageInfo Window()
    {
        ImagePageInfo info{};
        info.buf = m_image.data();
        // buf_last points at the final byte itself, not one past it.
        info.buf_last = m_image.data() + m_image.size() - 1;
        info.buf_offset = 0;
        return info;
    }
    const u8* ImagePage(u32 block, u32 page) const
    {
        return &m_image[(static_cast<size_t>(block) * kPages + page) * kPageBytes];
    }
    std::vector<u8> m_image;
};

TEST_F(MonahansScheme, DrivenAsTheCompositeDrivesIt)
{
    BBSchemePtr<BadBlockMgr> mgr = Registry(108, Large());
    ASSERT_TRUE(mgr);
    u32 out[4] = {5, 5, 5, 5};
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    u8* data[4] = {};
    ImagePageInfo info = Window();
    bool failed = true;
    ASSERT_EQ(Host().Call([&] {
        mgr->Initialize();
        mgr->NewImageDataNotify();
        mgr->NewDevicesNotify();
        // Mask bits are socket indexes from 0, so 0x3 marks blocks 5 and 9 bad on sockets 0 and 1.
        for (u32 b : {5u, 9u})
            mgr->ReportBadBlock(0x3, b);
        // Block 1023 is the first replacement to be handed out, and here it is bad on socket 1.
        // That socket starts at 1022 instead: 5 goes to 1022 and 9 to 1021, while socket 0 still
        // sends 5 to 1023.
        mgr->ReportBadBlock(0x2, 1023);
        failed = mgr->BadBlocksReadNotify();
        mgr->BlockNumTranslate(5, out);
        // The qualified name runs the base version without virtual dispatch; the plain call after
        // it runs the scheme's own. Both work on the same mode and data, so the scheme must come
        // second to replace what the base left there.
        mgr->BadBlockMgr::PageDataGet(0, kPages - 1, mode, data, info);
        mgr->PageDataGet(0, kPages - 1, mode, data, info);
        return 0;
    }), 0);
    EXPECT_FALSE(failed);
    EXPECT_EQ(out[0], 1023u);
    EXPECT_EQ(out[1], 1022u);
    EXPECT_EQ(out[2], 5u);
    EXPECT_EQ(out[3], 5u);
    ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);

    // socket 1: {5, 1022}, {9, 1021}, {1023, FFFF}, FF to byte 67, the image, the codes
    std::vector<u8> want(ImagePage(0, kPages - 1), ImagePage(0, kPages - 1) + kPageBytes);
    std::fill(want.begin(), want.begin() + 68, 0xFF);
    // Numbers are stored low byte first: FE 03 is 0x03FE, block 1022. Block 1023 is listed as
    // well, but with FFFF in place of a replacement, since it is a bad block of the replacement
    // area itself.
    const u8 head[] = {0x4E, 0x52, 3, 0, 5, 0, 0xFE, 3, 9, 0, 0xFD, 3, 0xFF, 3, 0xFF, 0xFF};
    std::copy(std::begin(head), std::end(head), want.begin());
    // Six code bytes for each 512-byte sector fill spare bytes 40 to 63, the end of the page.
    // Sector 0 contains the table, so the codes can be computed only after the head has been
    // copied in.
    for (u32 j = 0; j < 4; ++j)
        ecc_ref::Monahans6(&want[512 * j], &want[2048 + 40 + 6 * j], 1);
    ASSERT_NE(data[1], nullptr);
    EXPECT_EQ(std::vector<u8>(data[1], data[1] + kPageBytes), want);

    // pages it does not build keep mode 0 and the image pointers
    for (const auto& at : std::vector<std::pair<u32, u32>>{{0, 10}, {0, 50}, {1, kPages - 1}}) {
        // mode and data still hold the per-socket result of the table page, so the shared mode and
        // the image pointers expected below have to come from these two calls.
        Host().Call([&] {
            mgr->BadBlockMgr::PageDataGet(at.first, at.second, mode, data, info);
            mgr->PageDataGet(at.first, at.second, mode, data, info);
            return 0;
        });
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SHARED) << at.first << " " << at.second;
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(data[s], ImagePage(at.first, at.second)) << at.first << " " << at.second << " " << s;
    }

    const u32 held = Host().MemHeldBlocks();
    // held is unsigned: with fewer than 8 blocks held, held - 8 below would wrap to a huge number.
    EXPECT_GE(held, 8u);
    mgr.reset();
    EXPECT_EQ(Host().MemHeldBlocks(), held - 8);
}

TEST_F(MonahansScheme, RegistryEntriesAndDebugNames)
{
    // debugName has its own column because it does not follow from the file name: 248 logs as
    // BBMgr_Monahans and 286 as BBMgr_Monahans_AtmelECC.
    struct Case {
        u32 number;
        const char* name;
        const char* file;
        const char* debugName; // of the Initialize and destructor lines
    } cases[] = {
        {108, "Monahans BBM", "..\\BBMgr_Monahans", "BBMgr_Monahans"},
        {201, "Monahans with AtmelECC", "..\\BBMgr_Monahans_AtmelECC", "BBMgr_Monahans_AtmelECC"},
        {230, "Monahans with InternalECC", "..\\BBMgr_Monahans_InternalECC", "BBMgr_Monahans_InternalECC"},
        {233, "Monahans with InternalECC V2", "..\\BBMgr_Monahans_InternalECC_V2", "BBMgr_Monahans_InternalECC_V2"},
        {248, "Monahans with BCH ECC", "..\\BBMgr_Monahans_with_BCH_ECC", "BBMgr_Monahans"},
        {225, "Boot Rom", "..\\BBMgr_BootRom", "BBMgr_BootRom"},
        {286, "BBM_Reserve_BBT", "..\\BBMgr_Reserve_BBT", "BBMgr_Monahans_AtmelECC"},
    };
    Host().OptionSet("RBA area: Number of blocks", 20);
    for (const Case& c : cases) {
        BadBlockMgr::BBQueryFunc q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(c.number), &q)) << c.number;
        // The query stores the address of a string here, so the pointer is cast back before each
        // comparison.
        void* out = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &out));
        EXPECT_STREQ(static_cast<const char*>(out), c.name);
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
        EXPECT_STREQ(static_cast<const char*>(out), c.file);

        // Clearing before construction makes the check strict: the Initialize line must be the
        // very first output, so a constructor that logs anything fails the test.
        DbgCaptureClear();
        BBSchemePtr<BadBlockMgr> mgr = Registry(c.number, Large());
        ASSERT_TRUE(mgr) << c.number;
        ASSERT_EQ(Host().Call([&] {
            mgr->Initialize();
            return 0;
        }), 0) << c.number;
        // The manager has to be destroyed before the log is read, otherwise the destructor lines
        // are not in it yet. The derived line comes before the base one, as C++ destroys objects
        // in that order.
        mgr.reset();
        const std::string text = DbgCaptureGet();
        const std::string init = std::string(c.debugName) + "::Initialize () m_dev_word_size = #1Byte\n";
        EXPECT_EQ(text.rfind(init, 0), 0u) << c.number << ": " << text;
        const std::string dtor = std::string(c.debugName) + ": dtor\nBadBlockMgr: dtor\n";
        // The length test comes first because the subtraction would wrap on a log shorter than the
        // expected ending.
        EXPECT_TRUE(text.size() >= dtor.size() && text.compare(text.size() - dtor.size(), dtor.size(), dtor) == 0)
            << c.number << ": " << text;
    }
}

TEST_F(MonahansScheme, OnChipEccAnswers)
{
    struct Case {
        const char* name;
        u32 scheme;
        // With count 3, blocks 0 to 2 answer 0 and block 3 answers 15. An absent option behaves
        // like a count of 1, and a negative one like 0. As -1 means absent here, -2 serves as the
        // negative case.
        s32 count; // "OMAP ECC Block Cnt", -1 absent
        int want[4];
    } cases[] = {
        {"108", 108, -1, {0, 0, 0, 0}},
        {"230", 230, -1, {15, 15, 15, 15}},
        {"233 absent", 233, -1, {0, 15, 15, 15}},
        {"233 count 0", 233, 0, {15, 15, 15, 15}},
        {"233 count 3", 233, 3, {0, 0, 0, 15}},
        {"233 count -2", 233, -2, {15, 15, 15, 15}},
    };
    for (const Case& c : cases) {
        // Options stay set between cases, so a count left by the case before would spoil an
        // "absent" one.
        Host().OptionClear("OMAP ECC Block Cnt");
        if (c.count != -1)
            Host().OptionSet("OMAP ECC Block Cnt", c.count);
        BBSchemePtr<BadBlockMgr> mgr = Registry(c.scheme, Large());
        ASSERT_TRUE(mgr) << c.name;
        ASSERT_EQ(Host().Call([&] {
            mgr->Initialize();
            return 0;
        }), 0) << c.name;
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(mgr->QueryExpOnChipECCState(b), c.want[b]) << c.name << " block " << b;
    }
}

TEST_F(MonahansScheme, SocketWithoutATableTranslatesToNoBlock)
{
    // the host keeps the socket that has too many bad blocks in the job
    Host().SocketFailAnswerSet(1);
    BBSchemePtr<BadBlockMgr> mgr = Registry(108, Large());
    ASSERT_TRUE(mgr);
    bool failed = true;
    Host().Call([&] {
        mgr->Initialize();
        mgr->NewDevicesNotify();
        // Seventeen is one more than the 16 reserved blocks set in SetUp. Mask 0x4 is socket index
        // 2, the DUT2 of the log line.
        for (u32 b = 1; b <= 17; ++b)
            mgr->ReportBadBlock(0x4, b);
        // Block 17 is bad on socket 0 too, so one translation shows a real replacement beside the
        // "no block" answer.
        mgr->ReportBadBlock(0x1, 17);
        failed = mgr->BadBlocksReadNotify();
        return 0;
    });
    EXPECT_FALSE(failed);
    EXPECT_TRUE(Host().EventLogHas("Found too many bad blocks: 17, on DUT2, max allowed is 16 "));
    // the failed socket left the active ones: its "no block" is no error
    u32 out[4] = {};
    EXPECT_EQ(ErrorOf([&] { mgr->BlockNumTranslate(17, out); }), 0u);
    EXPECT_EQ(out[0], 1023u);
    EXPECT_EQ(out[2], 0xFFFFFFFFu);
    // Block 18 is good, so even the socket without a table returns the number unchanged.
    EXPECT_EQ(ErrorOf([&] { mgr->BlockNumTranslate(18, out); }), 0u);
    EXPECT_EQ(out[2], 18u);
}

TEST_F(MonahansScheme, WalkEndsWhenTooFewGoodBlocksLieBelowTheArea)
{
    // area 0..15 with blocks 1..8 bad: the ninth bad block onward finds no good block
    Host().OptionSet("MON: Next Block of Reserved Area", 16);
    BBSchemePtr<BadBlockMgr> mgr = Registry(108, Large());
    ASSERT_TRUE(mgr);
    Host().Call([&] {
        mgr->Initialize();
        mgr->NewDevicesNotify();
        // The walk runs down from 15: blocks 1 to 7 take 15 to 9, then 8 down to 1 are passed over
        // as bad and block 8 gets block 0, the last good one.
        for (u32 b = 1; b <= 8; ++b)
            mgr->ReportBadBlock(0x1, b);
        // These bring the total to exactly 16, still within the limit, so the socket is not failed
        // for its count.
        for (u32 b = 100; b < 108; ++b)
            mgr->ReportBadBlock(0x1, b);
        mgr->BadBlocksReadNotify();
        return 0;
    });
    u32 out[4] = {};
    EXPECT_EQ(ErrorOf([&] { mgr->BlockNumTranslate(1, out); }), 0u);
    EXPECT_EQ(out[0], 15u);
    // out[0] still holds 15 from the call before, so the 0 is an answer and not a leftover.
    EXPECT_EQ(ErrorOf([&] { mgr->BlockNumTranslate(8, out); }), 0u);
    EXPECT_EQ(out[0], 0u);
    // This socket is still active, so a bad block without a replacement is reported as error 40,
    // unlike on the failed socket in the test above.
    EXPECT_EQ(ErrorOf([&] { mgr->BlockNumTranslate(100, out); }), 40u);
}

} // namespace
