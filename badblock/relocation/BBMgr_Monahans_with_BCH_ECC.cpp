// Scheme 248: the relocation table with the boot-ROM BCH parity in its spare.
#include "badblock/relocation/BBMgr_Monahans.h"

class BBMgr_Monahans_with_BCH_ECC : public BBMgr_Monahans
{
public:
    explicit BBMgr_Monahans_with_BCH_ECC(BB_SCHEME_CTOR_PARAMS) : BBMgr_Monahans(BB_SCHEME_CTOR_ARGS, "BBMgr_Monahans")
    {
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_Monahans_with_BCH_ECC>(params);
    }

protected:
    bool ReadOptions() override { return BootRomPageCheck() && BBMgr_Monahans::ReadOptions(); }
    void SpareCodeStore(u8* page) override { BootRomParityStore(page, true); }
};

BB_SCHEME_REGISTER(248, "Monahans with BCH ECC", "BBMgr_Monahans_with_BCH_ECC", BBMgr_Monahans_with_BCH_ECC::Construct)
