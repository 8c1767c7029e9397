// The plain multi-partition scheme: up to 16 partitions given by block numbers, a
// whole-device image laid partition by partition, each socket skipping its own bad blocks
// inside each partition; blocks outside the partitions' data leave the host's selection.
#pragma once

#include "badblock/partition/QmpEngine.h"

class BBMgr_QualcommMPF : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_QualcommMPF(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    ~BBMgr_QualcommMPF() override;
};
