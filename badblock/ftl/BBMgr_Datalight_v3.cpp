// Scheme 76: the FlashFX 3.0 reserved area, replacements and two block-map copies.
#include "badblock/ftl/BBMgr_Datalight_v3.h"

#include <cstdio>
#include <cstring>

#include "badblock/LineColumnParity.h"
#include "badblock/MarkCodes.h"
#include "badblock/SkipShared.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

const char* const kDatalightV3File = "..\\BBMgr_Datalight_v3";

namespace {

constexpr u8 kSignature[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
constexpr u32 kMarkWords = 9;
constexpr u16 kMarkPos[] = {0, 2};
constexpr u32 kMarkEnd = 6;
constexpr u16 kMarkEndCode = 15;

u8* HostPage(BadBlockMgr& mgr, u32 bytes, u8 fill)
{
    u8* p = static_cast<u8*>(mgr.m_ProgApi_p->MemAlloc(bytes ? bytes : 1));
    if (p)
        std::memset(p, fill, bytes);
    return p;
}

void HostFree(BadBlockMgr& mgr, void* p)
{
    if (p)
        mgr.m_ProgApi_p->MemFree(p);
}

// Returns the entry buffer to the host however BMPBufferGenerate ends.
struct HostEntries {
    BadBlockMgr& mgr;
    u32* p;
    ~HostEntries() { HostFree(mgr, p); }
};

} // namespace

BBMgrDatalight_v3::BBMgrDatalight_v3(BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_FrameFile(kDatalightV3File)
{
}

BadBlockMgr* BBMgrDatalight_v3::Construct(BB_SCHEME_PARAMS* params)
{
    return ConstructScheme<BBMgrDatalight_v3>(params);
}

BBMgrDatalight_v3::~BBMgrDatalight_v3()
{
    dbgprintf("BBMgrDatalight_v3: dtor\n");
    for (auto& pages : m_BmpPage_p)
        for (u8*& p : pages) {
            HostFree(*this, p);
            p = nullptr;
        }
    HostFree(*this, m_FfPage_p);
    m_FfPage_p = nullptr;
    HostFree(*this, m_SpecialBBmark_p);
    m_SpecialBBmark_p = nullptr;
}

// ---- the FfxBmp3 pieces ------------------------------------------------------------------

bool BBMgrDatalight_v3::InsertParityBit(const BadBlockMgr& mgr, const char* file, u32& value, int kind, int bit)
{
    if (bit < 0 || bit > 31) {
        mgr.ErrorRaise(553, __LINE__, file, "parity bit location invalid");
        return false;
    }
    value &= ~(1u << bit);
    const bool odd = __builtin_parity(value) != 0;
    // Odd parity sets the bit over an even count, even parity over an odd count.
    if ((kind == 1) != odd)
        value |= 1u << bit;
    return true;
}

bool BBMgrDatalight_v3::InsertParityBit(const BadBlockMgr& mgr, const char* file, u16& value, int kind, int bit)
{
    if (bit < 0 || bit > 15) {
        mgr.ErrorRaise(553, __LINE__, file, "parity bit location invalid");
        return false;
    }
    u32 wide = value;
    InsertParityBit(mgr, file, wide, kind, bit);
    value = static_cast<u16>(wide);
    return true;
}

bool BBMgrDatalight_v3::InsertParityBit(u16& value, int kind, int bit)
{
    return InsertParityBit(*this, m_FrameFile, value, kind, bit);
}

bool BBMgrDatalight_v3::InsertParityBit(u32& value, int kind, int bit)
{
    return InsertParityBit(*this, m_FrameFile, value, kind, bit);
}

u16 BBMgrDatalight_v3::BlockSizeField(const BadBlockMgr& mgr, const char* file, u64 blockBytes)
{
    for (u32 code = 15; code <= 21; ++code) {
        if (blockBytes == (1ull << code)) {
            u16 field = static_cast<u16>(code);
            InsertParityBit(mgr, file, field, 1, 15);
            return field;
        }
    }
    u32 field = static_cast<u32>(blockBytes);
    InsertParityBit(mgr, file, field, 1, 15);
    return static_cast<u16>(field);
}

void BBMgrDatalight_v3::FfxBmp3HeaderPut(u8* page, u32 userBlocks, u16 blockSize, u16 reserved, u32 copy,
                                         u32 mainBytes)
{
    std::memcpy(page, kSignature, sizeof kSignature);
    LeStore32(page + 8, userBlocks);
    LeStore16(page + 12, blockSize);
    LeStore16(page + 14, copy ? 0xFFFF : 0x0000);
    LeStore32(page + 16, userBlocks);
    LeStore16(page + 20, blockSize);
    LeStore16(page + 22, mainBytes <= 512 ? 512 : 2048);
    LeStore16(page + 24, 0xFFFF);
    LeStore16(page + 26, reserved);
    LeStore16(page + 28, reserved);
    LeStore16(page + 30, 0xFFFF);
}

void BBMgrDatalight_v3::FfxBmp3EntriesPut(u8* page, const u32* entries, u32 count)
{
    for (u32 k = 0; k < count; ++k)
        LeStore32(page + kFfxBmpHeaderBytes + 4 * static_cast<size_t>(k), entries[k]);
}

u32 BBMgrDatalight_v3::DclEccGenerate(const u8* data, u32 count)
{
    const LineColumnParity lcp = LineColumnParityOf(data, count);
    // The column parities of the SmartMedia table's bits 0..5, complemented.
    const u32 cp = 0xFFu ^ (lcp.Column(0x55) | lcp.Column(0xAA) << 1 | lcp.Column(0x33) << 2 |
                            lcp.Column(0xCC) << 3 | lcp.Column(0x0F) << 4 | lcp.Column(0xF0) << 5);
    // The indexes of the odd-parity bytes, and their complements.
    const u32 lpo = ~lcp.oddLines;
    const u32 lpe = ~(lcp.oddLines ^ (lcp.Total() ? 0xFFFFFFFFu : 0u));
    u32 p = 0;
    for (u32 j = 0; j < 16; ++j)
        p |= ((lpo >> j) & 1u) << (2 * j + 1) | ((lpe >> j) & 1u) << (2 * j);
    return (p << 6) | (cp & 0x3Fu);
}

// ---- operations ------------------------------------------------------------------------

void BBMgrDatalight_v3::Initialize()
{
    m_blk_bad_max = static_cast<u32>(static_cast<u64>(m_dev_blocks) * 24 / 1024);
    BadBlockMgr::Initialize();
    if (!FrameInitialize())
        return;

    if (!m_SpecialBBmark_p && HasSpecialBBmark()) {
        m_SpecialBBmark_p = static_cast<u16*>(m_ProgApi_p->MemAlloc(kMarkWords * sizeof(u16)));
        // Every word not set is "no mark", so that the comparison reads defined codes.
        if (m_SpecialBBmark_p)
            BBSpecialMarksFixed(m_SpecialBBmark_p, kMarkWords, kMarkPos, 2, kMarkEnd, false, kMarkEndCode);
    }

    const u64 perPage = (static_cast<u64>(m_page_size) + (m_SpareProgrammed == 1 ? m_SpareWords : 0)) * m_dev_word_size;
    BBEventLogf("Max user data size = %llu bytes",
                static_cast<unsigned long long>(perPage * m_UserBlocks * m_PagesPerBlock));
}

bool BBMgrDatalight_v3::FrameInitialize()
{
    for (u32& n : m_NumListed)
        n = 0;
    m_BmpPageBytes = (m_page_size + m_SpareWords) * m_dev_word_size;
    // The work map covers the whole reserved area, also where the page holds fewer entries.
    const u32 pageEntries = FfxBmp3Entries(m_mainarea_sz_bytes);
    m_EntryCap = pageEntries > m_blk_bad_max ? pageEntries : m_blk_bad_max;
    for (auto& pages : m_BmpPage_p)
        for (u8*& p : pages) {
            if (!p)
                p = HostPage(*this, m_BmpPageBytes, 0xFF);
            if (!p) {
                BBAllocRefused(*this, m_BmpPageBytes, __LINE__, m_FrameFile);
                return false;
            }
        }
    if (!m_FfPage_p)
        m_FfPage_p = HostPage(*this, m_BmpPageBytes, 0xFF);
    if (!m_FfPage_p) {
        BBAllocRefused(*this, m_BmpPageBytes, __LINE__, m_FrameFile);
        return false;
    }

    m_RbaStart = m_dev_blocks - m_blk_bad_max;
    m_RbaSize = m_blk_bad_max;
    m_UbaStart = 0;
    const char* why = nullptr;
    if (m_img_blocks > m_dev_blocks)
        why = "Image blks exceed device blks";
    else if (m_UbaStart >= m_dev_blocks)
        why = "UBA area exceeds device size.";
    else if (static_cast<u64>(m_RbaStart) + m_RbaSize > m_dev_blocks)
        why = "RBA area exceeds device size.";
    else if (m_RbaStart <= m_UbaStart && m_UbaStart <= static_cast<u64>(m_RbaStart) + m_RbaSize)
        why = "UBA start block is in RBA area.";
    if (why) {
        ErrorRaise(553, __LINE__, m_FrameFile, why);
        return false;
    }
    m_UserBlocks = m_UbaStart < m_RbaStart ? m_img_blocks - (m_RbaSize + m_UbaStart) : m_img_blocks - m_UbaStart;

    m_ProgApi_p->SectorSelSet(1, static_cast<int>(m_UserBlocks), 1);
    m_ProgApi_p->SectorSelSet(1, static_cast<int>(m_UserBlocks + 1), 1);
    m_ProgApi_p->SectorSelCommit();
    return true;
}

void BBMgrDatalight_v3::BlockNumTranslate(u32 block, u32 out[4])
{
    if (block == m_UserBlocks || block == m_UserBlocks + 1) {
        for (int s = 0; s < kMaxSockets; ++s)
            out[s] = m_BmpBlock[s] + (block - m_UserBlocks);
        return;
    }
    u64 a = static_cast<u64>(block) + m_UbaStart;
    if (m_UbaStart <= m_RbaStart && m_RbaStart <= a)
        a += m_RbaSize;
    if (a >= m_dev_blocks) {
        ErrorRaise(40, __LINE__, m_FrameFile, nullptr);
        return;
    }
    for (int s = 0; s < kMaxSockets; ++s) {
        out[s] = static_cast<u32>(a);
        // A socket failed for its bad blocks keeps no replacements.
        if (!m_MapBuilt[s] || !m_BadList_p[s])
            continue;
        for (u32 i = 0; i < m_NumListed[s]; ++i)
            if (m_BadList_p[s][i].block == a) {
                out[s] = m_BadList_p[s][i].aux;
                break;
            }
    }
}

u32 BBMgrDatalight_v3::NumBlocksProgGet() { return m_UserBlocks + 2; }
u32 BBMgrDatalight_v3::NumBlocksReadGet() { return m_UserBlocks; }

u32 BBMgrDatalight_v3::NumWordsProgPerPageGet(u32 block, u32)
{
    return m_page_size + (m_SpareProgrammed || block >= m_UserBlocks ? m_SpareWords : 0);
}

u32 BBMgrDatalight_v3::NumWordsReadPerPageGet(u32, u32)
{
    return m_page_size + (m_SpareProgrammed ? m_SpareWords : 0);
}

bool BBMgrDatalight_v3::BmpPageData(u32 block, DATA_MODE_E& mode, u8* data[4], const char* file)
{
    const u32 copy = block - m_UserBlocks;
    if (block < m_UserBlocks || copy >= 2) {
        ErrorRaise(32, __LINE__, file, "assert failed: bmp_copy<2 && bmp_copy>=0");
        return false;
    }
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < kMaxSockets; ++s)
        data[s] = BmpPage(s, copy);
    return true;
}

void BBMgrDatalight_v3::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    if (block < m_UserBlocks) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    if (page == 0) {
        BmpPageData(block, mode, data, m_FrameFile);
        return;
    }
    mode = DATA_MODE_SHARED;
    for (int s = 0; s < kMaxSockets; ++s)
        data[s] = m_FfPage_p;
}

