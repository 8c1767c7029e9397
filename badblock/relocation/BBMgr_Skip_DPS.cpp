// Scheme 84: the skip placement, except that the last four programmed image blocks go to
// the four highest good blocks; page 0 of each of them carries the image's DPS boot data,
// patched per socket (a block number, the bad-block count and the boot entries' block
// numbers moved past the socket's bad blocks) with the 3-byte code of each sector.
#include <cstdio>
#include <cstring>

#include "badblock/MarkCodes.h"
#include "badblock/NfcHamming.h"
#include "badblock/relocation/SkipBootPages.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {

constexpr u32 kMainBytes = 2048;
constexpr u32 kSpareBytes = 64;
constexpr u32 kEntryShift = 16;
constexpr u32 kSectorBytes = 528;
constexpr u32 kSectors = 4;
constexpr u32 kCodeAt = 518;
constexpr u32 kRising = 14; // entries e0 .. e13 at most are translated upward
constexpr u32 kLast = 15;   // e15 is translated downward
constexpr u32 kMarkEntries = 56;
constexpr u16 kMarkWords[2] = {0, 53};
constexpr u32 kMarkEndAt = 54;
constexpr u16 kMarkEnd = 15;

} // namespace

class BBMgr_Skip_DPS : public BadBlockMgr
{
public:
    explicit BBMgr_Skip_DPS(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_DPS>(params); }
    ~BBMgr_Skip_DPS() override
    {
        dbgprintf("BBMgr_Skip_DPS: dtor\n");
        for (u8*& p : m_PageBuf_p) {
            if (p)
                m_ProgApi_p->MemFree(p);
            p = nullptr;
        }
        if (m_SpecialMark_p)
            m_ProgApi_p->MemFree(m_SpecialMark_p);
    }

    void Initialize() override
    {
        BadBlockMgr::Initialize();
        const u32 main = m_page_size * m_dev_word_size, spare = m_SpareWords * m_dev_word_size;
        // The boot page layout (four 528-byte sectors) fits one page size.
        if (main != kMainBytes || spare != kSpareBytes) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "Skip with DPS supports 2048 + 64 byte pages only, not %u + %u",
                          static_cast<unsigned>(main), static_cast<unsigned>(spare));
            ErrorRaise(553, __LINE__, BB_FILE, msg);
            return;
        }
        if (m_BusWidth != 8 && m_BusWidth != 16) {
            ErrorRaise(553, __LINE__, BB_FILE, "device data width specified niether 16 nor 8!?");
            return;
        }
        // The special mark list is given for 8-bit devices only.
        if (m_BusWidth == 16) {
            ErrorRaise(553, __LINE__, BB_FILE, "Skip with DPS supports 8-bit devices only");
            return;
        }
        if (!m_SpecialMark_p) {
            m_SpecialMark_p = static_cast<u16*>(m_ProgApi_p->MemAlloc(kMarkEntries * sizeof(u16)));
            if (m_SpecialMark_p)
                BBSpecialMarksFixed(m_SpecialMark_p, kMarkEntries, kMarkWords, 2, kMarkEndAt, false, kMarkEnd);
        }
        for (u8*& p : m_PageBuf_p) {
            if (p)
                continue;
            p = static_cast<u8*>(m_ProgApi_p->MemAlloc(m_page_sz_bytes));
            if (!p) {
                ErrorRaise(553, __LINE__, BB_FILE, "Allocation of DPS Failed.");
                return;
            }
        }
    }

    void BlockNumTranslate(u32 block, u32 out[4]) override { BlockNumTranslate(block, out, 0); }
    u32 NumBlocksProgGet() override
    {
        const u32 room = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
        return m_img_blocks < room ? m_img_blocks : room;
    }
    // The top blocks are not read back.
    u32 NumBlocksReadGet() override
    {
        const u32 p = NumBlocksProgGet();
        return p > 4 ? p - 4 : 0;
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        const u32 p = NumBlocksProgGet();
        if (block + 4 < p || page != 0 || !data[0])
            return;
        mode = DATA_MODE_PER_SOCKET;
        const u8* image = data[0];
        for (int s = 0; s < kMaxSockets; ++s) {
            u8* buf = m_PageBuf_p[s];
            data[s] = buf;
            if (!buf)
                continue;
            std::memcpy(buf, image, m_page_sz_bytes);
            Patch(s, buf);
        }
    }
    void PageDataGetRead(u32 block, u32 page, u8*& data, ImagePageInfo& info) override
    {
        DATA_MODE_E mode;
        u8* pages[4];
        BadBlockMgr::PageDataGet(block, page, mode, pages, info);
        data = pages[0];
    }

    bool HasSpecialBBmark() override { return true; }
    u16* GetSpecialBBmark() override { return m_SpecialMark_p; }

    // Data blocks skip from `start` (error 40 for every socket at the device end); top
    // block P - 4 + i starts at N - 4 + i and moves down past the bad blocks at or above it.
    virtual void BlockNumTranslate(u32 block, u32 out[4], u32 start)
    {
        const u32 p = NumBlocksProgGet();
        if (block + 4 < p) {
            BBSkipTranslate(*this, block, out, start, BB_SKIP_CHECK_ALL);
            return;
        }
        for (int s = 0; s < kMaxSockets; ++s) {
            u32 d = m_dev_blocks - p + block;
            for (u32 k = m_NumListed[s]; k-- > 0;) {
                if (m_BadList_p[s][k].block < d)
                    break;
                --d;
            }
            out[s] = d;
        }
    }

private:
    void Patch(int s, u8* page) const
    {
        const u32 count = m_NumListed[s];
        const BB_LIST_ENTRY* bad = m_BadList_p[s];
        u32 v = LeLoad32(page + kBootBlockAt);
        for (u32 j = 0; j < count && bad[j].block <= v; ++j)
            ++v;
        LeStore32(page + kBootBlockAt, v);
        LeStore32(page + kBootCountAt, count);
        u32 e[kBootEntries];
        for (u32 l = 0; l < kBootEntries; ++l)
            e[l] = LeLoad32(page + BootEntryAt(l, kEntryShift) + kBootWordB);
        u32 n = kRising;
        for (u32 l = 1; l < kRising; ++l)
            if (e[l] <= e[l - 1]) {
                n = l;
                break;
            }
        for (u32 j = 0; j < count; ++j)
            for (u32 l = 0; l < n; ++l)
                if (e[l] >= bad[j].block)
                    ++e[l];
        for (u32 j = count; j-- > 0;)
            if (bad[j].block >= e[kLast])
                --e[kLast];
        for (u32 l = 0; l < n; ++l)
            LeStore32(page + BootEntryAt(l, kEntryShift) + kBootWordB, e[l]);
        LeStore32(page + BootEntryAt(kLast, kEntryShift) + kBootWordB, e[kLast]);
        for (u32 k = 0; k < kSectors; ++k)
            Mx31Ecc3(page + k * kSectorBytes, page + k * kSectorBytes + kCodeAt);
    }

    u8* m_PageBuf_p[kMaxSockets] = {};
    u16* m_SpecialMark_p = nullptr;
};

BB_SCHEME_REGISTER(84, "Skip with DPS", "BBMgr_Skip_DPS", BBMgr_Skip_DPS::Construct)
