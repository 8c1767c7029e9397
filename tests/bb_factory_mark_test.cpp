// Factory-bad blocks marked only where each device's datasheet puts the mark, on a
// large-page 8-bit, a small-page 8-bit and a large-page 16-bit device: every scheme that
// looks for marks of its own (special mark lists, marker offsets, page checks) still
// finds them, and no socket programs or erases a factory-bad block.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "job_fixture.h"

namespace {

constexpr u32 kBlocks = 64;
constexpr u32 kPages = 4;
constexpr u32 kImageBlocks = 48;

struct MarkDevice {
    const char* name;
    u32 mainWords, spareWords, busWidth;
};
const MarkDevice kX8Large = {"x8 2048+64", 2048, 64, 8};
const MarkDevice kX8Small = {"x8 512+16", 512, 16, 8};
const MarkDevice kX16Large = {"x16 1024+32 words", 1024, 32, 16};
const MarkDevice kDevices[] = {kX8Large, kX8Small, kX16Large};

// The device as a job file's "device" describes it: the job builds its records and its
// simulated devices, with the factory mark where the device's datasheet puts it (spare
// word 0 of pages 0 and 1; spare byte 5 on an 8-bit device with 512-byte pages).
SimJobDevice DatasheetDevice(const MarkDevice& g, u32 blocks, u32 pages)
{
    SimJobDevice d;
    d.blocks = blocks;
    d.pagesPerBlock = pages;
    d.mainBytes = g.mainWords * g.busWidth / 8;
    d.spareBytes = g.spareWords * g.busWidth / 8;
    d.busWidth = g.busWidth;
    d.maxBadBlocks = blocks / 8;
    return d;
}

// A scheme with the options that make it look for marks of its own.
struct SchemeCase {
    const char* name;
    u32 number;
    const char* partitionPrefix; // null: no partition options
    std::vector<std::pair<const char*, s32>> options;
    bool x16; // the scheme takes 16-bit devices
    // The scheme reads its mark in main word 0 of pages 0 and 1: the image leaves it erased.
    bool mainMark = false;
    // A read-back scheme: image block b in device block b, left out on every socket where
    // one socket has it bad; no blank check (it reads the bad blocks too).
    bool inPlace = false;
};

const SchemeCase kSchemes[] = {
    {"QMP", 26, "QMP Partition", {}, true},
    {"Delvrin_MPF_V21", 167, "QMP Partition", {}, true},
    {"Delvrin_MPF_V3", 256, "QMP Partition", {}, true},
    {"Delvrin_MPF_V4", 292, "QMP Partition", {}, true},
    {"Delvrin_MPF_V41", 294, "QMP Partition", {}, true},
    {"MP_with_MX6BCH_ECC", 296, "QMP Partition", {}, true},
    {"MP_AM3354_BCH8_UBI", 330, "QMP Partition", {}, true},
    {"QMP_special_mark", 26, "QMP Partition", {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 3}}, true},
    {"QMP_BRCM_ECC", 231, "QMP Partition", {}, true},
    {"QMP_spBBM", 219, "QMP Partition", {}, true},
    {"QMP_spBBM_page_check", 219, "QMP Partition", {{"bad block detection", 1}}, true, true},
    {"Generic_MPF", 116, "QMP Partition", {}, true},
    {"X_Loader_Skip", 114, "QMP Partition", {}, true},
    {"NFC_MPF", 129, "QMP Partition", {}, true},
    {"Infinion_MPF", 136, "IMP Partition", {}, true},
    {"Skip_MPF_MLC", 153, "QMP Partition", {}, true},
    {"Marvell", 105, "QMP Partition", {}, true},
    {"Marvell_MPF", 283, "MMP Partition", {}, true},
    {"Corvessan_Nav_Skip", 150, nullptr, {}, false},
    {"ReadBack_mark_style", 140, nullptr, {{"BBM RB: BB Mark Style", 1}, {"BBM RB: BB Mark Location", 6}}, true, false, true},
};

// Factory-bad blocks per host socket (socket 4 stays good).
const std::vector<u32> kBadBlocks[4] = {{5}, {3, 20, 21}, {1, 47}, {}};

