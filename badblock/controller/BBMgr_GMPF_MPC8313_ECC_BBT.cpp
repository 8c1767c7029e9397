// The generic table scheme for MPC8313 controllers on 512 + 16-byte pages: code in spare
// bytes 6..8, signature in 11..14, version in 15.
#include "badblock/controller/GmpfEccFrame.h"

namespace {
const GmpfEccLayout kLayout = {"BBMgr_GMPF_MPC8313_ECC_BBT", "23:56:19", 512, 16, 523, GMPF_ECC_MPC8313, 518, false};
} // namespace

class BBMgr_GMPF_MPC8313_ECC_BBT : public GmpfEccBbt
{
public:
    explicit BBMgr_GMPF_MPC8313_ECC_BBT(BB_SCHEME_CTOR_PARAMS) : GmpfEccBbt(BB_SCHEME_CTOR_ARGS, kLayout)
    {
        m_QmpFile = BB_FILE;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_GMPF_MPC8313_ECC_BBT>(params);
    }
};

BB_SCHEME_REGISTER(291, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_MPC8313_ECC_BBT", BBMgr_GMPF_MPC8313_ECC_BBT::Construct)
