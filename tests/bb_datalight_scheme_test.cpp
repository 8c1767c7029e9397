// The FlashFX 3.0 frame's pieces, scheme 210 as the composite schemes drive it, the
// 16-bit special mark and the on-chip ECC answer of scheme 212.
#include <algorithm>
#include <set>

#include "badblock/ftl/BBMgr_Datalight_v3.h"
#include "bb_fixture.h"

namespace {

// Fixture that drives the schemes directly, without a job. Tests that need a finished map keep one
// order: NewDevicesNotify, the ReportBadBlock calls, BadBlocksReadNotify, and then translations
// and map pages are read.
class DatalightSchemeTest : public BBHostTest
{
protected:
    // Scheme `number` built through the registry, as a composite builds it.
    BBSchemePtr<BadBlockMgr> ByNumber(int number, BB_SCHEME_PARAMS p, bool initialize = true)
    {
        BadBlockMgr::BBQueryFunc query = nullptr;
        // An unknown number gives a null pointer, which is why the tests assert the result before
        // they use it.
        if (!BadBlockMgr::GetBBSchemeCallBack(number, &query))
            return nullptr;
        // The lambda holds query and p by reference, so it must run before ByNumber returns. A
        // test that expects Initialize to fail passes false and calls it itself.
        return Adopt<BadBlockMgr>(
            [&]() -> BadBlockMgr* {
                BadBlockMgr* out = nullptr;
                return BadBlockMgr::BBSchemeContruct(query, &p, &out) ? out : nullptr;
            },
            initialize);
    }
    // 2048 - split blocks of four pages of 2048 + 64 bytes.
    BB_SCHEME_PARAMS Large(u32 blocks, u8 width = 8)
    {
        BB_SCHEME_PARAMS p = Params(blocks, blocks, 40);
        // Sizes count bus words: 1024 words of 16 bits and 2048 words of 8 bits are the same 2048
        // main bytes, so both widths share one byte geometry.
        p.main_words = width == 16 ? 1024 : 2048;
        p.spare_words = width == 16 ? 32 : 64;
        p.bus_width = width;
        return p;
    }
};

TEST_F(DatalightSchemeTest, V41AnswersTheCompositeCalls)
{
    // the FlashFX area of a composite split at block 48: 2000 blocks, 46 reserved
    constexpr u32 kSplit = 48;
    // The scheme sees the area above the split as a device of its own, numbered from 0. Device
    // block 100 is therefore passed as 52, and the last block 2047 as 1999.
    auto mgr = ByNumber(210, Large(2048 - kSplit));
    ASSERT_TRUE(mgr);
    ImagePageInfo info{};
    ASSERT_EQ(Host().Call([&] {
                  mgr->NewImageDataNotify();
                  // 1954 user blocks plus the two map copies, so image blocks 1954 and 1955 are
                  // the copies read below.
                  EXPECT_EQ(mgr->NumBlocksProgGet(), 2000u - 46u + 2u);
                  mgr->NewDevicesNotify();
                  // The first argument is a socket mask: 0x1 reports on socket 0 and 0x4 on socket
                  // 2.
                  EXPECT_EQ(mgr->ReportBadBlock(0x1, 100 - kSplit), 0);
                  EXPECT_EQ(mgr->ReportBadBlock(0x1, 2047 - kSplit), 0);
                  EXPECT_EQ(mgr->ReportBadBlock(0x4, 700 - kSplit), 0);
                  EXPECT_FALSE(mgr->BadBlocksReadNotify());
                  u32 out[4];
                  mgr->BlockNumTranslate(100 - kSplit, out);
                  // socket 0: 1999 bad, the copies on 1998 and 1997, 52 -> 1996
                  EXPECT_EQ(out[0], 1996u);
                  // Block 52 is bad on socket 0 alone, so socket 1 keeps it in place.
                  EXPECT_EQ(out[1], 52u);
                  // Socket 2 has a good top, so its copies take 1999 and 1998 and the first
                  // replacement is 1997. Socket 0 still maps 652 to itself.
                  mgr->BlockNumTranslate(700 - kSplit, out);
                  EXPECT_EQ(out[2], 1997u);
                  EXPECT_EQ(out[0], 652u);
                  // The copies lie in ascending order: on socket 0 copy 0 is on 1997 and copy 1 on
                  // 1998, because 1999 is bad there. Sockets 1 and 2 use 1998 and 1999.
                  for (u32 c = 0; c < 2; ++c) {
                      mgr->BlockNumTranslate(1954 + c, out);
                      EXPECT_EQ(out[0], 1997u + c);
                      EXPECT_EQ(out[1], 1998u + c);
                      EXPECT_EQ(out[2], 1998u + c);
                      // Preset to the other mode, so the check below proves that PageDataGet wrote
                      // it.
                      BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
                      u8* data[4] = {};
                      mgr->PageDataGet(1954 + c, 0, mode, data, info);
                      EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
                      // The bad blocks differ between sockets, so each socket needs its own
                      // buffer. A shared one would shrink the set below four.
                      std::set<u8*> distinct(data, data + 4);
                      EXPECT_EQ(distinct.size(), 4u);
                      for (u8* page : data) {
                          if (!page) {
                              // A fatal assertion returns without a value and would not compile in
                              // this lambda, which returns int; hence the recorded failure and the
                              // continue.
                              ADD_FAILURE() << "no page for a socket";
                              continue;
                          }
                          EXPECT_EQ(page[0], 0xDB);
                          // Byte 14 tells the copies apart: 0x00 on the first, 0xFF on the second.
                          EXPECT_EQ(page[14], c ? 0xFF : 0x00);
                          // the composite writes its own spare bytes
                          page[2048] = 0xFF, page[2050] = 0x8A;
                      }
                  }
                  return 0;
              }),
              0);
    EXPECT_TRUE(Host().Errors().empty());
}

TEST_F(DatalightSchemeTest, FileNamesOfTheRegistry)
{
    const struct {
        int number;
        const char* file;
    } cases[] = {{76, "..\\BBMgr_Datalight_v3"}, {210, "..\\BBMgr_Datalight_v41"},
                 {212, "..\\BBMgr_Datalight_v41_OMAP"}};
    for (const auto& c : cases) {
        BadBlockMgr::BBQueryFunc query = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(c.number, &query)) << c.number;
        void* file = nullptr;
        ASSERT_TRUE(query(BadBlockMgr::BB_QUERY_FILE_NAME, &file));
        EXPECT_STREQ(static_cast<const char*>(file), c.file);
    }
    // an error of an inherited operation names the base's file
    auto mgr = ByNumber(210, Large(1024));
    ASSERT_TRUE(mgr);
    u32 out[4];
    // Block 1024 is one past the end of a 1024-block device. Scheme 210 answers with its own file
    // name above, yet this error carries the file of scheme 76.
    EXPECT_EQ(ErrorOf([&] { mgr->BlockNumTranslate(1024, out); }), 40u);
    EXPECT_EQ(Host().Errors().back().file, "..\\BBMgr_Datalight_v3");
}

