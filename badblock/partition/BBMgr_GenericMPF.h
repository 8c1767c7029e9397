// The QMP partition scheme with a stricter check of the partitions, a selection that keeps
// only their data blocks in any order, and a fixed two-word special mark on small pages.
#pragma once

#include "badblock/partition/QmpEngine.h"

class BBMgr_GenericMPF : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_GenericMPF(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    // Only on pages of at most 512 main words.
    bool HasSpecialBBmark() override;
    ~BBMgr_GenericMPF() override;
};
