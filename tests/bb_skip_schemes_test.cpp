// The skip schemes through the scheme interface on the simulated host: each scheme built
// through the registry by its number, initialized with the job's options, given each
// socket's bad blocks, judged, and then asked for block translations and page data.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "badblock/SkipShared.h"
#include "bb_fixture.h"

namespace {

using Blocks = std::vector<u32>;
using Out = std::array<u32, 4>;
constexpr u32 kNone = 0xFFFFFFFFu;

class BBSkipSchemes : public BBHostTest
{
protected:
    void SetUp() override
    {
        BBHostTest::SetUp();
        Host().SocketFailAnswerSet(0);
    }

    // The scheme registered under `number`, built and initialized as the NAND algorithm
    // builds it; null when either step's error report unwound.
    BBSchemePtr<BadBlockMgr> Scheme(u32 number, BB_SCHEME_PARAMS p, bool initialize = true)
    {
        Host().SectorCountSet(p.dev_blocks);
        Host().SectorSelectAll(0, true);
        Host().SectorSelectAll(1, true);
        BadBlockMgr::BBQueryFunc query = nullptr;
        if (!BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(number), &query)) {
            ADD_FAILURE() << "scheme " << number << " is not registered";
            return nullptr;
        }
        return Adopt(
            [&] {
                BadBlockMgr* mgr = nullptr;
                return BadBlockMgr::BBSchemeContruct(query, &p, &mgr) ? mgr : nullptr;
            },
            initialize);
    }

    // A new device set: each socket index's bad blocks, reported in ascending order as the
    // scan does, then the scheme's judgement (false when it unwound).
    bool Devices(BadBlockMgr& mgr, const std::array<Blocks, 4>& bad)
    {
        mgr.NewDevicesNotify();
        for (int s = 0; s < 4; ++s)
            for (u32 b : bad[s])
                mgr.ReportBadBlock(static_cast<u16>(1u << s), b);
        bool result = false;
        m_logMark = Host().EventLog().size();
        m_failMark = Host().SocketFailures().size();
        Host().Call([&] {
            result = mgr.BadBlocksReadNotify();
            return 0;
        });
        return result;
    }
    // Bad blocks on socket index 1 (host socket 3) only.
    bool Devices(BadBlockMgr& mgr, const Blocks& bad) { return Devices(mgr, {Blocks{}, bad, Blocks{}, Blocks{}}); }

    Out Translate(BadBlockMgr& mgr, u32 block)
    {
        Out out{};
        mgr.BlockNumTranslate(block, out.data());
        return out;
    }

    // Event-log lines and socket failures since the last Devices().
    std::vector<std::string> Lines() const
    {
        return std::vector<std::string>(Host().EventLog().begin() + static_cast<long>(m_logMark),
                                        Host().EventLog().end());
    }
    // The same lines joined: a text over 85 characters reaches the log in pieces.
    std::string Text() const
    {
        std::string text;
        for (const std::string& line : Lines())
            text += line;
        return text;
    }
    std::vector<u8> FailedMasks() const
    {
        std::vector<u8> masks;
        for (size_t i = m_failMark; i < Host().SocketFailures().size(); ++i) {
            const SimSocketFailure& f = Host().SocketFailures()[i];
            EXPECT_EQ(static_cast<int>(f.op), 6);
            EXPECT_EQ(f.address, 0u);
            masks.push_back(f.mask);
        }
        return masks;
    }
    const SimHost& Host() const { return const_cast<BBSkipSchemes*>(this)->m_prog.Host(); }
    using BBHostTest::Host;

    // Error code and message of the report `op` raised (0 and "" when none).
    template <class F>
    std::pair<u32, std::string> Raised(F&& op)
    {
        const u32 code = ErrorOf(op);
        return {code, code ? LastMessage() : std::string()};
    }

    static BB_SCHEME_PARAMS Geometry(BB_SCHEME_PARAMS p, u32 pages, u32 main, u32 spare, u8 bus = 8)
    {
        p.pages_per_block = pages;
        p.main_words = main;
        p.spare_words = spare;
        p.bus_width = bus;
        return p;
    }

    size_t m_logMark = 0;
    size_t m_failMark = 0;
};

// An image window over `blocks` image blocks whose bytes are numbered.
struct Window {
    Window(const BadBlockMgr& mgr, u32 blocks)
        : bytes(static_cast<size_t>(blocks) * mgr.m_PagesPerBlock * mgr.m_page_sz_bytes),
          page_bytes(mgr.m_page_sz_bytes),
          pages(mgr.m_PagesPerBlock)
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<u8>(i * 7 + 1);
        info.buf = bytes.data();
        info.buf_last = bytes.data() + bytes.size() - 1;
        info.buf_offset = 0;
    }
    u8* Page(u32 block, u32 page) { return &bytes[(static_cast<size_t>(block) * pages + page) * page_bytes]; }

    std::vector<u8> bytes;
    u32 page_bytes;
    u32 pages;
    ImagePageInfo info{};
};

// PageDataGet's slots: all equal (mode 0), null when no socket gets data.
u8* Supplied(BadBlockMgr& mgr, Window& w, u32 block, u32 page)
{
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
    u8* data[4] = {};
    mgr.PageDataGet(block, page, mode, data, w.info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SHARED);
    for (int s = 1; s < 4; ++s)
        EXPECT_EQ(data[s], data[0]);
    return data[0];
}

u8* Read(BadBlockMgr& mgr, Window& w, u32 block, u32 page)
{
    u8* data = reinterpret_cast<u8*>(1);
    mgr.PageDataGetRead(block, page, data, w.info);
    return data;
}

Blocks Range(u32 first, u32 count)
{
    Blocks b;
    for (u32 i = 0; i < count; ++i)
        b.push_back(first + i);
    return b;
}

// ---- shared pieces ------------------------------------------------------------------------------

// The skip rule with a low mark, checked for the active sockets only or for all.
TEST_F(BBSkipSchemes, SharedSkipTranslation)
{
    auto mgr = Scheme(1, Params(64, 64, 8));
    ASSERT_NE(mgr, nullptr);
    Devices(*mgr, {Blocks{}, Blocks{5, 6}, Blocks{}, Blocks{60, 61, 62, 63}});
    Out out{};
    BBSkipTranslate(*mgr, 5, out.data(), 0, BB_SKIP_CHECK_ALL);
    EXPECT_EQ(out, (Out{5, 7, 5, 5}));
    BBSkipTranslate(*mgr, 5, out.data(), 6, BB_SKIP_CHECK_ALL);
    EXPECT_EQ(out, (Out{5, 5, 5, 5}));
    BBSkipTranslate(*mgr, 6, out.data(), 6, BB_SKIP_CHECK_ALL);
    EXPECT_EQ(out, (Out{6, 7, 6, 6}));

    // Socket index 3 (host socket 1) runs past the end: an error for it only while
    // active, always with the all-socket check.
    EXPECT_EQ(ErrorOf([&] { BBSkipTranslate(*mgr, 60, out.data(), 0, BB_SKIP_CHECK_ACTIVE); }), 40u);
    Host().SocketStateDirect(1, SKT_DISABLE);
    EXPECT_EQ(ErrorOf([&] { BBSkipTranslate(*mgr, 60, out.data(), 0, BB_SKIP_CHECK_ACTIVE); }), 0u);
    EXPECT_EQ(out, (Out{60, 62, 60, 64}));
    EXPECT_EQ(ErrorOf([&] { BBSkipTranslate(*mgr, 60, out.data(), 0, BB_SKIP_CHECK_ALL); }), 40u);
    // A first try past the device end (as a zone's can be) without wrap-around.
    EXPECT_EQ(ErrorOf([&] { BBSkipTranslate(*mgr, 0x100000005ull, out.data(), 0, BB_SKIP_CHECK_ACTIVE); }), 40u);
    EXPECT_EQ(out[0], kNone);
}

