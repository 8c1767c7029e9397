// The boot ROM skip schemes end to end: i.MX31 (134), DPS (84) and i.MX51 (177) boot pages
// patched per socket onto the top good blocks, with their sector codes, and the checks
// of the image's boot data.
#include <algorithm>
#include <string>
#include <vector>

#include "badblock/BchPackings.h"
#include "badblock/NfcHamming.h"
#include "ecc_reference.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;
using Blocks = std::vector<u32>;

constexpr u32 kNone = 0xFFFFFFFFu;

u32 Le32(const Bytes& p, u32 at)
{
    return u32(p[at]) | u32(p[at + 1]) << 8 | u32(p[at + 2]) << 16 | u32(p[at + 3]) << 24;
}
void Put32(u8* p, u32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<u8>(v >> (8 * i));
}

// The i.MX31 codes from their bit rule: a 1 at byte A, bit c, with w = A / 2 and
// q = 8 (A mod 2) + c, flips bits 2k + w_k (k < lines) and base + 2j + q_j (j < 4); the
// code is the complement within `bits` bits.
u32 RefMx31Code(const u8* d, u32 len, u32 lines, u32 base, u32 bits)
{
    u32 code = 0;
    for (u32 a = 0; a < len; ++a)
        for (u32 c = 0; c < 8; ++c) {
            if (!((d[a] >> c) & 1u))
                continue;
            const u32 w = a / 2, q = 8 * (a % 2) + c;
            for (u32 k = 0; k < lines; ++k)
                code ^= 1u << (2 * k + ((w >> k) & 1u));
            for (u32 j = 0; j < 4; ++j)
                code ^= 1u << (base + 2 * j + ((q >> j) & 1u));
        }
    return ~code & ((1u << bits) - 1);
}
void RefMx31Ecc3(const u8* d, u8* out)
{
    const u32 c = RefMx31Code(d, 512, 8, 16, 24);
    out[0] = u8(c), out[1] = u8(c >> 8), out[2] = u8(c >> 16);
}
void RefMx31SpareEcc2(const u8* d, u8* out)
{
    // the spare rule: code bit w (not 2k + w_k), the byte pairs' bits from bit 2
    u32 code = 0;
    for (u32 a = 0; a < 3; ++a)
        for (u32 c = 0; c < 8; ++c) {
            if (!((d[a] >> c) & 1u))
                continue;
            const u32 w = a / 2, q = 8 * (a % 2) + c;
            code ^= 1u << w;
            for (u32 j = 0; j < 4; ++j)
                code ^= 1u << (2 + 2 * j + ((q >> j) & 1u));
        }
    code = ~code & 0x3FFu;
    out[0] = u8(code), out[1] = u8(code >> 8);
}

// The t = 8 generator over GF(2^13), coefficient of x^0 first.
const char kMx51Generator[] =
    "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011111101010001";

// Mx51Ecc14 bit by bit: the complemented bytes MSB first, the complemented remainder from
// x^103 down, 0xFF, then every pair of bytes exchanged.
void RefMx51Ecc14(const u8* d, u8* out)
{
    std::vector<s32> g;
    for (const char* c = kMx51Generator; *c; ++c)
        g.push_back(*c - '0');
    Bytes inv(d, d + 524);
    for (u8& b : inv)
        b = static_cast<u8>(~b);
    const std::vector<int> rem = ecc_ref::Remainder(ecc_ref::MessageBits(inv.data(), 524, true), g.data(), 104);
    u8 code[14] = {};
    for (int i = 0; i < 104; ++i)
        code[i / 8] = static_cast<u8>(code[i / 8] | ((rem[103 - i] ^ 1) << (7 - i % 8)));
    code[13] = 0xFF;
    for (int i = 0; i < 14; i += 2)
        out[i] = code[i + 1], out[i + 1] = code[i];
}

