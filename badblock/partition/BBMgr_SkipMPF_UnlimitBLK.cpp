// Scheme 327: the plain QMP partition skip under its own number.
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

class BBMgr_SkipMPFUnLimitBLK : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_SkipMPFUnLimitBLK(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortSkt;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_SkipMPFUnLimitBLK>(params); }

    void Initialize() override
    {
        if (QmpInitGapFrame(kQmpFixedForm, true) && QmpPageSizeCheck())
            QmpMarkCodesStandard(m_spare_sz_bytes);
    }
    ~BBMgr_SkipMPFUnLimitBLK() override { dbgprintf("BBMgr_SkipMPFUnLimitBLK: dtor\n"); }
};

BB_SCHEME_REGISTER(327, "Skip MPF unlimit BLK", "BBMgr_SkipMPF_UnlimitBLK.cpp", BBMgr_SkipMPFUnLimitBLK::Construct)