bool BBMgrDatalight_v3::BadBlocksReadNotify()
{
    if (BadBlockMgr::BadBlocksReadNotify())
        return true;
    return BMPBufferGenerate();
}

void BBMgrDatalight_v3::NewImageDataNotify() {}

bool BBMgrDatalight_v3::HasSpecialBBmark() { return m_BusWidth == 16; }
u16* BBMgrDatalight_v3::GetSpecialBBmark() { return m_SpecialBBmark_p; }

bool BBMgrDatalight_v3::BmpSizeFails(int s, bool& result)
{
    const u32 n = m_NumListed[s];
    bool fails = false;
    if (static_cast<u64>(n) + 2 > m_RbaSize) {
        result = BBSocketFailf(*this, s, "Reserved block array too small, need:%d blocks on DUT%d \n",
                               static_cast<int>(n), s + 1) || result;
        fails = true;
    }
    if (static_cast<s64>(n) > FfxBmp3Limit(m_mainarea_sz_bytes)) {
        result = BBSocketFailf(*this, s, "Map table is too small for %d blocks on DUT%d \n",
                               static_cast<int>(n), s + 1) || result;
        fails = true;
    }
    return fails;
}

void BBMgrDatalight_v3::BmpCopiesPut(int s, const u32* entries, u32 user, u16 size, u16 reserved)
{
    for (u32 c = 0; c < 2; ++c) {
        u8* page = BmpPage(s, c);
        std::memset(page, 0xFF, m_BmpPageBytes);
        FfxBmp3HeaderPut(page, user, size, reserved, c, m_mainarea_sz_bytes);
        FfxBmp3EntriesPut(page, entries, FfxBmp3Entries(m_mainarea_sz_bytes));
        if (m_BusWidth == 16)
            BBMgr_SwapEndian(page, m_BmpPageBytes, nullptr, 16);
    }
}