TEST(MxBootCodes, Vectors)
{
    struct Case {
        const char* name;
        std::vector<std::pair<u32, u8>> bytes; // offset, value
        Bytes want;
    } cases[] = {
        {"zeros", {}, {0xFF, 0xFF, 0xFF}},
        {"bit 0 of byte 0", {{0, 0x01}}, {0xAA, 0xAA, 0xAA}},
        {"bit 0 of byte 1", {{1, 0x01}}, {0xAA, 0xAA, 0x6A}},
    };
    for (const Case& c : cases) {
        Bytes d(512, 0);
        for (const auto& b : c.bytes)
            d[b.first] = b.second;
        u8 got[3], ref[3];
        Mx31Ecc3(d.data(), got);
        RefMx31Ecc3(d.data(), ref);
        EXPECT_EQ(Bytes(got, got + 3), c.want) << c.name;
        EXPECT_EQ(Bytes(ref, ref + 3), c.want) << c.name;
    }
    Bytes ff(512, 0xFF);
    u8 got[3];
    Mx31Ecc3(ff.data(), got);
    EXPECT_EQ(Bytes(got, got + 3), Bytes({0xFF, 0xFF, 0xFF}));
    const u8 zero3[3] = {};
    u8 spare[2];
    Mx31SpareEcc2(zero3, spare);
    EXPECT_EQ(Bytes(spare, spare + 2), Bytes({0xFF, 0x03}));
    Bytes zeros(524, 0);
    u8 mx51[14];
    Mx51Ecc14(zeros.data(), mx51);
    EXPECT_EQ(Bytes(mx51, mx51 + 14), ecc_ref::Hex("34C610DA9229EC4C8FFEA0ECFF1D"));
}

TEST(MxBootCodes, AgainstTheBitRules)
{
    std::mt19937 rng(42);
    for (int round = 0; round < 4; ++round) {
        const Bytes d = ecc_ref::RandomBytes(rng, 524);
        u8 got[14], ref[14];
        Mx31Ecc3(d.data(), got);
        RefMx31Ecc3(d.data(), ref);
        EXPECT_EQ(Bytes(got, got + 3), Bytes(ref, ref + 3)) << round;
        Mx31SpareEcc2(d.data(), got);
        RefMx31SpareEcc2(d.data(), ref);
        EXPECT_EQ(Bytes(got, got + 2), Bytes(ref, ref + 2)) << round;
        Mx51Ecc14(d.data(), got);
        RefMx51Ecc14(d.data(), ref);
        EXPECT_EQ(Bytes(got, got + 14), Bytes(ref, ref + 14)) << round;
        // the rebuilt codeword (complemented data, then the remainder) is a multiple of g
        std::vector<int> bits = ecc_ref::MessageBits(d.data(), 524, true);
        for (int& b : bits)
            b ^= 1;
        u8 code[13];
        for (int i = 0; i < 14; i += 2)
            if (i + 1 < 13)
                code[i] = got[i + 1], code[i + 1] = got[i];
            else
                code[12] = got[13];
        for (int i = 0; i < 104; ++i)
            bits.push_back(((code[i / 8] >> (7 - i % 8)) & 1) ^ 1);
        std::vector<s32> g;
        for (const char* c = kMx51Generator; *c; ++c)
            g.push_back(*c - '0');
        // remainder of the codeword itself: feed it, then read the register with no shift
        std::vector<int> rem(104, 0);
        for (int bit : bits) {
            const int top = rem[103];
            for (int j = 103; j >= 1; --j)
                rem[j] = rem[j - 1] ^ (top & g[j]);
            rem[0] = bit ^ (top & g[0]);
        }
        EXPECT_EQ(std::count(rem.begin(), rem.end(), 1), 0) << round;
        EXPECT_EQ(got[12], 0xFF);
    }
}

// Device block of image block b skipped past `bad` from block 0.
u32 Skip(u32 b, const Blocks& bad)
{
    for (u32 d = 0, k = 0;; ++d) {
        if (std::find(bad.begin(), bad.end(), d) != bad.end())
            continue;
        if (k++ == b)
            return d;
    }
}
// The k-th good block from the top of n blocks.
u32 Top(u32 k, u32 n, const Blocks& bad)
{
    for (u32 d = n, seen = 0; d-- > 0;) {
        if (std::find(bad.begin(), bad.end(), d) != bad.end())
            continue;
        if (seen++ == k)
            return d;
    }
    return kNone;
}

