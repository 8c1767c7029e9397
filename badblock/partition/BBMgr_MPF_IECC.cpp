// Scheme 257: the checked partition frame with the device's on-chip ECC enabled from a
// job-given block on.
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

class BBMgr_MPF_IECC : public QmpCheckedScheme
{
public:
    explicit BBMgr_MPF_IECC(BB_SCHEME_CTOR_PARAMS) : QmpCheckedScheme(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortDut;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MPF_IECC>(params); }

    void Initialize() override
    {
        QmpCheckedInit("Internal ECC Starting Block #", 0,
                       "BBMgr_MPF_IECC was built on %s %s  Int. ECC Block# :%d dbg:%d");
    }
    // Every socket's on-chip ECC from the starting block on.
    int QueryExpOnChipECCState(int block) override
    {
        return static_cast<u32>(block) < m_FrameBlock ? 0 : 0x0F;
    }
    // Page 0 of the last four blocks.
    int BB_TableQueryPage(int index, int& block, int& page) override
    {
        if (index < 0 || index > 3)
            return 0;
        block = static_cast<int>(m_dev_blocks) - 4 + index;
        page = 0;
        return 1;
    }
    ~BBMgr_MPF_IECC() override { dbgprintf("BBMgr_MPF_IECC: dtor\n"); }
};

BB_SCHEME_REGISTER(257, "MPF IECC", "BBMgr_MPF_IECC.cpp", BBMgr_MPF_IECC::Construct)
