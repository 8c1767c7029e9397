// The table-scheme partition frame through the scheme interface: its special-mark list,
// the table's capacity, the table block's placement, and the two-bit entry helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "badblock/BadBlockMgr.h"
#include "badblock/LinuxBbt.h"
#include "bb_fixture.h"

namespace {

struct Part {
    s32 start, end, length;
};

class BBGmpfScheme : public BBHostTest
{
protected:
    void Partitions(const std::vector<Part>& used)
    {
        for (int n = 1; n <= 16; ++n) {
            const Part p = n <= int(used.size()) ? used[n - 1] : Part{-1, -1, 0};
            const std::string base = "QMP Partition " + std::to_string(n) + " ";
            Host().OptionSet(base + "Start", p.start);
            Host().OptionSet(base + "End", p.end);
            Host().OptionSet(base + "Length", p.length);
        }
    }
    BB_SCHEME_PARAMS Geometry(u32 mainWords, u32 spareWords, u32 bus)
    {
        BB_SCHEME_PARAMS p = Params(64, 64, 8);
        p.main_words = mainWords;
        p.spare_words = spareWords;
        p.bus_width = bus;
        return p;
    }
    BBSchemePtr<BadBlockMgr> Build(u32 number, BB_SCHEME_PARAMS p)
    {
        Host().OptionSet("Bad block handling type", static_cast<s32>(number));
        return Adopt([&] { return BadBlockMgr::Construct(&p, nullptr); });
    }
    void Scan(BadBlockMgr& mgr, const std::map<int, std::vector<u32>>& bad)
    {
        Host().Call([&] {
            mgr.NewDevicesNotify();
            for (const auto& s : bad)
                for (u32 b : s.second)
                    mgr.ReportBadBlock(static_cast<u16>(1u << s.first), b);
            mgr.BadBlocksReadNotify();
            return 0;
        });
    }
    u32 Translate(BadBlockMgr& mgr, u32 block, int s)
    {
        u32 out[4] = {};
        Host().Call([&] {
            mgr.BlockNumTranslate(block, out);
            return 0;
        });
        return out[s];
    }
};

struct MarkCase {
    const char* what;
    u32 mainWords, spareWords, bus;
    std::map<u32, u16> codes; // the nonzero entries below 63
};

TEST_F(BBGmpfScheme, SpecialMarkList)
{
    const MarkCase cases[] = {
        {"x8 512 words: entry 5 alone", 512, 16, 8, {{5, 3}}},
        {"x8 2048 words: entry 0", 2048, 64, 8, {{0, 3}}},
        {"x16 256 words: entries 0 and 5", 256, 8, 16, {{0, 1}, {5, 1}}},
        {"x16 1024 words: entry 0", 1024, 32, 16, {{0, 1}}},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.what);
        Partitions({{0, 39, 30}, {40, 63, 8}});
        auto mgr = Build(173, Geometry(c.mainWords, c.spareWords, c.bus));
        ASSERT_TRUE(mgr);
        const u16* list = mgr->GetSpecialBBmark();
        ASSERT_NE(list, nullptr);
        for (u32 k = 0; k < 63; ++k) {
            const auto it = c.codes.find(k);
            EXPECT_EQ(list[k], it == c.codes.end() ? 0 : it->second) << k;
        }
        EXPECT_EQ(list[63], 15);
    }
}

// The table holds one entry per main word: a bigger device is refused.
TEST_F(BBGmpfScheme, DeviceLargerThanTheTableRefused)
{
    Partitions({{0, 39, 30}});
    for (u32 number : {173u, 270u}) {
        const u32 code = ErrorOf([&] { Build(number, Geometry(32, 2, 8)); });
        EXPECT_EQ(code, 553u) << number;
        EXPECT_EQ(LastMessage(), "Device has more blocks than the BB table can hold.");
    }
}

// The table code covers 512 bytes: smaller pages are refused.
TEST_F(BBGmpfScheme, PageSmallerThanTheCodeRefused)
{
    Partitions({{0, 39, 30}});
    BB_SCHEME_PARAMS p = Geometry(128, 4, 16); // 256 main bytes
    p.dev_blocks = p.image_blocks = 64;
    EXPECT_EQ(ErrorOf([&] { Build(173, p); }), 553u);
    EXPECT_EQ(LastMessage(), "Main area smaller than the 512 bytes the table code covers.");
}