TEST_F(DatalightSchemeTest, ReservedAreaDeeperThanTheMapPage)
{
    // 8192 blocks of 512-byte pages: 192 reserved blocks, 120 entries on the page
    BB_SCHEME_PARAMS p = Params(8192, 8192, 40);
    // Entries of four bytes start at byte 32, so a 512-byte page has room for (512 - 32) / 4 =
    // 120.
    p.main_words = 512;
    p.spare_words = 16;
    auto mgr = ByNumber(76, p);
    ASSERT_TRUE(mgr);
    ImagePageInfo info{};
    ASSERT_EQ(Host().Call([&] {
                  mgr->NewDevicesNotify();
                  mgr->ReportBadBlock(0x1, 300);
                  // This bad block lies 150 below the top. Its entry would start at byte 32 + 4 *
                  // 150 = 632, past the 528 bytes of the page, so it must leave no trace there.
                  mgr->ReportBadBlock(0x1, 8191 - 150);
                  EXPECT_FALSE(mgr->BadBlocksReadNotify());
                  u32 out[4];
                  mgr->BlockNumTranslate(300, out);
                  // The copies hold 8191 and 8190, which makes 8189 the first replacement.
                  EXPECT_EQ(out[0], 8189u);
                  BadBlockMgr::DATA_MODE_E mode;
                  u8* data[4] = {};
                  // 8192 - 192 = 8000 user blocks, so image block 8000 is the first map copy.
                  mgr->PageDataGet(8000, 0, mode, data, info);
                  const u8* page = data[0];
                  EXPECT_EQ(page[22], 0x00);
                  EXPECT_EQ(page[23], 0x02); // 512-byte pages
                  // Little endian 0x8000012C: block 300 is 0x12C with four bits set, and bit 31 is
                  // added to make the count odd. It is the third entry, at byte 32 + 8, matching
                  // the third block from the top.
                  const u8 replaced[4] = {0x2C, 0x01, 0x00, 0x80};
                  EXPECT_TRUE(std::equal(replaced, replaced + 4, page + 32 + 8));
                  for (u32 i = 32 + 12; i < 528; ++i)
                      EXPECT_EQ(page[i], 0xFF) << i;
                  return 0;
              }),
              0);
    EXPECT_TRUE(Host().Errors().empty());
}

