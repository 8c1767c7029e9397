// Schemes 237 and 300 end to end: the block-0 list and STAT pages of 237 and the
// table page in every MB block of 300, byte for byte, their mappings and refusals.
#include <string>
#include <utility>
#include <vector>

#include "ecc_reference.h"
#include "job_bytes.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;
using jobbytes::At;
using ecc_ref::Hex;

// Matches a part of a line, so the expected text may stop before details that the log adds after
// it.
bool Logged(const SimJobResult& r, const std::string& line)
{
    for (const std::string& l : r.eventLog)
        if (l.find(line) != std::string::npos)
            return true;
    return false;
}

// An empty string stands for "no error", so a job that runs where a refusal is expected fails the
// comparison instead of reading the front of an empty list.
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
        // All sixteen entries are written on each call, so a partition option changed by an
        // earlier case of a loop does not reach the next one.
        for (int n = 1; n <= 16; ++n) {
            const std::string p = "QMP Partition " + std::to_string(n) + " ";
            Option(p + "Start", n == 1 ? 0 : -1);
            Option(p + "End", n == 1 ? 99 : -1);
            Option(p + "Length", n == 1 ? 90 : 0);
            Option(p + "Attribute", 0);
        }
        SetImage(PatternImage(92));
    }
    // Checks from fromPage on, because block 0 holds image data only from page 4: its pages 0 to 2
    // are the list and page 3 is the STAT page.
    void ExpectBlock(int socket, u32 device, u32 image, u32 fromPage = 0)
    {
        for (u32 p = fromPage; p < 8; ++p)
            ASSERT_TRUE(PageIs(socket, device, p, ImagePage(image, p))) << "image block " << image;
    }
    // The spare bytes that carry no code.
    static void ExpectSpareFill(const Bytes& page)
    {
        // The four 13-byte codes start at 2052 + 14 * i. The first fills 2052..2064, which leaves
        // 2065 as filler, and the last ends at 2106, which leaves 2107..2111.
        for (u32 i : {2048u, 2049u, 2050u, 2051u, 2065u, 2079u, 2093u, 2107u, 2108u, 2109u, 2110u, 2111u})
            EXPECT_EQ(page[i], 0xFF) << "byte " << i;
    }
};

// The code expected wherever a 512-byte sector is all FF: sectors 1 to 3 of a list page and sector
// 1 of the STAT page.
const char kFfSectorCode[] = "10 AE D1 F6 12 6C 65 3D 68 86 1A DB 4A";

