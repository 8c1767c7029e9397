// The UBI image schemes end to end: the header block's partition table, the data blocks
// laid into each partition past the bad blocks, the virtual blocks and erased data blocks
// that get an erase-counter header on page 0, and the boot record of 253.
#include <bitset>
#include <string>

#include "badblock/BrcmBch.h"
#include "job_fixture.h"

namespace {

struct Entry {
    u32 lStart, lSize, pStart, pSize;
    u8 ubi;
};

void Le32(std::vector<u8>& v, size_t at, u32 x)
{
    for (u32 i = 0; i < 4; ++i)
        v[at + i] = static_cast<u8>(x >> (8 * i));
}

// CRC-32 bit by bit, initial FFFFFFFF, no final complement.
u32 ReferenceUbiCrc(const std::vector<u8>& bytes, size_t n)
{
    u32 reg = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        reg ^= bytes[i];
        for (int k = 0; k < 8; ++k)
            reg = (reg & 1u) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return reg;
}

// The 8-bit BCH of GF(2^13) from its generator, bit by bit: message bits LSB first, parity
// bit q (byte q / 8, bit q mod 8) the coefficient of x^(103 - q).
std::vector<u8> ReferenceBch8(const u8* data, size_t n)
{
    const std::string hex = "115F914E07B0C138741C5C4FB23";
    std::bitset<104> g;
    for (size_t k = 0; k < hex.size(); ++k) {
        const u32 nibble = static_cast<u32>(std::stoul(hex.substr(hex.size() - 1 - k, 1), nullptr, 16));
        for (u32 b = 0; b < 4; ++b)
            if (4 * k + b < 104 && ((nibble >> b) & 1u))
                g.set(4 * k + b);
    }
    std::bitset<104> r;
    for (size_t i = 0; i < n; ++i)
        for (int bit = 0; bit < 8; ++bit) {
            const bool fb = (((data[i] >> bit) & 1u) != 0) != r[103];
            r <<= 1;
            if (fb)
                r ^= g;
        }
    std::vector<u8> out(13, 0);
    for (u32 q = 0; q < 104; ++q)
        if (r[103 - q])
            out[q / 8] = static_cast<u8>(out[q / 8] | (1u << (q % 8)));
    return out;
}

std::vector<u8> PairSwapped(std::vector<u8> v)
{
    for (size_t i = 0; i + 1 < v.size(); i += 2)
        std::swap(v[i], v[i + 1]);
    return v;
}

const std::vector<u8> kBrcmSector0 = {0x26, 0xE3, 0xB2, 0xD6, 0x06, 0x56, 0x6B}; // 250 header sector, seq 0
const std::vector<u8> kBrcmFF = {0x5A, 0x5C, 0xA9, 0x0D, 0x3F, 0x49, 0xC0};
const std::vector<u8> kBch8FF = {0x08, 0x75, 0x8B, 0x6F, 0x48, 0x36, 0xA6, 0xBC, 0x16, 0x61, 0x58, 0xDB, 0x52};

TEST(UbiCodes, Bch8ReferenceMeetsTheGivenValue)
{
    const std::vector<u8> ff(512, 0xFF);
    EXPECT_EQ(ReferenceBch8(ff.data(), ff.size()), kBch8FF);
}

class UbiJobTest : public JobTest
{
protected:
    const SimJobResult& RunJob() { return Run({SimJobOp::PowerUp, SimJobOp::Program, SimJobOp::Verify, SimJobOp::PowerDown}); }

    // `blocks` image blocks: block 0 the header (0xFF around its fields), the data blocks
    // 1 .. `dataEnd` - 1 with 00 main bytes and FF spare bytes, the rest erased. The
    // table is pair-exchanged for a 16-bit device.
    std::vector<u8> UbiImage(u32 blocks, const std::vector<Entry>& entries, u32 dataEnd, u32 n = 0) const
    {
        std::vector<u8> image(static_cast<size_t>(blocks) * BlockBytes(), 0xFF);
        for (u32 b = 1; b < dataEnd; ++b)
            for (u32 p = 0; p < Geometry().pagesPerBlock; ++p)
                std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(b * BlockBytes() + p * PageBytes()), MainBytes(),
                            0x00);
        Le32(image, 4, n ? n : static_cast<u32>(entries.size()));
        std::vector<u8> table(240, 0x00);
        for (size_t p = 0; p < entries.size(); ++p) {
            Le32(table, 16 * p, entries[p].lStart);
            Le32(table, 16 * p + 4, entries[p].lSize);
            Le32(table, 16 * p + 8, entries[p].pStart);
            Le32(table, 16 * p + 12, entries[p].pSize);
            image[752 + p] = entries[p].ubi;
        }
        if (WordBytes() == 2)
            table = PairSwapped(table);
        std::copy(table.begin(), table.end(), image.begin() + 512);
        return image;
    }
    void ImageBytes(u32 block, u32 page, u32 offset, const std::vector<u8>& bytes)
    {
        std::vector<u8> image = Image();
        std::copy(bytes.begin(), bytes.end(),
                  image.begin() + static_cast<std::ptrdiff_t>(block * BlockBytes() + page * PageBytes() + offset));
        SetImage(image);
    }

