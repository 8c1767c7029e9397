// Scheme 176: the plain skip placement; pages 4 to 9, 126 and 127 of image block 0 stay
// erased.
#include "badblock/skip/BBSkipPageRule.h"
#include "platform/Os.h"

class BBMgr_Skip_MLC4 : public BBSkipFixedPages<4, 9>
{
public:
    using BBSkipFixedPages<4, 9>::BBSkipFixedPages;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Skip_MLC4>(p); }
    ~BBMgr_Skip_MLC4() override { dbgprintf("BBMgr_Skip_MLC4: dtor\n"); }
};

BB_SCHEME_REGISTER(176, "Skip bad blocks MLC4", "BBMgr_Skip_MLC4.cpp", BBMgr_Skip_MLC4::Construct)
