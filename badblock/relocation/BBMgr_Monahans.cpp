// Scheme 108 and the frame of its variants.
#include "badblock/relocation/BBMgr_Monahans.h"

#include <cstring>

#include "badblock/BootRomBch.h"
#include "badblock/MonahansEcc.h"
#include "badblock/SkipShared.h"
#include "badblock/relocation/MonReserveParams.h"
#include "platform/Os.h"

namespace {

constexpr u32 kLowestTablePages = 24; // the table page and the 23 pages below it
constexpr u32 kBootRomMainBytes = 2048;
constexpr u32 kBootRomParityBytes = 30;
constexpr u32 kBootRomParitySpare = 32;

// A 16-bit field of the table: 8-bit device low byte first, 16-bit device high byte first.
void Put16(u8* at, u32 value, bool highFirst)
{
    const u8 lo = static_cast<u8>(value), hi = static_cast<u8>(value >> 8);
    at[0] = highFirst ? hi : lo;
    at[1] = highFirst ? lo : hi;
}

} // namespace

BBMgr_Monahans::BBMgr_Monahans(BB_SCHEME_CTOR_PARAMS, const char* debugName)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_NextReservedBlk(dev_blocks), m_DebugName(debugName)
{
}

BBMgr_Monahans::~BBMgr_Monahans()
{
    dbgprintf("%s: dtor\n", m_DebugName);
    BuffersFree();
}

void BBMgr_Monahans::BuffersFree()
{
    for (int s = 0; s < kMaxSockets; ++s) {
        if (m_ReplBlk_p[s])
            m_ProgApi_p->MemFree(m_ReplBlk_p[s]);
        if (m_TablePage_p[s])
            m_ProgApi_p->MemFree(m_TablePage_p[s]);
        m_ReplBlk_p[s] = nullptr;
        m_TablePage_p[s] = nullptr;
        m_ReplCount[s] = 0;
    }
}

void BBMgr_Monahans::Initialize()
{
    dbgprintf("%s::Initialize () m_dev_word_size = #%dByte\n", m_DebugName, static_cast<int>(m_dev_word_size));
    BadBlockMgr::Initialize();
    if (m_spare_sz_bytes != kSpareBytes) {
        ErrorRaise(553, __LINE__, BB_FILE, "Only Large page devices supportted by this BBM now");
        return;
    }
    if (!ReadOptions())
        return;

    // The last blocks of the device, and the area the replacements come from when it lies
    // elsewhere, hold no image data.
    u32 first = 0, end = 0;
    ReservedArea(&first, &end);
    for (u32 b = m_dev_blocks - m_ReservedBlkNum; b < m_dev_blocks; ++b)
        m_ProgApi_p->SectorSelSet(1, b, 0);
    for (u32 b = first; b < end && b < m_dev_blocks - m_ReservedBlkNum; ++b)
        m_ProgApi_p->SectorSelSet(1, b, 0);
    m_ProgApi_p->SectorSelCommit();

    BuffersFree();
    const u32 replBytes = 4 * (m_ReservedBlkNum > 0 ? m_ReservedBlkNum : 1);
    for (int s = 0; s < kMaxSockets; ++s) {
        m_ReplBlk_p[s] = static_cast<u32*>(m_ProgApi_p->MemAlloc(replBytes));
        m_TablePage_p[s] = static_cast<u8*>(m_ProgApi_p->MemAlloc(m_page_sz_bytes));
        if (!m_ReplBlk_p[s] || !m_TablePage_p[s]) {
            ErrorRaise(553, __LINE__, BB_FILE, "No Enough memory allocated\n");
            return;
        }
        std::memset(m_TablePage_p[s], 0xFF, m_page_sz_bytes);
    }
}

bool BBMgr_Monahans::ReadOptions() { return ReserveParamsRead(nullptr); }

bool BBMgr_Monahans::ReserveParamsRead(u8* eccByteSwap)
{
    MonReserveParams p;
    if (!MonReserveParamsRead(*this, &p, eccByteSwap != nullptr, __LINE__, BB_FILE))
        return false;
    m_ReservedBlkNum = p.reservedBlkNum;
    m_NextReservedBlk = p.nextReservedBlk;
    m_UpdateEcc = p.updateEcc ? 1 : 0;
    m_ForceFillFF = p.forceFillFF ? 1 : 0;
    if (eccByteSwap)
        *eccByteSwap = p.eccByteSwap ? 1 : 0;
    return true;
}

