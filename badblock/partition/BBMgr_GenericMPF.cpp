#include "badblock/partition/BBMgr_GenericMPF.h"

#include <cstdio>

#include "framework/BuildDate.h"
#include "platform/Os.h"

BBMgr_GenericMPF::BBMgr_GenericMPF(BB_SCHEME_CTOR_PARAMS)
    : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS)
{
    m_QmpFile = BB_FILE;
    m_QmpShortage = kQmpShortDut;
}

BadBlockMgr* BBMgr_GenericMPF::Construct(BB_SCHEME_PARAMS* params)
{
    return ConstructScheme<BBMgr_GenericMPF>(params);
}

BBMgr_GenericMPF::~BBMgr_GenericMPF() { dbgprintf("BBMgr_GenericMPF: dtor\n"); }

bool BBMgr_GenericMPF::HasSpecialBBmark() { return m_page_size <= 512; }

void BBMgr_GenericMPF::Initialize()
{
    BadBlockMgr::Initialize();
    char line[kReportLineMax + 1];
    std::snprintf(line, sizeof line, "Generic Multiple Partition was built on %s %s", LM_BUILD_DATE,
                  LM_BUILD_TIME);
    m_ProgApi_p->EventLogPost(line);
    if (!QmpReadPartitions(m_Part, kQmpPartitions, kQmpFixedForm))
        return;

    // Every used partition's data inside the device; then no two share a block.
    for (u32 i = 0; i < kQmpPartitions; ++i) {
        const QmpPartition& p = m_Part[i];
        if (!p.Used())
            continue;
        if (static_cast<s32>(p.m_PartStart) < 0 || p.m_PartStart >= m_dev_blocks) {
            QmpError(553, __LINE__, "Partition Start Address is invalid value.");
            return;
        }
        const s64 data_end = static_cast<s64>(static_cast<s32>(p.m_PartStart)) +
                             static_cast<s32>(p.m_PartLength);
        if (data_end < 0 || static_cast<u64>(p.m_PartStart) + p.m_PartLength > m_dev_blocks) {
            QmpError(553, __LINE__, "Partition Length is invalid value.");
            return;
        }
    }
    if (!QmpCheckPartitions(m_Part, kQmpPartitions, kQmpFixedForm, kQmpChecksAnyOrder))
        return;

    QmpSelectData(m_Part, kQmpPartitions, 0, true);
    if (!QmpAllocMaps())
        return;
    QmpMarkCodesFixed(kQmpMarksSpare0And5);
}

BB_SCHEME_REGISTER(116, "Generic Multiple Partition", "BBMgr_GenericMPF.cpp",
                   BBMgr_GenericMPF::Construct)
