// Scheme 120: the SMP partition skip over 16 partitions in which every good block of
// partition 1 but its last receives a copy of image block 0; no special mark.
#include <cstdio>

#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

class BBMgr_SkipMPF_OMAP : public QmpSmpScheme
{
public:
    explicit BBMgr_SkipMPF_OMAP(BB_SCHEME_CTOR_PARAMS)
        : QmpSmpScheme(BB_SCHEME_CTOR_ARGS),
          m_MainBytes(m_page_size * m_dev_word_size),
          m_SpareBytes(m_SpareWords * m_dev_word_size),
          m_PageBytesAll(m_MainBytes + m_SpareBytes)
    {
        m_QmpFile = BB_FILE;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_SkipMPF_OMAP>(params); }

    void Initialize() override
    {
        BadBlockMgr::Initialize();
        m_WorkSpace = nullptr;
        if (!QmpSmpRead(kSmpPartitionsBoot, true))
            return;
        const QmpPartition& boot = m_Parts[0];
        if (boot.Used()) {
            for (u32 b = boot.m_PartStart; b < boot.m_PartEnd; ++b)
                m_ProgApi_p->SectorSelSet(1, b, 1);
            m_ProgApi_p->SectorSelSet(1, boot.m_PartEnd, 0);
        }
        // Blocks outside every partition leave the selection too: they have no place.
        QmpSmpSelect(1);
        if (!QmpAllocMaps())
            return;
        // Image block 0 with its spare, once, into the work space.
        const u64 need = static_cast<u64>(m_PageBytesAll) * m_PagesPerBlock;
        void* space = nullptr;
        const u32 have = m_ProgApi_p->WorkSpaceGet(&space);
        char message[120];
        if (!space || have < need) {
            std::snprintf(message, sizeof message, "Work space of %u bytes cannot hold one block of %llu bytes.",
                          static_cast<unsigned>(space ? have : 0), static_cast<unsigned long long>(need));
            QmpError(553, __LINE__, message);
            return;
        }
        const u32 got = m_ProgApi_p->ImageBufGet(0, &space, static_cast<u32>(need));
        if (got != need) {
            std::snprintf(message, sizeof message, "Image delivers %u of the %llu bytes of block 0.",
                          static_cast<unsigned>(got), static_cast<unsigned long long>(need));
            QmpError(553, __LINE__, message);
            return;
        }
        m_WorkSpace = static_cast<u8*>(space);
    }

    // Every block up to partition 1's last takes image block 0 from the work space.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        if (!m_WorkSpace || !m_Parts[0].Used() || block > m_Parts[0].m_PartEnd || page >= m_PagesPerBlock) {
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = m_WorkSpace + static_cast<size_t>(page) * m_PageBytesAll;
    }
    bool HasSpecialBBmark() override { return false; }
    u16* GetSpecialBBmark() override { return nullptr; }
    ~BBMgr_SkipMPF_OMAP() override { dbgprintf("BBMgr_SkipMPF_OMAP: dtor\n"); }

private:
    u8* m_WorkSpace = nullptr;
    u32 m_MainBytes;
    u32 m_SpareBytes;
    u32 m_PageBytesAll;
};

BB_SCHEME_REGISTER(120, "Skip with Partition style", "BBMgr_Skip_Partition_OMAP_boot.cpp",
                   BBMgr_SkipMPF_OMAP::Construct)
