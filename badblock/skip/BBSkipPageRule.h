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
    // The base page supply.
    void PageDataGetRead(u32 block, u32 page, u8*& data, ImagePageInfo& info) override;

protected:
    // Clears data[0..3] of a page that no socket is to program.
    virtual void PageRule(u32 block, u32 page, u8* data[4]) = 0;
    static void NoData(u8* data[4]);
};

// Pages 2, 3, 4, 5, 126 and 127 of image block 0.
bool BBMlcPageSkipped(u32 block, u32 page);
// Pages 4 to 9, 126 and 127 of image block 0.
bool BBMlc2PageSkipped(u32 block, u32 page);
