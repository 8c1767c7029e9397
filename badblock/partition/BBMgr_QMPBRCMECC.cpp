// Scheme 231: the plain multi-partition scheme under its own name and debug lines.
#include "badblock/partition/BBMgr_QualcommMPF.h"
#include "platform/Os.h"

class BBMgr_QMP_BRCM_ECC : public BBMgr_QualcommMPF
{
public:
    explicit BBMgr_QMP_BRCM_ECC(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        dbgprintf("BBMgr_QMP_BRCM_ECC construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_QMP_BRCM_ECC>(params);
    }

    void Initialize() override
    {
        dbgprintf("BBMgr_QMP_BRCM_ECC Initialize()\n");
        BBMgr_QualcommMPF::Initialize();
    }
    bool HasSpecialBBmark() override { return true; }
    ~BBMgr_QMP_BRCM_ECC() override { dbgprintf("BBMgr_QMP_BRCM_ECC Destruct()\n"); }
};

BB_SCHEME_REGISTER(231, "QMP with BRCM ECC", "BBMgr_QMPBRCMECC.cpp", BBMgr_QMP_BRCM_ECC::Construct)