// One run covers three outcomes side by side: a clean socket, one that skips two bad blocks, and
// one that fails without disturbing the others.
TEST_F(VqssJobTest, ListAndStatPagesPerSocket)
{
    Start();
    BadBlocks(2, {5, 6});
    BadBlocks(3, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}); // 11 > 100 - 90
    const SimJobResult& r = Run();
    ASSERT_EQ(r.failures.size(), 1u);
    // Mask bits run against the socket numbers: socket 3 is bit 1 here and socket 2 is bit 2 in
    // the tests of scheme 300, so the bit is 4 minus the socket.
    EXPECT_EQ(r.failures[0].failure.mask, 1u << 1);
    // The message counts partitions from 0, the options from 1, so this is "QMP Partition 1".
    EXPECT_TRUE(Logged(r, "Not enough blocks in partition 0 on DUT3 "));

    // socket 1: no bad blocks
    for (u32 p = 0; p < 3; ++p) {
        const Bytes list = Device(1).PageGet(0, p);
        // After four fixed bytes comes the number of bad blocks, high byte first, then one
        // two-byte entry per bad block, then two bytes that change with the contents. Without bad
        // blocks those two follow the count directly; with blocks 5 and 6 they move to offset 10.
        EXPECT_EQ(At(list, 0, 8), Hex("BA DD B1 0C 00 00 34 F7"));
        EXPECT_EQ(At(list, 8, 2040), Bytes(2040, 0xFF));
        EXPECT_EQ(At(list, 2052, 13), Hex("90 1C 3A 0D 2D 49 15 0F 80 6D 90 32 8C"));
        for (u32 i = 1; i < 4; ++i)
            EXPECT_EQ(At(list, 2052 + 14 * i, 13), Hex(kFfSectorCode));
        ExpectSpareFill(list);
    }
    const Bytes stat = Device(1).PageGet(0, 3);
    EXPECT_EQ(At(stat, 0, 16), Hex("53 54 41 54 00 00 00 01 00 01 00 00 00 00 00 00"));
    // The ranges compared here join without a gap (16 + 1250 = 1266, + 4 = 1270, + 750 = 2020, + 2
    // = 2022, + 26 = 2048), so a stray byte anywhere in the main area shows.
    EXPECT_EQ(At(stat, 16, 1250), Bytes(1250, 0xFF));
    EXPECT_EQ(At(stat, 1266, 4), Bytes(4, 0x00));
    EXPECT_EQ(At(stat, 1270, 750), Bytes(750, 0xFF));
    EXPECT_EQ(At(stat, 2020, 2), Hex("B8 1F"));
    EXPECT_EQ(At(stat, 2022, 26), Bytes(26, 0xFF));
    // Sectors 0, 2 and 3 hold bytes other than FF (the head, the zeros at 1266 and the two bytes
    // at 2020), so each has a code of its own, compared by its first four bytes.
    EXPECT_EQ(At(stat, 2052, 4), Hex("7C AF BF 0C"));
    EXPECT_EQ(At(stat, 2066, 13), Hex(kFfSectorCode));
    EXPECT_EQ(At(stat, 2080, 4), Hex("5C D2 C6 A7"));
    EXPECT_EQ(At(stat, 2094, 4), Hex("86 74 E1 F2"));
    ExpectSpareFill(stat);
    ExpectBlock(1, 0, 0, 4);
    ExpectBlock(1, 5, 5);
    ExpectBlock(1, 89, 89);
    // Block 90 lies inside the partition but past its 90 data blocks 0..89, and nothing was
    // skipped, so it stays erased.
    EXPECT_TRUE(Device(1).BlockErased(90));

    // socket 2: bad blocks 5 and 6
    const Bytes list2 = Device(2).PageGet(0, 2);
    EXPECT_EQ(At(list2, 0, 12), Hex("BA DD B1 0C 00 02 00 05 00 06 1B 2F"));
    EXPECT_EQ(At(list2, 12, 2036), Bytes(2036, 0xFF));
    EXPECT_EQ(At(list2, 2052, 4), Hex("DF 7A 82 AE"));
    EXPECT_EQ(Device(2).PageGet(0, 0), list2);
    const Bytes stat2 = Device(2).PageGet(0, 3);
    // The STAT page repeats the bad block count at offset 4, and the two bytes at 2020 change with
    // it.
    EXPECT_EQ(At(stat2, 4, 2), Hex("00 02"));
    EXPECT_EQ(At(stat2, 2020, 2), Hex("44 A9"));
    ExpectBlock(2, 0, 0, 4);
    ExpectBlock(2, 4, 4);
    ExpectBlock(2, 7, 5);
    ExpectBlock(2, 8, 6);
    // Both bad blocks lie below, so the last data block 89 moves up by two and 92 is the first
    // block left blank.
    ExpectBlock(2, 91, 89);
    EXPECT_TRUE(Device(2).BlockErased(92));

    // socket 3 failed: nothing written
    EXPECT_TRUE(Device(3).BlockErased(0));
    EXPECT_TRUE(Device(3).BlockErased(1));
}