class MxBootJobTest : public JobTest
{
protected:
    std::string EventLog()
    {
        std::string all;
        for (const std::string& line : LastJob().Result().eventLog)
            all += line + "|";
        return all;
    }
    bool ReportedWith(u32 code, const std::string& message)
    {

        for (const SimJobError& e : LastJob().Result().errors)
            if (e.report.code == code && e.report.message == message)
                return true;
        return false;
    }
    u8* ImageAt(Bytes& image, u32 block, u32 page) const
    {
        return &image[static_cast<size_t>(block) * BlockBytes() + static_cast<size_t>(page) * PageBytes()];
    }
    // Device block of image block b on a socket with `bad`: the skip placement below
    // N - M, the top good blocks for N - 4 .. N - 1, none between.
    static u32 Placed(u32 b, u32 n, u32 maxBad, const Blocks& bad)
    {
        if (b >= n - 4)
            return Top(n - 1 - b, n, bad);
        if (b >= n - maxBad)
            return kNone;
        return Skip(b, bad);
    }
    // The first `pages` pages of image block N - 4 patched for a socket with `bad`:
    // offset 52, offset 68 and word B of every entry whose word A is not 255.
    Bytes BootCopy(u32 n, u32 maxBad, u32 pages, u32 shift, const std::vector<std::pair<u32, u32>>& entries,
                   const Blocks& bad) const
    {
        Bytes copy;
        for (u32 p = 0; p < pages; ++p) {
            const Bytes page = ImagePage(n - 4, p);
            copy.insert(copy.end(), page.begin(), page.end());
        }
        Put32(&copy[52], Placed(n - maxBad - 4, n, maxBad, bad));
        Put32(&copy[68], static_cast<u32>(bad.size()));
        for (u32 l = 0; l < entries.size(); ++l) {
            const u32 o = 96 + 48 * l > 512 ? 96 + 48 * l + shift : 96 + 48 * l;
            if (entries[l].first != 255)
                Put32(&copy[o + 8], Placed(entries[l].second, n, maxBad, bad));
        }
        return copy;
    }
    // Each of the four highest good blocks holds the copy's pages.
    void ExpectTopBlocks(int host, const Bytes& copy, u32 pages, u32 n, const Blocks& bad)
    {
        for (u32 k = 0; k < 4; ++k)
            for (u32 p = 0; p < pages; ++p)
                ExpectPage(host, Top(k, n, bad), p,
                           Bytes(copy.begin() + p * PageBytes(), copy.begin() + (p + 1) * PageBytes()));
    }
    // Boot entries into page 0 of image block `block`: A then B at 96 + 48 l + 4 / + 8,
    // `shift` bytes further past byte 512; entries past those given get A = 255.
    void Entries(Bytes& image, u32 block, u32 shift, const std::vector<std::pair<u32, u32>>& e) const
    {
        u8* p = ImageAt(image, block, 0);
        for (u32 l = 0; l < 16; ++l) {
            u32 o = 96 + 48 * l;
            if (o > 512)
                o += shift;
            Put32(p + o + 4, l < e.size() ? e[l].first : 255);
            if (l < e.size())
                Put32(p + o + 8, e[l].second);
        }
    }
};

// ---- 134 ---------------------------------------------------------------------------------

constexpr u32 kMx31Blocks = 256;
constexpr u32 kMx31MaxBad = 40;

class Mx31JobTest : public MxBootJobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        UseDevice(JobDevice::Make(DevBlocks(), 8));
        Scheme(134);
        Option("BB: max allowed", static_cast<s32>(MaxBad()));
        Select({{0, DevBlocks() - 1}});
    }
    virtual u32 DevBlocks() const { return kMx31Blocks; }
    virtual u32 MaxBad() const { return kMx31MaxBad; }
    // The image with the boot data in image block N - 4.
    Bytes BootImage(const std::vector<std::pair<u32, u32>>& entries)
    {
        Bytes image = PatternImage(DevBlocks());
        u8* p = ImageAt(image, DevBlocks() - 4, 0);
        const u8 sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
        std::copy(sig, sig + 4, p);
        Put32(p + 52, 0x12345678);
        Put32(p + 68, 0x9ABCDEF0);
        Entries(image, DevBlocks() - 4, 16, entries);
        return image;
    }
};

