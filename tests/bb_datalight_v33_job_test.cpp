// The FlashFX 3.3 header schemes end to end: the reserved area at the device top, the
// dBBM5.00 header with its slots and CRC-32 on the header block, and the controller's
// spare bytes of 208 and 263.
#include <algorithm>
#include <map>

#include "badblock/NandSwEcc.h"
#include "case_name.h"
#include "job_fixture.h"

namespace {

// The published CRC-32, bit by bit.
u32 ReferenceCrc32(const std::vector<u8>& bytes)
{
    // Reflected CRC-32: the register starts at all ones, takes each byte at its low end and is
    // complemented on return.
    u32 reg = 0xFFFFFFFFu;
    for (u8 b : bytes) {
        reg ^= b;
        for (int k = 0; k < 8; ++k)
            reg = (reg & 1u) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return ~reg;
}

// The sector code as its definition reads: every set bit's ((~p & 0xFFF) << 12) | p.
u32 ReferenceSwEcc(const u8* data, u32 count)
{
    u32 e = 0;
    for (u32 i = 0; i < count; ++i)
        for (u32 bit = 0; bit < 8; ++bit)
            if ((data[i] >> bit) & 1u) {
                // The bit position is taken within its sector, so it fits 12 bits and starts again
                // after 512 bytes. Byte 1, bit 3 gives p = 11 and contributes 0xFF400B.
                // Contributions are XORed, so a sector of all 0xFF cancels to 0, just like a
                // sector of zeros.
                const u32 p = 8 * (i % 512) + bit;
                e ^= ((~p & 0xFFFu) << 12) | p;
            }
    return e;
}

std::vector<u8> Stored(u32 e)
{
    // The code is stored complemented, low byte first. A code of 0 becomes FF FF FF and so looks
    // like erased spare bytes.
    return {static_cast<u8>(~e), static_cast<u8>(~(e >> 8)), static_cast<u8>(~(e >> 16))};
}

void Le32(std::vector<u8>& v, size_t at, u32 x)
{
    // Writes in place and does not grow the vector, so at + 4 must not pass its size.
    for (u32 i = 0; i < 4; ++i)
        v[at + i] = static_cast<u8>(x >> (8 * i));
}

std::vector<u8> Bytes(const std::vector<u8>& v, size_t from, size_t to)
{
    // Half-open range: from is included and to is not, and both must lie within the vector.
    return std::vector<u8>(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to));
}

TEST(NANDCalcSwEcc, AgreesWithTheBitDefinition)
{
    std::vector<u8> ff(1024, 0xFF), zero(512, 0x00);
    EXPECT_EQ(NANDCalcSwEcc(ff.data(), 512), 0u);
    EXPECT_EQ(NANDCalcSwEcc(zero.data(), 512), 0u);
    // Single bits at both ends of the sector and on either side of byte 256. With one bit set, the
    // code is that bit's own contribution.
    for (u32 at : {0u, 1u, 255u, 256u, 511u}) {
        for (u32 bit : {0u, 3u, 7u}) {
            std::vector<u8> one(512, 0x00);
            one[at] = static_cast<u8>(1u << bit);
            const u32 p = 8 * at + bit;
            EXPECT_EQ(NANDCalcSwEcc(one.data(), 512), ((~p & 0xFFFu) << 12) | p) << at << "." << bit;
        }
    }
    std::vector<u8> mixed(1030);
    for (u32 i = 0; i < mixed.size(); ++i)
        mixed[i] = static_cast<u8>(i * 29 + (i >> 3));
    // The lengths cover partial sectors, one whole sector, and 1030 bytes, where the position
    // wraps twice and six bytes remain.
    for (u32 n : {1u, 77u, 512u, 1030u})
        EXPECT_EQ(NANDCalcSwEcc(mixed.data(), n), ReferenceSwEcc(mixed.data(), n)) << n;
    u8 out[3];
    NANDSwEccStore(out, 0x00ABCDEFu);
    // Complements from the low byte up: EF gives 10, CD gives 32, AB gives 54.
    EXPECT_EQ(std::vector<u8>(out, out + 3), (std::vector<u8>{0x10, 0x32, 0x54}));
}

constexpr u32 kTop = 2047;

// The defaults describe the 2048-block device of scheme 206. The reserved count includes the
// header block and Next, and it sets the header's length: 50 gives 48 + 4 * 50 = 248 bytes.
struct HeaderShape {
    u32 blocks = 2048;
    u32 pages = 64;
    u32 reserved = 50; // R + 2
    u8 log2Main = 11;
};

class DatalightV33JobTest : public JobTest
{
protected:
    void SetUp() override
    {
        // The base must be set up first. The scheme, image and selection below are defaults that
        // tests and derived fixtures replace before they run the job.
        JobTest::SetUp();
        Scheme(206);
        SetImage(PatternImage(12));
        Select({{0, 11}});
    }
    const SimJobResult& RunJob()
    {
        return Run({SimJobOp::PowerUp, SimJobOp::Erase, SimJobOp::Program, SimJobOp::Verify, SimJobOp::PowerDown});
    }