void BBMgr_Monahans::ReservedArea(u32* first, u32* end)
{
    *first = m_NextReservedBlk - m_ReservedBlkNum;
    *end = m_NextReservedBlk;
}

u32 BBMgr_Monahans::ReplacementOf(int socket, u32 rank)
{
    return rank == 0 ? kBBNoBlock : BBGoodFromTop(*this, socket, rank - 1, m_NextReservedBlk);
}

void BBMgr_Monahans::SpareCodeStore(u8* page)
{
    MonahansEcc6Store(page, m_mainarea_sz_bytes, m_spare_sz_bytes, m_dev_word_size);
}

void BBMgr_Monahans::SpareFillFF(u8* page) const
{
    u8* spare = page + m_mainarea_sz_bytes;
    for (u32 j = 0; j < m_mainarea_sz_bytes / kMonahansSectorBytes && 16 * j + 16 <= m_spare_sz_bytes; ++j)
        std::memset(spare + 16 * j + 8, 0xFF, 8);
}

bool BBMgr_Monahans::BootRomPageCheck()
{
    if (m_mainarea_sz_bytes == kBootRomMainBytes)
        return true;
    ErrorRaise(553, __LINE__, BB_FILE, "Only Large page devices supportted by this BBM now");
    return false;
}

void BBMgr_Monahans::BootRomParityStore(u8* page, bool exchangedCopy)
{
    const bool wide = m_dev_word_size == 2;
    u8 parity[kBootRomParityBytes];
    if (wide && exchangedCopy) {
        u8* copy = static_cast<u8*>(m_ProgApi_p->MemAlloc(m_page_sz_bytes));
        if (!copy) {
            ErrorRaise(553, __LINE__, BB_FILE, "No Enough memory allocated\n");
            return;
        }
        BBMgr_SwapEndian(page, m_page_sz_bytes, copy, 16);
        CalBootRomEcc(copy, parity);
        m_ProgApi_p->MemFree(copy);
    } else {
        CalBootRomEcc(page, parity);
    }
    u8* spare = page + m_mainarea_sz_bytes + kBootRomParitySpare;
    for (u32 k = 0; k < kBootRomParityBytes; ++k)
        spare[k] = parity[kBootRomParityBytes - 1 - (wide ? k ^ 1u : k)];
}

u32 BBMgr_Monahans::NumBlocksProgGet()
{
    const u32 usable = m_dev_blocks - m_ReservedBlkNum;
    return m_img_blocks < usable ? m_img_blocks : usable;
}

u32 BBMgr_Monahans::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Monahans::BlockNumTranslate(u32 block, u32 out[4]) { BlockNumTranslate(block, out, 0); }

void BBMgr_Monahans::BlockNumTranslate(u32 block, u32 out[4], u32)
{
    for (int s = 0; s < kMaxSockets; ++s) {
        out[s] = block;
        const BB_LIST_ENTRY* list = m_BadList_p[s];
        for (u32 j = 0; list && j < m_NumListed[s]; ++j) {
            if (list[j].block != block)
                continue;
            // A socket without a table has no replacements.
            out[s] = j < m_ReplCount[s] && m_ReplBlk_p[s] ? m_ReplBlk_p[s][j] : kBBNoBlock;
            break;
        }
    }
    const u16 active = ActiveDUTMaskGet();
    for (int s = 0; s < kMaxSockets; ++s)
        if (out[s] >= m_dev_blocks && (active & (1u << s))) {
            ErrorRaise(40, __LINE__, BB_FILE, nullptr);
            return;
        }
}

