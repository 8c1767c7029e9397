// The i.MX25 NFC table scheme: the partition frame with a main table and a mirror in
// page 0 of image blocks N - 1 and N - 2 on every socket, four blocks laid from the last
// partition's end downward, the other pages of the table blocks erased.
#include <cstring>

#include "badblock/SkipShared.h"
#include "badblock/controller/GmpfNfcFrame.h"
#include "framework/LM_Phapi.h"
#include "platform/Os.h"

class BBMgr_GMPF_NFC_IMX25_BBT : public GmpfNfcFrame
{
public:
    static constexpr u32 kTableBlocks = 4;

    explicit BBMgr_GMPF_NFC_IMX25_BBT(BB_SCHEME_CTOR_PARAMS) : GmpfNfcFrame(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = "Not enough blocks in part %d on DUT%d \n";
        m_GmpfLengthText = "Partition length exceeds part size.";
        m_GmpfMappedLines = false;
        m_GmpfReadsDebug = false;
        m_NfcTableSectors = 2;
        m_NfcVariant = NfcRs9::IMX25;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_GMPF_NFC_IMX25_BBT>(params);
    }

    u32 GetNumBlocksPreProg() override { return 0; }

    int GetPreProgBlock(u32 index, u32* block) override
    {
        if (index != 0 || m_dev_blocks == 0)
            return -1;
        BlockNumTranslate(m_dev_blocks - 1, block);
        dbgprintf("PreProgram (BB-table) Block # %d \n", static_cast<int>(m_dev_blocks - 1));
        return static_cast<int>(m_dev_blocks - 1);
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        if (m_dev_blocks < 2 || block + 2 < m_dev_blocks)
            return;
        if (page != 0) {
            // The other pages of the table blocks are written erased.
            std::memset(m_PageBuf[0], 0xFF, m_page_sz_bytes);
            for (int s = 0; s < kMaxSockets; ++s)
                data[s] = m_PageBuf[0];
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        // The second sector is coded only when its entries are in use.
        const u32 coded = m_dev_blocks / 4 > 512 ? 2 : 1;
        for (int s = 0; s < kMaxSockets; ++s) {
            if (!NfcBuildTable(s, block, block == m_dev_blocks - 1, coded, true)) {
                for (int k = 0; k < kMaxSockets; ++k)
                    data[k] = nullptr;
                return;
            }
            data[s] = m_PageBuf[s];
        }
        dbgprintf("Added BB-TABLE in image.bin %d %d %x %x\n", static_cast<int>(block), static_cast<int>(page),
                  data[0][kSigAt], data[0][kSigAt + 1]);
    }

protected:
    void GmpfBanner() override {}

    u32 GmpfDataPartitions() override { return m_MaxPartitions > 0 ? m_MaxPartitions - 1 : 0; }

    void GmpfSelectTables() override
    {
        if (m_MaxPartitions == 0)
            return;
        const QmpPartition& p = m_Part[m_MaxPartitions - 1];
        for (u32 k = 0; k < kTableBlocks && k <= p.m_PartEnd - p.m_PartStart; ++k)
            m_ProgApi_p->SectorSelSet(1, p.m_PartEnd - k, 1);
    }

    // "Bad Block Marker Offset" (preset 5 on 8-bit 512-word pages, else 0) and the preset
    // position; the offset must be a spare word of the list.
    bool GmpfMarks() override
    {
        if (m_BBMarkCodes)
            return true;
        if (!QmpBusWidthCheck())
            return false;
        const bool x16 = m_dev_word_size == 2;
        const u32 preset = !x16 && m_page_size == 512 ? 5 : 0;
        s32 v = static_cast<s32>(preset);
        m_ProgApi_p->SpecialFeatureGet("Bad Block Marker Offset", &v);
        const u32 at = x16 ? static_cast<u32>(v) / 2 : static_cast<u32>(v);
        const u32 words = m_SpareWords < 63 ? m_SpareWords : 63;
        if (v < 0 || at >= words) {
            QmpError(553, __LINE__, "Invalid setting for \"Bad Block Marker Offset\"");
            return false;
        }
        u16* codes = QmpMarkCodesAlloc(64);
        if (!codes)
            return false;
        codes[preset] = x16 ? 1 : 3;
        codes[at] = x16 ? 1 : 3;
        return true;
    }

    void GmpfPlaceTables(int s) override
    {
        if (m_MaxPartitions == 0)
            return;
        const u32 n = m_MaxPartitions - 1;
        const QmpPartition& p = m_Part[n];
        if (GmpfLayDown(s, kTableBlocks, kTableBlocks)) {
            for (u32 k = 0; k < kTableBlocks; ++k) {
                const u32 t = p.m_PartEnd - k;
                if (m_BlockMap[s][t] != t)
                    dbgprintf("Mapped socket: %d  BB/PP-table %d blocks to: %d \n", 4 - s, static_cast<int>(t),
                              static_cast<int>(m_BlockMap[s][t]));
            }
            return;
        }
        BBEventLogf("Too many bad (%d) blocks in part %d on DUT%d", static_cast<int>(p.m_PartBadCount[s]),
                    static_cast<int>(n), 4 - s);
        m_ProgApi_p->SocketFail(kBadBlockFailOp, static_cast<u8>(1u << s), p.m_PartBadCount[s], 0x4444);
    }

    void GmpfOwnMarked(int s, u32 own, int index, u32) override
    {
        dbgprintf("BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.\n", 4 - s,
                  static_cast<int>(own), index);
        for (int list = 0; list < 2; ++list)
            m_ProgApi_p->SectorSelSet(list, m_dev_blocks - 1, 1);
        m_ProgApi_p->SectorSelCommit();
    }

    void GmpfScanLine(int) override {}
    void GmpfFoundLine(int s, u32 own, int index) override
    {
        dbgprintf("BB-Signature found in device: %d  block: %d  index: %d\n", 4 - s, static_cast<int>(own), index);
    }
    void NfcEntryLine(int s, u32 table, u32 block, u32 at, u8 value) override
    {
        dbgprintf("skt: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x\n", 4 - s,
                  static_cast<unsigned>(m_dev_blocks - table), static_cast<int>(block), at, value, block % 4);
    }
    void NfcCodeLine(u32, u32, const u8*) override {}
};

BB_SCHEME_REGISTER(252, "Generic MPF NFC IMX25 BBT", "BBMgr_GMPF_NFC_IMX25_BBT", BBMgr_GMPF_NFC_IMX25_BBT::Construct)