// One departure from the setup of Start and the first error it must give.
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
    // A list page needs 4 + 2 + 2 * n + 2 bytes, so 1020 entries fill 2048 exactly and 1021 need
    // 2050. The highest End on 128 blocks is 127. Partition 2 at 120 with 9 blocks would need
    // block 128.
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
        // A start alone does not make a used partition, so this case also sets an end inside the
        // device and a length one more than the 8 blocks from 120 to 127.
        if (std::string(c.name) == "LengthPastDevice") {
            Option("QMP Partition 2 End", 127);
            Option("QMP Partition 2 Length", 9);
        }
        // Replaces the device chosen by Start, so it has to come after it. The spare size keeps
        // the ratio of 2048 to 64, which gives 16 bytes for 512.
        if (c.mainBytes != 2048 || c.blocks != 128)
            UseDevice(JobDevice::Make(c.blocks, 8, c.mainBytes, c.mainBytes / 32));
        const SimJobResult& r = Run();
        EXPECT_EQ(FirstError(r), c.message);
        EXPECT_TRUE(Reported(553));
        // A refusal must come before any programming.
        EXPECT_TRUE(Device(1).BlockErased(0));
    }
}

TEST_F(VqssJobTest, WorkSpaceTooSmall)
{
    Start();
    // One byte less than 0x4200 (16896) must be refused, under code 545 and not the 553 of the
    // option and geometry refusals.
    WorkSpace(0x4200 - 1);
    const SimJobResult& r = Run();
    EXPECT_EQ(FirstError(r), "Work Space not large enough, check Database !!!");
    EXPECT_TRUE(Reported(545));
}

// ---- 300 ---------------------------------------------------------------------------------

namespace pwf {

// Each ID is two ASCII letters with the first in the high byte: 0x4D is M and 0x42 is B.
constexpr s32 kMB = 0x4D42, kSO = 0x534F, kRO = 0x524F;

} // namespace pwf

// In the SO partition a bad block is replaced and not skipped: with block 100 bad its data goes to
// 320, while image block 101 stays in device block 101.
class PwfJobTest : public JobTest
{
protected:
    // 344 blocks of 2 pages: MB 0..9, IPL 10..29, SO 30..309 (270 data blocks), RO
    // 310..319, the substitute area 320..339 without data.
    void Start()
    {
        UseDevice(JobDevice::Make(344, 2, 2048, 64));
        Scheme(300);
        // Columns are first block, last block, data blocks and ID. The IPL partition and the
        // substitute area carry ID 0, since they are found by their place after the MB and the RO
        // partition.
        const s32 parts[5][4] = {
            {0, 9, 10, pwf::kMB}, {10, 29, 20, 0}, {30, 309, 270, pwf::kSO}, {310, 319, 10, pwf::kRO}, {320, 339, 0, 0}};
        for (int n = 1; n <= 16; ++n) {
            const std::string p = "PWF Partition " + std::to_string(n) + " ";
            const bool used = n <= 5;
            Option(p + "Start", used ? parts[n - 1][0] : -1);
            Option(p + "End", used ? parts[n - 1][1] : -1);
            Option(p + "Size", used ? parts[n - 1][2] : 0);
            Option(p + "ID", used ? parts[n - 1][3] : 0);
        }
        SetImage(PatternImage(330));
    }
    void ExpectBlock(int socket, u32 device, u32 image)
    {
        for (u32 p = 0; p < 2; ++p)
            ASSERT_TRUE(PageIs(socket, device, p, ImagePage(image, p))) << "image block " << image;
    }
    // The table page of a socket without bad blocks among blocks 0..339.
    static Bytes FreshPage()
    {
        Bytes page(2112, 0xFF);
        const Bytes head = Hex("42 42 4D 00 20 00 00 00 74 01 00 00 54 01 32 00 04 01 3C 00 AC 52 01 00 58 A5 02 00 "
                               "2C 04 00 00");
        std::copy(head.begin(), head.end(), page.begin());
        const Bytes spare = Hex("FF FF A5 AA 96 FF 42 4D 00 00 FF FF 1C 04 00 00");
        std::copy(spare.begin(), spare.end(), page.begin() + 2048);
        // These last two spare bytes depend on the page contents: they become 5A 33 on socket 2,
        // where one block is substituted.
        page[2048 + 62] = 0x61;
        page[2048 + 63] = 0x35;
        return page;
    }
};

