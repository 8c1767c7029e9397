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
    // Partition 1's reserve is programmed, but only inside the partition: an image block
    // the skip pushes past its last block gets no place on that socket.
    bool BadBlocksReadNotify() override
    {
        const bool failed = QmpSmpScheme::BadBlocksReadNotify();
        const QmpPartition& boot = m_Parts[0];
        if (failed || !boot.Used() || boot.m_PartEnd >= m_dev_blocks)
            return failed;
        for (int s = 0; s < kMaxSockets; ++s)
            for (u32 b = boot.m_PartStart; m_BlockMap[s] && b <= boot.m_PartEnd; ++b)
                if (m_BlockMap[s][b] > boot.m_PartEnd)
                    m_BlockMap[s][b] = kQmpUnused;
        return failed;
    }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        QmpNullUnmapped(block, mode, data);
    }
    bool HasSpecialBBmark() override { return false; }
    u16* GetSpecialBBmark() override { return nullptr; }
    ~BBMgr_SkipMPF_No_OMAP() override { dbgprintf("BBMgr_SkipMPF_No_OMAP: dtor\n"); }
};

BB_SCHEME_REGISTER(149, "Skip with Partition style", "BBMgr_Skip_Partition_NO_OMAP_boot.cpp",
                   BBMgr_SkipMPF_No_OMAP::Construct)