// ---- zone schemes 21 and 54 ------------------------------------------------------------------

struct ZoneCase {
    u32 scheme;
    Blocks bad; // socket index 1
    u32 logical;
    u32 clean;  // device block on a socket without bad blocks
    u32 placed; // device block on socket index 1
};

TEST_F(BBSkipSchemes, ZoneTranslation)
{
    const ZoneCase cases[] = {
        {21, {}, 0, 0, 0},
        {21, {}, 1000, 1000, 1000},
        {21, {}, 1001, 1024, 1024},
        {21, {}, 2000, 2023, 2023},
        {21, {5}, 5, 5, 6},
        {21, {5}, 1000, 1000, 1001},
        {21, {5}, 1001, 1024, 1024},         // zone 0's bad blocks do not move zone 1
        {21, {1024, 1025}, 1001, 1024, 1026},
        {21, {1030}, 1007, 1030, 1031},
        {54, {}, 999, 999, 999},
        {54, {}, 1000, 1024, 1024},
        {54, {}, 1999, 2023, 2023},
        {54, {0}, 0, 0, 1},
        {54, {1023}, 1000, 1024, 1024},
        {54, Range(100, 25), 999, 999, 1024}, // more bad blocks than spare: into zone 1
    };
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << " logical " << c.logical);
        auto mgr = Scheme(c.scheme, Params(2048, 4096, 40));
        ASSERT_NE(mgr, nullptr);
        Devices(*mgr, c.bad);
        const Out out = Translate(*mgr, c.logical);
        EXPECT_EQ(out[0], c.clean);
        EXPECT_EQ(out[1], c.placed);
        EXPECT_EQ(out[3], c.clean);
    }
}

struct ZoneCountCase {
    u32 scheme;
    u32 dev;
    u32 image;
    u32 programmed;
};

TEST_F(BBSkipSchemes, ZoneBlockCounts)
{
    const ZoneCountCase cases[] = {
        {21, 2048, 4096, 2001}, {54, 2048, 4096, 2000}, {21, 4096, 8192, 4001},
        {21, 2048, 1500, 1500}, {54, 1024, 4096, 1000},
        // Blocks past the last whole zone stay unused.
        {21, 3000, 4096, 2001}, {54, 3000, 4096, 2000},
    };
    for (const ZoneCountCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << " dev " << c.dev);
        auto mgr = Scheme(c.scheme, Params(c.dev, c.image, 40));
        ASSERT_NE(mgr, nullptr);
        EXPECT_EQ(mgr->NumBlocksProgGet(), c.programmed);
        EXPECT_EQ(mgr->NumBlocksReadGet(), c.programmed);
    }
}

// Past the device end every socket is an error, active or not.
TEST_F(BBSkipSchemes, ZoneDeviceEnd)
{
    for (u32 scheme : {21u, 54u}) {
        SCOPED_TRACE(scheme);
        auto mgr = Scheme(scheme, Params(2048, 4096, 40));
        ASSERT_NE(mgr, nullptr);
        Host().SocketStateDirect(2, SKT_DISABLE); // socket index 2
        Devices(*mgr, {Blocks{}, Blocks{}, Range(1024, 25), Blocks{}});
        const u32 last = mgr->NumBlocksProgGet() - 1;
        Out out{};
        EXPECT_EQ(ErrorOf([&] { mgr->BlockNumTranslate(last, out.data()); }), 40u);
        EXPECT_EQ(ErrorOf([&] { mgr->BlockNumTranslate(last - 1, out.data()); }), 0u);
        EXPECT_EQ(out[2], 2047u);
        EXPECT_EQ(ErrorOf([&] { mgr->BlockNumTranslate(last + 1, out.data()); }), 40u);
        Host().SocketStateDirect(2, SKT_ENABLE);
    }
}

struct ZoneCheckCase {
    std::array<Blocks, 4> bad;
    int answer; // the host's answer to a socket failure
    bool result;
    std::vector<std::string> lines;
    std::vector<u8> failed;
};

// Scheme 21 fails a socket with more than 22 bad blocks in one zone (the first such zone
// is named, socket numbered index + 1), after the base checks.
TEST_F(BBSkipSchemes, ZoneCheck)
{
    const ZoneCheckCase cases[] = {
        {{Blocks{}, Range(1100, 22), Blocks{}, Blocks{}}, 0, false, {}, {}},
        {{Blocks{}, Range(1100, 23), Blocks{}, Blocks{}}, 0, true,
         {"Too many bad blocks in DUT2 (Zone 1: 23 blks)"}, {0x2}},
        {{Range(10, 23), Range(1100, 22), Blocks{}, Range(1024, 30)}, 1, false,
         {"Too many bad blocks in DUT1 (Zone 0: 23 blks)", "Too many bad blocks in DUT4 (Zone 1: 30 blks)"},
         {0x1, 0x8}},
        // Both zones of a socket fail: the first is named.
        {{Blocks{}, Blocks{}, [] { Blocks b = Range(30, 23); for (u32 x : Range(1030, 23)) b.push_back(x); return b; }(),
          Blocks{}},
         0, true, {"Too many bad blocks in DUT3 (Zone 0: 23 blks)"}, {0x4}},
        // The base check comes first and ends the judgement when it fails.
        {{Blocks{}, [] { Blocks b{0}; for (u32 x : Range(1100, 23)) b.push_back(x); return b; }(), Blocks{}, Blocks{}},
         0, true, {"Block 0 is bad on Skt3"}, {0x2}},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const ZoneCheckCase& c = cases[i];
        SCOPED_TRACE(i);
        auto mgr = Scheme(21, Params(2048, 4096, 60));
        ASSERT_NE(mgr, nullptr);
        Host().SocketFailAnswerSet(c.answer);
        EXPECT_EQ(Devices(*mgr, c.bad), c.result);
        EXPECT_EQ(Lines(), c.lines);
        EXPECT_EQ(FailedMasks(), c.failed);
    }
    // Scheme 54 has no check of its own.
    auto mgr = Scheme(54, Params(2048, 4096, 60));
    ASSERT_NE(mgr, nullptr);
    EXPECT_FALSE(Devices(*mgr, Range(1100, 40)));
    EXPECT_TRUE(Lines().empty());
}

TEST_F(BBSkipSchemes, ZoneGeometryAndMarkerOffset)
{
    for (u32 scheme : {21u, 54u}) {
        SCOPED_TRACE(scheme);
        EXPECT_EQ(Scheme(scheme, Params(1023, 1023, 8)), nullptr);
        EXPECT_EQ(Host().Errors().back().code, 553u);
        EXPECT_EQ(LastMessage(), "Device does not contain the correct number of blocks for this method");
        EXPECT_NE(Scheme(scheme, Params(1024, 1024, 8)), nullptr);
    }
    Host().OptionSet("Bad Block Marker Offset", 1);
    auto big = Scheme(21, Geometry(Params(2048, 2048, 8), 64, 2048, 64));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->GetBadBlockMarkOffset(), 53u);
    EXPECT_EQ(Scheme(21, Geometry(Params(2048, 2048, 8), 64, 1024, 32), false), nullptr);
    EXPECT_EQ(LastMessage(), "Invalid setting for \"BB Marker Offset\"");
    auto second = Scheme(54, Geometry(Params(2048, 2048, 8), 64, 1024, 32));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetBadBlockMarkOffset(), 0u);
}