class FactoryMarkJob : public JobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        Job().replyTimeoutMs = 60000;
    }

    void Partitions(const char* prefix, u32 length)
    {
        for (int n = 1; n <= 16; ++n) {
            const std::string base = std::string(prefix) + " " + std::to_string(n) + " ";
            Option(base + "Start", n == 1 ? 0 : -1);
            Option(base + "End", n == 1 ? static_cast<s32>(kBlocks - 1) : -1);
            Option(base + "Length", n == 1 ? static_cast<s32>(length) : 0);
        }
    }

    // Image block i on the i-th good block, the blocks after them erased; no erase of a
    // bad block, and a program of one only as a fill of zeros (`zeroFill`: pages 0 and 1
    // hold zeros, the others stay as the device came).
    void ExpectSkipLayout(int socket, const std::vector<u32>& bad, u32 imageBlocks, bool zeroFill)
    {
        SimNandDevice& dev = Device(socket);
        u32 next = 0;
        for (u32 d = 0; d < kBlocks; ++d) {
            SCOPED_TRACE(::testing::Message() << "socket " << socket << " block " << d);
            if (std::find(bad.begin(), bad.end(), d) != bad.end()) {
                EXPECT_TRUE(dev.FactoryBad(d));
                for (const SimNandOp& op : dev.OpLog())
                    EXPECT_FALSE(op.block == d && (op.kind == 'E' || (op.kind == 'P' && (!zeroFill || op.page >= 2))))
                        << "took '" << op.kind << "' page " << op.page;
                for (u32 p = 0; p < 2 && zeroFill; ++p)
                    ExpectPage(socket, d, p, std::vector<u8>(PageBytes(), 0x00));
            } else if (next < imageBlocks) {
                for (u32 p = 0; p < kPages; ++p)
                    if (!PageIs(socket, d, p, ImagePage(next, p))) {
                        ADD_FAILURE() << PageIs(socket, d, p, ImagePage(next, p)).message() << " (image block "
                                      << next << ")";
                        break;
                    }
                ++next;
            } else {
                EXPECT_TRUE(dev.BlockErased(d));
            }
        }
    }

    // Image block b in device block b, unless b is bad on some socket: then no socket
    // programs it.
    void ExpectInPlaceLayout(int socket, u32 imageBlocks)
    {
        for (u32 d = 0; d < kBlocks; ++d) {
            SCOPED_TRACE(::testing::Message() << "socket " << socket << " block " << d);
            bool anyBad = false;
            for (const std::vector<u32>& bad : kBadBlocks)
                anyBad = anyBad || std::find(bad.begin(), bad.end(), d) != bad.end();
            if (d >= imageBlocks || anyBad) {
                for (const SimNandOp& op : Device(socket).OpLog())
                    EXPECT_FALSE(op.block == d && op.kind == 'P') << "page " << op.page;
                continue;
            }
            for (u32 p = 0; p < kPages; ++p)
                EXPECT_TRUE(PageIs(socket, d, p, ImagePage(d, p)));
        }
    }
};

class FactoryMarkSchemes : public FactoryMarkJob, public ::testing::WithParamInterface<SchemeCase>
{
};