TEST_F(DatalightSchemeTest, SixteenBitMarkCodes)
{
    auto x16 = ByNumber(76, Large(1024, 16));
    ASSERT_TRUE(x16);
    EXPECT_TRUE(x16->HasSpecialBBmark());
    const u16* codes = x16->GetSpecialBBmark();
    ASSERT_NE(codes, nullptr);
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ(std::vector<u16>(codes, codes + 9), (std::vector<u16>{3, 0, 3, 0, 0, 0, 15, 0, 0}));

    auto x8 = ByNumber(76, Large(1024));
    ASSERT_TRUE(x8);
    EXPECT_FALSE(x8->HasSpecialBBmark());
    EXPECT_EQ(x8->GetSpecialBBmark(), nullptr);
}

TEST_F(DatalightSchemeTest, RefusedMarkMemoryLeavesNoMark)
{
    // page buffers: eight copies and the 0xFF page, then the mark
    Host().MemFailAtSet(10);
    auto x16 = ByNumber(76, Large(1024, 16));
    ASSERT_TRUE(x16);
    EXPECT_EQ(x16->GetSpecialBBmark(), nullptr);
}

TEST_F(DatalightSchemeTest, ParityAndBlockSizeFields)
{
    auto mgr = ByNumber(76, Large(1024), false);
    ASSERT_TRUE(mgr);
    // The cast is unchecked and relies on the registry building a BBMgrDatalight_v3 for number 76.
    auto* v3 = static_cast<BBMgrDatalight_v3*>(mgr.get());
    // Kind 1 makes the number of set bits odd and kind 0 makes it even, replacing whatever the
    // parity bit held: 0x80000001 with kind 1 loses bit 31. The kind 2 case ends with the bit
    // cleared.
    struct Case {
        u32 value;
        int kind;
        int bit;
        u32 want;
    } cases[] = {
        {0x0001, 1, 15, 0x0001}, {0x0003, 1, 15, 0x8003}, {0x0001, 0, 15, 0x8001}, {0x8003, 0, 15, 0x0003},
        {0x000007D0, 1, 31, 0x800007D0}, {0x80000001, 1, 31, 0x00000001}, {0x0001, 2, 0, 0x0000},
    };
    for (const Case& c : cases) {
        u32 v = c.value;
        EXPECT_TRUE(v3->InsertParityBit(v, c.kind, c.bit));
        EXPECT_EQ(v, c.want) << std::hex << c.value << " " << c.kind << " " << c.bit;
        // Bit positions below 16 also run through the 16-bit overload, which must give the same
        // value.
        if (c.bit < 16) {
            u16 h = static_cast<u16>(c.value);
            EXPECT_TRUE(v3->InsertParityBit(h, c.kind, c.bit));
            EXPECT_EQ(h, c.want);
        }
    }
    u16 h = 1;
    // The limit follows the width of the overload: bit 16 is refused for a u16, and bits 32 and -1
    // for a u32.
    EXPECT_EQ(ErrorOf([&] { v3->InsertParityBit(h, 1, 16); }), 553u);
    EXPECT_EQ(LastMessage(), "parity bit location invalid");
    EXPECT_EQ(Host().Errors().back().file, "..\\BBMgr_Datalight_v3");
    u32 w = 1;
    EXPECT_EQ(ErrorOf([&] { v3->InsertParityBit(w, 1, 32); }), 553u);
    EXPECT_EQ(ErrorOf([&] { v3->InsertParityBit(w, 1, -1); }), 553u);

    // The powers of two from 32768 to 2097152 give their exponent with odd parity in bit 15:
    // 131072 is 2^17, 0x11 has two bits set, so 0x8011. The other sizes match their low 16 bits
    // with parity taken over the whole value: 0x10800 has two bits set, which gives 0x8800.
    const struct {
        u64 bytes;
        u16 want;
    } sizes[] = {{32768, 0x800F}, {65536, 0x0010}, {131072, 0x8011}, {1048576, 0x8014},
                 {2097152, 0x0015}, {16384, 0x4000}, {0x10800, 0x8800}, {4194304, 0x0000}};
    for (const auto& s : sizes)
        EXPECT_EQ(BBMgrDatalight_v3::BlockSizeField(*v3, "f", s.bytes), s.want) << s.bytes;
}