bool BBMgr_Monahans::BadBlocksReadNotify()
{
    if (BadBlockMgr::BadBlocksReadNotify())
        return true;
    bool accepted = SocketChecks();
    for (int s = 0; s < kMaxSockets; ++s) {
        m_ReplCount[s] = 0;
        if (!m_TablePage_p[s] || !m_ReplBlk_p[s])
            continue;
        std::memset(m_TablePage_p[s], 0xFF, m_page_sz_bytes);
        const u32 n = m_NumListed[s];
        if (m_PassDebug)
            dbgprintf("m_usBadBlkFound[skt] %d", static_cast<int>(n));
        if (n > m_ReservedBlkNum) {
            accepted = BBSocketFailf(*this, s, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                                     static_cast<int>(n), static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)),
                                     static_cast<int>(m_ReservedBlkNum)) ||
                       accepted;
            continue;
        }
        for (u32 j = 0; j < n; ++j) {
            const u32 b = m_BadList_p[s][j].block;
            m_ReplBlk_p[s][j] = ReplacementOf(s, BBListedCount(*this, s, 0, b));
        }
        // A programmed block whose replacement lies outside the area would take another
        // image block's place: the socket gets no table.
        u32 first = 0, end = 0;
        ReservedArea(&first, &end);
        bool outside = false;
        for (u32 j = 0; j < n && !outside; ++j) {
            const u32 b = m_BadList_p[s][j].block, x = m_ReplBlk_p[s][j];
            if (b >= NumBlocksProgGet() || !m_ProgApi_p->SectorSelGet(1, b) || (x >= first && x < end))
                continue;
            outside = true;
            accepted = BBSocketFailf(*this, s, "No replacement in the reserved area for block %d on DUT%d \n",
                                     static_cast<int>(b), static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1))) ||
                       accepted;
        }
        if (outside)
            continue;
        m_ReplCount[s] = n;
        TableBuild(s);
    }
    return accepted;
}

void BBMgr_Monahans::TableBuild(int s)
{
    u8* t = m_TablePage_p[s];
    if (m_BusWidth != 8 && m_BusWidth != 16) {
        if (m_BusWidthError)
            ErrorRaise(553, __LINE__, BB_FILE, "Not Supportted A\n");
        else
            dbgprintf("Not Supportted A\n");
        return;
    }
    const bool wide = m_BusWidth == 16;
    t[0] = wide ? 0x52 : 0x4E;
    t[1] = wide ? 0x4E : 0x52;
    const u32 n = m_ReplCount[s];
    Put16(t + 2, n, wide);
    const u32 inArea = m_NextReservedBlk - m_ReservedBlkNum;
    for (u32 j = 0; j < n; ++j) {
        const u32 b = m_BadList_p[s][j].block;
        u8* e = t + kTableHeaderBytes + kTableEntryBytes * j;
        Put16(e, b, wide);
        Put16(e + 2, b >= inArea ? 0xFFFFu : m_ReplBlk_p[s][j], wide);
    }
}

void BBMgr_Monahans::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    if (block >= NumBlocksProgGet() || page >= m_PagesPerBlock) {
        ErrorRaise(40, __LINE__, BB_FILE, nullptr);
        return;
    }
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block != 0)
        return;
    const u32 last = m_PagesPerBlock - 1;
    if (page == last) {
        const u8* image = data[0];
        const u32 from = kTableHeaderBytes + kTableEntryBytes * m_ReservedBlkNum;
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s) {
            u8* t = m_TablePage_p[s];
            if (t && image)
                std::memcpy(t + from, image + from, m_page_sz_bytes - from);
            if (t && m_UpdateEcc)
                SpareCodeStore(t);
            data[s] = t;
        }
        return;
    }
    // Devices of fewer than 24 pages a block: every page below the table page.
    const u32 first = m_PagesPerBlock > kLowestTablePages ? m_PagesPerBlock - kLowestTablePages : 0;
    if (page >= first && m_ForceFillFF == 1) {
        mode = DATA_MODE_SHARED;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = nullptr;
    }
}

void BBMgr_Monahans::PageDataGetRead(u32 block, u32 page, u8*& data, ImagePageInfo& info)
{
    DATA_MODE_E mode = DATA_MODE_SHARED;
    u8* pages[4] = {};
    BadBlockMgr::PageDataGet(block, page, mode, pages, info);
    data = pages[0];
}

BB_SCHEME_REGISTER(108, "Monahans BBM", "BBMgr_Monahans", BBMgr_Monahans::Construct)