TEST_F(PwfJobTest, TablePagesSubstitutesAndIplCheck)
{
    Start();
    BadBlocks(2, {100});
    BadBlocks(3, {10});
    BadBlocks(4, {200, 320, 341});
    const SimJobResult& r = Run();
    // socket 3 fails on its IPL block, and on the IPL partition's shortage
    ASSERT_EQ(r.failures.size(), 2u);
    for (const SimJobFailure& f : r.failures)
        EXPECT_EQ(f.failure.mask, 1u << 1);
    EXPECT_TRUE(Logged(r, "3 socket at least one of blk 27 or 28 is bad!!!"));
    EXPECT_TRUE(Logged(r, "Not enough blocks in partition 1 on SKT 3 "));
    // A failed socket is not a job error; the two are reported in separate lists.
    EXPECT_TRUE(r.errors.empty());

    // socket 1: no bad blocks; the same page in every MB block, its other pages blank
    for (u32 b = 0; b < 10; ++b) {
        ExpectPage(1, b, 0, FreshPage());
        EXPECT_EQ(Device(1).PageGet(b, 1), Bytes(2112, 0xFF));
    }
    ExpectBlock(1, 10, 10);
    ExpectBlock(1, 100, 100);
    ExpectBlock(1, 319, 319);
    // The data of SO ends at 30 + 270 - 1 = 299, so 300 stays blank although it belongs to the
    // partition.
    EXPECT_TRUE(Device(1).BlockErased(300));
    EXPECT_TRUE(Device(1).BlockErased(320));

    // socket 2: block 100 substituted by 320
    const Bytes p2 = Device(2).PageGet(9, 0);
    EXPECT_EQ(At(p2, 0, 20), At(FreshPage(), 0, 20));
    // The last twelve bytes of the head follow the contents of the tables, while the first twenty
    // are the same as on a fresh page.
    EXPECT_EQ(At(p2, 20, 12), Hex("AE 51 01 00 01 A2 02 00 D3 03 00 00"));
    // The table at 32 has one byte per block, FF when nothing happened to it. The table at 372 has
    // two bytes per block, low byte first: block 100 at 372 + 200 holds 0x0140 = 320, and block
    // 320 at 372 + 640 points back with 0x0064 = 100.
    EXPECT_EQ(p2[32 + 100], 0x01);
    EXPECT_EQ(At(p2, 372 + 200, 2), Hex("40 01"));
    EXPECT_EQ(At(p2, 372 + 640, 2), Hex("64 00"));
    EXPECT_EQ(At(p2, 2050, 3), Hex("95 69 9A"));
    // Both changed entries, at 572 and 1012, lie in the second 512 bytes of the page, so the code
    // bytes of the second spare group change from FF too.
    EXPECT_EQ(At(p2, 2066, 3), Hex("99 55 55"));
    EXPECT_EQ(At(p2, 2110, 2), Hex("5A 33"));
    size_t changed = 0;
    // Starts behind the head. None of the five expected bytes is FF, so a count of five also
    // proves that no other entry was touched.
    for (size_t i = 32; i < 2048; ++i)
        changed += p2[i] != 0xFF;
    EXPECT_EQ(changed, 5u); // the table byte and the two entries
    ExpectPage(2, 0, 0, p2);
    ExpectBlock(2, 320, 100);
    ExpectBlock(2, 101, 101);
    ExpectBlock(2, 99, 99);

    // socket 3 failed on its IPL block
    EXPECT_TRUE(Device(3).BlockErased(0));

    // socket 4: bad 320 in the area (entry 0000, passed over), 200 takes 321; 341 lies
    // beyond the tables
    const Bytes p4 = Device(4).PageGet(0, 0);
    EXPECT_EQ(p4[32 + 200], 0x01);
    EXPECT_EQ(p4[32 + 320], 0x00);
    // 0x0141 is 321, and the entry of 321 at 372 + 642 leads back to 0x00C8 = 200.
    EXPECT_EQ(At(p4, 372 + 400, 2), Hex("41 01"));
    EXPECT_EQ(At(p4, 372 + 640, 2), Hex("00 00"));
    EXPECT_EQ(At(p4, 372 + 642, 2), Hex("C8 00"));
    ExpectBlock(4, 321, 200);
    ExpectBlock(4, 201, 201);
}

