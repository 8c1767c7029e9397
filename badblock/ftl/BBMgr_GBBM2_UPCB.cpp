// Scheme 28: GBBM2 whose PCB blocks take their first large page from the image (headers
// over sectors 0 and 1), with the second unlocked PCB block written like the first and
// the locked PCB block's image page optionally from the image's last block; reading and
// verifying cover the PCB blocks.
#include <cstring>
#include <utility>

#include "badblock/SkipShared.h"
#include "badblock/ftl/GbbmFrame.h"
#include "platform/ByteOrder.h"

namespace {

constexpr u8 K0 = GbbmKind(0), K3 = GbbmKind(3), H3 = GbbmHdr(3), FF = kGbbmFF, IM = kGbbmImage,
             KP = kGbbmKeep;

// Large pages: the unlocked PCB blocks alike, header sectors over the image page.
constexpr GbbmRun kUnlockedHead = {0, IM, {K0, K0, KP, KP}, {K0, K0, KP, KP}};
constexpr GbbmRun kUnlockedMap = {1, FF, {K3, K3, H3, H3}, {K3, K3, K3, K3}};
const GbbmBlockPlan kLarge[3] = {
    {3, {kUnlockedHead, kUnlockedMap, GbbmWhole(2, FF)}},
    {3, {kUnlockedHead, kUnlockedMap, GbbmWhole(2, FF)}},
    kGbbm2LockedLarge,
};

} // namespace

class BBMgr_GBBM2_UPCB : public GbbmFrame
{
public:
    explicit BBMgr_GBBM2_UPCB(BB_SCHEME_CTOR_PARAMS) : GbbmFrame(BB_SCHEME_CTOR_ARGS)
    {
        m_GbbmFile = "..\\BBMgr_GBBM2_UPCB";
        m_GbbmReadReserved = true;
        m_GbbmBlankShared = true;
        m_GbbmPlans[GBBM_LARGE16] = kLarge;
        m_GbbmPlans[GBBM_LARGE8] = kLarge;
    }
    ~BBMgr_GBBM2_UPCB() override
    {
        if (m_ExtraPage_p)
            m_ProgApi_p->MemFree(m_ExtraPage_p);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_GBBM2_UPCB>(params); }

    void PageDataGetRead(u32 block, u32 page, u8*& data, ImagePageInfo& info) override
    {
        DATA_MODE_E mode;
        u8* slots[4] = {};
        if (m_LPCB_Location == 1 && block == m_NumDataBlocks + 2 && page < m_PagesPerBlock) {
            // Read into the last block's place when the window holds it, else into the
            // block's own: a page read into a scheme buffer would be lost.
            data = GbbmWindowPage(ExtraOffset(m_dev_blocks - 1, page), m_page_sz_bytes, info);
            if (data)
                return;
        }
        BadBlockMgr::PageDataGet(block, page, mode, slots, info);
        data = slots[0];
    }

    // An image page that may lie outside the host's window (then fetched from the host).
    virtual void PageDataGetExtra(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
    {
        mode = DATA_MODE_SHARED;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = nullptr;
        const u64 offset = ExtraOffset(block, page);
        const u64 end = static_cast<u64>(m_img_blocks) * m_PagesPerBlock * m_page_sz_bytes;
        if (offset >= end || page >= m_PagesPerBlock) {
            GbbmError(40, __LINE__, nullptr);
            return;
        }
        u8* p = GbbmWindowPage(offset, m_page_sz_bytes, info);
        if (!p) {
            // The host takes 32-bit offsets: a page past 4 GB cannot be fetched.
            void* dst = m_ExtraPage_p;
            if (offset > 0xFFFFFFFFull || !dst ||
                m_ProgApi_p->ImageBufGet(static_cast<u32>(offset), &dst, m_page_sz_bytes) < m_page_sz_bytes) {
                GbbmError(40, __LINE__, nullptr);
                return;
            }
            p = m_ExtraPage_p;
        }
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = p;
    }

    u32 m_LPCB_Location = 0;
    static const char* const m_LPCB_location_str;

protected:
    bool GbbmReadMore() override
    {
        if (!m_ExtraPage_p && !(m_ExtraPage_p = GbbmPageAlloc(__LINE__)))
            return false;
        if (!SFValueGetPrivate(m_LPCB_location_str, &m_LPCB_Location, __LINE__, m_GbbmFile))
            return false;
        switch (m_LPCB_Location) {
        case 0: BBEventLogf("m_LPCB_Location=0, Next block after UPCB#2"); break;
        case 1: BBEventLogf("m_LPCB_Location=1, Last block of device image"); break;
        case 2: BBEventLogf("m_LPCB_Location=2, Last block of device image (DLL handle)"); break;
        default:
            BBEventLogf("Error: m_LPCB_Location = %d is larger than 2", static_cast<int>(m_LPCB_Location));
            m_LPCB_Location = 0;
            break;
        }
        return true;
    }

    // 512-word pages take the 8-bit layout on either bus width.
    void GbbmSpareFill(GBBM_FORM_E form, u8 kind, u8* page) override
    {
        GbbmFrame::GbbmSpareFill(form == GBBM_SMALL16 ? GBBM_SMALL8 : form, kind, page);
    }

    u8* GbbmImagePage(u32 block, u32 k, u32 page, ImagePageInfo& info) override
    {
        if (k != 2 || m_LPCB_Location == 0)
            return GbbmFrame::GbbmImagePage(block, k, page, info);
        DATA_MODE_E mode;
        u8* data[4] = {};
        PageDataGetExtra(m_dev_blocks - 1, page, mode, data, info);
        return data[0];
    }

    // Each unlocked header names the other unlocked PCB block.
    void GbbmPageDone(int s, u32 k, u32 page, u8* comp) override
    {
        if (k != 1 || page != 0)
            return;
        u8 field[2];
        LeStore16(field, static_cast<u16>(ReservedBlk(s, 0)));
        if (GbbmExchangeDue())
            std::swap(field[0], field[1]);
        std::memcpy(comp + 10, field, 2);
        std::memcpy(comp + 512 + 10, field, 2);
    }

private:
    u64 ExtraOffset(u32 block, u32 page) const
    {
        return (static_cast<u64>(block) * m_PagesPerBlock + page) * m_page_sz_bytes;
    }

    u8* m_ExtraPage_p = nullptr;
};

const char* const BBMgr_GBBM2_UPCB::m_LPCB_location_str = "LPCB location in image file";

BB_SCHEME_REGISTER(28, "Samsung GBBM2_UPCB", "BBMgr_GBBM2_UPCB", BBMgr_GBBM2_UPCB::Construct)