    // Page 0 is `page`, the block's other pages are erased.
    void ExpectHeaderBlock(int socket, u32 block, const std::vector<u8>& page)
    {
        ExpectPage(socket, block, 0, page);
        for (u32 p = 1; p < Geometry().pagesPerBlock; ++p)
            ExpectPage(socket, block, p, std::vector<u8>(PageBytes(), 0xFF));
    }
    void ExpectErased(int socket, std::initializer_list<u32> blocks)
    {
        for (u32 b : blocks)
            EXPECT_TRUE(Device(socket).BlockErased(b)) << "socket " << socket << " block " << b;
    }
    // Device block d holds image block b unchanged.
    void ExpectData(int socket, u32 d, u32 b)
    {
        for (u32 p = 0; p < Geometry().pagesPerBlock; ++p)
            ExpectPage(socket, d, p, ImagePage(b, p));
    }
    bool Logged(const std::string& text)
    {
        for (const std::string& line : LastJob().Result().eventLog)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Scheme 250's header page: the 64 header bytes (sequence `seq` in image order, the
    // CRC of the standard layout least significant byte first), FF, and the BrcmBch
    // parity of each sector (sector 0's from `sector0`, or worked out when empty).
    std::vector<u8> ZorbelPage(const std::vector<u8>& seq, std::vector<u8> sector0 = {}) const
    {
        std::vector<u8> page(PageBytes(), 0xFF);
        const std::vector<u8> head = {0x23, 0x49, 0x42, 0x55, 0x00, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0x00, 0x08, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00};
        std::fill_n(page.begin(), 64, 0x00);
        std::copy(head.begin(), head.end(), page.begin());
        std::copy(seq.begin(), seq.end(), page.begin() + 24);
        std::vector<u8> standard(64);
        for (u32 i = 0; i < 64; ++i)
            standard[i] = page[(i & ~3u) + 3 - (i & 3u)];
        Le32(page, 60, ReferenceUbiCrc(standard, 60));
        if (sector0.empty()) {
            std::vector<u8> msg(page.begin(), page.begin() + 512);
            msg.resize(521, 0xFF);
            sector0.resize(7);
            BrcmBch(msg.data(), sector0.data());
        }
        for (u32 i = 0; i < MainBytes() / 512; ++i) {
            const std::vector<u8>& parity = i == 0 ? sector0 : kBrcmFF;
            std::copy(parity.begin(), parity.end(), page.begin() + MainBytes() + 16 * i + 9);
        }
        return WordBytes() == 2 ? PairSwapped(page) : page;
    }
};

// 250 on the module's device: partition {0, 3, 10, 6}; socket 1 has bad block 11.
TEST_F(UbiJobTest, ZorbelLaysDataAndVirtualBlocks)
{
    Scheme(250);
    BadBlocks(1, {11});
    SetImage(UbiImage(8, {{0, 3, 10, 6, 1}}, 4));
    Select({{0, 7}});
    ASSERT_TRUE(RunJob().Passed());

    const std::vector<u8> header = ZorbelPage({0, 0, 0, 0}, kBrcmSector0);
    EXPECT_EQ(std::vector<u8>(header.begin() + 60, header.begin() + 64), (std::vector<u8>{0x55, 0x7B, 0xCE, 0xDC}));
    // Socket 1: 1 -> 10, 2 -> 12, 3 -> 13, virtual 4 -> 14, 5 -> 15, 6 -> none.
    ExpectData(1, 10, 1);
    ExpectData(1, 12, 2);
    ExpectData(1, 13, 3);
    ExpectHeaderBlock(1, 14, header);
    ExpectHeaderBlock(1, 15, header);
    ExpectErased(1, {0, 1, 9, 16, 17});
    // Socket 2: 1 .. 3 -> 10 .. 12, virtual -> 13, 14, 15.
    ExpectData(2, 10, 1);
    ExpectData(2, 11, 2);
    ExpectData(2, 12, 3);
    for (u32 d : {13u, 14u, 15u})
        ExpectHeaderBlock(2, d, header);
    ExpectErased(2, {0, 1, 9, 16});
}

// An erased page 0 in data block 2 gets the header; its other pages are not programmed
// even where the image has data.
TEST_F(UbiJobTest, ZorbelErasedFirstPageMakesAFreeBlock)
{
    UseDevice(JobDevice::Make(32, 4, 2048, 64));
    Scheme(250);
    SetImage(UbiImage(6, {{0, 3, 4, 4, 1}}, 4));
    ImageBytes(2, 0, 0, std::vector<u8>(PageBytes(), 0xFF));
    Select({{0, 5}});
    ASSERT_TRUE(RunJob().Passed());

    const std::vector<u8> header = ZorbelPage({0, 0, 0, 0}, kBrcmSector0);
    ExpectData(1, 4, 1);
    ExpectHeaderBlock(1, 5, header);
    ExpectData(1, 6, 3);
    ExpectHeaderBlock(1, 7, header);
    ExpectErased(1, {0, 8});
}

// A 16-bit device: a raw partition, a UBI partition with a nonzero image sequence, an
// entry with LSize 0 that ends the count and a raw entry behind it that is left out.
TEST_F(UbiJobTest, ZorbelRawZeroSizeAndSixteenBit)
{
    JobDevice d = JobDevice::Make(32, 4, 256, 8, 16);
    d.geo.blocks_to_program = 16;
    UseDevice(d);
    Scheme(250);
    BadBlocks(3, {9});
    // Data: raw image blocks 1, 2 -> 2..4; UBI image block 3 -> 8..10 with 2 virtual blocks
    // (4, 5); entry 2 ends the count; entry 3's image block 6 lies behind the used blocks.
    SetImage(UbiImage(8, {{0, 2, 2, 3, 0}, {2, 1, 8, 3, 1}, {9, 0, 0, 0, 1}, {5, 1, 20, 2, 0}}, 4));
    ImageBytes(3, 0, 24, {0x12, 0x34, 0x56, 0x78});
    std::vector<u8> image = Image();
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(6 * BlockBytes()), MainBytes(), 0x00);
    SetImage(image);
    Select({{0, 7}});
    ASSERT_TRUE(RunJob().Passed());