TEST_F(Mx31JobTest, PatchedBootPagesOnTheTopGoodBlocks)
{
    // entries: A, B; entry 3 has A = 255 and keeps B; 9..15 lie 16 bytes further on
    const std::vector<std::pair<u32, u32>> entries = {
        {1, 0},    {1, 5},    {2, 212}, {255, 255}, {1, 218}, {1, 251}, {1, 252}, {1, 253},
        {1, 254}, {1, 255}, {1, 100},  {1, 213},   {1, 7},    {1, 215}, {1, 1},    {1, 208}};
    SetImage(BootImage(entries));
    const Blocks bad4 = {255}; // index 0 (host socket 4)
    const Blocks bad2 = {3, 6};
    BadBlocks(4, bad4);
    BadBlocks(2, bad2);
    ASSERT_TRUE(Run().Passed());
    const u32 n = kMx31Blocks;
    for (int host : {1, 2, 3, 4}) {
        const Blocks bad = host == 4 ? bad4 : host == 2 ? bad2 : Blocks();
        Bytes copy = BootCopy(n, kMx31MaxBad, 8, 16, entries, bad);
        for (u32 l = 0; l < 12; ++l) {
            RefMx31Ecc3(&copy[528 * l], &copy[528 * l + 518]);
            RefMx31SpareEcc2(&copy[528 * l + 512], &copy[528 * l + 521]);
        }
        ExpectTopBlocks(host, copy, 8, n, bad);
        if (host == 4) {
            // the fields the table names, as values
            EXPECT_EQ(Le32(copy, 52), 212u);
            EXPECT_EQ(Le32(copy, 68), 1u);
            EXPECT_EQ(Le32(copy, 480 + 8), 253u);        // entry 8: image block 254, unshifted
            EXPECT_EQ(Le32(copy, 544 + 8), 254u);        // entry 9 at 544: image block 255
            EXPECT_EQ(Le32(copy, 832 + 8), 208u);        // entry 15 at 832
            EXPECT_EQ(Le32(copy, 96 + 3 * 48 + 8), 255u); // A = 255 keeps B
            EXPECT_EQ(Le32(copy, 96 + 4 * 48 + 8), kNone); // 218 has no device block
            EXPECT_EQ(Le32(copy, 640 + 8), 213u);        // entry 11: 213 is deselected but mapped
            ExpectLayout(host, {0, 1, 2, 3});
        }
        if (host == 2)
            ExpectLayout(host, {0, 1, 2, kBad, 3, 4, kBad, 5});
        // data up to image block 211; 212 .. 251 deselected
        EXPECT_TRUE(PageIs(host, Skip(211, bad), 7, ImagePage(211, 7)));
        for (u32 d = Skip(211, bad) + 1; d < Top(3, n, bad); ++d)
            EXPECT_TRUE(Device(host).BlockErased(d)) << host << " " << d;
    }
}

class Mx31SmallJobTest : public Mx31JobTest
{
protected:
    u32 DevBlocks() const override { return 32; }
    u32 MaxBad() const override { return 4; }
};

TEST_F(Mx31SmallJobTest, ImageBootDataChecks)
{
    Bytes image = BootImage({{1, 0}, {1, 31}});
    image[ImageAt(image, 28, 0) - image.data() + 1] = 0xB2;
    SetImage(image);
    Run();
    EXPECT_TRUE(Reported(40, "initialize"));

    SetImage(BootImage({{1, 0}, {255, 99}, {1, 32}}));
    Run();
    EXPECT_TRUE(ReportedWith(553, "Boot entry 2 names block 32 beyond the device"));

    SetImage(BootImage({{1, 0}}));
    WorkSpace(84479);
    Run();
    EXPECT_TRUE(Reported(545));
    WorkSpace(84480);
    EXPECT_TRUE(Run().Passed()) << EventLog();

    SetImage(Bytes(PatternImage(28)));
    Run();
    EXPECT_TRUE(ReportedWith(553, "Boot pages missing from the image"));
}

