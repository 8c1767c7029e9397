// The skip scheme as the common base of the multi-partition family.
#pragma once

#include "badblock/BBMgr_Skip.h"

class BBMgr_Qualcomm : public BBMgr_Skip
{
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void NewImageDataNotify() override;
    ~BBMgr_Qualcomm() override;
};
