// Scheme 313 end to end: partitions filled upward or downward, the one-bit-mark table
// pages in the two top blocks, programmed first, and the tables read back.
#include <string>
#include <vector>

#include "job_bytes.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;
using jobbytes::At;

class NewLuvJobTest : public JobTest
{
protected:
    static constexpr u32 kBlocks = 1024;
    // P1 0..999 with 990 data blocks upward, P2 1000..1023 with 2 downward (the tables).
    void Start()
    {
        UseDevice(JobDevice::Make(kBlocks, 2));
        Scheme(313);
        Option("bad block detection", 1);
        for (u32 n = 1; n <= 16; ++n) {
            const std::string p = "QMP Partition " + std::to_string(n) + " ";
            const bool used = n <= 2;
            Option(p + "Start", used ? (n == 1 ? 0 : 1000) : -1);
            Option(p + "End", used ? (n == 1 ? 999 : 1023) : -1);
            Option(p + "Length", used ? (n == 1 ? 990 : 2) : 0);
            Option(p + "Attribute", n == 2 ? 1 : -1);
        }
        Option("Version Number", 0x1234);
        SetImage(PatternImage(12));
        Select({{0, 11}, {1022, 1023}});
    }
    // Table page 0 of a socket with bad blocks `bad`.
    Bytes Table(const std::vector<u32>& bad, bool main) const
    {
        Bytes p(PageBytes(), 0xFF);
        for (u32 b : bad)
            p[b / 4] &= static_cast<u8>(~(1u << (2 * (b % 4))));
        const char* sig = main ? "Bbt0" : "1tbB";
        std::copy(sig, sig + 4, p.begin() + 2048 + 8);
        p[2048 + 12] = 0x34;
        return p;
    }
    void ExpectBlock(int socket, u32 device, u32 image)
    {
        for (u32 p = 0; p < 2; ++p)
            ASSERT_TRUE(PageIs(socket, device, p, ImagePage(image, p))) << "image block " << image;
    }
};

TEST_F(NewLuvJobTest, TablesOnTheTopBlocks)
{
    BadBlocks(2, {6});
    BadBlocks(3, {1023});
    Start();
    ASSERT_TRUE(Run().Passed());
    const Bytes m1 = Device(1).PageGet(1023, 0);
    EXPECT_EQ(At(m1, 0, 2048), Bytes(2048, 0xFF));
    EXPECT_EQ(At(m1, 2050, 3), (Bytes{0xFF, 0xFF, 0xFF}));
    Bytes want = Table({}, true);
    for (u32 k = 0; k < 4; ++k)
        want[2048 + 16 * k + 2] = want[2048 + 16 * k + 3] = want[2048 + 16 * k + 4] = 0xFF;
    EXPECT_EQ(m1, want);
    EXPECT_EQ(At(Device(1).PageGet(1022, 0), 2056, 4), (Bytes{'1', 't', 'b', 'B'}));
    EXPECT_TRUE(Device(1).PageGet(1023, 1) == Bytes(PageBytes(), 0xFF));
    const Bytes m2 = Device(2).PageGet(1023, 0);
    EXPECT_EQ(m2[1], 0xEF);
    EXPECT_EQ(At(m2, 2050, 3), (Bytes{0xA9, 0xAA, 0x6A}));
    ExpectBlock(2, 7, 6);
    // socket 3: the downward partition puts the tables on 1022 and 1021
    EXPECT_EQ(At(Device(3).PageGet(1022, 0), 2056, 4), (Bytes{'B', 'b', 't', '0'}));
    EXPECT_EQ(At(Device(3).PageGet(1021, 0), 2056, 4), (Bytes{'1', 't', 'b', 'B'}));
    EXPECT_EQ(Device(3).PageGet(1022, 0)[255], 0xBF);
}

TEST_F(NewLuvJobTest, TablesReadBackAndMixedGangs)
{
    // Every socket carries a table: byte 0 F8 (block 0 code 00, block 1 code 10), byte 1
    // FD (block 4 code 01): only block 1 is bad.
    Start();
    for (int s = 1; s <= 4; ++s) {
        DeviceBytes(s, 1023, 0, 0, {0xF8, 0xFD});
        DeviceBytes(s, 1023, 0, 2048 + 8, {'B', 'b', 't', '0'});
    }
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed());
    for (int s = 1; s <= 4; ++s) {
        ExpectBlock(s, 0, 0);
        ExpectBlock(s, 2, 1);
        ExpectBlock(s, 4, 3);
        EXPECT_EQ(Device(s).PageGet(1023, 0)[0], 0xFB); // the new table holds block 1
    }

    // Only socket 2 carries a table: the new devices beside it fail.
    Start();
    Job().sockets[0].pages.clear();
    Job().sockets[2].pages.clear();
    Job().sockets[3].pages.clear();
    const SimJobResult& mixed = Run();
    ASSERT_EQ(mixed.failures.size(), 3u);
    for (const SimJobFailure& f : mixed.failures)
        EXPECT_EQ(f.failure.address, 0x4242u);
    EXPECT_FALSE(mixed.sockets[1].failed);
}

TEST_F(NewLuvJobTest, RefusedLayouts)
{
    Start();
    Option("QMP Partition 2 End", 1020); // the tables in no partition
    Option("QMP Partition 3 Start", -1);
    const SimJobResult& r = Run();
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors.front().report.message, "BB-table blocks lie in no partition");

    Start();
    UseDevice(JobDevice::Make(kBlocks, 2, 1024, 32, 16));
    SetImage(PatternImage(12));
    BadBlocks(1, {5});
    const SimJobResult& x16 = Run();
    ASSERT_FALSE(x16.errors.empty());
    EXPECT_EQ(x16.errors.front().report.message, "16 bit width is not supported!");
}

} // namespace
