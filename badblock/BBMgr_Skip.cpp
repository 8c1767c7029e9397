#include "badblock/BBMgr_Skip.h"

#include "platform/Os.h"

BadBlockMgr* BBMgr_Skip::Construct(BB_SCHEME_PARAMS* params)
{
    return ConstructScheme<BBMgr_Skip>(params);
}

BBMgr_Skip::~BBMgr_Skip() { dbgprintf("BBMgr_Skip: dtor\n"); }

u32 BBMgr_Skip::NumBlocksProgGet()
{
    const u32 usable = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < usable ? m_img_blocks : usable;
}

u32 BBMgr_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip::BlockNumTranslate(u32 block, u32 out[4]) { BlockNumTranslate(block, out, 0); }

void BBMgr_Skip::BlockNumTranslate(u32 block, u32 out[4], u32 start)
{
    SkipTranslate(block, out, start, 0xF);
}

BB_SCHEME_REGISTER(1, "Skip Bad Blocks", "BBMgr_Skip.cpp", BBMgr_Skip::Construct)
