#include "badblock/skip/BBSkipPageRule.h"

void BBSkipPageRule::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4],
                                 ImagePageInfo& info)
{
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SHARED;
    PageRule(block, page, data);
}

void BBSkipPageRule::PageDataGetRead(u32 block, u32 page, u8*& data, ImagePageInfo& info)
{
    BadBlockMgr::PageDataGetRead(block, page, data, info);
}

void BBSkipPageRule::NoData(u8* data[4])
{
    for (int s = 0; s < kMaxSockets; ++s)
        data[s] = nullptr;
}

bool BBMlcPageSkipped(u32 block, u32 page)
{
    return block == 0 && ((page >= 2 && page <= 5) || page == 126 || page == 127);
}

bool BBMlc2PageSkipped(u32 block, u32 page)
{
    return block == 0 && ((page >= 4 && page <= 9) || page == 126 || page == 127);
}
