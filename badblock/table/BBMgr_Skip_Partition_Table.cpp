// Scheme 183: the image is mapped in block pairs, a physical pair skipped when either of
// its blocks is bad, over two partitions and a free region at the top; the eight table
// blocks at the start of the table partition carry the image's table of physical block
// numbers, which each socket's copy gets with its own numbers and counts, every changed
// sector under a fresh 13-byte BCH code.
#include <cstdio>
#include <cstring>

#include "badblock/BadBlockMgr.h"
#include "badblock/BchPackings.h"
#include "badblock/SkipShared.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {

constexpr const char kTableStart[] = "SPWT:Table Partition Start Block";
constexpr const char kTableLength[] = "SPWT:Table Partition Block Number";
constexpr const char kDataStart[] = "SPWT:Data Partition Start Block";
constexpr const char kFreeBlocks[] = "SPWT:Free Block Numer";
constexpr u32 kMainBytes = 4096;
constexpr u32 kSpareBytes = 128;
constexpr u32 kMaxPages = 128;
constexpr u32 kSector = 512;
constexpr u32 kCodeInput = kSector + 3;
constexpr u32 kTableBlocks = 8;
constexpr u32 kFreeListAt = 2260;

void UpdateInfo(u8* p, u32 value)
{
    p[0] = static_cast<u8>(value);
    p[1] = static_cast<u8>(value >> 8);
    p[2] = 0;
    p[3] = 0;
}

} // namespace

