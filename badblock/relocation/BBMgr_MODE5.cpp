// Scheme 72: the Vardelle table page signed "NAND002GMODE5" with a two-byte count; an
// image that fits gives its last block's place to the table.
#include "badblock/relocation/VardelleFrame.h"
#include "platform/Os.h"

namespace {

const VardelleConfig kMode5 = {"NAND002GMODE5", 2, 20, false};

} // namespace

class BBMgr_MODE5 : public VardelleFrame
{
public:
    explicit BBMgr_MODE5(BB_SCHEME_CTOR_PARAMS) : VardelleFrame(kMode5, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MODE5>(params); }
    ~BBMgr_MODE5() override { dbgprintf("BBMgr_MODE5: dtor\n"); }
};

BB_SCHEME_REGISTER(72, "Vardelle Mode5 style", "BBMgr_MODE5", BBMgr_MODE5::Construct)
