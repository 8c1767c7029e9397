// Scheme 302 end to end: the replacement table page in blocks 1 and 2, the skip with its
// kept pairs, the replacements inside the replacement partition, and the refusals.
#include <string>
#include <vector>

#include "badblock/BchPackings.h"
#include "job_bytes.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;
using jobbytes::Hex;
using jobbytes::At;

// Start() sets up the device, the partitions and the image; a test then runs the job and compares
// device pages with the image or with TablePage(). An option a test wants to differ must be set
// after Start(), which writes its own values.
class MpBbt12JobTest : public JobTest
{
protected:
    // Options 3: skip partition 0..99 with 90 data blocks; options 4: replacement
    // partition 200..299 with 50.
    void Start(u32 blocks, u32 count = 5)
    {
        UseDevice(JobDevice::Make(blocks, 2, 2048, 128));
        Scheme(302);
        Option("MP BBT Totoal Partition:", static_cast<s32>(count));
        // Rows are partitions 2 to 4, columns Attribute, Start, End and Length. End is one past
        // the last block: 100 closes 0..99. Partition 2 is left empty with -1.
        const s32 rec[3][4] = {{0, -1, -1, 0}, {0, 0, 100, 90}, {0, 200, 300, 50}};
        for (u32 n = 2; n <= 4; ++n) {
            const std::string p = "MP BBT Partition " + std::to_string(n) + " ";
            Option(p + "Attribute", rec[n - 2][0]);
            Option(p + "Start", rec[n - 2][1]);
            Option(p + "End", rec[n - 2][2]);
            Option(p + "Length", rec[n - 2][3]);
        }
        SetImage(PatternImage(210));
        Select({{0, 19}, {200, 209}});
    }
    void ExpectBlock(int socket, u32 device, u32 image)
    {
        // Both pages of the block are compared, as Start() makes devices with two pages per block.
        for (u32 p = 0; p < 2; ++p)
            ASSERT_TRUE(PageIs(socket, device, p, ImagePage(image, p))) << "image block " << image;
    }
    // The table page for replacements `repl` (the spare blocks from the top) and the
    // replaced blocks `bad` (in the replacement partition).
    Bytes TablePage(u32 blocks, const std::vector<u32>& bad) const
    {
        // Five percent, rounded down: 51 entries for 1024 blocks and 204 for 4096. At 8 bytes
        // each, 204 entries take 1632 of the table's 2048 bytes.
        const u32 spare = blocks * 5 / 100;
        Bytes table(2048, 0xFF);
        for (u32 k = 0; k < spare; ++k) {
            const u32 repl = blocks - 1 - k;
            const bool used = k < bad.size();
            // With 1024 blocks and block 205 replaced, entry 0 is the words 0, 205, 0, 1023. An
            // unused entry still names its spare block, behind EEEE and FFFE.
            const u16 w[4] = {static_cast<u16>(used ? 0 : 0xEEEE), static_cast<u16>(used ? bad[k] : 0xFFFE), 0,
                              static_cast<u16>(repl)};
            for (int i = 0; i < 4; ++i) {
                table[8 * k + 2 * i] = static_cast<u8>(w[i]);
                table[8 * k + 2 * i + 1] = static_cast<u8>(w[i] >> 8);
            }
        }
        Bytes page(PageBytes(), 0xFF);
        // Each 538-byte chunk is 512 table bytes, 6 extra bytes and 20 code bytes. Four chunks end
        // at 2152, and the last 24 bytes of the page stay FF.
        for (u32 i = 0; i < 4; ++i) {
            std::copy(table.begin() + 512 * i, table.begin() + 512 * (i + 1), page.begin() + 538 * i);
            if (i == 0)
                page[512] = page[513] = 0xBB;
            // The code covers the 6 extra bytes too, so the BB BB mark must be in place first.
            Bch12Ecc(&page[538 * i], &page[538 * i + 518], 518);
        }
        return page;
    }
};

