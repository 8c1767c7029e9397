// Schemes 152 and 240 end to end: the header and bitmap pages of each header copy, the
// boot copies and file-system data skipped from their own first blocks, the bitmaps
// taken back from programmed devices, and the refused option sets; scheme 247's block
// map pages in image block 0.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "job_bytes.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;
using jobbytes::Hex;
using jobbytes::At;
using Blocks = std::vector<u32>;

// ---- the page codes as their definitions give them ---------------------------------------

// 16-bit code: XOR of the indices of odd-parity bytes, times 16, plus the Hamming bits
// of the XOR of all bytes.
u16 RefEcc16(const u8* b, size_t n)
{
    // The running values: p gathers the indices of odd-parity bytes, which locates a flipped byte,
    // and e the XOR of all bytes, which locates the bit in it. An even-parity byte leaves p alone
    // but still changes e.
    u32 p = 0, e = 0;
    for (size_t i = 0; i < n; ++i) {
        if (__builtin_parity(b[i]))
            p ^= static_cast<u32>(i);
        e ^= b[i];
    }
    auto bit = [&](int i) { return (e >> i) & 1u; };
    const u32 h0 = bit(0) ^ bit(1) ^ bit(5) ^ bit(6) ^ bit(7), h1 = bit(1) ^ bit(3) ^ bit(4) ^ bit(7);
    const u32 h2 = bit(0) ^ bit(1) ^ bit(2) ^ bit(4) ^ bit(6), h3 = bit(0) ^ bit(2) ^ bit(3) ^ bit(5);
    // For a 528-byte chunk p stays below 1024, so the result fits 14 bits. A single 0x01 at index
    // 5 gives p = 5 and h3..h0 = 1101, hence 5 * 16 + 13 = 0x5D.
    return static_cast<u16>(p * 16 + h3 * 8 + h2 * 4 + h1 * 2 + h0);
}

// 52-bit register code, bits LSB first.
Bytes RefBch4(const u8* b, size_t n)
{
    unsigned long long r = 0;
    for (size_t i = 0; i < n && i * 8 < 8139; ++i)
        for (int k = 0; k < 8; ++k) {
            // The feedback bit is taken before the shift, from the data bit and the bit about to
            // leave the register. The constant's highest set bit is bit 51, so r never grows past
            // 52 bits.
            const unsigned long long f = ((b[i] >> k) & 1u) ^ (r & 1u);
            r >>= 1;
            if (f)
                r ^= 0x000974798D860000ull;
        }
    Bytes out(8);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<u8>(r >> (8 * i));
    // The 52 bits fill six bytes and the low half of the seventh; the rest of the eight-byte
    // result is zero.
    out[6] &= 0x0F;
    out[7] = 0;
    return out;
}

// Sums the 14 words at bytes 4 to 59, so bytes 0 to 3 stay free for the result itself. Each word
// counts only three of its bytes, in the order 1, 0, 2 from the top; byte 3 has no influence.
u32 RefChecksum(const u8* b)
{
    u32 sum = 0;
    for (int i = 4; i < 60; i += 4)
        sum += b[i + 2] + 256u * b[i] + 65536u * b[i + 1];
    // The upper half is ORed into the lower one, not added. Bytes 1, 2, 3, 4 sum to 0x20103, which
    // folds to 0x0103 | 0x0002 = 0x0103, and the complement is 0xFFFFFEFC. The fold leaves 16
    // bits, so the top half of the result is all ones.
    if (sum >= 0x10000)
        sum = (sum & 0xFFFF) | (sum >> 16);
    return ~sum;
}

void PutLe32(Bytes& b, size_t at, u32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<u8>(v >> (8 * i));
}

