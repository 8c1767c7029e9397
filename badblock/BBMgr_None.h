// Scheme without bad-block handling: image block b goes to physical block b.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_None : public BadBlockMgr
{
public:
    explicit BBMgr_None(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_None() override;
};
