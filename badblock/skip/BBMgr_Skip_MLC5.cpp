// Scheme 186: the plain skip placement; pages 4 to 9, 126 and 127 of image block 0 stay
// erased.
#include "badblock/skip/BBSkipPageRule.h"
#include "platform/Os.h"

class BBMgr_Skip_MLC5 : public BBSkipFixedPages<4, 9>
{
public:
    using BBSkipFixedPages<4, 9>::BBSkipFixedPages;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Skip_MLC5>(p); }
    ~BBMgr_Skip_MLC5() override { dbgprintf("BBMgr_Skip_MLC5: dtor\n"); }
};

BB_SCHEME_REGISTER(186, "Skip bad blocks MLC5", "BBMgr_Skip_MLC5.cpp", BBMgr_Skip_MLC5::Construct)
