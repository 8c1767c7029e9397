#include "badblock/partition/BBMgr_QualcommMPF.h"

#include "platform/Os.h"

BBMgr_QualcommMPF::BBMgr_QualcommMPF(BB_SCHEME_CTOR_PARAMS)
    : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS)
{
    m_QmpFile = BB_FILE;
    m_QmpShortage = kQmpShortSkt;
}

BadBlockMgr* BBMgr_QualcommMPF::Construct(BB_SCHEME_PARAMS* params)
{
    return ConstructScheme<BBMgr_QualcommMPF>(params);
}

BBMgr_QualcommMPF::~BBMgr_QualcommMPF() { dbgprintf("BBMgr_QualcommMPF: dtor\n"); }

void BBMgr_QualcommMPF::Initialize()
{
    if (QmpInitGapFrame(kQmpFixedForm, true) && QmpPageSizeCheck())
        QmpMarkCodesStandard(m_spare_sz_bytes);
}

BB_SCHEME_REGISTER(26, "Qualcomm Multiple Partition style", "BBMgr_QualcommMPF.cpp",
                   BBMgr_QualcommMPF::Construct)
