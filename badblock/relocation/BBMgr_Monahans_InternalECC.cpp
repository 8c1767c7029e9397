// Scheme 230: the relocation table on devices whose on-chip ECC covers every block; the
// table page's spare keeps the on-chip code's bytes erased.
#include "badblock/relocation/BBMgr_Monahans.h"

class BBMgr_Monahans_InternalECC : public BBMgr_Monahans
{
public:
    explicit BBMgr_Monahans_InternalECC(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_Monahans(BB_SCHEME_CTOR_ARGS, "BBMgr_Monahans_InternalECC")
    {
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_Monahans_InternalECC>(params);
    }

    int QueryExpOnChipECCState(int) override { return 15; }

protected:
    void SpareCodeStore(u8* page) override { SpareFillFF(page); }
};

BB_SCHEME_REGISTER(230, "Monahans with InternalECC", "BBMgr_Monahans_InternalECC",
                   BBMgr_Monahans_InternalECC::Construct)
