// Scheme 286: the relocation table, refusing devices whose block 4015 is bad.
#include "badblock/SkipShared.h"
#include "badblock/relocation/BBMgr_Monahans.h"

class BBMgr_Reserve_BBT : public BBMgr_Monahans
{
public:
    explicit BBMgr_Reserve_BBT(BB_SCHEME_CTOR_PARAMS) : BBMgr_Monahans(BB_SCHEME_CTOR_ARGS, "BBMgr_Monahans_AtmelECC")
    {
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Reserve_BBT>(params); }

    static constexpr u32 kRefusedBlock = 4015;

protected:
    bool SocketChecks() override
    {
        bool accepted = false;
        for (int s = 0; s < kMaxSockets; ++s)
            if (BBIsListed(*this, s, kRefusedBlock))
                accepted = BBSocketFailf(*this, s, "Block 4015 is bad on Skt%d \n",
                                         static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1))) ||
                           accepted;
        return accepted;
    }
};

BB_SCHEME_REGISTER(286, "BBM_Reserve_BBT", "BBMgr_Reserve_BBT", BBMgr_Reserve_BBT::Construct)
