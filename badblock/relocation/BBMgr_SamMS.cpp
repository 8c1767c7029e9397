// Scheme 16: data blocks stay in place and a bad block takes a block of the reserved area
// at the top; the highest good block holds the image's first page and a remap table of
// one 16-bit value per device block (the BBFI table); the data blocks carry the image
// shifted by one page.
#include <cstring>

#include "badblock/BadBlockMgr.h"
#include "badblock/Hamming3.h"
#include "badblock/SkipShared.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {
constexpr u32 kEccAt = 8; // code bytes within a table page's spare units
constexpr u32 kEccSpan = 512;
constexpr u16 kGood = 0xFFFF;
} // namespace

class BBMgr_SamMS : public BadBlockMgr
{
public:
    explicit BBMgr_SamMS(BB_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_BBFI(*this), m_ImgPage0(*this), m_HdrSpare(*this)
    {
    }
    ~BBMgr_SamMS() override { dbgprintf("BBMgr_SamMS: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_SamMS>(params); }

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

private:
    // Unit index of device block b's value (unit 0 is the count).
    u64 UnitOf(u32 b) const
    {
        const u64 m = m_page_size, s = m_SpareWords;
        if (b + 1ull < m)
            return 1ull + b;
        const u64 pages = (b + 1ull) / m;
        return 1ull + b + s * (pages > 1 ? pages : 1);
    }
    u8* GetPointerToBlockInBBFI(u8* table, u32 block) const { return table + 2 * UnitOf(block); }
    // Spare units of table page q: the image's first spare area, then the page code.
    void TablePageSpare(u8* table, u64 q) const;
    u32 TableBlock() const { return m_dev_blocks - m_blk_bad_max - 1; } // image block T
    u16 ValueOf(int s, u32 block) const { return LeLoad16(m_BBFI[s] + 2 * UnitOf(block)); }

    u32 m_TableBlk[kMaxSockets] = {};
    u32 m_BadCount[kMaxSockets] = {};
    u32 m_BBFISize = 0;
    u32 m_PageBytes = 0;
    BBHostPages m_BBFI;     // per socket, the table
    BBHostPages m_ImgPage0; // slot 0: the image's first page; slot 1: a fetched page
    BBHostPages m_HdrSpare; // slot 0: the spare area of the image's first page
};

BB_SCHEME_REGISTER(16, "Samsung Windows CE style", "BBMgr_SamMS", BBMgr_SamMS::Construct)

void BBMgr_SamMS::Initialize()
{
    m_PageBytes = (m_page_size + m_SpareWords) * m_dev_word_size;
    const u32 spareBytes = m_SpareWords * m_dev_word_size;
    if (!m_ImgPage0.Alloc(m_PageBytes) || !m_HdrSpare.Alloc(spareBytes ? spareBytes : 1))
        return;
    void* dst = m_ImgPage0[0];
    if (m_ProgApi_p->ImageBufGet(0, &dst, m_PageBytes) < m_PageBytes) {
        ErrorRaise(40, __LINE__, BB_FILE, nullptr);
        return;
    }
    std::memcpy(m_HdrSpare[0], m_ImgPage0[0] + m_page_size * m_dev_word_size, spareBytes);
    const u64 size = static_cast<u64>(m_PagesPerBlock ? m_PagesPerBlock - 1 : 0) * m_PageBytes;
    // Every block's value, with the spare units of the full table pages, must fit.
    const u32 last = m_dev_blocks ? m_dev_blocks - 1 : 0;
    u64 need = m_page_size >= 2 ? 2 * (UnitOf(last) + 1) : 0;
    if (m_page_size >= 2 && (last + 2ull) % m_page_size == 0)
        need += 2ull * m_SpareWords;
    // The page code spans the 512 bytes before a table page's spare units.
    if (m_page_size < 2 || m_page_size * m_dev_word_size < kEccSpan || size > 0xFFFFFFFFull || need > size) {
        ErrorRaise(553, __LINE__, BB_FILE, "Bad pBFFI");
        return;
    }
    m_BBFISize = static_cast<u32>(size);
    if (!m_BBFI.Alloc(m_BBFISize))
        return;
    BadBlockMgr::Initialize();
    // The table block is the image's block T: the image must reach it.
    if (m_img_blocks < m_dev_blocks - static_cast<u64>(m_blk_bad_max) || m_blk_bad_max >= m_dev_blocks) {
        ErrorRaise(553, __LINE__, BB_FILE, "Image blks fewer than device blks minus reserve");
        return;
    }
    m_ProgApi_p->SectorSelSet(1, TableBlock(), 1);
    m_ProgApi_p->SectorSelSet(0, TableBlock(), 1);
    m_ProgApi_p->SectorSelCommit();
}

void BBMgr_SamMS::TablePageSpare(u8* table, u64 q) const
{
    const u64 m = m_page_size, s = m_SpareWords;
    u8* spare = table + 2 * (q * (m + s) + m);
    std::memcpy(spare, m_HdrSpare[0], s * m_dev_word_size);
    make_ecc_512(spare - m * m_dev_word_size);
    std::memcpy(spare + kEccAt, ecc_gen, 3);
}

bool BBMgr_SamMS::BadBlocksReadNotify()
{
    if (BadBlockMgr::BadBlocksReadNotify())
        return true;
    bool result = false;
    const u32 l = m_dev_blocks - 1, r = m_blk_bad_max, m = m_page_size;
    for (int s = 0; s < kMaxSockets; ++s) {
        u8* table = m_BBFI[s];
        std::memset(table, 0xFF, m_BBFISize);
        u32 k = 0, t = l;
        while (BBIsListed(*this, s, t) && t > l - r - 1) {
            ++k;
            --t;
        }
        m_TableBlk[s] = t;
        if (k >= r) {
            result |= BBSocketFailValuef(*this, s, 1, "Number of bad blocks exceeds maximum on dut%d",
                                         static_cast<int>(SocketNumChange(s + 1)));
            continue;
        }
        u16 candidate = static_cast<u16>(t - 1);
        for (u32 b = 0; b <= l; ++b) {
            u16 value = kGood;
            if (BBIsListed(*this, s, b)) {
                ++k;
                while (BBIsListed(*this, s, candidate) && k <= r) {
                    --candidate;
                    ++k;
                }
                value = candidate--;
            }
            LeStore16(GetPointerToBlockInBBFI(table, b), value);
            if ((b + 2ull) % m == 0)
                TablePageSpare(table, (b + 2ull) / m - 1);
        }
        if (k >= r)
            result |= BBSocketFailValuef(*this, s, 1, "Number of bad blocks exceeds maximum on dut%d",
                                         static_cast<int>(SocketNumChange(s + 1)));
        m_BadCount[s] = k;
        LeStore16(table, static_cast<u16>(k));
        // The first page's code covers the count written last.
        if (l + 2ull >= m)
            TablePageSpare(table, 0);
    }
    return result;
}

void BBMgr_SamMS::BlockNumTranslate(u32 block, u32 out[4])
{
    for (int s = 0; s < kMaxSockets; ++s) {
        if (block == TableBlock()) {
            out[s] = m_TableBlk[s];
            continue;
        }
        const u16 v = block < m_dev_blocks ? ValueOf(s, block) : kGood;
        out[s] = v == kGood ? block : v;
    }
}

void BBMgr_SamMS::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    mode = DATA_MODE_SHARED;
    if (block == TableBlock()) {
        if (page >= m_PagesPerBlock) {
            ErrorRaise(40, __LINE__, BB_FILE, nullptr);
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = page == 0 ? m_ImgPage0[0] : m_BBFI[s] + static_cast<u64>(page - 1) * m_PageBytes;
        return;
    }
    if (page + 1 < m_PagesPerBlock) {
        BadBlockMgr::PageDataGet(block, page + 1, mode, data, info);
        return;
    }
    // The block's last page carries page 0 of the next image block, taken from the image.
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const u64 at = (static_cast<u64>(block) + 1) * m_PagesPerBlock * m_PageBytes;
    void* dst = m_ImgPage0[1];
    if (at > 0xFFFFFFFFull || m_ProgApi_p->ImageBufGet(static_cast<u32>(at), &dst, m_PageBytes) < m_PageBytes) {
        ErrorRaise(40, __LINE__, BB_FILE, nullptr);
        return;
    }
    mode = DATA_MODE_SHARED;
    for (int s = 0; s < kMaxSockets; ++s)
        data[s] = m_ImgPage0[1];
}
