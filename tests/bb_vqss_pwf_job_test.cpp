// Schemes 237 and 300 end to end: the block-0 list and STAT pages of 237 and the
// table page in every MB block of 300, byte for byte, their mappings and refusals.
#include <string>
#include <vector>

#include "ecc_reference.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;
using ecc_ref::Hex;

Bytes At(const Bytes& page, size_t from, size_t n) { return Bytes(page.begin() + from, page.begin() + from + n); }

bool Logged(const SimJobResult& r, const std::string& line)
{
    for (const std::string& l : r.eventLog)
        if (l.find(line) != std::string::npos)
            return true;
    return false;
}

std::string FirstError(const SimJobResult& r) { return r.errors.empty() ? "" : r.errors.front().report.message; }

// ---- 237 ---------------------------------------------------------------------------------

class VqssJobTest : public JobTest
{
protected:
    // 128 blocks of 8 pages of 2048 + 64 bytes; partition 1 = blocks 0..99 with 90 data
    // blocks, the others unused.
    void Start()
    {
        UseDevice(JobDevice::Make(128, 8, 2048, 64));
        Scheme(237);
        for (int n = 1; n <= 16; ++n) {
            const std::string p = "QMP Partition " + std::to_string(n) + " ";
            Option(p + "Start", n == 1 ? 0 : -1);
            Option(p + "End", n == 1 ? 99 : -1);
            Option(p + "Length", n == 1 ? 90 : 0);
            Option(p + "Attribute", 0);
        }
        SetImage(PatternImage(92));
    }
    void ExpectBlock(int socket, u32 device, u32 image, u32 fromPage = 0)
    {
        for (u32 p = fromPage; p < 8; ++p)
            ASSERT_TRUE(PageIs(socket, device, p, ImagePage(image, p))) << "image block " << image;
    }
    // The spare bytes that carry no code.
    static void ExpectSpareFill(const Bytes& page)
    {
        for (u32 i : {2048u, 2049u, 2050u, 2051u, 2065u, 2079u, 2093u, 2107u, 2108u, 2109u, 2110u, 2111u})
            EXPECT_EQ(page[i], 0xFF) << "byte " << i;
    }
};

const char kFfSectorCode[] = "10 AE D1 F6 12 6C 65 3D 68 86 1A DB 4A";

