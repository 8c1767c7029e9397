// The QMP partition skip over 256 partitions.
#pragma once

#include "badblock/partition/QmpEngine.h"

class BBMgr_Pranwick : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_Pranwick(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    ~BBMgr_Pranwick() override;

protected:
    // The partition frame over 256 partitions; false when it reported an error.
    bool PranwickFrame();
    QmpPartition m_Part256[kQmpPartitions256] = {}; // the scheme's table, as m_Parts
};
