// The generic multi-partition scheme with a boot-loader bad-block table in page 0 of the
// last two device blocks (main "Bbt0" in N - 1, mirror "1tbB" in N - 2, never moved; their
// other pages erased): four 528-byte chunks of 512 table bytes and 16 spare bytes, the
// spare bytes 7..15 of each the NFC Reed-Solomon code of its 512 data and 7 spare bytes.
// The initial scan takes a block as bad where page-0 bytes 512, 517 and 2048 all differ
// from 0xFF.
#include <cstring>

#include "badblock/BBTableScan.h"
#include "badblock/LinuxBbt.h"
#include "badblock/NfcRs9.h"
#include "badblock/SkipShared.h"
#include "badblock/partition/BBMgr_GenericMPF.h"
#include "framework/LM_Phapi.h"
#include "platform/Os.h"

namespace {
constexpr u32 kMain = 2048;
constexpr u32 kSpare = 64;
constexpr u32 kChunks = kMain / 512;
constexpr u32 kGather = 519; // 512 data and spare bytes 0..6
constexpr u32 kMarkWords[3] = {512, 517, 2048};
constexpr u16 kDontCare = 0x00FF;
const char kNoMemory[] = "Not Enough Available memory.";
} // namespace

class BBMgr_MPF_Uboot : public BBMgr_GenericMPF
{
public:
    explicit BBMgr_MPF_Uboot(BB_SCHEME_CTOR_PARAMS) : BBMgr_GenericMPF(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MPF_Uboot>(params); }

    ~BBMgr_MPF_Uboot() override
    {
        for (u8*& p : m_TablePage)
            Free(p);
        Free(m_BlankPage);
        m_Scan.Free(*this);
        dbgprintf("BBMgr_MPF_Uboot: dtor\n");
    }

    void Initialize() override
    {
        BBMgr_GenericMPF::Initialize();
        if (!m_BBMarkCodes)
            return; // the partitions were refused
        if (m_mainarea_sz_bytes != kMain || m_spare_sz_bytes != kSpare) {
            QmpError(553, __LINE__, "Not supported NAND GEOMETRY ");
            return;
        }
        if (m_mainarea_sz_bytes < m_dev_blocks / 4) {
            QmpError(553, __LINE__, "Bad block manager does not support creating tables larger than 1 page.");
            return;
        }
        for (u8*& p : m_TablePage)
            if (!Alloc(p))
                return;
        if (!Alloc(m_BlankPage))
            return;
        std::memset(m_BlankPage, 0xFF, m_page_sz_bytes);
        if (!m_Scan.Alloc(*this, __LINE__, m_QmpFile, false, kNoMemory))
            return;
        for (u32 b = m_dev_blocks - 2; b < m_dev_blocks; ++b) {
            m_ProgApi_p->SectorSelSet(1, b, 1);
            m_ProgApi_p->SectorSelCommit();
        }
    }

    void BlockNumTranslate(u32 block, u32 out[4]) override
    {
        if (block + 2 < m_dev_blocks || block >= m_dev_blocks) {
            BBMgr_GenericMPF::BlockNumTranslate(block, out);
            return;
        }
        for (int s = 0; s < kMaxSockets; ++s)
            out[s] = block;
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        if (block + 2 < m_dev_blocks || block >= m_dev_blocks || !m_BlankPage) {
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
            return;
        }
        if (page != 0) {
            GetBlankPage(mode, data);
            return;
        }
        GetBBTable(m_dev_blocks - block, mode, data);
        for (int s = 0; s < kMaxSockets; ++s)
            InsertECCInPage(data[s]);
    }

    bool BadBlocksReadNotify() override
    {
        const bool failed = BBMgr_GenericMPF::BadBlocksReadNotify();
        if (!failed && m_dev_blocks >= 2) {
            // No data block may land on the table blocks.
            const u32 table[2] = {m_dev_blocks - 1, m_dev_blocks - 2};
            const u32* tables[4] = {table, table, table, table};
            BBPlacementCheck(*this, m_BlockMap, m_dev_blocks - 2, tables, 2);
        }
        for (int s = 0; s < kMaxSockets; ++s) {
            const BB_LIST_ENTRY* list = m_BadList_p[s];
            for (u32 i = 0; list && i < m_NumListed[s] && i <= m_blk_bad_max; ++i) {
                const u32 b = list[i].block;
                if (b + 4 < m_dev_blocks || b >= m_dev_blocks)
                    continue;
                BBEventLogf("Device failed due to bad block in table area: skt:%d blkNum:%d", s,
                            static_cast<int>(b));
                m_ProgApi_p->SocketFail(static_cast<DEV_OP_E>(7), static_cast<u8>(1u << s), 0, 0);
                break;
            }
        }
        return failed;
    }

