// The HiFFS block-map scheme end to end: the skip-placed boot area, plain blocks with
// their replacements from the device top, and every block-map copy with its checksum and
// spare code.
#include <algorithm>
#include <map>

#include "case_name.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;

constexpr u32 kFree = 0x00FFFFFF, kCopy = 0x00FFFFFC, kBadEntry = 0x00FFFFF9;

// The main-area code as defined: over 512 bytes taken as units of `bits` bits (word j =
// byte 2j + 256 x byte 2j + 1), line parities over the unit numbers and column parities
// over the bit positions, every bit complemented, packed bit 7 first.
Bytes ReferenceCode(const u8* data, u32 bits)
{
    const u32 units = 512 / (bits / 8), lineBits = bits == 8 ? 9 : 8, colBits = bits == 8 ? 3 : 4;
    u32 lp[18] = {}, cp[8] = {};
    for (u32 j = 0; j < units; ++j) {
        const u32 v = bits == 8 ? data[j] : data[2 * j] + 256u * data[2 * j + 1];
        for (u32 b = 0; b < bits; ++b) {
            if (!((v >> b) & 1))
                continue;
            for (u32 k = 0; k < lineBits; ++k)
                lp[2 * k + ((j >> k) & 1)] ^= 1;
            for (u32 k = 0; k < colBits; ++k)
                cp[2 * k + ((b >> k) & 1)] ^= 1;
        }
    }
    auto pack = [](std::vector<u32> v) {
        u32 x = 0;
        for (u32 b : v)
            x = x << 1 | b;
        return static_cast<u8>(~x);
    };
    if (bits == 8)
        return {pack({lp[11], lp[10], lp[9], lp[8], lp[7], lp[6], lp[5], lp[4]}),
                pack({cp[1], cp[0], lp[17], lp[16], lp[15], lp[14], lp[13], lp[12]}),
                pack({lp[3], lp[2], lp[1], lp[0], cp[5], cp[4], cp[3], cp[2]})};
    return {pack({lp[11], lp[10], lp[9], lp[8], lp[7], lp[6], lp[5], lp[4]}),
            pack({cp[3], cp[2], cp[1], cp[0], lp[15], lp[14], lp[13], lp[12]}),
            pack({lp[3], lp[2], lp[1], lp[0], cp[7], cp[6], cp[5], cp[4]})};
}

void Put32(Bytes& b, size_t at, u32 v)
{
    for (u32 i = 0; i < 4; ++i)
        b[at + i] = static_cast<u8>(v >> (8 * i));
}

