// Scheme 233: the relocation table on devices with on-chip ECC, whose first blocks carry
// the scheme's own code instead.
#include "badblock/relocation/BBMgr_Monahans.h"

class BBMgr_Monahans_InternalECC_V2 : public BBMgr_Monahans
{
public:
    explicit BBMgr_Monahans_InternalECC_V2(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_Monahans(BB_SCHEME_CTOR_ARGS, "BBMgr_Monahans_InternalECC_V2")
    {
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_Monahans_InternalECC_V2>(params);
    }

    void Initialize() override
    {
        s32 value = 1;
        m_OmapEccBlockCnt = 1;
        if (m_ProgApi_p->SpecialFeatureGet("OMAP ECC Block Cnt", &value))
            m_OmapEccBlockCnt = value;
        BBMgr_Monahans::Initialize();
    }
    int QueryExpOnChipECCState(int block) override { return block < m_OmapEccBlockCnt ? 0 : 15; }

    s32 m_OmapEccBlockCnt = 1;

protected:
    void SpareCodeStore(u8* page) override
    {
        if (m_OmapEccBlockCnt > 0)
            BBMgr_Monahans::SpareCodeStore(page);
        else
            SpareFillFF(page);
    }
};

BB_SCHEME_REGISTER(233, "Monahans with InternalECC V2", "BBMgr_Monahans_InternalECC_V2",
                   BBMgr_Monahans_InternalECC_V2::Construct)
