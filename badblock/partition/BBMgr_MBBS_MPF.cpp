// Scheme 243: up to 16 partitions in three groups, each with its own bad-block rule:
// group 1 keeps every block at its number and leaves bad blocks unprogrammed, group 2
// does the same by aligned pairs, group 3 skips bad blocks inside the partition.
#include <cstdio>

#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

class BBMgr_MBBS_MPF : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_MBBS_MPF(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortSkt;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MBBS_MPF>(params); }

    void Initialize() override
    {
        BadBlockMgr::Initialize();
        if (!QmpReadSizedPartitions(m_Part, kQmpPartitions, "ALG_MBBS: Partition"))
            return;
        const QmpPartition* prev = nullptr; // the previous defined partition
        for (u32 i = 0; i < kQmpPartitions; ++i) {
            const QmpPartition& p = m_Part[i];
            if (!p.Used())
                continue;
            if (p.m_PartRoom < p.m_PartLength) {
                QmpError(553, __LINE__, "Partition size too small for data.");
                return;
            }
            if (i >= 2 && prev && p.m_PartStart < static_cast<u64>(prev->m_PartStart) + prev->m_PartRoom) {
                QmpError(553, __LINE__, "Partition overlap.");
                return;
            }
            prev = &p;
        }
        for (int k = 0; k < 2; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "ALG_MBBS: BBS %d partition", k);
            s32 v = k;
            m_ProgApi_p->SpecialFeatureGet(name, &v);
            if (static_cast<u32>(v) >= kQmpPartitions) {
                char message[64];
                std::snprintf(message, sizeof message, "\"%s\" exceeds 15.", name);
                QmpError(553, __LINE__, message);
                return;
            }
            m_GroupLast[k] = static_cast<u32>(v);
        }
        QmpSelectData(m_Part, kQmpPartitions, 0, false);
        if (QmpAllocMaps())
            QmpMarkCodesStandard(m_spare_sz_bytes);
    }
    bool BadBlocksReadNotify() override
    {
        const bool failed = BadBlockMgr::BadBlocksReadNotify();
        if (failed)
            QmpClearMaps();
        else
            QmpMapByRules(m_Part, kQmpPartitions, false);
        return failed;
    }
    // A socket whose map has no block here does not program the page.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        mode = DATA_MODE_SHARED;
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        QmpNullUnmapped(block, mode, data);
    }
    bool BBMDisturbBlankCheck() override { return true; }
    ~BBMgr_MBBS_MPF() override { dbgprintf("BBMgr_MBBS_MPF: dtor\n"); }

protected:
    QmpPartRule QmpRuleOf(u32 index) override
    {
        if (index <= m_GroupLast[0])
            return QmpPartRule{QMP_MAP_KEEP_GOOD, QMP_SHORT_MAPPED, m_QmpShortage, 1};
        if (index <= m_GroupLast[1])
            return QmpPartRule{QMP_MAP_KEEP_PAIRS, QMP_SHORT_MAPPED, m_QmpShortage, 2};
        return QmpPartRule{QMP_MAP_SKIP, QMP_SHORT_RESERVE, m_QmpShortage, 0};
    }

private:
    u32 m_GroupLast[2] = {0, 1}; // "ALG_MBBS: BBS 0 partition", "... BBS 1 partition"
};

BB_SCHEME_REGISTER(243, "Multi bad block scheme multi partition style", "BBMgr_MBBS_MPF.cpp",
                   BBMgr_MBBS_MPF::Construct)
