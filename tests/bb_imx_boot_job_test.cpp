// The i.MX boot-layout schemes end to end: the raw BCH-8 page code against its known
// answers, the image's FCB check, the per-socket DBBT header and list pages on 128-block
// devices with known bad blocks, and the DBBT read back by a later job.
#include <algorithm>
#include <string>
#include <vector>

#include "badblock/ImxBch8.h"
#include "case_name.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;

// ---- the page code -------------------------------------------------------------------------

struct ChunkCase {
    const char* name;
    u32 length; // 522: chunk 0 with the metadata, else 512
    u8 fill;
    s32 oneByte; // a byte set to 0xFF (-1: none)
    Bytes ecc;
};

const ChunkCase kChunks[] = {
    {"Zeros", 512, 0x00, -1, Bytes(13, 0x00)},
    {"KnownAnswer", 512, 0x00, 463,
     {0x92, 0x2A, 0xBD, 0x77, 0x36, 0x7E, 0xE7, 0xBD, 0x28, 0x20, 0x22, 0x28, 0x92}},
    {"AllFF", 512, 0xFF, -1, {0x08, 0x75, 0x8B, 0x6F, 0x48, 0x36, 0xA6, 0xBC, 0x16, 0x61, 0x58, 0xDB, 0x52}},
    {"FirstChunkFF", 522, 0xFF, -1, {0xD4, 0x9D, 0x8B, 0x30, 0x8A, 0x8E, 0x08, 0xA2, 0x72, 0x32, 0xBF, 0x3C, 0xA4}},
};

class ImxBch8Chunk : public ::testing::TestWithParam<ChunkCase>
{};

TEST_P(ImxBch8Chunk, KnownAnswer)
{
    const ChunkCase& c = GetParam();
    Bytes chunk(c.length, c.fill);
    if (c.oneByte >= 0)
        chunk[c.oneByte] = 0xFF;
    // The 0xEE fill differs from every expected code in the table, so a call that writes nothing
    // fails even for the all-zero vector.
    Bytes ecc(13, 0xEE);
    // Chunk 0 is passed by the address of its data, past the ten metadata bytes, so a caller has
    // to keep those ten bytes directly ahead of the pointer. The last argument is the chunk's data
    // offset: 0 here, 512 for a plain chunk.
    if (c.length == 522)
        BCH_8bits_m13(chunk.data() + 10, ecc.data(), 0);
    else
        BCH_8bits_m13(chunk.data(), ecc.data(), 512);
    EXPECT_EQ(ecc, c.ecc);
}

INSTANTIATE_TEST_SUITE_P(Vectors, ImxBch8Chunk, ::testing::ValuesIn(kChunks), CaseName());

TEST(ImxBch8Page, ChunksAtTheirPlacesTheTailUntouched)
{
    // 2112 bytes: four chunks at 10 + 525c, bytes 2110 and 2111 untouched.
    Bytes page(2112, 0x00);
    page[2110] = 0x5A;
    page[2111] = 0xA5;
    // 10 + 1575 + 463 = 2048, the first spare byte of the page. It is byte 463 of chunk 3, so that
    // chunk repeats the KnownAnswer vector and must get the same code at 2097..2109.
    page[10 + 525 * 3 + 463] = 0xFF;
    ImxBch8Page(page.data(), 2112);
    const Bytes known = {0x92, 0x2A, 0xBD, 0x77, 0x36, 0x7E, 0xE7, 0xBD, 0x28, 0x20, 0x22, 0x28, 0x92};
    for (u32 c = 0; c < 3; ++c)
        EXPECT_EQ(Bytes(page.begin() + 522 + 525 * c, page.begin() + 535 + 525 * c), Bytes(13, 0)) << c;
    EXPECT_EQ(Bytes(page.begin() + 2097, page.begin() + 2110), known);
    EXPECT_EQ(page[2110], 0x5A);
    EXPECT_EQ(page[2111], 0xA5);

    // A page too short for its chunk's ECC is left as it is, never written past its end.
    Bytes small(528 + 16, 0x77);
    // The length passed is 528, but chunk 0's code would take bytes 522..534. The 16 extra bytes
    // keep an overrun inside the vector, where the comparison below shows it.
    ImxBch8Page(small.data(), 528);
    EXPECT_EQ(small, Bytes(544, 0x77));
}

