// Scheme 174: user blocks keep their numbers, a bad one takes a good block of the
// replacement area at the top; five table image blocks on the five highest good blocks
// carry two copies of a 16-bit block map and three of a two-bit bad-block table, each
// copy marked in its first page, every table page under 3-byte Hamming codes.
#include <cstring>

#include "badblock/BadBlockMgr.h"
#include "badblock/Hamming3.h"
#include "badblock/MarkCodes.h"
#include "badblock/SkipShared.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {

constexpr u32 kTables = 5;
constexpr u32 kMarkEntries = 64;
constexpr u16 kMarkEnd = 15;
constexpr u32 kMarkerLen = 4;
constexpr u32 kEccAt = 40;
// Markers of T(0) .. T(4).
constexpr char kMarkers[kTables][kMarkerLen + 1] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};

} // namespace

class BBMgr_Halvetic_NAND : public BadBlockMgr
{
public:
    explicit BBMgr_Halvetic_NAND(BB_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_Blank(*this), m_Bbt(*this), m_Bbm(*this)
    {
    }
    ~BBMgr_Halvetic_NAND() override
    {
        if (m_SpecialMark_p)
            m_ProgApi_p->MemFree(m_SpecialMark_p);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Halvetic_NAND>(params); }

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override
    {
        const u32 usable = m_dev_blocks - m_blk_bad_max;
        return m_img_blocks < usable ? m_img_blocks : usable;
    }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return true; }
    u16* GetSpecialBBmark() override { return m_SpecialMark_p; }

private:
    u32 TableBase() const { return m_img_blocks - m_blk_bad_max - 5; } // T(0)
    u32 AreaStart() const { return m_dev_blocks - m_blk_bad_max - 5; }
    bool MapTableGenerate();
    bool UpdateBbt(u32 block, u8* table);
    void UpdateBbm(u32 block, u8* table, u32 replacement);
    void PageCodes(u8* page) const;
    bool BuildMarks();

    u32 m_BbtPages = 0;
    u32 m_BbmPages = 0; // Q
    u16* m_SpecialMark_p = nullptr;
    BBHostPages m_Blank;
    BBHostPages m_Bbt; // per socket, m_BbtPages pages
    BBHostPages m_Bbm; // per socket, Q pages
};

BB_SCHEME_REGISTER(174, "Halvetic NAND", "BBMgr_Halvetic_NAND", BBMgr_Halvetic_NAND::Construct)

void BBMgr_Halvetic_NAND::Initialize()
{
    BadBlockMgr::Initialize();
    const u64 n = m_dev_blocks, b = m_mainarea_sz_bytes, p = m_page_sz_bytes;
    if (b == 0)
        return;
    m_BbtPages = static_cast<u32>((n + 4 * b - 1) / (4 * b));
    u64 q = 2 * n / b;
    if (q < 1024 && m_page_size > 512)
        ++q;
    if (q < (2 * n + b - 1) / b) // every entry inside the buffer
        q = (2 * n + b - 1) / b;
    m_BbmPages = static_cast<u32>(q);
    if (!m_Blank.Alloc(m_page_sz_bytes, "Unable to allocate Blank Page memory", __LINE__, BB_FILE))
        return;
    if (q * p > 0xFFFFFFFFull || m_BbtPages * p > 0xFFFFFFFFull) {
        ErrorRaise(553, __LINE__, BB_FILE, "BBM table is larger than one block");
        return;
    }
    if (!m_Bbm.Alloc(static_cast<u32>(q * p), "Unable to allocate BBM table memory", __LINE__, BB_FILE) ||
        !m_Bbt.Alloc(static_cast<u32>(m_BbtPages * p), "Unable to allocate BBT table memory", __LINE__, BB_FILE))
        return;
    if (m_dev_blocks < m_img_blocks) {
        ErrorRaise(553, __LINE__, BB_FILE, "Image blks exceed device blks");
        return;
    }
    // The table blocks are image blocks at the device end.
    if (m_img_blocks < m_dev_blocks) {
        ErrorRaise(553, __LINE__, BB_FILE, "Image blks fewer than device blks");
        return;
    }
    if (m_blk_bad_max + 5ull > m_dev_blocks) {
        ErrorRaise(553, __LINE__, BB_FILE, "RBA area exceeds device size.");
        return;
    }
    if (!BuildMarks())
        return;
}

