// End-to-end fixture of the main-array operations: the job harness over a small device,
// and a scheme of the tests' own (the skip rule, plus the answers a test sets: per-socket
// page buffers, sockets without a page, "no block" translations, pre-programmed blocks,
// blocks to mark bad, bad-block filling, a blank check the scheme disturbs, BBM erase and
// page and block budgets). The scheme is in the registry only for the length of one test.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "badblock/BBMgr_Skip.h"
#include "job_fixture.h"

// What the test scheme answers; reset before each test.
struct NandTestSchemeSetup {
    static constexpr u32 kNumber = 60001;
    static constexpr u32 kNoBlock = 0xFFFFFFFFu;

    // Per-socket buffers (mode 1): socket index s gets the image page with its main bytes
    // XOR (s + 1); a socket of `absent` gets none.
    bool perSocket = false;
    u32 absent = 0;
    // Image block -> sockets (index mask) whose device block is "no block".
    std::map<u32, u32> noBlock;
    // Blocks programmed before the image; a block at or past `ownPagesFrom` gets the
    // scheme's own page 0 (TablePage) over the window's 0xFF.
    std::vector<u32> preProg;
    u32 ownPagesFrom = kNoBlock;
    bool disturbBlankCheck = false;
    // Device blocks to mark bad per socket index, the pages to write and the mark page.
    std::vector<u32> markBad[4];
    int markPages = 0;
    std::vector<u8> markPage;
    bool fillZeros = false;
    bool eraseBeforeFill = false;
    bool bbmErase = false;
    std::map<u32, u32> pageBudget; // image block -> ErrorBitsAllowedPerPage
    std::map<u32, u32> blockBudget; // image block -> TotallyErrorBitsAllowedInBlock

    static NandTestSchemeSetup& Get()
    {
        static NandTestSchemeSetup setup;
        return setup;
    }
    // Page 0 of a pre-programmed block of the scheme's own.
    static std::vector<u8> TablePage(u32 pageBytes, u32 block)
    {
        std::vector<u8> page(pageBytes, 0xFF);
        for (u32 i = 0; i < pageBytes / 2; ++i)
            page[i] = static_cast<u8>(0xA0 + block + i);
        return page;
    }
};

class NandTestScheme : public BBMgr_Skip
{
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<NandTestScheme>(p); }
    static bool Query(BB_SUPPORT_QUERY_E what, void** out)
    {
        static const BB_SCHEME_RECORD record = {"Test scheme", "..\\nand_job_scheme.h",
                                                NandTestSchemeSetup::kNumber, Construct};
        return QueryRecord(record, what, out);
    }
    static NandTestSchemeSetup& S() { return NandTestSchemeSetup::Get(); }

    void BlockNumTranslate(u32 block, u32 out[4]) override
    {
        BBMgr_Skip::BlockNumTranslate(block, out);
        auto it = S().noBlock.find(block);
        if (it != S().noBlock.end())
            for (int s = 0; s < 4; ++s)
                if (it->second & (1u << s))
                    out[s] = NandTestSchemeSetup::kNoBlock;
    }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block >= S().ownPagesFrom && page == 0) {
            m_own = NandTestSchemeSetup::TablePage(m_page_sz_bytes, block);
            for (int s = 0; s < 4; ++s)
                data[s] = m_own.data();
        }
        if (!S().perSocket)
            return;
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < 4; ++s) {
            m_buf[s].assign(data[0], data[0] + m_page_sz_bytes);
            for (u32 i = 0; i < m_mainarea_sz_bytes; ++i)
                m_buf[s][i] ^= static_cast<u8>(s + 1);
        }
        for (int s = 0; s < 4; ++s)
            data[s] = (S().absent & (1u << s)) ? nullptr : m_buf[s].data();
    }
    int GetBlocksToMarkBad(int* count, u32** blocks, u8* page, int* pages) override
    {
        bool any = false;
        for (int s = 0; s < 4; ++s) {
            count[s] = static_cast<int>(S().markBad[s].size());
            blocks[s] = S().markBad[s].empty() ? nullptr : S().markBad[s].data();
            any = any || count[s] > 0;
        }
        if (!any)
            return 2;
        std::copy(S().markPage.begin(), S().markPage.end(), page);
        *pages = S().markPages;
        return 0;
    }
    bool FillBadBlocksWithZeros() override { return S().fillZeros; }
    bool EraseBadBlockBeforeFillWithZeros() override { return S().eraseBeforeFill; }
    u32 GetNumBlocksPreProg() override { return static_cast<u32>(S().preProg.size()); }
    int GetPreProgBlock(u32 index, u32* out) override
    {
        const u32 block = S().preProg.at(index);
        BlockNumTranslate(block, out);
        return static_cast<int>(block);
    }
    bool BBMDisturbBlankCheck() override { return S().disturbBlankCheck; }
    bool NeedBBMStyleErase() override { return S().bbmErase; }
    u32 ErrorBitsAllowedPerPage(int block) override
    {
        auto it = S().pageBudget.find(static_cast<u32>(block));
        return it == S().pageBudget.end() ? 0xFFFFFFFFu : it->second;
    }
    u32 TotallyErrorBitsAllowedInBlock(int block) override
    {
        auto it = S().blockBudget.find(static_cast<u32>(block));
        return it == S().blockBudget.end() ? BBMgr_Skip::TotallyErrorBitsAllowedInBlock(block)
                                           : it->second;
    }

