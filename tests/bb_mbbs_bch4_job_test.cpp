// Scheme 249 end to end: boot partitions kept in place by groups, later ones skipped,
// the main and mirror table pages in the table area in the controller's layout, kept
// from programmed devices with the version raised.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "badblock/BchPackings.h"
#include "job_bytes.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;
using jobbytes::Hex;
using jobbytes::At;
using Blocks = std::vector<u32>;

class MbbsJobTest : public JobTest
{
protected:
    // At two bits a block, 2048 blocks need 512 bytes, so the bad block map fills exactly the
    // first of the table page's four code sectors.
    static constexpr u32 kBlocks = 2048;
    void TearDown() override
    {
        JobTest::TearDown();
        for (const std::string& f : m_files)
            std::remove(f.c_str());
    }
    // Partition 0 = 0..7 (data 8, the boot partition, groups of 4), partition 1 = 8..1107
    // (data 1000); table area 2047 down to 2044.
    void Start()
    {
        UseDevice(JobDevice::Make(kBlocks, 2));
        Scheme(249);
        Option("bad block detection", 1);
        const s32 parts[2][3] = {{0, 8, 8}, {8, 1000, 1100}};
        for (int i = 0; i < 2; ++i) {
            const std::string p = "ALG_MBBS: Partition " + std::to_string(i) + " ";
            Option(p + "Start", parts[i][0]);
            Option(p + "Length", parts[i][1]);
            Option(p + "Size", parts[i][2]);
        }
        Option("MBBS BCH4: Blocks Group for U-Boot", 4);
        // The area counts down from this block: location 2047 with 4 reserved blocks gives 2047,
        // 2046, 2045 and 2044.
        Option("BB-Table location", 2047);
        Option("BB-Table reserved block number", 4);
        SetImage(PatternImage(20));
        Select({{0, 19}, {2044, 2047}}); // the whole table area: a full erase takes only selected blocks
    }
    void ExpectBlock(int socket, u32 device, u32 image)
    {
        // Both pages of the block are compared, which is the whole block because Start() builds
        // devices with two pages per block.
        for (u32 p = 0; p < 2; ++p)
            ASSERT_TRUE(PageIs(socket, device, p, ImagePage(image, p))) << "image block " << image;
    }
    bool Touched(int socket, u32 block)
    {
        // Searches the operation log rather than the contents, so a program or erase that left the
        // block looking unchanged is found too.
        for (const SimNandOp& op : Device(socket).OpLog())
            if ((op.kind == 'P' || op.kind == 'E') && op.block == block)
                return true;
        return false;
    }
    std::string DumpOf(int socket)
    {
        // The process id and socket number keep the names apart when several test processes share
        // the temporary directory; TearDown() removes the files through m_files.
        const std::string path = ::testing::TempDir() + "bb_mbbs_" + std::to_string(getpid()) + "_" +
                                 std::to_string(socket) + ".nand";
        EXPECT_TRUE(Device(socket).DumpWrite(path));
        m_files.push_back(path);
        return path;
    }
    // The programmed table page of a socket with bad blocks `bad`.
    static Bytes Physical(const Blocks& bad, bool main, u8 version, u32 pageBytes)
    {
        Bytes logical(pageBytes, 0xFF);
        // Clears the two bits of each bad block. For blocks 1 and 2 this is 0xFF without 0x0C and
        // 0x30, giving 0xC3 in byte 0.
        for (u32 b : bad)
            logical[b / 4] &= static_cast<u8>(~(3u << (2 * (b % 4))));
        // The codes are taken over the finished map, one 8-byte slot per 512-byte sector.
        // Signature and version follow afterwards because no code covers them.
        for (u32 i = 0; i < 4; ++i)
            BCH_4bits_m13(&logical[512 * i], &logical[2048 + 8 * i], 512);
        const char* sig = main ? "Bbt0" : "1tbB";
        std::copy(sig, sig + 4, logical.begin() + 2048 + 56);
        logical[2048 + 60] = version;
        Bytes p(pageBytes, 0xFF);
        // In the programmed layout each sector is followed directly by its code, so sector i
        // starts at 520 * i and its code at 520 * i + 512.
        for (u32 i = 0; i < 4; ++i) {
            std::copy(logical.begin() + 512 * i, logical.begin() + 512 * (i + 1), p.begin() + 520 * i);
            std::copy(logical.begin() + 2048 + 8 * i, logical.begin() + 2048 + 8 * (i + 1), p.begin() + 520 * i + 512);
        }
        // Four groups of 520 bytes end at 2080, which is also 2048 + 32. The rest of the spare
        // therefore keeps its offset: the signature stays at 2104 and the version at 2108.
        std::copy(logical.begin() + 2048 + 32, logical.end(), p.begin() + 2080);
        return p;
    }
    std::vector<std::string> m_files;
};

