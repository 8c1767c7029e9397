// Scheme 221: the Delvrin partition skip with a valid page count for partitions 5 on: in
// the last data block of such a partition only the pages up to the count are programmed.
#include <cstdio>

#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

class BBMgr_DelvrinMPF_V2 : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_DelvrinMPF_V2(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortDut;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_DelvrinMPF_V2>(params);
    }

    void Initialize() override
    {
        if (!QmpInitGapFrame(kQmpFixedForm, true))
            return;
        m_UsedParts = 0;
        while (m_UsedParts < static_cast<s32>(kQmpPartitions) && m_Part[m_UsedParts].Used())
            ++m_UsedParts;
        for (s32 n = 5; n <= m_UsedParts; ++n) {
            std::snprintf(m_ValidPageName[n - 1], sizeof m_ValidPageName[n - 1],
                          "QMP Partition %d validpagecnt", static_cast<int>(n));
            if (!SFValueGetPrivate(m_ValidPageName[n - 1], &m_ValidPages[n - 1], __LINE__, BB_FILE))
                return;
        }
        QmpMarkCodesStandard(64);
    }
    // Pages of the last data block of partitions 5 on past the valid page count go to no
    // socket; the rest as the base gives them.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        mode = DATA_MODE_SHARED;
        for (s32 n = 5; n <= m_UsedParts; ++n) {
            const QmpPartition& p = m_Part[n - 1];
            if (p.m_PartLength == 0 || block != p.m_PartStart + p.m_PartLength - 1)
                continue;
            const u32 c = m_ValidPages[n - 1] - (p.m_PartLength - 1) * m_PagesPerBlock;
            if (c < page && page < m_PagesPerBlock) {
                for (int s = 0; s < kMaxSockets; ++s)
                    data[s] = nullptr;
                return;
            }
        }
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }
    // Reading gives every page of the image block.
    void PageDataGetRead(u32 block, u32 page, u8*& data, ImagePageInfo& info) override
    {
        DATA_MODE_E mode;
        u8* slots[kMaxSockets];
        BadBlockMgr::PageDataGet(block, page, mode, slots, info);
        data = slots[0];
    }
    ~BBMgr_DelvrinMPF_V2() override { dbgprintf("BBMgr_DelvrinMPF_V2: dtor\n"); }

private:
    s32 m_UsedParts = 0;
    u32 m_ValidPages[kQmpPartitions] = {};
    char m_ValidPageName[kQmpPartitions][40] = {};
};

BB_SCHEME_REGISTER(221, "Delvrin Multiple Partition V2 style", "BBMgr_DelvrinMPF_V2.cpp",
                   BBMgr_DelvrinMPF_V2::Construct)
