// Scheme 138: the plain skip placement; pages 4 to 9, 126 and 127 of image block 0 stay
// erased.
#include "badblock/skip/BBSkipPageRule.h"
#include "platform/Os.h"

class BBMgr_Skip_MLC2 : public BBSkipFixedPages<4, 9>
{
public:
    using BBSkipFixedPages<4, 9>::BBSkipFixedPages;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Skip_MLC2>(p); }
    ~BBMgr_Skip_MLC2() override { dbgprintf("BBMgr_Skip_MLC2: dtor\n"); }
};

BB_SCHEME_REGISTER(138, "Skip bad blocks MLC2", "BBMgr_Skip_MLC2.cpp", BBMgr_Skip_MLC2::Construct)