// The i.MX27 scan: a main copy is taken at any time, a mirror only while its socket has
// no table yet; the scan ends once every active socket holds one.
TEST_F(BBGmpfScheme, Imx27ScanTakesMirrorsOnlyFirst)
{
    Partitions({{0, 39, 30}});
    auto mgr = Build(270, Geometry(512, 16, 8));
    ASSERT_TRUE(mgr);
    Host().SocketStateDirect(1, SKT_DISABLE); // socket index 3
    Host().SocketStateDirect(2, SKT_DISABLE); // socket index 2
    const u32 pageBytes = 528;
    // A page (device bytes) as 8-bit bus words in target order.
    auto words = [&](const std::vector<u32>& bad, const u8* sig) {
        std::vector<u8> page(pageBytes, 0xFF);
        for (u32 b : bad)
            page[b / 4] &= u8(~(3u << (2 * (b % 4))));
        std::copy(sig, sig + 4, page.begin() + 128);
        page[132] = 0x01;
        std::vector<u16> w(pageBytes);
        for (u32 i = 0; i < pageBytes; ++i) {
            const u8 be[2] = {0, page[i]};
            std::memcpy(&w[i], be, 2);
        }
        return w;
    };
    const std::vector<u16> blank(pageBytes, 0xFFFF);
    // Socket 0: mirror at index 1 (bad 5), main at 2 (bad 6), mirror at 3 (bad 7);
    // socket 1: main at 3 (bad 8).
    std::vector<u16> pages[4][2] = {{blank, blank},
                                    {words({5}, kLinuxBbtMirrorSig), blank},
                                    {words({6}, kLinuxBbtMainSig), blank},
                                    {words({7}, kLinuxBbtMirrorSig), words({8}, kLinuxBbtMainSig)}};
    int results[4] = {};
    std::vector<u8> map(64, 0);
    bool got = false;
    Host().Call([&] {
        mgr->BB_InitialHandleBBMark();
        for (int i = 0; i < 4; ++i) {
            u16* data[4] = {pages[i][0].data(), pages[i][1].data(), nullptr, nullptr};
            results[i] = mgr->BB_TableAnalyzeResult(i, data);
        }
        got = mgr->BB_GetBadBlockInfo(map.data());
        return 0;
    });
    EXPECT_EQ(results[1], 1);
    EXPECT_EQ(results[2], 1); // socket 1 has none yet
    EXPECT_EQ(results[3], 0);
    ASSERT_TRUE(got);
    EXPECT_EQ(map[5], 1u); // socket 0's mirror
    EXPECT_EQ(map[6], 1u); // its main copy after it, ORed in
    EXPECT_EQ(map[7], 0u); // a mirror after a table: not parsed
    EXPECT_EQ(map[8], 2u); // socket 1's main copy
    EXPECT_TRUE(Host().SocketFailures().empty());
}

