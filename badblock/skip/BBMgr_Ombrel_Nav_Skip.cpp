// Scheme 23: the plain skip placement from block 0 with one page buffer for all sockets.
#include "badblock/SkipShared.h"
#include "platform/Os.h"

class BBMgr_Ombrel_Nav_Skip : public BBSkipFromZero
{
public:
    using BBSkipFromZero::BBSkipFromZero;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p)
    {
        return ConstructScheme<BBMgr_Ombrel_Nav_Skip>(p);
    }
    ~BBMgr_Ombrel_Nav_Skip() override { dbgprintf("BBMgr_Ombrel_Nav_Skip: dtor\n"); }
};

BB_SCHEME_REGISTER(23, "Ombrel Navigation Skip", "BBMgr_Ombrel_Nav_Skip.cpp",
                   BBMgr_Ombrel_Nav_Skip::Construct)
