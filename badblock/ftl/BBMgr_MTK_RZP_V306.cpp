// Scheme 185: the MediaTek RZP layout with a B-Image partition kind; the extended header
// is built as its pages are supplied.
#include "badblock/ftl/MtkRzpFrame.h"

class BBMgr_MTK_RZP_V306 : public MtkRzpFrame
{
public:
    explicit BBMgr_MTK_RZP_V306(BB_SCHEME_CTOR_PARAMS) : MtkRzpFrame(BB_SCHEME_CTOR_ARGS, BB_FILE, true) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MTK_RZP_V306>(params); }
};

BB_SCHEME_REGISTER(185, "MTK RZP/QK2/VM5 Style V306", "BBMgr_MTK_RZP_V306.cpp", BBMgr_MTK_RZP_V306::Construct)
