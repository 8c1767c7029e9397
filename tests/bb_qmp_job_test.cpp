// The QMP partition family end to end: jobs run through the job driver on the simulated
// programmer, with known bad blocks on each socket and a whole-device image, and then the
// bytes on each device against the partition layout.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "job_fixture.h"
#include "qmp_job_layout.h"

namespace {

using Op = SimJobOp;

constexpr u32 kBlocks = 128;
constexpr u32 kPages = 4;
constexpr int kOwn = -10; // a device block the test checks on its own
using qmptest::kNone;
using qmptest::Part;

// Every number the plain multi-partition class is built under.
const u32 kQualcommNumbers[] = {26, 167, 256, 292, 294, 296, 330, 231};
// Every member of the family.
const u32 kMembers[] = {26, 167, 256, 292, 294, 296, 330, 231, 219, 116, 114, 129, 136, 153, 105, 283};

const char* PrefixOf(u32 number)
{
    return number == 136 ? "IMP Partition" : number == 283 ? "MMP Partition" : "QMP Partition";
}

struct GeometryCase {
    const char* what;
    u32 mainWords, spareWords, busWidth;
};
const GeometryCase kX8Large = {"x8 2048-byte pages", 2048, 64, 8};
const GeometryCase kX8Small = {"x8 512-byte pages", 512, 16, 8};
const GeometryCase kX16 = {"x16 1024-word pages", 1024, 32, 16};

class BBQmpJob : public JobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        // A loaded host machine must not turn a slow start reply into a failed job.
        Job().replyTimeoutMs = 60000;
        UseGeometry(kX8Large);
    }
    void TearDown() override
    {
        JobTest::TearDown();
        for (const std::string& f : m_files)
            std::remove(f.c_str());
    }

    // With `lastPages` the scan reads the marks of the last two pages of a block (device
    // flags 0x30 of reserved4), where MarkWords puts them: pages 0 and 1 of a bad block then
    // hold only the simulated device's own mark, and a fill of them programs no page twice.
    // `deviceMarkWord`: the device records put the device's own mark in that spare word
    // (else word 0).
    void UseGeometry(const GeometryCase& g, bool lastPages = false, int deviceMarkWord = -1)
    {
        JobDevice d = JobDevice::Make(kBlocks, kPages, g.mainWords, g.spareWords, g.busWidth);
        if (lastPages)
            d.parms.reserved4 |= 0x30;
        if (deviceMarkWord >= 0)
            d.parms.reserved1 = 0x8000u | static_cast<u32>(deviceMarkWord);
        UseDevice(d);
        m_markPages = lastPages ? std::vector<u32>{kPages - 2, kPages - 1} : std::vector<u32>{0, 1};
        m_dumps.clear();
    }

    // All 16 partitions of the member's option names: `used` gives partitions 1, 2, ...
    // in turn, the rest are unused.
    void Partitions(u32 number, const std::vector<Part>& used)
    {
        for (int n = 1; n <= 16; ++n) {
            const Part p = n <= static_cast<int>(used.size()) ? used[n - 1] : Part{kNone, kNone, 0};
            const std::string base = std::string(PrefixOf(number)) + " " + std::to_string(n) + " ";
            Option(base + "Start", p.start);
            Option(base + "End", p.end);
            Option(base + "Length", p.length);
        }
    }

    // Starting contents of a socket: one byte of a page set (the device is erased else).
    void DumpByte(int socket, u32 block, u32 page, u32 offset, u8 value)
    {
        std::vector<u8>& d = m_dumps[socket];
        if (d.empty())
            d.assign(static_cast<size_t>(kBlocks) * BlockBytes(), 0xFF);
        d[static_cast<size_t>(block) * BlockBytes() + static_cast<size_t>(page) * PageBytes() + offset] = value;
    }
    // The mark of a bad block at the spare bus words `words` of the mark pages (0x00 in
    // each byte of the word).
    void MarkWords(int socket, u32 block, const std::vector<u32>& words)
    {
        for (u32 page : m_markPages)
            for (u32 w : words)
                for (u32 k = 0; k < WordBytes(); ++k)
                    DumpByte(socket, block, page, MainBytes() + w * WordBytes() + k, 0x00);
    }
    // Factory-bad blocks marked on every spare word, so that every mark list of the
    // family finds them.
    void MarkedBad(int socket, const std::vector<u32>& blocks)
    {
        std::vector<u32> all;
        for (u32 w = 0; w < Geometry().spareWords; ++w)
            all.push_back(w);
        for (u32 b : blocks)
            MarkWords(socket, b, all);
        BadBlocks(socket, blocks);
    }

    // The job, each socket started from its contents.
    const SimJobResult& RunJob(std::vector<SimJobOp> ops = SimJobDefaultOps())
    {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (int socket = 1; socket <= 4; ++socket) {
            auto it = m_dumps.find(socket);
            if (it == m_dumps.end()) {
                Job().sockets[socket - 1].load.clear();
                continue;
            }
            // Other test processes may run the same test at the same time.
            const std::string path = ::testing::TempDir() + "bb_qmp_job_" + test + "_" +
                                     std::to_string(getpid()) + "_" + std::to_string(socket) + ".nand";
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(it->second.data()),
                       static_cast<std::streamsize>(it->second.size()));
            m_files.push_back(path);
            Job().sockets[socket - 1].load = path;
        }
        return Run(std::move(ops));
    }

    // Device block d holds: the image block the partitions give it, kBad, or kErased.
    static std::vector<int> PartLayout(const std::vector<Part>& parts, const std::vector<u32>& bad)
    {
        return qmptest::SkipLayout(kBlocks, parts, bad);
    }
    // The layout (kOwn: a block the test checks itself), and no page program outside the
    // image blocks of the layout.
    void ExpectPartLayout(int socket, const std::vector<int>& layout)
    {
        for (u32 d = 0; d < layout.size(); ++d) {
            SCOPED_TRACE(testing::Message() << "socket " << socket << " block " << d);
            if (layout[d] == kErased) {
                EXPECT_TRUE(Device(socket).BlockErased(d));
            } else if (layout[d] == kBad) {
                EXPECT_TRUE(Device(socket).FactoryBad(d));
                for (const SimNandOp& op : Device(socket).OpLog())
                    EXPECT_FALSE((op.kind == 'P' || op.kind == 'E') && op.block == d) << op.kind;
            } else if (layout[d] >= 0) {
                for (u32 p = 0; p < kPages; ++p)
                    if (!PageIs(socket, d, p, ImagePage(static_cast<u32>(layout[d]), p))) {
                        ADD_FAILURE() << PageIs(socket, d, p, ImagePage(static_cast<u32>(layout[d]), p)).message()
                                      << " (image block " << layout[d] << ")";
                        break;
                    }
            }
        }
        for (const SimNandOp& op : Device(socket).OpLog())
            if (op.kind == 'P' && op.block < layout.size() && layout[op.block] == kErased)
                ADD_FAILURE() << "socket " << socket << ": block " << op.block << " page " << op.page
                              << " programmed outside the partitions' data";
    }
    // Host sectors of list 1 that differ from "selected exactly the data blocks".
    std::vector<u32> SelectionWrong(const std::vector<Part>& parts)
    {
        std::vector<u32> wrong;
        for (u32 b = 0; b < kBlocks; ++b) {
            bool data = false;
            for (const Part& p : parts)
                data = data || (p.start != kNone && static_cast<s32>(b) >= p.start &&
                                 static_cast<s32>(b) < p.start + p.length);
            if ((LastJob().Host().SectorSelGet(1, b) != 0) != data)
                wrong.push_back(b);
        }
        return wrong;
    }
    int OpResult(Op op)
    {
        for (const SimJobOpResult& o : LastJob().Result().ops)
            if (o.op == op)
                return o.run ? o.result : -100;
        return -200;
    }

