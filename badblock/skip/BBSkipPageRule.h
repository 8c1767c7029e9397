// The MLC page-skip schemes: the plain skip placement, and a page supply that leaves the
// pages a scheme names without data, so that those pages stay erased on every socket.
// Reads get the image page itself.
#pragma once

#include "badblock/SkipShared.h"

class BBSkipPageRule : public BBSkipFromZero
{
public:
    using BBSkipFromZero::BBSkipFromZero;

    // The base page supply with one buffer for all sockets; then the scheme's rule.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4],
                     ImagePageInfo& info) override;
    // Reads and verifies get the image page, the skipped pages too.
    void PageDataGetRead(u32 block, u32 page, u8*& data, ImagePageInfo& info) override;

protected:
    // Clears data[0..3] of a page that no socket is to program.
    virtual void PageRule(u32 block, u32 page, u8* data[4]) = 0;
};

// The fixed page set: pages First to Last, 126 and 127 of image block 0 get no data.
template <u32 First, u32 Last>
class BBSkipFixedPages : public BBSkipPageRule
{
public:
    using BBSkipPageRule::BBSkipPageRule;

protected:
    void PageRule(u32 block, u32 page, u8* data[4]) override
    {
        if (block != 0 || !((page >= First && page <= Last) || page == 126 || page == 127))
            return;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = nullptr;
    }
};