class BBMgr_Skip_Partition_Table : public BadBlockMgr
{
public:
    explicit BBMgr_Skip_Partition_Table(BB_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_Maps(*this), m_Pages(*this)
    {
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_Skip_Partition_Table>(params);
    }

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override
    {
        BBMapsTranslate(*this, m_Maps.Maps(), m_Maps.Entries(), block, out);
    }
    u32 NumBlocksProgGet() override
    {
        const u32 usable = m_dev_blocks > m_FreeBlocks ? m_dev_blocks - m_FreeBlocks : 0;
        return m_img_blocks < usable ? m_img_blocks : usable;
    }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    void PageDataGetRead(u32 block, u32 page, u8*& data, ImagePageInfo& info) override
    {
        DATA_MODE_E mode = DATA_MODE_SHARED;
        u8* all[4] = {};
        BadBlockMgr::PageDataGet(block, page, mode, all, info);
        data = all[0];
    }
    bool BadBlocksReadNotify() override;

private:
    bool Refuse(const char* option)
    {
        char msg[96];
        std::snprintf(msg, sizeof msg, "Invalid value of '%s'", option);
        ErrorRaise(553, __LINE__, BB_FILE, msg);
        return false;
    }
    void MapBlocks(int s);
    // Maps image pairs from `first` up to `end` (exclusive) onto good pairs from *m.
    void MapPairs(int s, u32 first, u64 end, u64* m, u32* pairs);
    void Recode(u8* page, u32 sector) const;
    u32 Phys(int s, u32 image) const { return image < m_dev_blocks ? m_Maps[s][image] : kBBNoBlock; }

    u32 m_Start[2] = {0, 64};
    u32 m_Length[2] = {0, 3776};
    u32 m_DataStart = 112;
    u32 m_FreeBlocks = 208;
    u32 m_GoodBlocks[kMaxSockets] = {};
    u32 m_BadPairBlocks[kMaxSockets] = {};
    u32 m_FreePairs[kMaxSockets] = {};
    BBHostMaps m_Maps;
    BBHostPages m_Pages;
};

BB_SCHEME_REGISTER(183, "Skip in Partitions with Table", "BBMgr_Skip_Partition_Table",
                   BBMgr_Skip_Partition_Table::Construct)

void BBMgr_Skip_Partition_Table::Initialize()
{
    // The table offsets are those of 4096 + 128-byte pages on an 8-bit bus.
    if (m_BusWidth != 8 || m_mainarea_sz_bytes != kMainBytes || m_spare_sz_bytes != kSpareBytes ||
        m_PagesPerBlock > kMaxPages || m_PagesPerBlock < 2) {
        ErrorRaise(553, __LINE__, BB_FILE, "Not supported NAND GEOMETRY ");
        return;
    }
    if (!m_Pages.Alloc(m_page_sz_bytes) || !m_Maps.Alloc(m_dev_blocks))
        return;
    auto option = [&](const char* name, u32* value) {
        s32 v = static_cast<s32>(*value);
        if (m_ProgApi_p->SpecialFeatureGet(name, &v))
            *value = static_cast<u32>(v);
    };
    option(kTableStart, &m_Start[1]);
    option(kTableLength, &m_Length[1]);
    option(kDataStart, &m_DataStart);
    option(kFreeBlocks, &m_FreeBlocks);
    for (int i = 0; i < 2; ++i) {
        BBEventLogf("Partition %d nStart Block = 0x%x, Length = 0x%x, Free Block Num = 0x%X, Data Start block = 0x%X\n",
                    i, static_cast<unsigned>(m_Start[i]), static_cast<unsigned>(m_Length[i]),
                    static_cast<unsigned>(m_FreeBlocks), static_cast<unsigned>(m_DataStart));
    }
    // Every field the table pages name must lie inside the device and the page.
    const u64 n = m_dev_blocks, top = n >= m_FreeBlocks ? n - m_FreeBlocks : 0;
    const u64 pairsPerBlock = m_PagesPerBlock / 2;
    const u64 lastK = (kTableBlocks / 2) * pairsPerBlock - 1;
    if (m_FreeBlocks >= n || m_FreeBlocks / 2 > (kMainBytes - kFreeListAt) / 4)
        return static_cast<void>(Refuse(kFreeBlocks));
    if (m_Start[1] + static_cast<u64>(kTableBlocks) > top)
        return static_cast<void>(Refuse(kTableStart));
    if (m_Start[1] + static_cast<u64>(m_Length[1]) > top)
        return static_cast<void>(Refuse(kTableLength));
    if (m_DataStart + 16 * lastK + 14 >= n)
        return static_cast<void>(Refuse(kDataStart));
    for (u32 b = m_Start[0] + m_Length[0]; b < m_Start[1]; ++b)
        m_ProgApi_p->SectorSelSet(1, b, 0);
    m_ProgApi_p->SectorSelCommit();
    BadBlockMgr::Initialize();
}

void BBMgr_Skip_Partition_Table::MapPairs(int s, u32 first, u64 end, u64* m, u32* pairs)
{
    const BB_LIST_ENTRY* list = m_BadList_p[s];
    const u32 listed = m_NumListed[s];
    u32* map = m_Maps[s];
    u32 next = 0;
    for (u64 u = first; u < end; u += 2) {
        while (next < listed && list[next].block <= *m + 1) {
            if (list[next].block == *m || list[next].block == *m + 1)
                *m += 2;
            ++next;
        }
        if (pairs && *m >= m_dev_blocks)
            break;
        map[u] = *m < m_dev_blocks ? static_cast<u32>(*m) : kBBNoBlock;
        if (u + 1 < m_dev_blocks)
            map[u + 1] = *m + 1 < m_dev_blocks ? static_cast<u32>(*m + 1) : kBBNoBlock;
        *m += 2;
        if (pairs)
            ++*pairs;
    }
}

void BBMgr_Skip_Partition_Table::MapBlocks(int s)
{
    BBMapFill(m_Maps[s], m_dev_blocks, kBBNoBlock);
    m_FreePairs[s] = 0;
    const u64 top = m_dev_blocks - m_FreeBlocks;
    const u64 ends[2] = {m_Start[1], top};
    const u64 limits[2] = {m_Start[1], m_dev_blocks};
    u64 m = 0;
    for (int p = 0; p < 2; ++p) {
        m = m_Start[p];
        MapPairs(s, m_Start[p], ends[p], &m, nullptr);
        if (m_Length[p] != 0) {
            const u32 last = m_Maps[s][m_Start[p] + m_Length[p] - 1];
            if (last == kBBNoBlock || last >= limits[p])
                BBSocketFailValuef(*this, s, 1, "Not enough blocks in partition %d on DUT%d \n", p, 4 - s);
        }
    }
    // The free pairs continue above the table partition's last mapped pair.
    const u32 last = m_Length[1] ? m_Maps[s][m_Start[1] + m_Length[1] - 1] : 0;
    if (last != kBBNoBlock && last < m_dev_blocks)
        MapPairs(s, static_cast<u32>(top), m_dev_blocks, &m, &m_FreePairs[s]);
}

bool BBMgr_Skip_Partition_Table::BadBlocksReadNotify()
{
    const bool result = BadBlockMgr::BadBlocksReadNotify();
    if (result)
        return result;
    for (int s = 0; s < kMaxSockets; ++s) {
        MapBlocks(s);
        u32 bad = 0;
        u32 lastPair = kBBNoBlock;
        for (u32 i = 0; i < m_NumListed[s]; ++i) {
            const u32 b = m_BadList_p[s][i].block;
            if (b < m_Start[1] || b / 2 == lastPair)
                continue;
            lastPair = b / 2;
            bad += 2;
        }
        m_BadPairBlocks[s] = bad;
        m_GoodBlocks[s] = m_dev_blocks - m_Start[1] - bad;
    }
    return result;
}

void BBMgr_Skip_Partition_Table::Recode(u8* page, u32 sector) const
{
    u8 input[kCodeInput];
    const u8* data = page + kSector * sector;
    for (u32 i = 0; i < kSector; i += 2) {
        input[i] = data[i + 1];
        input[i + 1] = data[i];
    }
    const u8* user = page + m_mainarea_sz_bytes + 16 * sector;
    input[kSector] = user[2];
    input[kSector + 1] = user[1];
    input[kSector + 2] = user[0];
    Ecc_13B_BCH(input, page + m_mainarea_sz_bytes + 16 * sector + 3, kCodeInput);
}

void BBMgr_Skip_Partition_Table::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const u32 t = m_Start[1];
    if (block < t || block - t >= kTableBlocks || !data[0])
        return;
    const u32 half = m_PagesPerBlock / 2;
    const u32 l = 236 - 3 * half;
    const bool tail = block - t >= 6;
    if (tail && page / 2 >= l)
        return;
    const u32 k = ((block - t) / 2) * half + page / 2;
    const bool even = page % 2 == 0;
    const bool freeList = tail && even && page / 2 == l - 1;
    const u8* image = data[0];
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < kMaxSockets; ++s) {
        u8* p = m_Pages[s];
        std::memcpy(p, image, m_page_sz_bytes);
        if (even) {
            for (u32 j = 0; j < 24; ++j)
                UpdateInfo(p + 12 + 4 * j, Phys(s, 64 + 2 * j));
            for (u32 j = 0; j < 8; ++j)
                UpdateInfo(p + 1208 + 4 * j, Phys(s, m_DataStart + 16 * k + 2 * j));
            UpdateInfo(p + 1804, Phys(s, block & ~1u));
            UpdateInfo(p + 3284, m_GoodBlocks[s]);
            UpdateInfo(p + 3288, m_BadPairBlocks[s]);
        } else {
            for (u32 j = 0; j < 8; ++j)
                UpdateInfo(p + 16 + 4 * j, Phys(s, m_DataStart + 16 * k + 2 * j));
        }
        if (freeList) {
            UpdateInfo(p + 2256, m_FreePairs[s]);
            for (u32 u = 0; u < m_FreePairs[s]; ++u)
                UpdateInfo(p + kFreeListAt + 4 * u, Phys(s, m_dev_blocks - m_FreeBlocks + 2 * u));
            for (u32 i = 0; i < m_mainarea_sz_bytes / kSector; ++i)
                Recode(p, i);
        } else if (even) {
            for (u32 i : {0u, 2u, 3u, 6u})
                Recode(p, i);
        } else {
            Recode(p, 0);
        }
        data[s] = p;
    }
}
