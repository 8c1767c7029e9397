// Scheme 213: up to 32 partitions whose data lie back to back in the image, each placed
// from its physical start on the device by the skip counted from block 0.
#include <cstdio>

#include "badblock/SkipShared.h"
#include "platform/Os.h"

namespace {
constexpr u32 kMtdPartitions = 32;
constexpr u32 kMtdUnused = 0xFFFFFFFFu;
} // namespace

class BBMgr_MTK_MTD_MP : public BadBlockMgr
{
public:
    explicit BBMgr_MTK_MTD_MP(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS)
    {
        dbgprintf("BBMgr_MTK_MTD_MP: ctor\n");
        for (u32 i = 0; i < kMtdPartitions; ++i)
            m_PhyStart[i] = kMtdUnused;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MTK_MTD_MP>(params); }
    ~BBMgr_MTK_MTD_MP() override { dbgprintf("BBMgr_MTK_MTD_MP: dtor\n"); }

    void Initialize() override
    {
        BadBlockMgr::Initialize();
        dbgprintf("BBMgr_MTK_MTD_MP::Initialize()\n");
        const u64 block_bytes = static_cast<u64>(m_mainarea_sz_bytes) * m_PagesPerBlock;
        const u64 unit = block_bytes ? block_bytes : 1;
        char name[48];
        u64 data_start = 0;
        for (u32 i = 0; i < kMtdPartitions; ++i) {
            s32 start = 0, size = 0;
            std::snprintf(name, sizeof name, "Partition %u Physical Start", static_cast<unsigned>(i));
            const bool used = m_ProgApi_p->SpecialFeatureGet(name, &start) != 0;
            m_PhyStart[i] = kMtdUnused;
            if (used) {
                const u64 block = static_cast<u32>(start) / unit;
                if (block >= m_dev_blocks) {
                    char message[96];
                    std::snprintf(message, sizeof message, "\"%s\" lies outside the device.", name);
                    ErrorRaise(553, __LINE__, BB_FILE, message);
                    return;
                }
                m_PhyStart[i] = static_cast<u32>(block);
            }
            std::snprintf(name, sizeof name, "Partition %u Data Size", static_cast<unsigned>(i));
            m_DataBlocks[i] = m_ProgApi_p->SpecialFeatureGet(name, &size) ? static_cast<u32>(static_cast<u32>(size) / unit) : 0;
            m_DataStart[i] = data_start;
            data_start += m_DataBlocks[i];
            if (used)
                BBEventLogf("Partition #%d: PhyStartBlock#%d, DataStartBlock#%d, DataBlocks#%d\n", static_cast<int>(i),
                            static_cast<int>(m_PhyStart[i]), static_cast<int>(m_DataStart[i]),
                            static_cast<int>(m_DataBlocks[i]));
        }
        const u32 blocks = NumBlocksProgGet();
        for (u32 b = 0; b < blocks; ++b)
            if (m_ProgApi_p->SectorSelGet(1, b) && PartitionOf(b) == kMtdPartitions)
                m_ProgApi_p->SectorSelSet(1, b, 0);
        m_ProgApi_p->SectorSelCommit();
        BBEventLogf("Please note FW >= 5.35.00 required!!!!\n");
        BBEventLogf("Please note data blocks should be continuously allocated, NO padding data!!!!\n");
    }

    void BlockNumTranslate(u32 block, u32 out[4]) override
    {
        for (int s = 0; s < kMaxSockets; ++s)
            out[s] = kMtdUnused;
        const u32 i = PartitionOf(block);
        if (i == kMtdPartitions) {
            dbgprintf("blk = #%d, doesn't belongs to any partition!\n", static_cast<int>(block));
            ErrorRaise(40, __LINE__, BB_FILE, nullptr);
            return;
        }
        const u64 candidate = block - m_DataStart[i] + m_PhyStart[i];
        if (candidate < m_dev_blocks)
            SkipTranslate(static_cast<u32>(candidate), out, 0, 0);
        for (int s = 0; s < kMaxSockets; ++s) {
            const u64 result = candidate < m_dev_blocks ? out[s] : candidate;
            if (result >= m_dev_blocks) {
                dbgprintf("blk = #%d, dut = #%d, translated_block_nums#%d OVER RANGE as >= #%d blcks\n",
                          static_cast<int>(block), s, static_cast<int>(result), static_cast<int>(m_dev_blocks));
                ErrorRaise(40, __LINE__, BB_FILE, nullptr);
                return;
            }
        }
    }
    u32 NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    bool IsPartitionUsed(u32 i) const { return i < kMtdPartitions && m_PhyStart[i] != kMtdUnused; }

private:
    // The first used partition whose data hold image block b; kMtdPartitions for none.
    u32 PartitionOf(u32 b) const
    {
        for (u32 i = 0; i < kMtdPartitions; ++i)
            if (IsPartitionUsed(i) && b >= m_DataStart[i] && b < m_DataStart[i] + m_DataBlocks[i])
                return i;
        return kMtdPartitions;
    }

    u32 m_PhyStart[kMtdPartitions];
    u64 m_DataStart[kMtdPartitions] = {};
    u32 m_DataBlocks[kMtdPartitions] = {};
};

BB_SCHEME_REGISTER(213, "MTK_MTD_MP", "BBMgr_MTK_MTD_MP.cpp", BBMgr_MTK_MTD_MP::Construct)
