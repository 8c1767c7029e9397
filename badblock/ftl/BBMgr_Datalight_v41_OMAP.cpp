// Scheme 212: the FlashFX 3.0 layout for OMAP processors: spare byte 3 of the block-map
// pages cleared, and the device's on-chip ECC off for the first image blocks.
#include "badblock/SkipShared.h"
#include "badblock/ftl/BBMgr_Datalight_v3.h"
#include "platform/Os.h"

namespace {

constexpr u32 kClearedSpareByte = 3;

} // namespace

class BBMgrDatalight_v41_OMAP : public BBMgrDatalight_v3
{
public:
    explicit BBMgrDatalight_v41_OMAP(BB_SCHEME_CTOR_PARAMS) : BBMgrDatalight_v3(BB_SCHEME_CTOR_ARGS)
    {
        dbgprintf("BBMgrDatalight_v41_OMAP construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrDatalight_v41_OMAP>(params); }
    ~BBMgrDatalight_v41_OMAP() override { dbgprintf("BBMgrDatalight_v41_OMAP Destruct()\n"); }

    void Initialize() override
    {
        dbgprintf("BBMgrDatalight_v41_OMAP Initialize()\n");
        BBMgrDatalight_v3::Initialize();
        s32 v = 0;
        if (m_ProgApi_p->SpecialFeatureGet("OMAP ECC Block Cnt", &v))
            m_OmapEccBlockCnt = static_cast<u32>(v);
        // Room for three code bytes per 512-byte sector from the offset on.
        const s64 limit = static_cast<s64>(m_spare_sz_bytes) - 3 * static_cast<s64>(m_mainarea_sz_bytes / 512);
        v = 0;
        if (m_ProgApi_p->SpecialFeatureGet("ECC store from", &v)) {
            if (v >= 0 && v < limit)
                m_EccStoreFrom = static_cast<u16>(v);
            else
                BBEventLogf("WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n",
                            static_cast<int>(v), static_cast<int>(limit - 1));
        }
        BBEventLogf("OMAP ECC result store from #%d byte of spare area, 0 based.\n", static_cast<int>(m_EccStoreFrom));
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        BBMgrDatalight_v3::PageDataGet(block, page, mode, data, info);
        // The inherited operation checked the copy number.
        if (page != 0 || block < m_UserBlocks || block - m_UserBlocks >= 2)
            return;
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s) {
            u8* p = data[s];
            if (!p || m_spare_sz_bytes <= kClearedSpareByte)
                continue;
            // Byte 3 in the order of an 8-bit device.
            BBMgr_SwapEndian(p, m_BmpPageBytes, nullptr, 0);
            p[m_mainarea_sz_bytes + kClearedSpareByte] = 0x00;
            BBMgr_SwapEndian(p, m_BmpPageBytes, nullptr, 0);
        }
    }

    bool BadBlocksReadNotify() override { return BBMgrDatalight_v3::BadBlocksReadNotify(); }

    int QueryExpOnChipECCState(int block) override
    {
        return static_cast<s64>(block) < static_cast<s64>(m_OmapEccBlockCnt) ? 0 : 15;
    }

    u16 m_EccStoreFrom = 2;
    u32 m_OmapEccBlockCnt = 4;
};

BB_SCHEME_REGISTER(212, "FlashFX Pro 4.1 with OMAP", "BBMgr_Datalight_v41_OMAP", BBMgrDatalight_v41_OMAP::Construct)