TEST_F(Mx31SmallJobTest, OtherPageSizesAreRefused)
{
    UseDevice(JobDevice::Make(32, 8, 512, 16));
    SetImage(PatternImage(32));
    Run();
    EXPECT_TRUE(ReportedWith(553, "Skip_MX31 supports 2048 + 64 byte pages only, not 512 + 16"));
}

// ---- 84 ----------------------------------------------------------------------------------

constexpr u32 kDpsBlocks = 256;
constexpr u32 kDpsMaxBad = 20;
constexpr u32 kDpsImage = 236;

class DpsJobTest : public MxBootJobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        UseDevice(JobDevice::Make(kDpsBlocks, 2));
        Scheme(84);
        Option("BB: max allowed", kDpsMaxBad);
        Bytes image = PatternImage(kDpsImage);
        for (u32 b = kDpsImage - 4; b < kDpsImage; ++b) {
            u8* p = ImageAt(image, b, 0);
            Put32(p + 52, 20);
            const u32 e[16] = {5, 9, 3, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 500, 255};
            for (u32 l = 0; l < 16; ++l)
                Put32(p + (l < 9 ? 104 + 48 * l : 120 + 48 * l), e[l]);
        }
        SetImage(image);
        Select({{0, kDpsImage - 1}});
    }
    // Page 0 of image block b patched for a socket with `bad` (rising).
    Bytes Patched(u32 b, const Blocks& bad) const
    {
        Bytes p = ImagePage(b, 0);
        u32 v = Le32(p, 52);
        for (u32 x : bad)
            if (x <= v)
                ++v;
        Put32(&p[52], v);
        Put32(&p[68], static_cast<u32>(bad.size()));
        auto at = [](u32 l) { return l < 9 ? 104 + 48 * l : 120 + 48 * l; };
        u32 rising = 14;
        for (u32 l = 1; l < 14; ++l)
            if (Le32(p, at(l)) <= Le32(p, at(l - 1))) {
                rising = l;
                break;
            }
        for (u32 l = 0; l < rising; ++l) {
            u32 e = Le32(p, at(l));
            for (u32 x : bad)
                if (e >= x)
                    ++e;
            Put32(&p[at(l)], e);
        }
        u32 e15 = Le32(p, at(15));
        for (size_t j = bad.size(); j-- > 0;)
            if (bad[j] >= e15)
                --e15;
        Put32(&p[at(15)], e15);
        for (u32 k = 0; k < 4; ++k)
            RefMx31Ecc3(&p[528 * k], &p[528 * k + 518]);
        return p;
    }
};

TEST_F(DpsJobTest, TopBlocksCarryThePatchedBootPage)
{
    const Blocks bad4 = {10, 255}, bad3 = {3, 9};
    BadBlocks(4, bad4);
    BadBlocks(3, bad3);
    ASSERT_TRUE(Run().Passed());
    for (int host : {1, 2, 3, 4}) {
        const Blocks bad = host == 4 ? bad4 : host == 3 ? bad3 : Blocks();
        for (u32 k = 0; k < 4; ++k) {
            const u32 b = kDpsImage - 1 - k, d = Top(k, kDpsBlocks, bad);
            ExpectPage(host, d, 0, Patched(b, bad));
            ExpectPage(host, d, 1, ImagePage(b, 1));
        }
        for (u32 b : {0u, 10u, 100u, kDpsImage - 5})
            ExpectPage(host, Skip(b, bad), 0, ImagePage(b, 0));
    }
    // host socket 4: 235 .. 232 on 254 .. 251; 52: 20 -> 21; e15 255 -> 254
    const std::vector<u8> p = Device(4).PageGet(254, 0);
    EXPECT_EQ(Top(3, kDpsBlocks, bad4), 251u);
    EXPECT_EQ(Le32(p, 52), 21u);
    EXPECT_EQ(Le32(p, 68), 2u);
    EXPECT_EQ(Le32(p, 840), 254u);
    // host socket 3: n = 2, so e0 5 -> 6 and e1 9 -> 11; e2 and e14 stay
    const std::vector<u8> q = Device(3).PageGet(255, 0);
    EXPECT_EQ(Le32(q, 104), 6u);
    EXPECT_EQ(Le32(q, 152), 11u);
    EXPECT_EQ(Le32(q, 200), 3u);
    EXPECT_EQ(Le32(q, 52), 22u);
    EXPECT_EQ(Le32(q, 120 + 48 * 14), 500u);
}