private:
    std::vector<u8> m_buf[4];
    std::vector<u8> m_own;
};

// Factory-bad blocks of host sockets 1-4 in the jobs that give each socket its own.
inline const std::vector<u32> kFourSocketBad[4] = {{}, {1, 3}, {2}, {4, 5}};

class NandJobTest : public JobTest
{
protected:
    static constexpr u32 kBlocks = 32;
    static constexpr u32 kPages = 8;
    static constexpr u32 kMainWords = 512;
    static constexpr u32 kSpareWords = 16;

    void SetUp() override
    {
        JobTest::SetUp();
        NandTestSchemeSetup::Get() = NandTestSchemeSetup();
        m_savedEntries = BadBlockMgr::iNumBBQEntries;
        ASSERT_GT(BadBlockMgr::AddBBScheme(NandTestScheme::Query), 0);
        UseDevice(JobDevice::Make(kBlocks, kPages, kMainWords, kSpareWords));
    }
    void TearDown() override
    {
        JobTest::TearDown();
        BadBlockMgr::BBQ_Ptrs[BadBlockMgr::iNumBBQEntries - 1] = nullptr;
        BadBlockMgr::iNumBBQEntries = m_savedEntries;
    }

    NandTestSchemeSetup& SchemeSetup() { return NandTestSchemeSetup::Get(); }
    void FourSockets()
    {
        for (int socket = 1; socket <= 4; ++socket)
            BadBlocks(socket, kFourSocketBad[socket - 1]);
    }
    static bool IsBad(int socket, u32 block)
    {
        const std::vector<u32>& bad = kFourSocketBad[socket - 1];
        return std::find(bad.begin(), bad.end(), block) != bad.end();
    }
    // Operations of this kind ('P', 'E', 'R') on a block (and page) of a socket's device.
    u32 OpsOf(int socket, char kind, u32 block, u32 page = NandTestSchemeSetup::kNoBlock)
    {
        u32 n = 0;
        for (const SimNandOp& op : Device(socket).OpLog())
            n += op.kind == kind && op.block == block &&
                 (page == NandTestSchemeSetup::kNoBlock || op.page == page);
        return n;
    }
    // Runs `step` (on the devices, say) just before the job's operation `op` starts.
    void BeforeOp(SimJobOp op, std::function<void()> step)
    {
        Job().progress = [op, step](const SimJobProgress& p) {
            if (p.op == op && p.windows == 0)
                step();
        };
    }
    // True when the job made an error report with this code and message.
    bool ReportedWith(u32 code, const std::string& message) const
    {
        for (const SimJobError& e : LastJobResult().errors)
            if (e.report.code == code && e.report.message == message)
                return true;
        return false;
    }
    void TestScheme() { Scheme(NandTestSchemeSetup::kNumber); }

    // Device blocks of socket `socket` that hold image blocks 0 .. n - 1 by the skip rule.
    std::vector<int> SkipLayout(const std::vector<u32>& bad, u32 imageBlocks) const
    {
        std::vector<int> layout(kBlocks, kErased);
        u32 next = 0;
        for (u32 d = 0; d < kBlocks; ++d) {
            bool isBad = false;
            for (u32 b : bad)
                isBad = isBad || b == d;
            if (isBad)
                layout[d] = kBad;
            else if (next < imageBlocks)
                layout[d] = static_cast<int>(next++);
        }
        return layout;
    }

    // The failure records of the job with this operation code.
    std::vector<SimSocketFailure> Failures(DEV_OP_E op) const
    {
        std::vector<SimSocketFailure> out;
        for (const SimJobFailure& f : LastJobResult().failures)
            if (f.failure.op == op)
                out.push_back(f.failure);
        return out;
    }
    const SimJobResult& LastJobResult() const { return m_lastResult ? *m_lastResult : m_empty; }
    const SimJobResult& RunJob(std::vector<SimJobOp> ops = SimJobDefaultOps())
    {
        m_lastResult = &Run(std::move(ops));
        return *m_lastResult;
    }
    // The result of the job's operation `op` (the first of its kind).
    static int OpResult(const SimJobResult& r, SimJobOp op)
    {
        for (const SimJobOpResult& o : r.ops)
            if (o.op == op)
                return o.result;
        return SimHost::kUnwound;
    }

private:
    int m_savedEntries = 0;
    const SimJobResult* m_lastResult = nullptr;
    SimJobResult m_empty;
};
