// The i.MX6 boot layout: as the i.MX28 one, with the i.MX6 DBBT forms and partition attributes.
#include "badblock/controller/ImxFcbDbbt.h"

namespace {

const ImxSchemeKind kKind = {"BBMgr_Skip_DBBT_MPF_BCH8_iMX6", "BBMgr_IMX28_BBT built on %s %s - FW Blk:%d FCB:%x DBBT:%x %x %d %d dbg:%d", "IMX28 dtor %x", IMX_DBBT_IMX6, true, false, false, 0};

} // namespace

class BBMgr_Skip_DBBT_MPF_BCH8_iMX6 : public ImxFcbDbbt
{
public:
    explicit BBMgr_Skip_DBBT_MPF_BCH8_iMX6(BB_SCHEME_CTOR_PARAMS) : ImxFcbDbbt(BB_SCHEME_CTOR_ARGS, kKind)
    {
        m_QmpFile = BB_FILE;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_DBBT_MPF_BCH8_iMX6>(params); }
};

BB_SCHEME_REGISTER(325, "Skip DBBT MPF BCH8 iMX6", "BBMgr_Skip_DBBT_MPF_BCH8_iMX6", BBMgr_Skip_DBBT_MPF_BCH8_iMX6::Construct)
