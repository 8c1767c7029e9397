// The i.MX27 NFC table scheme: the partition frame with a main table and a mirror in the
// last four device blocks, outside every partition, both built afresh per socket.
#include <cstring>

#include "badblock/LinuxBbt.h"
#include "badblock/SkipShared.h"
#include "badblock/controller/GmpfFrame.h"
#include "framework/LM_Phapi.h"

class BBMgr_GMPF_NFC_IMX27_BBT : public GmpfFrame
{
public:
    explicit BBMgr_GMPF_NFC_IMX27_BBT(BB_SCHEME_CTOR_PARAMS) : GmpfFrame(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_GmpfBuilt = "BBMgr_GMPF_NFC_IMX27_BBT was built on %s %s";
        m_GmpfTables = 2;
        m_GmpfMappedLines = false;
        m_GmpfLastHoldsTable = false;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_GMPF_NFC_IMX27_BBT>(params);
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        if (m_dev_blocks < 2 || block + 2 < m_dev_blocks)
            return;
        data[0] = nullptr;
        if (page != 0)
            return;
        mode = DATA_MODE_PER_SOCKET;
        const bool main = block == m_dev_blocks - 1;
        for (int s = 0; s < kMaxSockets; ++s) {
            std::memset(m_PageBuf[s], 0xFF, m_page_sz_bytes);
            GmpfBuildTable(s, main ? kLinuxBbtMainSig : kLinuxBbtMirrorSig);
            data[s] = m_PageBuf[s];
        }
    }

protected:
    bool GmpfCheckTables() override
    {
        if (m_MaxPartitions > 0 && m_Part[m_MaxPartitions - 1].m_PartEnd > m_dev_blocks - 5) {
            QmpError(553, __LINE__, "There are no enough blocks for BBTs.");
            return false;
        }
        return true;
    }

    void GmpfPlaceTables(int s) override
    {
        u32* map = m_BlockMap[s];
        u32 found[2] = {};
        u32 k = 0;
        for (u32 j = m_dev_blocks - 1; j > m_dev_blocks - 5 && j < m_dev_blocks && k < 2; --j)
            if (!BBIsListed(*this, s, j))
                found[k++] = j;
        if (k == 2) {
            map[m_dev_blocks - 1] = found[0];
            map[m_dev_blocks - 2] = found[1];
            BBEventLogf("SKT:%d BBT[0] mapped %d --> %d, BBT[1] mapped %d --> %d\n", 4 - s,
                        static_cast<int>(m_dev_blocks - 1), static_cast<int>(found[0]),
                        static_cast<int>(m_dev_blocks - 2), static_cast<int>(found[1]));
            return;
        }
        if (k == 1)
            map[m_dev_blocks - 1] = found[0];
        BBEventLogf("Too many bad (%d) blocks in BBTs reserved blocks on DUT%d", static_cast<int>(4 - k), 4 - s);
        m_ProgApi_p->SocketFail(kBadBlockFailOp, static_cast<u8>(1u << s), 4 - k, 0x5555);
    }

    bool GmpfAccept(int s, const u8* page) override
    {
        const u32 at = SigOffset();
        const int sig = LinuxBbtSignatureAt(page, m_page_sz_bytes, at);
        if (page[at + 4] != kLinuxBbtVersion || page[at + 5] != 0xFF)
            return false;
        return sig == 1 || (sig == 2 && !m_Scan.IsFound(s));
    }

    int GmpfScanGoesOn() override
    {
        const u16 active = ActiveDUTMaskGet();
        for (int s = 0; s < kMaxSockets; ++s)
            if ((active & (1u << s)) && !m_Scan.IsFound(s))
                return 1;
        return 0;
    }
};

BB_SCHEME_REGISTER(270, "Generic MPF IMX27 BBT", "BBMgr_GMPF_NFC_IMX27_BBT",
                   BBMgr_GMPF_NFC_IMX27_BBT::Construct)