// ---- EFS schemes 9, 56 and 43 --------------------------------------------------------------------

class BBSkipEFS : public BBSkipSchemes
{
protected:
    // 64 blocks, at most 16 bad: boot/code 10 blocks, image EFS start 16, device EFS start
    // 20 (padding 10); 48 image blocks are programmed.
    BBSchemePtr<BadBlockMgr> EFS(u32 scheme, u32 boot = 10, u32 image = 16, u32 device = 20)
    {
        Host().OptionSet("EFS: Boot/Code Partition Size", static_cast<s32>(boot));
        Host().OptionSet("EFS: Image Start block", static_cast<s32>(image));
        Host().OptionSet("EFS: Device Start block", static_cast<s32>(device));
        return Scheme(scheme, Params(64, 64, 16));
    }
};

struct EFSMapCase {
    u32 scheme;
    Blocks bad;                        // socket index 1
    std::vector<std::pair<u32, u32>> placed; // image block -> device block on socket index 1
};

TEST_F(BBSkipEFS, Translation)
{
    const EFSMapCase cases[] = {
        {9, {}, {{0, 0}, {9, 9}, {10, kNone}, {15, kNone}, {16, 20}, {47, 51}}},
        {56, {}, {{9, 9}, {12, kNone}, {16, 20}}},
        {43, {}, {{9, 9}, {10, 10}, {15, 15}, {16, 20}}},
        {9, {3, 21}, {{2, 2}, {3, 4}, {9, 10}, {16, 20}, {17, 22}}},
        {43, {3, 21}, {{3, 4}, {10, 11}, {15, 16}, {16, 20}, {17, 22}}},
        // The device EFS start may be bad for these two.
        {56, {20}, {{15, kNone}, {16, 21}}},
        {43, {20}, {{15, 15}, {16, 21}}},
    };
    for (const EFSMapCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << " bad " << c.bad.size());
        auto mgr = EFS(c.scheme);
        ASSERT_NE(mgr, nullptr);
        EXPECT_EQ(mgr->NumBlocksProgGet(), 48u);
        EXPECT_FALSE(Devices(*mgr, c.bad));
        EXPECT_TRUE(Lines().empty());
        for (const auto& p : c.placed) {
            const Out out = Translate(*mgr, p.first);
            EXPECT_EQ(out[1], p.second) << "image block " << p.first;
        }
    }
    EXPECT_TRUE(Host().Errors().empty());
}

// The padding image blocks are out of the programming selection.
TEST_F(BBSkipEFS, PaddingDeselected)
{
    for (u32 scheme : {9u, 56u, 43u}) {
        SCOPED_TRACE(scheme);
        auto mgr = EFS(scheme);
        ASSERT_NE(mgr, nullptr);
        EXPECT_FALSE(Host().SectorSelPending());
        for (u32 b = 0; b < 64; ++b)
            EXPECT_EQ(Host().SectorSelGet(1, b), (b >= 10 && b < 16) ? 0 : 1) << b;
    }
}

// Scheme 43's padding blocks that the boot/code bad blocks push to the device EFS start
// are taken out of the erase selection and not mapped; the EFS image keeps its device
// start.
TEST_F(BBSkipEFS, SkipPaddingStopsAtTheDeviceStart)
{
    auto mgr = EFS(43, 10, 20, 20);
    ASSERT_NE(mgr, nullptr);
    EXPECT_FALSE(Devices(*mgr, {Blocks{}, Blocks{2, 5}, Blocks{}, Blocks{}}));
    const u32 expected[] = {0, 1, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, kNone, kNone, 20, 21};
    for (u32 k = 0; k < sizeof expected / sizeof expected[0]; ++k)
        EXPECT_EQ(Translate(*mgr, k)[1], expected[k]) << k;
    EXPECT_EQ(Translate(*mgr, 18)[0], 18u);
    EXPECT_FALSE(Host().SectorSelPending());
    for (u32 b = 16; b < 22; ++b)
        EXPECT_EQ(Host().SectorSelGet(0, b), (b == 18 || b == 19) ? 0 : 1) << b;
}

struct EFSCheckCase {
    u32 scheme;
    Blocks bad; // socket index 1 (host socket 3)
    std::string line;
};

TEST_F(BBSkipEFS, SocketChecks)
{
    const std::string padding =
        "There are too many bad blocks before the FS start on the device need:10 blocks of padding on DUT3 ";
    const EFSCheckCase cases[] = {
        {9, Range(10, 10), ""},
        {9, Range(9, 11), padding},
        {9, Range(11, 10), "Device FS Start block is bad on DUT 3."},
        {9, {20}, "Device FS Start block is bad on DUT 3."},
        {9, Range(30, 17), "Found too many bad blocks: 17, on DUT3, max allowed is 16 "},
        {56, {20}, ""},
        {56, Range(30, 11), "Reserved block array too small, need:11 blocks on DUT3 "},
        {56, Range(30, 10), ""},
        {56, Range(11, 10), ""},
        {43, {20}, ""},
        {43, Range(9, 11), padding},
        {43, Range(11, 11), ""}, // block 21 lies above the device EFS start
        {43, Range(10, 11), padding}, // block 20, the device EFS start itself, counts
        {43, Range(30, 17), "Found too many bad blocks: 17, on DUT3, max allowed is 16 "},
        {43, Range(30, 16), ""},
    };
    for (const EFSCheckCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << " " << c.line);
        auto mgr = EFS(c.scheme);
        ASSERT_NE(mgr, nullptr);
        EXPECT_EQ(Devices(*mgr, c.bad), !c.line.empty());
        EXPECT_EQ(Text(), c.line);
        EXPECT_EQ(FailedMasks(), c.line.empty() ? std::vector<u8>{} : std::vector<u8>{0x2});
    }
}

// Defaults: boot/code 900, image and device EFS start 1023, padding 123.
TEST_F(BBSkipEFS, Defaults)
{
    auto mgr = Scheme(9, Params(2048, 2048, 200));
    ASSERT_NE(mgr, nullptr);
    EXPECT_FALSE(Devices(*mgr, Range(1, 123)));
    EXPECT_EQ(Translate(*mgr, 1023), (Out{1023, 1023, 1023, 1023}));
    EXPECT_EQ(Translate(*mgr, 899), (Out{899, 1022, 899, 899}));
    EXPECT_TRUE(Devices(*mgr, Range(1, 124)));
    EXPECT_EQ(Text(), "There are too many bad blocks before the FS start on the device need:123 blocks of padding on "
                      "DUT3 ");
}

// A failed socket keeps no map; the others are mapped when the job goes on.
TEST_F(BBSkipEFS, FailedSocketKeepsNoMap)
{
    auto mgr = EFS(9);
    ASSERT_NE(mgr, nullptr);
    Host().SocketFailAnswerReset(); // the job goes on while sockets remain
    EXPECT_FALSE(Devices(*mgr, {Blocks{3}, Blocks{20}, Blocks{}, Blocks{}}));
    EXPECT_EQ(FailedMasks(), std::vector<u8>{0x2});
    EXPECT_EQ(Translate(*mgr, 16), (Out{20, kNone, 20, 20}));
    EXPECT_EQ(Translate(*mgr, 3), (Out{4, kNone, 3, 3}));
}