TEST_F(VqssJobTest, ListAndStatPagesPerSocket)
{
    Start();
    BadBlocks(2, {5, 6});
    BadBlocks(3, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}); // 11 > 100 - 90
    const SimJobResult& r = Run();
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].failure.mask, 1u << 1);
    EXPECT_TRUE(Logged(r, "Not enough blocks in partition 0 on DUT3 "));

    // socket 1: no bad blocks
    for (u32 p = 0; p < 3; ++p) {
        const Bytes list = Device(1).PageGet(0, p);
        EXPECT_EQ(At(list, 0, 8), Hex("BA DD B1 0C 00 00 34 F7"));
        EXPECT_EQ(At(list, 8, 2040), Bytes(2040, 0xFF));
        EXPECT_EQ(At(list, 2052, 13), Hex("90 1C 3A 0D 2D 49 15 0F 80 6D 90 32 8C"));
        for (u32 i = 1; i < 4; ++i)
            EXPECT_EQ(At(list, 2052 + 14 * i, 13), Hex(kFfSectorCode));
        ExpectSpareFill(list);
    }
    const Bytes stat = Device(1).PageGet(0, 3);
    EXPECT_EQ(At(stat, 0, 16), Hex("53 54 41 54 00 00 00 01 00 01 00 00 00 00 00 00"));
    EXPECT_EQ(At(stat, 16, 1250), Bytes(1250, 0xFF));
    EXPECT_EQ(At(stat, 1266, 4), Bytes(4, 0x00));
    EXPECT_EQ(At(stat, 1270, 750), Bytes(750, 0xFF));
    EXPECT_EQ(At(stat, 2020, 2), Hex("B8 1F"));
    EXPECT_EQ(At(stat, 2022, 26), Bytes(26, 0xFF));
    EXPECT_EQ(At(stat, 2052, 4), Hex("7C AF BF 0C"));
    EXPECT_EQ(At(stat, 2066, 13), Hex(kFfSectorCode));
    EXPECT_EQ(At(stat, 2080, 4), Hex("5C D2 C6 A7"));
    EXPECT_EQ(At(stat, 2094, 4), Hex("86 74 E1 F2"));
    ExpectSpareFill(stat);
    ExpectBlock(1, 0, 0, 4);
    ExpectBlock(1, 5, 5);
    ExpectBlock(1, 89, 89);
    EXPECT_TRUE(Device(1).BlockErased(90));

    // socket 2: bad blocks 5 and 6
    const Bytes list2 = Device(2).PageGet(0, 2);
    EXPECT_EQ(At(list2, 0, 12), Hex("BA DD B1 0C 00 02 00 05 00 06 1B 2F"));
    EXPECT_EQ(At(list2, 12, 2036), Bytes(2036, 0xFF));
    EXPECT_EQ(At(list2, 2052, 4), Hex("DF 7A 82 AE"));
    EXPECT_EQ(Device(2).PageGet(0, 0), list2);
    const Bytes stat2 = Device(2).PageGet(0, 3);
    EXPECT_EQ(At(stat2, 4, 2), Hex("00 02"));
    EXPECT_EQ(At(stat2, 2020, 2), Hex("44 A9"));
    ExpectBlock(2, 0, 0, 4);
    ExpectBlock(2, 4, 4);
    ExpectBlock(2, 7, 5);
    ExpectBlock(2, 8, 6);
    ExpectBlock(2, 91, 89);
    EXPECT_TRUE(Device(2).BlockErased(92));

    // socket 3 failed: nothing written
    EXPECT_TRUE(Device(3).BlockErased(0));
    EXPECT_TRUE(Device(3).BlockErased(1));
}

struct VqssRefusal {
    const char* name;
    const char* option; // set to `value`; null: the geometry below
    s32 value;
    u32 blocks;
    u32 mainBytes;
    const char* message;
};

TEST_F(VqssJobTest, Refusals)
{
    const VqssRefusal cases[] = {
        {"EndAtDeviceSize", "QMP Partition 1 End", 128, 128, 2048, "Partition End Address exceeds device size."},
        {"LengthPastDevice", "QMP Partition 2 Start", 120, 128, 2048, "Partition Length is invalid value."},
        {"Block0Outside", "QMP Partition 1 Start", 1, 128, 2048, "Block 0 is not in the data of a partition."},
        {"ListPastPage", "BB: max allowed", 1021, 1024, 2048, "Bad block list cannot hold 1021 blocks"},
        {"SmallPages", nullptr, 0, 128, 512, "Not supported NAND GEOMETRY "},
    };
    for (const VqssRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        if (c.option)
            Option(c.option, c.value);
        if (std::string(c.name) == "LengthPastDevice") {
            Option("QMP Partition 2 End", 127);
            Option("QMP Partition 2 Length", 9);
        }
        if (c.mainBytes != 2048 || c.blocks != 128)
            UseDevice(JobDevice::Make(c.blocks, 8, c.mainBytes, c.mainBytes / 32));
        const SimJobResult& r = Run();
        EXPECT_EQ(FirstError(r), c.message);
        EXPECT_TRUE(Reported(553));
        EXPECT_TRUE(Device(1).BlockErased(0));
    }
}

TEST_F(VqssJobTest, WorkSpaceTooSmall)
{
    Start();
    WorkSpace(0x4200 - 1);
    const SimJobResult& r = Run();
    EXPECT_EQ(FirstError(r), "Work Space not large enough, check Database !!!");
    EXPECT_TRUE(Reported(545));
}

} // namespace
