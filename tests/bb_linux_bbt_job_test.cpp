// End to end: a scheme of the tests' own writes Linux-style interleaved table pages into
// the last two blocks of every device, and a later job over those devices reads them
// back in the table style of the initial scan.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "badblock/BBMgr_Skip.h"
#include "badblock/BBTableScan.h"
#include "badblock/LinuxBbt.h"
#include "badblock/Rs10Gf1024.h"
#include "job_fixture.h"

namespace {

// The lists each socket index held when the scheme built its tables.
struct TableSchemeRecord {
    static constexpr u32 kNumber = 60023;
    std::vector<u32> lists[4];
    static TableSchemeRecord& Get()
    {
        static TableSchemeRecord r;
        return r;
    }
};

// Image blocks below the last two go by the skip rule; the last two are the main and the
// mirror table block of every socket, page 0 of each the socket's table page.
class LinuxTableScheme : public BBMgr_Skip
{
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<LinuxTableScheme>(p); }
    static bool Query(BB_SUPPORT_QUERY_E what, void** out)
    {
        static const BB_SCHEME_RECORD record = {"Linux table test scheme", "..\\bb_linux_bbt_job_test.cpp",
                                                TableSchemeRecord::kNumber, Construct};
        return QueryRecord(record, what, out);
    }

    void Initialize() override
    {
        BBMgr_Skip::Initialize();
        m_scan.Alloc(*this, __LINE__, BB_FILE);
        m_pages = LinuxBbtPagesPerBlock(m_dev_blocks, m_mainarea_sz_bytes);
        for (auto& b : m_buf)
            b.assign(static_cast<size_t>(m_page_sz_bytes) * 2 * m_pages, 0xFF);
        m_read.assign(m_page_sz_bytes, 0xFF);
    }
    ~LinuxTableScheme() override { m_scan.Free(*this); }

    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return m_dev_blocks; }
    void BlockNumTranslate(u32 block, u32 out[4]) override
    {
        if (block + 2 >= m_dev_blocks) {
            for (int s = 0; s < 4; ++s)
                out[s] = block;
            return;
        }
        BBMgr_Skip::BlockNumTranslate(block, out);
    }
    bool BadBlocksReadNotify() override
    {
        // The table pages of the lists just found (no base checks: block 0 may be bad).
        const std::vector<u8> ff(m_page_sz_bytes, 0xFF);
        for (int s = 0; s < 4; ++s) {
            TableSchemeRecord::Get().lists[s].assign(m_NumListed[s], 0);
            for (u32 n = 0; n < m_NumListed[s]; ++n)
                TableSchemeRecord::Get().lists[s][n] = m_BadList_p[s][n].block;
            for (u32 copy = 0; copy < 2; ++copy)
                for (u32 p = 0; p < m_pages; ++p)
                    LinuxBbtBuildInterleaved(*this, s, p, copy == 1, ff.data(), Page(s, copy, p));
        }
        return false;
    }
    u32 GetNumBlocksPreProg() override { return 2; }
    int GetPreProgBlock(u32 index, u32* out) override
    {
        const u32 block = m_dev_blocks - 1 - index;
        BlockNumTranslate(block, out);
        return static_cast<int>(block);
    }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        if (block + 2 < m_dev_blocks) {
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        const u32 copy = m_dev_blocks - 1 - block; // 0 main, 1 mirror
        for (int s = 0; s < 4; ++s)
            data[s] = page < m_pages ? Page(s, copy, page) : nullptr;
    }

    int BB_QueryStyle() override { return 2; }
    int BB_InitialHandleBBMark() override { return m_scan.Start(); }
    int BB_TableGetNumPages() override { return static_cast<int>(2 * m_pages); }
    int BB_TableQueryPage(int index, int& block, int& page) override
    {
        if (index < 0 || static_cast<u32>(index) >= 2 * m_pages)
            return 0;
        block = static_cast<int>(m_dev_blocks - 1 - static_cast<u32>(index) / m_pages);
        page = static_cast<int>(static_cast<u32>(index) % m_pages);
        return 1;
    }
    int BB_TableAnalyzeResult(int index, u16** words) override
    {
        if (index < 0 || static_cast<u32>(index) >= 2 * m_pages)
            return 0;
        const u32 p = static_cast<u32>(index) % m_pages;
        const u16 active = ActiveDUTMaskGet();
        for (int s = 0; s < 4; ++s) {
            if (!(active & (1u << s)))
                continue;
            m_scan.ReadPage(*this, words[s], m_read.data());
            if (LinuxBbtReadInterleaved(m_read.data(), m_page_sz_bytes, m_mainarea_sz_bytes, m_dev_blocks, p, s,
                                        const_cast<u8*>(m_scan.Map())) > 0) {
                m_scan.PageAccepted(s, static_cast<s32>(p));
                m_scan.Found(s, m_dev_blocks - 1 - static_cast<u32>(index) / m_pages, index);
            }
        }
        return 1;
    }
    bool BB_GetBadBlockInfo(u8* map) override
    {
        return m_scan.Finish(*this, map, BBTableScan::END_HIGHEST_PAGE, static_cast<s32>(m_pages));
    }

private:
    u8* Page(int s, u32 copy, u32 p) { return m_buf[s].data() + static_cast<size_t>(m_page_sz_bytes) * (copy * m_pages + p); }

    BBTableScan m_scan;
    u32 m_pages = 0;
    std::vector<u8> m_buf[4];
    std::vector<u8> m_read;
};

class LinuxBbtJobTest : public JobTest
{
protected:
    static constexpr u32 kBlocks = 4096;
    static constexpr u32 kPages = 4;

