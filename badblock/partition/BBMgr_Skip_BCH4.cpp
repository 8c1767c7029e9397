// Scheme 311: the QMP partition skip without a special mark; computes no ECC.
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

class BBMgr_Skip_BCH4 : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_Skip_BCH4(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortSkt;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_BCH4>(params); }

    void Initialize() override
    {
        QmpInitGapFrame(kQmpFixedForm, true);
    }
    // No special mark: the scan checks the plain mark.
    bool HasSpecialBBmark() override { return false; }
    u16* GetSpecialBBmark() override { return nullptr; }
    ~BBMgr_Skip_BCH4() override { dbgprintf("BBMgr_Skip_BCH4: dtor\n"); }
};

BB_SCHEME_REGISTER(311, "Skip BCH4", "BBMgr_Skip_BCH4.cpp", BBMgr_Skip_BCH4::Construct)
