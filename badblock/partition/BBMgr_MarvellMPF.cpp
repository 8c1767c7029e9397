// Scheme 283: the QMP partition skip with "MMP Partition" options and a fixed special mark
// on spare words 0 and 5.
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

namespace {

const QmpOptionForm kMmpForm = {"MMP Partition", 1, true, QMP_ATTR_NONE};

} // namespace

class MarvellMPF : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit MarvellMPF(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortSkt;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<MarvellMPF>(params); }

    void Initialize() override
    {
        if (QmpInitGapFrame(kMmpForm, false))
            QmpMarkCodesFixed(kQmpMarksSpare0And5);
    }
    ~MarvellMPF() override { dbgprintf("MarvellMPF: dtor\n"); }
};

BB_SCHEME_REGISTER(283, "Marvell Multiple Partition style", "BBMgr_MarvellMPF.cpp",
                   MarvellMPF::Construct)