    void SetUp() override
    {
        JobTest::SetUp();
        TableSchemeRecord::Get() = TableSchemeRecord();
        m_savedEntries = BadBlockMgr::iNumBBQEntries;
        ASSERT_GT(BadBlockMgr::AddBBScheme(LinuxTableScheme::Query), 0);
        UseDevice(JobDevice::Make(kBlocks, kPages));
        Scheme(TableSchemeRecord::kNumber);
        Option("bad block detection", 1); // the scheme's own scan style
        SetImage(PatternImage(4));
        Select({{0, 3}, {kBlocks - 2, kBlocks - 1}});
        Empty(4);
    }
    void TearDown() override
    {
        JobTest::TearDown();
        BadBlockMgr::BBQ_Ptrs[BadBlockMgr::iNumBBQEntries - 1] = nullptr;
        BadBlockMgr::iNumBBQEntries = m_savedEntries;
        for (const std::string& f : m_files)
            std::remove(f.c_str());
    }
    std::string DumpOf(int socket)
    {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string path = ::testing::TempDir() + "bb_linux_bbt_" + test + "_" + std::to_string(getpid()) +
                                 "_" + std::to_string(socket) + ".nand";
        EXPECT_TRUE(Device(socket).DumpWrite(path));
        m_files.push_back(path);
        return path;
    }
    // The expected table page for these bad blocks: 11 for every block, 00 for the
    // bad ones, the signature in chunk 0, the version in chunk 1, each chunk's parity.
    static std::vector<u8> TablePage(const std::vector<u32>& bad, bool mirror)
    {
        std::vector<u8> page(2112, 0xFF);
        for (u32 b : bad)
            page[528 * (b / 2048) + (b % 2048) / 4] &= static_cast<u8>(~(3u << (2 * (b % 4))));
        const u8 main[4] = {'B', 'b', 't', '0'}, mir[4] = {'1', 't', 'b', 'B'};
        std::copy(mirror ? mir : main, (mirror ? mir : main) + 4, page.begin() + 514);
        page[1040] = 0x01;
        for (u32 j = 0; j < 4; ++j)
            Rs10Gf1024::Encode(page.data() + 528 * j, 512, page.data() + 528 * j + 518);
        return page;
    }
    static std::vector<u32> Listed(int socket) { return TableSchemeRecord::Get().lists[4 - socket]; }
    // A bad-block mark the job's device sees (spare word 0 of pages 0 and 1).
    void MarkBad(int socket, u32 block)
    {
        DeviceBytes(socket, block, 0, 2048, {0x00});
        DeviceBytes(socket, block, 1, 2048, {0x00});
    }

    std::vector<std::string> m_files;

private:
    int m_savedEntries = 0;
};

TEST_F(LinuxBbtJobTest, TablesWrittenOnTheProgrammerReadBackToTheirLists)
{
    BadBlocks(1, {0, 5, 2049});
    BadBlocks(2, {5});
    ASSERT_TRUE(Run().Passed());
    const std::vector<u32> bad[3] = {{0, 5, 2049}, {5}, {}};
    for (int socket = 1; socket <= 3; ++socket) {
        SCOPED_TRACE(socket);
        EXPECT_EQ(Listed(socket), bad[socket - 1]);
        ExpectPage(socket, kBlocks - 1, 0, TablePage(bad[socket - 1], false));
        ExpectPage(socket, kBlocks - 2, 0, TablePage(bad[socket - 1], true));
        ExpectPage(socket, kBlocks - 1, 1, std::vector<u8>(2112, 0xFF));
    }
    // the documented values for these entries
    const std::vector<u8> page = Device(1).PageGet(kBlocks - 1, 0);
    EXPECT_EQ(page[0], 0xFC);
    EXPECT_EQ(page[1], 0xF3);
    EXPECT_EQ(page[528], 0xF3);
    const std::vector<u8> fresh = {0x3F, 0x27, 0x56, 0xF5, 0x29, 0xD8, 0x61, 0xD9, 0x9D, 0x14};
    EXPECT_EQ(std::vector<u8>(page.begin() + 2 * 528 + 518, page.begin() + 2 * 528 + 528), fresh);
    // the image skips socket 1's bad blocks 0 and 5
    ExpectPage(1, 1, 0, ImagePage(0, 0));
    ExpectPage(1, 4, 3, ImagePage(3, 3));

    // A second job over these devices: the tables, not the marks, give the bad blocks. A
    // mark on block 7 that no table lists is not taken.
    const std::string dumps[3] = {DumpOf(1), DumpOf(2), DumpOf(3)};
    for (int socket = 1; socket <= 3; ++socket)
        Job().sockets[socket - 1].load = dumps[socket - 1];
    MarkBad(1, 7);
    const std::vector<SimJobOp> scanOnly = {SimJobOp::PowerUp, SimJobOp::PowerDown};
    ASSERT_TRUE(Run(scanOnly).Passed());
    EXPECT_EQ(Listed(1), (std::vector<u32>{0, 5, 2049}));
    EXPECT_EQ(Listed(2), std::vector<u32>{5});
    EXPECT_EQ(Listed(3), std::vector<u32>{});

    // A fresh device among programmed ones: every socket goes back to the mark scan.
    Job().sockets[2].load.clear();
    ASSERT_TRUE(Run(scanOnly).Passed());
    EXPECT_EQ(Listed(1), (std::vector<u32>{0, 5, 7, 2049}));
    EXPECT_EQ(Listed(2), std::vector<u32>{5});
    EXPECT_EQ(Listed(3), std::vector<u32>{});
}

} // namespace
