/*
 * Checks the table page builder and reader, the table scan and the block placement helpers on
 * small made-up devices. The fixture makes a scheme with a chosen geometry, reports bad blocks to
 * it, and builds table pages from the lists that result. Built pages are compared with expected
 * bytes, or changed in one place and given to the reader, which merges them into a map holding one
 * byte per block and one bit per socket index. The scan tests go through allocate, start, report,
 * finish and free in that order. The remaining tests give work space, list and layout checks
 * values on both sides of their limits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "badblock/BBTableScan.h"
#include "badblock/LinuxBbt.h"
#include "badblock/Rs10Gf1024.h"
#include "badblock/SkipShared.h"
#include "bb_fixture.h"
#include "ecc_reference.h"

namespace {

using Bytes = std::vector<u8>;

// A scheme with nothing of its own: the table helpers work on its geometry and lists.
class TableProbe : public BBSkipFromZero
{
public:
    using BBSkipFromZero::BBSkipFromZero;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<TableProbe>(p); }
};

// Table pages here are four chunks of 528 bytes: 512 data bytes, 6 spare bytes and 10 parity
// bytes. With two bits per block, a chunk covers 2048 blocks and a page 8192.
class LinuxBbtTest : public BBHostTest
{
protected:
    // 2048 + 64 bytes a page, as 8-bit bytes or 16-bit words.
    BBSchemePtr<TableProbe> Probe(u32 blocks, u32 bus = 8)
    {
        // The third argument gives the bad block list room for 40 entries, the number the list
        // capacity test counts with.
        BB_SCHEME_PARAMS p = Params(blocks, blocks, 40);
        p.pages_per_block = 64;
        // Main and spare sizes are counted in bus words, so the 16-bit device gets half as many
        // and both widths come to the same 2112 bytes.
        p.main_words = bus == 8 ? 2048 : 1024;
        p.spare_words = bus == 8 ? 64 : 32;
        p.bus_width = static_cast<u8>(bus);
        auto m = Make<TableProbe>(p);
        // An ASSERT macro cannot be used in a function that returns a value, so callers must test
        // the returned pointer themselves before using it.
        EXPECT_TRUE(m);
        return m;
    }
    void List(BadBlockMgr& m, int s, std::initializer_list<u32> blocks)
    {
        Host().Call([&] {
            // The report takes a mask of sockets, so index s becomes bit s: index 2 is reported as
            // 0x04.
            for (u32 b : blocks)
                m.ReportBadBlock(static_cast<u16>(1u << s), b);
            return 0;
        });
    }
    // The image must hold a whole page, because the builder takes spare bytes from it and is given
    // no length for it.
    Bytes Build(BadBlockMgr& m, int s, u32 p, bool mirror, const Bytes& image)
    {
        // The filler is neither 0xFF nor zero, so a byte the builder fails to write shows up in
        // the comparisons.
        Bytes out(m.m_page_sz_bytes, 0xA5);
        EXPECT_TRUE(LinuxBbtBuildInterleaved(m, s, p, mirror, image.data(), out.data()));
        return out;
    }
    static Bytes Image(size_t n)
    {
        // The fixed seed gives the same bytes on each call, so a failure can be repeated.
        std::mt19937 rng(101);
        return ecc_ref::RandomBytes(rng, n);
    }
    // Nothing checks the range: at + n must not exceed the size of b.
    static Bytes Slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }
};

// Parity of a chunk whose 512 data bytes are all 0xFF, that is, one with no bad block entered.
const Bytes kFreshParity = {0x3F, 0x27, 0x56, 0xF5, 0x29, 0xD8, 0x61, 0xD9, 0x9D, 0x14};

TEST_F(LinuxBbtTest, FreshDeviceGivesAllGoodChunksWithTheirParityAndTheVersionInChunkOne)
{
    auto m = Probe(2048);
    ASSERT_TRUE(m);
    // 2048 blocks at four to a byte need 512 bytes, which one chunk of one page holds.
    EXPECT_EQ(LinuxBbtPagesPerBlock(2048, 2048), 1u);
    const Bytes image = Image(2112);
    for (bool mirror : {false, true}) {
        const Bytes page = Build(*m, 0, 0, mirror, image);
        const Bytes sig = mirror ? Bytes{'1', 't', 'b', 'B'} : Bytes{'B', 'b', 't', '0'};
        EXPECT_EQ(Slice(page, 514, 4), sig);
        for (u32 j = 0; j < 4; ++j) {
            EXPECT_EQ(Slice(page, 528 * j, 512), Bytes(512, 0xFF)) << j;
            EXPECT_EQ(Slice(page, 528 * j + 518, 10), kFreshParity) << j;
            // These are the six bytes between a chunk's data and its parity. The builder owns five
            // of them in the whole page and must take the others from the image.
            for (u32 k = 0; k < 6; ++k) {
                const u32 at = 528 * j + 512 + k;
                // The exceptions are the signature, bytes 514 to 517 in chunk 0, and the version
                // byte, the first spare byte of chunk 1.
                if ((j == 0 && k >= 2) || (j == 1 && k == 0))
                    continue;
                EXPECT_EQ(page[at], image[at]) << "spare byte from the image at " << at;
            }
        }
        // 528 + 512 = 1040, the version byte in chunk 1. It is expected in the main and the mirror
        // table alike.
        EXPECT_EQ(page[1040], 0x01);
    }
}

TEST_F(LinuxBbtTest, EntriesOfListedBlocks)
{
    struct Case {
        u32 blocks;
        u32 bad;
        u32 page;
        u32 at;
        u8 value;
    };
    // Block 6150 shows the whole calculation: 6150 / 2048 is chunk 3 and leaves entry 6, which is
    // byte 1, bits 4 and 5, so 0xFF becomes 0xCF. Block 8197 is past the 8192 blocks of page 0, so
    // it becomes entry 5 of page 1: byte 1, bits 2 and 3, giving 0xF3.
    const Case cases[] = {
        {2048, 0, 0, 0, 0xFC},   {2048, 5, 0, 1, 0xF3},    {2048, 2047, 0, 511, 0x3F},
        {4096, 2049, 0, 528, 0xF3}, {8192, 6150, 0, 3 * 528 + 1, 0xCF}, {9000, 8197, 1, 1, 0xF3},
    };
    for (const Case& c : cases) {
        auto m = Probe(c.blocks);
        ASSERT_TRUE(m);
        List(*m, 2, {c.bad});
        const Bytes page = Build(*m, 2, c.page, false, Bytes(2112, 0xFF));
        EXPECT_EQ(page[c.at], c.value) << c.bad;
        // Counts changed data bytes other than the expected one, so an entry made twice or in the
        // wrong chunk is caught too.
        u32 others = 0;
        for (u32 j = 0; j < 4; ++j)
            for (u32 k = 0; k < 512; ++k)
                others += 528 * j + k != c.at && page[528 * j + k] != 0xFF;
        EXPECT_EQ(others, 0u) << c.bad;
        // the entered chunk's parity covers its data
        u8 parity[10];
        const u32 chunk = c.at / 528;
        Rs10Gf1024::Encode(page.data() + 528 * chunk, 512, parity);
        EXPECT_EQ(Slice(page, 528 * chunk + 518, 10), Bytes(parity, parity + 10));
        // other sockets stay clean
        EXPECT_EQ(Slice(Build(*m, 1, c.page, false, Bytes(2112, 0xFF)), 0, 512), Bytes(512, 0xFF));
    }
}

TEST_F(LinuxBbtTest, EnteringRefusesBlocksOutsideTheDeviceOrTheTable)
{
    u8 table[4];
    std::memset(table, 0xFF, sizeof table);
    // The block count is one past the last block, so block 100 of a 100-block device is refused.
    EXPECT_FALSE(LinuxBbtEnter(table, 4, 0, 100, 100, kLinuxBbtPairMasks));
    // Four bytes hold entries 0 to 15, so block 16 has no place in this table although the device
    // has such a block.
    EXPECT_FALSE(LinuxBbtEnter(table, 4, 0, 16, 100, kLinuxBbtPairMasks));
    // The table starts at block 20 here. Block 19 lies before it, and a plain unsigned subtraction
    // would wrap to a huge index.
    EXPECT_FALSE(LinuxBbtEnter(table, 4, 20, 19, 100, kLinuxBbtPairMasks));
    EXPECT_EQ(Bytes(table, table + 4), Bytes(4, 0xFF));
    EXPECT_TRUE(LinuxBbtEnter(table, 4, 0, 15, 100, kLinuxBbtPairMasks));
    // The one-bit masks clear just the lower bit of a pair. Block 6 is byte 1, bits 4 and 5, so
    // 0xFF becomes 0xEF and the code reads back as 2, while the pair masks leave 0 for block 15.
    EXPECT_TRUE(LinuxBbtEnter(table, 4, 0, 6, 100, kLinuxBbtOneBitMasks));
    EXPECT_EQ(Bytes(table, table + 4), (Bytes{0xFF, 0xEF, 0xFF, 0x3F}));
    EXPECT_EQ(LinuxBbtCode(table, 6), 2u);
    EXPECT_EQ(LinuxBbtCode(table, 15), 0u);
    EXPECT_EQ(LinuxBbtCode(table, 14), 3u);
    // Bytes 2 to 5 spell the mirror signature, 1tbB, for which the expected answer is 2. Zero
    // means that no signature was found.
    const u8 page[8] = {0, 0, 0x31, 0x74, 0x62, 0x42, 0x42, 0x62};
    EXPECT_EQ(LinuxBbtSignatureAt(page, 8, 2), 2);
    EXPECT_EQ(LinuxBbtSignatureAt(page, 8, 6), 0); // runs past the page
    // Adding the four signature bytes to this offset in 32 bits would wrap to 3 and appear to fit
    // the page, so the bound has to hold for wide offsets.
    EXPECT_EQ(LinuxBbtSignatureAt(page, 8, 0xFFFFFFFFull), 0);
    EXPECT_EQ(LinuxBbtSignatureAt(page, 5, 2), 0);
    // One block more than the 8192 that fit a 2048-byte page needs a second page. In the next
    // check a 512-byte page holds 2048 blocks, so 4096 need two.
    EXPECT_EQ(LinuxBbtPagesPerBlock(8193, 2048), 2u);
    EXPECT_EQ(LinuxBbtPagesPerBlock(4096, 512), 2u);
}

TEST_F(LinuxBbtTest, ReadingBackABuiltPageYieldsTheListOnEitherBus)
{
    for (u32 bus : {8u, 16u}) {
        auto m = Probe(4096, bus);
        ASSERT_TRUE(m);
        List(*m, 0, {0, 5, 2049, 4095});
        List(*m, 3, {5, 3000});
        // The map is shared by both sockets and not cleared between the reads, so the second read
        // must add its bits without removing those of the first.
        std::vector<u8> map(4096, 0);
        for (int s : {0, 3}) {
            // Socket index 3 uses the mirror table, so both signatures are read back on each bus
            // width.
            Bytes page = Build(*m, s, 0, s == 3, Image(2112));
            // into device byte order, as the table scan leaves a read page
            m->BBMgr_SwapEndian(page.data(), 2112, nullptr, 0);
            EXPECT_EQ(LinuxBbtReadInterleaved(page.data(), 2112, 2048, 4096, 0, s, map.data()), 2u) << bus;
        }
        std::vector<u8> want(4096, 0);
        want[0] = want[2049] = want[4095] = 0x01;
        // Block 5 is listed on socket indexes 0 and 3: 0x01 | 0x08 = 0x09.
        want[5] = 0x09;
        want[3000] = 0x08;
        EXPECT_EQ(map, want) << bus;
    }
}

TEST_F(LinuxBbtTest, SixteenBitPagesAreTheEightBitPageWithEveryWordSwapped)
{
    auto m8 = Probe(2048, 8);
    auto m16 = Probe(2048, 16);
    ASSERT_TRUE(m8 && m16);
    List(*m8, 1, {5});
    List(*m16, 1, {5});
    const Bytes image = Image(2112);
    // The spare bytes taken from the image go into the page as well, so the 16-bit build needs an
    // image swapped in the same way or those bytes would differ.
    Bytes swapped(image);
    for (size_t i = 0; i < swapped.size(); i += 2)
        std::swap(swapped[i], swapped[i + 1]);
    Bytes want = Build(*m8, 1, 0, false, image);
    for (size_t i = 0; i < want.size(); i += 2)
        std::swap(want[i], want[i + 1]);
    EXPECT_EQ(Build(*m16, 1, 0, false, swapped), want);
}

TEST_F(LinuxBbtTest, ReaderRefusesWrongSignaturesAndParity)
{
    auto m = Probe(4096);
    ASSERT_TRUE(m);
    // One block in each of the two chunks in use, so the map shows which chunks were merged: block
    // 7 is in chunk 0, block 2100 in chunk 1.
    List(*m, 1, {7, 2100});
    const Bytes good = Build(*m, 1, 0, false, Bytes(2112, 0xFF));
    struct Case {
        const char* name;
        u32 at;
        u8 value;
        u32 merged;
        const char* debug;
    };
    // Reading stops at the first chunk that fails. A fault in chunk 1 keeps the entries of chunk
    // 0, but a fault in chunk 0 also loses the intact chunk 1. Chunk 2 does not matter, as 4096
    // blocks end with chunk 1. The signature is looked for in chunk 0 alone, and the parity covers
    // just the 512 data bytes, so the change at 528 + 514 has no effect.
    const Case cases[] = {
        {"as built", 0, 0, 2, ""},
        {"fourth signature byte 0x31", 517, 0x31, 0, "signature check error"},
        {"chunk 1 entries changed", 528 + 100, 0x00, 1, "ECC check error"},
        {"chunk 0 parity changed", 520, 0x00, 0, "ECC check error"},
        {"chunk 2 (past the device) changed", 2 * 528 + 5, 0x00, 2, ""},
        {"second chunk's signature place", 528 + 514, 0x00, 2, ""},
    };
    for (const Case& c : cases) {
        Bytes page(good);
        // Offset 0 stands for no change, so a case cannot alter byte 0 of the page.
        if (c.at)
            page[c.at] = c.value;
        std::vector<u8> map(4096, 0);
        // Without this, a message left by an earlier case could satisfy the search below.
        DbgCaptureClear();
        EXPECT_EQ(LinuxBbtReadInterleaved(page.data(), 2112, 2048, 4096, 0, 1, map.data()), c.merged) << c.name;
        EXPECT_EQ(map[7], c.merged >= 1 ? 0x02 : 0) << c.name;
        EXPECT_EQ(map[2100], c.merged >= 2 ? 0x02 : 0) << c.name;
        EXPECT_NE(DbgCaptureGet().find(c.debug), std::string::npos) << c.name;
    }
    std::vector<u8> map(4096, 0);
    const Bytes erased(2112, 0xFF);
    EXPECT_EQ(LinuxBbtReadInterleaved(erased.data(), 2112, 2048, 4096, 0, 1, map.data()), 0u);
    Bytes mirror = Build(*m, 1, 0, true, Bytes(2112, 0xFF));
    EXPECT_EQ(LinuxBbtReadInterleaved(mirror.data(), 2112, 2048, 4096, 0, 1, map.data()), 2u);
    // 01 and 10 codes count as bad too
    mirror[0] = 0xF6; // blocks 0 (10) and 1 (01)
    // The parity has to be made again after the edit, or the reader would refuse the chunk before
    // looking at the new codes.
    Rs10Gf1024::Encode(mirror.data(), 512, mirror.data() + 518);
    std::fill(map.begin(), map.end(), 0);
    EXPECT_EQ(LinuxBbtReadInterleaved(mirror.data(), 2112, 2048, 4096, 0, 1, map.data()), 2u);
    EXPECT_EQ(map[0], 0x02);
    EXPECT_EQ(map[1], 0x02);
    // 0xF6 is 11 11 01 10 in pairs from the top, so block 2 keeps code 11 and stays good.
    EXPECT_EQ(map[2], 0x00);
}

TEST_F(LinuxBbtTest, EntriesPastTheDeviceNeverMarkBlocks)
{
    // a device of 2100 blocks: chunk 1 holds blocks 2048 .. 4095, of which 2100 and up
    // do not exist
    Bytes page(2112, 0xFF);
    // A hand-made page needs the signature in chunk 0 and matching parity in both chunks, or the
    // reader would stop before reaching the entries past the device.
    std::memcpy(page.data() + 514, kLinuxBbtMainSig, 4);
    for (u32 j = 0; j < 2; ++j) {
        std::memset(page.data() + 528 * j, 0x00, 512);
        Rs10Gf1024::Encode(page.data() + 528 * j, 512, page.data() + 528 * j + 518);
    }
    // The 16 bytes after the device's 2100 act as a guard: a write past the last block would
    // change their 0xEE.
    std::vector<u8> map(2100 + 16, 0xEE);
    std::fill(map.begin(), map.begin() + 2100, 0);
    // Chunk 1 still counts as merged although just its first 52 entries, blocks 2048 to 2099,
    // belong to the device.
    EXPECT_EQ(LinuxBbtReadInterleaved(page.data(), 2112, 2048, 2100, 0, 0, map.data()), 2u);
    for (u32 b = 0; b < 2100; ++b)
        ASSERT_EQ(map[b], 0x01) << b;
    for (u32 b = 2100; b < map.size(); ++b)
        ASSERT_EQ(map[b], 0xEE) << b;
}

// ---- the table scan ------------------------------------------------------------------------

TEST_F(LinuxBbtTest, TableScanCopiesReadPagesIntoDeviceOrder)
{
    for (u32 bus : {8u, 16u}) {
        auto m = Probe(64, bus);
        ASSERT_TRUE(m);
        BBTableScan scan;
        std::vector<u16> words(m->m_PageWords);
        std::vector<u8> raw(2 * words.size());
        // The bytes are laid out high byte first in memory and copied into the words, so the input
        // does not depend on the byte order of the machine running the test.
        for (size_t w = 0; w < words.size(); ++w) {
            raw[2 * w] = static_cast<u8>(w >> 3);   // high byte of the bus word
            raw[2 * w + 1] = static_cast<u8>(w);   // low byte
        }
        std::memcpy(words.data(), raw.data(), raw.size());
        Bytes page(2112, 0);
        scan.ReadPage(*m, words.data(), page.data());
        // On the 8-bit bus a word carries one byte of the page, its low one, and the high byte
        // must be dropped. On the 16-bit bus both are kept, low byte first.
        if (bus == 8) {
            for (size_t i = 0; i < 2112; ++i)
                ASSERT_EQ(page[i], static_cast<u8>(i)) << i;
        } else {
            for (size_t w = 0; w < 1056; ++w) {
                ASSERT_EQ(page[2 * w], static_cast<u8>(w)) << w;
                ASSERT_EQ(page[2 * w + 1], static_cast<u8>(w >> 3)) << w;
            }
        }
    }
}

TEST_F(LinuxBbtTest, TableScanEndPolicies)
{
    auto m = Probe(64);
    ASSERT_TRUE(m);
    // sockets 0 and 1 active only
    Host().SocketStateDirect(1, SKT_DISABLE);
    // Socket numbers run opposite to the indexes, index = 4 - number, so disabling numbers 1 and 2
    // leaves indexes 0 and 1.
    Host().SocketStateDirect(2, SKT_DISABLE);
    struct Case {
        const char* name;
        BBTableScan::EndPolicy policy;
        bool found0, found1;
        s32 high0, high1;
        bool refused1;
        bool result;
        u8 failedMask;
    };
    using S = BBTableScan;
    // Finding any table is enough for the first policy, and an active socket without one is
    // failed. The other policies return false for a shortfall and fail no socket, which leaves the
    // caller free to use another scan. The highest page is compared under its own policy alone:
    // "every: both" passes with page 0 accepted out of two.
    const Case cases[] = {
        {"any: none found", S::END_ANY_FOUND, false, false, -1, -1, false, false, 0},
        {"any: one found, the other fails", S::END_ANY_FOUND, true, false, 0, -1, false, true, 0x02},
        {"any: both found", S::END_ANY_FOUND, true, true, 0, 0, false, true, 0},
        {"every: one missing", S::END_EVERY_FOUND, true, false, 0, -1, false, false, 0},
        {"every: both", S::END_EVERY_FOUND, true, true, 0, 0, false, true, 0},
        {"every page: one refused", S::END_EVERY_PAGE, true, true, 0, 0, true, false, 0},
        {"highest page: one short", S::END_HIGHEST_PAGE, true, true, 1, 0, false, false, 0},
        {"highest page: both at P - 1", S::END_HIGHEST_PAGE, true, true, 1, 1, false, true, 0},
    };
    for (const Case& c : cases) {
        BBTableScan scan;
        ASSERT_TRUE(scan.Alloc(*m, __LINE__, BB_FILE));
        Host().RecordsClear();
        // Both sockets are enabled again for each case, since an earlier case may have failed one
        // and so taken it out of the scan.
        Host().SocketStateDirect(4, SKT_ENABLE); // a failed socket leaves the active mask
        Host().SocketStateDirect(3, SKT_ENABLE);
        EXPECT_EQ(scan.Start(), 1);
        // The block comes first and the socket index second; the two marks together give 0x03 for
        // block 3.
        scan.Mark(3, 0);
        scan.Mark(3, 1);
        scan.Mark(64, 0);   // past the device: ignored
        scan.Mark(9999, 1); // likewise
        if (c.found0)
            scan.Found(0, 63, 2);
        if (c.found1)
            scan.Found(1, 62, 3);
        scan.PageAccepted(0, c.high0);
        scan.PageAccepted(1, c.high1);
        if (c.refused1)
            scan.PageRefused(1);
        // Four guard bytes follow the 64 of the device, to show a copy that runs too far.
        std::vector<u8> map(64 + 4, 0xEE);
        bool result = false;
        Host().Call([&] {
            // The last argument is the number of table pages, 2, so the highest page policy wants
            // page 1 accepted on both active sockets.
            result = scan.Finish(*m, map.data(), c.policy, 2);
            return 0;
        });
        EXPECT_EQ(result, c.result) << c.name;
        // The output map is examined just after a successful finish; on failure the test expects
        // nothing of its content.
        if (result) {
            EXPECT_EQ(map[3], 0x03) << c.name;
            EXPECT_EQ(map[4], 0x00) << c.name;
            EXPECT_EQ(map[64], 0xEE) << c.name << ": copied past the device";
        }
        u8 failed = 0;
        for (const SimSocketFailure& f : Host().SocketFailures()) {
            EXPECT_EQ(f.address, 0x4242u);
            EXPECT_EQ(f.value, 1u);
            failed |= f.mask;
        }
        EXPECT_EQ(failed, c.failedMask) << c.name;
        if (c.failedMask) {
            EXPECT_TRUE(Host().EventLogHas("Fresh and Reprogram devices are mixed 2")) << c.name;
        }
        // a new scan forgets everything
        scan.Start();
        EXPECT_EQ(scan.LastIndex(), -1);
        EXPECT_FALSE(scan.IsFound(0));
        EXPECT_EQ(scan.HighestPage(0), -1);
        EXPECT_EQ(scan.Map()[3], 0);
        scan.Free(*m);
        // Once freed, the scan has no map to copy, so finishing must fail even under a policy that
        // asks for no pages.
        EXPECT_FALSE(scan.Finish(*m, map.data(), S::END_HIGHEST_PAGE, 0));
    }
}

TEST_F(LinuxBbtTest, TableScanMapRefusedByTheHost)
{
    auto m = Probe(64);
    ASSERT_TRUE(m);
    BBTableScan scan;
    // Makes the map allocation fail, which must raise error 32 and leave the scan unable to
    // finish.
    Host().MemFailAtSet(1);
    EXPECT_EQ(ErrorOf([&] { scan.Alloc(*m, 77, "Scheme.cpp"); }), 32u);
    EXPECT_EQ(LastMessage(), "assert failed: m_BadBlockInfo_p");
    Host().MemFailAtSet(0);
    std::vector<u8> map(64);
    EXPECT_FALSE(scan.Finish(*m, map.data(), BBTableScan::END_ANY_FOUND));
}

// ---- work space and placement checks --------------------------------------------------------

TEST_F(LinuxBbtTest, WorkSpaceNeedNeverBelowTheFixedMinimum)
{
    auto m = Probe(64);
    ASSERT_TRUE(m);
    struct Case {
        u32 have;
        u64 need, minimum;
        bool ok;
    };
    // The space must reach both the need and the minimum. 0x83FF is far above a need of 0x1000 but
    // one byte short of the minimum 0x8400, and 0x10000 is one byte short of a need of 0x10001.
    const Case cases[] = {
        {0x8400, 0x1000, 0x8400, true},
        {0x83FF, 0x1000, 0x8400, false},
        {0x10000, 0x10001, 0x8400, false},
        {0x10000, 0x10000, 0x8400, true},
    };
    for (const Case& c : cases) {
        Host().WorkSpaceSizeSet(c.have);
        u8* space = nullptr;
        u32 size = 0;
        const u32 code = ErrorOf([&] { space = BBWorkSpaceGet(*m, c.need, c.minimum, 12, "S.cpp", &size); });
        // The size is reported even when the space is refused.
        EXPECT_EQ(size, c.have);
        EXPECT_EQ(space != nullptr, c.ok) << c.have << " " << c.need;
        EXPECT_EQ(code, c.ok ? 0u : 545u);
        if (!c.ok) {
            EXPECT_EQ(LastMessage(), "Work Space not large enough, check Database !!!");
        }
    }
    Host().WorkSpaceSizeSet(100);
    // The size pointer may be null, and the extra text is put in front of the standard message.
    EXPECT_EQ(ErrorOf([&] { BBWorkSpaceGet(*m, 200, 0, 12, "S.cpp", nullptr, "ECC config for BBT 0 \n"); }), 545u);
    EXPECT_EQ(LastMessage(), "ECC config for BBT 0 \nWork Space not large enough, check Database !!!");
}

TEST_F(LinuxBbtTest, ListCapacityCheckRefusesAListPastItsPage)
{
    auto m = Probe(64); // 40 list entries
    ASSERT_TRUE(m);
    // The rule is 40 * entry + fixed <= page: 40 * 4 + 16 = 176 fits a page of 176 and not one of
    // 175. With an entry of ~0 the product overflows 64 bits, and the check must refuse it instead
    // of comparing the wrapped result.
    struct Case {
        u64 entry, fixed, page;
        bool ok;
    } cases[] = {
        {4, 16, 176, true}, {4, 16, 175, false}, {4, 200, 100, false}, {~0ull, 0, ~0ull, false}, {0, 0, 0, true},
    };
    for (const Case& c : cases) {
        bool ok = false;
        const u32 code = ErrorOf([&] { ok = BBListCapacityCheck(*m, c.entry, c.fixed, c.page, 7, "S.cpp"); });
        if (c.ok) {
            EXPECT_TRUE(ok) << c.page;
        }
        EXPECT_EQ(code, c.ok ? 0u : 553u) << c.page;
        if (!c.ok) {
            EXPECT_EQ(LastMessage(), "Bad block list cannot hold 40 blocks");
        }
    }
}

TEST_F(LinuxBbtTest, GoodBlockWalksStayInsideTheDevice)
{
    auto m = Probe(64);
    ASSERT_TRUE(m);
    // Socket 0 has bad blocks at both ends, so walks from either end must step over them. Its 59
    // good blocks have positions 0 to 58.
    List(*m, 0, {0, 1, 5, 62, 63});
    List(*m, 1, {10, 11, 13, 20});
    // The second argument of the walks counts good blocks from 0. On socket 0 the good blocks go
    // 2, 3, 4, 6, so position 3 from the bottom is block 6. On socket 1 a run of three from block
    // 10 starts at 14, because 10, 11 and 13 are bad.
    struct Case {
        int socket;
        u32 top0, top1, up0, up3, run3From0, run3From10;
    } cases[] = {
        {0, 61, 60, 2, 6, 2, 10},
        {1, 63, 62, 0, 3, 0, 14},
        {2, 63, 62, 0, 3, 0, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BBGoodFromTop(*m, c.socket, 0), c.top0) << c.socket;
        EXPECT_EQ(BBGoodFromTop(*m, c.socket, 1), c.top1) << c.socket;
        EXPECT_EQ(BBGoodFromBottom(*m, c.socket, 0), c.up0) << c.socket;
        EXPECT_EQ(BBGoodFromBottom(*m, c.socket, 3), c.up3) << c.socket;
        EXPECT_EQ(BBGoodRun(*m, c.socket, 0, 3), c.run3From0) << c.socket;
        EXPECT_EQ(BBGoodRun(*m, c.socket, 10, 3), c.run3From10) << c.socket;
    }
    // answers outside the device are none, never wrapped
    EXPECT_EQ(BBGoodFromTop(*m, 0, 59), kBBNoBlock);
    EXPECT_EQ(BBGoodFromTop(*m, 2, 64), kBBNoBlock);
    EXPECT_EQ(BBGoodFromTop(*m, 2, ~0ull), kBBNoBlock);
    // Position 58 is the last of socket 0's good blocks, and the next one asked for does not
    // exist.
    EXPECT_EQ(BBGoodFromBottom(*m, 0, 58), 61u);
    EXPECT_EQ(BBGoodFromBottom(*m, 0, 59), kBBNoBlock);
    EXPECT_EQ(BBGoodFromBottom(*m, 0, 0, ~0ull - 1), kBBNoBlock);
    // Blocks 60 and 61 are good but 62 is bad, and no three blocks follow it.
    EXPECT_EQ(BBGoodRun(*m, 0, 60, 3), kBBNoBlock);
    EXPECT_EQ(BBGoodRun(*m, 2, 0, ~0ull), kBBNoBlock);
    // The run 61 to 63 ends exactly on the last block and must still be accepted.
    EXPECT_EQ(BBGoodRun(*m, 2, 61, 3), 61u);
}

TEST_F(LinuxBbtTest, LayoutCheckFailsSocketsWhoseSelectedDataLandsOnTheirOwnBlocks)
{
    auto m = Probe(64);
    ASSERT_TRUE(m);
    Host().SectorCountSet(64);
    Host().SectorSelectAll(1, false);
    for (u32 b = 0; b < 8; ++b)
        Host().SectorSelectDirect(1, b, true);
    std::vector<u32> maps[4];
    u32* mp[4];
    for (int s = 0; s < 4; ++s) {
        // Entries 10 to 15 stay without a block; the others map straight through until single
        // entries are changed below.
        maps[s].assign(16, kBBNoBlock);
        for (u32 b = 0; b < 10; ++b)
            maps[s][b] = b;
        mp[s] = maps[s].data();
    }
    maps[0][7] = 62; // selected, on its own block
    maps[1][9] = 63; // unselected: no conflict
    maps[2][3] = 64; // past the device end
    const u32 own[4][2] = {{63, 62}, {63, 62}, {63, 62}, {63, 62}};
    u32 failed = 0;
    Host().Call([&] {
        failed = BBLayoutCheck(*m, mp, 16, own, 2, "Taken on SKT %d \n");
        return 0;
    });
    // Bits 0 and 2: socket index 0 puts selected image block 7 on its own block 62, and index 2
    // puts selected image block 3 past the end. The log names them by number, 4 and 2.
    EXPECT_EQ(failed, 0x05u);
    ASSERT_EQ(Host().SocketFailures().size(), 2u);
    EXPECT_EQ(Host().SocketFailures()[0].mask, 0x01);
    EXPECT_EQ(Host().SocketFailures()[0].value, 1u);
    EXPECT_TRUE(Host().EventLogHas("Taken on SKT 4 "));
    EXPECT_TRUE(Host().EventLogHas("Taken on SKT 2 "));
}

TEST_F(LinuxBbtTest, PlacementCheckFailsSocketsWhoseTableLandsOnASelectedImageBlock)
{
    auto m = Probe(64);
    ASSERT_TRUE(m);
    Host().SectorCountSet(64);
    Host().SectorSelectAll(1, false);
    for (u32 b = 0; b < 10; ++b)
        Host().SectorSelectDirect(1, b, true);
    // The table's own image block is selected as well, so the check has to leave it out through
    // the list of own blocks, or sockets 0 and 3 would fail for holding their own table.
    Host().SectorSelectDirect(1, 63, true);
    std::vector<u32> maps[4];
    u32* mp[4];
    for (int s = 0; s < 4; ++s) {
        maps[s].resize(64);
        for (u32 b = 0; b < 64; ++b)
            maps[s][b] = b;
        mp[s] = maps[s].data();
    }
    maps[1][9] = 40;  // selected image block 9 lands on socket 1's table block
    maps[2][20] = 41; // unselected image block 20: no conflict
    maps[3][63] = 42; // the table's own image block
    // A socket may have fewer table blocks than the others; the unused place holds kBBNoBlock.
    const u32 t0[] = {63, 62}, t1[] = {40, 39}, t2[] = {41, kBBNoBlock}, t3[] = {42, 43};
    const u32* tables[4] = {t0, t1, t2, t3};
    const u32 own[] = {63};
    u32 failed = 0;
    Host().Call([&] {
        failed = BBPlacementCheck(*m, mp, 64, tables, 2, own, 1);
        return 0;
    });
    // Just socket index 1 fails, since its table block 40 is also where selected image block 9
    // lands. Image block 40 maps there too but is not selected.
    EXPECT_EQ(failed, 0x02u);
    ASSERT_EQ(Host().SocketFailures().size(), 1u);
    EXPECT_EQ(Host().SocketFailures()[0].mask, 0x02);
    EXPECT_EQ(Host().SocketFailures()[0].address, 0u);
    EXPECT_EQ(Host().SocketFailures()[0].value, 1u);
    EXPECT_TRUE(Host().EventLogHas("Block 40 placed twice on SKT 3 "));
    // socket 0: image block 63 is selected and its own table block is 63, which `own` excludes
}

} // namespace