bool BBMgrDatalight_v3::BMPBufferGenerate()
{
    HostEntries entries{*this, static_cast<u32*>(m_ProgApi_p->MemAlloc(m_EntryCap ? m_EntryCap * 4 : 4))};
    if (!entries.p) {
        ErrorRaise(553, __LINE__, kDatalightV3File, "Malloc is not successful.");
        return false;
    }
    bool result = false;
    const u32 top = m_dev_blocks - 1;
    for (int s = 0; s < kMaxSockets; ++s) {
        BBMapFill(entries.p, m_EntryCap, kFfxEntryFree);
        m_MapBuilt[s] = false;
        const bool fails = BmpSizeFails(s, result);
        for (u32 c = 0; c < 2; ++c)
            std::memset(BmpPage(s, c), 0xFF, m_BmpPageBytes);
        // A failed socket gets no map: its reserved area cannot hold the replacements.
        m_BmpBlock[s] = top - 1;
        if (fails)
            continue;
        const u32 copy1 = BlockMapGenerate(s, entries.p, true);
        if (entries.p[top - copy1] != kFfxEntryCopy || entries.p[top - copy1 + 1] != kFfxEntryCopy) {
            // No two neighbouring good reserved blocks: the copies have nowhere to go.
            result = BBSocketFailf(*this, s, "No two good reserved blocks for the block map on DUT%d \n", s + 1) ||
                     result;
            continue;
        }
        m_MapBuilt[s] = true;
        m_BmpBlock[s] = copy1 - 1;

        u32 user = m_dev_blocks - m_blk_bad_max;
        InsertParityBit(user, 1, 31);
        u16 reserved = static_cast<u16>(m_blk_bad_max);
        InsertParityBit(reserved, 1, 15);
        const u16 size =
            BlockSizeField(*this, kDatalightV3File, static_cast<u64>(m_mainarea_sz_bytes) * m_PagesPerBlock);
        BmpCopiesPut(s, entries.p, user, size, reserved);
    }
    return result;
}

