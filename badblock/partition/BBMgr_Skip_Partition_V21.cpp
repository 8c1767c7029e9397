// Scheme 215: the SMP partition skip with a special range of blocks in which whole
// partitions are mapped in pairs of good blocks.
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

class BBMgr_SkipMPF_V21 : public QmpSmpScheme
{
public:
    explicit BBMgr_SkipMPF_V21(BB_SCHEME_CTOR_PARAMS) : QmpSmpScheme(BB_SCHEME_CTOR_ARGS) { m_QmpFile = BB_FILE; }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_SkipMPF_V21>(params); }

    void Initialize() override
    {
        BadBlockMgr::Initialize();
        s32 first = 509, last = 3708;
        m_ProgApi_p->SpecialFeatureGet("SWP: Special Range Start Block", &first);
        m_ProgApi_p->SpecialFeatureGet("SWP: Special Range End Block", &last);
        if (((static_cast<u32>(last) - static_cast<u32>(first) + 1) & 1u) != 0) {
            QmpError(553, __LINE__, "The special Range must have even number of blocks!");
            return;
        }
        QmpPairRangeSet(static_cast<u32>(first), static_cast<u32>(last));
        if (!QmpSmpRead(kSmpPartitions, false))
            return;
        QmpSmpSelect(0);
        if (QmpAllocMaps())
            QmpMarkCodesStandard(64);
    }
    ~BBMgr_SkipMPF_V21() override { dbgprintf("BBMgr_SkipMPF_V21: dtor\n"); }
};

BB_SCHEME_REGISTER(215, "Skip with Partition V21 style", "BBMgr_Skip_Partition_V21.cpp", BBMgr_SkipMPF_V21::Construct)
