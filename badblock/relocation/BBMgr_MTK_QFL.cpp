// Scheme 148: the image spans the device; bad data blocks take the next good block of a
// replacement area at the top, and the two highest good blocks of each socket carry the
// image's two last blocks with the next free replacement, a bad-block bitmap and a list,
// each built page under an 11-bit A/B line code per 256-byte chunk.
#include <cstdio>
#include <cstring>

#include "badblock/BadBlockMgr.h"
#include "badblock/Hamming3.h"
#include "badblock/SkipShared.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {

constexpr u32 kNextReplAt = 12;
constexpr u32 kBitmapPage = 3;
constexpr u32 kListPage = 4;
constexpr u32 kChunk = kAbCodeChunk;
constexpr u32 kChunks = 8;

} // namespace

class BBMgr_MTK_QFL : public BadBlockMgr
{
public:
    explicit BBMgr_MTK_QFL(BB_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_List(*this), m_BitMask(*this), m_Page(*this)
    {
        dbgprintf("BBMgr_MTK_QFL::ctor\n");
    }
    ~BBMgr_MTK_QFL() override { dbgprintf("BBMgr_MTK_QFL: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MTK_QFL>(params); }

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return m_dev_blocks; }
    u32 NumWordsProgPerPageGet(u32 block, u32) override
    {
        return m_page_size + (m_SpareProgrammed || block >= m_NumDataBlks ? m_SpareWords : 0);
    }
    u32 NumWordsReadPerPageGet(u32, u32) override { return m_page_size + (m_SpareProgrammed == 1 ? m_SpareWords : 0); }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override
    {
        if (BadBlockMgr::BadBlocksReadNotify())
            return true;
        return CalculateReplacementBlks();
    }
    void NewImageDataNotify() override {}

private:
    bool CalculateReplacementBlks();
    bool Fail(int s, const char* format, u32 n);
    // Chunk codes of the first 2048 main bytes, where the page and its spare hold them.
    void UpdateEccLargeBlk(u8* page) const;

    u32 m_RbaStart = 0;
    u32 m_RbaCount = 0;
    u32 m_BitMaskSize = 0;
    u32 m_BBTSize = 0;
    u32 m_NumDataBlks = 0;
    u32 m_NextRepl[kMaxSockets] = {};
    u32 m_TableBlk[kMaxSockets][2] = {}; // upper (image N - 1), lower (image N - 2)
    BBHostPages m_List;    // per socket, m_BBTSize bytes
    BBHostPages m_BitMask; // per socket, m_BitMaskSize bytes
    BBHostPages m_Page;    // per socket, the page being built
};

BB_SCHEME_REGISTER(148, "QFL NAND Training", "BBMgr_MTK_QFL", BBMgr_MTK_QFL::Construct)

void BBMgr_MTK_QFL::Initialize()
{
    if (!SFValueGetPrivate("Bad Block Table Size", &m_BBTSize, __LINE__, BB_FILE) ||
        !SFValueGetPrivate("Bit Mask Table Size", &m_BitMaskSize, __LINE__, BB_FILE))
        return;
    dbgprintf("m_usBBTSize = %d\n", static_cast<int>(m_BBTSize));
    dbgprintf("m_usBitMaskSize = %d\n", static_cast<int>(m_BitMaskSize));
    const u64 count = m_BBTSize + 2ull;
    if (count > m_dev_blocks) {
        ErrorRaise(553, __LINE__, BB_FILE, "RBA area exceeds device size.");
        return;
    }
    m_RbaCount = static_cast<u32>(count);
    m_RbaStart = m_dev_blocks - m_RbaCount;
    m_blk_bad_max = m_BBTSize;
    BadBlockMgr::Initialize();
    if (m_img_blocks > m_dev_blocks) {
        ErrorRaise(553, __LINE__, BB_FILE, "Image blks exceed device blks");
        return;
    }
    // The table blocks are the image's last two blocks.
    if (m_img_blocks < m_dev_blocks) {
        ErrorRaise(553, __LINE__, BB_FILE, "Image blks fewer than device blks");
        return;
    }
    if (m_RbaStart == 0) {
        ErrorRaise(553, __LINE__, BB_FILE, "UBA start block is in RBA area.");
        return;
    }
    // The bitmap covers every block below the replacement area and fits one page.
    if (m_BitMaskSize < (m_RbaStart + 7ull) / 8) {
        ErrorRaise(553, __LINE__, BB_FILE, "Bit Mask Table Size too small");
        return;
    }
    if (m_BitMaskSize > m_mainarea_sz_bytes) {
        ErrorRaise(553, __LINE__, BB_FILE, "Bit Mask Table Size larger than a page");
        return;
    }
    if (!m_List.Alloc(m_BBTSize ? m_BBTSize : 1) || !m_BitMask.Alloc(m_BitMaskSize ? m_BitMaskSize : 1) ||
        !m_Page.Alloc(m_page_sz_bytes))
        return;
    m_NumDataBlks = m_img_blocks - m_RbaCount;
    for (u32 b = m_RbaStart; b + 2 < m_dev_blocks; ++b)
        m_ProgApi_p->SectorSelSet(1, b, 0);
    m_ProgApi_p->SectorSelSet(1, m_dev_blocks - 2, 1);
    m_ProgApi_p->SectorSelSet(1, m_dev_blocks - 1, 1);
    m_ProgApi_p->SectorSelCommit();
}

bool BBMgr_MTK_QFL::Fail(int s, const char* format, u32 n)
{
    char line[kReportLineMax + 1];
    std::snprintf(line, sizeof line, format, static_cast<int>(n), s + 1);
    return BBSocketFailf(*this, s, "%s", line);
}

bool BBMgr_MTK_QFL::CalculateReplacementBlks()
{
    static const char kOverflow[] = "Bad block Table overflow : %d bad blocks on DUT%d \n";
    bool result = false;
    for (int s = 0; s < kMaxSockets; ++s) {
        BB_LIST_ENTRY* list = m_BadList_p[s];
        const u32 n = m_NumListed[s];
        // The list page holds m_BBTSize / 2 entries of the blocks below the area.
        const u32 below = BBListedCount(*this, s, 0, m_RbaStart - 1ull);
        if (n > m_BBTSize || below > m_BBTSize / 2) {
            result |= Fail(s, kOverflow, n);
            continue;
        }
        std::memset(m_BitMask[s], 0xFF, m_BitMaskSize);
        m_TableBlk[s][0] = BBGoodFromTop(*this, s, 0);
        m_TableBlk[s][1] = BBGoodFromTop(*this, s, 1);
        u32 next = m_RbaStart;
        for (u32 i = 0; i < n; ++i) {
            const u32 b = list[i].block;
            if (b < m_RbaStart) {
                while (BBIsListed(*this, s, next))
                    ++next;
                m_BitMask[s][b / 8] = static_cast<u8>(m_BitMask[s][b / 8] & ~(1u << (b % 8)));
                list[i].aux = next++;
            } else {
                list[i].aux = b;
            }
        }
        m_NextRepl[s] = next;
        if (m_TableBlk[s][1] != kBBNoBlock && next - 1 < m_TableBlk[s][1]) {
            std::memset(m_List[s], 0xFF, m_BBTSize);
            u32 at = 0;
            for (u32 i = 0; i < n; ++i)
                if (list[i].block < m_RbaStart) {
                    LeStore16(m_List[s] + at, static_cast<u16>(list[i].block));
                    at += 2;
                }
        } else {
            result |= Fail(s, "Reserved block array too small, need:%d blocks on DUT%d \n", n);
        }
    }
    return result;
}

void BBMgr_MTK_QFL::BlockNumTranslate(u32 block, u32 out[4])
{
    if (block >= NumBlocksProgGet()) {
        ErrorRaise(40, __LINE__, BB_FILE, nullptr);
        return;
    }
    for (int s = 0; s < kMaxSockets; ++s) {
        if (block < m_NumDataBlks) {
            out[s] = block;
            for (u32 i = 0; i < m_NumListed[s]; ++i)
                if (m_BadList_p[s][i].block == block)
                    out[s] = m_BadList_p[s][i].aux;
        } else if (block == m_dev_blocks - 1) {
            out[s] = m_TableBlk[s][0];
        } else if (block == m_dev_blocks - 2) {
            out[s] = m_TableBlk[s][1];
        } else {
            out[s] = kBBNoBlock; // replacement area: never programmed from the image
        }
    }
}

void BBMgr_MTK_QFL::UpdateEccLargeBlk(u8* page) const
{
    for (u32 j = 0; j < kChunks && (j + 1) * kChunk <= m_mainarea_sz_bytes; ++j) {
        const u32 at = m_mainarea_sz_bytes + 8 + 16 * (j / 2) + 4 * (j % 2);
        if (at + 4 > m_page_sz_bytes)
            break;
        AbCode256(page + kChunk * j, page + at);
    }
}

void BBMgr_MTK_QFL::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    if (block >= NumBlocksProgGet() || page >= m_PagesPerBlock) {
        ErrorRaise(40, __LINE__, BB_FILE, nullptr);
        return;
    }
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block + 2 < m_dev_blocks || !data[0])
        return;
    const u32 chunk = m_mainarea_sz_bytes / 2;
    const u32 listPages = chunk ? (m_BBTSize + chunk - 1) / chunk : 0;
    if (page != 0 && page != kBitmapPage && (page < kListPage || page >= kListPage + listPages))
        return;
    if (page == kBitmapPage)
        dbgprintf("Make BadBlkTable : blk = %d, page = %d\n", static_cast<int>(block), static_cast<int>(page));
    else if (page >= kListPage)
        dbgprintf("Make BitMaskTable : blk = %d, page = %d\n", static_cast<int>(block), static_cast<int>(page));
    const u8* image = data[0];
    const bool x16 = m_BusWidth == 16;
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < kMaxSockets; ++s) {
        u8* p = m_Page[s];
        std::memcpy(p, image, m_page_sz_bytes);
        if (x16)
            BBMgr_SwapEndian(p, m_page_sz_bytes, nullptr, 16);
        if (page == 0) {
            LeStore16(p + kNextReplAt, static_cast<u16>(m_NextRepl[s]));
        } else if (page == kBitmapPage) {
            std::memcpy(p, m_BitMask[s], m_BitMaskSize);
        } else {
            const u32 from = (page - kListPage) * chunk;
            const u32 to = from + chunk < m_BBTSize ? from + chunk : m_BBTSize;
            std::memcpy(p, m_List[s] + from, to - from);
        }
        if (m_page_size > 512)
            UpdateEccLargeBlk(p);
        if (x16)
            BBMgr_SwapEndian(p, m_page_sz_bytes, nullptr, 16);
        data[s] = p;
    }
}