private:
    std::map<int, std::vector<u8>> m_dumps;
    std::vector<std::string> m_files;
    std::vector<u32> m_markPages = {0, 1};
};

} // namespace

// Partition 1 = blocks 0..99 with 90 blocks of data, bad blocks 3 and 4 on socket 2: every
// number of the plain scheme lays the image alike.
TEST_F(BBQmpJob, EveryQualcommNumberLaysTheExampleAlike)
{
    const std::vector<Part> parts = {{0, 99, 90}};
    for (u32 number : kQualcommNumbers) {
        SCOPED_TRACE(number);
        Scheme(number);
        Partitions(number, parts);
        BadBlocks(2, {3, 4});
        SetImage(PatternImage(kBlocks));
        const SimJobResult& r =
            RunJob({Op::PowerUp, Op::Erase, Op::BlankCheck, Op::Program, Op::Verify, Op::Read, Op::PowerDown});
        ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
        // The read gives back the image blocks of the partition's data, and nothing else.
        ASSERT_GE(r.readImage.size(), 90u * BlockBytes());
        ASSERT_LE(r.readImage.size(), Image().size());
        std::vector<u8> read(r.readImage.size(), 0xFF);
        std::copy_n(Image().begin(), 90 * BlockBytes(), read.begin());
        size_t first = 0;
        while (first < read.size() && r.readImage[first] == read[first])
            ++first;
        EXPECT_EQ(first, read.size()) << "block " << first / BlockBytes() << " byte " << first % BlockBytes()
                                      << ": " << int(r.readImage[first]) << " " << int(read[first]);
        std::vector<int> bad2(kBlocks, kErased);
        for (u32 d = 0; d < 3; ++d)
            bad2[d] = static_cast<int>(d);
        bad2[3] = bad2[4] = kBad;
        for (u32 d = 5; d <= 91; ++d)
            bad2[d] = static_cast<int>(d - 2);
        ExpectPartLayout(2, bad2);
        for (int socket : {1, 3, 4})
            ExpectPartLayout(socket, PartLayout(parts, {}));
        // Blocks 90 to the device end left the selection, committed.
        EXPECT_EQ(SelectionWrong(parts), std::vector<u32>{});
        EXPECT_FALSE(LastJob().Host().SectorSelPending());
        for (int socket = 1; socket <= 4; ++socket)
            EXPECT_EQ(r.sockets[socket - 1].blocksProgrammed, 90u) << socket;
    }
}