    const std::vector<u8> header = ZorbelPage({0x12, 0x34, 0x56, 0x78});
    for (int s : {1, 3}) {
        ExpectData(s, 2, 1);
        ExpectData(s, 3, 2);
        ExpectErased(s, {0, 1, 4, 5, 20, 21});
        ExpectData(s, 8, 3);
    }
    ExpectHeaderBlock(1, 9, header);
    ExpectHeaderBlock(1, 10, header);
    // Socket 3: block 9 is bad; the second virtual block has no device block.
    ExpectHeaderBlock(3, 10, header);
    ExpectErased(3, {11});
}

// More bad blocks in a partition than it has spare: that socket fails, the others are
// programmed.
TEST_F(UbiJobTest, ZorbelFailsASocketShortOfBlocks)
{
    UseDevice(JobDevice::Make(32, 4, 2048, 64));
    Scheme(250);
    BadBlocks(2, {4, 6});
    SetImage(UbiImage(6, {{0, 2, 4, 3, 1}}, 3));
    Select({{0, 5}});
    const SimJobResult& r = RunJob();
    EXPECT_TRUE(r.sockets[1].failed);
    EXPECT_FALSE(r.sockets[0].failed);
    EXPECT_TRUE(Logged("Not enough blocks in partition 0 on SKT"));
    ExpectData(1, 4, 1);
    ExpectData(1, 5, 2);
    ExpectHeaderBlock(1, 6, ZorbelPage({0, 0, 0, 0}, kBrcmSector0));

    // With no socket left the host accepts the failure, and the job stops.
    for (int s : {1, 3, 4})
        Empty(s);
    RunJob();
    EXPECT_TRUE(LastJob().Result().sockets[1].failed);
    EXPECT_TRUE(Reported(553, "powerup"));
    EXPECT_EQ(LastJob().Result().sockets[1].blocksProgrammed, 0u);
}