TEST_F(MbbsJobTest, BootGroupsTablesAndReprogramming)
{
    BadBlocks(2, {1, 2});
    BadBlocks(3, {2047, 2046});
    Start();
    ASSERT_TRUE(Run().Passed());
    // socket 2: blocks 0 and 3 in place, 1 and 2 left out; partition 1 skipped from 8
    ExpectBlock(2, 0, 0);
    ExpectBlock(2, 3, 3);
    EXPECT_FALSE(Touched(2, 1));
    EXPECT_FALSE(Touched(2, 2));
    // Partition 1 begins at its own start block, so the two bad blocks in the boot partition do
    // not shift it.
    ExpectBlock(2, 8, 8);
    const Bytes p = Device(2).PageGet(2047, 0);
    EXPECT_EQ(p[0], 0xC3);
    // Literal code bytes, because Physical() calls BCH_4bits_m13 itself and comparing with it
    // alone could not reveal a change in that function.
    EXPECT_EQ(At(p, 512, 8), Hex("EA BE B6 46 87 59 04 00"));
    // Sectors 1 to 3 lie behind the 512-byte map and are all 0xFF, hence the same code three
    // times.
    for (u32 i = 1; i < 4; ++i)
        EXPECT_EQ(At(p, 520 * i + 512, 8), Hex("EB 37 CC 63 96 CA 01 00"));
    EXPECT_EQ(At(p, 2104, 4), Hex("42 62 74 30"));
    EXPECT_EQ(p[2108], 0x00);
    ExpectPage(2, 2047, 0, Physical({1, 2}, true, 0x00, PageBytes()));
    ExpectPage(2, 2046, 0, Physical({1, 2}, false, 0x00, PageBytes()));
    EXPECT_EQ(Device(2).PageGet(2047, 1), Bytes(PageBytes(), 0xFF));
    // socket 3: the tables in 2045 and 2044
    ExpectPage(3, 2045, 0, Physical({2046, 2047}, true, 0x00, PageBytes()));
    // With 2047 and 2046 bad, the main table takes 2045 and the mirror takes 2044, the last block
    // of the area.
    ExpectPage(3, 2044, 0, Physical({2046, 2047}, false, 0x00, PageBytes()));

    // Again over the programmed devices, marks of socket 2's blocks erased: the tables
    // give the bad blocks and the version goes up.
    const std::string dumps[4] = {DumpOf(1), DumpOf(2), DumpOf(3), DumpOf(4)};
    BadBlocks(2, {});
    BadBlocks(3, {});
    for (int s = 1; s <= 4; ++s)
        Job().sockets[s - 1].load = dumps[s - 1];
    // Puts 0xFF over the factory marks in both pages, so that the table loaded with the dump is
    // what still names blocks 1 and 2 as bad.
    for (u32 b : {1u, 2u})
        for (u32 pg = 0; pg < 2; ++pg)
            DeviceBytes(2, b, pg, FactoryMarkOffset(), {0xFF});
    ASSERT_TRUE(Run().Passed());
    EXPECT_EQ(Device(2).PageGet(2047, 0)[2108], 0x01);
    EXPECT_EQ(Device(2).PageGet(2047, 0)[0], 0xC3);
    // Block 1 now looks good by its mark; staying untouched shows that the stored table was
    // obeyed.
    EXPECT_FALSE(Touched(2, 1));
}

TEST_F(MbbsJobTest, MustBeGoodBlocksAndRefusals)
{
    BadBlocks(4, {5});
    Start();
    Option("Good Block 0 number", 5);
    const SimJobResult& r = Run();
    ASSERT_EQ(r.failures.size(), 1u);
    // Mask bits run against the host socket numbers: socket 4 is bit 0.
    EXPECT_EQ(r.failures[0].failure.mask, 1u << 0);
    EXPECT_EQ(r.failures[0].failure.value, 0xFFu);
    EXPECT_EQ(r.sockets[3].blocksProgrammed, 0u);
    // Removes the bad block again so that the refusals below come from the options and not from
    // socket 4.
    BadBlocks(4, {});

    struct Case {
        const char* option;
        s32 value;
        std::string message;
    };
    // Each case breaks one rule: a group of 0, a boot partition of 8 blocks not divisible by 3,
    // one reserved block for two tables, and a start at 4 inside partition 0, which covers 0 to 7.
    const Case cases[] = {
        {"MBBS BCH4: Blocks Group for U-Boot", 0, "Invalid value of 'MBBS BCH4: Blocks Group for U-Boot'"},
        {"MBBS BCH4: Blocks Group for U-Boot", 3, "U-Boot Size must be multiple of Blocks Group."},
        {"BB-Table reserved block number", 1, "BB-Table location or reserved block number error."},
        {"ALG_MBBS: Partition 1 Start", 4, "Partition overlap."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Start() writes every option the cases change, so the bad value of the previous case does
        // not carry over.
        Start();
        Option(c.option, c.value);
        const SimJobResult& e = Run();
        ASSERT_FALSE(e.errors.empty());
        EXPECT_EQ(e.errors.front().report.message, c.message);
    }
    // 8704 blocks at two bits each need 2176 bytes, more than the 2048 main bytes of the single
    // table page.
    UseDevice(JobDevice::Make(8704, 2));
    const SimJobResult& big = Run();
    ASSERT_FALSE(big.errors.empty());
    EXPECT_EQ(big.errors.front().report.message, "BBTable format is wrong.");
}

} // namespace
