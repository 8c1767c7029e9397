#include "badblock/BBMgr_None.h"

#include "badblock/SkipShared.h"
#include "platform/Os.h"

BBMgr_None::BBMgr_None(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS)
{
    BBMarkerOffsetOption(*this, 48, __LINE__, BB_FILE);
}

BadBlockMgr* BBMgr_None::Construct(BB_SCHEME_PARAMS* params)
{
    return ConstructScheme<BBMgr_None>(params);
}

BBMgr_None::~BBMgr_None() { dbgprintf("BBMgr_None: dtor\n"); }

void BBMgr_None::BlockNumTranslate(u32 block, u32 out[4])
{
    for (int s = 0; s < kMaxSockets; ++s)
        out[s] = block;
}

u32 BBMgr_None::NumBlocksProgGet() { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }

u32 BBMgr_None::NumBlocksReadGet() { return m_img_blocks; }

bool BBMgr_None::BadBlocksReadNotify() { return false; }

BB_SCHEME_REGISTER(0, "None", "BBMgr_None.cpp", BBMgr_None::Construct)
