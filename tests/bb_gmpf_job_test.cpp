// The controller-layout table schemes end to end: jobs over 128-block devices with known
// bad blocks, and then each device's table pages and data blocks against the layout
// worked out by hand (the Hamming codes from their bit definitions).
#include <algorithm>
#include <string>
#include <vector>

#include "badblock/NfcHamming.h"
#include "job_fixture.h"

namespace {

constexpr u32 kBlocks = 128;
constexpr u32 kPages = 4;
constexpr s32 kNone = -1;

// A block range, end included, and the number of data blocks to lay in it: {0, 99, 90} has ten to
// spare. Bounds of kNone with length 0 stand for an unused slot.
struct Part {
    s32 start, end, length;
};

// Inverted parity of the bits of `data` picked by the predicate on (byte index, bit).
template <class F>
u32 InvParity(const std::vector<u8>& data, F pick)
{
    // Starting from 1 inverts the parity, so an even count of set bits gives 1. The 512 FF bytes
    // of an empty table therefore code as FF FF FF, the same as erased flash.
    u32 p = 1;
    for (u32 i = 0; i < data.size(); ++i)
        for (u32 k = 0; k < 8; ++k)
            if (pick(i, k))
                p ^= (data[i] >> k) & 1u;
    return p;
}
// Parity over chosen bit positions in all bytes. The masks go in complementary pairs that split a
// byte by single bits, by twos and by halves: c = 0 takes bits 0, 2, 4 and 6, c = 1 the others.
u32 Column(const std::vector<u8>& d, int c)
{
    static const u8 masks[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    return InvParity(d, [&](u32, u32 k) { return (masks[c] >> k) & 1u; });
}
// Parity over whole bytes, those whose index has `bit` set or clear. Line(d, 0, true) takes the
// bytes at odd indexes.
u32 Line(const std::vector<u8>& d, int bit, bool set)
{
    return InvParity(d, [&](u32 i, u32) { return ((i >> bit) & 1u) == (set ? 1u : 0u); });
}
// The 24-bit code of 512 bytes, low byte first.
std::vector<u8> Code512(const std::vector<u8>& d)
{
    // Bits 0 to 15 hold the line pairs for index bits 1 to 8, clear half first: k = 2 goes to bits
    // 2 and 3, k = 8 to 14 and 15. The six column parities follow at 16 to 21, and the pair for
    // index bit 0 comes last, at 22 and 23.
    u32 v = Line(d, 1, false) | Line(d, 1, true) << 1;
    for (int k = 2; k <= 8; ++k)
        v |= Line(d, k, false) << (2 * k - 2) | Line(d, k, true) << (2 * k - 1);
    for (int c = 0; c < 6; ++c)
        v |= Column(d, c) << (16 + c);
    v |= Line(d, 0, false) << 22 | Line(d, 0, true) << 23;
    return {u8(v), u8(v >> 8), u8(v >> 16)};
}
// The same idea for three bytes, where two index bits suffice: ten code bits in all, so the second
// byte is between 0 and 3.
std::vector<u8> Code3(const std::vector<u8>& d)
{
    u32 v = Line(d, 1, false) | Line(d, 1, true) << 1;
    for (int c = 0; c < 6; ++c)
        v |= Column(d, c) << (2 + c);
    // For 42 62 74 the bytes have 2, 3 and 4 set bits. Bytes 0 and 2 sum to 6, even, giving 1;
    // byte 1 has 3, odd, giving 0; the second code byte is 01.
    v |= Line(d, 0, false) << 8 | Line(d, 0, true) << 9;
    return {u8(v), u8(v >> 8)};
}

const u8 kMain[4] = {0x42, 0x62, 0x74, 0x30};
const u8 kMirror[4] = {0x31, 0x74, 0x62, 0x42};

// Fixture that builds devices, partitions and images, runs the job, and rebuilds the expected
// table page independently of the tested code. Geometry comes before the image and the expected
// pages, as both take their sizes from it.
class BBGmpfJob : public JobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        Job().replyTimeoutMs = 60000;
        Option("bad block detection", 1); // the scheme's own scan style
        Geometry(2048, 64, 8);
    }
    void Geometry(u32 mainWords, u32 spareWords, u32 bus)
    {
        UseDevice(JobDevice::Make(kBlocks, kPages, mainWords, spareWords, bus));
        // TablePage derives the place of the signature and codes from this, so it must follow the
        // devices in use.
        m_mainWords = mainWords;
    }
    void Partitions(const std::vector<Part>& used)
    {
        // Writes every slot, which lets a test call it again with another list and carry nothing
        // over.
        for (int n = 1; n <= 16; ++n) {
            const Part p = n <= int(used.size()) ? used[n - 1] : Part{kNone, kNone, 0};
            const std::string base = "QMP Partition " + std::to_string(n) + " ";
            Option(base + "Start", p.start);
            Option(base + "End", p.end);
            Option(base + "Length", p.length);
        }
    }
    // A whole-device image whose last block's page 0 carries the template mark.
    void TemplateImage(bool mark = true)
    {
        std::vector<u8> image = PatternImage(kBlocks);
        if (mark) {
            const u8 t[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
            std::copy(t, t + 6, image.begin() + size_t(kBlocks - 1) * BlockBytes());
        }
        SetImage(image);
    }
    // A table page as the schemes write it: `base` (the template or all 0xFF) with the
    // entries of `bad`, the signature, and on a 16-bit bus the pairs swapped, then codes.
    std::vector<u8> TablePage(std::vector<u8> base, const std::vector<u32>& bad, const u8* sig,
                              const std::vector<std::pair<u32, u8>>& fields = {})
    {
        // Byte offset of the signature: 512 for 2048 words, but 256 for 1024 words on a 16-bit
        // bus, although both pages have 2048 main bytes.
        const u32 at = m_mainWords / 4;
        // Clears the entry area first. The template's own mark lies at offset 0 and would
        // otherwise be read as entries.
        std::fill(base.begin(), base.begin() + at, 0xFF);
        for (u32 b : bad)
            base[b / 4] &= u8(~(3u << (2 * (b % 4))));
        // Puts an arbitrary two-bit value in an entry. With block 8 bad, byte 2 is FC; {9, 1}
        // makes it F4 and {10, 2} then E4.
        for (auto f : fields) // entry f.first gets code f.second
            base[f.first / 4] = u8((base[f.first / 4] & ~(3u << (2 * (f.first % 4)))) | f.second << (2 * (f.first % 4)));
        std::copy(sig, sig + 4, base.begin() + at);
        base[at + 4] = 0x01;
        base[at + 5] = 0xFF;
        // The swap has to come before the codes: they are computed over the bytes as they lie on
        // the device, and are themselves stored unswapped.
        if (WordBytes() == 2)
            for (size_t i = 0; i + 1 < base.size(); i += 2)
                std::swap(base[i], base[i + 1]);
        // Always 512 bytes from the page start. With the signature at 256 this takes in the
        // signature and part of the template too; with it at 512 it is the entries alone.
        const std::vector<u8> c24 = Code512(std::vector<u8>(base.begin(), base.begin() + 512));
        // The short code covers three bytes, so the fourth signature byte is outside it.
        const std::vector<u8> c3 = Code3(std::vector<u8>(base.begin() + at, base.begin() + at + 3));
        std::copy(c24.begin(), c24.end(), base.begin() + at + 6);
        std::copy(c3.begin(), c3.end(), base.begin() + at + 9);
        return base;
    }
    std::vector<u8> Erased() const { return std::vector<u8>(PageBytes(), 0xFF); }
    // Device block d holds image block m, every page.
    void ExpectBlock(int socket, u32 d, u32 m, u32 fromPage = 0)
    {
        for (u32 p = fromPage; p < kPages; ++p)
            EXPECT_TRUE(PageIs(socket, d, p, ImagePage(m, p))) << "image block " << m;
    }
    bool Logged(const std::string& line) const
    {
        const auto& log = m_last->eventLog;
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    const SimJobResult& Go()
    {
        // The host names the image size; the table blocks are programmed from it.
        Job().strings[18] = std::to_string(Image().size());
        // Logged and ErrorText read this pointer, so a test has to call Go before either.
        m_last = &Run();
        return *m_last;
    }
    std::string ErrorText() const
    {
        std::string t;
        for (const SimJobError& e : m_last->errors)
            t += std::to_string(e.report.code) + " " + e.report.message + "; ";
        return t;
    }

    u32 m_mainWords = 2048;
    const SimJobResult* m_last = nullptr;
};

// The table shares the last partition: four data blocks grow up from 120, and the table takes the
// highest good block.
const std::vector<Part> k173Parts = {{0, 99, 90}, {120, 127, 4}};

TEST_F(BBGmpfJob, NfcEccTableOnEachSocket)
{
    Scheme(173);
    Partitions(k173Parts);
    // Socket 2 loses data blocks, socket 3 the table's block, and socket 4 both a data block and
    // the top two, so data and table close in on each other from 120 and 127.
    BadBlocks(2, {3, 4, 5});
    BadBlocks(3, {127});
    BadBlocks(4, {121, 126, 127});
    TemplateImage();
    const SimJobResult& r = Go();
    ASSERT_TRUE(r.Passed()) << ErrorText() << ::testing::PrintToString(r.eventLog);
    const std::vector<u8> tmpl = ImagePage(kBlocks - 1, 0);

    // Socket 1: no bad blocks, the table in block 127 over the template.
    std::vector<u8> want(tmpl);
    std::fill(want.begin(), want.begin() + 512, 0xFF);
    const u8 sig1[] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x01};
    std::copy(sig1, sig1 + 11, want.begin() + 512);
    EXPECT_TRUE(PageIs(1, 127, 0, want));
    // Checks the TablePage helper against bytes written out by hand, since the tests that follow
    // compare devices with its output.
    EXPECT_EQ(TablePage(tmpl, {}, kMain), want);
    ExpectBlock(1, 127, 127, 1);
    for (u32 b : {0u, 45u, 89u, 120u, 123u})
        ExpectBlock(1, b, b);
    // Block 90 is the first after the 90 data blocks, and 124 the first after 120 to 123; both
    // stay free without bad blocks.
    EXPECT_TRUE(Device(1).BlockErased(90));
    EXPECT_TRUE(Device(1).BlockErased(124));

    // Socket 2: bad 3, 4, 5 skipped; entries 3F F0.
    ExpectBlock(2, 2, 2);
    ExpectBlock(2, 6, 3);
    // The last data block moves up by the three bad ones, from 89 to 92, still inside the range.
    ExpectBlock(2, 92, 89);
    const std::vector<u8> t2 = Device(2).PageGet(127, 0);
    EXPECT_EQ(t2[0], 0x3F);
    EXPECT_EQ(t2[1], 0xF0);
    // Byte 0 lacks bits 6 and 7, one in each of the first two column masks, so code bits 16 and 17
    // drop to 0. Byte 1 lacks its low four bits, an even number in each mask, and changes nothing.
    // The line parities stay even: FF FF FC.
    EXPECT_EQ(std::vector<u8>(t2.begin() + 518, t2.begin() + 521), (std::vector<u8>{0xFF, 0xFF, 0xFC}));
    EXPECT_TRUE(PageIs(2, 127, 0, TablePage(tmpl, {3, 4, 5}, kMain)));

    // Socket 3: block 127 bad, the table on 126.
    EXPECT_TRUE(Logged("Mapped socket: 3  BB/PP-table blocks to: 126 ")) << ::testing::PrintToString(r.eventLog);
    EXPECT_TRUE(PageIs(3, 126, 0, TablePage(tmpl, {127}, kMain)));
    EXPECT_EQ(Device(3).PageGet(126, 0)[31], 0x3F);
    ExpectBlock(3, 126, 127, 1);

    // Socket 4: data on 120, 122, 123, 124; the table on 125.
    ExpectBlock(4, 120, 120);
    ExpectBlock(4, 122, 121);
    ExpectBlock(4, 123, 122);
    ExpectBlock(4, 124, 123);
    EXPECT_TRUE(PageIs(4, 125, 0, TablePage(tmpl, {121, 126, 127}, kMain)));
    ExpectBlock(4, 125, 127, 1);
}

TEST_F(BBGmpfJob, NfcEccShortageFailsThatSocketAlone)
{
    Scheme(173);
    Partitions(k173Parts);
    // Eleven bad blocks in a range of 100 leave 89 good ones for 90 data blocks.
    BadBlocks(2, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 50});
    TemplateImage();
    const SimJobResult& r = Go();
    ASSERT_EQ(r.failures.size(), 1u) << ::testing::PrintToString(r.eventLog);
    EXPECT_EQ(r.failures[0].failure.mask, 1u << 2);
    EXPECT_EQ(r.failures[0].failure.value, 1u);
    EXPECT_TRUE(Logged("Not enough blocks in partition 0 on DUT2 ")) << ::testing::PrintToString(r.eventLog);
    // Index 1 is socket 2: the shortage is found before its first page is programmed.
    EXPECT_EQ(r.sockets[1].stats.pagePrograms, 0u);
    ExpectBlock(1, 50, 50);
    EXPECT_TRUE(PageIs(4, 127, 0, TablePage(ImagePage(127, 0), {}, kMain)));
}

