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
    DATA_MODE_E mode;
    u8* slots[kMaxSockets] = {};
    BadBlockMgr::PageDataGet(block, page, mode, slots, info);
    data = slots[0];
}
