// Scheme 247: the plain skip from block 0, with image block 0 replaced on each socket by
// a block map: for every image block the device block the skip gave it there, 16 bits
// high byte first, main bytes / 2 entries per page.
#include <cstdio>
#include <cstring>

#include "badblock/BBMgr_Skip.h"
#include "badblock/SkipShared.h"
#include "platform/ByteOrder.h"

namespace {
constexpr const char kEndOption[] = "Special partition end block";
} // namespace

class BBMgr_Skip_BBT : public BBMgr_Skip
{
public:
    explicit BBMgr_Skip_BBT(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_Pages(*this) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_BBT>(params); }

    void Initialize() override
    {
        BadBlockMgr::Initialize();
        m_Mapped = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
        if (!BBListEntryWidthCheck(*this, 16, __LINE__, BB_FILE))
            return;
        s32 value = static_cast<s32>(m_dev_blocks);
        m_ProgApi_p->SpecialFeatureGet(kEndOption, &value);
        const u32 end = static_cast<u32>(value);
        if (end > m_dev_blocks) {
            char msg[80];
            std::snprintf(msg, sizeof msg, "'%s' %u is past the device end", kEndOption, static_cast<unsigned>(end));
            ErrorRaise(553, __LINE__, BB_FILE, msg);
            return;
        }
        for (u32 b = end; b < m_dev_blocks; ++b)
            m_ProgApi_p->SectorSelSet(1, b, 0);
        m_ProgApi_p->SectorSelSet(1, 0, 1);
        m_ProgApi_p->SectorSelCommit();
        m_Pages.Alloc(m_page_sz_bytes + 100);
    }

    u32 NumBlocksProgGet() override { return m_img_blocks < m_Mapped ? m_img_blocks : m_Mapped; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block != 0 || !m_Pages[0])
            return;
        mode = DATA_MODE_PER_SOCKET;
        const u32 perPage = m_mainarea_sz_bytes / 2;
        const u64 first = static_cast<u64>(page) * perPage;
        for (int s = 0; s < kMaxSockets; ++s) {
            u8* out = m_Pages[s];
            std::memset(out, 0xFF, m_page_sz_bytes);
            // Entries from n - L on, L the socket's listed blocks, stay erased.
            const u32 listed = m_NumListed[s] < m_Mapped ? m_NumListed[s] : m_Mapped;
            const u64 limit = m_Mapped - listed;
            for (u64 i = first; i < first + perPage && i < limit; ++i)
                BeStore16(out + 2 * (i - first), static_cast<u16>(BBSkipResult(*this, s, i, 0)));
            data[s] = out;
        }
    }

private:
    BBHostPages m_Pages;
    u32 m_Mapped = 0; // device blocks - maximum bad blocks
};

BB_SCHEME_REGISTER(247, "Skip BBT", "BBMgr_Skip_BBT", BBMgr_Skip_BBT::Construct)
