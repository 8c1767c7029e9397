// Scheme 166: the skip placement, and the last page of image block 0 replaced on each
// socket by the HCC EFFS bad-block list page: marker, CRC, count and entries in the main
// area, the main area's position code and a second marker in the spare area.
#include <cstdio>
#include <cstring>

#include "badblock/BBMgr_Skip.h"
#include "badblock/Crc.h"
#include "badblock/LineColumnParity.h"
#include "badblock/SkipShared.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {

constexpr u32 kListMain = 2048;   // main bytes the page is laid out for
constexpr u32 kListSpare = 12;    // spare bytes it uses
constexpr u32 kListFixedBytes = 10; // marker, CRC and count
constexpr u8 kHeadMarker[4] = {0x42, 0x23, 0x1A, 0xBB};
constexpr u8 kSpareMarker[4] = {0x53, 0x74, 0x98, 0x78};

} // namespace

class BBMgr_Skip_HCC_EFFS : public BBMgr_Skip
{
public:
    explicit BBMgr_Skip_HCC_EFFS(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_EffsListPage_p(*this)
    {
        m_PageSize = (m_page_size + m_SpareWords) * m_dev_word_size;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_HCC_EFFS>(params); }
    ~BBMgr_Skip_HCC_EFFS() override { dbgprintf("BBMgr_Skip_HCC_EFFS: dtor\n"); }

    void Initialize() override
    {
        BadBlockMgr::Initialize();
        if (m_mainarea_sz_bytes != kListMain || m_spare_sz_bytes < kListSpare) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "Bad block list page needs %d + %d bytes, page is %d + %d",
                          static_cast<int>(kListMain), static_cast<int>(kListSpare),
                          static_cast<int>(m_mainarea_sz_bytes), static_cast<int>(m_spare_sz_bytes));
            ErrorRaise(553, __LINE__, BB_FILE, msg);
            return;
        }
        if (!BBListCapacityCheck(*this, 2, kListFixedBytes, kListMain, __LINE__, BB_FILE) ||
            !BBListEntryWidthCheck(*this, 16, __LINE__, BB_FILE))
            return;
        m_EffsListPage_p.Alloc(m_PageSize);
    }

    bool BadBlocksReadNotify() override
    {
        const bool failed = BadBlockMgr::BadBlocksReadNotify();
        for (int s = 0; s < kMaxSockets; ++s)
            ListPageBuild(s);
        return failed;
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        if (block != 0 || page + 1 != m_PagesPerBlock) {
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = m_EffsListPage_p[s];
    }

    u32 m_PageSize = 0;

private:
    void ListPageBuild(int s)
    {
        u8* page = m_EffsListPage_p[s];
        if (!page)
            return;
        std::memset(page, 0xFF, m_PageSize);
        std::memcpy(page, kHeadMarker, sizeof kHeadMarker);
        const u32 n = m_NumListed[s];
        LeStore16(page + 8, static_cast<u16>(n));
        for (u32 j = 0; j < n; ++j)
            LeStore16(page + 10 + 2 * j, static_cast<u16>(m_BadList_p[s][j].block));
        std::memcpy(page + kListMain + 8, kSpareMarker, sizeof kSpareMarker);
        LeStore32(page + 4, kCrcHcc(page + 8, kListMain - 8));
        LeStore32(page + kListMain + 4, LineColumnParityOf(page, kListMain).PositionCode());
    }

    BBHostPages m_EffsListPage_p;
};

BB_SCHEME_REGISTER(166, "Skip HCC EFFS", "BBMgr_Skip_HCC_EFFS", BBMgr_Skip_HCC_EFFS::Construct)
