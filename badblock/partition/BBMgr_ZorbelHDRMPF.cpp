// Scheme 154: the QMP partition skip on any page size, one mark code per spare byte.
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

class BBMgr_ZorbelHDRMPF : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_ZorbelHDRMPF(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortSkt;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_ZorbelHDRMPF>(params); }

    void Initialize() override
    {
        if (QmpInitGapFrame(kQmpFixedForm, true))
            QmpMarkCodesStandard(m_spare_sz_bytes);
    }
    ~BBMgr_ZorbelHDRMPF() override { dbgprintf("BBMgr_ZorbelHDRMPF: dtor\n"); }
};

BB_SCHEME_REGISTER(154, "Zorbel Multiple Partition style", "BBMgr_ZorbelHDRMPF.cpp", BBMgr_ZorbelHDRMPF::Construct)
