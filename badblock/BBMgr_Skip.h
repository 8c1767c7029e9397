// Scheme that skips each socket's bad blocks: image block b goes to the socket's good
// block number b, counting from block 0.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_Skip : public BadBlockMgr
{
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    ~BBMgr_Skip() override;
    // The skip rule counted from block `start`; error 40 when a socket's result reaches
    // the device end, for every socket.
    virtual void BlockNumTranslate(u32 block, u32 out[4], u32 start);
};