// Pins the reference helpers to fixed values, since the job tests below compare device pages with
// what these helpers compute.
TEST(IceraCodes, DefinitionExamples)
{
    Bytes chunk(528, 0);
    chunk[5] = 0x01;
    EXPECT_EQ(RefEcc16(chunk.data(), chunk.size()), 0x005D);
    Bytes ff(528, 0xFF);
    EXPECT_EQ(RefBch4(ff.data(), ff.size()), Hex("F8 1F 48 9E F8 77 0C 00"));
    Bytes head(60, 0);
    head[4] = 1, head[5] = 2, head[6] = 3, head[7] = 4;
    EXPECT_EQ(RefChecksum(head.data()), 0xFFFFFEFCu);
}

// Fixture for the whole-job tests: Start sets up scheme and image, while Header and Bitmap build
// the expected pages and finish them through Code. Bad blocks and extra options are not reset by
// Start, so a test that loops over cases has to take back what one case set before the next.
class IceraJobTest : public JobTest
{
protected:
    // Runs after a failed assertion too, so the dumps listed by DumpOf don't stay in the temporary
    // directory.
    void TearDown() override
    {
        JobTest::TearDown();
        for (const std::string& f : m_files)
            std::remove(f.c_str());
    }

    // `blocks` of image, page 0 of blocks 0..3 erased.
    void Start(u32 scheme, u32 imageBlocks = 20)
    {
        Scheme(scheme);
        Option("bad block detection", 1); // the scheme's own table scan
        Bytes image = PatternImage(imageBlocks);
        // Header starts from an all-0xFF page, so the unused header bytes match only if the image
        // page beneath is erased. The image needs at least four blocks here.
        for (u32 b = 0; b < 4; ++b)
            std::fill_n(image.begin() + static_cast<size_t>(b) * BlockBytes(), PageBytes(), 0xFF);
        SetImage(image);
        Select({{0, imageBlocks - 1}});
    }

    // The header page of copy x as the scheme must build it (over an erased image page).
    Bytes Header(u32 scheme, u32 copy, const Blocks& boot, u32 lastBoot) const
    {
        // The order matters: the fields first, then the checksum over them, then the page codes,
        // which also cover the checksum. Boot must hold at least four entries.
        Bytes page(PageBytes(), 0xFF);
        PutLe32(page, 16, Geometry().blocks);
        PutLe32(page, 20, copy);
        for (u32 k = 0; k < 4; ++k)
            PutLe32(page, 24 + 4 * k, boot[k]);
        // Under scheme 152 bytes 56 to 59 stay 0xFF and lastBoot is ignored, yet the checksum
        // still counts them.
        if (scheme == 240)
            PutLe32(page, 56, lastBoot);
        PutLe32(page, 0, RefChecksum(page.data()));
        Code(scheme, page);
        return page;
    }
    // One bit per block, lowest bit first, set for bad: block 21 is bit 5 of byte 2, so that byte
    // reads 0x20. The rest of the main area is zero and the spare area stays 0xFF outside the
    // codes.
    Bytes Bitmap(u32 scheme, const Blocks& bad) const
    {
        Bytes page(PageBytes(), 0xFF);
        std::fill_n(page.begin(), MainBytes(), 0);
        for (u32 b : bad)
            page[b / 8] = static_cast<u8>(page[b / 8] | (1u << (b % 8)));
        Code(scheme, page);
        return page;
    }
    void Code(u32 scheme, Bytes& page) const
    {
        const u32 chunks = PageBytes() / 528;
        // Chunks run straight through main and spare bytes. On a 2112-byte page the codes sit at
        // 2056, 2072, 2088 and 2104, all inside the last chunk (1584 to 2111), so that chunk must
        // be coded after the others are in place.
        for (u32 k = 0; k < chunks; ++k) {
            const u32 at = MainBytes() + 8 + 16 * k;
            if (scheme == 152) {
                // The last chunk contains its own code bytes, so they count as zero while the code
                // is computed.
                page[at] = page[at + 1] = 0;
                const u16 e = RefEcc16(&page[528 * k], 528);
                page[at] = static_cast<u8>(e);
                page[at + 1] = static_cast<u8>(e >> 8);
            } else {
                // The last chunk stops 8 bytes early, just before its own code: 1584 + 520 = 2104.
                const Bytes e = RefBch4(&page[528 * k], k + 1 == chunks ? 520 : 528);
                std::copy(e.begin(), e.end(), page.begin() + at);
            }
        }
    }

