// Scheme 53: the Vardelle table page signed "NAND128MMODE4" with a one-byte count; an
// image that fits gets its table block after it.
#include "badblock/relocation/VardelleFrame.h"
#include "platform/Os.h"

namespace {

const VardelleConfig kMode4 = {"NAND128MMODE4", 1, 19, true};

} // namespace

class BBMgr_MODE4 : public VardelleFrame
{
public:
    explicit BBMgr_MODE4(BB_SCHEME_CTOR_PARAMS) : VardelleFrame(kMode4, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MODE4>(params); }
    ~BBMgr_MODE4() override { dbgprintf("BBMgr_MODE4: dtor\n"); }
};

BB_SCHEME_REGISTER(53, "Vardelle Mode4 style", "BBMgr_MODE4", BBMgr_MODE4::Construct)