// Every scan starts without found tables: fresh devices inserted after programmed ones
// count as fresh.
TEST_F(BBGmpfScheme, EveryScanStartsAfresh)
{
    Partitions({{0, 39, 30}});
    auto mgr = Build(173, Geometry(512, 16, 8));
    ASSERT_TRUE(mgr);
    std::vector<u16> table(528, 0x00FF);
    const u8 sig[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
    for (u32 i = 0; i < 6; ++i) {
        const u8 be[2] = {0, sig[i]};
        std::memcpy(&table[128 + i], be, 2);
    }
    std::vector<u16> blank(528, 0xFFFF);
    std::vector<u8> map(64, 0);
    bool got[2] = {};
    size_t failuresAfterFirst = 0;
    Host().Call([&] {
        // First every socket holds a table in block 63, then socket index 0 alone.
        for (int pass = 0; pass < 2; ++pass) {
            mgr->BB_InitialHandleBBMark();
            for (int i = 0; i < 4; ++i) {
                u16* t = i == 3 ? table.data() : blank.data();
                u16* data[4] = {t, pass == 0 ? t : blank.data(), pass == 0 ? t : blank.data(),
                                pass == 0 ? t : blank.data()};
                mgr->BB_TableAnalyzeResult(i, data);
            }
            got[pass] = mgr->BB_GetBadBlockInfo(map.data());
            if (pass == 0)
                failuresAfterFirst = Host().SocketFailures().size();
        }
        return 0;
    });
    EXPECT_TRUE(got[0]);
    EXPECT_TRUE(got[1]);
    EXPECT_EQ(failuresAfterFirst, 0u);
    ASSERT_EQ(Host().SocketFailures().size(), 3u);
    for (const SimSocketFailure& f : Host().SocketFailures()) {
        EXPECT_NE(f.mask, 1u);
        EXPECT_EQ(f.address, 0x4242u);
    }
    EXPECT_TRUE(Host().EventLogHas("Fresh and Reprogram devices are mixed 3"));
}

// The last partition's data fills every good block: no room is left for its table.
TEST_F(BBGmpfScheme, NoRoomForTheTableFailsThatSocket)
{
    Partitions({{0, 39, 30}, {56, 63, 8}});
    auto mgr = Build(173, Geometry(2048, 64, 8));
    ASSERT_TRUE(mgr);
    Scan(*mgr, {{1, {60}}});
    EXPECT_TRUE(Host().EventLogHas("Too many bad (1) blocks in partition 1 on DUT3"));
    bool table = false;
    for (const SimSocketFailure& f : Host().SocketFailures()) {
        EXPECT_EQ(f.mask, 1u << 1);
        table = table || (f.address == 1 && f.value == 0x4444);
    }
    EXPECT_TRUE(table);
    // The data skips 60; the other sockets keep the table in block 63.
    EXPECT_EQ(Translate(*mgr, 60, 1), 61u);
    EXPECT_EQ(Translate(*mgr, 63, 0), 63u);
    EXPECT_EQ(Translate(*mgr, 62, 0), 62u);
    // A block past the device is refused.
    EXPECT_EQ(ErrorOf([&] { Translate(*mgr, 64, 0); }), 552u);
    EXPECT_EQ(LastMessage(), "Wrong Block # Passed In");
}

TEST(LinuxBbtEntries, ReadRulesAndLayouts)
{
    // 01 and 10 are good under the 6.x rule, bad under the strict one.
    EXPECT_FALSE(LinuxBbtIsBad(1, LINUX_BBT_ONLY_00_BAD));
    EXPECT_FALSE(LinuxBbtIsBad(2, LINUX_BBT_ONLY_00_BAD));
    EXPECT_TRUE(LinuxBbtIsBad(0, LINUX_BBT_ONLY_00_BAD));
    EXPECT_TRUE(LinuxBbtIsBad(1, LINUX_BBT_NOT_11_BAD));
    EXPECT_TRUE(LinuxBbtIsBad(2, LINUX_BBT_NOT_11_BAD));
    EXPECT_FALSE(LinuxBbtIsBad(3, LINUX_BBT_NOT_11_BAD));

    std::vector<u8> t(1056, 0xFF);
    ASSERT_TRUE(LinuxBbtClearPair(t.data(), 1056, 5, LINUX_BBT_LINEAR));
    EXPECT_EQ(t[1], 0xF3);
    EXPECT_EQ(LinuxBbtCodeOf(t.data(), 1056, 5, LINUX_BBT_LINEAR), 0u);
    // Interleaved: block 2048 + 7 in byte 16 + 1 of the second 528-byte chunk.
    ASSERT_TRUE(LinuxBbtClearPair(t.data(), 1056, 2055, LINUX_BBT_528));
    EXPECT_EQ(t[528 + 1], 0x3F);
    EXPECT_EQ(LinuxBbtCapacity(1056, LINUX_BBT_528), 4096u);
    EXPECT_EQ(LinuxBbtCapacity(1056, LINUX_BBT_LINEAR), 4224u);
    // Past the table: refused, read as good.
    EXPECT_FALSE(LinuxBbtClearPair(t.data(), 1056, 4096, LINUX_BBT_528));
    EXPECT_EQ(LinuxBbtCodeOf(t.data(), 1056, 4224, LINUX_BBT_LINEAR), 3u);
}

} // namespace
