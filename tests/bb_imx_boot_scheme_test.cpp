// The i.MX boot-layout schemes through the scheme interface: the chip-ID page and its
// conditions, and a DBBT list too long for its page.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "badblock/BadBlockMgr.h"
#include "badblock/ImxBch8.h"
#include "bb_fixture.h"
#include "case_name.h"

namespace {

using Bytes = std::vector<u8>;

constexpr u32 kPageBytes = 2112;
constexpr u32 kPages = 8;

// Drives a scheme object directly, with no job around it. Options and Image come before Build,
// because construction already checks the partition table; Scan then reports the bad blocks, and
// Page asks for single pages as each socket would get them.
class BBImxBootScheme : public BBHostTest
{
protected:
    BB_SCHEME_PARAMS Geometry(u32 blocks, u32 maxBad)
    {
        BB_SCHEME_PARAMS p = Params(blocks, blocks, maxBad);
        p.main_words = 2048;
        p.spare_words = 64;
        p.pages_per_block = kPages;
        return p;
    }
    void Options(u32 blocks, u32 dbbt)
    {
        // The third partition runs to the device's last block and takes 8 image blocks. On 16
        // blocks that is 8..15 with none to spare; on 256 it leaves 240 blocks.
        const s32 parts[3][3] = {{0, 3, 4}, {4, 7, 4}, {8, s32(blocks) - 1, 8}};
        for (int n = 1; n <= 16; ++n) {
            const std::string base = "QMP Partition " + std::to_string(n) + " ";
            Host().OptionSet(base + "Start", n <= 3 ? parts[n - 1][0] : -1);
            Host().OptionSet(base + "End", n <= 3 ? parts[n - 1][1] : -1);
            Host().OptionSet(base + "Length", n <= 3 ? parts[n - 1][2] : 0);
        }
        Host().OptionSet("iMX DBBT Create?", s32(dbbt));
    }
    // The image: all 0xFF, a valid FCB in block 0 page 0, the DBBT template at block 4
    // page 0.
    void Image(u32 blocks)
    {
        m_image.assign(size_t(blocks) * kPages * kPageBytes, 0xFF);
        // The inverted sum of the 508 bytes of 0xFF at 16..523, 0xFFFE05FB, low byte first. The
        // parity bytes at 524..1035 match bytes 12..523 one to one, 0x06 standing for each 0xFF.
        const u8 sum[4] = {0xFB, 0x05, 0xFE, 0xFF};
        for (u32 i = 0; i < 4; ++i)
            m_image[12 + i] = sum[i];
        const u8 par[4] = {0x15, 0x0F, 0x1A, 0x06};
        for (u32 i = 0; i < 4; ++i)
            m_image[524 + i] = par[i];
        for (u32 i = 528; i < 1036; ++i)
            m_image[i] = 0x06;
        const char* sig = "DBBT";
        for (u32 i = 0; i < 4; ++i)
            m_image[size_t(4) * kPages * kPageBytes + 14 + i] = u8(sig[i]);
        Host().ImageSet(m_image);
        m_info = ImagePageInfo{};
        // The page info points into m_image, so assigning to that vector again without resetting
        // these pointers would leave them dangling. buf_last is the last valid byte, not one past
        // it.
        m_info.buf = m_image.data();
        m_info.buf_last = m_image.data() + m_image.size() - 1;
        m_info.buf_offset = 0;
    }
    BBSchemePtr<BadBlockMgr> Build(u32 number, BB_SCHEME_PARAMS p)
    {
        Host().OptionSet("Bad block handling type", static_cast<s32>(number));
        return Adopt([&] { return BadBlockMgr::Construct(&p, nullptr); });
    }
    // Sockets count from 0 here and are reported as a bit mask, so s = 1 gives mask 0x2. The
    // reports have to fall between the two notifications that open and close the scan.
    void Scan(BadBlockMgr& mgr, int s, const std::vector<u32>& bad)
    {
        Host().Call([&] {
            mgr.NewDevicesNotify();
            for (u32 b : bad)
                mgr.ReportBadBlock(static_cast<u16>(1u << s), b);
            mgr.BadBlocksReadNotify();
            return 0;
        });
    }
    // The page the scheme hands out for socket s, or empty for none.
    Bytes Page(BadBlockMgr& mgr, u32 block, u32 page, int s)
    {
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        u8* data[4] = {};
        Host().Call([&] {
            mgr.PageDataGet(block, page, mode, data, m_info);
            return 0;
        });
        // In shared mode one pointer in data[0] serves every socket; otherwise each socket has its
        // own entry. The entries start as null, so a socket that gets no page yields an empty
        // result.
        const u8* p = mode == BadBlockMgr::DATA_MODE_SHARED ? data[0] : data[s];
        return p ? Bytes(p, p + kPageBytes) : Bytes();
    }
    Bytes ImagePage(u32 block, u32 page) const
    {
        const size_t at = (size_t(block) * kPages + page) * kPageBytes;
        return Bytes(m_image.begin() + at, m_image.begin() + at + kPageBytes);
    }

