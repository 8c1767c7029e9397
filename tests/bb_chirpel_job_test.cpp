// The Chirpel2 schemes (51 and 65) end to end on the module's device (2048 blocks of 64
// pages of 2048 + 64 bytes, block address 0x20000): the area layout, the management
// pages, the relocated pointers with their check words, and the checks of Initialize.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "badblock/relocation/ChirpelFrame.h"
#include "case_name.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;
constexpr u32 kBm = 0x20000;

// The check word from its definition: LP(2k + 1) / LP(2k) the parity of the bytes whose
// number has bit k set / clear, CP0..CP5 column parities, bits 16-21.
u32 RefEcc(const u8* d, u32 n)
{
    const int lines = n > 4 ? 7 : 2;
    u32 word = 0;
    u8 x = 0;
    for (u32 i = 0; i < n; ++i) {
        x ^= d[i];
        if (!__builtin_parity(d[i]))
            continue;
        for (int k = 0; k < lines; ++k)
            word ^= 1u << (((i >> k) & 1u) ? 2 * k + 1 : 2 * k);
    }
    const u8 cols[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    for (u32 c = 0; c < 6; ++c)
        word |= static_cast<u32>(__builtin_parity(x & cols[c])) << (16 + c);
    return word;
}

void Put32(u8* p, u32 v)
{
    p[0] = static_cast<u8>(v >> 24), p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8), p[3] = static_cast<u8>(v);
}

TEST(ChirpelEcc, Vectors)
{
    Bytes abc(128, 0);
    abc[0] = 'a', abc[1] = 'b', abc[2] = 'c';
    EXPECT_EQ(ChirpelEcc(abc.data(), 128), 0x000F0003u);
    const u8 ptr[4] = {0x00, 0xA6, 0x00, 0x10};
    EXPECT_EQ(ChirpelEcc(ptr, 4), 0x0026000Au);
    Bytes mixed(128);
    for (u32 i = 0; i < 128; ++i)
        mixed[i] = static_cast<u8>(i * 29 + (i >> 2));
    EXPECT_EQ(ChirpelEcc(mixed.data(), 128), RefEcc(mixed.data(), 128));
    EXPECT_EQ(ChirpelEcc(mixed.data() + 9, 4), RefEcc(mixed.data() + 9, 4));
}