u32 BBMgrDatalight_v3::BlockMapGenerate(int socket, u32* map, bool fromTop)
{
    const u32 top = m_dev_blocks - 1;
    const u32 low = m_dev_blocks - m_blk_bad_max;
    BBMapFill(map, m_EntryCap, kFfxEntryFree);
    BB_LIST_ENTRY* list = m_BadList_p[socket];
    const u32 n = m_NumListed[socket];
    for (u32 i = n; i-- > 0 && list[i].block >= low;) {
        const u32 k = top - list[i].block;
        if (k < m_EntryCap)
            map[k] = kFfxEntryBad;
        BBEventLogf("RBA area bad blocks - Skt:%X Index:%X", static_cast<unsigned>(socket), static_cast<unsigned>(k));
    }
    u32 result = top;
    for (u32 k = 0; k + 3 <= m_blk_bad_max; ++k) {
        if (map[k] == kFfxEntryFree && map[k + 1] == kFfxEntryFree) {
            map[k] = map[k + 1] = kFfxEntryCopy;
            result = top - k;
            break;
        }
    }
    s64 cand = fromTop ? static_cast<s64>(top) : static_cast<s64>(result) - 2;
    for (u32 i = 0; i < n; ++i) {
        const u32 b = list[i].block;
        if (b >= low)
            continue;
        while (cand >= low && map[top - cand] != kFfxEntryFree)
            --cand;
        if (cand < low) {
            ErrorRaise(553, __LINE__, kDatalightV3File, "BlockMapGenerate found too many blocks!\n");
            return result;
        }
        list[i].aux = static_cast<u32>(cand);
        map[top - cand] = kFfxEntryReplaces | b;
        --cand;
    }
    return result;
}

BB_SCHEME_REGISTER(76, "Datalight FlashFX Pro 3.0", "BBMgr_Datalight_v3", BBMgrDatalight_v3::Construct)
