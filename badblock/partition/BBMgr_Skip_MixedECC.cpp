// Scheme 259: the QMP partition skip with the device's on-chip ECC enabled from the start
// of partition 2 on; the mark list is built but the scan checks the plain mark.
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

class BBMgr_Skip_MixedECC : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_Skip_MixedECC(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortSkt;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_Skip_MixedECC>(params);
    }

    void Initialize() override
    {
        if (QmpInitGapFrame(kQmpFixedForm, true))
            QmpMarkCodesStandard(m_spare_sz_bytes);
    }
    bool HasSpecialBBmark() override { return false; }
    u16* GetSpecialBBmark() override { return nullptr; }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        mode = DATA_MODE_SHARED;
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }
    // Sockets whose on-chip ECC is on for the block: all from partition 2's start on.
    int QueryExpOnChipECCState(int block) override
    {
        const QmpPartition& p2 = m_Part[1];
        return p2.Used() && static_cast<u32>(block) >= p2.m_PartStart ? 0x0F : 0;
    }
    ~BBMgr_Skip_MixedECC() override { dbgprintf("BBMgr_Skip_MixedECC: dtor\n"); }
};

BB_SCHEME_REGISTER(259, "Skip with mixed ECC", "BBMgr_Skip_MixedECC.cpp", BBMgr_Skip_MixedECC::Construct)
