// The generic table scheme for BCH24/45 controllers, which add their own code: signature
// in spare bytes 11..14, version in 15.
#include "badblock/controller/GmpfEccFrame.h"

namespace {
const GmpfEccLayout kLayout = {"BBMgr_GMPF_BCH24_45_ECC_BBT", "23:56:26", 2048, 64, 2059, GMPF_ECC_NONE, 0,
                                true};
} // namespace

class BBMgr_GMPF_BCH24_45_ECC_BBT : public GmpfEccBbt
{
public:
    explicit BBMgr_GMPF_BCH24_45_ECC_BBT(BB_SCHEME_CTOR_PARAMS) : GmpfEccBbt(BB_SCHEME_CTOR_ARGS, kLayout)
    {
        m_QmpFile = BB_FILE;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_GMPF_BCH24_45_ECC_BBT>(params);
    }
};

BB_SCHEME_REGISTER(304, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_BCH24_45_ECC_BBT", BBMgr_GMPF_BCH24_45_ECC_BBT::Construct)