// The last partition's data leaves no block for the table: that socket fails, the
// others get theirs.
TEST_F(BBGmpfJob, NfcEccNoRoomForTheTable)
{
    Scheme(173);
    // Eight data blocks fill the whole range. Without bad blocks this still works, because the
    // last data block and the table share block 127: the table is its page 0. One bad block leaves
    // seven good ones.
    Partitions({{0, 99, 90}, {120, 127, 8}});
    BadBlocks(2, {125});
    TemplateImage();
    const SimJobResult& r = Go();
    EXPECT_TRUE(Logged("Too many bad (1) blocks in partition 1 on DUT2")) << ::testing::PrintToString(r.eventLog);
    bool table = false;
    // The socket may report more than one failure. They must all name socket 2, and one of them
    // must carry address 1 and value 0x4444.
    for (const SimJobFailure& f : r.failures) {
        EXPECT_EQ(f.failure.mask, 1u << 2);
        table = table || (f.failure.address == 1 && f.failure.value == 0x4444);
    }
    EXPECT_TRUE(table);
    EXPECT_EQ(r.sockets[1].stats.pagePrograms, 0u);
    for (int s : {1, 3, 4}) {
        EXPECT_TRUE(PageIs(s, 127, 0, TablePage(ImagePage(127, 0), {}, kMain))) << s;
        ExpectBlock(s, 126, 126);
    }
}