TEST_F(DpsJobTest, ReadingStopsBelowTheTopBlocks)
{
    BadBlocks(4, {10, 255});
    const SimJobResult& r = Run({SimJobOp::Initialize, SimJobOp::PowerUp, SimJobOp::Erase, SimJobOp::Program,
                                 SimJobOp::Read, SimJobOp::PowerDown});
    ASSERT_TRUE(r.Passed());
    const size_t block = BlockBytes();
    ASSERT_GE(r.readImage.size(), 232 * block);
    // image blocks 0 .. 231 read back, the top blocks not
    EXPECT_TRUE(std::equal(r.readImage.begin(), r.readImage.begin() + 232 * block, Image().begin()));
    EXPECT_TRUE(std::all_of(r.readImage.begin() + 232 * block, r.readImage.end(), [](u8 v) { return v == 0xFF; }));
}

TEST_F(DpsJobTest, RefusedMarkListEndsTheScan)
{
    // the first two allocations are the algorithm's, the third the scheme's mark list
    RefuseAllocation(3);
    Run();
    EXPECT_TRUE(ReportedWith(553, "Cannot find Special BB mark"));
    EXPECT_TRUE(Reported(553, "powerup"));
}

TEST_F(DpsJobTest, OnlyEightBitDevicesOf2048Plus64)
{
    UseDevice(JobDevice::Make(64, 2, 1024, 32, 16));
    SetImage(PatternImage(8));
    Select({{0, 7}});
    Run();
    EXPECT_TRUE(ReportedWith(553, "Skip with DPS supports 8-bit devices only"));
    UseDevice(JobDevice::Make(64, 2, 512, 16));
    SetImage(PatternImage(8));
    Run();
    EXPECT_TRUE(ReportedWith(553, "Skip with DPS supports 2048 + 64 byte pages only, not 512 + 16"));
}

// ---- 177 ---------------------------------------------------------------------------------

constexpr u32 kMx51Blocks = 256;
constexpr u32 kMx51MaxBad = 20;
constexpr u32 kListImageBlock = 7;

class Mx51JobTest : public MxBootJobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        UseDevice(JobDevice::Make(kMx51Blocks, 4, 4096, 224));
        Scheme(177);
        Option("BB: max allowed", kMx51MaxBad);
        Select({{0, kMx51Blocks - 1}});
        SetImage(BootImage(true));
    }
    const std::vector<std::pair<u32, u32>>& BootEntries() const
    {
        // the list block: B of the entry before the first zero B (entry 6)
        static const std::vector<std::pair<u32, u32>> e = {
            {1, 0},    {1, 1},    {1, 2},    {1, 232}, {1, 242}, {1, kListImageBlock}, {255, 0}, {255, 0},
            {1, 255}, {1, 253}, {1, 254}, {1, 252}, {1, 40},   {1, 231},             {1, 5},   {1, 6}};
        return e;
    }
    Bytes BootImage(bool listSigned)
    {
        Bytes image = PatternImage(kMx51Blocks);
        u8* p = ImageAt(image, kMx51Blocks - 4, 0);
        const u8 sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
        std::copy(sig, sig + 4, p);
        Entries(image, kMx51Blocks - 4, 26, BootEntries());
        if (listSigned)
            std::copy_n("BBDT", 4, ImageAt(image, kListImageBlock, 0));
        return image;
    }
};

