// The second form of the QMP multi-partition scheme: the partition count comes from the
// job, the partition options are numbered from 0 and the image may begin with a header of
// whole blocks that is not programmed. Image block D + Start + n of a partition goes to
// each socket's n-th good block counted from Start (D = the header's blocks). The v2.1
// variants are thin schemes over this frame.
#pragma once

#include "badblock/partition/QmpEngine.h"

class BBMgr_QualcommMPF_21 : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_QualcommMPF_21(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    // The base checks; when they pass, the maps (QmpV21Map). The base result.
    bool BadBlocksReadNotify() override;
    ~BBMgr_QualcommMPF_21() override;

    u32 m_num_partitions = 0; // "QMP Max Partitions"
    u32 m_data_offset = 0;    // "QMP Data Offset", bus words
    u32 m_DataBlocks = 0;     // D: the header's whole blocks

protected:
    // BadBlockMgr::Initialize, QmpV21Before, the count and the offset, the partitions of
    // `form` (then QmpV21PartsRead), their checks, the mark list, the selection of each
    // partition's data and the maps. False when it reported an error.
    bool QmpV21Init(const QmpOptionForm& form, bool word_index);
    // A scheme's own options, read before those of the frame; false on an error.
    virtual bool QmpV21Before() { return true; }
    // After the partitions are read, before they are checked; false on an error.
    virtual bool QmpV21PartsRead() { return true; }
    // The maps, after the base checks passed: the skip of every partition's data.
    virtual void QmpV21Map();

    const char* m_DtorLine = "BBMgr_QualcommMPF_21: dtor\n";
};