bool BBMgr_Halvetic_NAND::BuildMarks()
{
    const bool x16 = m_BusWidth == 16;
    if (!x16 && m_BusWidth != 8) {
        ErrorRaise(553, __LINE__, BB_FILE, "device data width specified niether 16 nor 8!?");
        return false;
    }
    if (m_SpecialMark_p)
        return true;
    m_SpecialMark_p = static_cast<u16*>(m_ProgApi_p->MemAlloc(kMarkEntries * sizeof(u16)));
    if (!m_SpecialMark_p) {
        BBAllocRefused(*this, kMarkEntries * sizeof(u16), __LINE__, BB_FILE);
        return false;
    }
    s32 valid = 0, offset = 0, masks = 0;
    m_ProgApi_p->SpecialFeatureGet("Special BB Mark Valid", &valid);
    m_ProgApi_p->SpecialFeatureGet("Bad Block Marker Offset", &offset);
    m_ProgApi_p->SpecialFeatureGet("Bad Block Mark Masks", &masks);
    for (u32 k = 0; k < kMarkEntries; ++k)
        m_SpecialMark_p[k] = 0;
    m_SpecialMark_p[kMarkEntries - 1] = kMarkEnd;
    BBSpecialMarksStandard(m_SpecialMark_p, kMarkEntries, x16, m_page_size == (x16 ? 256u : 512u), valid != 0,
                           offset < 0 ? kMarkEntries : static_cast<u32>(offset), masks);
    return true;
}

bool BBMgr_Halvetic_NAND::BadBlocksReadNotify()
{
    const bool result = BadBlockMgr::BadBlocksReadNotify();
    if (!result) {
        const u32 t0 = TableBase();
        if (m_img_blocks - m_blk_bad_max > 4)
            for (u32 k = 0; k < kTables; ++k)
                m_ProgApi_p->SectorSelSet(1, t0 + k, 1);
        for (u32 b = m_dev_blocks - m_blk_bad_max; b < m_dev_blocks; ++b) {
            m_ProgApi_p->SectorSelSet(0, b, 1);
            m_ProgApi_p->SectorSelSet(1, b, 0);
        }
        MapTableGenerate();
    }
    m_ProgApi_p->SectorSelCommit();
    return result;
}

bool BBMgr_Halvetic_NAND::UpdateBbt(u32 block, u8* table)
{
    const u32 b = m_mainarea_sz_bytes;
    const u32 page = block / (4 * b);
    if (page >= m_BbtPages) {
        ErrorRaise(553, __LINE__, BB_FILE, "Bad BBT table");
        return false;
    }
    u8* at = table + static_cast<u64>(page) * m_page_sz_bytes;
    if (m_BusWidth == 16) {
        u8* word = at + 2 * ((block / 8) % (b / 2));
        const u32 shift = 2 * (block % 8);
        TargetStore16(word, static_cast<u16>(TargetLoad16(word) & ~(3u << shift)));
    } else {
        u8* byte = at + (block / 4) % b;
        *byte = static_cast<u8>(*byte & ~(3u << (2 * (block % 4))));
    }
    return true;
}

void BBMgr_Halvetic_NAND::UpdateBbm(u32 block, u8* table, u32 replacement)
{
    const u32 perPage = m_mainarea_sz_bytes / 2;
    u8* at = table + static_cast<u64>(block / perPage) * m_page_sz_bytes + 2 * (block % perPage);
    const u16 value = static_cast<u16>(replacement - AreaStart());
    if (m_BusWidth == 16)
        TargetStore16(at, value);
    else
        LeStore16(at, value);
}

