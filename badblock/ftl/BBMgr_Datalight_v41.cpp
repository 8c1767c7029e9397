// Scheme 210: the FlashFX 3.0 layout with a block-status byte and two copies of the
// block-map page's sector codes in the spare area of page 0.
#include <cstdlib>

#include "badblock/SkipShared.h"
#include "badblock/ftl/BBMgr_Datalight_v3.h"
#include "platform/Os.h"

namespace {

const char* const kFile = "..\\BBMgr_Datalight_v41";
constexpr u32 kSector = 512;
constexpr u32 kCodeBytes = 3;

} // namespace

class BBMgrDatalight_v41 : public BBMgrDatalight_v3
{
public:
    explicit BBMgrDatalight_v41(BB_SCHEME_CTOR_PARAMS) : BBMgrDatalight_v3(BB_SCHEME_CTOR_ARGS)
    {
        dbgprintf("BBMgrDatalight_v41 construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrDatalight_v41>(params); }
    ~BBMgrDatalight_v41() override { dbgprintf("BBMgrDatalight_v41 Destruct()\n"); }

    void Initialize() override
    {
        dbgprintf("BBMgrDatalight_v41 Initialize()\n");
        BBMgrDatalight_v3::Initialize();
        m_Ecc1StoreFrom = 12;
        m_Ecc2StoreFrom = 8;
        m_HardwareEcc = 0;
        m_HeaderEcc = 1;
        // An ECC copy starts no later than three bytes before the spare end.
        const s64 lastStart = static_cast<s64>(m_spare_sz_bytes) - kCodeBytes;
        s32 v = 0;
        if (m_ProgApi_p->SpecialFeatureGet("ECC1 store from", &v) && v >= 0 && v <= lastStart)
            m_Ecc1StoreFrom = static_cast<u16>(v);
        v = 0;
        if (m_ProgApi_p->SpecialFeatureGet("ECC2 store from", &v) && v >= 0 && v <= lastStart)
            m_Ecc2StoreFrom = static_cast<u16>(v);
        m_BlockStatusPos = static_cast<u16>(m_Ecc2StoreFrom - 1);
        v = 0;
        if (m_ProgApi_p->SpecialFeatureGet("Hardware ECC", &v) && v == 1) {
            m_HardwareEcc = 1;
            m_BlockStatusPos = 3;
        }
        v = 0;
        // A position past 16 bits lies outside any spare area: the byte is not written.
        if (m_ProgApi_p->SpecialFeatureGet("Block Status Position", &v))
            m_BlockStatusPos = v >= 0 && v <= 0xFFFF ? static_cast<u16>(v) : 0xFFFF;
        if (m_HardwareEcc)
            BBEventLogf("HW ECC will be used for the header.");
        else
            BBEventLogf("Two copies of ECC result stored from #%d and #%d of spare area, 0 based.",
                        static_cast<int>(m_Ecc1StoreFrom), static_cast<int>(m_Ecc2StoreFrom));
        if (m_BlockStatusPos < m_spare_sz_bytes)
            BBEventLogf("Block Status is stored at #%dth byte of spare area, 0 based. will be updated",
                        static_cast<int>(m_BlockStatusPos));
        v = 0;
        if (m_ProgApi_p->SpecialFeatureGet("FlashFX: Header ECC", &v) && v == 0)
            m_HeaderEcc = 0;
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        BBMgrDatalight_v3::PageDataGet(block, page, mode, data, info);
        if (page != 0 || block < m_UserBlocks)
            return;
        if (!BmpPageData(block, mode, data, kFile) || !m_HeaderEcc)
            return;
        for (int s = 0; s < kMaxSockets; ++s)
            if (data[s])
                HeaderEcc(data[s]);
    }

    bool BadBlocksReadNotify() override { return BBMgrDatalight_v3::BadBlocksReadNotify(); }

    u16 m_Ecc1StoreFrom = 12;
    u16 m_Ecc2StoreFrom = 8;
    u16 m_BlockStatusPos = 7;
    u8 m_HardwareEcc = 0;
    u8 m_HeaderEcc = 1;

private:
    // The status byte in the buffer's order, then the codes of the page as an 8-bit device
    // holds it; the same on every call, since the codes cover only the main area.
    void HeaderEcc(u8* page)
    {
        u8* spare = page + m_mainarea_sz_bytes;
        if (m_BlockStatusPos < m_spare_sz_bytes)
            spare[m_BlockStatusPos] = 0x0F;
        if (m_HardwareEcc)
            return;
        BBMgr_SwapEndian(page, m_BmpPageBytes, nullptr, 0);
        const u32 room = static_cast<u32>(std::abs(static_cast<int>(m_Ecc1StoreFrom) - m_Ecc2StoreFrom));
        for (u32 j = 0; kCodeBytes * j + kCodeBytes <= room && (j + 1) * kSector <= m_mainarea_sz_bytes; ++j) {
            const u32 e = DclEccGenerate(page + j * kSector, kSector);
            const u8 code[kCodeBytes] = {static_cast<u8>(e >> 14), static_cast<u8>(e >> 6),
                                         static_cast<u8>((e << 2) | 3)};
            for (u32 from : {static_cast<u32>(m_Ecc1StoreFrom), static_cast<u32>(m_Ecc2StoreFrom)}) {
                const u64 at = from + static_cast<u64>(kCodeBytes) * j;
                if (at + kCodeBytes <= m_spare_sz_bytes)
                    for (u32 i = 0; i < kCodeBytes; ++i)
                        spare[at + i] = code[i];
            }
        }
        BBMgr_SwapEndian(page, m_BmpPageBytes, nullptr, 0);
    }
};

BB_SCHEME_REGISTER(210, "Datalight FlashFX Pro 4.1", "BBMgr_Datalight_v41", BBMgrDatalight_v41::Construct)
