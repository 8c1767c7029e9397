// Fixture of the power-up, scan and power-down tests: the NAND fixture with host socket
// numbering, a scheme whose scan answers and bad-block lists a test sets, and helpers for
// the devices' spare bytes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "badblock/BBMgr_Skip.h"
#include "nand_fixture.h"

// A skip scheme that records what the algorithm hands it and answers the scan questions
// as the test sets them.
class ScanTestScheme : public BBMgr_Skip
{
public:
    using BBMgr_Skip::BBMgr_Skip;

    struct Report {
        u16 mask;
        u32 block;
        bool operator==(const Report& o) const { return mask == o.mask && block == o.block; }
    };

    int ReportBadBlock(u16 mask, u32 block) override
    {
        reports.push_back(Report{mask, block});
        return BBMgr_Skip::ReportBadBlock(mask, block);
    }
    int GetBlocksToMarkBad(int* count, u32** blocks, u8*, int* pages) override
    {
        for (int s = 0; s < 4; ++s) {
            count[s] = static_cast<int>(markLists[s].size());
            blocks[s] = markLists[s].empty() ? nullptr : markLists[s].data();
        }
        *pages = 2;
        return markResult;
    }
    void CleanUpGetBlocksToMarkBad(int*, u32**) override { ++cleanUps; }
    bool HasSpecialBBmark() override { return hasSpecial; }
    u16* GetSpecialBBmark() override { return special.empty() ? nullptr : special.data(); }

    int BB_QueryStyle() override { return style; }
    int BB_InitialHandleBBMark() override
    {
        ++initialHandles;
        map.assign(m_dev_blocks, 0);
        return 1;
    }
    int BB_MarkGetNumPages(int block) override { return markPages ? markPages(block) : 0; }
    int BB_MarkQueryPage(int index, int block, int& page, u16* compare, u16* mask) override
    {
        return markQuery ? markQuery(index, block, page, compare, mask) : 0;
    }
    u16 BB_MarkAnalyzePageResult(int index, int block, u16* result) override
    {
        return markAnalyze ? markAnalyze(index, block, result) : 0xFF00;
    }
    int BB_TableGetNumPages() override { return tablePages; }
    int BB_TableQueryPage(int index, int& block, int& page) override
    {
        return tableQuery ? tableQuery(index, block, page) : 0;
    }
    int BB_TableAnalyzeResult(int index, u16** data) override
    {
        return tableAnalyze ? tableAnalyze(index, data) : 0;
    }
    bool BB_GetBadBlockInfo(u8* out) override
    {
        if (!giveMap || map.size() != m_dev_blocks)
            return false;
        for (u32 b = 0; b < m_dev_blocks; ++b)
            out[b] = map[b];
        return true;
    }

    std::vector<Report> reports;
    int markResult = 2;
    std::vector<u32> markLists[4]; // by socket index
    int cleanUps = 0;
    bool hasSpecial = false;
    std::vector<u16> special;
    int style = 0;
    int initialHandles = 0;
    std::vector<u8> map; // the scheme's own per-block socket map
    bool giveMap = true;
    std::function<int(int)> markPages;
    std::function<int(int, int, int&, u16*, u16*)> markQuery;
    std::function<u16(int, int, u16*)> markAnalyze;
    int tablePages = 0;
    std::function<int(int, int&, int&)> tableQuery;
    std::function<int(int, u16**)> tableAnalyze;
};

class NandPowerTest : public NandTest
{
protected:
    explicit NandPowerTest(const NandSimOptions& o = NandSimOptions()) : NandTest(o) {}

    // Device of host socket 1-4, and its bit in socket masks.
    SimNandDevice& Dev(int socket) { return m_prog.Device(socket); }
    static u8 Bit(int socket) { return static_cast<u8>(1u << (4 - socket)); }

    int PowerUp()
    {
        return Host().Call([&] {
            m_alg->PowerUp();
            return 0;
        });
    }
    int PowerDown()
    {
        return Host().Call([&] {
            m_alg->PowerDown();
            return 0;
        });
    }

    // Replaces the job's scheme (after Init) by a ScanTestScheme over the same geometry;
    // the mark style follows the scheme's.
    ScanTestScheme* UseScheme(int style = 0)
    {
        ScanTestScheme* scheme = nullptr;
        Host().Call([&] {
            m_alg->m_bb_mgr_p->DeleteObj();
            m_alg->m_bb_mgr_p = nullptr;
            BB_SCHEME_PARAMS p{};
            p.dev_blocks = m_alg->m_DevBlocks;
            p.image_blocks = m_alg->m_BlocksToProgram;
            p.pages_per_block = m_alg->m_PagesPerBlock;
            p.max_bad_blocks = m_alg->m_BlkBadMax;
            p.main_words = m_alg->m_MainWords;
            p.spare_words = m_alg->m_SpareWords;
            p.prog_api = m_prog.Api();
            p.bus_width = m_alg->m_DataWidth;
            scheme = static_cast<ScanTestScheme*>(BadBlockMgr::ConstructScheme<ScanTestScheme>(&p));
            scheme->Initialize();
            m_alg->m_bb_mgr_p = scheme;
            return 0;
        });
        scheme->style = style;
        m_alg->m_BBMarkStyle = static_cast<u32>(style);
        return scheme;
    }

    u8 Primary(u32 block) const { return m_alg->m_PrimaryBadBlockInfo_p[block]; }
    // Blocks with a nonzero primary entry, with the entry.
    std::vector<std::pair<u32, u8>> PrimaryBad() const
    {
        std::vector<std::pair<u32, u8>> out;
        for (u32 b = 0; b < m_alg->m_DevBlocks; ++b)
            if (Primary(b))
                out.emplace_back(b, Primary(b));
        return out;
    }

    // One byte of a page as stored (the page counts as programmed from then on).
    void ByteSet(int socket, u32 block, u32 page, u32 offset, u8 value)
    {
        std::vector<u8> data = Dev(socket).PageGet(block, page);
        data.at(offset) = value;
        Dev(socket).PageSet(block, page, data.data());
    }
    void SpareByteSet(int socket, u32 block, u32 page, u32 spareByte, u8 value)
    {
        ByteSet(socket, block, page, Dev(socket).MainBytes() + spareByte, value);
    }

    // The host received exactly one socket failure record, this one.
    void ExpectOnlyFailure(DEV_OP_E op, u8 mask, u32 address, u32 value)
    {
        ASSERT_EQ(Host().SocketFailures().size(), 1u);
        const SimSocketFailure& f = Host().SocketFailures()[0];
        EXPECT_EQ(f.op, op);
        EXPECT_EQ(f.mask, mask);
        EXPECT_EQ(f.address, address);
        EXPECT_EQ(f.value, value);
    }
};
