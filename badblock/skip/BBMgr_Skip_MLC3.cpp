// Scheme 139: the plain skip placement; while programming, a page whose image bytes are
// all 0xFF is left erased.
#include "badblock/skip/BBSkipPageRule.h"
#include "platform/Os.h"

class BBMgr_Skip_MLC3 : public BBSkipPageRule
{
public:
    using BBSkipPageRule::BBSkipPageRule;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Skip_MLC3>(p); }
    ~BBMgr_Skip_MLC3() override { dbgprintf("BBMgr_Skip_MLC3: dtor\n"); }

protected:
    void PageRule(u32 block, u32 page, u8* data[4]) override
    {
        BBBlankPageSkip(*this, block, page, data);
    }
};

BB_SCHEME_REGISTER(139, "Skip bad blocks MLC3", "BBMgr_Skip_MLC3.cpp", BBMgr_Skip_MLC3::Construct)
