// The i.MX35 NFC table scheme: the partition frame with a main table and a mirror in
// page 0 of image blocks N - 1 and N - 2, laid from the last partition's end downward,
// every sector coded; "BBT Enabled" lays image data there instead.
#include "badblock/SkipShared.h"
#include "badblock/controller/GmpfNfcFrame.h"
#include "framework/LM_Phapi.h"

class BBMgr_GMPF_NFC_IMX35_BBT : public GmpfNfcFrame
{
public:
    explicit BBMgr_GMPF_NFC_IMX35_BBT(BB_SCHEME_CTOR_PARAMS) : GmpfNfcFrame(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_GmpfPreProgLine = "PreProgram (BB-table) Block # %d ";
        m_GmpfNotUsedLines = true;
        m_GmpfDebugFloor = 1;
        m_AlgDebug = 1;
        m_NfcTableSectors = 4;
        m_NfcVariant = NfcRs9::IMX35;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_GMPF_NFC_IMX35_BBT>(params);
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        if (page != 0 || m_dev_blocks < 2 || block + 2 < m_dev_blocks || m_Switch != 0)
            return;
        mode = DATA_MODE_PER_SOCKET;
        const u16 active = ActiveDUTMaskGet();
        const bool swap = m_dev_word_size == 2 && m_ProgApi_p->JobOptionGet(8) == 0;
        for (int s = 0; s < kMaxSockets; ++s) {
            if (!(active & (1u << s)))
                continue;
            if (!NfcBuildTable(s, block, block == m_dev_blocks - 1, kSectors, false)) {
                for (int k = 0; k < kMaxSockets; ++k)
                    data[k] = nullptr;
                return;
            }
            if (swap)
                SwapEndianBuff(m_PageBuf[s], m_page_sz_bytes);
            data[s] = m_PageBuf[s];
        }
        if (data[0])
            BBEventLogf("Added BB-TABLE in image.bin %d %d %x %x", static_cast<int>(block), static_cast<int>(page),
                        data[0][kSigAt], data[0][kSigAt + 1]);
    }

protected:
    void GmpfBanner() override
    {
        s32 v = 0;
        // Missing: tables built; above 1 taken as 1.
        m_Switch = m_ProgApi_p->SpecialFeatureGet("BBT Enabled", &v) && v != 0 ? 1 : 0;
        v = 1;
        m_ProgApi_p->SpecialFeatureGet("Debug Messages in Eventlog", &v);
        m_AlgDebug = v < 1 ? 1 : v;
        m_GmpfLastHoldsTable = m_Switch == 0;
        BBEventLogf("BBMgr_GMPF_NFC_BBT_ECC was built on %s %s    Bbt-P?:%d dbg:%d", "Apr 05 2017", "23:55:40",
                    static_cast<int>(m_Switch), static_cast<int>(m_AlgDebug));
    }

    u32 GmpfDataPartitions() override
    {
        return m_Switch == 0 && m_MaxPartitions > 0 ? m_MaxPartitions - 1 : m_MaxPartitions;
    }

    // The last partition's data from its end downward, its length of blocks.
    void GmpfSelectTables() override
    {
        if (m_Switch != 0 || m_MaxPartitions == 0)
            return;
        const QmpPartition& p = m_Part[m_MaxPartitions - 1];
        for (u32 k = 0; k < p.m_PartLength && k <= p.m_PartEnd - p.m_PartStart; ++k)
            m_ProgApi_p->SectorSelSet(1, p.m_PartEnd - k, 1);
    }

    void GmpfPlaceTables(int s) override
    {
        if (m_Switch == 0 && m_MaxPartitions > 0)
            GmpfLayDown(s, m_Part[m_MaxPartitions - 1].m_PartLength, ~0u);
    }

    void GmpfOwnMarked(int s, u32 own, int index, u32 ofs) override
    {
        BBEventLogf("BBmark found: s:%d b:%d i:%d ofst:%x, Disabling Erase & Program for BBTABLE block.", 4 - s,
                    static_cast<int>(own), index, ofs);
        for (int list = 0; list < 2; ++list)
            m_ProgApi_p->SectorSelSet(list, m_dev_blocks - 1, 0);
        m_ProgApi_p->SectorSelCommit();
    }

    void GmpfScanLine(int index) override
    {
        if ((m_AlgDebug >= 1 && index == 0) || (m_AlgDebug > 2 && index < 10))
            BBEventLogf("GMPF_NFC_BBT_ECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X", index,
                        static_cast<unsigned>(m_dev_blocks - 4 + static_cast<u32>(index)),
                        static_cast<unsigned>(m_page_size));
    }
    void GmpfReadLine(int s, const u8* page, int index) override
    {
        if (m_AlgDebug > 1)
            BBEventLogf("GMPF_NFC_BBT_ECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x", s,
                        static_cast<unsigned>(m_dev_blocks - 4 + static_cast<u32>(index)), index,
                        static_cast<unsigned>(m_page_size), static_cast<unsigned>(ActiveDUTMaskGet()), s,
                        page[kSigAt], page[kSigAt + 1]);
    }
    void GmpfFoundLine(int s, u32 own, int index) override
    {
        BBEventLogf("BB-Signature found in device: %d  block: %d  index: %d", 4 - s, static_cast<int>(own), index);
    }
    void NfcEntryLine(int s, u32 table, u32 block, u32 at, u8 value) override
    {
        if (m_AlgDebug > 1)
            BBEventLogf("Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x", 4 - s,
                        static_cast<unsigned>(m_dev_blocks - table), static_cast<int>(block), at, value,
                        block % 4);
    }
    void NfcCodeLine(u32 block, u32 sector, const u8* c) override
    {
        // Sector 0 at level 1, sector 1 at 2, the others at 3.
        const s32 need = sector < 2 ? static_cast<s32>(sector) + 1 : 3;
        if (m_AlgDebug >= need)
            BBEventLogf("ecc-tbl%uCheck blk:%d  %X %X %X %X %X %X %X %X %X", static_cast<unsigned>(sector),
                        static_cast<int>(block), c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]);
    }

private:
    u32 m_Switch = 0; // "BBT Enabled": 0 tables built
};

BB_SCHEME_REGISTER(220, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_NFC_IMX35_BBT", BBMgr_GMPF_NFC_IMX35_BBT::Construct)
