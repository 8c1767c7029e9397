// The i.MX28 boot layout: DBBT pages 0 and 4 of the blocks after the FCBs, IMX28 header form.
#include "badblock/controller/ImxFcbDbbt.h"

namespace {

const ImxSchemeKind kKind = {"BBMgr_GMPF_NFC_IMX28_BBT", "BBMgr_IMX28_BBT built on %s %s - FW Blk:%d FCB:%x DBBT:%x %x %d %d dbg:%d", "IMX28 dtor %x", IMX_DBBT_IMX28, false, false, false, 1};

} // namespace

class BBMgr_GMPF_NFC_IMX28_BBT : public ImxFcbDbbt
{
public:
    explicit BBMgr_GMPF_NFC_IMX28_BBT(BB_SCHEME_CTOR_PARAMS) : ImxFcbDbbt(BB_SCHEME_CTOR_ARGS, kKind)
    {
        m_QmpFile = BB_FILE;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_GMPF_NFC_IMX28_BBT>(params); }
};

BB_SCHEME_REGISTER(281, "Generic MPF NFC IMX28 BBT", "BBMgr_GMPF_NFC_IMX28_BBT", BBMgr_GMPF_NFC_IMX28_BBT::Construct)