    std::string DumpOf(int socket)
    {
        // The process id keeps test processes running at the same time apart. A later dump of the
        // same socket reuses the path, so it replaces the earlier one.
        const std::string path = ::testing::TempDir() + "bb_icera_" + std::to_string(getpid()) + "_" +
                                 std::to_string(socket) + ".nand";
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(Device(socket).DumpWrite(path));
        m_files.push_back(path);
        return path;
    }
    // The event log as one text (long lines arrive in pieces).
    bool Logged(const std::string& line)
    {
        // Pieces are joined without a separator, so a line split anywhere is found again.
        std::string all;
        for (const std::string& piece : LastJob().Result().eventLog)
            all += piece;
        return all.find(line) != std::string::npos;
    }
    void ExpectBlock(int socket, u32 device, u32 image)
    {
        // ASSERT leaves only this helper: the first wrong page ends the comparison of this block,
        // and the calling test goes on.
        for (u32 p = 0; p < Geometry().pagesPerBlock; ++p)
            ASSERT_TRUE(PageIs(socket, device, p, ImagePage(image, p))) << "image block " << image;
    }
    // Counts programs and erases only; reading a bad block is not touching it.
    bool Touched(int socket, u32 block)
    {
        for (const SimNandOp& op : Device(socket).OpLog())
            if ((op.kind == 'P' || op.kind == 'E') && op.block == block)
                return true;
        return false;
    }

    std::vector<std::string> m_files;
};

