// The i.MX6 boot layout with the DBBT at pages S and S + 4 of every boot block, FCBs checked in each.
#include "badblock/SkipShared.h"
#include "badblock/controller/ImxFcbDbbt.h"

namespace {

const ImxSchemeKind kKind = {"BBMgr_GMPF_NFC_IMX6_BBT", "BBMgr_IMX6/iMX28_BBT built on %s %s - FW Blk:%d FCB:%x DBBT:%x %x %d %d dbg:%d", "IMX6 dtor %x", IMX_DBBT_IMX28, false, true, true, 1};

} // namespace

class BBMgr_GMPF_NFC_IMX6_BBT : public ImxFcbDbbt
{
public:
    explicit BBMgr_GMPF_NFC_IMX6_BBT(BB_SCHEME_CTOR_PARAMS) : ImxFcbDbbt(BB_SCHEME_CTOR_ARGS, kKind)
    {
        m_QmpFile = BB_FILE;
        BBEventLogf("GMPF_NFC_IMX6_BBT: ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_GMPF_NFC_IMX6_BBT>(params); }
};

BB_SCHEME_REGISTER(326, "Generic MPF NFC IMX6 BBT", "BBMgr_GMPF_NFC_IMX6_BBT", BBMgr_GMPF_NFC_IMX6_BBT::Construct)
