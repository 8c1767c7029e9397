// The SMP and MTK MTD schemes through the scheme interface: the mark list of scheme 66
// and a second Initialize, the work space and image checks of scheme 120, and the
// translation errors of scheme 213.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bb_fixture.h"
#include "case_name.h"

namespace {

class BBSmp : public BBHostTest
{
protected:
    BBSchemePtr<BadBlockMgr> Build(u32 number, BB_SCHEME_PARAMS p)
    {
        Host().OptionSet("Bad block handling type", static_cast<s32>(number));
        return Adopt([&] { return BadBlockMgr::Construct(&p, nullptr); });
    }
    // One partition of pages start .. end with `length` pages of data.
    void OnePartition(s32 start, s32 end, s32 length)
    {
        Host().OptionSet("SMP Partition Number", 1);
        Host().OptionSet("SMP Partition 1 Start", start);
        Host().OptionSet("SMP Partition 1 End", end);
        Host().OptionSet("SMP Partition 1 Length", length);
    }
    bool Scan(BadBlockMgr& mgr, const std::map<int, std::vector<u32>>& bad)
    {
        bool result = false;
        Host().Call([&] {
            mgr.NewDevicesNotify();
            for (const auto& socket : bad)
                for (u32 b : socket.second)
                    mgr.ReportBadBlock(static_cast<u16>(1u << socket.first), b);
            result = mgr.BadBlocksReadNotify();
            return 0;
        });
        return result;
    }
    std::vector<u32> Translate(BadBlockMgr& mgr, u32 block)
    {
        u32 out[4] = {1, 1, 1, 1};
        mgr.BlockNumTranslate(block, out);
        return std::vector<u32>(out, out + 4);
    }
    static std::vector<u16> Codes(const u16* list)
    {
        std::vector<u16> codes;
        for (int i = 0; list && i < 64; ++i) {
            codes.push_back(list[i]);
            if (list[i] == 15)
                break;
        }
        return codes;
    }
};

// x16 device, "Special BB Mark Valid" 1, offset 4, masks 2 (high byte): entries 0 and 4
// are 5, and entry 5 too on 256-word pages. A second Initialize keeps list and maps.
TEST_F(BBSmp, PlainSchemeMarkListAndSecondInitialize)
{
    for (u32 words : {1024u, 256u}) {
        SCOPED_TRACE(words);
        OnePartition(0, 4 * 4 - 1, 3 * 4);
        Host().OptionSet("Special BB Mark Valid", 1);
        Host().OptionSet("Bad Block Marker Offset", 4);
        Host().OptionSet("Bad Block Mark Masks", 2);
        BB_SCHEME_PARAMS p = Params();
        p.bus_width = 16;
        p.main_words = words;
        p.spare_words = words / 32;
        auto mgr = Build(66, p);
        ASSERT_NE(mgr, nullptr);
        ASSERT_TRUE(mgr->HasSpecialBBmark());
        std::vector<u16> want(64, 0);
        want[0] = want[4] = 5;
        if (words == 256)
            want[5] = 5;
        want[63] = 15;
        u16* codes = mgr->GetSpecialBBmark();
        EXPECT_EQ(Codes(codes), want);
        ASSERT_FALSE(Scan(*mgr, {{1, {1}}}));
        EXPECT_EQ(Translate(*mgr, 1), (std::vector<u32>{1, 2, 1, 1}));

        Host().OptionSet("Bad Block Marker Offset", 6);
        ASSERT_EQ(ErrorOf([&] { mgr->Initialize(); }), 0u);
        EXPECT_EQ(mgr->GetSpecialBBmark(), codes);
        EXPECT_EQ(Codes(codes), want);
        EXPECT_EQ(Translate(*mgr, 1), (std::vector<u32>{1, 2, 1, 1}));
    }
}

struct BootSupplyCase {
    const char* name;
    u32 workSpace;       // bytes
    u32 imageBytes;      // of the host's image
    const char* message; // null: accepted
};

class BBSmpBootSupply : public BBSmp, public ::testing::WithParamInterface<BootSupplyCase>
{
};

// Scheme 120 takes image block 0 (4 pages of 8 + 2 bytes: 40 bytes) into the work space;
// a smaller work space or a shorter image is refused, a short work space before anything
// is copied.
TEST_P(BBSmpBootSupply, WorkSpaceAndImageChecks)
{
    const BootSupplyCase& c = GetParam();
    OnePartition(0, 4 * 4 - 1, 4);
    std::vector<u8> image(c.imageBytes);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<u8>(i * 7 + 1);
    Host().ImageSet(image);
    Host().WorkSpaceSizeSet(c.workSpace);
    auto mgr = Build(120, Params());
    void* space = nullptr;
    Host().WorkSpaceGet(&space);
    const u8* ws = static_cast<const u8*>(space);
    if (c.message) {
        EXPECT_EQ(mgr, nullptr);
        ASSERT_EQ(Host().Errors().size(), 1u);
        EXPECT_EQ(Host().Errors().back().code, 553u);
        EXPECT_EQ(LastMessage(), c.message);
        if (c.workSpace < 40 && ws) {
            for (u32 i = 0; i < c.workSpace; ++i)
                EXPECT_EQ(ws[i], 0) << i;
        }
        EXPECT_EQ(Host().MemHeldBlocks(), 0u);
        return;
    }
    ASSERT_NE(mgr, nullptr);
    EXPECT_FALSE(mgr->HasSpecialBBmark());
    ASSERT_FALSE(Scan(*mgr, {}));
    // Blocks 0 .. 2 take page p of image block 0, one buffer per socket.
    for (u32 block : {0u, 1u, 2u}) {
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        u8* data[4] = {};
        ImagePageInfo info{};
        mgr->PageDataGet(block, 1, mode, data, info);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        for (int s = 0; s < 4; ++s) {
            ASSERT_NE(data[s], nullptr);
            EXPECT_EQ(std::memcmp(data[s], &image[10], 10), 0) << block << " " << s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Supply, BBSmpBootSupply,
                         ::testing::Values(BootSupplyCase{"Fits", 40, 64 * 40, nullptr},
                                           BootSupplyCase{"WorkSpaceShort", 39, 64 * 40,
                                                          "Work space of 39 bytes cannot hold one block of 40 bytes."},
                                           BootSupplyCase{"ImageShort", 40, 30,
                                                          "Image delivers 30 of the 40 bytes of block 0."}),
                         CaseName());

// Scheme 213 on 32-byte blocks: partition 0 = image blocks 0..1 at device block 0,
// partition 1 = image blocks 2..4 at device block 62. An image block of no partition and
// a result past the device are error 40 with their debug lines.
TEST_F(BBSmp, MtdTranslationErrors)
{
    Host().OptionSet("Partition 0 Physical Start", 0);
    Host().OptionSet("Partition 0 Data Size", 2 * 32);
    Host().OptionSet("Partition 1 Physical Start", 62 * 32);
    Host().OptionSet("Partition 1 Data Size", 3 * 32 + 31);
    auto mgr = Build(213, Params());
    ASSERT_NE(mgr, nullptr);
    ASSERT_FALSE(Scan(*mgr, {{1, {0}}}));
    EXPECT_EQ(Translate(*mgr, 1), (std::vector<u32>{1, 2, 1, 1}));
    EXPECT_EQ(Translate(*mgr, 2), (std::vector<u32>{62, 63, 62, 62}));
    DbgCaptureClear();
    EXPECT_EQ(ErrorOf([&] { Translate(*mgr, 5); }), 40u);
    EXPECT_NE(DbgCaptureGet().find("blk = #5, doesn't belongs to any partition!\n"), std::string::npos);
    DbgCaptureClear();
    EXPECT_EQ(ErrorOf([&] { Translate(*mgr, 3); }), 40u);
    EXPECT_NE(DbgCaptureGet().find("blk = #3, dut = #1, translated_block_nums#64 OVER RANGE as >= #64 blcks\n"),
              std::string::npos)
        << DbgCaptureGet();
}

} // namespace
