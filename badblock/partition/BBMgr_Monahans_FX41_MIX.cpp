// Scheme 236: a relocation-table area of M blocks at the front of the device and its
// reserve of R blocks at the end (scheme 108, over the whole device), and a FlashFX Pro
// 4.1 area between them (scheme 210, its blocks counted from M).
#include <cstring>

#include "badblock/SkipShared.h"
#include "badblock/partition/CompositeFrame.h"
#include "platform/Os.h"

namespace {

const char* const kMonBlocksOption = "MONFX41_MIX: Monahans blocks";
const char* const kReservedOption = "MON: Number of Reserved blocks";
constexpr u8 kHeaderSpare[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};

} // namespace

class BBMgr_Monahans_FX41_MIX : public CompositeFrame
{
public:
    explicit BBMgr_Monahans_FX41_MIX(BB_SCHEME_CTOR_PARAMS) : CompositeFrame(BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Monahans_FX41_MIX>(params); }
    using CompositeFrame::Construct;
    ~BBMgr_Monahans_FX41_MIX() override { dbgprintf("BBMgr_Monahans_FX41_MIX: dtor\n"); }

    void Initialize() override
    {
        if (!CompositeInitStart("BBMgr_Monahans_FX41_MIX"))
            return;
        s32 v = 0;
        m_MonBlocks = m_ProgApi_p->SpecialFeatureGet(kMonBlocksOption, &v) ? static_cast<u32>(v) : 6;
        // R defaults to M - 1, but scheme 108 reads the same option and demands it.
        v = 0;
        const bool reservedGiven = m_ProgApi_p->SpecialFeatureGet(kReservedOption, &v) != 0;
        m_Reserved = reservedGiven ? static_cast<u32>(v) : m_MonBlocks - 1;
        // Both areas lie on the device and leave the FlashFX area at least one block.
        if (m_MonBlocks >= m_dev_blocks || static_cast<u64>(m_MonBlocks) + m_Reserved >= m_dev_blocks) {
            RefuseOption(m_MonBlocks >= m_dev_blocks || !reservedGiven ? kMonBlocksOption : kReservedOption,
                         "leaves no blocks for the FlashFX area.");
            return;
        }
        BBEventLogf("Monahans Managed Area takes #%d blocks(in the front of the chip) and reserved #%d blocks for "
                    "BB(at the end of the chip)\n",
                    static_cast<int>(m_MonBlocks), static_cast<int>(m_Reserved));

        const u32 fxEnd = m_dev_blocks - m_Reserved;
        InnerBuild(kFront, 108, 0, 0, m_dev_blocks);
        InnerBuild(kFlashFx, 210, m_MonBlocks, m_Reserved, fxEnd);
        const char* const absent[kInners] = {"Monahans not contructed", "FX41 not contructed"};
        if (!InnersStart(absent))
            return;
        SelectPair(FlashFxMapFirst());
    }

    void BlockNumTranslate(u32 block, u32 out[4]) override
    {
        for (int s = 0; s < kMaxSockets; ++s)
            out[s] = block;
        if (!InnersReady())
            return;
        if (block < m_MonBlocks) {
            m_Inner[kFront].m_p->BlockNumTranslate(block, out);
            return;
        }
        if (block >= m_dev_blocks - m_Reserved) {
            ErrorRaise(553, __LINE__, BB_FILE, "BlockNumTranslate() blk over range!");
            return;
        }
        InnerTranslate(kFlashFx, block - m_MonBlocks, out);
        if (block >= FlashFxMapFirst())
            dbgprintf("BlockNumTranslate blk = %d translated_block_nums[0] = %d\n", static_cast<int>(block),
                      static_cast<int>(out[0]));
    }

    u32 NumBlocksProgGet() override { return FlashFxProgBlocks(); }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        if (block >= NumBlocksProgGet() || page >= m_PagesPerBlock) {
            ErrorRaise(40, __LINE__, BB_FILE, nullptr);
            return;
        }
        mode = DATA_MODE_SHARED;
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block < FlashFxMapFirst() || page != 0) {
            m_Inner[kFront].m_p->PageDataGet(block, page, mode, data, info);
            return;
        }
        if (block >= m_dev_blocks - m_Reserved) {
            ErrorRaise(553, __LINE__, BB_FILE, "PageDataGet() block_num over range!");
            return;
        }
        m_Inner[kFlashFx].m_p->PageDataGet(block - m_MonBlocks, 0, mode, data, info);
        // The block-map copies are one buffer per socket; a shared buffer is not written.
        if (mode != DATA_MODE_PER_SOCKET)
            return;
        for (int s = 0; s < kMaxSockets; ++s)
            if (data[s])
                std::memcpy(data[s] + m_mainarea_sz_bytes, kHeaderSpare, sizeof kHeaderSpare);
    }

    int QueryExpOnChipECCState(int block) override
    {
        return block >= 0 && static_cast<u32>(block) >= m_MonBlocks ? 15 : 0;
    }

    u32 m_MonBlocks = 6; // M
    u32 m_Reserved = 5;  // R
};

BB_SCHEME_REGISTER(236, "Monahans_FX41_MIX", "BBMgr_Monahans_FX41_MIX.cpp", BBMgr_Monahans_FX41_MIX::Construct)
