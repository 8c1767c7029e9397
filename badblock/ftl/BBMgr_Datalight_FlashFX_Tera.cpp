// Scheme 263: the FlashFX 3.3 header with a smaller reserved area, the header in the
// image's last block on the device's top good block, and fixed marker bytes with the
// sector codes in the header pages' spare area.
#include "badblock/ftl/BBMgr_Datalight_v33.h"
#include "platform/Os.h"

namespace {

const char* const kFile = "..\\BBMgr_Datalight_FlashFX_Tera";

} // namespace

class BBMgr_Datalight_FlashFX_Tera : public BBMgrDatalight_v33
{
public:
    explicit BBMgr_Datalight_FlashFX_Tera(BB_SCHEME_CTOR_PARAMS) : BBMgrDatalight_v33(BB_SCHEME_CTOR_ARGS, 20, 1, kFile)
    {
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_Datalight_FlashFX_Tera>(params);
    }
    ~BBMgr_Datalight_FlashFX_Tera() override { dbgprintf("BBMgr_Datalight_FlashFX_Tera: dtor\n"); }

    u32 m_ECCStoreFrom_Byte = 32;

protected:
    void OptionsBeforeAllocation() override
    {
        m_ECCStoreFrom_Byte = m_mainarea_sz_bytes == 512 ? 8 : 32;
        s32 v = 0;
        if (!m_ProgApi_p->SpecialFeatureGet("ECC store from", &v)) {
            ErrorRaise(545, __LINE__, kFile, "<<ECC store from>> missed, check Database !!!");
            return;
        }
        // The codes, and the fixed bytes of the page size, stay inside the spare area.
        const u64 fixedEnd = m_mainarea_sz_bytes == 512 ? 13 : 46;
        const u64 codesEnd = static_cast<u64>(static_cast<u32>(v)) + 3ull * Sectors();
        if (SpareCodesPageSize() && (v < 0 || codesEnd > m_spare_sz_bytes || fixedEnd > m_spare_sz_bytes)) {
            ErrorRaise(553, __LINE__, kFile, "Invalid setting for <<ECC store from>>");
            return;
        }
        m_ECCStoreFrom_Byte = static_cast<u32>(v);
        dbgprintf("m_ECCStoreFrom_Byte = %x\n", static_cast<unsigned>(m_ECCStoreFrom_Byte));
    }

    bool HeaderBlocksFind(int s, bool& result) override
    {
        const BB_LIST_ENTRY* list = m_BadList_p[s];
        const s64 low = ReservedLow();
        s64 value = static_cast<s64>(m_dev_blocks) - 1;
        for (;;) {
            // From the list's end; a decrement at its first entry ends the search.
            s64 lastAt = -1;
            for (u32 i = m_NumListed[s]; i-- > 0;)
                if (list[i].block == value) {
                    --value;
                    lastAt = i;
                }
            if (lastAt <= 0)
                break;
            if (value <= low) {
                result = BBSocketFailf(*this, s, "FAILED to found m_HeaderPhyBlockNext at dut%d", s) || result;
                return false;
            }
        }
        m_HeaderPhyBlock[s] = static_cast<u32>(value);
        m_HeaderPhyBlockNext[s] = static_cast<u32>(value - 1);
        return true;
    }

    void HeaderPageFinish(u8* page) override
    {
        static const SpareMark kSmall[] = {{0, {0x42, 0x64, 0xD9, 0x12, 0x0F, 0xFF}, 6}, {11, {0xC2, 0xC2}, 2}};
        static const SpareMark kLarge[] = {{0, {0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12}, 6}, {44, {0xC2, 0xC2}, 2}};
        if (!SpareCodesPageSize()) {
            ErrorRaise(545, __LINE__, kFile, nullptr);
            return;
        }
        SpareCodesPut(page, m_mainarea_sz_bytes == 512 ? kSmall : kLarge, 2, m_ECCStoreFrom_Byte, 0);
    }
};

BB_SCHEME_REGISTER(263, "Datalight FlashFX Tera", "BBMgr_Datalight_FlashFX_Tera", BBMgr_Datalight_FlashFX_Tera::Construct)
