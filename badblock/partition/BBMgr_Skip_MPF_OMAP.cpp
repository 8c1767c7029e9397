// Scheme 217: the QMP partition skip with a special-mark list whose length follows
// the main-area size (16, 64 or 224 codes).
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

class BBMgr_Skip_MPF_OMAP : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_Skip_MPF_OMAP(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortSkt;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_MPF_OMAP>(params); }

    void Initialize() override
    {
        if (!QmpInitGapFrame(kQmpFixedForm, true))
            return;
        // One code per spare byte on other pages.
        const u32 main = m_mainarea_sz_bytes;
        QmpMarkCodesStandard(main == 512 ? 16 : main == 2048 ? 64 : main == 4096 ? 224 : m_spare_sz_bytes);
    }
    ~BBMgr_Skip_MPF_OMAP() override { dbgprintf("BBMgr_Skip_MPF_OMAP: dtor\n"); }
};

BB_SCHEME_REGISTER(217, "Qualcomm Multiple Partition style", "BBMgr_Skip_MPF_OMAP.cpp", BBMgr_Skip_MPF_OMAP::Construct)