TEST_P(FactoryMarkSchemes, FindTheDatasheetMarkOnEveryDevice)
{
    const SchemeCase& c = GetParam();
    for (const MarkDevice& g : kDevices) {
        if (g.busWidth == 16 && !c.x16)
            continue;
        SCOPED_TRACE(std::string(c.name) + " on " + g.name);
        Job() = SimJobConfig();
        Job().replyTimeoutMs = 60000;
        UseDevice(DatasheetDevice(g, kBlocks, kPages));
        Scheme(c.number);
        if (c.partitionPrefix)
            Partitions(c.partitionPrefix, kImageBlocks);
        for (const auto& o : c.options)
            Option(o.first, o.second);
        for (int socket = 1; socket <= 4; ++socket)
            BadBlocks(socket, kBadBlocks[socket - 1]);
        std::vector<u8> image = PatternImage(kImageBlocks);
        for (u32 b = 0; b < kImageBlocks && c.mainMark; ++b)
            for (u32 p = 0; p < 2; ++p)
                for (u32 k = 0; k < WordBytes(); ++k)
                    image[b * BlockBytes() + p * PageBytes() + k] = 0xFF;
        SetImage(image);
        Select({{0, kImageBlocks - 1}});
        using Op = SimJobOp;
        const SimJobResult& r = c.inPlace ? Run({Op::PowerUp, Op::Erase, Op::Program, Op::Verify, Op::PowerDown}) : Run();
        ASSERT_TRUE(r.Passed()) << r.startFailure << ::testing::PrintToString(r.eventLog)
                                << ::testing::PrintToString(r.errors.empty() ? "" : r.errors[0].report.message);
        for (int socket = 1; socket <= 4; ++socket) {
            // The scan found exactly the factory-bad blocks.
            const std::vector<u32>& bad = kBadBlocks[socket - 1];
            char line[96];
            std::snprintf(line, sizeof line, "Skt%d bad blocks= <%2zu>", socket, bad.size());
            std::string want = line;
            for (u32 b : bad)
                want += " " + std::to_string(b) + ",";
            EXPECT_TRUE(LastJob().Host().EventLogHas(want)) << want << ::testing::PrintToString(r.eventLog);
            if (c.inPlace)
                ExpectInPlaceLayout(socket, kImageBlocks);
            else
                ExpectSkipLayout(socket, bad, kImageBlocks, c.number == 129);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, FactoryMarkSchemes, ::testing::ValuesIn(kSchemes),
                         [](const ::testing::TestParamInfo<SchemeCase>& info) {
                             return std::string(info.param.name);
                         });

// Marker offset 53 of "Bad Block Marker Offset" (2048-word pages only) on a device of one
// 1024-block zone: the datasheet mark in spare byte 0 is found too.
TEST_F(FactoryMarkJob, MarkerOffsetSchemeFindsTheDatasheetMark)
{
    const u32 blocks = 1024, pages = 2, image = 16;
    UseDevice(DatasheetDevice(kX8Large, blocks, pages));
    Scheme(21);
    Option("Bad Block Marker Offset", 1);
    const std::vector<u32> bad[4] = {{5}, {2, 3}, {}, {15}};
    for (int socket = 1; socket <= 4; ++socket)
        BadBlocks(socket, bad[socket - 1]);
    SetImage(PatternImage(image));
    Select({{0, image - 1}});
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed()) << r.startFailure << ::testing::PrintToString(r.eventLog);
    for (int socket = 1; socket <= 4; ++socket) {
        std::vector<int> layout;
        u32 next = 0;
        for (u32 d = 0; next < image; ++d) {
            const bool isBad = std::find(bad[socket - 1].begin(), bad[socket - 1].end(), d) != bad[socket - 1].end();
            layout.push_back(isBad ? kBad : static_cast<int>(next++));
        }
        ExpectLayout(socket, layout);
    }
}

// Scheme 129's image carries data in spare byte 0 (the device's own mark byte) where its
// own mark codes (bytes 0 and 53 together) see no mark: the image is taken, and the
// power-down rescan takes that data for no new bad block.
TEST_F(FactoryMarkJob, ImageDataOverTheDeviceMarkIsNoNewBadBlock)
{
    UseDevice(DatasheetDevice(kX8Large, kBlocks, kPages));
    Scheme(129);
    Partitions("QMP Partition", kImageBlocks);
    for (int socket = 1; socket <= 4; ++socket)
        BadBlocks(socket, kBadBlocks[socket - 1]);
    std::vector<u8> image = PatternImage(kImageBlocks);
    for (u32 b = 0; b < kImageBlocks; ++b)
        for (u32 p = 0; p < kPages; ++p)
            image[b * BlockBytes() + p * PageBytes() + MainBytes()] = 0x5A;
    SetImage(image);
    Select({{0, kImageBlocks - 1}});
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
    EXPECT_FALSE(LastJob().Host().EventLogHas("Inconsistent Bad Block Info"));
    for (int socket = 1; socket <= 4; ++socket)
        ExpectSkipLayout(socket, kBadBlocks[socket - 1], kImageBlocks, true);
}

// A device programmed before: block 7 holds data in its main area and in spare byte 0 (as
// layouts that keep their own marks elsewhere write it), block 9 is factory-bad as the
// device marks it. Each scheme judges block 7 by its own marks alone (good) and still
// finds block 9 by the device's mark.
TEST_F(FactoryMarkJob, ProgrammedPagesAreJudgedByTheSchemesMarks)
{
    const SchemeCase* cases[] = {&kSchemes[0], nullptr, nullptr};
    for (const SchemeCase& c : kSchemes) {
        if (std::string(c.name) == "NFC_MPF")
            cases[0] = &c;
        if (std::string(c.name) == "QMP_spBBM_page_check")
            cases[1] = &c;
        if (std::string(c.name) == "ReadBack_mark_style")
            cases[2] = &c;
    }
    for (const SchemeCase* c : cases) {
        ASSERT_NE(c, nullptr);
        SCOPED_TRACE(c->name);
        Job() = SimJobConfig();
        Job().replyTimeoutMs = 60000;
        UseDevice(DatasheetDevice(kX8Large, kBlocks, kPages));
        Scheme(c->number);
        if (c->partitionPrefix)
            Partitions(c->partitionPrefix, kImageBlocks);
        for (const auto& o : c->options)
            Option(o.first, o.second);
        for (u32 p = 0; p < 2; ++p) {
            std::vector<u8> bytes(MainBytes() + 1);
            bytes[0] = 0xFF; // main byte 0 stays erased (scheme 219's mark)
            for (u32 i = 1; i < MainBytes(); ++i)
                bytes[i] = static_cast<u8>(i * 7 + p);
            bytes[MainBytes()] = 0x5A;
            DeviceBytes(1, 7, p, 0, bytes);
        }
        BadBlocks(1, {9});
        const SimJobResult& r = Run({SimJobOp::PowerUp, SimJobOp::PowerDown});
        ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
        EXPECT_TRUE(LastJob().Host().EventLogHas("Skt1 bad blocks= < 1> 9,")) << ::testing::PrintToString(r.eventLog);
    }
}

} // namespace
