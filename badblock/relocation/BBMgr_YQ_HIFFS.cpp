// Scheme 214: image blocks keep their numbers; a bad data block is replaced from a
// reserve area at the top, which two 512-byte map sectors in page 0 of the area's first
// two good blocks describe.
#include <cstring>

#include "badblock/BadBlockMgr.h"
#include "badblock/SkipShared.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {

constexpr u8 kMarker[4] = {0x0E, 0xC7, 0xB3, 0x5D};
constexpr u32 kFlagAt = 4;
constexpr u32 kEntriesAt = 12;
constexpr u32 kEntries = 120;
constexpr u32 kGapAt = 492;
constexpr u32 kSumAt = 508;
constexpr u32 kSector = 512;
// B + 2 entries must fit the sector's 120.
constexpr u32 kMaxBad = kEntries - 2;

} // namespace

class BBMgr_YQ_HIFFS : public BadBlockMgr
{
public:
    explicit BBMgr_YQ_HIFFS(BB_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_Sector1(*this), m_Sector2(*this)
    {
        dbgprintf("BBMgr_YQ_HIFFS: ctor\n");
    }
    ~BBMgr_YQ_HIFFS() override { dbgprintf("BBMgr_YQ_HIFFS: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_YQ_HIFFS>(params); }

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

private:
    void BuildSector(int s);

    u32 m_MapBlk1 = 0; // image block N - B - 1: the sector with flag 0
    u32 m_MapBlk2 = 0; // image block N - B - 2: the sector with flag 1
    u32 m_ReserveStart = 0;
    u32 m_MapPhy1[kMaxSockets] = {}; // second good block from R
    u32 m_MapPhy2[kMaxSockets] = {}; // first good block from R
    BBHostPages m_Sector1;
    BBHostPages m_Sector2;
};

BB_SCHEME_REGISTER(214, "MTK_MTD_MP", "BBMgr_YQ_HIFFS", BBMgr_YQ_HIFFS::Construct)

void BBMgr_YQ_HIFFS::Initialize()
{
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_YQ_HIFFS::Initialize()\n");
    if (!m_Sector1.Alloc(m_page_sz_bytes) || !m_Sector2.Alloc(m_page_sz_bytes))
        return;
    const u32 b = m_blk_bad_max, n = NumBlocksProgGet();
    if (b > kMaxBad) {
        BBEventLogf("ERROR: ONLY %u bad blocks at maximum supported!, but currently m_blk_bad_max = #%d\n",
                    static_cast<unsigned>(kMaxBad), static_cast<int>(b));
        ErrorRaise(553, __LINE__, BB_FILE, "Too many bad block allowed");
        return;
    }
    if (m_page_sz_bytes < kSector || n < b + 2ull || m_dev_blocks < b + 2ull) {
        ErrorRaise(553, __LINE__, BB_FILE, "Too many bad block allowed");
        return;
    }
    m_MapBlk1 = n - b - 1;
    m_MapBlk2 = n - b - 2;
    BBEventLogf("The two sectors(#%d, #%d) of sector table are reserved as 'BBM map blocks' and there should be "
                "empty in your data file\n",
                static_cast<int>(m_MapBlk1), static_cast<int>(m_MapBlk2));
    m_ReserveStart = m_dev_blocks - b - 2;
    m_ProgApi_p->SectorSelSet(1, m_MapBlk1, 1);
    m_ProgApi_p->SectorSelSet(1, m_MapBlk2, 1);
    // The replacement targets above the map blocks are never programmed as themselves.
    for (u32 k = m_ReserveStart + 2; k < n; ++k)
        if (k != m_MapBlk1 && k != m_MapBlk2)
            m_ProgApi_p->SectorSelSet(1, k, 0);
    m_ProgApi_p->SectorSelCommit();
}

void BBMgr_YQ_HIFFS::BuildSector(int s)
{
    BB_LIST_ENTRY* list = m_BadList_p[s];
    const u32 count = m_NumListed[s], r = m_ReserveStart;
    u8* sector = m_Sector2[s];
    std::memset(sector, 0xFF, m_page_sz_bytes);
    std::memcpy(sector, kMarker, sizeof kMarker);
    sector[kFlagAt] = 1;
    std::memset(sector + kFlagAt + 1, 0x00, kEntriesAt - kFlagAt - 1);
    std::memset(sector + kGapAt, 0x00, kSumAt - kGapAt);
    u8* entries = sector + kEntriesAt;
    for (u32 i = 0; i < m_blk_bad_max + 2 && i < kEntries; ++i)
        entries[4 * i + 3] = 0x00;
    for (u32 phy : {m_MapPhy1[s], m_MapPhy2[s]})
        if (phy >= r && phy - r < kEntries)
            entries[4 * (phy - r)] = 0xFC;
    u32 previous = m_dev_blocks;
    for (u32 j = 0; j < count; ++j) {
        const u32 bad = list[j].block;
        if (bad >= r) {
            if (bad - r < kEntries)
                entries[4 * (bad - r)] = 0xF9;
            list[j].aux = bad;
        } else {
            u32 e = previous - 1;
            for (u32 i = count; i-- > 0;)
                if (e == list[i].block)
                    --e;
            list[j].aux = e;
            if (e >= r && e - r < kEntries) {
                u8* at = entries + 4 * (e - r);
                at[0] = static_cast<u8>(bad);
                at[1] = static_cast<u8>(bad >> 8);
                at[2] = static_cast<u8>(bad >> 16);
            }
        }
        previous = list[j].aux;
    }
    u32 sum = 0;
    for (u32 w = 0; w < kSumAt / 4; ++w)
        sum += LeLoad32(sector + 4 * w);
    LeStore32(sector + kSumAt, sum);
    u8* other = m_Sector1[s];
    std::memcpy(other, sector, m_page_sz_bytes);
    other[kFlagAt] = 0;
    LeStore32(other + kSumAt, sum - 1);
}

bool BBMgr_YQ_HIFFS::BadBlocksReadNotify()
{
    if (BadBlockMgr::BadBlocksReadNotify())
        return true;
    for (int s = 0; s < kMaxSockets; ++s) {
        m_MapPhy1[s] = static_cast<u32>(BBSkipResult(*this, s, m_ReserveStart + 1ull, m_ReserveStart));
        m_MapPhy2[s] = static_cast<u32>(BBSkipResult(*this, s, m_ReserveStart, m_ReserveStart));
    }
    dbgprintf("m_Map_PhyBlk_1[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", static_cast<unsigned>(m_MapPhy1[0]),
              static_cast<unsigned>(m_MapPhy1[1]), static_cast<unsigned>(m_MapPhy1[2]),
              static_cast<unsigned>(m_MapPhy1[3]));
    dbgprintf("m_Map_PhyBlk_2[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", static_cast<unsigned>(m_MapPhy2[0]),
              static_cast<unsigned>(m_MapPhy2[1]), static_cast<unsigned>(m_MapPhy2[2]),
              static_cast<unsigned>(m_MapPhy2[3]));
    for (int s = 0; s < kMaxSockets; ++s)
        BuildSector(s);
    return false;
}

void BBMgr_YQ_HIFFS::BlockNumTranslate(u32 block, u32 out[4])
{
    for (int s = 0; s < kMaxSockets; ++s) {
        out[s] = block;
        for (u32 i = m_NumListed[s]; i-- > 0;)
            if (m_BadList_p[s][i].block == block) {
                out[s] = m_BadList_p[s][i].aux;
                break;
            }
        if (block == m_MapBlk1)
            out[s] = m_MapPhy1[s];
        else if (block == m_MapBlk2)
            out[s] = m_MapPhy2[s];
    }
}

void BBMgr_YQ_HIFFS::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (page != 0 || (block != m_MapBlk1 && block != m_MapBlk2))
        return;
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < kMaxSockets; ++s)
        data[s] = block == m_MapBlk1 ? m_Sector1[s] : m_Sector2[s];
}
