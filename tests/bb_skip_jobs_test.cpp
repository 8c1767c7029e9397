// The skip schemes end to end: a job run through the host interface on four sockets with
// different factory-bad blocks, then the bytes of every device block against where each
// image block must land, which blocks stay erased and which sockets failed with which
// event-log line.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "job_fixture.h"

namespace {

using Blocks = std::vector<u32>;
// (image block, device block) pairs of one socket; the other blocks stay erased (or, when
// factory-bad, untouched).
using Placement = std::vector<std::pair<u32, u32>>;

struct SkipJobCase {
    const char* name;
    u32 scheme;
    std::vector<std::pair<const char*, s32>> options;
    std::array<Blocks, 4> bad; // host sockets 1-4
    u32 imageBlocks;
    std::vector<SimSectorRange> select; // empty: blocks 0 .. imageBlocks - 1
    std::array<Placement, 4> placed;    // host sockets 1-4
    std::vector<int> failed;            // host sockets failed at power-up
    std::vector<std::string> lines;     // event-log lines the failures post (at most 85 characters each)
};

class SkipJobs : public JobTest
{
protected:
    // A job of its own on `device`; the replies may take long under emulation.
    void NewJob(const JobDevice& device)
    {
        Job() = SimJobConfig();
        Job().replyTimeoutMs = 60000;
        UseDevice(device);
    }

    // Runs the case's program job on `device` and checks every block of every socket.
    void RunCase(const JobDevice& device, const SkipJobCase& c)
    {
        SCOPED_TRACE(c.name);
        NewJob(device);
        Scheme(c.scheme);
        for (const auto& o : c.options)
            Option(o.first, o.second);
        for (int socket = 1; socket <= 4; ++socket)
            BadBlocks(socket, c.bad[socket - 1]);
        SetImage(PatternImage(c.imageBlocks));
        Select(c.select.empty() ? std::vector<SimSectorRange>{{0, c.imageBlocks - 1}} : c.select);
        const SimJobResult& r = Run();
        ASSERT_TRUE(r.started) << r.startFailure;
        for (const SimJobError& e : r.errors)
            ADD_FAILURE() << "error " << e.report.code << " in " << r.PhaseName(e.op) << ": " << e.report.message;
        for (const SimJobOpResult& op : r.ops)
            EXPECT_TRUE(op.run && op.result == 0) << SimJobOpName(op.op) << " gave " << op.result;
        std::vector<int> failed;
        for (int socket = 1; socket <= 4; ++socket)
            if (r.sockets[socket - 1].failed)
                failed.push_back(socket);
        EXPECT_EQ(failed, c.failed);
        for (const SimJobFailure& f : r.failures) {
            EXPECT_EQ(r.PhaseName(f.op), "powerup");
            EXPECT_EQ(static_cast<int>(f.failure.op), 6);
        }
        for (const std::string& line : c.lines)
            EXPECT_NE(std::find(r.eventLog.begin(), r.eventLog.end(), line), r.eventLog.end())
                << "no line \"" << line << "\" in the event log " << ::testing::PrintToString(r.eventLog);
        for (int socket = 1; socket <= 4; ++socket) {
            SCOPED_TRACE(testing::Message() << "socket " << socket);
            ExpectLayout(socket, Layout(device.sim.blocks, c.bad[socket - 1], c.placed[socket - 1]));
        }
    }

    static std::vector<int> Layout(u32 blocks, const Blocks& bad, const Placement& placed)
    {
        std::vector<int> layout(blocks, kErased);
        for (u32 b : bad)
            layout[b] = kBad;
        for (const auto& p : placed)
            layout[p.second] = static_cast<int>(p.first);
        return layout;
    }

