#include "badblock/partition/BBMgr_Pranwick.h"

#include "platform/Os.h"

BBMgr_Pranwick::BBMgr_Pranwick(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS)
{
    m_QmpFile = BB_FILE;
    m_QmpShortage = kQmpShortSkt;
    m_Parts = m_Part256;
    m_PartCount = kQmpPartitions256;
}

BadBlockMgr* BBMgr_Pranwick::Construct(BB_SCHEME_PARAMS* params)
{
    return ConstructScheme<BBMgr_Pranwick>(params);
}

BBMgr_Pranwick::~BBMgr_Pranwick() { dbgprintf("BBMgr_Pranwick: dtor\n"); }

bool BBMgr_Pranwick::PranwickFrame()
{
    return QmpInitGapFrame(kQmpFixedForm, true);
}

void BBMgr_Pranwick::Initialize()
{
    // One code per spare byte on every page size.
    if (PranwickFrame())
        QmpMarkCodesStandard(m_spare_sz_bytes);
}

BB_SCHEME_REGISTER(265, "BBM_Pranwick", "BBMgr_Pranwick.cpp", BBMgr_Pranwick::Construct)
