// Scheme 169: the reserve-replacement layout that fails a socket with more bad blocks in
// the boot storage area than the job allows.
#include <cstdio>

#include "badblock/SkipShared.h"
#include "badblock/skip/BBMgr_ROV_No_Map.h"
#include "platform/Os.h"

class BBMgrROV_No_Map_Config : public BBRovNoMapLayout
{
public:
    explicit BBMgrROV_No_Map_Config(BB_SCHEME_CTOR_PARAMS)
        : BBRovNoMapLayout(BB_SCHEME_CTOR_ARGS), m_AllowedBadBlocks(m_ReserveBlocks)
    {
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p)
    {
        return ConstructScheme<BBMgrROV_No_Map_Config>(p);
    }
    ~BBMgrROV_No_Map_Config() override { dbgprintf("BBMgrROV_No_Map_Config: dtor\n"); }

    void Initialize() override
    {
        BadBlockMgr::Initialize();
        s32 value;
        if (m_ProgApi_p->SpecialFeatureGet("# of Allowable Bad Blocks in Boot Area", &value))
            m_AllowedBadBlocks = static_cast<u32>(value);
        Deselect();
    }

    u32 m_AllowedBadBlocks;

protected:
    bool SocketCheck(int s, char* line, size_t size) override
    {
        const u32 count = m_BootBlocks ? BBListedCount(*this, s, 0, m_BootBlocks - 1) : 0;
        if (count <= m_AllowedBadBlocks)
            return false;
        std::snprintf(line, size, "Too many bad blocks in Boot Storage Area of SKT%d (%d bad blks)",
                      static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)),
                      static_cast<int>(count));
        return true;
    }
};

BB_SCHEME_REGISTER(169, "ROV No Map Config style", "BBMgr_ROV_No_Map_Config.cpp",
                   BBMgrROV_No_Map_Config::Construct)