// ---- the schemes -----------------------------------------------------------------------------

constexpr u32 kBlocks = 128;
constexpr u32 kPages = 8;

// Blocks of one partition, with `end` inclusive, and the number of image blocks it takes. {8, 127,
// 100} spans 120 blocks but carries image blocks 8..107, which leaves 20 blocks to absorb bad
// ones.
struct Part {
    s32 start, end, length;
};
const std::vector<Part> kParts = {{0, 3, 4}, {4, 7, 4}, {8, 127, 100}};

const Bytes kEccFF = {0x08, 0x75, 0x8B, 0x6F, 0x48, 0x36, 0xA6, 0xBC, 0x16, 0x61, 0x58, 0xDB, 0x52};
// Code of a zero chunk whose byte 463 is 0xFF, which is what chunk 3 of a list page looks like
// once byte 2048 is set.
const Bytes kEccKnown = {0x92, 0x2A, 0xBD, 0x77, 0x36, 0x7E, 0xE7, 0xBD, 0x28, 0x20, 0x22, 0x28, 0x92};

// Runs whole jobs on sockets 1 and 2. A test calls Configure, then BadBlocks and TemplateImage,
// then Go; Logged and ErrorText read the result Go stored, so they may not be called before it.
class BBImxBootJob : public JobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        Job().replyTimeoutMs = 60000;
        Option("bad block detection", 1); // the scheme's own scan style
        UseDevice(JobDevice::Make(kBlocks, kPages, 2048, 64, 8));
        Empty(3);
        Empty(4);
    }
    void Configure(u32 scheme, const std::vector<Part>& parts = kParts)
    {
        Scheme(scheme);
        // All 16 partitions are written on each call, the unused ones as -1, -1, 0, so a second
        // Configure leaves nothing behind from a longer table.
        for (int n = 1; n <= 16; ++n) {
            const Part p = n <= int(parts.size()) ? parts[n - 1] : Part{-1, -1, 0};
            const std::string base = "QMP Partition " + std::to_string(n) + " ";
            Option(base + "Start", p.start);
            Option(base + "End", p.end);
            Option(base + "Length", p.length);
            if (scheme == 325)
                Option(base + "Attribute", 0);
        }
        Option("iMX FW Starting Block #", 8);
        Option("iMX FCB Copies", 4);
        Option("iMX DBBT Create?", 1);
    }
    // A whole-device image whose page `tmpl` (image page number) is the DBBT template:
    // all 0xFF with "DBBT" at 14..17.
    void TemplateImage(u32 tmpl)
    {
        // Starts from a fresh pattern image, so edits made to the earlier image are lost: FcbPage
        // has to come after this call.
        Bytes image = PatternImage(kBlocks);
        const size_t at = size_t(tmpl) * PageBytes();
        for (size_t i = 0; i < PageBytes(); ++i)
            image[at + i] = 0xFF;
        const char* sig = "DBBT";
        for (size_t i = 0; i < 4; ++i)
            image[at + 14 + i] = u8(sig[i]);
        SetImage(image);
    }
    // The image's block 0, page 0 is an FCB: all 0xFF but its checksum and parity bytes.
    void FcbPage(Bytes& image, u8 parity524)
    {
        // Bytes 524..1035 hold one parity byte for each of the 512 bytes at 12..523. The parity of
        // 0xFF is 0x06, which fills all but the first four.
        for (u32 i = 0; i < PageBytes(); ++i)
            image[i] = i >= 528 && i < 1036 ? 0x06 : 0xFF;
        // The checksum is the inverted sum of the 508 bytes at 16..523: 508 * 255 = 0x1FA04,
        // inverted 0xFFFE05FB, stored low byte first. Its own four bytes are not all 0xFF, so they
        // need their own parity at 524..527.
        Put(image, 12, {0xFB, 0x05, 0xFE, 0xFF});
        Put(image, 524, {parity524, 0x0F, 0x1A, 0x06});
    }
    const SimJobResult& Go()
    {
        // The job is told the size of the current image, so the image must be final before Go;
        // setting it later would leave this string stale.
        Job().strings[18] = std::to_string(Image().size());
        m_last = &Run();
        return *m_last;
    }
    // Compares whole lines, so spacing and trailing text in the expected string count.
    bool Logged(const std::string& line) const
    {
        const auto& log = m_last->eventLog;
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // Streamed into assertions, where it is only evaluated on failure; it gathers the error codes,
    // messages and the event log.
    std::string ErrorText() const
    {
        std::string t;
        for (const SimJobError& e : m_last->errors)
            t += std::to_string(e.report.code) + " " + e.report.message + "; ";
        return t + ::testing::PrintToString(m_last->eventLog);
    }
    // Writes through at(), so a field placed past the page's end throws instead of corrupting
    // memory.
    static void Put(Bytes& page, u32 at, const Bytes& bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            page.at(at + i) = bytes[i];
    }
    static Bytes At(const Bytes& page, u32 at, u32 n) { return Bytes(page.begin() + at, page.begin() + at + n); }

    // The IMX28-form header of socket 2 (bad 2, 6, 20) over the all-FF template.
    Bytes Header281() const
    {
        Bytes h(PageBytes(), 0xFF);
        // Bytes 10..13 are the inverted sum of the 508 bytes at 14..521. With the signature, a
        // count of 3 and the 1 at byte 26, the sum is 126768 = 0x1EF30, inverted 0xFFFE10CF, low
        // byte first.
        Put(h, 10, {0xCF, 0x10, 0xFE, 0xFF, 'D', 'B', 'B', 'T'});
        // Byte 22 starts the 32-bit bad block count. The value at 26 is 1 whatever the count: the
        // tests see it with 0, 1 and 3 bad blocks.
        Put(h, 22, {0x03, 0, 0, 0, 0x01, 0, 0, 0});
        Put(h, 522, {0x77, 0x0A, 0x52, 0xA7, 0x97, 0xBD, 0xAA, 0xC1, 0x72, 0xC6, 0x55, 0x00, 0x36});
        // Chunks 1 to 3 hold nothing but 0xFF and share one code; chunk 0 has the fields and needs
        // its own at 522.
        for (u32 at : {1047u, 1572u, 2097u})
            Put(h, at, kEccFF);
        return h;
    }
    // The IMX28-form list page of socket 2.
    Bytes List281() const
    {
        Bytes l(PageBytes(), 0x00);
        Put(l, 1, Bytes(9, 0xFF));
        // A 32-bit little-endian count at 14, then one 32-bit block number per entry from 18 on:
        // 2, 6 and 0x14 = 20.
        Put(l, 14, {3, 0, 0, 0, 2, 0, 0, 0, 6, 0, 0, 0, 0x14, 0, 0, 0});
        // The first spare byte stays 0xFF because NAND convention reads another value there as a
        // bad block mark.
        l[2048] = 0xFF;
        Put(l, 522, {0xBA, 0x44, 0x8E, 0x9D, 0x00, 0x42, 0x62, 0x6E, 0xDF, 0x20, 0x1C, 0x49, 0x5E});
        // Chunks 1 and 2 are all zero and so is their code, so only chunks 0 and 3 need code bytes
        // put in.
        Put(l, 2097, kEccKnown);
        return l;
    }

    // Device block d holds image block `want` (every page), is erased, or is a factory-bad
    // block that took no program or erase.
    void ExpectAt(int socket, u32 d, int want)
    {
        if (want == kErased) {
            EXPECT_TRUE(Device(socket).BlockErased(d)) << "socket " << socket << " block " << d;
            return;
        }
        if (want == kBad) {
            EXPECT_TRUE(Device(socket).FactoryBad(d)) << "socket " << socket << " block " << d;
            // The operation log is searched because an attempt on a bad block need not show in the
            // block's contents.
            for (const SimNandOp& op : Device(socket).OpLog())
                EXPECT_FALSE((op.kind == 'P' || op.kind == 'E') && op.block == d)
                    << "socket " << socket << " bad block " << d << " took '" << op.kind << "'";
            return;
        }
        // Stops at the first wrong page, so a misplaced block gives one failure instead of eight.
        for (u32 p = 0; p < kPages; ++p)
            if (!PageIs(socket, d, p, ImagePage(u32(want), p))) {
                ADD_FAILURE() << PageIs(socket, d, p, ImagePage(u32(want), p)).message() << " (image " << want << ")";
                return;
            }
    }

    const SimJobResult* m_last = nullptr;
};