// A one-block last partition holds its table.
TEST_F(BBGmpfJob, NfcEccOneBlockTablePartition)
{
    Scheme(173);
    Partitions({{0, 99, 90}, {127, 127, 1}});
    TemplateImage();
    ASSERT_TRUE(Go().Passed()) << ErrorText();
    EXPECT_TRUE(PageIs(1, 127, 0, TablePage(ImagePage(127, 0), {}, kMain)));
    // Page 0 is the table, and the remaining pages still hold the image data of the single block.
    ExpectBlock(1, 127, 127, 1);
}

// `mark` says whether the image carries the template. The code and message are compared with the
// first error of the job.
struct RefusalCase {
    const char* what;
    std::vector<Part> parts;
    bool mark;
    u32 code;
    const char* message;
};

TEST_F(BBGmpfJob, NfcEccRefusals)
{
    // The bounds cases go just over: 128 is one past the last block, 99 belongs to both ranges,
    // and 101 data blocks do not fit in 100.
    const RefusalCase cases[] = {
        {"end 128", {{0, 99, 90}, {120, 128, 4}}, true, 553, "Partition End Address exceeds device size."},
        {"start after end", {{0, 99, 90}, {120, 110, 4}}, true, 553, "Partition Start address exceeds end address."},
        {"overlap", {{0, 99, 90}, {99, 127, 4}}, true, 553, "Partition overlap."},
        {"length over size", {{0, 99, 101}, {120, 127, 4}}, true, 553, "Partition length exceeds partition size."},
        {"no template", k173Parts, false, 552, "Bbt0 Signature not found in image.bin"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        Scheme(173);
        Partitions(c.parts);
        TemplateImage(c.mark);
        const SimJobResult& r = Go();
        ASSERT_FALSE(r.errors.empty());
        EXPECT_EQ(r.errors[0].report.code, c.code) << ErrorText();
        EXPECT_EQ(r.errors[0].report.message, c.message);
        // Without a template the table block must be left erased on all four sockets.
        if (!c.mark) {
            EXPECT_TRUE(Logged("BB-TABLE not found in image.bin - 0"));
            for (int s = 1; s <= 4; ++s)
                EXPECT_TRUE(Device(s).PageGet(127, 0) == Erased()) << s;
        }
    }
}

// Devices programmed before: the tables name the bad blocks; a fresh socket among them
// fails; 01 and 10 entries are good.
TEST_F(BBGmpfJob, NfcEccReadsTablesBack)
{
    Scheme(173);
    Partitions(k173Parts);
    TemplateImage();
    const std::vector<u8> tmpl = ImagePage(127, 0);
    // Blocks 7 and 8 are bad (00), while 9 holds 01 and 10 holds 10. The job has to tell these
    // from a bad entry, not merely from FF.
    DeviceBytes(1, 127, 0, 0, TablePage(tmpl, {7, 8}, kMain, {{9, 1}, {10, 2}}));
    DeviceBytes(2, 126, 0, 0, TablePage(tmpl, {20}, kMain));
    DeviceBytes(3, 127, 0, 0, TablePage(tmpl, {}, kMain));
    const SimJobResult& r = Go();
    ASSERT_EQ(r.failures.size(), 1u) << ErrorText() << ::testing::PrintToString(r.eventLog);
    // A socket's mask bit is 4 minus its number, so bit 0 is socket 4.
    EXPECT_EQ(r.failures[0].failure.mask, 1u << 0); // socket 4 is fresh
    EXPECT_EQ(r.failures[0].failure.address, 0x4242u);
    EXPECT_TRUE(Logged("Fresh and Reprogram devices are mixed 3")) << ::testing::PrintToString(r.eventLog);
    // Socket 1: 7 and 8 skipped, 9 and 10 used.
    ExpectBlock(1, 6, 6);
    ExpectBlock(1, 9, 7);
    ExpectBlock(1, 10, 8);
    // The new table is built afresh: the entries of 9 and 10 are back to 11, and 7 and 8 stay
    // marked.
    EXPECT_TRUE(PageIs(1, 127, 0, TablePage(tmpl, {7, 8}, kMain)));
    // Socket 2: its table block 126 is its own; block 20 skipped.
    ExpectBlock(2, 21, 20);
    // The old table was on 126, but the new one goes to the highest good block.
    EXPECT_TRUE(PageIs(2, 127, 0, TablePage(tmpl, {20}, kMain)));
    ExpectBlock(3, 20, 20);
}

// A table that marks its own block: the debug level posts its line and the partition
// printouts, but changes nothing that is programmed.
TEST_F(BBGmpfJob, NfcEccDebugLevelChangesOnlyLines)
{
    for (s32 level : {1, 2}) {
        SCOPED_TRACE(level);
        Scheme(173);
        Partitions(k173Parts);
        Option("Debug Messages in Eventlog", level);
        TemplateImage();
        const std::vector<u8> tmpl = ImagePage(127, 0);
        // Block 30 is truly to be skipped; 127 is the block the table itself stands on.
        for (int s = 1; s <= 4; ++s)
            DeviceBytes(s, 127, 0, 0, TablePage(tmpl, {30, 127}, kMain));
        const SimJobResult& r = Go();
        ASSERT_TRUE(r.Passed()) << ErrorText() << ::testing::PrintToString(r.eventLog);
        EXPECT_TRUE(Logged(std::string("BBmark found: s:1 b:127 i:3, ") +
                           (level == 1 ? "Disabling" : "Enabling") + " Erase & Program for BBTABLE block."))
            << ::testing::PrintToString(r.eventLog);
        // This line appears at level 2 and not at level 1. Its index counts from block 124, so
        // block 127 is 3.
        EXPECT_EQ(Logged("BB-Signature found in device: 1  block: 127  index: 3"), level > 1);
        EXPECT_TRUE(Logged("Skt P StartB EndB Size BB"));
        EXPECT_TRUE(Logged("  1 1  120  127    4    0"));
        EXPECT_TRUE(Logged("SKT:1, Blocks mapped 30 --> 31"));
        for (int s = 1; s <= 4; ++s) {
            ExpectBlock(s, 31, 30);
            // The expected entries name 30 alone: the table's mark on its own block is dropped,
            // and the page is programmed at either level, even where the line says Disabling.
            EXPECT_TRUE(PageIs(s, 127, 0, TablePage(tmpl, {30}, kMain))) << s;
        }
    }
}

TEST_F(BBGmpfJob, NfcEcc16BitBus)
{
    Geometry(1024, 32, 16);
    Scheme(173);
    Partitions(k173Parts);
    TemplateImage();
    ASSERT_TRUE(Go().Passed()) << ErrorText();
    const std::vector<u8> page = Device(1).PageGet(127, 0);
    // The signature starts at 256 and lies swapped in pairs, the 01 and FF after it as well.
    EXPECT_EQ(std::vector<u8>(page.begin() + 256, page.begin() + 262),
              (std::vector<u8>{0x62, 0x42, 0x30, 0x74, 0xFF, 0x01}));
    // The short code is taken over the swapped bytes 62 42 30, with 3, 2 and 2 set bits. Bytes 0
    // and 2 sum to 5, odd, giving 0; byte 1 is even, giving 1 in bit 1; the second byte is 02.
    EXPECT_EQ(std::vector<u8>(page.begin() + 265, page.begin() + 267), (std::vector<u8>{0x6A, 0x02}));
    EXPECT_TRUE(PageIs(1, 127, 0, TablePage(ImagePage(127, 0), {}, kMain)));
}

// The ranges end at 123, which leaves 124 to 127 for the main and mirror tables.
const std::vector<Part> k270Parts = {{0, 99, 90}, {100, 123, 20}};

TEST_F(BBGmpfJob, Imx27MainAndMirror)
{
    Scheme(270);
    Partitions(k270Parts);
    BadBlocks(2, {127});
    // Three of the four reserved blocks are bad. The one left cannot hold both copies, so socket 3
    // fails while the other sockets go on.
    BadBlocks(3, {125, 126, 127});
    BadBlocks(4, {3});
    SetImage(PatternImage(kBlocks));
    const SimJobResult& r = Go();
    ASSERT_EQ(r.failures.size(), 1u) << ErrorText() << ::testing::PrintToString(r.eventLog);
    EXPECT_EQ(r.failures[0].failure.mask, 1u << 1);
    EXPECT_EQ(r.failures[0].failure.address, 3u);
    EXPECT_EQ(r.failures[0].failure.value, 0x5555u);
    EXPECT_TRUE(Logged("Too many bad (3) blocks in BBTs reserved blocks on DUT3"))
        << ::testing::PrintToString(r.eventLog);
    const std::vector<u8> main1 = Device(1).PageGet(127, 0);
    EXPECT_EQ(std::vector<u8>(main1.begin() + 512, main1.begin() + 523),
              (std::vector<u8>{0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x01}));
    const std::vector<u8> mirror1 = Device(1).PageGet(126, 0);
    // The entries are the same as in the main copy, so the first code is FF FF FF again; the other
    // signature changes the short code from AA 01 to 0C 03.
    EXPECT_EQ(std::vector<u8>(mirror1.begin() + 512, mirror1.begin() + 523),
              (std::vector<u8>{0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0C, 0x03}));
    EXPECT_TRUE(PageIs(1, 127, 0, TablePage(Erased(), {}, kMain)));
    EXPECT_TRUE(PageIs(1, 126, 0, TablePage(Erased(), {}, kMirror)));
    // Here the table page is built over FF and not over an image template, and the rest of the
    // block stays erased.
    for (u32 p = 1; p < kPages; ++p) {
        EXPECT_TRUE(PageIs(1, 127, p, Erased()));
        EXPECT_TRUE(PageIs(1, 126, p, Erased()));
    }
    // Block 127 bad: the tables on 126 and 125.
    EXPECT_TRUE(PageIs(2, 126, 0, TablePage(Erased(), {127}, kMain)));
    EXPECT_TRUE(PageIs(2, 125, 0, TablePage(Erased(), {127}, kMirror)));
    ExpectBlock(2, 119, 119);
    // The last partition is laid like the others.
    ExpectBlock(4, 4, 3);
    ExpectBlock(4, 119, 119);
    EXPECT_TRUE(PageIs(4, 127, 0, TablePage(Erased(), {3}, kMain)));
}

TEST_F(BBGmpfJob, Imx27RefusesAPartitionInTheTableArea)
{
    Scheme(270);
    // Block 124 is the first of the four kept for the tables, so a range ending there is one block
    // too long.
    Partitions({{0, 99, 90}, {100, 124, 20}});
    SetImage(PatternImage(kBlocks));
    const SimJobResult& r = Go();
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors[0].report.code, 553u);
    EXPECT_EQ(r.errors[0].report.message, "There are no enough blocks for BBTs.");
}

