// Scheme 295: the QMP partition skip on any page size, one mark code per spare byte;
// computes no ECC.
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

class BBMgr_Skip_With_3ByteSAMECC : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_Skip_With_3ByteSAMECC(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortSkt;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_With_3ByteSAMECC>(params); }

    void Initialize() override
    {
        if (QmpInitGapFrame(kQmpFixedForm, true))
            QmpMarkCodesStandard(m_spare_sz_bytes);
    }
    ~BBMgr_Skip_With_3ByteSAMECC() override { dbgprintf("BBMgr_Skip_With_3ByteSAMECC: dtor\n"); }
};

BB_SCHEME_REGISTER(295, "Skip With 3ByteSAMECC", "BBMgr_Skip_With_3ByteSAMECC.cpp", BBMgr_Skip_With_3ByteSAMECC::Construct)