TEST_F(DatalightSchemeTest, InitializeRefusesAnImageLargerThanTheDevice)
{
    BB_SCHEME_PARAMS p = Large(1024);
    p.image_blocks = 1025;
    // Built without initialization so that the refusal is raised inside ErrorOf below.
    auto mgr = ByNumber(76, p, false);
    ASSERT_TRUE(mgr);
    EXPECT_EQ(ErrorOf([&] { mgr->Initialize(); }), 553u);
    EXPECT_EQ(LastMessage(), "Image blks exceed device blks");
}

TEST_F(DatalightSchemeTest, CopyNumberAsserted)
{
    auto mgr = ByNumber(210, Large(1024));
    ASSERT_TRUE(mgr);
    ImagePageInfo info{};
    BadBlockMgr::DATA_MODE_E mode;
    u8* data[4] = {};
    // 1000 user blocks: image block 1002 is no copy
    EXPECT_EQ(ErrorOf([&] { mgr->PageDataGet(1002, 0, mode, data, info); }), 32u);
    EXPECT_EQ(LastMessage(), "assert failed: bmp_copy<2 && bmp_copy>=0");
}

TEST_F(DatalightSchemeTest, OmapOnChipEccAfterTheBootBlocks)
{
    auto mgr = ByNumber(212, Large(1024));
    ASSERT_TRUE(mgr);
    EXPECT_EQ(mgr->QueryExpOnChipECCState(0), 0);
    EXPECT_EQ(mgr->QueryExpOnChipECCState(3), 0);
    // By default blocks 0 to 3 answer 0 and the answer changes to 15 at block 4.
    EXPECT_EQ(mgr->QueryExpOnChipECCState(4), 15);
    // Set before the second scheme is built, which moves the change from block 4 to block 6.
    Host().OptionSet("OMAP ECC Block Cnt", 6);
    auto six = ByNumber(212, Large(1024));
    ASSERT_TRUE(six);
    EXPECT_EQ(six->QueryExpOnChipECCState(5), 0);
    EXPECT_EQ(six->QueryExpOnChipECCState(6), 15);
}

} // namespace