    Bytes m_image;
    ImagePageInfo m_info{};
};

struct ChipIdCase {
    const char* name;
    s32 programming; // -1: option left out
    u32 sector;
    bool fcbFirst;   // block 0 page 0 served before
    bool built;
};

// Each later row changes a single condition of the first, so a failing row names the condition at
// fault. Sector 6 lies in partition 2, below block 8.
const ChipIdCase kChipId[] = {
    {"Built", 1, 12, true, true},
    {"WithoutChipIdProgramming", -1, 12, true, false},
    {"BelowTheFirmware", 1, 6, true, false},
    {"BeforeAValidFcb", 1, 12, false, false},
};

class BBImxChipId : public BBImxBootScheme, public ::testing::WithParamInterface<ChipIdCase>
{};

TEST_P(BBImxChipId, PageInTheRawLayout)
{
    const ChipIdCase& c = GetParam();
    Options(16, 0);
    OptionOrClear("ChipID-Programming", c.programming);
    Host().OptionSet("ChipID-Sector", s32(c.sector));
    Host().OptionStrSet("SIGNATURE", "ABC");
    Image(16);
    auto mgr = Build(281, Geometry(16, 4));
    ASSERT_NE(mgr, nullptr) << LastMessage();
    Scan(*mgr, 1, {});
    // Asking for block 0 page 0 has the scheme see the FCB. Without this request the chip-ID page
    // is not built and the plain image page comes back.
    if (c.fcbFirst) {
        EXPECT_EQ(Page(*mgr, 0, 0, 0), ImagePage(0, 0));
    }
    const Bytes got = Page(*mgr, c.sector, 0, 1);
    if (!c.built) {
        EXPECT_EQ(got, ImagePage(c.sector, 0));
        return;
    }
    // The signature moved to bytes 10..41 (0xFF past its three bytes), 0xFF before it,
    // every chunk coded.
    Bytes want(kPageBytes, 0xFF);
    want[10] = 'A';
    want[11] = 'B';
    want[12] = 'C';
    ImxBch8Page(want.data(), kPageBytes);
    EXPECT_EQ(got, want);
    // Both sides of the comparison above depend on ImxBch8Page, so it would also hold if that call
    // did nothing; this line requires that real code bytes were written.
    EXPECT_NE(Bytes(got.begin() + 522, got.begin() + 535), Bytes(13, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(Cases, BBImxChipId, ::testing::ValuesIn(kChipId), CaseName());

TEST_F(BBImxBootScheme, DbbtListTooLongFailsThatSocket)
{
    constexpr u32 kBlocks = 256;
    Options(kBlocks, 1);
    Image(kBlocks);
    auto mgr = Build(281, Geometry(kBlocks, 200));
    ASSERT_NE(mgr, nullptr) << LastMessage();
    std::vector<u32> bad;
    // Blocks 100..226 are 127 entries, one more than the 126 that fit in bytes 18..521 of the list
    // page. The device limit of 200 is not reached, so the list's length is what fails.
    for (u32 b = 100; b < 227; ++b)
        bad.push_back(b);
    Scan(*mgr, 0, bad);
    const auto& log = Host().EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "DBBT cannot hold 127 bad blocks on DUT4"), log.end());
    bool failed = false;
    // Socket index 0 is mask 0x1 but is called DUT4 in the log, since DUT numbers run opposite to
    // the mask bits.
    for (const SimSocketFailure& f : Host().SocketFailures())
        failed = failed || (f.mask == 0x1 && f.address == 0 && f.value == 1);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(Page(*mgr, 4, 4, 0).empty());
    // The failure stays with one socket: socket 1 still gets its list page, with a count of 0.
    const Bytes other = Page(*mgr, 4, 4, 1);
    ASSERT_FALSE(other.empty());
    EXPECT_EQ(other[14], 0);
    EXPECT_EQ(other[0], 0);
    EXPECT_EQ(other[1], 0xFF);
}

TEST_F(BBImxBootScheme, PartitionTableErrorsNameThePartition)
{
    struct Case {
        s32 start, end, length;
        const char* line;
        const char* message;
    };
    // Each row breaks one rule on a 16-block device: end 16 is past the last block, 15; start 12
    // is after end 10; and 8..9 holds two blocks, fewer than the length of 3. The lines give the
    // partition's index from 0, so partition 3 appears as 2.
    const Case cases[] = {
        {8, 16, 4, "Partition Table Error: Partition End Address exceeds device size 2  16 16 ",
         "Partition End Address exceeds device size."},
        {12, 10, 1, "Partition Table Error: Partition Start address exceeds end address 2  16 12 10",
         "Partition Start address exceeds end address."},
        {8, 9, 3, "Partition Table Error: Partition length exceeds partition size 2  16 8 9",
         "Partition length exceeds partition size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Options(16, 0);
        // Options has just written a valid table, so only partition 3 is wrong in each case.
        Host().OptionSet("QMP Partition 3 Start", c.start);
        Host().OptionSet("QMP Partition 3 End", c.end);
        Host().OptionSet("QMP Partition 3 Length", c.length);
        Image(16);
        auto mgr = Build(326, Geometry(16, 4));
        EXPECT_EQ(mgr, nullptr);
        const auto& log = Host().EventLog();
        EXPECT_NE(std::find(log.begin(), log.end(), c.line), log.end());
        EXPECT_EQ(LastMessage(), c.message);
    }
}

} // namespace