// An FS image that does not fit behind the device start on one socket fails that socket.
TEST_F(BBSkipEFS, FSImagePastTheDeviceEnd)
{
    auto mgr = EFS(9, 10, 16, 32); // 32 FS image blocks into device blocks 32 .. 63 exactly
    ASSERT_NE(mgr, nullptr);
    Host().SocketFailAnswerReset();
    EXPECT_FALSE(Devices(*mgr, {Blocks{}, Blocks{40}, Blocks{}, Blocks{}}));
    EXPECT_EQ(Lines(), std::vector<std::string>{"Not enough good blocks for the FS image on DUT3 "});
    EXPECT_EQ(FailedMasks(), std::vector<u8>{0x2});
    EXPECT_EQ(Translate(*mgr, 47), (Out{63, kNone, 63, 63}));
}

struct EFSOptionCase {
    u32 boot, image, device;
    std::string message;
};

TEST_F(BBSkipEFS, RefusedOptions)
{
    const EFSOptionCase cases[] = {
        {10, 21, 20, "Device FS start is less than the Image FS start."},
        {10, 16, 64, "Device FS start block exceeds device size."},
        {10, 16, 0x7FFFFFFF, "Device FS start block exceeds device size."},
        {30, 16, 20, "Boot/Code Partition Size exceeds the Device FS start."},
        {0xFFFFFFFF, 16, 20, "Boot/Code Partition Size exceeds the Device FS start."},
        {20, 20, 20, ""},
    };
    for (const EFSOptionCase& c : cases) {
        SCOPED_TRACE(c.message);
        for (u32 scheme : {9u, 56u, 43u}) {
            auto mgr = EFS(scheme, c.boot, c.image, c.device);
            EXPECT_EQ(mgr == nullptr, !c.message.empty());
            if (!c.message.empty()) {
                EXPECT_EQ(Host().Errors().back().code, 553u);
                EXPECT_EQ(LastMessage(), c.message);
            }
        }
    }
    EXPECT_EQ(Host().MemHeldBlocks(), 0u);
}

// ---- MLC page-skip schemes 98, 138, 176, 186 and 139 -----------------------------------------------

class BBSkipMLC : public BBSkipSchemes
{
protected:
    // 128 pages of 8 + 2 bus words.
    BBSchemePtr<BadBlockMgr> MLC(u32 scheme, u8 bus = 8)
    {
        return Scheme(scheme, Geometry(Params(64, 4, 8), 128, 8, 2, bus));
    }
};

struct MLCPageCase {
    u32 block;
    u32 page;
    bool skipped;
};

TEST_F(BBSkipMLC, FixedPages)
{
    const MLCPageCase mlc[] = {{0, 1, false}, {0, 2, true},   {0, 5, true},   {0, 6, false},
                               {0, 126, true}, {0, 127, true}, {1, 2, false}, {0, 0, false}};
    const MLCPageCase mlc2[] = {{0, 3, false},  {0, 4, true},   {0, 9, true},  {0, 10, false},
                                {0, 126, true}, {0, 127, true}, {1, 4, false}, {0, 125, false}};
    struct Family {
        u32 scheme;
        const MLCPageCase* cases;
        size_t count;
    };
    const Family families[] = {{98, mlc, 8}, {138, mlc2, 8}, {176, mlc2, 8}, {186, mlc2, 8}};
    for (const Family& f : families) {
        auto mgr = MLC(f.scheme);
        ASSERT_NE(mgr, nullptr);
        Window w(*mgr, 4);
        for (DEV_OP_E op : {PROGRAM, VERIFY}) {
            Host().DevOpSet(op);
            for (size_t i = 0; i < f.count; ++i) {
                const MLCPageCase& c = f.cases[i];
                SCOPED_TRACE(testing::Message() << "scheme " << f.scheme << " op " << op << " block "
                                                << c.block << " page " << c.page);
                EXPECT_EQ(Supplied(*mgr, w, c.block, c.page), c.skipped ? nullptr : w.Page(c.block, c.page));
                // Reads take the image page.
                EXPECT_EQ(Read(*mgr, w, c.block, c.page), w.Page(c.block, c.page));
            }
        }
    }
}

TEST_F(BBSkipMLC, SkipPlacement)
{
    for (u32 scheme : {98u, 138u, 139u, 176u, 186u}) {
        SCOPED_TRACE(scheme);
        auto mgr = MLC(scheme);
        ASSERT_NE(mgr, nullptr);
        EXPECT_EQ(mgr->NumBlocksProgGet(), 4u);
        Devices(*mgr, {Blocks{}, Blocks{}, Blocks{1, 2}, Blocks{}});
        EXPECT_EQ(Translate(*mgr, 1), (Out{1, 1, 3, 1}));
        Devices(*mgr, {Blocks{}, Blocks{}, Blocks{}, Range(56, 8)});
        EXPECT_EQ(ErrorOf([&] { Translate(*mgr, 55); }), 0u);
        Host().SocketStateDirect(1, SKT_DISABLE);
        EXPECT_EQ(ErrorOf([&] { Translate(*mgr, 56); }), 40u); // an inactive socket too
        Host().SocketStateDirect(1, SKT_ENABLE);
    }
}

// Scheme 139 leaves a page of all 0xFF bytes (main and spare, on either bus) erased
// while programming; verify and read take it as it is.
TEST_F(BBSkipMLC, BlankPages)
{
    for (u8 bus : {8, 16}) {
        SCOPED_TRACE(static_cast<int>(bus));
        auto mgr = MLC(139, bus);
        ASSERT_NE(mgr, nullptr);
        Window w(*mgr, 4);
        const u32 page = mgr->m_page_sz_bytes;
        std::fill(w.Page(0, 0), w.Page(0, 0) + page, 0xFF);
        std::fill(w.Page(0, 1), w.Page(0, 1) + page, 0xFF);
        w.Page(0, 1)[page - 1] = 0x00;  // the last spare byte
        std::fill(w.Page(2, 5), w.Page(2, 5) + page, 0xFF);
        w.Page(2, 5)[page / 2 + 1] = 0x12; // past the first half of a 16-bit page
        DbgCaptureClear();
        Host().DevOpSet(PROGRAM);
        EXPECT_EQ(Supplied(*mgr, w, 0, 0), nullptr);
        EXPECT_EQ(Supplied(*mgr, w, 0, 1), w.Page(0, 1));
        EXPECT_EQ(Supplied(*mgr, w, 2, 5), w.Page(2, 5));
        EXPECT_EQ(Supplied(*mgr, w, 1, 3), w.Page(1, 3));
        EXPECT_NE(DbgCaptureGet().find("Page Skip on Blk = 0, Page = 0\n"), std::string::npos);
        EXPECT_EQ(DbgCaptureGet().find("Page = 1\n"), std::string::npos);
        for (DEV_OP_E op : {VERIFY, READ, BLANKCHECK}) {
            Host().DevOpSet(op);
            EXPECT_EQ(Supplied(*mgr, w, 0, 0), w.Page(0, 0));
        }
        EXPECT_EQ(Read(*mgr, w, 0, 0), w.Page(0, 0));
    }
}

// ---- reserve-replacement schemes 127 and 169 --------------------------------------------------------

class BBSkipROV : public BBSkipSchemes
{
protected:
    // 1024 blocks of 64 pages of 2048 + 64 words: boot area 512, reserve 32.
    BBSchemePtr<BadBlockMgr> ROV(u32 scheme, u32 dev = 1024)
    {
        return Scheme(scheme, Geometry(Params(dev, dev, 40), 64, 2048, 64));
    }
};

struct ROVGeometryCase {
    u32 pages;
    u32 main;
    u32 dev;
    u32 programmed; // 0: refused
    std::string message;
};