// Two partitions, bad blocks in data and reserve on three sockets: every member lays the
// image partition by partition.
TEST_F(BBQmpJob, EveryMemberLaysTwoPartitions)
{
    const std::vector<Part> parts = {{0, 49, 40}, {64, 99, 30}};
    const std::map<int, std::vector<u32>> bad = {{1, {1}}, {2, {3, 4, 70}}, {3, {45, 64}}, {4, {}}};
    for (u32 number : kMembers) {
        SCOPED_TRACE(number);
        UseGeometry(kX8Small, true);
        Scheme(number);
        Partitions(number, parts);
        for (const auto& s : bad)
            MarkedBad(s.first, s.second);
        SetImage(PatternImage(kBlocks));
        const SimJobResult& r = RunJob();
        ASSERT_TRUE(r.Passed()) << r.startFailure << ::testing::PrintToString(r.eventLog);
        for (const auto& s : bad) {
            std::vector<int> layout = PartLayout(parts, s.second);
            if (number == 129) {
                // Checked below: the bad blocks hold zeros.
                for (u32 b : s.second)
                    layout[b] = kOwn;
            }
            ExpectPartLayout(s.first, layout);
            for (u32 b : s.second)
                for (u32 p = 0; p < 2 && number == 129; ++p)
                    ExpectPage(s.first, b, p, std::vector<u8>(PageBytes(), 0x00));
        }
        EXPECT_EQ(SelectionWrong(parts), std::vector<u32>{});
    }
}

struct ShortageCase {
    u32 number;
    const char* line; // socket 2, partition index 0
};

// Room 100 and Length 90: eleven bad blocks in partition 1 fail socket 2 alone; the
// others are programmed.
TEST_F(BBQmpJob, ShortageFailsThatSocketAlone)
{
    const char kSkt[] = "Not enough blocks in partition 0 on SKT 2 ";
    const char kDut[] = "Not enough blocks in partition 0 on DUT2 ";
    const ShortageCase cases[] = {{26, kSkt},  {231, kSkt}, {219, kSkt}, {283, kSkt}, {116, kDut},
                                  {114, kDut}, {129, kDut}, {136, kDut}, {153, kDut}, {105, kDut}};
    const std::vector<Part> parts = {{0, 99, 90}, {100, 127, 20}};
    for (const ShortageCase& c : cases) {
        SCOPED_TRACE(c.number);
        UseGeometry(kX8Small, true);
        Scheme(c.number);
        Partitions(c.number, parts);
        MarkedBad(2, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 50});
        MarkedBad(3, {100, 101});
        SetImage(PatternImage(kBlocks));
        const SimJobResult& r = RunJob();
        ASSERT_TRUE(r.started);
        ASSERT_EQ(r.failures.size(), 1u) << ::testing::PrintToString(r.eventLog);
        const SimSocketFailure& f = r.failures[0].failure;
        EXPECT_EQ(r.PhaseName(r.failures[0].op), "powerup");
        EXPECT_EQ(static_cast<int>(f.op), 6);
        EXPECT_EQ(f.mask, 1u << 2); // host socket 2 is socket index 2
        EXPECT_EQ(f.address, 0u);
        EXPECT_EQ(f.value, 1u);
        EXPECT_NE(std::find(r.eventLog.begin(), r.eventLog.end(), c.line), r.eventLog.end())
            << ::testing::PrintToString(r.eventLog);
        EXPECT_TRUE(r.errors.empty());
        EXPECT_EQ(OpResult(Op::Program), 0);
        EXPECT_EQ(OpResult(Op::Verify), 0);
        EXPECT_EQ(r.sockets[1].stats.pagePrograms, 0u);
        ExpectPartLayout(1, PartLayout(parts, {}));
        if (c.number != 129)
            ExpectPartLayout(3, PartLayout(parts, {100, 101}));
        ExpectPartLayout(4, PartLayout(parts, {}));
    }
}

