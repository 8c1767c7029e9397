// Scheme 279: the QMP v2.1 scheme (115) below the start F of the last partition, and a
// FlashFX Pro 4.1 area (scheme 210, its blocks counted from F) from there to the device
// end. The image's header blocks (the data offset D) come before the FlashFX data, not
// before its two block-map blocks.
#include <cstdio>

#include "badblock/SkipShared.h"
#include "badblock/partition/CompositeFrame.h"
#include "platform/Os.h"

namespace {

constexpr u32 kDebugBlocks[] = {1792, 2048};

} // namespace

class BBMgr_QualcommMPF_21_FX4 : public CompositeFrame
{
public:
    explicit BBMgr_QualcommMPF_21_FX4(BB_SCHEME_CTOR_PARAMS) : CompositeFrame(BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_QualcommMPF_21_FX4>(params); }
    using CompositeFrame::Construct;
    ~BBMgr_QualcommMPF_21_FX4() override { dbgprintf("BBMgr_QualcommMPF_21_FX4: dtor\n"); }

    void Initialize() override
    {
        if (!CompositeInitStart("BBMgr_QualcommMPF_21_FX4"))
            return;
        u32 count = 0;
        if (!SFValueGetPrivate("QMP Max Partitions", &count, __LINE__, BB_FILE))
            return;
        const int last = static_cast<int>(count) - 1;
        char start[64];
        std::snprintf(start, sizeof start, "QMP Partition %d Start", last);
        if (!SFValueGetPrivate(start, &m_FXstartBlock, __LINE__, BB_FILE) ||
            !SFValueGetPrivate("QMP Data Offset", &m_DataOffset, __LINE__, BB_FILE))
            return;
        const u64 blockWords = static_cast<u64>(m_PagesPerBlock) * (m_MainWords + m_SpareWords);
        m_DataBlocks = blockWords ? static_cast<u32>(m_DataOffset / blockWords) : 0;
        m_GoodBlocks = m_dev_blocks - m_blk_bad_max;
        // The FlashFX area is the last partition's, on the device.
        if (m_FXstartBlock == 0xFFFFFFFFu || m_FXstartBlock >= m_dev_blocks) {
            RefuseOption(start, m_FXstartBlock == 0xFFFFFFFFu ? "marks the last partition unused."
                                                               : "lies outside the device.");
            return;
        }
        BBEventLogf("m_FXstartBlock= #%d \n", static_cast<int>(m_FXstartBlock));
        dbgprintf("m_dev_blocks= %d\n", static_cast<int>(m_dev_blocks));

        InnerBuild(kFront, 115, 0, 0, m_FXstartBlock);
        InnerBuild(kFlashFx, 210, m_FXstartBlock, 0, m_dev_blocks);
        const char* const absent[kInners] = {"QualcommMPF V2.1 not contructed", "FX41 not contructed"};
        if (!InnersStart(absent))
            return;

        // The last partition's data ends below the block-map blocks N - 2 and N - 1.
        const u32 n = FlashFxBlocks();
        char length[64];
        std::snprintf(length, sizeof length, "QMP Partition %d Length", last);
        s32 v = 0;
        if (m_ProgApi_p->SpecialFeatureGet(length, &v) &&
            static_cast<u64>(m_DataBlocks) + static_cast<u32>(v) + 2 > n) {
            RefuseOption(length, "reaches the FlashFX block-map blocks.");
            return;
        }
        SelectPair(FlashFxMapFirst());
    }

    void BlockNumTranslate(u32 block, u32 out[4]) override
    {
        for (int s = 0; s < kMaxSockets; ++s)
            out[s] = block;
        if (!InnersReady())
            return;
        if (block < static_cast<u64>(m_FXstartBlock) + m_DataBlocks) {
            m_Inner[kFront].m_p->BlockNumTranslate(block, out);
            return;
        }
        if (block >= m_dev_blocks) {
            ErrorRaise(553, __LINE__, BB_FILE, "BlockNumTranslate() blk over range!");
            return;
        }
        const u64 header = FlashFxMapFirst();
        u32 rel = block - m_FXstartBlock;
        if (block < header)
            rel -= m_DataBlocks;
        InnerTranslate(kFlashFx, rel, out);
        if (block >= header)
            dbgprintf("BlockNumTranslate blk = %d translated_block_nums[0] = %d\n", static_cast<int>(block),
                      static_cast<int>(out[0]));
    }

    u32 NumBlocksProgGet() override { return FlashFxProgBlocks(); }

    // Image pages, but the two block-map blocks are the FlashFX scheme's.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        const u64 header = InnersReady() ? FlashFxMapFirst() : 0;
        if (InnersReady() && block >= header && block < header + 2 && block < NumBlocksProgGet() &&
            page < m_PagesPerBlock) {
            m_Inner[kFlashFx].m_p->PageDataGet(block - m_FXstartBlock, page, mode, data, info);
            return;
        }
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }

    bool BadBlocksReadNotify() override
    {
        if (CompositeFrame::BadBlocksReadNotify())
            return true;
        // Only blocks the scheme programs have a translation (none past the device).
        const u32 programmed = NumBlocksProgGet();
        for (u32 b : kDebugBlocks) {
            if (b >= programmed)
                continue;
            u32 out[kMaxSockets];
            BlockNumTranslate(b, out);
            dbgprintf("blk %d, translated_block_nums[3] %d\n", static_cast<int>(b), static_cast<int>(out[3]));
        }
        return false;
    }

    int QueryExpOnChipECCState(int) override { return 0; }

    u32 m_FXstartBlock = 0; // F
    u32 m_DataOffset = 0;   // "QMP Data Offset", bus words
    u32 m_DataBlocks = 0;   // D
    u32 m_GoodBlocks = 0;   // device blocks - maximum bad blocks
};

BB_SCHEME_REGISTER(279, "Qualcomm V2.1 FlashFXPro 4", "BBMgr_QualcommMPF_21_FlashFX_Pro_4",
                   BBMgr_QualcommMPF_21_FX4::Construct)
