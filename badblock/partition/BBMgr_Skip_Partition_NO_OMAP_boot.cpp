// Scheme 149: the SMP partition skip over 16 partitions in which partition 1 keeps the
// blocks behind its data selected; no special mark.
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

class BBMgr_SkipMPF_No_OMAP : public QmpSmpScheme
{
public:
    explicit BBMgr_SkipMPF_No_OMAP(BB_SCHEME_CTOR_PARAMS) : QmpSmpScheme(BB_SCHEME_CTOR_ARGS) { m_QmpFile = BB_FILE; }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_SkipMPF_No_OMAP>(params); }

    void Initialize() override
    {
        BadBlockMgr::Initialize();
        if (!QmpSmpRead(kSmpPartitionsBoot, false))
            return;
        // Blocks outside every partition leave the selection too: they have no place.
        QmpSmpSelect(1);
        QmpAllocMaps();
    }
    bool HasSpecialBBmark() override { return false; }
    u16* GetSpecialBBmark() override { return nullptr; }
    ~BBMgr_SkipMPF_No_OMAP() override { dbgprintf("BBMgr_SkipMPF_No_OMAP: dtor\n"); }
};

BB_SCHEME_REGISTER(149, "Skip with Partition style", "BBMgr_Skip_Partition_NO_OMAP_boot.cpp",
                   BBMgr_SkipMPF_No_OMAP::Construct)
