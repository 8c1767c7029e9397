// Scheme 98: the plain skip placement; pages 2 to 5, 126 and 127 of image block 0 stay
// erased.
#include "badblock/skip/BBSkipPageRule.h"
#include "platform/Os.h"

class BBMgr_Skip_MLC : public BBSkipFixedPages<2, 5>
{
public:
    using BBSkipFixedPages<2, 5>::BBSkipFixedPages;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Skip_MLC>(p); }
    ~BBMgr_Skip_MLC() override { dbgprintf("BBMgr_Skip_MLC: dtor\n"); }
};

BB_SCHEME_REGISTER(98, "Skip Bad Blocks for MLC", "BBMgr_Skip_MLC.cpp", BBMgr_Skip_MLC::Construct)
