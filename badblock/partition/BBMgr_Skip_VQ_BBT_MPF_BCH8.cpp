// Scheme 314: the QMP partition skip with a mandatory attribute per partition, for devices
// whose two-bit-per-block table fits in one main area; no special mark, no table written.
#include <cstdio>

#include "badblock/partition/QmpEngine.h"
#include "framework/LM_Phapi.h"
#include "platform/Os.h"

class BBMgr_Skip_VQ_BBT_MPF_BCH8 : public QmpScheme<BBMgr_Skip>
{
public:
    explicit BBMgr_Skip_VQ_BBT_MPF_BCH8(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Skip>(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortDut;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_Skip_VQ_BBT_MPF_BCH8>(params);
    }

    void Initialize() override
    {
        static const QmpOptionForm kForm = {"QMP Partition", 1, true, QMP_ATTR_MANDATORY};
        BadBlockMgr::Initialize();
        if (static_cast<u64>(m_dev_blocks) * 2 / 8 > m_mainarea_sz_bytes) {
            char text[BadBlockMgr::kReportLineMax + 1];
            std::snprintf(text, sizeof text,
                          "Current only support BBT 1 page,Device block is %d, page main area size is %d\n",
                          static_cast<int>(m_dev_blocks), static_cast<int>(m_mainarea_sz_bytes));
            Post2EvtLog(text);
            QmpError(553, __LINE__, text);
            return;
        }
        if (!QmpReadPartitions(m_Part, kQmpPartitions, kForm) ||
            !QmpCheckPartitions(m_Part, kQmpPartitions, kForm, kQmpChecksGaps) ||
            !QmpAllocMaps(545, "No engoht memory for m_dwBlockMap\n"))
            return;
        QmpDeselectGaps(m_Part, kQmpPartitions, true);
        m_ProgApi_p->SectorSelCommit();
    }
    bool HasSpecialBBmark() override { return false; }
    u16* GetSpecialBBmark() override { return nullptr; }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        mode = DATA_MODE_SHARED;
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }
    ~BBMgr_Skip_VQ_BBT_MPF_BCH8() override { dbgprintf("BBMgr_Skip_VQ_BBT_MPF_BCH8: dtor\n"); }
};

BB_SCHEME_REGISTER(314, "Skip VQ BBT MPF BCH8", "BBMgr_Skip_VQ_BBT_MPF_BCH8.cpp",
                   BBMgr_Skip_VQ_BBT_MPF_BCH8::Construct)
