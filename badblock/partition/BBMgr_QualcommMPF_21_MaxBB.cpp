// QMP v2.1 with a per-partition maximum of bad blocks ("QMP Partition %d Attribute"),
// mapped on the active sockets only.
#include "badblock/partition/BBMgr_QualcommMPF_21.h"

#include "framework/LM_Phapi.h"

namespace {

const QmpOptionForm kMaxBBForm = {"QMP Partition", 0, true, QMP_ATTR_MANDATORY};

class BBMgr_QualcommMPF_21_MaxBB : public BBMgr_QualcommMPF_21
{
public:
    explicit BBMgr_QualcommMPF_21_MaxBB(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF_21(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortSktTight;
        m_DtorLine = "BBMgr_QualcommMPF_21_MaxBB: dtor\n";
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_QualcommMPF_21_MaxBB>(params);
    }

    void Initialize() override { QmpV21Init(kMaxBBForm, false); }

protected:
    void QmpV21Map() override
    {
        QmpMapData(m_Parts, m_PartCount, m_DataBlocks, false, m_QmpShortage, LM_Phapi::ActiveDUTMaskGet());
    }
    bool QmpShortOf(u32 j, int s, const QmpPartition& p, u32 bad) override
    {
        return BBMgr_QualcommMPF_21::QmpShortOf(j, s, p, bad) || bad > p.m_PartAttribute;
    }
};

} // namespace

BB_SCHEME_REGISTER(316, "QMP v2.1 with Max Bad Blocks", "BBMgr_QualcommMPF_21_MaxBB.cpp",
                   BBMgr_QualcommMPF_21_MaxBB::Construct)