TEST_F(BBSkipROV, GeometryTable)
{
    const ROVGeometryCase cases[] = {
        {32, 512, 1024, 992, ""},
        {64, 2048, 1024, 480, ""},
        {64, 4096, 1024, 240, ""},
        {64, 2048, 512, 480, ""},
        {64, 512, 1024, 0, "Device with these parameters is not found in table"},
        {128, 4096, 1024, 0, "Device with these parameters is not found in table"},
        {64, 2048, 511, 0, "Boot Storage Area exceeds device size."},
    };
    for (const ROVGeometryCase& c : cases) {
        for (u32 scheme : {127u, 169u}) {
            SCOPED_TRACE(testing::Message() << scheme << " " << c.pages << " " << c.main << " " << c.dev);
            auto mgr = Scheme(scheme, Geometry(Params(c.dev, c.dev, 40), c.pages, c.main, 64));
            if (!c.programmed) {
                EXPECT_EQ(mgr, nullptr);
                EXPECT_EQ(Host().Errors().back().code, 40u);
                EXPECT_EQ(LastMessage(), c.message);
                continue;
            }
            ASSERT_NE(mgr, nullptr);
            EXPECT_EQ(mgr->NumBlocksProgGet(), c.programmed);
            EXPECT_EQ(mgr->NumBlocksReadGet(), c.programmed);
        }
    }
}

TEST_F(BBSkipROV, ReplacementFromTheTop)
{
    for (u32 scheme : {127u, 169u}) {
        SCOPED_TRACE(scheme);
        auto mgr = ROV(scheme);
        ASSERT_NE(mgr, nullptr);
        EXPECT_FALSE(Host().SectorSelPending());
        EXPECT_EQ(Host().SectorSelGet(1, 479), 1);
        for (u32 b : {480u, 511u, 512u, 1023u})
            EXPECT_EQ(Host().SectorSelGet(1, b), 0) << b;

        EXPECT_FALSE(Devices(*mgr, {Blocks{}, Blocks{10, 20, 511}, Blocks{479, 480, 481, 600}, Blocks{}}));
        EXPECT_EQ(Translate(*mgr, 10), (Out{10, 510, 10, 10}));
        EXPECT_EQ(Translate(*mgr, 20), (Out{20, 509, 20, 20}));
        EXPECT_EQ(Translate(*mgr, 11), (Out{11, 11, 11, 11}));
        EXPECT_EQ(Translate(*mgr, 479), (Out{479, 479, 511, 479}));
        EXPECT_EQ(ErrorOf([&] { Translate(*mgr, 512); }), 40u);

        // The lowest reserve block is the last replacement.
        Blocks topBad = Range(481, 31);
        topBad.insert(topBad.begin(), 10);
        const size_t errors = Host().Errors().size();
        EXPECT_FALSE(Devices(*mgr, {Blocks{}, topBad, Blocks{}, Blocks{}}));
        EXPECT_TRUE(Lines().empty());
        EXPECT_EQ(Translate(*mgr, 10), (Out{10, 480, 10, 10}));
        EXPECT_EQ(Host().Errors().size(), errors);
    }
}

struct ROVCheckCase {
    u32 scheme;
    s32 allowed; // -1: option not given
    Blocks bad;
    std::string line;
};

TEST_F(BBSkipROV, SocketChecks)
{
    const ROVCheckCase cases[] = {
        {127, -1, Range(600, 32), ""},
        {127, -1, Range(600, 33), "Too many bad blocks in SKT3 (33 bad blks)"},
        {169, -1, Range(600, 33), ""},
        {169, -1, Range(100, 33), "Too many bad blocks in Boot Storage Area of SKT3 (33 bad blks)"},
        {169, -1, Range(490, 33), ""}, // 22 below the boot-area end
        {169, 21, Range(500, 21), ""},
        {169, 21, Range(490, 22), "Too many bad blocks in Boot Storage Area of SKT3 (22 bad blks)"},
    };
    for (const ROVCheckCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scheme << " " << c.line);
        OptionOrClear("# of Allowable Bad Blocks in Boot Area", c.allowed);
        auto mgr = ROV(c.scheme);
        ASSERT_NE(mgr, nullptr);
        EXPECT_EQ(Devices(*mgr, c.bad), !c.line.empty());
        EXPECT_EQ(Lines(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
        EXPECT_EQ(FailedMasks(), c.line.empty() ? std::vector<u8>{} : std::vector<u8>{0x2});
    }
}

// More bad data blocks than good reserve blocks fail that socket alone; the others keep
// their maps and the job goes on.
TEST_F(BBSkipROV, OutOfReplacementsFailsOneSocket)
{
    Host().OptionSet("# of Allowable Bad Blocks in Boot Area", 40);
    auto mgr = ROV(169);
    ASSERT_NE(mgr, nullptr);
    Host().SocketFailAnswerReset();
    EXPECT_FALSE(Devices(*mgr, {Blocks{7}, Range(100, 33), Blocks{}, Blocks{}}));
    EXPECT_EQ(Lines(), std::vector<std::string>{"Too many bad blocks in Device"});
    EXPECT_EQ(FailedMasks(), std::vector<u8>{0x2});
    EXPECT_TRUE(Host().Errors().empty());
    EXPECT_EQ(Translate(*mgr, 7), (Out{511, kNone, 7, 7}));

    // A socket the scheme's own check failed is not failed twice.
    Host().OptionClear("# of Allowable Bad Blocks in Boot Area");
    auto rov = ROV(127);
    ASSERT_NE(rov, nullptr);
    Host().SocketStateDirect(3, SKT_ENABLE);
    EXPECT_FALSE(Devices(*rov, {Blocks{}, Range(100, 33), Blocks{}, Blocks{}}));
    EXPECT_EQ(Lines(), std::vector<std::string>{"Too many bad blocks in SKT3 (33 bad blks)"});
    EXPECT_EQ(FailedMasks(), std::vector<u8>{0x2});
}

// ---- navigation schemes 23 and 150 ------------------------------------------------------------------

TEST_F(BBSkipSchemes, NavigationPlacement)
{
    for (u32 scheme : {23u, 150u}) {
        SCOPED_TRACE(scheme);
        auto mgr = Scheme(scheme, Geometry(Params(64, 64, 8), 64, 2048, 64));
        ASSERT_NE(mgr, nullptr);
        EXPECT_EQ(mgr->NumBlocksProgGet(), 56u);
        EXPECT_FALSE(Devices(*mgr, {Blocks{}, Blocks{}, Blocks{}, Blocks{1, 2, 4}}));
        const u32 placed[] = {0, 3, 5, 6};
        for (u32 n = 0; n < 4; ++n)
            EXPECT_EQ(Translate(*mgr, n), (Out{n, n, n, placed[n]})) << n;
        Window w(*mgr, 2);
        EXPECT_EQ(Supplied(*mgr, w, 1, 3), w.Page(1, 3));
    }
}

TEST_F(BBSkipSchemes, CorvessanMarkDescriptor)
{
    auto bare = Scheme(150, Params(), false);
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->HasSpecialBBmark());
    EXPECT_EQ(bare->GetSpecialBBmark(), nullptr);
    bare.reset();

    auto mgr = Scheme(150, Geometry(Params(64, 64, 8), 64, 2048, 64));
    ASSERT_NE(mgr, nullptr);
    const u16* codes = mgr->GetSpecialBBmark();
    ASSERT_NE(codes, nullptr);
    for (u32 i = 0; i < 64; ++i)
        EXPECT_EQ(codes[i], i == 5 ? 3 : i == 63 ? 15 : 0) << i;
    mgr->Initialize(); // kept
    EXPECT_EQ(mgr->GetSpecialBBmark(), codes);
    mgr.reset();
    EXPECT_EQ(Host().MemHeldBlocks(), 0u);

    // 16-bit devices: refused by 150, taken by 23.
    EXPECT_EQ(Scheme(150, Geometry(Params(), 64, 1024, 32, 16)), nullptr);
    EXPECT_EQ(Host().Errors().back().code, 553u);
    EXPECT_EQ(LastMessage(), "device data width specified niether 16 nor 8!?");
    EXPECT_NE(Scheme(23, Geometry(Params(), 64, 1024, 32, 16)), nullptr);
    EXPECT_EQ(Host().MemHeldBlocks(), 0u);
}