// An image file holding the given blocks (others read as zeros) up to `blocks` blocks:
// the pointer blocks lie high on the device, the file stays sparse.
class SparseImage
{
public:
    SparseImage(const std::string& name, u32 blocks, u32 blockBytes, const std::map<u32, Bytes>& data)
    {
        m_path = ::testing::TempDir() + name + "_" + std::to_string(getpid()) + ".img";
        FILE* f = std::fopen(m_path.c_str(), "wb");
        if (!f)
            return;
        bool ok = true;
        for (const auto& b : data)
            ok = std::fseek(f, static_cast<long>(b.first) * blockBytes, SEEK_SET) == 0 &&
                 std::fwrite(b.second.data(), 1, b.second.size(), f) == b.second.size() && ok;
        ok = std::fflush(f) == 0 && ftruncate(fileno(f), static_cast<off_t>(blocks) * blockBytes) == 0 && ok;
        m_ok = std::fclose(f) == 0 && ok;
    }
    ~SparseImage() { std::remove(m_path.c_str()); }
    bool Ok() const { return m_ok; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    bool m_ok = false;
};

class ChirpelJobTest : public JobTest
{
protected:
    Bytes Pattern(u32 block) const
    {
        Bytes b(BlockBytes(), 0xFF);
        for (u32 p = 0; p < Geometry().pagesPerBlock; ++p)
            for (u32 i = 0; i < MainBytes(); ++i)
                b[p * PageBytes() + i] = static_cast<u8>(block * 37 + p * 11 + i * 3 + (i >> 8));
        return b;
    }
    Bytes Blank() const { return Bytes(BlockBytes(), 0xFF); }
    void Image(u32 blocks)
    {
        m_file.reset();
        m_file.reset(new SparseImage(::testing::UnitTest::GetInstance()->current_test_info()->name(), blocks,
                                     BlockBytes(), m_blocks));
        ASSERT_TRUE(m_file->Ok());
        Job().imageFile = m_file->Path();
    }
    Bytes PageOf(const Bytes& block, u32 page) const
    {
        return Bytes(block.begin() + page * PageBytes(), block.begin() + (page + 1) * PageBytes());
    }
    // Image page of a block given to the file.
    Bytes ImgPage(u32 block, u32 page) const { return PageOf(m_blocks.at(block), page); }
    // The management page: first-half fields from index 0, the regions' six fields each,
    // the bad blocks; the check words from their definition.
    Bytes MgmtPage(const std::vector<u32>& fields, const std::vector<u32>& regions, const std::vector<u32>& bad) const
    {
        Bytes page(PageBytes(), 0xFF);
        const char sig[] = "Chirpel2";
        std::copy(sig, sig + 8, page.begin());
        for (size_t i = 0; i < fields.size(); ++i)
            Put32(&page[10 + 4 * i], fields[i] * kBm);
        Put32(&page[124], RefEcc(page.data(), 128));
        for (size_t i = 0; i < regions.size(); ++i)
            Put32(&page[128 + 4 * i], regions[i] * kBm);
        Put32(&page[252], RefEcc(page.data() + 128, 128));
        for (size_t j = 0; j < bad.size(); ++j)
            Put32(&page[256 + 4 * j], bad[j] * kBm);
        return page;
    }
    static std::vector<u32> Regions(const std::vector<std::vector<u32>>& perRegion)
    {
        std::vector<u32> out;
        for (const auto& r : perRegion)
            out.insert(out.end(), r.begin(), r.end());
        return out;
    }
    // Region k of a socket without bad blocks there.
    static std::vector<u32> CleanRegion(u32 R) { return {R, R + 2, R + 68, R + 68, R + 69, R + 398}; }
    // Pointer word w at `offset` of image block `block`.
    void Pointer(u32 block, u32 offset, u32 w) { Put32(&m_blocks[block][offset], w); }
    std::vector<u8> With(Bytes page, u32 offset, u32 w) const
    {
        Put32(&page[offset], w);
        return page;
    }
    bool ReportedWith(u32 code, const std::string& text)
    {
        for (const SimJobError& e : LastJob().Result().errors)
            if (e.report.code == code && e.report.message == text)
                return true;
        return false;
    }
    std::map<u32, Bytes> m_blocks;
    std::unique_ptr<SparseImage> m_file;
};

// s0 clean, s1 bad 66 (the runs move), s2 bad 10 and 20 (area 1 clamps), s3 bad 525
// and 700 (region 0 moves and clamps at its end).
TEST_F(ChirpelJobTest, Chirpel2LayoutPagesAndPointers)
{
    Scheme(51);
    WorkSpace(100 * BlockBytes());
    BadBlocks(2, {66});
    BadBlocks(3, {10, 20});
    BadBlocks(4, {525, 700});
    for (u32 b : {0u, 1u, 2u, 60u, 61u, 62u, 63u, 64u, 65u, 66u, 80u, 81u, 82u, 83u, 191u, 192u, 526u, 527u, 528u, 529u, 593u, 920u, 921u})
        m_blocks[b] = Pattern(b);
    const u32 R[3] = {524, 922, 1320};
    for (u32 k = 0; k < 3; ++k)
        for (u32 j : {0u, 1u, 2u, 3u, 68u, 69u})
            if (!m_blocks.count(R[k] + j))
                m_blocks[R[k] + j] = Blank();
    m_blocks[79] = Blank();
    Pointer(79, 0x100, 0x00A20010);                          // block 81 + 0x10
    Pointer(79, 63 * PageBytes() + 2048 + 8, 0x00A30020);    // in a spare area
    Pointer(524, 0x40, 62 * kBm + 0x44);                     // area 1
    Pointer(525, 0x80, 1800 * kBm);                          // top area
    Pointer(592, 0x10, 529 * kBm + 0x1FFFC);                 // region 0
    Image(1390);
    Select({{0, 2}, {60, 66}, {79, 83}, {191, 192}, {524, 529}, {592, 593}, {920, 921}});
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed());