// 282: the header page of partition p is image page p + 1 of block 0, as it stands.
TEST_F(UbiJobTest, MultiPartitionTakesHeaderPagesFromTheImage)
{
    for (bool shortImage : {false, true}) {
        SCOPED_TRACE(shortImage ? "one block short" : "exact");
        JobDevice d = JobDevice::Make(16, 4, 2048, 64);
        d.geo.blocks_to_program = shortImage ? 4 : 5;
        UseDevice(d);
        Scheme(282);
        BadBlocks(2, {5});
        // {0, 2, 4, 4}: data 1, 2; virtual 3, 4.
        SetImage(UbiImage(shortImage ? 4 : 5, {{0, 2, 4, 4, 1}}, 3));
        std::vector<u8> ec(PageBytes());
        for (u32 i = 0; i < ec.size(); ++i)
            ec[i] = static_cast<u8>(i * 7 + 3);
        ec[FactoryMarkOffset()] = 0xFF; // a good block's mark
        ImageBytes(0, 1, 0, ec);
        ImageBytes(1, 0, 0, std::vector<u8>(PageBytes(), 0xFF)); // programmed as erased data
        Select({{0, shortImage ? 3u : 4u}});
        ASSERT_TRUE(RunJob().Passed());

        ExpectData(1, 4, 1);
        ExpectData(1, 5, 2);
        ExpectHeaderBlock(1, 6, ec);
        ExpectData(2, 4, 1);
        ExpectData(2, 6, 2);
        ExpectHeaderBlock(2, 7, ec);
        if (shortImage) {
            ExpectErased(1, {8});
            ExpectHeaderBlock(1, 7, std::vector<u8>(PageBytes(), 0xFF));
            ExpectHeaderBlock(1, 15, ec); // the header block onto the last block
            ExpectErased(2, {0, 15});     // a socket with a bad block skips it
        } else {
            ExpectHeaderBlock(1, 7, ec);
            ExpectErased(1, {0, 15});
            ExpectErased(2, {0, 15});
        }
    }
}

// 260 on 4096-byte pages: the header pages lie at (p + 1) x 2112 in the image.
TEST_F(UbiJobTest, J6yyHeaderPagesAtAFixedStride)
{
    UseDevice(JobDevice::Make(16, 4, 4096, 128));
    Scheme(260);
    // {0, 1, 2, 2} and {1, 1, 6, 2}: data 1, 2; virtual 3 and 4.
    SetImage(UbiImage(6, {{0, 1, 2, 2, 1}, {1, 1, 6, 2, 1}}, 3));
    std::vector<u8> block0(BlockBytes());
    for (u32 i = 0; i < block0.size(); ++i)
        block0[i] = static_cast<u8>(i * 13 + (i >> 9));
    std::vector<u8> image = Image();
    std::copy(block0.begin() + 4096, block0.end(), image.begin() + 4096); // keep the header fields
    for (u32 p : {1u, 2u})
        image[p * 2112 + FactoryMarkOffset()] = 0xFF; // the header pages' good-block marks
    SetImage(image);
    Select({{0, 5}});
    const SimJobResult& r = RunJob();
    for (const SimJobError& e : r.errors)
        ADD_FAILURE() << e.report.code << " " << e.report.message << " " << e.report.line << " " << e.report.file;
    for (const SimJobOpResult& op : r.ops)
        EXPECT_TRUE(op.run && op.result == 0) << SimJobOpName(op.op) << " gave " << op.result;
    ASSERT_TRUE(r.Passed());

    for (u32 p : {0u, 1u}) {
        const std::vector<u8> ec(Image().begin() + (p + 1) * 2112, Image().begin() + (p + 1) * 2112 + PageBytes());
        ExpectHeaderBlock(1, p == 0 ? 3 : 7, ec);
    }
    ExpectData(1, 2, 1);
    ExpectData(1, 6, 2);
    ExpectErased(1, {0, 1, 4, 5, 8});
}