namespace {
struct MarkCase {
    u32 number;
    GeometryCase geometry;
    std::vector<u32> marked; // spare bus words with the mark, pages 0 and 1 of block 7
    bool bad;                // the scan takes block 7 as bad on socket 2
    s32 offset;              // "Bad Block Marker Offset" with "Special BB Mark Valid", or -1
};
} // namespace

// The scan examines the spare words of the member's mark list, combined as the list says.
TEST_F(BBQmpJob, MarkListsSteerTheScan)
{
    const MarkCase cases[] = {
        {26, kX8Large, {0}, true, -1},
        {26, kX8Large, {5}, false, -1},
        {26, kX8Small, {0}, false, -1}, // words 0 and 5 must both show the mark
        {26, kX8Small, {0, 5}, true, -1},
        {26, kX16, {0}, true, -1},
        {26, kX8Large, {0}, false, 10},
        {26, kX8Large, {0, 10}, true, 10},
        {231, kX8Small, {0, 5}, true, -1},
        {116, kX8Small, {0}, false, -1},
        {116, kX8Small, {0, 5}, true, -1},
        {129, kX8Large, {0}, false, -1},
        {129, kX8Large, {0, 53}, true, -1},
        {129, kX16, {0}, false, -1},
        {129, kX16, {0, 5}, true, -1},
        {136, kX8Large, {0, 52}, false, -1},
        {136, kX8Large, {0, 52, 53}, true, -1},
        {136, kX16, {0, 26}, false, -1},
        {136, kX16, {0, 26, 27}, true, -1},
        {153, kX8Large, {0}, true, -1},
        {153, kX8Small, {0}, false, -1},
        {153, kX8Small, {0, 5}, true, -1},
        {153, kX8Large, {0, 20}, true, 20},
        {105, kX8Large, {0}, false, -1},
        {105, kX8Large, {0, 5}, true, -1},
        {283, kX16, {0}, false, -1},
        {283, kX16, {0, 5}, true, -1},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.number << " " << c.geometry.what << " marked " << c.marked.size()
                                        << " offset " << c.offset);
        // The device's own mark word, which the scan honours besides every list, lies where
        // no case marks: the lists alone decide.
        UseGeometry(c.geometry, false, static_cast<int>(c.geometry.spareWords) - 1);
        Scheme(c.number);
        Partitions(c.number, {{0, 99, 90}});
        Option("Special BB Mark Valid", c.offset >= 0 ? 1 : 0);
        Option("Bad Block Marker Offset", c.offset >= 0 ? c.offset : 0);
        MarkWords(2, 7, c.marked);
        const SimJobResult& r = RunJob({Op::PowerUp, Op::PowerDown});
        ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
        EXPECT_EQ(LastJob().Host().EventLogHas("Skt2 bad blocks= < 1> 7,"), c.bad)
            << ::testing::PrintToString(r.eventLog);
        EXPECT_TRUE(LastJob().Host().EventLogHas("Skt3 bad blocks= < 0>"));
    }
}

struct MainMarkCase {
    const char* what;
    GeometryCase geometry;
    std::map<std::string, s32> options;
    u32 page, offset; // the non-0xFF main-area byte on socket 3, block 6
};

