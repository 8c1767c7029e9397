#include "badblock/BBMgr_Qualcomm.h"

#include "platform/Os.h"

BadBlockMgr* BBMgr_Qualcomm::Construct(BB_SCHEME_PARAMS* params)
{
    return ConstructScheme<BBMgr_Qualcomm>(params);
}

BBMgr_Qualcomm::~BBMgr_Qualcomm() { dbgprintf("BBMgr_Qualcomm: dtor\n"); }

void BBMgr_Qualcomm::NewImageDataNotify() {}

BB_SCHEME_REGISTER(6, "Qualcomm MSM6100 style", "BBMgr_Qualcomm.cpp", BBMgr_Qualcomm::Construct)
