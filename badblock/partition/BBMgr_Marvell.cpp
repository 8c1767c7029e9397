// Scheme 105: the QMP partition skip with a fixed special mark on spare words 0 and 5.
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

class BBMgr_Marvell : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_Marvell(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortDut;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_Marvell>(params);
    }

    // The deselection is committed once, and the tail behind a used partition 16 leaves
    // the selection as well: a selected block outside the partitions has no map entry.
    void Initialize() override
    {
        if (QmpInitGapFrame(kQmpFixedForm, false))
            QmpMarkCodesFixed(kQmpMarksSpare0And5);
    }
    ~BBMgr_Marvell() override { dbgprintf("BBMgr_Marvell: dtor\n"); }
};

BB_SCHEME_REGISTER(105, "Marvell File System", "BBMgr_Marvell.cpp", BBMgr_Marvell::Construct)