    // Management pages: block 0 and image block 65's device block.
    auto runs = [](u32 a1) {
        std::vector<u32> f = {1, 65};
        for (u32 i = 0; i < 7; ++i)
            f.push_back(a1 + 2 * i), f.push_back(a1 + 2 * i + 2);
        const u32 a8 = a1 + 14;
        for (u32 v : {a8, a8 + 3, a8 + 3, 193u, 193u, 449u, 449u, 513u, 1718u, 2048u})
            f.push_back(v);
        return f;
    };
    const std::vector<u32> clean = Regions({CleanRegion(524), CleanRegion(922), CleanRegion(1320)});
    const Bytes s0 = MgmtPage(runs(65), clean, {});
    EXPECT_EQ(Bytes(s0.begin() + 14, s0.begin() + 18), (Bytes{0x00, 0x82, 0x00, 0x00}));
    EXPECT_EQ(Bytes(s0.begin() + 110, s0.begin() + 114), (Bytes{0x10, 0x00, 0x00, 0x00}));
    ExpectPage(1, 0, 0, s0);
    ExpectPage(1, 65, 0, s0);
    const Bytes s1 = MgmtPage(runs(67), clean, {66});
    ExpectPage(2, 0, 0, s1);
    ExpectPage(2, 67, 0, s1);
    ExpectPage(3, 65, 0, MgmtPage(runs(65), clean, {10, 20}));
    ExpectPage(4, 65, 0,
               MgmtPage(runs(65), Regions({{526, 528, 592, 592, 593, 922}, CleanRegion(922), CleanRegion(1320)}),
                        {525, 700}));

    // s1: the runs move past 66; the pointers of block 79 name A8 + 2 = 83.
    ExpectPage(2, 67, 1, ImgPage(65, 1));
    ExpectPage(2, 68, 5, ImgPage(66, 5));
    ExpectPage(2, 81, 0, With(ImgPage(79, 0), 0x100, 0x00A60010));
    ExpectPage(2, 82, 0, With(ImgPage(80, 0), 0x100, 0x0026000A));
    ExpectPage(2, 81, 63, With(ImgPage(79, 63), 2048 + 8, 0x00A70020));
    const u8 moved[4] = {0x00, 0xA7, 0x00, 0x20};
    ExpectPage(2, 82, 63, With(ImgPage(80, 63), 2048 + 8, RefEcc(moved, 4)));
    ExpectPage(2, 83, 2, ImgPage(81, 2));
    for (int s : {1, 3, 4}) {
        ExpectPage(s, 79, 0, ImgPage(79, 0));
        ExpectPage(s, 79, 63, ImgPage(79, 63));
        ExpectPage(s, 80, 0, ImgPage(80, 0));
        ExpectPage(s, 81, 7, ImgPage(81, 7));
    }
    // Image blocks 82..192 share device block 192: only 82 is programmed there.
    for (int s = 1; s <= 4; ++s) {
        ExpectPage(s, 192, 0, ImgPage(82, 0));
        ExpectPage(s, 192, 63, ImgPage(82, 63));
    }

    // s2: area 1 clamps at 64; image block 62 lands there, 63 and 64 sit out.
    ExpectPage(3, 64, 3, ImgPage(62, 3));
    ExpectPage(3, 63, 3, ImgPage(61, 3));
    ExpectPage(3, 1, 0, ImgPage(1, 0));
    ExpectPage(1, 63, 3, ImgPage(63, 3));
    ExpectPage(1, 64, 3, ImgPage(64, 3));
    // the region-0 pointer to block 62 follows it, with its check word in block 526
    ExpectPage(3, 524, 0, With(ImgPage(524, 0), 0x40, 64 * kBm + 0x44));
    const u8 at64[4] = {0x00, 0x80, 0x00, 0x44};
    ExpectPage(3, 526, 0, With(ImgPage(526, 0), 0x40, RefEcc(at64, 4)));
    ExpectPage(1, 524, 0, ImgPage(524, 0));
    ExpectPage(1, 526, 0, ImgPage(526, 0));

