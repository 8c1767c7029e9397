// Scheme 112: the GBBM 2.2 SMD scheme that builds its PCB pages again from the current
// bad-block lists whenever page 0 of image block 0 is asked for.
#include "badblock/ftl/BBMgr_GBBM22_SMDImageFormat.h"

class BBMgr_GBBM22_OLTA : public BBMgr_GBBM22_SMDImageFormat
{
public:
    explicit BBMgr_GBBM22_OLTA(BB_SCHEME_CTOR_PARAMS) : BBMgr_GBBM22_SMDImageFormat(BB_SCHEME_CTOR_ARGS)
    {
        m_GbbmFile = "..\\BBMgr_GBBM22_OLTA";
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_GBBM22_OLTA>(params); }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        if (block >= NumBlocksProgGet() || page >= m_PagesPerBlock) {
            GbbmError(40, __LINE__, nullptr);
            return;
        }
        // The result does not stop the page: failed sockets were reported again.
        if (block == 0 && page == 0)
            (void)PCBBufferGenerate();
        BBMgr_GBBM22_SMDImageFormat::PageDataGet(block, page, mode, data, info);
    }
};

BB_SCHEME_REGISTER(112, "OLTA GBBM v2.2", "BBMgr_GBBM22_OLTA", BBMgr_GBBM22_OLTA::Construct)