    // The header of L = 48 + 4 (R + 2) bytes from its fields; slots[k] for slot k, the
    // rest FFFFFFFF.
    static std::vector<u8> Header(const HeaderShape& g, u32 next, const std::map<u32, u32>& slots, u32 serial = 0)
    {
        // Zero-filled, so bytes not set below stay 0. That includes the CRC field at 44, which has
        // to be 0 while the CRC is taken.
        std::vector<u8> h(48 + 4 * g.reserved, 0x00);
        const u8 sig[8] = {'d', 'B', 'B', 'M', '5', '.', '0', '0'};
        std::copy(sig, sig + 8, h.begin());
        Le32(h, 8, serial);
        Le32(h, 12, 12);
        h[16] = static_cast<u8>(g.pages);
        h[17] = static_cast<u8>(g.pages >> 8);
        h[18] = g.log2Main;
        h[20] = static_cast<u8>(g.reserved);
        h[21] = static_cast<u8>(g.reserved >> 8);
        Le32(h, 24, g.blocks - g.reserved);
        Le32(h, 28, g.reserved);
        Le32(h, 32, 1);
        // Next takes 24 bits; the top byte of the field stays 0.
        Le32(h, 36, next & 0xFFFFFF);
        // Slot k stands for the k-th block from the top, so on 2048 blocks slot 3 is block 2045.
        // Slot 1 starts at byte 48, right after the CRC, and the last slot ends exactly at the
        // vector's end.
        for (u32 k = 1; k <= g.reserved; ++k) {
            const auto it = slots.find(k);
            Le32(h, 44 + 4 * k, it == slots.end() ? 0xFFFFFFFFu : it->second);
        }
        // Must come last: the CRC covers the whole header, slots included, with its own field
        // still 0.
        Le32(h, 44, ReferenceCrc32(h));
        return h;
    }
    // Page 0 of the header block: the header, FF to the end of the main area, the spare of
    // image block `h`'s page 0.
    std::vector<u8> HeaderPage(const std::vector<u8>& header, u32 h) const
    {
        // Starts from the image page to keep its spare bytes, then replaces the main area alone.
        // The argument is the image block, which can differ from the block the header lands on: on
        // a socket with a bad top block the header is on 2045 but still carries the spare of image
        // block 2046.
        std::vector<u8> page = ImagePage(h, 0);
        std::fill(page.begin(), page.begin() + MainBytes(), 0xFF);
        std::copy(header.begin(), header.end(), page.begin());
        return page;
    }
    // The marks at spare bytes 0..5 and 44..45 of a 2048-byte page and the sector codes
    // from spare byte 32, as the default places them.
    static std::vector<u8> LargePageCodes(std::vector<u8> page)
    {
        // Points into the by-value copy that is returned. The page must reach at least spare byte
        // 45.
        u8* spare = &page[2048];
        const u8 marks[6] = {0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12};
        std::copy(marks, marks + 6, spare);
        spare[44] = spare[45] = 0xC2;
        // Four codes of three bytes fill spare bytes 32 to 43, directly before the pair at 44.
        // They cover main bytes, so the marks written above do not affect them.
        for (u32 j = 0; j < 4; ++j) {
            const std::vector<u8> code = Stored(ReferenceSwEcc(&page[512 * j], 512));
            std::copy(code.begin(), code.end(), spare + 32 + 3 * j);
        }
        return page;
    }
    bool Logged(const std::string& line)
    {
        const auto& log = LastJob().Result().eventLog;
        // Compares whole log entries, so the expected text must match one exactly, trailing spaces
        // included.
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

TEST_F(DatalightV33JobTest, HeaderOnTheSecondTopBlockAndReplacementsBelow)
{
    // Each socket takes one case: socket 1 stays good, 2 and 3 lose a user block, 4 loses the top
    // block.
    BadBlocks(2, {100});
    BadBlocks(3, {5});
    BadBlocks(4, {kTop});
    ASSERT_TRUE(RunJob().Passed());
    // host socket 1, no bad blocks: header on 2046, Next 2047
    const std::vector<u8> got = Device(1).PageGet(2046, 0);
    // Written out as literals so that the Header helper is checked too: 0x32 is 50 reserved
    // blocks, 0x07CE is 2048 - 50 = 1998, 0x07FF is Next, and the CRC sits at byte 44.
    const std::vector<u8> head = {0x64, 0x42, 0x42, 0x4D, 0x35, 0x2E, 0x30, 0x30, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00,
                                  0x00, 0x00, 0x40, 0x00, 0x0B, 0x00, 0x32, 0x00, 0x00, 0x00, 0xCE, 0x07, 0x00, 0x00,
                                  0x32, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x07, 0x00, 0x00, 0x00, 0x00,
                                  0x00, 0x00, 0x95, 0x4D, 0xAC, 0x20, 0xFF, 0x07, 0x00, 0x10, 0xFE, 0x07, 0x00, 0x10};
    EXPECT_EQ(Bytes(got, 0, 56), head);
    EXPECT_TRUE(std::all_of(got.begin() + 56, got.end(), [](u8 b) { return b == 0xFF; }));
    const HeaderShape g;
    const std::vector<u8> header = Header(g, 2047, {{1, 0x100007FF}, {2, 0x100007FE}});
    ASSERT_EQ(header.size(), 248u);
    ExpectPage(1, 2046, 0, HeaderPage(header, 2046));
    ExpectPage(1, 2046, 1, ImagePage(2046, 1));
    ExpectLayout(1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    // Next is named in the header but nothing is written to it.
    EXPECT_TRUE(Device(1).BlockErased(2047));
    // host socket 2: 100 -> 2045, slot 3
    EXPECT_EQ(Bytes(Device(2).PageGet(2046, 0), 56, 60), (std::vector<u8>{0x64, 0x00, 0x00, 0x00}));
    ExpectPage(2, 2046, 0, HeaderPage(Header(g, 2047, {{1, 0x100007FF}, {2, 0x100007FE}, {3, 100}}), 2046));
    ExpectLayout(2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    // host socket 3: image block 5's data on 2045
    ExpectPage(3, 2046, 0, HeaderPage(Header(g, 2047, {{1, 0x100007FF}, {2, 0x100007FE}, {3, 5}}), 2046));
    // Samples pages 0, 21, 42 and 63, so the first and last pages are both included.
    for (u32 p = 0; p < 64; p += 21)
        ExpectPage(3, 2045, p, ImagePage(5, p));
    ExpectLayout(3, {0, 1, 2, 3, 4, kBad, 6, 7, 8, 9, 10, 11});
    // host socket 4: the bad top block keeps its own slot; Next 2046, header 2045
    ExpectPage(4, 2045, 0, HeaderPage(Header(g, 2046, {{1, 0x7FF}, {2, 0x100007FE}, {3, 0x100007FD}}), 2046));
    // The bad top block's slot holds its plain number, 0x7FF, while the blocks used for Next and
    // the header have 0x10000000 added.
    EXPECT_EQ(Bytes(Device(4).PageGet(2045, 0), 48, 52), (std::vector<u8>{0xFF, 0x07, 0x00, 0x00}));
    EXPECT_TRUE(Device(4).BlockErased(2046));
    // the event log takes the line in pieces
    EXPECT_TRUE(Logged("Please note the blocks from #2000 to #2047 of data file will be truncated as this is "));
}

TEST_F(DatalightV33JobTest, SixteenBitSmallPagesExchangedAfterTheCrc)
{
    // 256 blocks of 256 + 8 words: R 6, L 80
    UseDevice(JobDevice::Make(256, 4, 256, 8, 16));
    SetImage(PatternImage(8));
    Select({{0, 7}});
    ASSERT_TRUE(RunJob().Passed());
    // Main size is given in bytes: 256 words of 16 bits are 512 bytes, hence log2 9. Eight
    // reserved blocks make the header 48 + 32 = 80 bytes.
    const HeaderShape g{256, 4, 8, 9};
    std::vector<u8> header = Header(g, 255, {{1, 0x100000FF}, {2, 0x100000FE}});
    // The CRC was taken in plain byte order, and the exchange comes after it and moves the CRC
    // bytes as well. The header length is a multiple of four, so i + 1 stays inside.
    for (size_t i = 0; i < header.size(); i += 2)
        std::swap(header[i], header[i + 1]);
    EXPECT_EQ(Device(1).PageGet(254, 0)[19], 9); // byte 18, exchanged
    ExpectPage(1, 254, 0, HeaderPage(header, 254));
    ExpectLayout(1, {0, 1, 2, 3, 4, 5, 6, 7});
}

struct HeaderFailCase {
    const char* name;
    std::vector<u32> bad; // host socket 1
    const char* line;
};

class HeaderSearchFailTest : public DatalightV33JobTest, public ::testing::WithParamInterface<HeaderFailCase>
{
};

TEST_P(HeaderSearchFailTest, NoGoodHeaderBlockFailsTheSocket)
{
    // 128 blocks: R 3, the header blocks searched down to block 125
    UseDevice(JobDevice::Make(128, 2));
    SetImage(PatternImage(4));
    Select({{0, 3}});
    BadBlocks(1, GetParam().bad);
    const SimJobResult& r = RunJob();
    EXPECT_FALSE(r.Passed());
    // Results are indexed from 0, so host socket 1 is entry 0, while the log line calls the same
    // socket dut3.
    EXPECT_TRUE(r.sockets[0].failed);
    EXPECT_TRUE(Logged(GetParam().line));
    // 0x64 is the first signature byte; block 126 must not have received a header.
    EXPECT_FALSE(Device(1).PageGet(126, 0)[0] == 0x64);
}

// In the first case 127, 126 and 125 are all bad, so the search finds no Next. In the second 127
// becomes Next, and with 126 and 125 bad no block is left for the header.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderSearchFailTest,
    ::testing::Values(HeaderFailCase{"Next", {125, 126, 127}, "FAILED to found m_HeaderPhyBlockNext at dut3"},
                      HeaderFailCase{"Header", {124, 125, 126}, "FAILED to found m_HeaderPhyBlock at dut3"}),
    CaseName());

// ---- scheme 208 -----------------------------------------------------------------------------

TEST_F(DatalightV33JobTest, Bcm5892LargePageSpare)
{
    // Replaces the scheme 206 chosen by SetUp; the block placement stays the same.
    Scheme(208);
    ASSERT_TRUE(RunJob().Passed());
    const std::vector<u8> header = Header(HeaderShape(), 2047, {{1, 0x100007FF}, {2, 0x100007FE}});
    // the meta code of spare bytes 0..31 is C2 C2, where 263 writes it as a constant
    const std::vector<u8> want = LargePageCodes(HeaderPage(header, 2046));
    const std::vector<u8> got = Device(1).PageGet(2046, 0);
    EXPECT_EQ(Bytes(got, 2048 + 32, 2048 + 35), (std::vector<u8>{0x53, 0xCF, 0x0A}));
    // The 248-byte header fits in the first sector. The other three sectors are all 0xFF, so their
    // codes are 0 and are stored as nine FF bytes, followed by the pair C2 C2.
    EXPECT_EQ(Bytes(got, 2048 + 35, 2048 + 46),
              (std::vector<u8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC2, 0xC2}));
    for (int socket = 1; socket <= 4; ++socket)
        ExpectPage(socket, 2046, 0, want);
    // Page 0 alone gets the controller's spare bytes; page 1 keeps those of the image.
    ExpectPage(1, 2046, 1, ImagePage(2046, 1));
    EXPECT_TRUE(Logged("ECC result store from #32 byte of spare area, 0 based."));
}

TEST_F(DatalightV33JobTest, Bcm5892SmallPageSpare)
{
    Scheme(208);
    // 256 blocks of 512 + 16 bytes, the factory mark at spare byte 5
    SimJobDevice d;
    d.blocks = 256;
    d.pagesPerBlock = 4;
    d.mainBytes = 512;
    d.spareBytes = 16;
    UseDevice(d);
    SetImage(PatternImage(8));
    Select({{0, 7}});
    ASSERT_TRUE(RunJob().Passed());
    const HeaderShape g{256, 4, 8, 9};
    std::vector<u8> want = HeaderPage(Header(g, 255, {{1, 0x100000FF}, {2, 0x100000FE}}), 254);
    u8* spare = &want[512];
    // Five marks fill spare bytes 0 to 4, so byte 5, where the factory mark lies, keeps the
    // image's value.
    const u8 marks[5] = {0x42, 0x64, 0xD9, 0x12, 0x0F};
    std::copy(marks, marks + 5, spare);
    // A 512-byte page is a single sector, so one code goes to spare bytes 8 to 10 and the meta
    // pair follows at 11.
    const std::vector<u8> code = Stored(ReferenceSwEcc(want.data(), 512));
    std::copy(code.begin(), code.end(), spare + 8);
    spare[11] = spare[12] = 0xE2;
    ExpectPage(2, 254, 0, want);
    ExpectLayout(2, {0, 1, 2, 3, 4, 5, 6, 7});
}

struct EccFromCase {
    const char* name;
    s32 value;
    bool refused;
};

class Bcm5892EccFromTest : public DatalightV33JobTest, public ::testing::WithParamInterface<EccFromCase>
{
};

TEST_P(Bcm5892EccFromTest, OptionFitsTheMetaCodeToo)
{
    const EccFromCase& c = GetParam();
    Scheme(208);
    UseDevice(JobDevice::Make(64, 2));
    SetImage(PatternImage(4));
    Select({{0, 3}});
    Option("ECC store from", c.value);
    ASSERT_TRUE(RunJob().Passed());
    // A refused value does not stop the job: it logs the warning and falls back to 32.
    const u32 from = c.refused ? 32 : static_cast<u32>(c.value);
    EXPECT_EQ(Logged("WARNNING! The value " + std::to_string(c.value) + " of [ECC store from] is invalid, max #50 "
                     "allowed"),
              c.refused);
    EXPECT_TRUE(Logged("ECC result store from #" + std::to_string(from) + " byte of spare area, 0 based."));
    // R 1: header on block 62, Next 63
    const std::vector<u8> got = Device(1).PageGet(62, 0);
    // The code follows the option, here checked for the first sector, which holds the whole
    // 60-byte header.
    EXPECT_EQ(Bytes(got, 2048 + from, 2048 + from + 3), Stored(ReferenceSwEcc(got.data(), 512)));
    EXPECT_EQ(Bytes(got, 2048 + from + 3, 2048 + from + 12), std::vector<u8>(9, 0xFF));
    // The marks at spare bytes 1 to 5 stay in place whatever the option says.
    EXPECT_EQ(Bytes(got, 2048 + 1, 2048 + 6), (std::vector<u8>{0x0F, 0x42, 0x64, 0xD9, 0x12}));
}

// The codes take 12 bytes and the meta pair 2, so the last start in a 64-byte spare is 64 - 14 =
// 50. From 51 the pair would end one byte past it.
INSTANTIATE_TEST_SUITE_P(Cases, Bcm5892EccFromTest,
                         ::testing::Values(EccFromCase{"Above", 52, true}, EccFromCase{"OnePast", 51, true},
                                           EccFromCase{"Max", 50, false}, EccFromCase{"Negative", -1, true}),
                         CaseName());

// ---- scheme 263 -----------------------------------------------------------------------------

class TeraJobTest : public DatalightV33JobTest
{
protected:
    void SetUp() override
    {
        // The base SetUp chooses scheme 206, so the scheme must be set after it. The option is set
        // here because scheme 263 does not run without it.
        DatalightV33JobTest::SetUp();
        Scheme(263);
        Option("ECC store from", 32);
    }
    static HeaderShape Shape()
    {
        HeaderShape g;
        // Scheme 263 reserves fewer blocks on the same device, 42 instead of 50, so the header is
        // 48 + 4 * 42 = 216 bytes.
        g.reserved = 42;
        return g;
    }
    // Header page 0 of image block h on a 2048-byte page, "ECC store from" 32.
    std::vector<u8> TeraPage(const std::vector<u8>& header, u32 h = kTop) const
    {
        // Valid for 2048-byte pages with the codes at spare byte 32; a test with another start has
        // to check the bytes itself.
        return LargePageCodes(HeaderPage(header, h));
    }
};

TEST_F(TeraJobTest, HeaderOnTheTopGoodBlock)
{
    BadBlocks(2, {kTop});
    BadBlocks(3, {2046});
    ASSERT_TRUE(RunJob().Passed());
    // The order is the reverse of scheme 206: the header takes the top block 2047 and Next is the
    // block below it.
    const std::vector<u8> header = Header(Shape(), 2046, {{1, 0x100007FF}, {2, 0x100007FE}});
    ASSERT_EQ(header.size(), 216u);
    // Literal CRC bytes, which check the helper as well as the scheme.
    EXPECT_EQ(Bytes(header, 44, 48), (std::vector<u8>{0xF2, 0xFF, 0xC2, 0x5F}));
    const std::vector<u8> want = TeraPage(header);
    const std::vector<u8> got = Device(1).PageGet(kTop, 0);
    EXPECT_EQ(Bytes(got, 36, 39), (std::vector<u8>{0xFE, 0x07, 0x00}));
    EXPECT_EQ(Bytes(got, 2048 + 32, 2048 + 35), (std::vector<u8>{0x1F, 0x0F, 0x0E}));
    EXPECT_EQ(Bytes(got, 2048 + 44, 2048 + 46), (std::vector<u8>{0xC2, 0xC2}));
    ExpectPage(1, kTop, 0, want);
    ExpectPage(4, kTop, 0, want);
    ExpectPage(1, kTop, 1, ImagePage(kTop, 1));
    EXPECT_TRUE(Device(1).BlockErased(2046));
    // host socket 2: header 2046, Next 2045; the bad top block in its own slot
    ExpectPage(2, 2046, 0, TeraPage(Header(Shape(), 2045, {{1, 0x7FF}, {2, 0x100007FE}, {3, 0x100007FD}})));
    // host socket 3: Next is the bad block 2046, as the translation layer reads it
    ExpectPage(3, kTop, 0, want);
    // The bad blocks lie in the reserved area, so the user data stays in place on all four
    // sockets.
    for (int socket = 1; socket <= 4; ++socket)
        ExpectLayout(socket, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
}

TEST_F(TeraJobTest, ReservedImageBlocksAreNotWritten)
{
    // 256 blocks: R 5, reserved area 249..255, image blocks 251..254 not written, the
    // header's image block 255
    UseDevice(JobDevice::Make(256, 4));
    SetImage(PatternImage(256));
    // The whole image is selected, so the erased blocks below come from the scheme skipping them
    // and not from the selection.
    Select({{0, 255}});
    BadBlocks(2, {7});
    ASSERT_TRUE(RunJob().Passed());
    const HeaderShape g{256, 4, 7};
    std::vector<int> layout;
    // Blocks 249 and 250 belong to the reserved area but are still written from the image. Block
    // 255 is left out of the layout because its page 0 is the header, which is checked separately.
    for (int b = 0; b < 251; ++b)
        layout.push_back(b);
    for (int b = 251; b < 255; ++b)
        layout.push_back(kErased);
    ExpectLayout(1, layout);
    ExpectPage(1, 255, 0, TeraPage(Header(g, 254, {{1, 0x100000FF}, {2, 0x100000FE}}), 255));
    // Beyond page 0 the header block carries the data of image block 255.
    ExpectPage(1, 255, 3, ImagePage(255, 3));
    // host socket 2: 7 -> 253
    layout[7] = kBad;
    // 255 holds the header and 254 is Next, so 253 is the first replacement, recorded in slot 3.
    layout[253] = 7;
    ExpectLayout(2, layout);
    ExpectPage(2, 255, 0, TeraPage(Header(g, 254, {{1, 0x100000FF}, {2, 0x100000FE}, {3, 7}}), 255));
}

TEST_F(TeraJobTest, EccStoreFromIsMandatoryAndInsideTheSpare)
{
    UseDevice(JobDevice::Make(64, 2));
    SetImage(PatternImage(4));
    Select({{0, 3}});
    // Removes the value from SetUp. The missing option stops the job before it runs, with error
    // 545.
    Job().options.erase("ECC store from");
    EXPECT_FALSE(RunJob().Ran());
    EXPECT_TRUE(Reported(545));
    // four codes from byte 53 pass the 64 spare bytes; from 52 they end on the last
    Option("ECC store from", 53);
    EXPECT_FALSE(RunJob().Ran());
    EXPECT_TRUE(Reported(553));
    Option("ECC store from", 52);
    ASSERT_TRUE(RunJob().Passed());
    const std::vector<u8> got = Device(1).PageGet(63, 0);
    EXPECT_EQ(Bytes(got, 2048 + 52, 2048 + 55), Stored(ReferenceSwEcc(got.data(), 512)));
    // In this scheme the pair stays at 44 and does not follow the codes, so it takes no part in
    // the limit above.
    EXPECT_EQ(Bytes(got, 2048 + 44, 2048 + 46), (std::vector<u8>{0xC2, 0xC2}));
}

// ---- replacements on a block written in place -------------------------------------------------

TEST_F(DatalightV33JobTest, ReplacementOnAWrittenImageBlockFailsThatSocket)
{
    // 128 blocks: R 3, reserved area 123..127; image blocks 123 and 124 stay selected
    UseDevice(JobDevice::Make(128, 4));
    SetImage(PatternImage(128));
    Select({{0, 127}});
    BadBlocks(2, {5, 6, 7}); // replacements 125, 124, 123
    BadBlocks(3, {5});       // 5 -> 125
    // Sets the serial number field at header byte 8, which is 0 in the other tests.
    Option("Serial Number", 0x12345678);
    const SimJobResult& r = RunJob();
    // Blocks 5, 6 and 7 need three replacements, and the third, 123, already holds image block
    // 123. Host socket 2 fails while the others carry on.
    EXPECT_TRUE(r.sockets[1].failed);
    EXPECT_TRUE(Logged("Block 123 placed twice on SKT 2 "));
    const HeaderShape g{128, 4, 5};
    // Image blocks 0 to 124 lie in place and 125 is erased unless a replacement uses it. 126 and
    // 127 hold the header and Next and are checked on their own.
    std::vector<int> layout;
    for (int b = 0; b < 125; ++b)
        layout.push_back(b);
    layout.push_back(kErased);
    for (int socket : {1, 3, 4}) {
        EXPECT_FALSE(r.sockets[socket - 1].failed) << socket;
        std::vector<int> want = layout;
        std::map<u32, u32> slots = {{1, 0x1000007F}, {2, 0x1000007E}};
        // One replacement goes to 125, which no image block occupies, so this socket passes. Slot
        // 3 stands for 127 - 2 = 125 and records block 5.
        if (socket == 3) {
            want[5] = kBad;
            want[125] = 5;
            slots[3] = 5;
        }
        ExpectLayout(socket, want);
        ExpectPage(socket, 126, 0, HeaderPage(Header(g, 127, slots, 0x12345678), 126));
        ExpectPage(socket, 126, 1, ImagePage(126, 1));
        EXPECT_TRUE(Device(socket).BlockErased(127));
    }
}

} // namespace