class HiffsJobTest : public JobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        Scheme(163);
        Option("BB: max allowed", 40);
        Option("HiFFS Version", 0);
        Option("BootCode SizeBlock", 4);
        SetImage(PatternImage(12));
        Select({{0, 11}});
    }
    const SimJobResult& RunJob()
    {
        return Run({SimJobOp::PowerUp, SimJobOp::Erase, SimJobOp::Program, SimJobOp::Verify, SimJobOp::PowerDown});
    }
    // The event log takes lines of at most 85 characters: a longer line is its pieces in turn.
    bool Logged(const std::string& line)
    {
        const auto& log = LastJob().Result().eventLog;
        for (size_t i = 0; i < log.size(); ++i) {
            std::string joined;
            for (size_t j = i; j < log.size() && joined.size() < line.size(); ++j)
                joined += log[j];
            if (joined == line)
                return true;
        }
        return false;
    }

    // Page `page` of a map copy over `entries` (the whole block map), in the bytes the
    // device takes; `exchange`: the two bytes of every word swapped.
    Bytes MapPage(const std::vector<u32>& entries, u32 copy, u32 page, bool exchange = false) const
    {
        const u32 perCopy = static_cast<u32>((entries.size() + 119) / 120);
        Bytes b(PageBytes(), 0xFF);
        const u8 sig[4] = {0x0E, 0xC7, 0xB3, 0x5D};
        std::copy(sig, sig + 4, b.begin());
        Put32(b, 4, page + copy * perCopy);
        Put32(b, 8, page);
        for (u32 k = 0; k < 120; ++k) {
            const size_t i = page * 120 + k;
            Put32(b, 12 + 4 * k, i < entries.size() ? entries[i] : 0xFFFFFFFF);
        }
        std::fill(b.begin() + 492, b.begin() + 508, 0x00);
        u32 sum = 0;
        for (u32 i = 0; i < 508; i += 4)
            sum += b[i] | b[i + 1] << 8 | b[i + 2] << 16 | static_cast<u32>(b[i + 3]) << 24;
        Put32(b, 508, sum);
        const Bytes code = ReferenceCode(b.data(), WordBytes() * 8);
        std::copy(code.begin(), code.end(), b.begin() + MainBytes() + 8);
        b[MainBytes() + 14] = 0x30;
        if (exchange)
            for (size_t i = 0; i + 1 < b.size(); i += 2)
                std::swap(b[i], b[i + 1]);
        return b;
    }
    static std::vector<u32> Map(u32 reserved, const std::map<u32, u32>& set)
    {
        std::vector<u32> e(reserved, kFree);
        for (const auto& s : set)
            e[s.first] = s.second;
        return e;
    }
    Bytes Ff() const { return Bytes(PageBytes(), 0xFF); }
    Bytes At(int socket, u32 block, u32 page, u32 from, u32 count)
    {
        const Bytes p = Device(socket).PageGet(block, page);
        return Bytes(p.begin() + from, p.begin() + from + count);
    }
};