TEST_F(BBImxBootJob, Imx28DbbtPagesAndLayout)
{
    Configure(281);
    BadBlocks(2, {2, 6, 20});
    // Page 32, which is page 0 of block 4, the first block of partition 2.
    TemplateImage(4 * kPages);
    const SimJobResult& r = Go();
    ASSERT_TRUE(r.Passed()) << ErrorText();

    // Socket 2: bad 2 and 6 stay in place, untouched; image 20 moves to 21; image blocks
    // past partition 3's data are not programmed.
    for (u32 d : {0u, 1u, 3u})
        ExpectAt(2, d, int(d));
    ExpectAt(2, 2, kBad);
    ExpectAt(2, 6, kBad);
    const Bytes header = Header281(), list = List281();
    // Each good block of partition 2 gets its own copy, the header at the template's page and the
    // list four pages later. The other pages still come from the image block of the same number.
    for (u32 d : {4u, 5u, 7u}) {
        EXPECT_TRUE(PageIs(2, d, 0, header));
        EXPECT_TRUE(PageIs(2, d, 4, list));
        for (u32 p : {1u, 2u, 3u, 5u, 6u, 7u})
            EXPECT_TRUE(PageIs(2, d, p, ImagePage(d, p)));
    }
    for (u32 d = 8; d < 20; ++d)
        ExpectAt(2, d, int(d));
    ExpectAt(2, 20, kBad);
    // One bad block shifts the rest by one, so the last image block, 107, lands in 108 and erased
    // blocks start at 109.
    for (u32 d = 21; d <= 108; ++d)
        ExpectAt(2, d, int(d) - 1);
    for (u32 d = 109; d < kBlocks; ++d)
        ExpectAt(2, d, kErased);

    // Socket 1: no bad blocks, n = 0.
    const Bytes h1 = Device(1).PageGet(4, 0);
    // The count drops from 3 to 0, so the byte sum falls by 3 and the inverted checksum rises by
    // 3, from 0xCF to 0xD2.
    EXPECT_EQ(At(h1, 10, 4), (Bytes{0xD2, 0x10, 0xFE, 0xFF}));
    EXPECT_EQ(At(h1, 22, 8), (Bytes{0, 0, 0, 0, 1, 0, 0, 0}));
    const Bytes l1 = Device(1).PageGet(6, 4);
    EXPECT_EQ(At(l1, 0, 22), (Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    for (u32 d = 0; d < 4; ++d)
        ExpectAt(1, d, int(d));
    ExpectAt(1, 107, 107);
    ExpectAt(1, 108, kErased);
}

TEST_F(BBImxBootJob, FcbChecksumAndParityOfTheImage)
{
    struct Case {
        u8 parity524;
        bool passes;
    };
    // 0x15 is the parity of the checksum's first byte, 0xFB. The parity bytes lie outside the
    // checksummed range, so the checksum line is logged in both cases and only the parity check
    // tells them apart.
    for (const Case c : {Case{0x15, true}, Case{0x00, false}}) {
        SCOPED_TRACE(int(c.parity524));
        Configure(281);
        TemplateImage(4 * kPages);
        Bytes image = Image();
        FcbPage(image, c.parity524);
        SetImage(image);
        const SimJobResult& r = Go();
        EXPECT_TRUE(Logged("FCB  Blk:0 P:0 S:840 ChkSum32: FB5FEFF recalculated & matched image.")) << ErrorText();
        if (c.passes) {
            EXPECT_TRUE(r.Passed()) << ErrorText();
            EXPECT_TRUE(Logged("FCB  Blk:0 P:0 S:840 ECC-SED: recalculated & Verified with image."));
            EXPECT_TRUE(PageIs(1, 0, 0, ImagePage(0, 0)));
        } else {
            EXPECT_TRUE(Logged("FCB  Blk:0 P:0 S:840 ECC: 0 <-> 15 does not match image!")) << ErrorText();
            EXPECT_TRUE(Reported(552));
            EXPECT_FALSE(Logged("FCB  Blk:0 P:0 S:840 ECC-SED: recalculated & Verified with image."));
        }
    }
}

TEST_F(BBImxBootJob, Imx6FormHeaderAndList)
{
    Configure(325);
    BadBlocks(2, {2, 6, 20});
    TemplateImage(4 * kPages);
    const SimJobResult& r = Go();
    ASSERT_TRUE(r.Passed()) << ErrorText();
    const Bytes h = Device(2).PageGet(4, 0);
    // Here bytes 10..13 stay zero instead of holding a checksum, and no bad block count appears in
    // the header; the count is found only in the list page.
    EXPECT_EQ(At(h, 10, 20), (Bytes{0, 0, 0, 0, 0x44, 0x42, 0x42, 0x54, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}));
    const Bytes l = Device(2).PageGet(7, 4);
    // Count and entries sit where the other form has them, but the page is 0xFF past the last
    // entry, as byte 30 shows, so the code at 522 differs as well.
    EXPECT_EQ(At(l, 0, 31), (Bytes{0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0, 0, 0, 3, 0,
                                   0,    0,    2,    0,    0,    0,    6,    0,    0,    0,    0x14, 0, 0, 0, 0xFF}));
    EXPECT_EQ(At(l, 522, 13), (Bytes{0x91, 0x08, 0xC0, 0x0D, 0x82, 0x0D, 0x12, 0x43, 0x65, 0xF3, 0x58, 0xB3, 0xE8}));
    EXPECT_EQ(l[2048], 0xFF);
    ExpectAt(2, 6, kBad);
    ExpectAt(2, 21, 20);
    // Socket 1, no bad blocks: the list page stays all 0xFF.
    EXPECT_TRUE(PageIs(1, 5, 4, Bytes(PageBytes(), 0xFF)));
}

TEST_F(BBImxBootJob, Imx6BbtDbbtAtItsStartingPageInEveryBootBlock)
{
    Configure(326);
    Option("iMX DBBT Starting Page #", 1);
    BadBlocks(2, {2, 6, 20});
    // The template is page 1 of block 0 only, yet blocks 0 to 7 all get the header at page 1 and
    // the list at page 5, except bad blocks 2 and 6.
    TemplateImage(1);
    const SimJobResult& r = Go();
    ASSERT_TRUE(r.Passed()) << ErrorText();
    const Bytes header = Header281(), list = List281();
    for (u32 d : {0u, 1u, 3u, 4u, 5u, 7u}) {
        EXPECT_TRUE(PageIs(2, d, 1, header)) << d;
        EXPECT_TRUE(PageIs(2, d, 5, list)) << d;
        for (u32 p : {0u, 2u, 3u, 4u, 6u, 7u})
            EXPECT_TRUE(PageIs(2, d, p, ImagePage(d, p)));
    }
    ExpectAt(2, 2, kBad);
    ExpectAt(2, 6, kBad);
    // The pages match those of scheme 281, so this line is what shows that another scheme produced
    // them.
    EXPECT_TRUE(Logged("GMPF_NFC_IMX6_BBT: ctor")) << ErrorText();
}

TEST_F(BBImxBootJob, LastPartitionIncludedLimitsTheDbbt)
{
    Configure(281);
    Option("iMX DBBT last partition included in DBBT", 1);
    BadBlocks(2, {2, 6, 20});
    TemplateImage(4 * kPages);
    const SimJobResult& r = Go();
    ASSERT_TRUE(r.Passed()) << ErrorText();
    // Partition 1 covers blocks 0..3, so only bad block 2 is counted and 6 and 20 are left out.
    // The ninth byte read from the list is zero: no second entry follows.
    EXPECT_EQ(At(Device(2).PageGet(4, 0), 22, 8), (Bytes{1, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(At(Device(2).PageGet(4, 4), 14, 9), (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 0}));
}

TEST_F(BBImxBootJob, LastPartitionIncludedNamingNoPartitionIsRefused)
{
    Configure(281);
    // Partitions are numbered 1 to 16, so 17 names none.
    Option("iMX DBBT last partition included in DBBT", 17);
    TemplateImage(4 * kPages);
    Go();
    bool named = false;
    for (const SimJobError& e : m_last->errors)
        named = named || (e.report.code == 553 &&
                          e.report.message.find("iMX DBBT last partition included in DBBT") != std::string::npos);
    EXPECT_TRUE(named) << ErrorText();
    EXPECT_EQ(m_last->sockets[0].blocksProgrammed, 0u);
}

TEST_F(BBImxBootJob, ASecondJobTakesTheBadBlocksFromTheDbbt)
{
    Configure(281);
    BadBlocks(2, {2, 6, 20});
    TemplateImage(4 * kPages);
    ASSERT_TRUE(Go().Passed()) << ErrorText();
    std::vector<std::pair<u32, Bytes>> written; // (block * kPages + page, bytes)
    for (u32 d : {4u, 5u, 7u})
        for (u32 p : {0u, 4u})
            written.push_back({d * kPages + p, Device(2).PageGet(d, p)});

    // The same device again, its marks gone, beside a fresh one on socket 1.
    BadBlocks(2, {});
    // The key splits back into block and page: 44 gives block 44 / 8 = 5 and page 44 % 8 = 4.
    for (const auto& w : written)
        DeviceBytes(2, w.first / kPages, w.first % kPages, 0, w.second);
    const SimJobResult& r = Go();
    EXPECT_TRUE(Logged("DBBT-Table found in Dut: 2  indx: 1  BB Count: 3")) << ErrorText();
    EXPECT_TRUE(Logged("Fresh and Reprogram devices are mixed  skt:1 badDUT:8 0")) << ErrorText();
    bool fresh = false;
    // Socket 1 shows up as mask 0x8: the mask counts sockets from the top, bit 3 for socket 1 down
    // to bit 0 for socket 4.
    for (const SimJobFailure& f : r.failures)
        fresh = fresh || (f.failure.mask == 0x8 && f.failure.address == 0x4242);
    EXPECT_TRUE(fresh);
    // The marks are gone, so ExpectAt with kBad cannot be used; only the log can show that the
    // three blocks known from the table were left unprogrammed.
    for (const SimNandOp& op : Device(2).OpLog())
        EXPECT_FALSE(op.kind == 'P' && (op.block == 2 || op.block == 6 || op.block == 20)) << op.block;
    ExpectAt(2, 21, 20);
    ExpectAt(2, 19, 19);
    EXPECT_TRUE(PageIs(2, 4, 4, List281()));
}

TEST_F(BBImxBootJob, ReadBackTakesNoCountOrEntryBeyondTheDevice)
{
    // Socket 1: a DBBT of count 127 (more than a list page holds); socket 2: entries
    // 5 and 1000 (past the device). Only block 5 is taken.
    Configure(281);
    TemplateImage(4 * kPages);
    Bytes header(PageBytes(), 0xFF);
    // Only the signature is filled in, with no checksum or chunk codes, and the table on socket 2
    // is still expected to be found.
    Put(header, 14, {'D', 'B', 'B', 'T'});
    Bytes big(PageBytes(), 0x00), list(PageBytes(), 0x00);
    // Entries fill bytes 18..521 of chunk 0, 504 / 4 = 126 of them, so 127 is the smallest count
    // that does not fit.
    Put(big, 14, {127, 0, 0, 0});
    Put(list, 14, {2, 0, 0, 0, 5, 0, 0, 0, 0xE8, 0x03, 0, 0});
    DeviceBytes(1, 4, 0, 0, header);
    DeviceBytes(1, 4, 4, 0, big);
    DeviceBytes(2, 4, 0, 0, header);
    DeviceBytes(2, 4, 4, 0, list);
    const SimJobResult& r = Go();
    // The logged count is the 2 stored in the page, although entry 1000 (0x03E8) lies past block
    // 127 and is not used.
    EXPECT_TRUE(Logged("DBBT-Table found in Dut: 2  indx: 1  BB Count: 2")) << ErrorText();
    EXPECT_FALSE(Logged("DBBT-Table found in Dut: 1  indx: 1  BB Count: 7f"));
    bool fresh = false;
    for (const SimJobFailure& f : r.failures)
        fresh = fresh || (f.failure.mask == 0x8 && f.failure.address == 0x4242);
    EXPECT_TRUE(fresh);
    for (const SimNandOp& op : Device(2).OpLog())
        EXPECT_FALSE(op.kind == 'P' && op.block == 5);
    ExpectAt(2, 8, 8);
}

TEST_F(BBImxBootJob, KeptPartitionBadBlockAboveTheFirmwareStartIsNotProgrammed)
{
    // Block 9 is above the firmware start of 8 but inside partition 1, whose blocks are not
    // shifted: image block 9 is dropped on socket 2 and 10 and 11 keep their places. Bad block 12
    // is in partition 2, so its data moves to 13.
    Configure(281, {{0, 9, 10}, {10, 127, 100}});
    Option("iMX DBBT Create?", 0);
    BadBlocks(2, {3, 9, 12});
    SetImage(PatternImage(kBlocks));
    const SimJobResult& r = Go();
    ASSERT_TRUE(r.Passed()) << ErrorText();
    for (u32 d : {0u, 1u, 2u, 4u, 8u, 10u, 11u})
        ExpectAt(2, d, int(d));
    ExpectAt(2, 3, kBad);
    ExpectAt(2, 9, kBad);
    ExpectAt(2, 12, kBad);
    ExpectAt(2, 13, 12);
    ExpectAt(1, 9, 9);
}

TEST_F(BBImxBootJob, Imx6FormReadBackTakesAnEmptyListAsADbbt)
{
    Configure(325);
    BadBlocks(2, {2, 6, 20});
    TemplateImage(4 * kPages);
    ASSERT_TRUE(Go().Passed()) << ErrorText();
    const Bytes header1 = Device(1).PageGet(4, 0), header2 = Device(2).PageGet(4, 0);
    const Bytes list2 = Device(2).PageGet(4, 4);
    EXPECT_EQ(Device(1).PageGet(4, 4), Bytes(PageBytes(), 0xFF));

    BadBlocks(2, {});
    DeviceBytes(1, 4, 0, 0, header1); // its list page stays erased: no bad blocks
    DeviceBytes(2, 4, 0, 0, header2);
    DeviceBytes(2, 4, 4, 0, list2);
    const SimJobResult& r = Go();
    // Both sockets now carry a table, so there is no mix of fresh and reprogrammed devices and the
    // job passes.
    EXPECT_TRUE(r.Passed()) << ErrorText();
    EXPECT_TRUE(Logged("DBBT-Table found in Dut: 1  indx: 1  BB Count: 0")) << ErrorText();
    EXPECT_TRUE(Logged("DBBT-Table found in Dut: 2  indx: 1  BB Count: 3"));
    for (const SimNandOp& op : Device(2).OpLog())
        EXPECT_FALSE(op.kind == 'P' && (op.block == 2 || op.block == 6 || op.block == 20)) << op.block;
    ExpectAt(2, 21, 20);
    ExpectAt(1, 20, 20);
}

TEST_F(BBImxBootJob, SixteenBitBusPagesAreSwappedAfterTheirCode)
{
    // 1024 + 32 words of 16 bits are again 2112 bytes, so the expected pages built for the 8-bit
    // bus still fit. Changing the device is followed by emptying sockets 3 and 4 again.
    UseDevice(JobDevice::Make(kBlocks, kPages, 1024, 32, 16));
    Empty(3);
    Empty(4);
    Configure(281);
    BadBlocks(2, {2, 6, 20});
    TemplateImage(4 * kPages);
    const SimJobResult& r = Go();
    ASSERT_TRUE(r.Passed()) << ErrorText();
    Bytes header = Header281(), list = List281();
    // The codes are computed on the unswapped page and then each byte pair is exchanged, codes
    // included; "DBBT" at 14..17 becomes "BDTB".
    for (Bytes* page : {&header, &list})
        for (size_t i = 0; i + 1 < page->size(); i += 2)
            std::swap((*page)[i], (*page)[i + 1]);
    EXPECT_TRUE(PageIs(2, 5, 0, header));
    EXPECT_TRUE(PageIs(2, 5, 4, list));
    ExpectAt(2, 21, 20);

    // Read back from the device as written.
    const Bytes h1 = Device(1).PageGet(4, 0), l1 = Device(1).PageGet(4, 4);
    BadBlocks(2, {});
    DeviceBytes(1, 4, 0, 0, h1);
    DeviceBytes(1, 4, 4, 0, l1);
    // Socket 2 has its table only in block 5, so the search has to go on past an erased block 4;
    // the logged index is then 3 instead of 1.
    DeviceBytes(2, 5, 0, 0, header);
    DeviceBytes(2, 5, 4, 0, list);
    EXPECT_TRUE(Go().Passed()) << ErrorText();
    EXPECT_TRUE(Logged("DBBT-Table found in Dut: 2  indx: 3  BB Count: 3")) << ErrorText();
    EXPECT_TRUE(Logged("DBBT-Table found in Dut: 1  indx: 1  BB Count: 0"));
    ExpectAt(2, 21, 20);
}

} // namespace
