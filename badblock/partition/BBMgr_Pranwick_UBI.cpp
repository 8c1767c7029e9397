// Scheme 276: the 256-partition skip with a UBI area from "MTD1 Start block" on: its
// partitions may lose their last logical blocks to bad blocks without failing the socket,
// and a logical block without a good block inside its partition goes to no socket.
#include "badblock/partition/BBMgr_Pranwick.h"
#include "platform/Os.h"

class BBMgr_Pranwick_UBI : public BBMgr_Pranwick
{
public:
    explicit BBMgr_Pranwick_UBI(BB_SCHEME_CTOR_PARAMS) : BBMgr_Pranwick(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_Pranwick_UBI>(params);
    }

    void Initialize() override
    {
        if (!PranwickFrame())
            return;
        for (u32 i = m_PartCount; i-- > 0;) {
            const QmpPartition& p = m_Parts[i];
            if (p.Used() && i > 0 && i + 1 < m_PartCount)
                dbgprintf("PassCCCCC\n");
            if ((!p.Used() && i > 0 && m_Parts[i - 1].Used()) || (p.Used() && i + 1 < m_PartCount))
                dbgprintf("m_dwPad[%d]=%x\n", static_cast<int>(i), static_cast<unsigned>(p.m_GapBlocks));
        }
        if (!QmpPageSizeCheck() || !QmpMarkCodesStandard(m_spare_sz_bytes))
            return;
        // Without "MTD1 Start block" there is no UBI area.
        static const char* const kNames[4] = {"MTD1 Start block", "MTD2 Start block",
                                              "MTD3 Start block", "MTD4 Start block"};
        u32* const starts[4] = {&m_MTD1_StartBLK, &m_MTD2_StartBLK, &m_MTD3_StartBLK, &m_MTD4_StartBLK};
        for (int k = 0; k < 4; ++k) {
            s32 v = 0;
            if (m_ProgApi_p->SpecialFeatureGet(kNames[k], &v)) {
                *starts[k] = static_cast<u32>(v);
                dbgprintf("m_MTD%d_StartBLK=%x\n", k + 1, static_cast<unsigned>(v));
            }
        }
    }
    bool BadBlocksReadNotify() override
    {
        const bool failed = BadBlockMgr::BadBlocksReadNotify();
        if (failed)
            QmpClearMaps();
        else
            QmpMapByRules(m_Parts, m_PartCount, false);
        return failed;
    }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        if (block >= NumBlocksProgGet() || page >= m_PagesPerBlock) {
            ErrorRaise(40, __LINE__, BB_FILE, nullptr);
            return;
        }
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        QmpNullUnmapped(block, mode, data);
    }
    ~BBMgr_Pranwick_UBI() override { dbgprintf("BBMgr_Pranwick_UBI: dtor\n"); }

protected:
    // No entry past a partition's end; partitions of the UBI area never fail a socket.
    QmpPartRule QmpRuleOf(u32 index) override
    {
        const bool ubi = m_Parts[index].m_PartStart >= m_MTD1_StartBLK;
        return QmpPartRule{QMP_MAP_SKIP_WITHIN, ubi ? QMP_SHORT_NONE : QMP_SHORT_RESERVE, m_QmpShortage, 0};
    }

private:
    u32 m_MTD1_StartBLK = kQmpUnused;
    u32 m_MTD2_StartBLK = kQmpUnused;
    u32 m_MTD3_StartBLK = kQmpUnused;
    u32 m_MTD4_StartBLK = kQmpUnused;
};

BB_SCHEME_REGISTER(276, "BBM_Pranwick_UBI", "BBMgr_Pranwick_UBI.cpp", BBMgr_Pranwick_UBI::Construct)