    // s3: region 0 starts at D1 = 526, D2 = 528; the pointer to 529 moves to 531.
    ExpectPage(4, 526, 0, ImgPage(524, 0));
    ExpectPage(4, 527, 0, ImgPage(525, 0));
    ExpectPage(4, 528, 9, ImgPage(526, 9));
    ExpectPage(4, 529, 9, ImgPage(527, 9));
    ExpectPage(4, 592, 0, With(ImgPage(592, 0), 0x10, 531 * kBm + 0x1FFFC));
    const u8 at531[4] = {0x04, 0x27, 0xFF, 0xFC};
    ExpectPage(4, 593, 0, With(ImgPage(593, 0), 0x10, RefEcc(at531, 4)));
    for (int s = 1; s <= 3; ++s) {
        ExpectPage(s, 525, 0, ImgPage(525, 0));
        ExpectPage(s, 592, 0, ImgPage(592, 0));
        ExpectPage(s, 593, 0, ImgPage(593, 0));
    }
    ExpectPage(4, 527, 1, ImgPage(525, 1));
    // past 700 the region's image blocks move up; 920 reaches 921, the region's last
    // block, and 921 sits out
    ExpectPage(4, 921, 2, ImgPage(920, 2));
    ExpectPage(1, 920, 2, ImgPage(920, 2));
    ExpectPage(1, 921, 2, ImgPage(921, 2));
}

TEST_F(ChirpelJobTest, Chirpel2InitializeRefusals)
{
    Scheme(51);
    WorkSpace(100 * BlockBytes() - 1);
    Run({SimJobOp::Initialize});
    EXPECT_TRUE(ReportedWith(545, "Work Space not large enough, check Database !!!"));

    for (u32 k : {524u, 922u, 1320u})
        for (u32 j : {0u, 1u, 2u, 3u, 68u, 69u})
            m_blocks[k + j] = Blank();
    m_blocks[79] = Blank();
    m_blocks[80] = Blank();
    Pointer(922 + 68, 8, 2048 * kBm);
    Image(1390);
    WorkSpace(100 * BlockBytes());
    Run({SimJobOp::Initialize});
    EXPECT_TRUE(ReportedWith(553, "Pointer at image block 990 offset 8 beyond the device"));

    // each of the four management pages refused (the module's own two come first); the
    // harness finds any host memory still held after the destruction
    m_blocks[990] = Blank();
    Image(1390);
    for (u32 n = 3; n <= 6; ++n) {
        RefuseAllocation(n);
        Run({SimJobOp::Initialize});
        EXPECT_TRUE(ReportedWith(31, "unable to alloc 2112 bytes")) << n;
    }
    RefuseAllocation(0);

    // an image that ends before the last pointer block
    m_blocks.erase(1389);
    Image(1389);
    Run({SimJobOp::Initialize});
    EXPECT_TRUE(Reported(40, "initialize"));

    // region 0 would start below area 4
    UseDevice(JobDevice::Make(2036, 4));
    Run({SimJobOp::Initialize});
    EXPECT_TRUE(ReportedWith(553, "Chirpel2 layout does not fit a device of 2036 blocks"));
}

