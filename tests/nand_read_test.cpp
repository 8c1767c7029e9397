// Read jobs end to end where the scheme gives no destination for some pages: those pages
// keep what the host's buffer held, no read command goes out for them, and the rest of
// the image comes back from the read socket.
#include <algorithm>
#include <set>
#include <utility>

#include "nand_job_scheme.h"

namespace {

using Op = SimJobOp;

// The test scheme with read destinations withheld for the listed pages of image blocks.
class ReadGapScheme : public NandTestScheme
{
public:
    using NandTestScheme::NandTestScheme;
    static constexpr u32 kNumber = 60002;
    static constexpr u32 kWholeBlock = 0xFFFFFFFFu;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<ReadGapScheme>(p); }
    static bool Query(BB_SUPPORT_QUERY_E what, void** out)
    {
        static const BB_SCHEME_RECORD record = {"Read gap test scheme", "..\\nand_read_test.cpp",
                                                kNumber, Construct};
        return QueryRecord(record, what, out);
    }
    // (image block, page) pairs without a destination; page kWholeBlock: every page.
    static std::set<std::pair<u32, u32>>& Gaps()
    {
        static std::set<std::pair<u32, u32>> gaps;
        return gaps;
    }
    static bool IsGap(u32 block, u32 page)
    {
        return Gaps().count({block, page}) != 0 || Gaps().count({block, kWholeBlock}) != 0;
    }

    // Where the gaps are made: in the read supply, or in the page supply while reading
    // (the base read supply asks the scheme's page supply).
    static bool& InPageSupply()
    {
        static bool inPageSupply = false;
        return inPageSupply;
    }

    void PageDataGetRead(u32 block, u32 page, u8*& data, ImagePageInfo& info) override
    {
        NandTestScheme::PageDataGetRead(block, page, data, info);
        if (!InPageSupply() && IsGap(block, page))
            data = nullptr;
    }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        NandTestScheme::PageDataGet(block, page, mode, data, info);
        const DEV_OP_E* op = m_ProgApi_p->DevOpGet();
        if (InPageSupply() && op && *op == READ && IsGap(block, page))
            for (int s = 0; s < 4; ++s)
                data[s] = nullptr;
    }
};

class NandReadJob : public NandJobTest
{
protected:
    void SetUp() override
    {
        NandJobTest::SetUp();
        ReadGapScheme::Gaps().clear();
        ReadGapScheme::InPageSupply() = false;
        ASSERT_GT(BadBlockMgr::AddBBScheme(ReadGapScheme::Query), 0);
    }
    void TearDown() override
    {
        BadBlockMgr::BBQ_Ptrs[BadBlockMgr::iNumBBQEntries - 1] = nullptr;
        --BadBlockMgr::iNumBBQEntries;
        ReadGapScheme::Gaps().clear();
        NandJobTest::TearDown();
    }
    void ReadsWithGaps();
};

// Host socket 2 (bad blocks 1 and 3) is read: image blocks 0 to 3 lie on its device blocks
// 0, 2, 4 and 5. Image block 1 has no destination for pages 2 and 5, image block 3 for
// any page.
TEST_F(NandReadJob, PagesWithoutDestinationAreNeitherReadNorTouched)
{
    for (bool inPageSupply : {false, true}) {
        SCOPED_TRACE(inPageSupply ? "gaps in the page supply" : "gaps in the read supply");
        ReadGapScheme::InPageSupply() = inPageSupply;
        ReadsWithGaps();
    }
}

void NandReadJob::ReadsWithGaps()
{
    Scheme(ReadGapScheme::kNumber);
    FourSockets();
    ReadGapScheme::Gaps() = {{1, 2}, {1, 5}, {3, ReadGapScheme::kWholeBlock}};
    SetImage(PatternImage(4));
    Select({{0, 3}});
    Job().readSocket = 2;
    const u32 deviceBlock[4] = {0, 2, 4, 5};

    // The read socket's operations during the read.
    size_t readFrom = 0, readTo = 0;
    Job().progress = [&](const SimJobProgress& p) {
        if (p.op == Op::Read && p.window == 0)
            readFrom = LastJob().Device(2).OpLog().size();
        if (p.op == Op::PowerDown)
            readTo = LastJob().Device(2).OpLog().size();
    };
    const SimJobResult& r = RunJob({Op::PowerUp, Op::Erase, Op::Program, Op::Read, Op::PowerDown});
    ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);

    // The devices hold the whole image, the withheld pages too.
    for (int socket = 1; socket <= 4; ++socket)
        ExpectLayout(socket, SkipLayout(kFourSocketBad[socket - 1], 4));

    // Exactly one page read per page with a destination, none for the others.
    ASSERT_GT(readTo, readFrom);
    const std::vector<SimNandOp>& log = Device(2).OpLog();
    std::multiset<std::pair<u32, u32>> reads;
    for (size_t i = readFrom; i < readTo; ++i)
        if (log[i].kind == 'R')
            reads.insert({log[i].block, log[i].page});
    std::multiset<std::pair<u32, u32>> expected;
    for (u32 b = 0; b < 4; ++b)
        for (u32 p = 0; p < kPages; ++p)
            if (!ReadGapScheme::IsGap(b, p))
                expected.insert({deviceBlock[b], p});
    EXPECT_EQ(reads, expected);

    // The image buffer: the device's pages where a destination was given, the host's
    // erased-value fill where none was.
    ASSERT_GE(r.readImage.size(), 4u * BlockBytes());
    for (u32 b = 0; b < 4; ++b) {
        for (u32 p = 0; p < kPages; ++p) {
            SCOPED_TRACE(::testing::Message() << "image block " << b << " page " << p);
            const auto at = r.readImage.begin() + b * BlockBytes() + p * PageBytes();
            const std::vector<u8> got(at, at + PageBytes());
            if (ReadGapScheme::IsGap(b, p))
                EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](u8 v) { return v == 0xFF; }));
            else
                EXPECT_EQ(got, ImagePage(b, p));
        }
    }
}

} // namespace