// The module's device (2048 blocks): the pages against values worked out beforehand.
TEST_F(IceraJobTest, DefaultLayoutPagesOnTheModuleDevice)
{
    for (u32 scheme : {152u, 240u}) {
        SCOPED_TRACE(scheme);
        BadBlocks(2, {5});
        Start(scheme);
        ASSERT_TRUE(Run().Passed());
        const Bytes h1 = Device(1).PageGet(0, 0), h2 = Device(2).PageGet(0, 0), m2 = Device(2).PageGet(0, 1);
        if (scheme == 152) {
            // Eight 0xFF words, the block count and boot blocks 4 to 7 sum to 0x080815F8. Folded
            // that is 0x15F8 | 0x0808 = 0x1DF8, and its complement 0xFFFFE207 is stored low byte
            // first.
            EXPECT_EQ(At(h1, 0, 4), Hex("07 E2 FF FF"));
            EXPECT_EQ(At(h1, 16, 24), Hex("00 08 00 00 00 00 00 00 04 00 00 00 05 00 00 00 06 00 00 00 07 00 00 00"));
            EXPECT_EQ(At(h1, 2056, 2), Hex("D4 02"));
            // A chunk of 528 bytes 0xFF has no odd-parity byte and an even number of equal bytes,
            // so both parts of the code cancel to zero.
            EXPECT_EQ(At(h1, 2072, 2), Hex("00 00"));
            EXPECT_EQ(At(h1, 2088, 2), Hex("00 00"));
            EXPECT_EQ(At(h1, 2104, 2), Hex("9B 1D"));
            EXPECT_EQ(At(h2, 0, 4), Hex("07 E7 FF FF"));
            EXPECT_EQ(At(h2, 24, 16), Hex("04 00 00 00 06 00 00 00 07 00 00 00 08 00 00 00"));
            EXPECT_EQ(At(h2, 2056, 2), Hex("DE 00"));
            EXPECT_EQ(At(h2, 2104, 2), Hex("01 00"));
            EXPECT_EQ(m2[0], 0x20);
            EXPECT_EQ(At(m2, 2056, 2), Hex("09 00"));
            EXPECT_EQ(At(m2, 2072, 2), Hex("00 00"));
            EXPECT_EQ(At(m2, 2088, 2), Hex("00 00"));
            // The last chunk sees the first chunk's code 09 00 among its spare bytes. 0x09 has
            // even parity, so only the byte XOR remains, and its bits 0 and 3 give 0111 = 7.
            EXPECT_EQ(At(m2, 2104, 2), Hex("07 00"));
        } else {
            EXPECT_EQ(At(h1, 0, 4), Hex("06 E0 FF FF"));
            EXPECT_EQ(At(h1, 56, 4), Hex("07 00 00 00"));
            EXPECT_EQ(At(h1, 2056, 8), Hex("A7 C2 46 03 F2 62 06 00"));
            // The same value as in DefinitionExamples, as the two middle chunks are all 0xFF.
            EXPECT_EQ(At(h1, 2072, 8), Hex("F8 1F 48 9E F8 77 0C 00"));
            EXPECT_EQ(At(h1, 2088, 8), Hex("F8 1F 48 9E F8 77 0C 00"));
            EXPECT_EQ(At(h1, 2104, 8), Hex("33 90 6F 1F 9D 18 0C 00"));
            EXPECT_EQ(At(h2, 0, 4), Hex("06 D8 FF FF"));
            EXPECT_EQ(At(h2, 56, 4), Hex("08 00 00 00"));
            EXPECT_EQ(At(h2, 2056, 8), Hex("93 82 4C 08 66 41 0E 00"));
            EXPECT_EQ(At(h2, 2104, 8), Hex("F3 22 F1 CF 76 05 09 00"));
            EXPECT_EQ(At(m2, 2056, 8), Hex("0D 01 D8 95 F0 13 00 00"));
            EXPECT_EQ(At(m2, 2104, 8), Hex("67 45 F8 B6 F1 A7 07 00"));
        }
        // Each copy sits in the block of its own number. The headers differ by that number, the
        // bitmaps are identical, and page 2 onward keeps the image data.
        for (u32 copy = 0; copy < 4; ++copy) {
            ExpectPage(1, copy, 0, Header(scheme, copy, {4, 5, 6, 7}, 7));
            ExpectPage(2, copy, 0, Header(scheme, copy, {4, 6, 7, 8}, 8));
            ExpectPage(1, copy, 1, Bitmap(scheme, {}));
            ExpectPage(2, copy, 1, Bitmap(scheme, {5}));
            ExpectPage(2, copy, 2, ImagePage(copy, 2));
        }
        ExpectBlock(1, 5, 5);
        for (u32 b = 5; b <= 7; ++b)
            ExpectBlock(2, b + 1, b);
        // boot-area reserve 8..15 left out; the file system from 16 on
        EXPECT_TRUE(Device(1).BlockErased(8));
        EXPECT_TRUE(Device(1).BlockErased(15));
        // Bad block 5 moves socket 2's boot copies up by one, but the file system counts from its
        // own start, so image block 16 stays on device block 16.
        ExpectBlock(2, 16, 16);
        ExpectBlock(2, 19, 19);
        BadBlocks(2, {});
    }
}

class IceraSmallJobTest : public IceraJobTest
{
protected:
    void SetUp() override
    {
        IceraJobTest::SetUp();
        UseDevice(JobDevice::Make(256, 4));
    }
};

