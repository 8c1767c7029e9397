// Scheme 136: the QMP partition skip with "IMP Partition" options, any page size and a
// fixed special mark on large pages.
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

namespace {

const QmpOptionForm kImpForm = {"IMP Partition", 1, true, QMP_ATTR_NONE};
const u16 kMarks8[] = {0, 52, 53};
const u16 kMarks16[] = {0, 26, 27};
const QmpFixedMarks kMarks = {55, kMarks8, 3, 54, kMarks16, 3, 28};

} // namespace

class BBMgr_InfinionMPF : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_InfinionMPF(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortDut;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_InfinionMPF>(params);
    }

    void Initialize() override
    {
        if (QmpInitGapFrame(kImpForm, true))
            QmpMarkCodesFixed(kMarks);
    }
    // Only on pages of more than 512 main words.
    bool HasSpecialBBmark() override { return m_page_size > 512; }
    ~BBMgr_InfinionMPF() override { dbgprintf("BBMgr_InfinionMPF: dtor\n"); }
};

BB_SCHEME_REGISTER(136, "Infinion Multiple Partitions style", "BBMgr_InfinionMPF.cpp",
                   BBMgr_InfinionMPF::Construct)
