// The generic table scheme for Xilinx controllers: signature in spare bytes 8..11, the
// codes of the four 512-byte chunks in spare bytes 52..63.
#include "badblock/controller/GmpfEccFrame.h"

namespace {
const GmpfEccLayout kLayout = {"BBMgr_GMPF_Xilinx_ECC_BBT", "23:56:19", 2048, 64, 2056, GMPF_ECC_XILINX, 2100, false};
} // namespace

class BBMgr_GMPF_Xilinx_ECC_BBT : public GmpfEccBbt
{
public:
    explicit BBMgr_GMPF_Xilinx_ECC_BBT(BB_SCHEME_CTOR_PARAMS) : GmpfEccBbt(BB_SCHEME_CTOR_ARGS, kLayout)
    {
        m_QmpFile = BB_FILE;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_GMPF_Xilinx_ECC_BBT>(params);
    }
};

BB_SCHEME_REGISTER(289, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_Xilinx_ECC_BBT", BBMgr_GMPF_Xilinx_ECC_BBT::Construct)
