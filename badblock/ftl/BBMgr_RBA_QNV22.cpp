// Scheme 280: the layout of scheme 275 moved up: tables on 3952 / 3953, reserved area
// from 3968.
#include "badblock/ftl/BBMgr_RBA_QNV25.h"
#include "platform/Os.h"

namespace {

const char* const kFile = "..\\BBMgr_RBA_QNV22";

} // namespace

class BBMgrRBAQNV22 : public BBMgrRBAQNV25
{
public:
    using BBMgrRBAQNV25::BBMgrRBAQNV25;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrRBAQNV22>(params); }
    ~BBMgrRBAQNV22() override { dbgprintf("BBMgrRBAQNV22: dtor\n"); }

    void Initialize() override { LayoutInitialize(3952, 3968, kFile); }
};

BB_SCHEME_REGISTER(280, "RBAQNV22", "BBMgr_RBA_QNV22", BBMgrRBAQNV22::Construct)
