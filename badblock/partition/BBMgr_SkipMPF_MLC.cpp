// Scheme 153: the QMP partition skip on any page size, with the standard special mark in
// a 64-code list and blank pages left out of programming.
#include "badblock/SkipShared.h"
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

class BBMgr_SkipMPF_MLC : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_SkipMPF_MLC(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortDut;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_SkipMPF_MLC>(params);
    }

    void Initialize() override
    {
        if (QmpInitGapFrame(kQmpFixedForm, true))
            QmpMarkCodesStandard(64);
    }
    // The base page supply; during programming a page whose bytes, main and spare, are
    // all 0xFF goes to no socket.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4],
                     ImagePageInfo& info) override
    {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        BBBlankPageSkip(*this, block, page, data);
    }
    ~BBMgr_SkipMPF_MLC() override { dbgprintf("BBMgr_SkipMPF_MLC: dtor\n"); }
};

BB_SCHEME_REGISTER(153, "Multiple Parition Skip for MLC", "BBMgr_SkipMPF_MLC.cpp",
                   BBMgr_SkipMPF_MLC::Construct)