TEST_F(MpBbt12JobTest, TablePageOnTheLargestDevice)
{
    Start(4096);
    ASSERT_TRUE(Run().Passed());
    const Bytes p = Device(1).PageGet(1, 0);
    EXPECT_EQ(At(p, 0, 8), Hex("EE EE FE FF 00 00 FF 0F"));
    // Entry 203 is the last one: it starts at table byte 1624, which is byte 88 of chunk 3, and
    // names block 4095 - 203 = 3892, or 0x0F34.
    EXPECT_EQ(At(p, 538 * 3 + (8 * 203 - 1536), 8), Hex("EE EE FE FF 00 00 34 0F")); // entry 203 in chunk 3
    EXPECT_EQ(At(p, 512, 2), Hex("BB BB"));
    // TablePage() computes its codes with Bch12Ecc, so these fixed bytes check the result
    // independently of that function.
    EXPECT_EQ(At(p, 518, 20), Hex("2B 8C 9C F9 22 14 DB 0E 3A 32 EF 7B AB D9 80 E5 AD 6A 69 D0"));
    EXPECT_EQ(At(p, 538 * 3 + 518, 4), Hex("22 92 90 8B"));
    EXPECT_EQ(At(p, 538 * 3 + 536, 2), Hex("A1 C0"));
    EXPECT_EQ(At(p, 2152, 24), Bytes(24, 0xFF));
    ExpectPage(1, 1, 0, TablePage(4096, {}));
    ExpectPage(2, 2, 0, TablePage(4096, {}));
    EXPECT_EQ(Device(1).PageGet(1, 1), Bytes(PageBytes(), 0xFF));
}

TEST_F(MpBbt12JobTest, PairsKeptAndReplacements)
{
    BadBlocks(2, {8});
    BadBlocks(3, {205, 210});
    BadBlocks(4, {1});
    Start(1024);
    const SimJobResult& r = Run();
    // socket 4 (block 1 bad) fails; the others program
    ASSERT_EQ(r.failures.size(), 1u);
    // Mask bits run opposite to the socket numbers: bit 0 is socket 4.
    EXPECT_EQ(r.failures[0].failure.mask, 1u << 0);
    EXPECT_TRUE(r.errors.empty());
    // Bad block 8 takes its partner 7 out as well, so image blocks from 7 on move up by two and
    // the good block 7 stays erased.
    ExpectBlock(2, 9, 7);
    ExpectBlock(2, 10, 8);
    EXPECT_TRUE(Device(2).BlockErased(7));
    ExpectBlock(2, 11, 9);
    // Block 205 moves to the top spare while 206 stays in place. Block 210 has no image data, yet
    // the table still lists it, with spare 1022.
    ExpectBlock(3, 1023, 205);
    ExpectBlock(3, 206, 206);
    ExpectPage(3, 1, 0, TablePage(1024, {205, 210}));
    ExpectPage(1, 2, 0, TablePage(1024, {}));
    // blocks outside both partitions and the unused room are left out
    EXPECT_TRUE(Device(1).BlockErased(95));
    EXPECT_TRUE(Device(1).BlockErased(150));
}

TEST_F(MpBbt12JobTest, Refusals)
{
    Start(1024, 3);
    const SimJobResult& r = Run();
    // front() on an empty list is undefined, so the test has to stop here if no error was
    // reported.
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors.front().report.message, "Invalid value of 'MP BBT Totoal Partition:'");

    // Starting again puts the partition count back to 5, so that the End value is what gets
    // refused.
    Start(1024);
    // 2000 lies past the 1024 blocks of the device.
    Option("MP BBT Partition 3 End", 2000);
    const SimJobResult& far = Run();
    ASSERT_FALSE(far.errors.empty());
    EXPECT_EQ(far.errors.front().report.message, "Invalid value of 'MP BBT Partition 3 End'");

    UseDevice(JobDevice::Make(64, 2));
    const SimJobResult& geo = Run();
    ASSERT_FALSE(geo.errors.empty());
    EXPECT_EQ(geo.errors.front().report.message, "Current only support 2048+128 8bit.");
}

} // namespace