// Programmed devices give their bitmaps back; a page failing its code sends the set to
// the mark scan.
TEST_F(IceraSmallJobTest, BitmapsReadBackFromProgrammedDevices)
{
    const char kTableUsed[] = "m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n";
    for (u32 scheme : {152u, 240u}) {
        SCOPED_TRACE(scheme);
        BadBlocks(2, {5, 21});
        Start(scheme);
        ASSERT_TRUE(Run().Passed());
        ExpectPage(2, 1, 1, Bitmap(scheme, {5, 21}));
        EXPECT_EQ(Device(2).PageGet(1, 1)[2], 0x20);
        // Taken while the sockets still hold the freshly programmed pages; the dumps are the
        // starting state of the next two runs.
        const std::string dumps[4] = {DumpOf(1), DumpOf(2), DumpOf(3), DumpOf(4)};

        // Marks of blocks 5 and 21 erased: the bitmaps still hold them.
        BadBlocks(2, {});
        for (int s = 1; s <= 4; ++s)
            Job().sockets[s - 1].load = dumps[s - 1];
        // With the mark bytes erased on both pages, a mark scan would call these blocks good.
        // Skipping them in the next run therefore proves that the bitmap was used.
        for (u32 b : {5u, 21u})
            for (u32 p = 0; p < 2; ++p)
                DeviceBytes(2, b, p, FactoryMarkOffset(), {0xFF});
        const SimJobResult& again = Run();
        ASSERT_TRUE(again.Passed());
        EXPECT_NE(again.debugText.find(kTableUsed), std::string::npos);
        for (u32 b = 5; b <= 7; ++b)
            ExpectBlock(2, b + 1, b);
        EXPECT_FALSE(Touched(2, 5));
        EXPECT_FALSE(Touched(2, 21));

        // One byte of socket 1's third bitmap copy changed: the mark scan finds nothing on
        // socket 2 and block 5 is programmed there.
        DeviceBytes(1, 2, 1, 100, {0x55});
        Run();
        // Byte 100 lies past the 32 bytes that 256 blocks need, so no block's bit changes and only
        // the page code can notice it.
        EXPECT_TRUE(Logged("BB_TableAnalyzeResult ECC mismatch!"));
        ExpectBlock(2, 5, 5);
        // The loaded dumps and changed bytes would otherwise carry over into the next scheme's
        // turn.
        for (int s = 1; s <= 4; ++s)
            Job().sockets[s - 1].load.clear();
        Job().sockets[0].pages.clear();
        Job().sockets[1].pages.clear();
    }
}

TEST_F(IceraSmallJobTest, HeaderAllowanceLetsASocketSkipItsBadCopy)
{
    BadBlocks(2, {2});
    Start(152);
    Option("ICERA: Max BB in Header Area", 1);
    ASSERT_TRUE(Run().Passed());
    EXPECT_FALSE(Touched(2, 2));
    // The copy on bad block 2 is dropped, not moved: block 3 still carries copy number 3. The last
    // argument is unused under scheme 152.
    ExpectPage(2, 3, 0, Header(152, 3, {4, 5, 6, 7}, 0));
    ExpectPage(2, 1, 1, Bitmap(152, {2}));
    ExpectPage(1, 2, 1, Bitmap(152, {}));
}