// ---- Quill scheme 93 ----------------------------------------------------------------------------------

class BBSkipQuill : public BBSkipSchemes
{
protected:
    // 1024 blocks, at most 40 bad; boot-code reserve 10 below the tokens at 100, tokens
    // reserve 5 below the OS image at 200.
    BBSchemePtr<BadBlockMgr> Quill(s32 bcp = 10, s32 tp = 5, s32 tpbs = 100, s32 opbs = 200)
    {
        Host().OptionSet("KVP: BootCode Parition MaxBB", bcp);
        Host().OptionSet("KVP: Tokens Parition MaxBB", tp);
        Host().OptionSet("KVP: Tokens Parition Physical Block starts", tpbs);
        Host().OptionSet("KVP: OS Image Parition Physical Block starts", opbs);
        return Scheme(93, Params(1024, 1024, 40));
    }
};

TEST_F(BBSkipQuill, Placement)
{
    auto mgr = Quill();
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(mgr->NumBlocksProgGet(), 999u); // 1024 + 10 + 5 - 40
    EXPECT_FALSE(Host().SectorSelPending());
    for (u32 b = 85; b < 205; ++b)
        EXPECT_EQ(Host().SectorSelGet(1, b), (b >= 90 && b < 100) || (b >= 195 && b < 200) ? 0 : 1) << b;

    EXPECT_FALSE(Devices(*mgr, {Blocks{1023}, Blocks{3, 50, 100, 150}, Blocks{1022}, Blocks{}}));
    EXPECT_EQ(Translate(*mgr, 5), (Out{5, 6, 5, 5}));
    EXPECT_EQ(Translate(*mgr, 89), (Out{89, 91, 89, 89}));
    // Reserve blocks: the highest block good on every socket.
    EXPECT_EQ(Translate(*mgr, 90), (Out{1021, 1021, 1021, 1021}));
    EXPECT_EQ(Translate(*mgr, 197), (Out{1021, 1021, 1021, 1021}));
    // Each partition from its own physical start.
    EXPECT_EQ(Translate(*mgr, 100), (Out{100, 101, 100, 100}));
    EXPECT_EQ(Translate(*mgr, 194), (Out{194, 196, 194, 194}));
    EXPECT_EQ(Translate(*mgr, 200), (Out{200, 200, 200, 200}));
    // Past the device end on any socket, active or not.
    EXPECT_EQ(Translate(*mgr, 1022), (Out{1022, 1022, 1023, 1022}));
    EXPECT_EQ(ErrorOf([&] { Translate(*mgr, 1023); }), 40u);
    Devices(*mgr, {Blocks{}, Blocks{}, Blocks{}, Blocks{1000}});
    EXPECT_EQ(ErrorOf([&] { Translate(*mgr, 1022); }), 0u);
    Host().SocketStateDirect(1, SKT_DISABLE); // socket index 3
    EXPECT_EQ(ErrorOf([&] { Translate(*mgr, 1023); }), 40u);
}

TEST_F(BBSkipQuill, ReserveWithoutRoom)
{
    auto mgr = Quill(30, 20, 100, 200); // 1024 + 50 - 40: every block is programmed
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(mgr->NumBlocksProgGet(), 1024u);
    Out out{};
    EXPECT_EQ(Raised([&] { mgr->BlockNumTranslate(80, out.data()); }),
              (std::pair<u32, std::string>{553, "Too many BadBlocks ERROR: Please use another chip to load!"}));
}

struct QuillCheckCase {
    Blocks bad; // socket index 1: reported as DUT1 in the partition lines
    std::string line;
};