TEST_F(Mx51JobTest, BootPagesAndListPage)
{
    const Blocks bad4 = {255}, bad1 = {2, 200};
    BadBlocks(4, bad4);
    BadBlocks(1, bad1);
    ASSERT_TRUE(Run().Passed());
    const u32 n = kMx51Blocks;
    for (int host : {1, 2, 3, 4}) {
        const Blocks bad = host == 4 ? bad4 : host == 1 ? bad1 : Blocks();
        Bytes copy = BootCopy(n, kMx51MaxBad, 4, 26, BootEntries(), bad);
        const u8 config[4] = {0x02, 0x00, 0x00, 0xCB};
        std::copy(config, config + 4, &copy[40]);
        Put32(&copy[56], 1);
        Put32(&copy[60], 1);
        RefMx51Ecc14(&copy[0], &copy[524]);
        RefMx51Ecc14(&copy[538], &copy[1062]);
        ExpectTopBlocks(host, copy, 4, n, bad);
        // the list page
        Bytes list = ImagePage(kListImageBlock, 0);
        if (!bad.empty()) {
            Put32(&list[4], static_cast<u32>(bad.size()));
            for (u32 i = 0; i < bad.size(); ++i)
                Put32(&list[8 + 4 * i], bad[i]);
            RefMx51Ecc14(&list[0], &list[524]);
        }
        ExpectPage(host, Skip(kListImageBlock, bad), 0, list);
        ExpectPage(host, Skip(kListImageBlock, bad), 1, ImagePage(kListImageBlock, 1));
        if (host == 4) {
            EXPECT_EQ(Le32(copy, 52), 232u);
            EXPECT_EQ(Le32(copy, 68), 1u);
            EXPECT_EQ(Le32(copy, 96 + 9 * 48 + 26 + 8), 252u); // entry 9 at +26: image 253
            EXPECT_EQ(Le32(copy, 96 + 8 * 48 + 8), 254u);      // entry 8: image 255
            EXPECT_EQ(Le32(copy, 96 + 4 * 48 + 8), kNone);
        }
    }
    // image blocks 232 .. 251 deselected, the top four programmed
    EXPECT_TRUE(Device(2).BlockErased(232));
    EXPECT_TRUE(Device(2).BlockErased(251));
    EXPECT_TRUE(PageIs(2, 231, 0, ImagePage(231, 0)));
}

TEST_F(Mx51JobTest, UnsignedListPageFailsSocketsWithBadBlocks)
{
    SetImage(BootImage(false));
    BadBlocks(3, {9});
    const SimJobResult& r = Run();
    EXPECT_NE(EventLog().find("BBT Signature is not correct in SKT3"), std::string::npos) << EventLog();
    ASSERT_GE(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].failure.mask, 1u << (4 - 3));
    EXPECT_EQ(r.failures[0].failure.value, 1u);
    EXPECT_TRUE(r.sockets[2].failed);
    EXPECT_FALSE(r.sockets[0].failed);
    // a socket without bad blocks keeps the image's page
    EXPECT_TRUE(PageIs(1, kListImageBlock, 0, ImagePage(kListImageBlock, 0)));
}

TEST_F(Mx51JobTest, ImageAndDeviceChecks)
{
    Bytes image = BootImage(true);
    image[static_cast<size_t>(kMx51Blocks - 4) * BlockBytes()] = 0;
    SetImage(image);
    Run();
    EXPECT_TRUE(Reported(40, "initialize"));
    EXPECT_NE(EventLog().find("Wrong DPS Signature in data file"), std::string::npos) << EventLog();

    SetImage(BootImage(true));
    WorkSpace(86399);
    Run();
    EXPECT_TRUE(Reported(545));

    WorkSpace(86400);
    Option("BB: max allowed", 130); // 8 + 4 x 130 = 528 past the code
    Run();
    EXPECT_TRUE(ReportedWith(553, "Bad block list cannot hold 130 blocks"));
}

TEST_F(Mx51JobTest, EntriesWithoutAListBlockAreRefused)
{
    Bytes image = BootImage(true);
    // every entry's word B zero: no entry names a list block
    for (u32 l = 0; l < 16; ++l) {
        const u32 o = 96 + 48 * l > 512 ? 96 + 48 * l + 26 : 96 + 48 * l;
        Put32(ImageAt(image, kMx51Blocks - 4, 0) + o + 8, 0);
    }
    SetImage(image);
    Run();
    EXPECT_TRUE(ReportedWith(553, "No bad block list block in the boot entries"));
}

TEST_F(Mx51JobTest, OtherPageSizesAreRefused)
{
    UseDevice(JobDevice::Make(64, 4, 2048, 64));
    SetImage(PatternImage(64));
    Run();
    EXPECT_TRUE(Reported(40, "initialize"));
}

} // namespace