// Block 320 is wanted twice on socket 2, by its own image block and as the substitute of 100. The
// other sockets need no substitute and keep image block 320 in place.
TEST_F(PwfJobTest, SubstituteTakenByDataFailsSocket)
{
    Start();
    Option("PWF Partition 5 Size", 2); // image blocks 320 and 321 programmed in place
    BadBlocks(2, {100});
    const SimJobResult& r = Run();
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].failure.mask, 1u << 2);
    EXPECT_TRUE(Logged(r, "Block 320 placed twice on SKT 2 "));
    ExpectBlock(1, 320, 320);
}

TEST_F(PwfJobTest, NoSubstituteLeftFailsSocket)
{
    Start();
    Option("PWF Partition 5 End", 321); // only 320 is taken as a substitute
    BadBlocks(2, {100, 101});
    const SimJobResult& r = Run();
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].failure.mask, 1u << 2);
    EXPECT_EQ(r.failures[0].failure.address, 0xDEADu);
    EXPECT_EQ(r.failures[0].failure.value, 0x11u);
    EXPECT_TRUE(Logged(r, "Fetal error, unable find replacment for block: Dut 2 blk 101 => "));
    // The missing substitute is found before anything is written, so even the first MB block is
    // blank.
    EXPECT_TRUE(Device(2).BlockErased(0));
    ExpectBlock(1, 101, 101);
}

// The options are laid over the setup of Start in the order given.
struct PwfRefusal {
    const char* name;
    std::vector<std::pair<const char*, s32>> options;
    u32 mainBytes;
    const char* message;
};

TEST_F(PwfJobTest, Refusals)
{
    // The NoSO case gives partition 3 the RO ID, so that SO is the only one missing. MBLast and
    // ROLast move the ID to entry 16, the last one, on blocks 340..343 at the end of the device,
    // so no partition can follow it.
    const PwfRefusal cases[] = {
        {"NoRO", {{"PWF Partition 4 ID", 0}}, 2048, "No partition with ID 0x524F (RO)."},
        {"NoMB", {{"PWF Partition 1 ID", 0}}, 2048, "No partition with ID 0x4D42 (MB)."},
        {"NoSO", {{"PWF Partition 3 ID", pwf::kRO}, {"PWF Partition 4 ID", 0}}, 2048,
         "No partition with ID 0x534F (SO)."},
        {"MBLast",
         {{"PWF Partition 1 ID", 0}, {"PWF Partition 16 Start", 340}, {"PWF Partition 16 End", 343},
          {"PWF Partition 16 Size", 1}, {"PWF Partition 16 ID", pwf::kMB}},
         2048, "\"PWF Partition 16 ID\" MB needs an IPL partition after it."},
        {"ROLast",
         {{"PWF Partition 4 ID", 0}, {"PWF Partition 16 Start", 340}, {"PWF Partition 16 End", 343},
          {"PWF Partition 16 Size", 1}, {"PWF Partition 16 ID", pwf::kRO}},
         2048, "\"PWF Partition 16 ID\" RO needs a substitute area after it."},
        {"EndAtDeviceSize", {{"PWF Partition 5 End", 344}}, 2048, "Partition End Address exceeds device ID."},
        {"SmallPages", {}, 512, "Not supported NAND GEOMETRY "},
    };
    for (const PwfRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        for (const auto& o : c.options)
            Option(o.first, o.second);
        if (c.mainBytes != 2048)
            UseDevice(JobDevice::Make(344, 2, c.mainBytes, 16));
        const SimJobResult& r = Run();
        EXPECT_EQ(FirstError(r), c.message);
        EXPECT_TRUE(Reported(553));
        EXPECT_TRUE(Device(1).BlockErased(0));
    }
}

} // namespace