// The mirrors lie below the main copies: once every socket has one the scan stops, and the
// main copies' entries are not read.
TEST_F(BBGmpfJob, Imx27ReadBackStopsAfterTheMirrors)
{
    Scheme(270);
    Partitions(k270Parts);
    SetImage(PatternImage(kBlocks));
    for (int s = 1; s <= 4; ++s) {
        // The two copies disagree on purpose, so the data layout shows which one was read.
        DeviceBytes(s, 126, 0, 0, TablePage(Erased(), {10}, kMirror));
        DeviceBytes(s, 127, 0, 0, TablePage(Erased(), {20}, kMain));
    }
    const SimJobResult& r = Go();
    ASSERT_TRUE(r.Passed()) << ErrorText() << ::testing::PrintToString(r.eventLog);
    for (int s = 1; s <= 4; ++s) {
        ExpectBlock(s, 11, 10);
        // Image block 19 on 20 is the telling check: had the main copy's entry for 20 been read as
        // well, it would have moved on to 21.
        ExpectBlock(s, 20, 19);
        ExpectBlock(s, 21, 20);
        // The new main copy replaces the old one and carries the mirror's entry, 10, without 20.
        EXPECT_TRUE(PageIs(s, 127, 0, TablePage(Erased(), {10}, kMain)));
    }
}

// The packers against the bit definitions, over a few patterns.
TEST(NfcHamming, PackersMatchTheBitDefinitions)
{
    for (u32 seed : {0u, 1u, 77u, 255u}) {
        std::vector<u8> d(512);
        // The third term shifts by the seed every eight bytes, so the patterns differ in more than
        // a constant; seed 0 leaves plain steps of 7.
        for (u32 i = 0; i < 512; ++i)
            d[i] = u8(seed * 31 + i * 7 + (i >> 3) * seed);
        u8 c[3];
        make_ecc_512byte(d.data(), c);
        EXPECT_EQ(std::vector<u8>(c, c + 3), Code512(d)) << seed;
        u8 c3[2];
        make_ecc_3byte(d.data(), c3);
        // The short packer gets the same buffer but is compared with the code of its first three
        // bytes.
        EXPECT_EQ(std::vector<u8>(c3, c3 + 2), Code3(std::vector<u8>(d.begin(), d.begin() + 3))) << seed;
    }
}

} // namespace
