// Scheme 225: the relocation table with the boot-ROM BCH parity, its reserved area given
// by the area options and walked downward from its top or upward from its start.
#include <cstdio>

#include "badblock/SkipShared.h"
#include "badblock/relocation/BBMgr_Monahans.h"
#include "badblock/relocation/MonReserveParams.h"

class BBMgr_BootRom : public BBMgr_Monahans
{
public:
    explicit BBMgr_BootRom(BB_SCHEME_CTOR_PARAMS) : BBMgr_Monahans(BB_SCHEME_CTOR_ARGS, "BBMgr_BootRom")
    {
        m_ReservedBlkNum = static_cast<u32>(2ull * dev_blocks / 100);
        m_RbaStart = dev_blocks - m_ReservedBlkNum;
        m_UpdateEcc = 1;
        m_BusWidthError = true;
        m_PassDebug = true;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_BootRom>(params); }

    u32 m_RbaStart;
    u8 m_ReplDownward = 1;

protected:
    bool ReadOptions() override
    {
        if (!BootRomPageCheck() || !MonReservedCountRead(*this, m_spec_func_RBA_size, &m_ReservedBlkNum, __LINE__, BB_FILE))
            return false;
        s32 value = 0;
        if (m_ProgApi_p->SpecialFeatureGet("Reserved block direction", &value))
            m_ReplDownward = value == 1 ? 1 : 0;
        value = 0;
        if (m_ProgApi_p->SpecialFeatureGet(m_spec_func_RBA_start, &value)) {
            const u32 start = static_cast<u32>(value);
            // The area lies inside the device.
            if (static_cast<u64>(start) + m_ReservedBlkNum > m_dev_blocks) {
                char msg[96];
                std::snprintf(msg, sizeof msg, "the value of '%s' is over range!", m_spec_func_RBA_start);
                ErrorRaise(553, __LINE__, BB_FILE, msg);
                return false;
            }
            m_RbaStart = start;
            if (start + m_ReservedBlkNum < m_dev_blocks)
                m_NextReservedBlk = start + m_ReservedBlkNum;
        }
        return true;
    }
    u32 ReplacementOf(int socket, u32 rank) override
    {
        if (m_ReplDownward)
            return BBMgr_Monahans::ReplacementOf(socket, rank);
        return rank == 0 ? kBBNoBlock : BBGoodFromBottom(*this, socket, rank - 1, m_RbaStart);
    }
    void ReservedArea(u32* first, u32* end) override
    {
        if (m_ReplDownward) {
            BBMgr_Monahans::ReservedArea(first, end);
            return;
        }
        *first = m_RbaStart;
        *end = m_RbaStart + m_ReservedBlkNum;
    }
    void SpareCodeStore(u8* page) override { BootRomParityStore(page, false); }
};

BB_SCHEME_REGISTER(225, "Boot Rom", "BBMgr_BootRom", BBMgr_BootRom::Construct)
