// Scheme 75 end to end: partitions filled by skipping, the coded two-bit tables in the
// top blocks, the block-head maps of partitions 2 and 3, the tables read back, and the
// refused options and geometries.
#include <string>
#include <vector>

#include "job_bytes.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;
using jobbytes::At;

// The partitions skip bad blocks, and the two tables take page 0 of the two highest good blocks:
// on a clean device the main one is in 511 and its mirror in 510.
class YrbqJobTest : public JobTest
{
protected:
    static constexpr u32 kBlocks = 512;
    static constexpr u32 kMain = 2048;
    // P1 0..99, P2 100..199, P3 200..299, 90 data blocks each.
    void Start()
    {
        UseDevice(JobDevice::Make(kBlocks));
        Scheme(75);
        // Erased and not set to a value, so that each Start returns to the defaults even after the
        // same test has set one of these options.
        for (const char* name : {"YRBQ: SwVersion", "YRBQ: TotalBlocks", "YRBQ: BlockHeadStartPartition",
                                 "Debug Messages in Eventlog"})
            Job().options.erase(name);
        Option("bad block detection", 1);
        // The code of sector 0 lies where the factory mark is read.
        Option("Check BB Marker In DataFile", 0);
        for (u32 n = 1; n <= 16; ++n) {
            const std::string p = "QMP Partition " + std::to_string(n) + " ";
            const bool used = n <= 3;
            Option(p + "Start", used ? static_cast<s32>(100 * (n - 1)) : -1);
            Option(p + "End", used ? static_cast<s32>(100 * n - 1) : -1);
            Option(p + "Length", used ? 90 : 0);
        }
        SetImage(PatternImage(8));
        // Eight blocks of each partition keep the run short. The top pair puts image data on the
        // table blocks too, which shows that a table replaces page 0 and leaves page 1 to the
        // image.
        Select({{0, 7}, {100, 107}, {200, 207}, {kBlocks - 2, kBlocks - 1}});
    }
    // Spare group i of a page.
    static Bytes Group(const Bytes& page, u32 i) { return At(page, kMain + 16 * i, 16); }
    // The sixteen spare bytes expected for one quarter of a table page: three code bytes, a fixed
    // part, and in the first group alone the signature at byte 8 with 0x01 behind it. The
    // signature tells the main table from the mirror.
    static Bytes TableGroup(u8 e0, u8 e1, u8 e2, bool first, bool main)
    {
        Bytes g = {e0, e1, e2, 0x41, 0x46, 0x4D, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        if (first) {
            const char* sig = main ? "Bbt0" : "1tbB";
            std::copy(sig, sig + 4, g.begin() + 8);
            g[12] = 0x01;
        }
        return g;
    }
    // Compares the first two pages of the block only.
    void ExpectBlock(int socket, u32 device, u32 image)
    {
        for (u32 p = 0; p < 2; ++p)
            ASSERT_TRUE(PageIs(socket, device, p, ImagePage(image, p))) << "image block " << image;
    }
};

TEST_F(YrbqJobTest, TablesInTheTopGoodBlocks)
{
    BadBlocks(2, {5});
    BadBlocks(3, {kBlocks - 1});
    BadBlocks(4, {kBlocks - 3, kBlocks - 2, kBlocks - 1});
    Start();
    const SimJobResult& r = Run();

    const Bytes m1 = Device(1).PageGet(kBlocks - 1, 0);
    // Two bits per block, 11 for a good one, so a device without bad blocks has a table of FF with
    // code bytes of zero.
    EXPECT_EQ(At(m1, 0, kMain), Bytes(kMain, 0xFF));
    EXPECT_EQ(Group(m1, 0), TableGroup(0, 0, 0, true, true));
    for (u32 i = 1; i < 4; ++i)
        EXPECT_EQ(Group(m1, i), TableGroup(0, 0, 0, false, true));
    EXPECT_EQ(Group(Device(1).PageGet(kBlocks - 2, 0), 0), TableGroup(0, 0, 0, true, false));
    EXPECT_TRUE(PageIs(1, kBlocks - 1, 1, ImagePage(kBlocks - 1, 1)));
    ExpectBlock(1, 5, 5);

    const Bytes m2 = Device(2).PageGet(kBlocks - 1, 0);
    // Block 5 is in byte 5 / 4 = 1 at bits 2 and 3; clearing them turns FF into F3.
    EXPECT_EQ(m2[1], 0xF3);
    EXPECT_EQ(Group(m2, 0), TableGroup(0x00, 0x00, 0x0C, true, true));
    ExpectBlock(2, 4, 4);
    ExpectBlock(2, 6, 5);

    // socket 3: main table in N - 2, mirror in N - 3
    const Bytes m3 = Device(3).PageGet(kBlocks - 2, 0);
    EXPECT_EQ(At(m3, kMain + 8, 4), (Bytes{'B', 'b', 't', '0'}));
    // Block 511 is in byte 127 at bits 6 and 7, which gives 3F. A bad block above the table is
    // still recorded in it.
    EXPECT_EQ(m3[(kBlocks - 1) / 4], 0x3F);
    EXPECT_EQ(At(Device(3).PageGet(kBlocks - 3, 0), kMain + 8, 4), (Bytes{'1', 't', 'b', 'B'}));

    // socket 4 (index 0): the mirror would lie below the last four blocks
    bool logged = false;
    // With 509 to 511 bad the main table would go to 508 and the mirror to 507, one below the
    // lowest block allowed, 508.
    for (const std::string& line : r.eventLog)
        logged = logged || line.find("Dut 0 BB in the BBT area exceed 2, cause BBT to block 507") != std::string::npos;
    EXPECT_TRUE(logged);
    ASSERT_FALSE(r.failures.empty());
    EXPECT_EQ(r.failures.front().failure.op, PROGRAM);
    EXPECT_EQ(r.failures.front().failure.address, kBlocks - 1);
    // The value is the block the mirror would have needed, 512 - 5 = 507, as in the log line.
    EXPECT_EQ(r.failures.front().failure.value, kBlocks - 5);
    // The results count from 0, so index 3 is socket 4.
    EXPECT_TRUE(r.sockets[3].failed);
    EXPECT_FALSE(r.sockets[0].failed || r.sockets[1].failed || r.sockets[2].failed);
    EXPECT_TRUE(r.errors.empty());
}

TEST_F(YrbqJobTest, ImageBlockOnATableBlockFailsTheSocket)
{
    // P3 reaches the top: on socket 2 image block N - 3 is pushed onto the mirror's block.
    BadBlocks(2, {300});
    Start();
    Option("QMP Partition 3 End", static_cast<s32>(kBlocks - 1));
    // 310 data blocks from 200 end at image block 509. The bad block 300 moves that one to 510,
    // while on the other sockets it stays just below the mirror.
    Option("QMP Partition 3 Length", static_cast<s32>(kBlocks - 202));
    Select({{0, 7}, {100, 107}, {200, 207}, {kBlocks - 4, kBlocks - 1}});
    const SimJobResult& r = Run();
    bool logged = false;
    for (const std::string& line : r.eventLog)
        logged = logged || line.find("Block 510 placed twice on SKT 2") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_TRUE(r.sockets[1].failed);
    EXPECT_FALSE(r.sockets[0].failed || r.sockets[2].failed || r.sockets[3].failed);
    // A clean socket in the same run still gets its mirror.
    EXPECT_EQ(At(Device(1).PageGet(kBlocks - 2, 0), kMain + 8, 4), (Bytes{'1', 't', 'b', 'B'}));
}

TEST_F(YrbqJobTest, BlockHeadMaps)
{
    // Set once for both runs: Start does not remove bad blocks, and the checks on socket 2 after
    // the second run need this one.
    BadBlocks(2, {103});
    Start();
    ASSERT_TRUE(Run().Passed());
    // The first three blocks of each of the two partitions hold the same map, each a full copy.
    for (u32 b : {100u, 101u, 102u, 200u, 201u, 202u}) {
        const Bytes p0 = Device(1).PageGet(b, 0);
        // With neither option set the version and all entries are zero.
        EXPECT_EQ(At(p0, 0, kMain), Bytes(kMain, 0x00)) << b;
        EXPECT_EQ(At(Group(p0, 0), 0, 7), (Bytes{0, 0, 0, 0x41, 0x46, 0x4D, 0x00})) << b;
        const Bytes p63 = Device(1).PageGet(b, 63);
        // A check word closes the map in the last four bytes of the block's last page. It changes
        // with the contents, as the second run shows.
        EXPECT_EQ(At(p63, 2044, 4), (Bytes{0xF2, 0x3F, 0x43, 0xEF})) << b;
        EXPECT_EQ(At(Group(p63, 3), 0, 7), (Bytes{0xA6, 0xAA, 0x6A, 0x41, 0x46, 0x4D, 0x02})) << b;
        EXPECT_EQ(At(Group(p63, 3), 7, 9), Bytes(9, 0xFF)) << b;
    }

    Start();
    Option("YRBQ: SwVersion", 1);
    Option("YRBQ: TotalBlocks", 5);
    ASSERT_TRUE(Run().Passed());
    const Bytes w = Device(1).PageGet(100, 0);
    // Words of four bytes, low byte first: the version, then the five entries, then zeros. Entries
    // start at 3 because blocks 0 to 2 of the partition hold the map itself.
    EXPECT_EQ(At(w, 0, 28), (Bytes{1, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(At(Device(1).PageGet(102, 63), 2044, 4), (Bytes{0x94, 0x19, 0xF8, 0x1F}));
    // socket 2: image block 103 lies in device block 104, and the rest follow it
    const Bytes w2 = Device(2).PageGet(100, 0);
    EXPECT_EQ(At(w2, 4, 20), (Bytes{4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0}));
    // the third partition's map counts from its own start
    EXPECT_EQ(At(Device(2).PageGet(200, 0), 0, 8), (Bytes{1, 0, 0, 0, 3, 0, 0, 0}));
}

TEST_F(YrbqJobTest, TablesReadBackAndMixedGangs)
{
    // Block 1 code 01, block 2 code 00, block 3 code 10: only block 2 is bad; the table's
    // own block N - 1 entered as bad is taken as good.
    Start();
    Option("Debug Messages in Eventlog", 1);
    for (int s = 1; s <= 4; ++s) {
        // Read from the low bits up, 0x87 is 11, 01, 00, 10 for blocks 0 to 3.
        DeviceBytes(s, kBlocks - 1, 0, 0, {0x87});
        DeviceBytes(s, kBlocks - 1, 0, (kBlocks - 1) / 4, {0x3F});
        DeviceBytes(s, kBlocks - 1, 0, kMain + 8, {'B', 'b', 't', '0', 0x01});
    }
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed());
    for (int s = 1; s <= 4; ++s) {
        ExpectBlock(s, 1, 1);
        // Block 2 is skipped, so image block 2 lands in 3.
        ExpectBlock(s, 3, 2);
        const Bytes t = Device(s).PageGet(kBlocks - 1, 0);
        // The table is written again with plain codes: 01 and 10 have become 11 and only block 2
        // keeps 00, which gives CF.
        EXPECT_EQ(t[0], 0xCF);
        EXPECT_EQ(t[(kBlocks - 1) / 4], 0xFF);
        EXPECT_EQ(At(t, kMain + 8, 5), (Bytes{'B', 'b', 't', '0', 0x01}));
    }
    bool logged = false;
    for (const std::string& line : r.eventLog)
        logged = logged || line.find("Disabling Erase & Program for BBTABLE block.") != std::string::npos;
    EXPECT_TRUE(logged);

    // Only socket 2 carries a table: the new devices beside it fail.
    Start();
    // Empties all four sockets, since the tables planted for the first run would otherwise still
    // be there.
    for (int s = 0; s < 4; ++s)
        Job().sockets[s].pages.clear();
    DeviceBytes(2, kBlocks - 1, 0, kMain + 8, {'B', 'b', 't', '0', 0x01});
    const SimJobResult& mixed = Run();
    ASSERT_EQ(mixed.failures.size(), 3u);
    for (const SimJobFailure& f : mixed.failures)
        EXPECT_EQ(f.failure.address, 0x4242u);
    EXPECT_FALSE(mixed.sockets[1].failed);
}

TEST_F(YrbqJobTest, RefusedOptionsAndGeometries)
{
    struct Case {
        const char* what;
        const char* option;
        s32 value;
        const char* message;
    };
    // Two neighbouring partitions get the maps, so 16 leaves no second one and 3 would need the
    // unused partition 4. A block has 64 * 2048 = 131072 bytes; version, 32767 entries and check
    // word would take 131076.
    const Case cases[] = {
        {"head partition past the table", "YRBQ: BlockHeadStartPartition", 16, "YRBQ: BlockHeadStartPartition"},
        {"head partition 0", "YRBQ: BlockHeadStartPartition", 0, "YRBQ: BlockHeadStartPartition"},
        {"second head partition unused", "YRBQ: BlockHeadStartPartition", 3, "YRBQ: BlockHeadStartPartition"},
        {"entries past the check word", "YRBQ: TotalBlocks", 32767, "YRBQ: TotalBlocks"},
        {"entries past the device", "YRBQ: TotalBlocks", static_cast<s32>(kBlocks - 202), "YRBQ: TotalBlocks"},
        {"unused partition before a used one", "QMP Partition 1 Start", -1, "QMP Partition"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        Option(c.option, c.value);
        const SimJobResult& r = Run();
        ASSERT_FALSE(r.errors.empty());
        EXPECT_EQ(r.errors.front().report.code, 553u);
        // Looks for the option name inside the message, so the rest of its wording is free.
        EXPECT_NE(r.errors.front().report.message.find(c.message), std::string::npos)
            << r.errors.front().report.message;
    }
    // The largest map that fits is taken.
    Start();
    // The map of partition 3 starts with block 203, so 309 entries end at block 511; one more,
    // refused above, would name block 512.
    Option("YRBQ: TotalBlocks", static_cast<s32>(kBlocks - 203));
    EXPECT_TRUE(Run().Passed());

    // Three blocks of pages must hold the map; one table page every entry.
    for (const JobDevice& d : {JobDevice::Make(64, 32), JobDevice::Make(4096, 256, 512, 16)}) {
        Start();
        UseDevice(d);
        SetImage(PatternImage(4));
        Select({{0, 3}});
        const SimJobResult& r = Run();
        ASSERT_FALSE(r.errors.empty());
        EXPECT_EQ(r.errors.front().report.message, "Not supported NAND GEOMETRY ");
    }
}

} // namespace
