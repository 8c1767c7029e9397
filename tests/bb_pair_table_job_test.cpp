// Scheme 183 end to end: block pairs skipped when either block is bad, and the image's
// table blocks patched per socket with the physical blocks and counts, the changed
// sectors recoded.
#include <string>
#include <vector>

#include "badblock/BchPackings.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;
using Blocks = std::vector<u32>;

class PairTableJobTest : public JobTest
{
protected:
    static constexpr u32 kBlocks = 512, kPages = 8, kT = 64, kD = 112;

    // 4096 + 128-byte pages; table partition 64..463, 16 free blocks at the top.
    void Start()
    {
        UseDevice(JobDevice::Make(kBlocks, kPages, 4096, 128));
        Scheme(183);
        Option("SPWT:Table Partition Block Number", 400);
        Option("SPWT:Free Block Numer", 16);
        SetImage(PatternImage(130));
        Select({{0, 129}});
    }
    // Socket map of image block x for bad blocks `bad` (pairs skipped from the table
    // partition's start).
    static u32 Phys(u32 x, const Blocks& bad)
    {
        u32 m = kT;
        for (u32 u = kT; u <= (x & ~1u); u += 2) {
            for (;;) {
                bool hit = false;
                for (u32 b : bad)
                    hit = hit || b == m || b == m + 1;
                if (!hit)
                    break;
                m += 2;
            }
            if (u == (x & ~1u))
                return m + (x & 1u);
            m += 2;
        }
        return x;
    }
    static void Put(Bytes& p, u32 at, u32 v)
    {
        p[at] = static_cast<u8>(v), p[at + 1] = static_cast<u8>(v >> 8), p[at + 2] = 0, p[at + 3] = 0;
    }
    static void Recode(Bytes& p, u32 i)
    {
        Bytes in(515);
        for (u32 j = 0; j < 512; j += 2)
            in[j] = p[512 * i + j + 1], in[j + 1] = p[512 * i + j];
        in[512] = p[4096 + 16 * i + 2], in[513] = p[4096 + 16 * i + 1], in[514] = p[4096 + 16 * i];
        Ecc_13B_BCH(in.data(), &p[4096 + 16 * i + 3], 515);
    }
    // Page `page` of table block `block` as a socket with bad blocks `bad` gets it.
    Bytes TablePage(u32 block, u32 page, const Blocks& bad, u32 good, u32 badPairs) const
    {
        Bytes p = ImagePage(block, page);
        const u32 k = ((block - kT) / 2) * (kPages / 2) + page / 2;
        if (page % 2 == 0) {
            for (u32 j = 0; j < 24; ++j)
                Put(p, 12 + 4 * j, Phys(64 + 2 * j, bad));
            for (u32 j = 0; j < 8; ++j)
                Put(p, 1208 + 4 * j, Phys(kD + 16 * k + 2 * j, bad));
            Put(p, 1804, Phys(block & ~1u, bad));
            Put(p, 3284, good);
            Put(p, 3288, badPairs);
            for (u32 i : {0u, 2u, 3u, 6u})
                Recode(p, i);
        } else {
            for (u32 j = 0; j < 8; ++j)
                Put(p, 16 + 4 * j, Phys(kD + 16 * k + 2 * j, bad));
            Recode(p, 0);
        }
        return p;
    }
    void ExpectBlock(int socket, u32 device, u32 image)
    {
        for (u32 p = 0; p < kPages; ++p)
            ASSERT_TRUE(PageIs(socket, device, p, ImagePage(image, p))) << "image block " << image;
    }
};

TEST_F(PairTableJobTest, PairsSkipAndTablesPatched)
{
    struct Case {
        Blocks bad;
        u32 badPairs;
    };
    const Case cases[] = {{{71}, 2}, {{70, 71}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad[0]);
        BadBlocks(2, c.bad);
        Start();
        ASSERT_TRUE(Run().Passed());
        for (u32 b = kT; b < kT + 8; ++b)
            for (u32 p = 0; p < kPages; ++p) {
                ExpectPage(2, Phys(b, c.bad), p, TablePage(b, p, c.bad, kBlocks - kT - c.badPairs, c.badPairs));
                ExpectPage(1, b, p, TablePage(b, p, {}, kBlocks - kT, 0));
            }
        for (u32 x : {72u, 100u, 129u})
            ExpectBlock(2, Phys(x, c.bad), x);
        // partition 0 is empty: its image blocks are left out
        EXPECT_TRUE(Device(2).BlockErased(3));
        // image pair 70/71 on 72/73: offsets 12.. of image block 64's page 0
        const Bytes p0 = Device(2).PageGet(64, 0);
        EXPECT_EQ(Bytes(p0.begin() + 12, p0.begin() + 28),
                  (Bytes{64, 0, 0, 0, 66, 0, 0, 0, 68, 0, 0, 0, 72, 0, 0, 0}));
        ExpectBlock(2, 74, 72);
        BadBlocks(2, {});
    }
}

TEST_F(PairTableJobTest, RefusedGeometryAndOptions)
{
    struct Case {
        const char* what;
        std::string option;
        s32 value;
        std::string message;
    };
    const Case cases[] = {
        {"table past the free blocks", "SPWT:Table Partition Block Number", 460,
         "Invalid value of 'SPWT:Table Partition Block Number'"},
        {"data start past the device", "SPWT:Data Partition Start Block", 300,
         "Invalid value of 'SPWT:Data Partition Start Block'"},
        {"free list past the page", "SPWT:Free Block Numer", 1000, "Invalid value of 'SPWT:Free Block Numer'"},
        {"table start", "SPWT:Table Partition Start Block", 500, "Invalid value of 'SPWT:Table Partition Start Block'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        Option(c.option, c.value);
        const SimJobResult& r = Run();
        ASSERT_FALSE(r.errors.empty());
        EXPECT_EQ(r.errors.front().report.code, 553u);
        EXPECT_EQ(r.errors.front().report.message, c.message);
        Job().options.erase(c.option);
    }
    UseDevice(JobDevice::Make(256, 4));
    Scheme(183);
    SetImage(PatternImage(4));
    const SimJobResult& r = Run();
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors.front().report.message, "Not supported NAND GEOMETRY ");
}

} // namespace