// 65 with four regions: s0 clean, s1 bad 67 (runs A2 on move; the pointers of 80 and
// 84 follow A9 + 2 and A10 + 2).
TEST_F(ChirpelJobTest, Chirpel2LanguageCountFour)
{
    Scheme(65);
    Option("Chirpel2 - language cnt", 4);
    WorkSpace(140 * BlockBytes());
    BadBlocks(2, {67});
    const u32 R[4] = {456, 854, 1252, 1650};
    for (u32 k = 0; k < 4; ++k)
        for (u32 j : {0u, 1u, 2u, 3u, 68u, 69u})
            m_blocks[R[k] + j] = Blank();
    for (u32 b = 65; b <= 89; ++b)
        m_blocks[b] = Pattern(b);
    m_blocks[0] = Pattern(0);
    m_blocks[128] = Pattern(128);
    m_blocks[80] = Blank();
    m_blocks[84] = Blank();
    Pointer(80, 0x20, 82 * kBm + 0x10);
    Pointer(84, 0x24, 86 * kBm);
    Image(1720);
    Select({{0, 0}, {65, 89}, {128, 128}});
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed());

    auto fields = [](const std::vector<u32>& runs) {
        std::vector<u32> f = {1, 65};
        f.insert(f.end(), runs.begin(), runs.end());
        for (u32 v : {129u, 129u, 385u, 385u, 449u})
            f.push_back(v);
        return f;
    };
    const std::vector<u32> regions =
        Regions({CleanRegion(456), CleanRegion(854), CleanRegion(1252), CleanRegion(1650)});
    const Bytes s0 = MgmtPage(
        fields({65, 66, 68, 68, 70, 70, 72, 72, 74, 74, 76, 76, 78, 78, 80, 80, 84, 84, 88, 88}), regions, {});
    ExpectPage(1, 0, 0, s0);
    ExpectPage(1, 65, 0, s0);
    const Bytes s1 = MgmtPage(
        fields({65, 68, 70, 70, 72, 72, 74, 74, 76, 76, 78, 78, 80, 80, 82, 82, 86, 86, 90, 90}), regions, {67});
    ExpectPage(2, 65, 0, s1);

    // s0 keeps the image's pointers: their targets 82 and 86 are A9 + 2 and A10 + 2.
    for (u32 b : {80u, 81u, 84u, 85u})
        ExpectPage(1, b, 0, ImgPage(b, 0));
    ExpectPage(1, 128, 0, ImgPage(88, 0));
    // s1: 66 -> 68, 79 -> 81, 80..83 -> 82..85, 84..87 -> 86..89
    ExpectPage(2, 68, 1, ImgPage(66, 1));
    ExpectPage(2, 81, 1, ImgPage(79, 1));
    ExpectPage(2, 82, 0, With(ImgPage(80, 0), 0x20, 84 * kBm + 0x10));
    const u8 p80[4] = {0x00, 0xA8, 0x00, 0x10};
    ExpectPage(2, 83, 0, With(ImgPage(81, 0), 0x20, RefEcc(p80, 4)));
    ExpectPage(2, 86, 0, With(ImgPage(84, 0), 0x24, 88 * kBm));
    const u8 p84[4] = {0x00, 0xB0, 0x00, 0x00};
    ExpectPage(2, 87, 0, With(ImgPage(85, 0), 0x24, RefEcc(p84, 4)));
    ExpectPage(2, 89, 4, ImgPage(87, 4));
    ExpectPage(2, 128, 4, ImgPage(88, 4));
}

struct LangCase {
    const char* name;
    s32 count; // -1: option missing
    const char* message;
};

class ChirpelLangCountTest : public ChirpelJobTest, public ::testing::WithParamInterface<LangCase>
{
};

TEST_P(ChirpelLangCountTest, RefusedAtInitialize)
{
    Scheme(65);
    if (GetParam().count >= 0)
        Option("Chirpel2 - language cnt", GetParam().count);
    Run({SimJobOp::Initialize});
    EXPECT_TRUE(ReportedWith(553, GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(Counts, ChirpelLangCountTest,
                         ::testing::Values(LangCase{"Three", 3, "Parameter out of range: Chirpel2 - language cnt "},
                                           LangCase{"Six", 6, "Parameter out of range: Chirpel2 - language cnt "},
                                           LangCase{"FiveOn2048Blocks", 5,
                                                    "Parameter out of range: Chirpel2 - language cnt "},
                                           LangCase{"Missing", -1, "Missing parameter: Chirpel2 - language cnt"}),
                         CaseName());

} // namespace