// The page-check scan of scheme 219 finds a mark in the main area on one socket only; the
// block is skipped there and keeps its contents.
TEST_F(BBQmpJob, MainAreaMarkOnOneSocket)
{
    const MainMarkCase cases[] = {
        {"x8 defaults, page 1", kX8Large, {}, 1, 0},
        {"x8 three bytes at 10", kX8Large, {{"BBM location in Main Area", 10}, {"BBM bytes in Main Area", 3}}, 0, 12},
        {"x8 pages 2 and 3", kX8Large, {{"BBM location Page within Block", 2}}, 3, 0},
        {"x16 defaults", kX16, {}, 0, 1},
        {"x16 word 5", kX16, {{"BBM location in Main Area", 5}, {"BBM bytes in Main Area", 2}}, 1, 10},
    };
    const std::vector<Part> parts = {{0, 99, 90}};
    for (const MainMarkCase& c : cases) {
        SCOPED_TRACE(c.what);
        UseGeometry(c.geometry);
        Scheme(219);
        Option("bad block detection", 1);
        for (const auto& o : {"BBM location in Main Area", "BBM bytes in Main Area", "BBM location Page within Block"})
            Job().options.erase(o);
        for (const auto& o : c.options)
            Option(o.first, o.second);
        Partitions(219, parts);
        DumpByte(3, 6, c.page, c.offset, 0x5A);
        // Good blocks carry 0xFF where the mark is looked for, so that the rescan of the
        // programmed devices finds them good again.
        std::vector<u8> image = PatternImage(kBlocks);
        for (u32 b = 0; b < kBlocks; ++b)
            for (u32 p = 0; p < kPages; ++p)
                for (u32 i = 0; i < 16 * WordBytes(); ++i)
                    image[static_cast<size_t>(b) * BlockBytes() + p * PageBytes() + i] = 0xFF;
        SetImage(image);
        const SimJobResult& r = RunJob();
        ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
        EXPECT_TRUE(LastJob().Host().EventLogHas("Skt3 bad blocks= < 1> 6,"));
        std::vector<int> layout = PartLayout(parts, {6});
        layout[6] = kOwn; // not factory-bad: checked below
        ExpectPartLayout(3, layout);
        std::vector<u8> marked(PageBytes(), 0xFF);
        marked[c.offset] = 0x5A;
        ExpectPage(3, 6, c.page, marked);
        for (const SimNandOp& op : Device(3).OpLog())
            EXPECT_FALSE((op.kind == 'P' || op.kind == 'E') && op.block == 6) << op.kind;
        for (int socket : {1, 2, 4})
            ExpectPartLayout(socket, PartLayout(parts, {}));
    }
}

struct RefusedJobCase {
    const char* what;
    u32 number;
    std::vector<Part> parts;
    std::map<std::string, s32> options;
    const char* message;
};

// Options the family refuses end the job in Initialize: nothing is programmed.
TEST_F(BBQmpJob, RefusedOptionsEndTheJob)
{
    const RefusedJobCase cases[] = {
        {"length beyond the room", 26, {{0, 9, 11}}, {}, "\"QMP Partition 1 Length\" exceeds the partition's room."},
        {"end past the device", 26, {{0, 128, 10}}, {}, "Partition End Address exceeds device size."},
        {"mark offset on the end code", 26, {{0, 99, 90}}, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}},
         "Invalid setting for \"Bad Block Marker Offset\""},
        {"mark offset past the list", 153, {{0, 99, 90}}, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 64}},
         "Invalid setting for \"Bad Block Marker Offset\""},
        {"overlap", 116, {{60, 99, 1}, {0, 60, 1}}, {}, "\"QMP Partition 2 Start\" overlaps another partition."},
        {"data past the device", 129, {{100, 127, 40}}, {}, "Partition Length is invalid value."},
        {"descending", 105, {{60, 99, 1}, {0, 59, 1}}, {},
         "\"QMP Partition 2 Start\" does not lie after the previous partition's end."},
        {"a hole", 283, {{0, 9, 1}, {kNone, kNone, 0}, {20, 29, 1}}, {},
         "\"MMP Partition 3 Start\" is used after an unused partition."},
        {"start after the end", 136, {{10, 5, 0}}, {}, "\"IMP Partition 1 Start\" lies after the partition's end."},
    };
    for (const RefusedJobCase& c : cases) {
        SCOPED_TRACE(c.what);
        Job().options.clear();
        Scheme(c.number);
        Partitions(c.number, c.parts);
        for (const auto& o : c.options)
            Option(o.first, o.second);
        SetImage(PatternImage(kBlocks));
        const SimJobResult& r = RunJob();
        EXPECT_FALSE(r.Passed());
        ASSERT_EQ(r.errors.size(), 1u);
        EXPECT_EQ(r.PhaseName(r.errors[0].op), "initialize");
        EXPECT_EQ(r.errors[0].report.code, 553u);
        EXPECT_EQ(r.errors[0].report.message, c.message);
        for (int socket = 1; socket <= 4; ++socket)
            EXPECT_EQ(r.sockets[socket - 1].stats.pagePrograms, 0u) << socket;
    }
    // The IMP member reads no QMP names.
    Job().options.clear();
    Scheme(136);
    Partitions(26, {{0, 99, 90}});
    const SimJobResult& r = RunJob();
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].report.message, "Missing parameter: IMP Partition 1 Start");
}