// 253 on the module's page and block geometry (32 blocks): the standard header with
// Bch8Spare13, and each socket's boot record on device block 0.
TEST_F(UbiJobTest, Zx4475eWritesStandardHeadersAndBootRecords)
{
    UseDevice(JobDevice::Make(32, 64, 2048, 64));
    Scheme(253);
    BadBlocks(2, {5});
    SetImage(UbiImage(11, {{0, 1, 1, 2, 1}, {1, 2, 10, 4, 1}, {3, 1, 20, 3, 1}}, 5));
    Select({{0, 10}});
    ASSERT_TRUE(RunJob().Passed());

    std::vector<u8> header(PageBytes(), 0xFF);
    const std::vector<u8> head = {0x55, 0x42, 0x49, 0x23, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x10, 0x00};
    std::fill_n(header.begin(), 60, 0x00);
    std::copy(head.begin(), head.end(), header.begin());
    const std::vector<u8> crc = {0xDC, 0xCE, 0x7B, 0x55};
    std::copy(crc.begin(), crc.end(), header.begin() + 60);
    auto code = [](std::vector<u8>& page) {
        for (u32 i = 0; i < 4; ++i) {
            const std::vector<u8> parity = ReferenceBch8(&page[512 * i], 512);
            if (i > 0) {
                EXPECT_EQ(parity, kBch8FF);
            }
            std::copy(parity.begin(), parity.end(), page.begin() + 2048 + 12 + 13 * i);
        }
    };
    code(header);

    for (int s : {1, 2}) {
        std::vector<u8> record(PageBytes(), 0xFF);
        const std::vector<u8> fixed = {0x53, 0x34, 0x35, 0x33, 0x1F, 0x0B, 0x0E, 0x0E, 0x0F, 0x0E, 0x00, 0x00,
                                       0x33, 0x00, 0x00, 0x00, 0x05, 0x03, 0x03, 0x01, 0x40, 0x40, 0x01, 0x01};
        std::copy(fixed.begin(), fixed.end(), record.begin());
        const std::vector<u8> starts = s == 1 ? std::vector<u8>{0x80, 0x02, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00}
                                              : std::vector<u8>{0xC0, 0x02, 0x00, 0x00, 0x40, 0x05, 0x00, 0x00};
        std::copy(starts.begin(), starts.end(), record.begin() + 24);
        const std::vector<u8> at48 = {0x00, 0x04, 0x00, 0x00};
        std::copy(at48.begin(), at48.end(), record.begin() + 48);
        code(record);
        SCOPED_TRACE(s);
        ExpectHeaderBlock(s, 0, record);
        // Data 1 -> 1, 2, 3 -> 10, 11, 4 -> 20; virtual 5 -> 2, 6, 7 -> 12, 13, 8, 9 -> 21, 22.
        ExpectData(s, 1, 1);
        ExpectData(s, 10, 2);
        ExpectData(s, 11, 3);
        ExpectData(s, 20, 4);
        for (u32 d : {2u, 12u, 13u, 21u, 22u})
            ExpectHeaderBlock(s, d, header);
        ExpectErased(s, {3, 14, 23});
    }
}

// Headers the schemes refuse with 553, before anything is written.
TEST_F(UbiJobTest, RefusedHeaders)
{
    struct Case {
        const char* name;
        u32 scheme;
        std::vector<Entry> entries;
        u32 n;
    };
    const Case cases[] = {
        {"sixteen partitions", 250, {{0, 1, 2, 2, 1}}, 16},
        {"no partitions", 282, {{0, 1, 2, 2, 1}}, 0xFFFFFFFFu},
        {"PSize below LSize", 260, {{0, 2, 2, 1, 0}}, 0},
        {"device range past the end", 250, {{0, 1, 30, 4, 0}}, 0},
        {"overlapping data", 253, {{0, 2, 2, 2, 0}, {1, 1, 6, 2, 0}}, 0},
        {"virtual blocks on later data", 250, {{0, 1, 2, 3, 1}, {1, 0, 0, 0, 0}, {1, 1, 8, 2, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseDevice(JobDevice::Make(32, 4, 512, 16));
        Scheme(c.scheme);
        SetImage(UbiImage(8, c.entries, 4, c.n == 0xFFFFFFFFu ? 0 : c.n));
        if (c.n == 0xFFFFFFFFu) {
            std::vector<u8> image = Image();
            Le32(image, 4, 0);
            SetImage(image);
        }
        Select({{0, 7}});
        RunJob();
        EXPECT_TRUE(Reported(553));
        for (u32 b = 0; b < 32; ++b)
            EXPECT_TRUE(Device(1).BlockErased(b)) << b;
    }
}

} // namespace