bool BBMgr_Halvetic_NAND::MapTableGenerate()
{
    if (m_dev_blocks > 8192) {
        ErrorRaise(553, __LINE__, BB_FILE, "BBM table is larger than one block");
        return false;
    }
    for (int s = 0; s < kMaxSockets; ++s) {
        u8* bbm = m_Bbm[s];
        u8* bbt = m_Bbt[s];
        std::memset(bbm, 0xFF, static_cast<size_t>(m_BbmPages) * m_page_sz_bytes);
        std::memset(bbt, 0xFF, static_cast<size_t>(m_BbtPages) * m_page_sz_bytes);
        for (u32 j = 0; j < m_NumListed[s]; ++j) {
            BB_LIST_ENTRY& e = m_BadList_p[s][j];
            if (!UpdateBbt(e.block, bbt))
                return false;
            if (e.block + 6 <= m_dev_blocks - m_blk_bad_max) {
                e.aux = BBGoodFromBottom(*this, s, j, AreaStart());
                UpdateBbm(e.block, bbm, e.aux);
            }
        }
    }
    return true;
}

void BBMgr_Halvetic_NAND::BlockNumTranslate(u32 block, u32 out[4])
{
    const u32 t0 = TableBase();
    for (int s = 0; s < kMaxSockets; ++s) {
        out[s] = block;
        if (block < t0) {
            for (u32 j = 0; j < m_NumListed[s]; ++j)
                if (m_BadList_p[s][j].block == block)
                    out[s] = m_BadList_p[s][j].aux;
        } else if (block - t0 < kTables) {
            out[s] = BBGoodFromTop(*this, s, block - t0);
        }
    }
}

void BBMgr_Halvetic_NAND::PageCodes(u8* page) const
{
    const u32 b = m_mainarea_sz_bytes, sectors = b / kHamming3Sector;
    if (b < kHamming3Sector || kEccAt + 3ull * sectors > m_spare_sz_bytes)
        return;
    u8* spare = page + b;
    if (m_BusWidth != 16) {
        for (u32 i = 0; i < sectors; ++i)
            ECC_Hamming_3BYTE(page + kHamming3Sector * i, spare + kEccAt + 3 * i, 1);
        return;
    }
    for (u32 j = 0; j + 1 < sectors; j += 2) {
        u8 e0[3], e1[3];
        ECC_Hamming_3BYTE(page + kHamming3Sector * j, e0, 2);
        ECC_Hamming_3BYTE(page + kHamming3Sector * (j + 1), e1, 2);
        const u8 order[6] = {e0[1], e0[0], e1[0], e0[2], e1[2], e1[1]};
        std::memcpy(spare + kEccAt + 3 * j, order, sizeof order);
    }
}

void BBMgr_Halvetic_NAND::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    const u32 t0 = TableBase();
    if (block < t0 || block - t0 >= kTables) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    if (page >= m_PagesPerBlock) {
        ErrorRaise(40, __LINE__, BB_FILE, nullptr);
        return;
    }
    const u32 k = block - t0;
    const bool bbm = k >= 3;
    const u32 pages = bbm ? m_BbmPages : m_BbtPages;
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < kMaxSockets; ++s) {
        if (page >= pages) {
            data[s] = m_Blank[0];
            continue;
        }
        u8* p = (bbm ? m_Bbm[s] : m_Bbt[s]) + static_cast<u64>(page) * m_page_sz_bytes;
        if (page == 0) {
            p[m_mainarea_sz_bytes + 1] = 0x00;
            std::memcpy(p + m_page_sz_bytes - kMarkerLen, kMarkers[k], kMarkerLen);
        }
        PageCodes(p);
        data[s] = p;
    }
}