TEST_F(IceraSmallJobTest, AreaAllowancesFailTheSocket)
{
    struct Case {
        const char* what;
        int socket;
        Blocks bad;
        std::string line;
    };
    // Each case has one bad block more than its area allows. The boot area 4 to 15 has 12 blocks
    // for 4 copies, which leaves 8 to spare; partition 0 has 24 blocks for 22 of data, which
    // leaves 2.
    const Case cases[] = {
        {"header copy", 2, {3}, "There are too many bad blocks(1) within header copy area on DUT2, only #0 BB allowed"},
        {"boot area", 3, {4, 5, 6, 7, 8, 9, 10, 11, 12},
         "There are too many bad blocks(9) within boot code copy area on DUT3, only #8 BB allowed"},
        {"file system", 4, {30, 31, 32},
         "There are too many bad blocks(3) within FS partition(0) on DUT4, only #2 BB allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BadBlocks(c.socket, c.bad);
        Start(152, 64);
        // partition 0: 16..39 with data 16..37, partition 1 from 40: allowance 2
        Option("ICERA: Filesystem 1st Partition Blocks", 22);
        Option("ICERA: Filesystem 2nd Partition Start Block", 40);
        const SimJobResult& r = Run();
        ASSERT_EQ(r.failures.size(), 1u);
        // Socket masks run backwards: DUT1 is bit 3 and DUT4 bit 0, so DUT2 gives 0x04.
        EXPECT_EQ(r.failures[0].failure.mask, 1u << (4 - c.socket));
        EXPECT_EQ(r.failures[0].failure.value, 1u);
        EXPECT_TRUE(Logged(c.line)) << testing::PrintToString(r.eventLog);
        EXPECT_EQ(r.sockets[c.socket - 1].blocksProgrammed, 0u);
        // The next case fails another socket and expects exactly one failure.
        BadBlocks(c.socket, {});
    }
}

TEST_F(IceraSmallJobTest, PartitionsSkipFromTheirOwnStart)
{
    // One bad block in each partition. Image 17 to 35 moves up by one because of block 17, but the
    // shift ends with the partition: 40 stays on 40, and only 41 to 49 move, because of block 41.
    BadBlocks(1, {17, 41});
    Start(240, 64);
    Option("ICERA: Filesystem 1st Partition Blocks", 20);
    Option("ICERA: Filesystem 2nd Partition Start Block", 40);
    Option("ICERA: Filesystem 2nd Partition Blocks", 10);
    ASSERT_TRUE(Run().Passed());
    ExpectBlock(1, 16, 16);
    ExpectBlock(1, 18, 17);
    ExpectBlock(1, 36, 35);
    ExpectBlock(1, 40, 40);
    ExpectBlock(1, 42, 41);
    ExpectBlock(1, 50, 49);
    // blocks past both partitions are not programmed
    EXPECT_TRUE(Device(2).BlockErased(36));
    EXPECT_TRUE(Device(2).BlockErased(55));
}

TEST_F(IceraSmallJobTest, RefusedOptions)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, s32>> options;
        std::string message;
    };
    // The limits are crossed narrowly: 13 boot copies from block 4 end past the file-system start
    // at 16, and a first partition of 3 blocks from 16 runs over a second one at 18. 0x40000000 *
    // 4 is 2^32, which wraps to 0 in 32 bits and would look like an empty boot area.
    const Case cases[] = {
        {"no header copy", {{"ICERA: Header Copies", 0}}, "'ICERA: Header Copies' out of range: 0"},
        {"header allowance", {{"ICERA: Max BB in Header Area", 3}}, "Too many BB allowed in header area!"},
        {"boot copies past fs", {{"ICERA: Boot Code Copies", 13}}, "Filesystem start block error"},
        {"boot area wrapping", {{"ICERA: Boot Code Blocks", 0x40000000}, {"ICERA: Boot Code Copies", 4}},
         "Filesystem start block error"},
        {"fs past the programmed blocks", {{"ICERA: Filesystem Start Block", 225}}, "Filesystem start block error"},
        {"overlapping partitions",
         {{"ICERA: Filesystem 2nd Partition Start Block", 18}, {"ICERA: Filesystem 1st Partition Blocks", 3}},
         "FS partition settings overlapped!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(152);
        for (const auto& o : c.options)
            Option(o.first, o.second);
        const SimJobResult& r = Run();
        ASSERT_FALSE(r.errors.empty());
        EXPECT_EQ(r.errors.front().report.code, 553u);
        EXPECT_EQ(r.errors.front().report.message, c.message);
        EXPECT_EQ(r.PhaseName(r.errors.front().op), "initialize");
        // Options outlive the run, so a bad one left in place would decide the next case as well.
        for (const auto& o : c.options)
            Job().options.erase(o.first);
    }
}

TEST_F(IceraJobTest, BitmapLargerThanTheMainAreaIsRefused)
{
    // 8192 blocks need 1024 bitmap bytes and the main area has 512. The device is chosen before
    // Start, which sizes its image by the device's pages and blocks.
    UseDevice(JobDevice::Make(8192, 2, 512, 16));
    Start(152, 20);
    const SimJobResult& r = Run();
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors.front().report.message, "Not supported NAND GEOMETRY ");
}

// ---- scheme 247 ---------------------------------------------------------------------------