TEST_F(BBSkipQuill, SocketChecks)
{
    const QuillCheckCase cases[] = {
        {Range(91, 10), ""},
        {Range(90, 11), "There are too many bad blocks#11 in bootcode partition on DUT1 "},
        {Range(91, 11), ""}, // block 101 belongs to the tokens partition
        {Range(196, 5), ""},
        {Range(195, 6), "There are too many bad blocks#5 in tokens partition on DUT1 "},
        {Range(196, 6), ""}, // block 201 belongs to the OS image
        {Range(201, 30), ""},
        {{0}, "Block 0 is bad on Skt3"},
    };
    for (const QuillCheckCase& c : cases) {
        SCOPED_TRACE(c.line);
        auto mgr = Quill();
        ASSERT_NE(mgr, nullptr);
        EXPECT_EQ(Devices(*mgr, c.bad), !c.line.empty());
        EXPECT_EQ(Lines(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
        EXPECT_EQ(FailedMasks(), c.line.empty() ? std::vector<u8>{} : std::vector<u8>{0x2});
    }
}

struct QuillOptionCase {
    s32 bcp, tp, tpbs, opbs;
    std::string missing; // option left out
    std::string message;
};

TEST_F(BBSkipQuill, RefusedOptions)
{
    const QuillOptionCase cases[] = {
        {10, 5, 5, 200, "", "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock"},
        {10, 100, 100, 200, "", "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock"},
        {10, 5, 100, 100, "", "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock"},
        {10, 5, 100, 50, "", "ERROR: m_dwTokensPhyStartBlock>m_dwOSImagePhyStartBlock"},
        {10, 5, 100, 1024, "", "ERROR: m_dwOSImagePhyStartBlock>=m_dev_blocks"},
        {10, 5, 100, -1, "", "ERROR: m_dwOSImagePhyStartBlock>=m_dev_blocks"},
        {10, 5, 100, 1023, "", ""},
        {10, 5, 100, 200, "KVP: BootCode Parition MaxBB", "Missed Special Feature 'KVP: BootCode Parition MaxBB'"},
        {10, 5, 100, 200, "KVP: Tokens Parition MaxBB", "Missed Special Feature 'KVP: Tokens Parition MaxBB'"},
        {10, 5, 100, 200, "KVP: Tokens Parition Physical Block starts",
         "Missed KVP: Tokens Parition Physical Block starts'"},
        {10, 5, 100, 200, "KVP: OS Image Parition Physical Block starts",
         "Missed KVP: OS Image Parition Physical Block starts'"},
    };
    for (const QuillOptionCase& c : cases) {
        SCOPED_TRACE(c.message);
        Host().OptionSet("KVP: BootCode Parition MaxBB", c.bcp);
        Host().OptionSet("KVP: Tokens Parition MaxBB", c.tp);
        Host().OptionSet("KVP: Tokens Parition Physical Block starts", c.tpbs);
        Host().OptionSet("KVP: OS Image Parition Physical Block starts", c.opbs);
        if (!c.missing.empty())
            Host().OptionClear(c.missing);
        const u32 commits = Host().SectorCommits();
        auto mgr = Scheme(93, Params(1024, 1024, 40));
        EXPECT_EQ(mgr == nullptr, !c.message.empty());
        if (!c.message.empty()) {
            EXPECT_EQ(Host().Errors().back().code, 553u);
            EXPECT_EQ(LastMessage(), c.message);
            EXPECT_EQ(Host().SectorCommits(), commits); // nothing deselected
        }
    }
}

// ---- read-back scheme 140 -------------------------------------------------------------------------------

class BBSkipReadBack : public BBSkipSchemes
{
protected:
    BBSchemePtr<BadBlockMgr> ReadBack(u32 spare = 2) { return Scheme(140, Geometry(Params(64, 64, 8), 4, 8, spare)); }
    // Event-log text posted since `from`, the pieces joined.
    std::string LogSince(size_t from) const
    {
        std::string text;
        for (size_t i = from; i < Host().EventLog().size(); ++i)
            text += Host().EventLog()[i];
        return text;
    }
};

struct ReadBackCase {
    s32 move, from, total; // -1: option not given
    u32 read;              // NumBlocksReadGet
    u32 image, device;     // an image block and the device block it reads
    std::vector<u32> none; // image blocks without data
    std::string window;    // the event-log line that names the window
};

TEST_F(BBSkipReadBack, Window)
{
    const ReadBackCase cases[] = {
        {-1, -1, -1, 64, 7, 7, {}, "#0th ~ #63th blocks of the chip will located at the same location of the image file."},
        {1, 10, 20, 20, 0, 10, {20}, "#10th ~ #29th blocks of the chip will located from 0th ~ #19th blocks of the image file."},
        {0, 10, 20, 64, 10, 10, {5, 9, 30, 63}, "#10th ~ #29th blocks of the chip will located at the same location of the image file."},
        {0, 70, -1, 64, 0, 0, {}, "#0th ~ #63th blocks of the chip will located at the same location of the image file."},
        {0, 10, 60, 64, 63, 63, {9}, "#10th ~ #63th blocks of the chip will located at the same location of the image file."},
        {1, 10, 60, 54, 53, 63, {54}, "#10th ~ #63th blocks of the chip will located from 0th ~ #53th blocks of the image file."},
        // A moved window without a total ends at the device end.
        {1, 10, -1, 54, 53, 63, {54}, "#10th ~ #63th blocks of the chip will located from 0th ~ #53th blocks of the image file."},
        {1, 64, 5, 5, 4, 4, {5}, "#0th ~ #4th blocks of the chip will located from 0th ~ #4th blocks of the image file."},
        {0, 10, 0x7FFFFFFF, 64, 63, 63, {9}, "#10th ~ #63th blocks of the chip will located at the same location of the image file."},
    };
    for (const ReadBackCase& c : cases) {
        SCOPED_TRACE(c.window);
        const char* names[] = {"BBM RB: Move Read Blocks", "BBM RB: Read Chip Blocks From", "BBM RB: Total Read Blocks"};
        const s32 values[] = {c.move, c.from, c.total};
        for (int i = 0; i < 3; ++i)
            OptionOrClear(names[i], values[i]);
        const size_t log = Host().EventLog().size();
        auto mgr = ReadBack();
        ASSERT_NE(mgr, nullptr);
        EXPECT_NE(LogSince(log).find(c.window), std::string::npos) << LogSince(log);
        EXPECT_EQ(mgr->NumBlocksReadGet(), c.read);
        EXPECT_EQ(mgr->NumBlocksProgGet(), c.read);
        EXPECT_EQ(Translate(*mgr, c.image), (Out{c.device, c.device, c.device, c.device}));
        Window w(*mgr, 64);
        EXPECT_EQ(Read(*mgr, w, c.image, 1), w.Page(c.image, 1));
        EXPECT_EQ(Supplied(*mgr, w, c.image, 1), w.Page(c.image, 1));
        for (u32 n : c.none) {
            EXPECT_EQ(Read(*mgr, w, n, 0), nullptr) << n;
            EXPECT_EQ(Supplied(*mgr, w, n, 3), nullptr) << n;
        }
        EXPECT_TRUE(Host().EventLogTooLong().empty());
    }
}

// An image block bad on any socket gives no data to any socket, unless the job reads bad
// blocks too; a moved window checks the image block too, not the device block it reads.
TEST_F(BBSkipReadBack, BadBlocks)
{
    auto mgr = ReadBack();
    ASSERT_NE(mgr, nullptr);
    Window w(*mgr, 64);
    Host().SocketFailAnswerSet(0);
    EXPECT_FALSE(Devices(*mgr, {Blocks{}, Blocks{}, Blocks{0, 12}, Blocks{}})); // no checks at all
    EXPECT_TRUE(FailedMasks().empty());
    DbgCaptureClear();
    EXPECT_EQ(Supplied(*mgr, w, 12, 0), nullptr);
    EXPECT_EQ(Read(*mgr, w, 12, 2), nullptr);
    EXPECT_EQ(Read(*mgr, w, 13, 0), w.Page(13, 0));
    EXPECT_EQ(Translate(*mgr, 12), (Out{12, 12, 12, 12}));
    EXPECT_NE(DbgCaptureGet().find("PageDataGetRead Bad block at dut #2, block #12\n"), std::string::npos);
    EXPECT_NE(DbgCaptureGet().find("BlockNumTranslate Bad block at dut #2, block #12\n"), std::string::npos);

    Host().OptionSet("BBM RB: Read Bad Blocks", 1);
    auto all = ReadBack();
    ASSERT_NE(all, nullptr);
    Devices(*all, {Blocks{}, Blocks{}, Blocks{12}, Blocks{}});
    EXPECT_EQ(Read(*all, w, 12, 2), w.Page(12, 2));
    Host().OptionClear("BBM RB: Read Bad Blocks");

    Host().OptionSet("BBM RB: Move Read Blocks", 1);
    Host().OptionSet("BBM RB: Read Chip Blocks From", 10);
    Host().OptionSet("BBM RB: Total Read Blocks", 20);
    auto moved = ReadBack();
    ASSERT_NE(moved, nullptr);
    Devices(*moved, {Blocks{5}, Blocks{}, Blocks{}, Blocks{17}});
    EXPECT_EQ(Read(*moved, w, 5, 0), nullptr);      // image block 5 is bad
    EXPECT_EQ(Read(*moved, w, 7, 0), w.Page(7, 0)); // device block 17 is bad, image block 7 good
    EXPECT_EQ(Read(*moved, w, 17, 1), nullptr);
}

// A moved window: blocks past the total give no data, and no translation passes the
// device end.
TEST_F(BBSkipReadBack, MovedWindowEnds)
{
    Host().OptionSet("BBM RB: Move Read Blocks", 1);
    Host().OptionSet("BBM RB: Read Chip Blocks From", 10);
    auto mgr = ReadBack();
    ASSERT_NE(mgr, nullptr);
    ASSERT_EQ(mgr->NumBlocksReadGet(), 54u);
    Window w(*mgr, 64);
    const size_t errors = Host().Errors().size();
    for (u32 block : {54u, 55u, 60u, 63u})
        EXPECT_EQ(Read(*mgr, w, block, 0), nullptr) << block;
    EXPECT_EQ(Supplied(*mgr, w, 60, 2), nullptr);
    EXPECT_EQ(Host().Errors().size(), errors);
    EXPECT_EQ(Translate(*mgr, 53), (Out{63, 63, 63, 63}));
    EXPECT_EQ(Translate(*mgr, 54), (Out{kBBNoBlock, kBBNoBlock, kBBNoBlock, kBBNoBlock}));
    EXPECT_EQ(Translate(*mgr, 60), (Out{kBBNoBlock, kBBNoBlock, kBBNoBlock, kBBNoBlock}));
}

struct MarkCase {
    s32 style;    // -1: not given
    s32 location; // -1: not given
    std::string message;
};

TEST_F(BBSkipReadBack, MarkDescriptor)
{
    const MarkCase cases[] = {
        {3, 5, ""}, {-1, 5, ""}, {0, -1, ""}, {3, 64, "'BBM RB: BB Mark Location' has bad value"},
        {3, -1, "'BBM RB: BB Mark Location' missed"}, {6, 63, ""},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.style << " " << c.location);
        OptionOrClear("BBM RB: BB Mark Style", c.style);
        OptionOrClear("BBM RB: BB Mark Location", c.location);
        const size_t log = Host().EventLog().size();
        auto mgr = ReadBack(64);
        if (!c.message.empty()) {
            EXPECT_EQ(mgr, nullptr);
            EXPECT_EQ(Host().Errors().back().code, 553u);
            EXPECT_EQ(LastMessage(), c.message);
            continue;
        }
        ASSERT_NE(mgr, nullptr);
        const bool marked = c.style > 0;
        EXPECT_EQ(mgr->HasSpecialBBmark(), marked);
        if (!marked)
            continue;
        const u16* codes = mgr->GetSpecialBBmark();
        ASSERT_NE(codes, nullptr);
        for (s32 i = 0; i <= 64; ++i)
            EXPECT_EQ(codes[i], i < c.location ? 0 : i == c.location ? c.style : 15) << i;
        char line[80];
        std::snprintf(line, sizeof line, "BB mark located at #%dth of spare area, style is 0x%X", c.location,
                      static_cast<unsigned>(c.style));
        EXPECT_NE(LogSince(log).find(line), std::string::npos);
    }
    EXPECT_EQ(Host().MemHeldBlocks(), 0u);
}

// ---- Galdren scheme 203 -----------------------------------------------------------------------------------

struct GaldrenCase {
    Blocks bad; // socket index 1 (host socket 3)
    std::vector<std::pair<u32, u32>> placed;
    std::string line;
};

// 64 blocks, at most 8 bad: the file-system partition holds 48 blocks by default.
TEST_F(BBSkipSchemes, GaldrenPlacement)
{
    const GaldrenCase cases[] = {
        {{}, {{0, 0}, {3, 3}, {4, 8}, {5, 9}, {51, 55}}, ""},
        {{1, 2}, {{0, 0}, {1, 3}, {2, 4}, {3, 5}, {4, 8}}, ""},
        {{1, 2, 3, 4}, {{3, 7}, {4, 8}}, ""},
        {{9, 10}, {{4, 8}, {5, 11}, {51, 57}}, ""},
        {{1, 2, 3, 4, 5}, {{4, 8}}, "Not enough blocks in partition 0 on skt 3 "},
    };
    for (const GaldrenCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bad.size() << " " << c.line);
        auto mgr = Scheme(203, Params(64, 64, 8));
        ASSERT_NE(mgr, nullptr);
        EXPECT_EQ(mgr->NumBlocksProgGet(), 64u);
        // A partition failure fails the socket but leaves the result as the base check's.
        EXPECT_FALSE(Devices(*mgr, c.bad));
        EXPECT_EQ(Lines(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
        EXPECT_EQ(FailedMasks(), c.line.empty() ? std::vector<u8>{} : std::vector<u8>{0x2});
        for (const auto& p : c.placed)
            EXPECT_EQ(Translate(*mgr, p.first)[1], p.second) << p.first;
        EXPECT_EQ(Translate(*mgr, 4)[0], 8u);
    }
    // The base check's failure ends the judgement.
    auto mgr = Scheme(203, Params(64, 64, 8));
    ASSERT_NE(mgr, nullptr);
    EXPECT_TRUE(Devices(*mgr, Blocks{0}));
    EXPECT_EQ(Lines(), std::vector<std::string>{"Block 0 is bad on Skt3"});
}

struct GaldrenLengthCase {
    s32 length; // -1: option not given
    u32 selected; // image blocks selected from 0; 0: refused
    u32 allowed;  // bad blocks the file-system partition takes
    u32 image = 2048; // image blocks
};

TEST_F(BBSkipSchemes, GaldrenLength)
{
    const GaldrenLengthCase cases[] = {
        {-1, 2004, 40}, {2000, 2004, 40}, {2030, 2034, 10}, {2040, 2044, 0},
        {2041, 0, 0},   {-2, 0, 0},
        // Exactly 20 spare blocks keep the maximum (a short image, so that 40 bad blocks
        // still leave room for it); 19 are the allowance.
        {2020, 2024, 40, 1000}, {2021, 2025, 19},
    };
    for (const GaldrenLengthCase& c : cases) {
        SCOPED_TRACE(c.length);
        if (c.length == -1)
            Host().OptionClear("Galdren FileSystem Partition Length");
        else
            Host().OptionSet("Galdren FileSystem Partition Length", c.length);
        auto mgr = Scheme(203, Params(2048, c.image, 40));
        if (!c.selected) {
            EXPECT_EQ(mgr, nullptr);
            EXPECT_EQ(Host().Errors().back().code, 553u);
            EXPECT_EQ(LastMessage(), "Galdren FileSystem Partition Length exceeds device size.");
            continue;
        }
        ASSERT_NE(mgr, nullptr);
        EXPECT_FALSE(Host().SectorSelPending());
        EXPECT_EQ(Host().SectorSelGet(1, c.selected - 1), 1);
        EXPECT_EQ(Host().SectorSelGet(1, c.selected), 0);
        EXPECT_EQ(Host().SectorSelGet(1, 2047), 0);
        Devices(*mgr, Range(100, c.allowed));
        EXPECT_TRUE(FailedMasks().empty());
        if (c.allowed < 40) {
            Devices(*mgr, Range(100, c.allowed + 1));
            EXPECT_EQ(Lines(), std::vector<std::string>{"Not enough blocks in partition 1 on skt 3 "});
        }
    }
}

// With 20 or more spare blocks the allowance is the device's maximum; a socket whose
// selected blocks would then pass the device end fails.
TEST_F(BBSkipSchemes, GaldrenSelectedBlocksPastTheDeviceEnd)
{
    Host().OptionSet("Galdren FileSystem Partition Length", 2010); // 30 spare blocks
    auto mgr = Scheme(203, Params(2048, 2048, 40));
    ASSERT_NE(mgr, nullptr);
    Host().SocketFailAnswerReset();
    EXPECT_FALSE(Devices(*mgr, {Blocks{}, Range(100, 30), Range(100, 31), Blocks{}}));
    EXPECT_EQ(Lines(), std::vector<std::string>{"Not enough blocks in partition 1 on skt 2 "});
    EXPECT_EQ(FailedMasks(), std::vector<u8>{0x4});
    EXPECT_EQ(Translate(*mgr, 2013), (Out{2017, 2047, kNone, 2017}));
}

TEST_F(BBSkipSchemes, GaldrenSixteenBitWarning)
{
    const size_t log = Host().EventLog().size();
    auto mgr = Scheme(203, Geometry(Params(64, 64, 8), 4, 8, 2, 16));
    ASSERT_NE(mgr, nullptr);
    std::string text;
    for (size_t i = log; i < Host().EventLog().size(); ++i)
        text += Host().EventLog()[i];
    EXPECT_NE(text.find("Warning: Mixed style for 16bit device has not been implemented yet. Only support "
                        "remapping function under 16bit mode."),
              std::string::npos);
    EXPECT_TRUE(Host().EventLogTooLong().empty());
}

} // namespace