    int BB_QueryStyle() override { return 1; }
    int BB_MarkGetNumPages(int) override { return 1; }
    int BB_InitialHandleBBMark() override { return m_Scan.Start(); }

    int BB_MarkQueryPage(int index, int, int& page, u16* expected, u16* mask) override
    {
        page = index;
        // The NAND algorithm's arrays hold one word per main and spare bus word.
        for (u32 c = 0; c < m_PageWords; ++c) {
            expected[c] = kDontCare;
            mask[c] = kDontCare;
        }
        for (u32 w : kMarkWords)
            if (w < m_PageWords)
                mask[w] = 0;
        return 1;
    }

    u16 BB_MarkAnalyzePageResult(int, int block, u16* result) override
    {
        u16 bad = 0x0F;
        for (u32 w : kMarkWords)
            if (w < m_PageWords)
                bad = static_cast<u16>(bad & result[w]);
        for (int s = 0; s < kMaxSockets; ++s)
            if (bad & (1u << s) && block >= 0)
                m_Scan.Mark(static_cast<u32>(block), s);
        return 0;
    }

    bool BB_GetBadBlockInfo(u8* map) override
    {
        if (!map || !m_Scan.Map())
            return false;
        std::memcpy(map, m_Scan.Map(), m_dev_blocks);
        return true;
    }

    // ---- table pages ----

    void GetBlankPage(DATA_MODE_E& mode, u8* data[4])
    {
        mode = DATA_MODE_SHARED;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = m_BlankPage;
    }

    void GetBBTable(u32 type, DATA_MODE_E& mode, u8* data[4])
    {
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s) {
            u32 listed = m_NumListed[s];
            if (listed > m_blk_bad_max + 1)
                listed = m_blk_bad_max + 1;
            GenerateBBTable(type, m_TablePage[s], m_BadList_p[s], listed);
            data[s] = m_TablePage[s];
        }
    }

    // The page in linear order (main area, then spare): signature, version, FF FF, 00 at
    // spare bytes 0..7 (type 1 main, 2 mirror), then the entries of the listed blocks.
    void GenerateBBTable(u32 type, u8* buffer, const BB_LIST_ENTRY* list, u32 count)
    {
        std::memset(buffer, 0xFF, m_page_sz_bytes);
        u8* spare = buffer + m_mainarea_sz_bytes;
        if (type == 1 || type == 2) {
            std::memcpy(spare, type == 1 ? kLinuxBbtMainSig : kLinuxBbtMirrorSig, 4);
            spare[4] = kLinuxBbtVersion;
            spare[7] = 0x00;
        }
        for (u32 i = 0; list && i < count; ++i)
            if (list[i].block < m_dev_blocks)
                LinuxBbtClearPair(buffer, m_mainarea_sz_bytes, list[i].block, LINUX_BBT_LINEAR);
    }

    void InsertECCInPage(u8* page)
    {
        if (!page)
            return;
        u8 sub[kGather];
        for (u32 i = 0; i < kChunks; ++i) {
            PopulateSubPageBuffer(i, page, sub);
            u8 code[NfcRs9::kCodeBytes];
            NfcRs9::Encode(sub, code, NfcRs9::IMX25);
            CopyECCToPageBuffer(i, page, code);
        }
        RearrangePageBuffer(page);
    }

    void PopulateSubPageBuffer(u32 chunk, const u8* page, u8* sub)
    {
        std::memcpy(sub, page + 512 * chunk, 512);
        std::memcpy(sub + 512, page + kMain + 16 * chunk, 7);
    }

    void CopyECCToPageBuffer(u32 chunk, u8* page, const u8* code)
    {
        std::memcpy(page + kMain + 16 * chunk + 7, code, NfcRs9::kCodeBytes);
    }

    // Linear 2048 + 64 into four chunks of 512 main and 16 spare bytes.
    void RearrangePageBuffer(u8* page)
    {
        u8 linear[kMain + kSpare];
        std::memcpy(linear, page, sizeof linear);
        for (u32 i = 0; i < kChunks; ++i) {
            std::memcpy(page + 528 * i, linear + 512 * i, 512);
            std::memcpy(page + 528 * i + 512, linear + kMain + 16 * i, 16);
        }
    }

private:
    bool Alloc(u8*& p)
    {
        if (!p)
            p = static_cast<u8*>(m_ProgApi_p->MemAlloc(m_page_sz_bytes));
        if (p)
            return true;
        QmpError(553, __LINE__, kNoMemory);
        return false;
    }
    void Free(u8*& p)
    {
        if (p)
            m_ProgApi_p->MemFree(p);
        p = nullptr;
    }

    u8* m_BlankPage = nullptr;
    u8* m_TablePage[4] = {};
    BBTableScan m_Scan;
};

BB_SCHEME_REGISTER(184, "Multiple Partition Uboot", "BBMgr_MPF_Uboot", BBMgr_MPF_Uboot::Construct)
