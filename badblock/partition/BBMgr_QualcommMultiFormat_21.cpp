// QMP v2.1 whose Length options carry a flag in bit 31, which is dropped; the option
// values go to the event log.
#include "badblock/partition/BBMgr_QualcommMPF_21.h"

#include "badblock/SkipShared.h"

namespace {

class BBMgr_QualcommMultiFormat_21 : public BBMgr_QualcommMPF_21
{
public:
    explicit BBMgr_QualcommMultiFormat_21(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF_21(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_DtorLine = "BBMgr_QualcommMultiFormat_21: dtor\n";
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_QualcommMultiFormat_21>(params);
    }

    void Initialize() override { QmpV21Init(kQmpPrintfForm, false); }

protected:
    bool QmpV21PartsRead() override
    {
        BBEventLogf("m_num_partitions = %d\n", static_cast<int>(m_num_partitions));
        BBEventLogf("m_data_offset = %d\n", static_cast<int>(m_data_offset));
        for (u32 i = 0; i < m_PartCount; ++i) {
            QmpPartition& p = m_Parts[i];
            p.m_PartLength &= 0x7FFFFFFFu;
            BBEventLogf("QMP Partition %d Length = 0x%x\n", static_cast<int>(i), static_cast<unsigned>(p.m_PartLength));
        }
        return true;
    }
};

} // namespace

BB_SCHEME_REGISTER(306, "Qualcomm Multi PartFormat 2.1", "BBMgr_QualcommMultiFormat_21.cpp",
                   BBMgr_QualcommMultiFormat_21::Construct)