TEST_F(HiffsJobTest, NoBadBlocks)
{
    ASSERT_TRUE(RunJob().Passed());
    const std::vector<u32> map = Map(42, {{0, kCopy}, {1, kCopy}});
    for (int socket = 1; socket <= 4; ++socket) {
        ExpectPage(socket, 2006, 0, MapPage(map, 0, 0));
        ExpectPage(socket, 2007, 0, MapPage(map, 1, 0));
        for (u32 p : {1u, 2u, 63u}) {
            ExpectPage(socket, 2006, p, Ff());
            ExpectPage(socket, 2007, p, Ff());
        }
        // blocks 4-7 of the boot area take no boot code
        ExpectLayout(socket, {0, 1, 2, 3, kErased, kErased, kErased, kErased, 8, 9, 10, 11});
    }
    Bytes head = {0x0E, 0xC7, 0xB3, 0x5D, 0, 0, 0, 0, 0, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0, 0xFC, 0xFF, 0xFF, 0};
    for (int i = 0; i < 40; ++i)
        head.insert(head.end(), {0xFF, 0xFF, 0xFF, 0x00});
    head.insert(head.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(At(1, 2006, 0, 0, static_cast<u32>(head.size())), head);
    EXPECT_EQ(At(1, 2006, 0, 508, 4), (Bytes{0x90, 0xC6, 0xB3, 0x87}));
    EXPECT_EQ(At(1, 2006, 0, 2048, 16),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x55, 0x95, 0x66, 0xFF, 0xFF, 0xFF, 0x30, 0xFF}));
    EXPECT_EQ(At(1, 2007, 0, 4, 4), (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(At(1, 2007, 0, 508, 4), (Bytes{0x91, 0xC6, 0xB3, 0x87}));
    EXPECT_EQ(At(1, 2007, 0, 2056, 3), (Bytes{0xA9, 0xAA, 0x66}));
}

TEST_F(HiffsJobTest, BadBlocksInBootPlainAndMapAreas)
{
    SetImage(PatternImage(101));
    Select({{0, 11}, {100, 100}});
    BadBlocks(2, {3, 100});
    BadBlocks(1, {2006});
    BadBlocks(3, {2006, 2007});
    BadBlocks(4, {100, 2047});
    ASSERT_TRUE(RunJob().Passed());

    // socket 2: boot image 3 on block 4, 100 on the last block
    const std::vector<u32> two = Map(42, {{0, kCopy}, {1, kCopy}, {41, 100}});
    ExpectPage(2, 2006, 0, MapPage(two, 0, 0));
    ExpectPage(2, 2007, 0, MapPage(two, 1, 0));
    EXPECT_EQ(At(2, 2006, 0, 12 + 4 * 41, 4), (Bytes{0x64, 0, 0, 0}));
    EXPECT_EQ(At(2, 2006, 0, 508, 4), (Bytes{0xF5, 0xC6, 0xB3, 0x86}));
    EXPECT_EQ(At(2, 2006, 0, 2056, 3), (Bytes{0x5A, 0xA6, 0x96}));
    ExpectLayout(2, {0, 1, 2, kBad, 3, kErased, kErased, kErased, 8, 9, 10, 11});
    ExpectPage(2, 2047, 0, ImagePage(100, 0));
    ExpectPage(2, 2047, 63, ImagePage(100, 63));

    // socket 1: the first window block bad, the copies one block up; being at or below
    // the replacement limit, it is replaced as well
    const std::vector<u32> one = Map(42, {{0, kBadEntry}, {1, kCopy}, {2, kCopy}, {41, 2006}});
    ExpectPage(1, 2007, 0, MapPage(one, 0, 0));
    ExpectPage(1, 2008, 0, MapPage(one, 1, 0));
    ExpectPage(1, 100, 0, ImagePage(100, 0));

    // socket 3: two bad at the window start
    const std::vector<u32> three =
        Map(42, {{0, kBadEntry}, {1, kBadEntry}, {2, kCopy}, {3, kCopy}, {40, 2007}, {41, 2006}});
    ExpectPage(3, 2008, 0, MapPage(three, 0, 0));
    ExpectPage(3, 2009, 0, MapPage(three, 1, 0));
    EXPECT_TRUE(Device(3).BlockErased(2006 + 4));

    // socket 4: the last block bad too: marked, and 100 goes to the block below
    const std::vector<u32> four = Map(42, {{0, kCopy}, {1, kCopy}, {40, 100}, {41, kBadEntry}});
    ExpectPage(4, 2006, 0, MapPage(four, 0, 0));
    ExpectPage(4, 2007, 0, MapPage(four, 1, 0));
    ExpectPage(4, 2046, 5, ImagePage(100, 5));
    EXPECT_TRUE(Device(4).FactoryBad(2047));
}

TEST_F(HiffsJobTest, TwoMapPagesPerCopy)
{
    Option("BB: max allowed", 119);
    ASSERT_TRUE(RunJob().Passed());
    // 121 reserved blocks from 1927; the copies on 1927 and 1928
    const std::vector<u32> map = Map(121, {{0, kCopy}, {1, kCopy}});
    for (u32 c = 0; c < 2; ++c) {
        ExpectPage(3, 1927 + c, 0, MapPage(map, c, 0));
        ExpectPage(3, 1927 + c, 1, MapPage(map, c, 1));
        ExpectPage(3, 1927 + c, 2, Ff());
    }
    EXPECT_EQ(At(3, 1928, 1, 4, 16), (Bytes{3, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(HiffsJobTest, TooManyBadBlocksInTheBootArea)
{
    BadBlocks(1, {1, 2, 3, 4, 5});
    BadBlocks(2, {1, 2, 3, 4});
    const SimJobResult& r = RunJob();
    EXPECT_FALSE(r.Passed());
    EXPECT_TRUE(r.sockets[0].failed);
    EXPECT_FALSE(r.sockets[1].failed);
    EXPECT_TRUE(Logged("There are too many bad blocks in boot partition on the device need:4 blocks of padding on DUT1 "));
    ExpectLayout(2, {0, kBad, kBad, kBad, kBad, 1, 2, 3, 8});
    // the scheme's failure: operation 6, socket index 3, value 1
    bool recorded = false;
    for (const SimJobFailure& f : r.failures)
        recorded = recorded || (f.failure.op == 6 && f.failure.mask == 0x08 && f.failure.value == 1);
    EXPECT_TRUE(recorded);
    EXPECT_TRUE(Device(1).BlockErased(2006));
}

// Replacements grow down toward the copies: when the next one would reach a copy block the
// socket fails instead of two structures sharing it.
TEST_F(HiffsJobTest, ReplacementsMayNotReachTheCopies)
{
    std::vector<u32> bad = {2006};
    for (u32 b = 2009; b < 2048; ++b)
        bad.push_back(b);
    BadBlocks(4, bad); // 40 listed, copies on 2007 and 2008
    const SimJobResult& r = RunJob();
    EXPECT_FALSE(r.Passed());
    EXPECT_TRUE(r.sockets[3].failed);
    EXPECT_TRUE(Logged("Reserved block array too small, need:40 blocks on DUT1 "));
    EXPECT_FALSE(Reported(553));
    EXPECT_TRUE(Device(4).BlockErased(2008));
    ExpectPage(1, 2006, 0, MapPage(Map(42, {{0, kCopy}, {1, kCopy}}), 0, 0));
}

struct BadOption {
    const char* name;
    const char* option;
    s32 value;
    const char* message;
};

class HiffsOptionTest : public HiffsJobTest, public ::testing::WithParamInterface<BadOption>
{
};

TEST_P(HiffsOptionTest, RefusedWithNothingWritten)
{
    Option(GetParam().option, GetParam().value);
    const SimJobResult& r = RunJob();
    EXPECT_FALSE(r.Passed());
    bool named = false;
    for (const SimJobError& e : r.errors)
        named = named || (e.report.code == 553 && e.report.message == GetParam().message &&
                          e.report.file == "..\\BBMgr_HiFFS_ADI");
    EXPECT_TRUE(named);
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_TRUE(Device(socket).BlockErased(0)) << socket;
}

INSTANTIATE_TEST_SUITE_P(Options, HiffsOptionTest,
                         ::testing::Values(BadOption{"BootCodeNine", "BootCode SizeBlock", 9, "Invalid parameter: BootCode SizeBlock"},
                                           BadOption{"HugeVersion", "HiFFS Version", 0x7FFFFFFF,
                                                     "RBA area exceeds device size."},
                                           BadOption{"WindowIntoTheBootArea", "HiFFS Version", 2001,
                                                     "RBA area exceeds device size."}),
                         CaseName());

TEST_F(HiffsJobTest, MissingOption)
{
    Job().options.erase("BootCode SizeBlock");
    EXPECT_FALSE(RunJob().Passed());
    EXPECT_TRUE(Reported(553));
}

// 16-bit bus: the word-form code, and the whole page exchanged with byte-order option 0
// and kept with 1.
TEST_F(HiffsJobTest, MapPagesOnA16BitBus)
{
    UseDevice(JobDevice::Make(64, 4, 1024, 32, 16));
    Option("BB: max allowed", 8);
    SetImage(PatternImage(12));
    Select({{0, 11}});
    BadBlocks(4, {9, 54});
    for (int order : {0, 1}) {
        SCOPED_TRACE(order);
        JobOption(8, order);
        ASSERT_TRUE(RunJob().Passed());
        // 10 reserved blocks from 54: 54 bad, copies on 55 and 56, 9 -> 63, 54 -> 62
        const std::vector<u32> map = Map(10, {{0, kBadEntry}, {1, kCopy}, {2, kCopy}, {8, 54}, {9, 9}});
        const bool exchange = order == 0;
        ExpectPage(4, 55, 0, MapPage(map, 0, 0, exchange));
        ExpectPage(4, 56, 0, MapPage(map, 1, 0, exchange));
        ExpectPage(4, 56, 1, Ff());
        ExpectPage(4, 63, 2, ImagePage(9, 2));
        ExpectPage(1, 54, 0, MapPage(Map(10, {{0, kCopy}, {1, kCopy}}), 0, 0, exchange));
        EXPECT_EQ(At(1, 54, 0, 0, 4), exchange ? (Bytes{0xC7, 0x0E, 0x5D, 0xB3}) : (Bytes{0x0E, 0xC7, 0xB3, 0x5D}));
    }
}

} // namespace