class SkipBbtJobTest : public IceraJobTest
{
protected:
    // 512-byte main area: 256 entries a page. `blocks` blocks of 4 pages, 40 allowed bad.
    void Start247(u32 blocks, u32 imageBlocks)
    {
        UseDevice(JobDevice::Make(blocks, 4, 512, 16));
        Scheme(247);
        Option("BB: max allowed", 40);
        SetImage(PatternImage(imageBlocks));
        Select({{0, imageBlocks - 1}});
    }
    // Map page p of a socket: entry i = i-th good block, from n - L on erased.
    Bytes MapPage(u32 p, u32 n, const Blocks& bad) const
    {
        // i counts good blocks and d walks the device, stepping over runs of bad ones: with block
        // 2 bad the entries are 0, 1, 3, 4. Entries are two bytes, high byte first. n must not be
        // below the number of bad blocks, as the subtraction is unsigned.
        Bytes page(PageBytes(), 0xFF);
        u32 d = 0;
        for (u32 i = 0; i < n - bad.size(); ++i, ++d) {
            while (std::find(bad.begin(), bad.end(), d) != bad.end())
                ++d;
            if (i / 256 == p) {
                page[2 * (i % 256)] = static_cast<u8>(d >> 8);
                page[2 * (i % 256) + 1] = static_cast<u8>(d);
            }
        }
        return page;
    }
};

TEST_F(SkipBbtJobTest, BlockMapPagesAndTheEndBlock)
{
    BadBlocks(2, {2});
    Start247(320, 110); // n = 280: page 0 entries 0..255, page 1 from 256 on
    Option("Special partition end block", 100);
    ASSERT_TRUE(Run().Passed());
    const Bytes p0 = Device(2).PageGet(0, 0);
    EXPECT_EQ(At(p0, 0, 8), Hex("00 00 00 01 00 03 00 04"));
    const Bytes p1 = Device(2).PageGet(0, 1);
    // Entry 256 is the first on page 1; with one bad block below it, it names device block 257 =
    // 0x0101.
    EXPECT_EQ(At(p1, 0, 2), Hex("01 01"));
    EXPECT_EQ(At(p1, 2 * (278 - 256), 4), Hex("01 17 FF FF")); // image block 278 on 279, 279 erased
    const Bytes q1 = Device(1).PageGet(0, 1);
    EXPECT_EQ(At(q1, 2 * (279 - 256), 4), Hex("01 17 FF FF"));
    for (u32 p = 0; p < 4; ++p) {
        ExpectPage(1, 0, p, MapPage(p, 280, {}));
        ExpectPage(2, 0, p, MapPage(p, 280, {2}));
    }
    // The end block limits image blocks, not device blocks: 0 to 99 are programmed, and on socket
    // 2 the last one lands on 100 because of the skip.
    ExpectBlock(2, 100, 99);
    ExpectBlock(1, 99, 99);
    EXPECT_TRUE(Device(1).BlockErased(100));
    EXPECT_TRUE(Device(2).BlockErased(101));
}

TEST_F(SkipBbtJobTest, MappedCountAMultipleOfThePageEntries)
{
    BadBlocks(2, {2, 7});
    Start247(296, 8); // n = 256 = one page of entries
    ASSERT_TRUE(Run().Passed());
    const Bytes p0 = Device(2).PageGet(0, 0);
    // Two bad blocks leave 254 entries: entry 253 names block 255, and entries 254 and 255 stay
    // erased.
    EXPECT_EQ(At(p0, 2 * 253, 6), Hex("00 FF FF FF FF FF"));
    EXPECT_EQ(At(Device(1).PageGet(0, 0), 2 * 255, 2), Hex("00 FF"));
    ExpectPage(2, 0, 0, MapPage(0, 256, {2, 7}));
    // The entries end exactly with page 0, so page 1 must stay fully erased.
    ExpectPage(2, 0, 1, MapPage(1, 256, {2, 7}));

    // 65536 would become 0 if cut to 16 bits, so the refusal depends on checking the full value.
    Option("Special partition end block", 65536);
    const SimJobResult& r = Run();
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors.front().report.code, 553u);
    EXPECT_EQ(r.errors.front().report.message, "'Special partition end block' 65536 is past the device end");
}

} // namespace
