// Scheme 178: the MediaTek RZP layout with the FOTA page set.
#include "badblock/ftl/MtkRzpFrame.h"
#include "platform/Os.h"

class BBMgr_MTK_RZP : public MtkRzpFrame
{
public:
    explicit BBMgr_MTK_RZP(BB_SCHEME_CTOR_PARAMS) : MtkRzpFrame(BB_SCHEME_CTOR_ARGS, BB_FILE, false)
    {
        dbgprintf("BBMgr_MTK_RZP: ctor\n");
    }
    ~BBMgr_MTK_RZP() override { dbgprintf("BBMgr_MTK_RZP: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MTK_RZP>(params); }
};

BB_SCHEME_REGISTER(178, "MTK RZP/QK2/VM5 Style", "BBMgr_MTK_RZP.cpp", BBMgr_MTK_RZP::Construct)