struct UnexaminedCase {
    const char* what;
    u32 page, offset; // the non-0xFF byte on socket 3, block 6
};

// Bytes outside the examined pages and main-area bytes, and the spare-area mark, do not
// make a block bad under the page-check scan.
TEST_F(BBQmpJob, MainAreaScanIgnoresOtherBytes)
{
    const UnexaminedCase cases[] = {
        {"main byte 1", 0, 1},
        {"page 2", 2, 0},
        {"spare byte 1", 0, 2049}, // spare byte 0 is the device's own mark
    };
    for (const UnexaminedCase& c : cases) {
        SCOPED_TRACE(c.what);
        UseGeometry(kX8Large);
        Scheme(219);
        Option("bad block detection", 1);
        Partitions(219, {{0, 99, 90}});
        DumpByte(3, 6, c.page, c.offset, 0x00);
        const SimJobResult& r = RunJob({Op::PowerUp, Op::PowerDown});
        ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
        EXPECT_TRUE(LastJob().Host().EventLogHas("Skt3 bad blocks= < 0>"));
    }
}

// The MLC member leaves a page that is blank in main and spare area out of programming;
// the verify still passes. The plain scheme programs it.
TEST_F(BBQmpJob, MlcLeavesBlankPagesUnprogrammed)
{
    const std::vector<Part> parts = {{0, 99, 90}};
    for (u32 number : {153u, 26u}) {
        SCOPED_TRACE(number);
        Scheme(number);
        Partitions(number, parts);
        BadBlocks(2, {1});
        std::vector<u8> image = PatternImage(kBlocks);
        // Image block 2, page 1: blank; lies on device block 3 of socket 2.
        std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(2 * BlockBytes() + PageBytes()), PageBytes(), 0xFF);
        SetImage(image);
        const SimJobResult& r = RunJob();
        ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
        for (int socket = 1; socket <= 4; ++socket) {
            const u32 device = socket == 2 ? 3 : 2;
            ExpectPartLayout(socket, PartLayout(parts, socket == 2 ? std::vector<u32>{1} : std::vector<u32>{}));
            int programs = 0;
            for (const SimNandOp& op : Device(socket).OpLog())
                programs += op.kind == 'P' && op.block == device && op.page == 1;
            EXPECT_EQ(programs, number == 153 ? 0 : 1) << socket;
        }
    }
}

// A read of the MLC member gets every page of the partition's data from the device, the
// pages that a program would leave out as blank too.
TEST_F(BBQmpJob, MlcReadsEveryPage)
{
    const std::vector<Part> parts = {{0, 99, 90}};
    Scheme(153);
    Partitions(153, parts);
    for (u32 block : {0u, 2u, 89u})
        for (u32 page : {0u, 1u, kPages - 1})
            DumpByte(1, block, page, 7 + page, static_cast<u8>(0x10 + block + page));
    SetImage(PatternImage(kBlocks));
    Job().readSocket = 1;
    const SimJobResult& r = RunJob({Op::PowerUp, Op::Read, Op::PowerDown});
    ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
    ASSERT_GE(r.readImage.size(), 90u * BlockBytes());
    for (u32 block : {0u, 2u, 89u})
        for (u32 page : {0u, 1u, kPages - 1}) {
            const size_t at = static_cast<size_t>(block) * BlockBytes() + static_cast<size_t>(page) * PageBytes();
            EXPECT_EQ(r.readImage[at + 7 + page], 0x10 + block + page) << block << " " << page;
        }
}