    // Image blocks first .. first + count - 1 on device blocks from `device`, skipping the
    // listed bad blocks.
    static Placement Span(u32 first, u32 count, u32 device, const Blocks& bad = {})
    {
        Placement p;
        for (u32 k = first; k < first + count; ++k, ++device) {
            while (std::find(bad.begin(), bad.end(), device) != bad.end())
                ++device;
            p.emplace_back(k, device);
        }
        return p;
    }
    static Placement Join(std::initializer_list<Placement> parts)
    {
        Placement all;
        for (const Placement& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }

    // The job ends in Initialize with this error; nothing is programmed.
    void ExpectRefused(const JobDevice& device, u32 scheme, const std::vector<std::pair<const char*, s32>>& options,
                       u32 code, const std::string& message)
    {
        SCOPED_TRACE(message);
        NewJob(device);
        Scheme(scheme);
        for (const auto& o : options)
            Option(o.first, o.second);
        SetImage(PatternImage(4));
        const SimJobResult& r = Run();
        EXPECT_FALSE(r.Passed());
        ASSERT_FALSE(r.errors.empty());
        EXPECT_EQ(r.PhaseName(r.errors.front().op), "initialize");
        EXPECT_EQ(r.errors.front().report.code, code);
        EXPECT_EQ(r.errors.front().report.message, message);
        for (int socket = 1; socket <= 4; ++socket)
            EXPECT_EQ(r.sockets[socket - 1].blocksProgrammed, 0u) << socket;
    }
};

// ---- EFS schemes 9, 56 and 43 --------------------------------------------------------------

// 64 blocks of 4 pages, at most 8 bad: boot/code 10 blocks, image EFS start 16, device EFS
// start 20; 40 image blocks, of which 10 .. 15 are padding.
TEST_F(SkipJobs, EFS)
{
    const JobDevice device = JobDevice::Make(64, 4, 256, 8);
    auto efs = [](s32 boot, s32 image, s32 dev) {
        return std::vector<std::pair<const char*, s32>>{
            {"EFS: Boot/Code Partition Size", boot}, {"EFS: Image Start block", image}, {"EFS: Device Start block", dev}};
    };
    const auto options = efs(10, 16, 20);
    const std::array<Blocks, 4> bad = {Blocks{}, Blocks{3}, Blocks{20}, Blocks{12, 25}};
    const Placement clean = Join({Span(0, 10, 0), Span(16, 24, 20)});
    const Placement boot3 = Join({Span(0, 10, 0, {3}), Span(16, 24, 20)});
    const Placement efs20 = Join({Span(0, 10, 0), Span(16, 24, 21)});
    const Placement both = Join({Span(0, 10, 0), Span(16, 24, 20, {25})});
    // Padding 4: image blocks 10 .. 13 are not programmed.
    const Placement short14 = Join({Span(0, 10, 0), Span(14, 26, 14)});
    const Placement short16 = Join({Span(0, 10, 0), Span(12, 28, 14)});
    const SkipJobCase cases[] = {
        {"9: the device EFS start must be good", 9, options, bad, 40, {},
         {clean, boot3, Placement{}, both}, {3}, {"Device FS Start block is bad on DUT 3."}},
        {"56: the EFS starts behind a bad start block", 56, options, bad, 40, {},
         {clean, boot3, efs20, both}, {}, {}},
        {"43", 43, options, bad, 40, {}, {clean, boot3, efs20, both}, {}, {}},
        {"9: more bad blocks before the EFS start than padding", 9, efs(10, 14, 14),
         {Blocks{}, Blocks{1, 2, 3, 4, 5}, Blocks{14}, Blocks{}}, 40, {},
         {short14, Placement{}, Placement{}, short14}, {2, 3},
         {"There are too many bad blocks before the FS start on the device need:4 blocks of padd", "ing on DUT2 ",
          "Device FS Start block is bad on DUT 3."}},
        {"43: more bad blocks before the EFS start than padding", 43, efs(10, 14, 14),
         {Blocks{}, Blocks{1, 2, 3, 4, 5}, Blocks{14}, Blocks{1, 2, 3, 4}}, 40, {},
         {short14, Placement{}, Join({Span(0, 10, 0), Span(14, 26, 15)}),
          Join({Span(0, 10, 0, {1, 2, 3, 4}), Span(14, 26, 14)})},
         {2},
         {"There are too many bad blocks before the FS start on the device need:4 blocks of padd", "ing on DUT2 "}},
        {"56: more listed bad blocks than padding", 56, efs(10, 12, 14),
         {Blocks{40, 41, 42, 43, 44}, Blocks{}, Blocks{}, Blocks{}}, 40, {},
         {Placement{}, short16, short16, short16}, {1}, {"Reserved block array too small, need:5 blocks on DUT1 "}},
    };
    for (const SkipJobCase& c : cases)
        RunCase(device, c);
    ExpectRefused(device, 9, {{"EFS: Image Start block", 30}, {"EFS: Device Start block", 20}}, 553,
                  "Device FS start is less than the Image FS start.");
}

// ---- zone schemes 21 and 54 ------------------------------------------------------------------

// 2048 blocks of 4 small pages: two zones. Only blocks around the zone borders are
// selected, so that the job stays short.
TEST_F(SkipJobs, Zones)
{
    const JobDevice device = JobDevice::Make(2048, 4, 256, 8);
    const std::array<Blocks, 4> bad = {Blocks{}, Blocks{5}, Blocks{1024, 1025}, Blocks{1, 2047}};
    std::array<Blocks, 4> zoneFull = bad;
    zoneFull[1].clear();
    for (u32 b = 1100; b < 1123; ++b)
        zoneFull[1].push_back(b);
    const std::vector<SimSectorRange> first = {{0, 2}, {998, 1003}, {1998, 2000}};
    const std::vector<SimSectorRange> second = {{0, 2}, {998, 1001}, {1997, 1999}};
    // Scheme 21: zone 0 holds logical blocks 0 .. 1000, logical 1001 is device block 1024.
    const Placement z21 = Join({Span(0, 3, 0), Span(998, 3, 998), Span(1001, 3, 1024), Span(1998, 3, 2021)});
    const Placement z21s2 = Join({Span(0, 3, 0), Span(998, 3, 999), Span(1001, 3, 1024), Span(1998, 3, 2021)});
    const Placement z21s3 = Join({Span(0, 3, 0), Span(998, 3, 998), Span(1001, 3, 1026), Span(1998, 3, 2023)});
    const Placement z21s4 = Join({Span(0, 3, 0, {1}), Span(998, 3, 999), Span(1001, 3, 1024), Span(1998, 3, 2021)});
    // Scheme 54: logical 1000 is device block 1024.
    const Placement z54 = Join({Span(0, 3, 0), Span(998, 2, 998), Span(1000, 2, 1024), Span(1997, 3, 2021)});
    const Placement z54s2 = Join({Span(0, 3, 0), Span(998, 2, 999), Span(1000, 2, 1024), Span(1997, 3, 2021)});
    const Placement z54s3 = Join({Span(0, 3, 0), Span(998, 2, 998), Span(1000, 2, 1026), Span(1997, 3, 2023)});
    const Placement z54s4 = Join({Span(0, 3, 0, {1}), Span(998, 2, 999), Span(1000, 2, 1024), Span(1997, 3, 2021)});
    const SkipJobCase cases[] = {
        {"21", 21, {}, bad, 2001, first, {z21, z21s2, z21s3, z21s4}, {}, {}},
        {"54", 54, {}, bad, 2000, second, {z54, z54s2, z54s3, z54s4}, {}, {}},
        // 23 bad blocks in zone 1: the socket (index + 1 in the line) fails.
        {"21: 23 bad blocks in one zone", 21, {}, zoneFull, 2001, first, {z21, Placement{}, z21s3, z21s4}, {2},
         {"Too many bad blocks in DUT3 (Zone 1: 23 blks)"}},
        {"54 has no zone check", 54, {}, zoneFull, 2000, second,
         {z54, Join({Span(0, 3, 0), Span(998, 2, 998), Span(1000, 2, 1024), Span(1997, 3, 2044)}), z54s3, z54s4},
         {}, {}},
    };
    for (const SkipJobCase& c : cases)
        RunCase(device, c);
    for (u32 scheme : {21u, 54u})
        ExpectRefused(JobDevice::Make(1023, 4, 256, 8), scheme, {}, 553,
                      "Device does not contain the correct number of blocks for this method");
    ExpectRefused(device, 21, {{"Bad Block Marker Offset", 1}}, 553, "Invalid setting for \"BB Marker Offset\"");
}

// ---- MLC page-skip schemes 98, 138, 176, 186 and 139 ------------------------------------------

class SkipJobsMLC : public SkipJobs
{
protected:
    // 16 blocks of 128 pages, at most 2 bad; host socket 2 has block 1 bad; a pattern
    // image of 4 blocks.
    void SetUpJob(u32 scheme)
    {
        NewJob(JobDevice::Make(16, 128, 256, 8));
        Scheme(scheme);
        BadBlocks(2, {1});
        SetImage(PatternImage(4));
        Select({{0, 3}});
    }
    // Device block of image block k on host socket `socket`.
    static u32 Placed(int socket, u32 k) { return socket == 2 && k >= 1 ? k + 1 : k; }
    bool Programmed(int socket, u32 block, u32 page)
    {
        for (const SimNandOp& op : Device(socket).OpLog())
            if (op.kind == 'P' && op.block == block && op.page == page)
                return true;
        return false;
    }
    // Every page of image blocks 0 .. 3 on every socket: erased and never programmed when
    // `skipped` says so, else the image page.
    template <class F>
    void ExpectPages(F&& skipped)
    {
        for (int socket = 1; socket <= 4; ++socket) {
            for (u32 k = 0; k < 4; ++k) {
                for (u32 page = 0; page < 128; ++page) {
                    SCOPED_TRACE(testing::Message() << "socket " << socket << " image block " << k << " page " << page);
                    const u32 d = Placed(socket, k);
                    if (skipped(k, page)) {
                        EXPECT_FALSE(Programmed(socket, d, page));
                        EXPECT_TRUE(PageIs(socket, d, page, std::vector<u8>(PageBytes(), 0xFF)));
                    } else {
                        EXPECT_TRUE(Programmed(socket, d, page));
                        EXPECT_TRUE(PageIs(socket, d, page, ImagePage(k, page)));
                    }
                }
            }
            EXPECT_TRUE(Device(socket).FactoryBad(1) == (socket == 2));
        }
    }
};

bool MlcSkipped(u32 k, u32 page) { return k == 0 && ((page >= 2 && page <= 5) || page >= 126); }
bool Mlc2Skipped(u32 k, u32 page) { return k == 0 && ((page >= 4 && page <= 9) || page >= 126); }

// The fixed pages of image block 0 stay erased on every socket even when the image holds
// data there; verify takes the same page supply and passes them by.
TEST_F(SkipJobsMLC, FixedPages)
{
    const std::pair<u32, bool (*)(u32, u32)> members[] = {
        {98, MlcSkipped}, {138, Mlc2Skipped}, {176, Mlc2Skipped}, {186, Mlc2Skipped}};
    for (const auto& m : members) {
        SCOPED_TRACE(m.first);
        SetUpJob(m.first);
        const SimJobResult& r = Run();
        ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
        ExpectPages(m.second);
    }
}

// Scheme 139 leaves pages whose main and spare image bytes are all 0xFF erased.
TEST_F(SkipJobsMLC, BlankPages)
{
    SetUpJob(139);
    std::vector<u8> image = PatternImage(4);
    auto page = [&](u32 k, u32 p) { return image.begin() + static_cast<long>((k * 128 + p) * PageBytes()); };
    std::fill_n(page(0, 7), PageBytes(), 0xFF);
    std::fill_n(page(2, 127), PageBytes(), 0xFF);
    std::fill_n(page(3, 0), PageBytes(), 0xFF);
    page(3, 0)[PageBytes() - 1] = 0x5A; // one spare byte
    SetImage(image);
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
    ExpectPages([](u32 k, u32 p) { return (k == 0 && p == 7) || (k == 2 && p == 127); });
    EXPECT_NE(r.debugText.find("Page Skip on Blk = 2, Page = 127\n"), std::string::npos);
}

// ---- reserve-replacement schemes 127 and 169 -------------------------------------------------------

// 1060 blocks of 32 pages of 512 + 16 bytes: boot area 1024, reserve 32; image blocks
// 0 .. 11 are programmed.
TEST_F(SkipJobs, ReserveReplacement)
{
    const JobDevice device = JobDevice::Make(1060, 32, 512, 16);
    Blocks behind; // 33 bad blocks behind the boot area
    for (u32 b = 1024; b < 1057; ++b)
        behind.push_back(b);
    const std::array<Blocks, 4> bad = {Blocks{}, Blocks{10, 1023}, Blocks{5, 8, 100}, behind};
    const Placement clean = Span(0, 12, 0);
    // The k-th bad data block takes the (k+1)-th good block from the top of the boot area.
    const Placement s2 = Join({Span(0, 10, 0), {{10, 1022}}, {{11, 11}}});
    const Placement s3 = Join({Span(0, 5, 0), {{5, 1023}}, Span(6, 2, 6), {{8, 1022}}, Span(9, 3, 9)});
    const SkipJobCase cases[] = {
        {"127 counts the whole device", 127, {}, bad, 12, {}, {clean, s2, s3, Placement{}}, {4},
         {"Too many bad blocks in SKT4 (33 bad blks)"}},
        {"169 counts the boot area only", 169, {}, bad, 12, {}, {clean, s2, s3, clean}, {}, {}},
        {"169 with its own allowance", 169, {{"# of Allowable Bad Blocks in Boot Area", 2}}, bad, 12, {},
         {clean, s2, Placement{}, clean}, {3}, {"Too many bad blocks in Boot Storage Area of SKT3 (3 bad blks)"}},
    };
    for (const SkipJobCase& c : cases)
        RunCase(device, c);
    ExpectRefused(JobDevice::Make(64, 64, 512, 16), 127, {}, 40, "Device with these parameters is not found in table");
}

// ---- navigation schemes 23 and 150 -----------------------------------------------------------------

TEST_F(SkipJobs, Navigation)
{
    JobDevice device = JobDevice::Make(64, 4, 2048, 64);
    const std::array<Blocks, 4> bad = {Blocks{}, Blocks{1, 2, 4}, Blocks{63}, Blocks{10}};
    const std::array<Placement, 4> placed = {Span(0, 20, 0), Span(0, 20, 0, {1, 2, 4}), Span(0, 20, 0),
                                             Span(0, 20, 0, {10})};
    RunCase(device, {"23", 23, {}, bad, 20, {}, placed, {}, {}});
    // Scheme 150 finds the factory marks in spare byte 5.
    device.sim.mark.spareWord = 5;
    RunCase(device, {"150", 150, {}, bad, 20, {}, placed, {}, {}});
    ExpectRefused(JobDevice::Make(64, 4, 1024, 32, 16), 150, {}, 553, "device data width specified niether 16 nor 8!?");
}

// ---- Quill scheme 93 ----------------------------------------------------------------------------------

// 64 blocks, at most 8 bad: boot code 0 .. 9 with a reserve of 2 (image blocks 8, 9),
// tokens 10 .. 19 with a reserve of 2 (18, 19), the OS image from 20.
TEST_F(SkipJobs, Quill)
{
    const JobDevice device = JobDevice::Make(64, 4, 256, 8);
    const std::vector<std::pair<const char*, s32>> options = {
        {"KVP: BootCode Parition MaxBB", 2},
        {"KVP: Tokens Parition MaxBB", 2},
        {"KVP: Tokens Parition Physical Block starts", 10},
        {"KVP: OS Image Parition Physical Block starts", 20}};
    const Placement clean = Join({Span(0, 8, 0), Span(10, 8, 10), Span(20, 20, 20)});
    const SkipJobCase cases[] = {
        {"93", 93, options, {Blocks{}, Blocks{3}, Blocks{12, 62}, Blocks{25, 63}}, 40, {},
         {clean, Join({Span(0, 8, 0, {3}), Span(10, 8, 10), Span(20, 20, 20)}),
          Join({Span(0, 8, 0), Span(10, 8, 10, {12}), Span(20, 20, 20)}),
          Join({Span(0, 8, 0), Span(10, 8, 10), Span(20, 20, 20, {25})})},
         {}, {}},
        // The partition lines number the socket by its index.
        {"93: partitions over their allowance", 93, options, {Blocks{}, Blocks{1, 2, 3}, Blocks{11, 12, 13}, Blocks{}},
         40, {}, {clean, Placement{}, Placement{}, clean}, {2, 3},
         {"There are too many bad blocks#3 in bootcode partition on DUT2 ",
          "There are too many bad blocks#2 in tokens partition on DUT1 "}},
    };
    for (const SkipJobCase& c : cases)
        RunCase(device, c);
    ExpectRefused(device, 93,
                  {{"KVP: BootCode Parition MaxBB", 2},
                   {"KVP: Tokens Parition MaxBB", 2},
                   {"KVP: Tokens Parition Physical Block starts", 1},
                   {"KVP: OS Image Parition Physical Block starts", 20}},
                  553, "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock");
    ExpectRefused(device, 93, {{"KVP: Tokens Parition MaxBB", 2}}, 553,
                  "Missed Special Feature 'KVP: BootCode Parition MaxBB'");
}

// ---- Galdren scheme 203 -------------------------------------------------------------------------------

// 64 blocks, at most 8 bad: boot partition in device blocks 0 .. 7 (image blocks 0 .. 3),
// file system from device block 8 (48 blocks by default).
TEST_F(SkipJobs, Galdren)
{
    const JobDevice device = JobDevice::Make(64, 4, 256, 8);
    const Placement clean = Join({Span(0, 4, 0), Span(4, 48, 8)});
    const SkipJobCase cases[] = {
        {"203", 203, {}, {Blocks{}, Blocks{1, 2}, Blocks{9, 10}, Blocks{5, 60}}, 52, {{0, 63}},
         {clean, Join({Span(0, 4, 0, {1, 2}), Span(4, 48, 8)}), Join({Span(0, 4, 0), Span(4, 48, 8, {9, 10})}),
          clean},
         {}, {}},
        {"203: a partition over its allowance", 203, {{"Galdren FileSystem Partition Length", 50}},
         {Blocks{}, Blocks{1, 2, 3, 4, 5}, Blocks{20, 21, 22, 23, 24, 25, 26}, Blocks{}}, 54, {},
         {Join({Span(0, 4, 0), Span(4, 50, 8)}), Placement{}, Placement{}, Join({Span(0, 4, 0), Span(4, 50, 8)})},
         {2, 3}, {"Not enough blocks in partition 0 on skt 2 ", "Not enough blocks in partition 1 on skt 3 "}},
    };
    for (const SkipJobCase& c : cases)
        RunCase(device, c);
    ExpectRefused(device, 203, {{"Galdren FileSystem Partition Length", 57}}, 553,
                  "Galdren FileSystem Partition Length exceeds device size.");
}

// ---- read-back scheme 140 ---------------------------------------------------------------------------

struct ReadBackCase {
    const char* name;
    std::vector<std::pair<const char*, s32>> options;
    std::vector<int> from; // from[k]: the master's block that image block k holds; -1: nothing read
    u32 markWord = 0;      // spare byte of the factory marks
};

// A read job of a 64-block master in host socket 1; block 12 is bad on host socket 2.
TEST_F(SkipJobs, ReadBack)
{
    const JobDevice device = JobDevice::Make(64, 4, 256, 8);
    auto same = [](u32 first, u32 count) {
        std::vector<int> from(64, -1);
        for (u32 k = first; k < first + count; ++k)
            from[k] = static_cast<int>(k);
        from[12] = -1;
        return from;
    };
    std::vector<int> all = same(0, 64);
    all[12] = 12;
    std::vector<int> moved(64, -1);
    for (u32 k = 0; k < 20; ++k)
        moved[k] = k == 12 ? -1 : static_cast<int>(k + 10); // image block 12 is bad on socket 2
    const ReadBackCase cases[] = {
        {"defaults: every block in place, a block bad on any socket left out", {}, same(0, 64)},
        {"bad blocks read too", {{"BBM RB: Read Bad Blocks", 1}}, all},
        {"a window in place",
         {{"BBM RB: Read Chip Blocks From", 10}, {"BBM RB: Total Read Blocks", 20}}, same(10, 20)},
        {"a window moved to the image start",
         {{"BBM RB: Move Read Blocks", 1}, {"BBM RB: Read Chip Blocks From", 10}, {"BBM RB: Total Read Blocks", 20}},
         moved},
        // The scan looks for the marks where the job's mark descriptor says.
        {"a special mark found", {{"BBM RB: BB Mark Style", 3}, {"BBM RB: BB Mark Location", 5}}, same(0, 64), 5},
        // Socket 2's erased device shows its own factory mark (spare word 0) besides the
        // descriptor's: the block is bad there.
        {"the device's own mark beside a special mark",
         {{"BBM RB: BB Mark Style", 3}, {"BBM RB: BB Mark Location", 5}}, same(0, 64), 0},
    };
    const std::string dump = testing::TempDir() + "skip_jobs_master_" + std::to_string(getpid()) + ".bin";
    NewJob(device);
    const std::vector<u8> master = PatternImage(64, 5);
    {
        std::FILE* f = std::fopen(dump.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(master.data(), 1, master.size(), f), master.size());
        std::fclose(f);
    }
    for (const ReadBackCase& c : cases) {
        SCOPED_TRACE(c.name);
        JobDevice marked = device;
        marked.sim.mark.spareWord = c.markWord;
        NewJob(marked);
        Scheme(140);
        for (const auto& o : c.options)
            Option(o.first, o.second);
        Job().sockets[0].load = dump;
        BadBlocks(2, {12});
        SetImage({});
        const SimJobResult& r = Run({SimJobOp::PowerUp, SimJobOp::Read, SimJobOp::PowerDown});
        ASSERT_TRUE(r.Passed()) << r.startFailure << ::testing::PrintToString(r.eventLog);
        ASSERT_GE(r.readImage.size(), master.size());
        for (u32 k = 0; k < 64; ++k) {
            const auto got = r.readImage.begin() + static_cast<long>(k) * BlockBytes();
            if (c.from[k] < 0) {
                EXPECT_TRUE(std::all_of(got, got + BlockBytes(), [](u8 b) { return b == 0xFF; }))
                    << "image block " << k << " was read";
            } else {
                EXPECT_TRUE(std::equal(got, got + BlockBytes(),
                                       master.begin() + static_cast<long>(c.from[k]) * BlockBytes()))
                    << "image block " << k << " does not hold master block " << c.from[k];
            }
        }
        for (int socket = 1; socket <= 4; ++socket)
            EXPECT_EQ(r.sockets[socket - 1].blocksProgrammed, 0u);
    }
    std::remove(dump.c_str());
    ExpectRefused(device, 140, {{"BBM RB: BB Mark Style", 3}, {"BBM RB: BB Mark Location", 8}}, 553,
                  "'BBM RB: BB Mark Location' has bad value");
}

// A read of the MLC page-skip schemes gets every page from the device, the pages of image
// block 0 that a program leaves out too.
TEST_F(SkipJobs, MlcPageSkipReadsEveryPage)
{
    const JobDevice device = JobDevice::Make(16, 128, 256, 8);
    NewJob(device);
    const std::vector<u8> master = PatternImage(16, 9);
    const std::string dump = testing::TempDir() + "skip_jobs_mlc_" + std::to_string(getpid()) + ".bin";
    {
        std::FILE* f = std::fopen(dump.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(master.data(), 1, master.size(), f), master.size());
        std::fclose(f);
    }
    for (u32 scheme : {98u, 138u, 139u, 176u, 186u}) {
        SCOPED_TRACE(scheme);
        NewJob(device);
        Scheme(scheme);
        Job().sockets[0].load = dump;
        SetImage({});
        Select({{0, 3}});
        const SimJobResult& r = Run({SimJobOp::PowerUp, SimJobOp::Read, SimJobOp::PowerDown});
        ASSERT_TRUE(r.Passed()) << r.startFailure << ::testing::PrintToString(r.eventLog);
        ASSERT_GE(r.readImage.size(), 4u * BlockBytes());
        for (u32 page = 0; page < 128; ++page) {
            const size_t at = static_cast<size_t>(page) * PageBytes();
            EXPECT_TRUE(std::equal(r.readImage.begin() + static_cast<long>(at),
                                   r.readImage.begin() + static_cast<long>(at + PageBytes()), master.begin() + static_cast<long>(at)))
                << "image block 0 page " << page << " was not read";
        }
    }
    std::remove(dump.c_str());
}

} // namespace
