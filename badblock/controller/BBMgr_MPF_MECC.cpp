// The generic table scheme in the two-sector NFC layout: entries of blocks 0..2047 in
// sector 0 and 2048..4095 in sector 1, each sector's NfcRs9 code (i.MX25 form) in its
// spare bytes 7..15, the main table block programmed first, and the tables read back
// from devices programmed before.
#include "badblock/controller/GmpfEccFrame.h"
#include "badblock/controller/GmpfNfcFrame.h"

class BBMgr_MPF_MECC : public GmpfEccTables<GmpfNfcFrame>
{
public:
    explicit BBMgr_MPF_MECC(BB_SCHEME_CTOR_PARAMS) : GmpfEccTables<GmpfNfcFrame>(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_EccClass = "BBMgr_MPF_MECC";
        m_EccTime = "23:55:57";
        m_EccPostsAlways = false;
        m_NfcTableSectors = 2;
        m_NfcVariant = NfcRs9::IMX25;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MPF_MECC>(params); }

protected:
    bool EccTablePage(int s, u32 block, bool main) override { return NfcBuildTable(s, block, main, 2, true); }

    // The table's own block stays in erase and program.
    void GmpfOwnMarked(int s, u32 own, int index, u32) override
    {
        if (m_AlgDebug != 0)
            BBEventLogf("BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.", 4 - s,
                        static_cast<int>(own), index);
        for (int list = 0; list < 2; ++list)
            m_ProgApi_p->SectorSelSet(list, m_dev_blocks - 1, 1);
        m_ProgApi_p->SectorSelCommit();
    }

    void GmpfScanLine(int index) override
    {
        if ((m_AlgDebug != 0 && index == 0) || (m_AlgDebug > 2 && index < 10))
            BBEventLogf("BBMgr_MPF_MECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X", index,
                        static_cast<unsigned>(m_dev_blocks - 4 + static_cast<u32>(index)),
                        static_cast<unsigned>(m_page_size));
    }
    void GmpfReadLine(int s, const u8* page, int index) override
    {
        if (m_AlgDebug > 1)
            BBEventLogf("BBMgr_MPF_MECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x", s,
                        static_cast<unsigned>(m_dev_blocks - 4 + static_cast<u32>(index)), index,
                        static_cast<unsigned>(m_page_size), static_cast<unsigned>(ActiveDUTMaskGet()), s,
                        page[kSigAt], page[kSigAt + 1]);
    }
    void GmpfFoundLine(int s, u32 own, int index) override
    {
        if (m_AlgDebug != 0)
            BBEventLogf("BB-Signature found in device: %d  block: %d  index: %d", 4 - s, static_cast<int>(own),
                        index);
    }
    void NfcEntryLine(int s, u32 table, u32 block, u32 at, u8 value) override
    {
        EccEntryLine(s, table, block, at, value);
    }
    void NfcSanityLine(u32, const u8* c) override
    {
        if (m_AlgDebug != 0)
            BBEventLogf("ecc-SanityChk %X %X %X %X %X %X %X %X %X", c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7],
                        c[8]);
    }
    void NfcCodeLine(u32, u32 sector, const u8* c) override
    {
        if (m_AlgDebug > (sector == 0 ? 1 : 0))
            BBEventLogf("ecc-tbl%uCheck %X %X %X %X %X %X %X %X %X", static_cast<unsigned>(sector), c[0], c[1], c[2],
                        c[3], c[4], c[5], c[6], c[7], c[8]);
    }
};

BB_SCHEME_REGISTER(234, "MPF MECC", "BBMgr_MPF_MECC", BBMgr_MPF_MECC::Construct)
