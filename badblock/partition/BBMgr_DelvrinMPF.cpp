// Scheme 190: the QMP partition skip with the standard special mark in a 64-code list on
// any page size.
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

class BBMgr_DelvrinMPF : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_DelvrinMPF(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortDut;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_DelvrinMPF>(params); }

    void Initialize() override
    {
        if (QmpInitGapFrame(kQmpFixedForm, true))
            QmpMarkCodesStandard(64);
    }
    ~BBMgr_DelvrinMPF() override { dbgprintf("BBMgr_DelvrinMPF: dtor\n"); }
};

BB_SCHEME_REGISTER(190, "Delvrin Multiple Partition style", "BBMgr_DelvrinMPF.cpp", BBMgr_DelvrinMPF::Construct)
