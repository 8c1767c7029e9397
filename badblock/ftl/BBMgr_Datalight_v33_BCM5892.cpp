// Scheme 208: the FlashFX 3.3 header pages with the controller's marker bytes, a software
// code per 512-byte sector and a code of the marker bytes in their spare area.
#include <cstdio>

#include "badblock/ftl/BBMgr_Datalight_v33.h"
#include "platform/Os.h"

namespace {

// Adds controller-specific spare bytes to the header pages of the FlashFX 3.3 scheme. Initialize
// settles where the codes begin in the spare area, and HeaderPageFinish, called by the base's
// PageDataGet for each socket's copy, uses that offset to write marker bytes and codes. Block
// placement and header contents remain those of the base class.
const char* const kFile = "..\\BBMgr_Datalight_v33_BCM5892";
constexpr u32 kMetaEccBytes = 2;

} // namespace

class BBMgrDatalight_v33_BCM5892 : public BBMgrDatalight_v33
{
public:
    explicit BBMgrDatalight_v33_BCM5892(BB_SCHEME_CTOR_PARAMS) : BBMgrDatalight_v33(BB_SCHEME_CTOR_ARGS)
    {
        dbgprintf("BBMgrDatalight_v33_BCM5892 construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgrDatalight_v33_BCM5892>(params);
    }
    ~BBMgrDatalight_v33_BCM5892() override { dbgprintf("BBMgrDatalight_v33_BCM5892 Destruct()\n"); }

    void Initialize() override
    {
        dbgprintf("BBMgrDatalight_v33_BCM5892 Initialize()\n");
        BBMgrDatalight_v33::Initialize();
        // Chosen after the base call; the option below may replace it.
        m_EccStoreFrom = m_mainarea_sz_bytes == 512 ? 8 : 32;
        // The sector codes and the meta code after them stay inside the spare area.
        const s64 max = static_cast<s64>(m_spare_sz_bytes) - 3 * static_cast<s64>(Sectors()) - kMetaEccBytes;
        s32 v = 0;
        if (m_ProgApi_p->SpecialFeatureGet("ECC store from", &v)) {
            // A refused value is only logged, and the default stays in force.
            if (v < 0 || v > max)
                BBEventLogf("WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n",
                            static_cast<int>(v), static_cast<int>(max));
            else
                m_EccStoreFrom = static_cast<u16>(v);
        }
        // Catches a default that does not fit. Other page sizes pass here and raise their error
        // once a header page is requested.
        if (SpareCodesPageSize() && m_EccStoreFrom > max) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "ECC store from %d leaves no room for the codes in the spare area",
                          static_cast<int>(m_EccStoreFrom));
            ErrorRaise(553, __LINE__, kFile, msg);
            return;
        }
        BBEventLogf("ECC result store from #%d byte of spare area, 0 based.\n", static_cast<int>(m_EccStoreFrom));
    }

    u16 m_EccStoreFrom = 32;

protected:
    void HeaderPageFinish(u8* page) override
    {
        static const SpareMark kSmall[] = {{0, {0x42, 0x64, 0xD9, 0x12, 0x0F}, 5}};
        static const SpareMark kLarge[] = {{1, {0x0F, 0x42, 0x64, 0xD9, 0x12}, 5}};
        if (!SpareCodesPageSize()) {
            ErrorRaise(553, __LINE__, kFile, "Page size note supported yet!\n");
            return;
        }
        const bool small = m_mainarea_sz_bytes == 512;
        // With the default offsets, a 2048-byte page has its sector codes at spare bytes 32..43
        // and the meta code at 44..45; a 512-byte page has them at 8..10 and 11..12. The meta code
        // also covers the image's own spare bytes around the marks.
        SpareCodesPut(page, small ? kSmall : kLarge, 1, m_EccStoreFrom, small ? 8 : 32);
    }
};

BB_SCHEME_REGISTER(208, "FlashFX Pro 3.3 with BCM5892", "BBMgr_Datalight_v33_BCM5892",
                   BBMgrDatalight_v33_BCM5892::Construct)
