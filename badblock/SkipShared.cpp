#include "badblock/SkipShared.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/LM_Phapi.h"
#include "platform/Os.h"

namespace {

constexpr size_t kLineMax = 256;

u32 Clamp32(u64 v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(v); }

void EventLogv(const char* format, va_list args)
{
    char line[kLineMax];
    std::vsnprintf(line, sizeof line, format, args);
    Post2EvtLog(line);
}

} // namespace

void BBSkipTranslate(BadBlockMgr& mgr, u64 block, u32 out[4], u64 low, BB_SKIP_CHECK_E check)
{
    const u16 active = ActiveDUTMaskGet();
    if (block >= mgr.m_dev_blocks) {
        // Already past the end on every socket.
        for (int s = 0; s < BadBlockMgr::kMaxSockets; ++s)
            out[s] = Clamp32(block);
        for (int s = 0; s < BadBlockMgr::kMaxSockets; ++s)
            if (check == BB_SKIP_CHECK_ALL || (active & (1u << s)))
                mgr.ErrorRaise(40, __LINE__, BB_FILE, nullptr);
        return;
    }
    // The base rule, which reports the active sockets; a low mark above the block
    // counts nothing either way.
    mgr.BadBlockMgr::BlockNumTranslate_Skip(static_cast<u32>(block), out, Clamp32(low));
    if (check != BB_SKIP_CHECK_ALL)
        return;
    for (int s = 0; s < BadBlockMgr::kMaxSockets; ++s)
        if (!(active & (1u << s)) && out[s] >= mgr.m_dev_blocks)
            mgr.ErrorRaise(40, __LINE__, BB_FILE, nullptr);
}

u64 BBSkipResult(const BadBlockMgr& mgr, int socket, u64 block, u64 low)
{
    u64 out = block;
    for (;;) {
        const u32 n = BBListedCount(mgr, socket, low, out);
        if (n == 0)
            return out;
        low = out + 1;
        out += n;
    }
}

bool BBIsListed(const BadBlockMgr& mgr, int socket, u32 block)
{
    const BB_LIST_ENTRY* list = mgr.m_BadList_p[socket];
    for (u32 i = 0; list && i < mgr.m_NumListed[socket]; ++i)
        if (list[i].block == block)
            return true;
    return false;
}

u32 BBListedCount(const BadBlockMgr& mgr, int socket, u64 first, u64 last)
{
    const BB_LIST_ENTRY* list = mgr.m_BadList_p[socket];
    u32 n = 0;
    for (u32 i = 0; list && i < mgr.m_NumListed[socket]; ++i)
        if (list[i].block >= first && list[i].block <= last)
            ++n;
    return n;
}

u64 BBNextGood(const BadBlockMgr& mgr, int socket, u64 from, u64 limit)
{
    // Each step passes one listed block, so this ends within the list's length.
    while (from < limit && from <= 0xFFFFFFFFull && BBIsListed(mgr, socket, static_cast<u32>(from)))
        ++from;
    return from;
}

u32 BBPrevGood(const BadBlockMgr& mgr, int socket, u64 from)
{
    if (from >= mgr.m_dev_blocks)
        return kBBNoBlock;
    for (u64 b = from + 1; b-- > 0;)
        if (!BBIsListed(mgr, socket, static_cast<u32>(b)))
            return static_cast<u32>(b);
    return kBBNoBlock;
}

bool BBMapsAlloc(BadBlockMgr& mgr, u32* maps[4], u32 entries)
{
    const u64 bytes = static_cast<u64>(entries) * sizeof(u32);
    for (int s = 0; s < BadBlockMgr::kMaxSockets; ++s) {
        if (maps[s])
            continue;
        void* p = bytes <= 0xFFFFFFFFull ? mgr.m_ProgApi_p->MemAlloc(static_cast<u32>(bytes)) : nullptr;
        if (!p) {
            BBAllocRefused(mgr, bytes, __LINE__, BB_FILE);
            return false;
        }
        maps[s] = static_cast<u32*>(p);
        BBMapFill(maps[s], entries, kBBNoBlock);
    }
    return true;
}

void BBMapsFree(BadBlockMgr& mgr, u32* maps[4])
{
    for (int s = 0; s < BadBlockMgr::kMaxSockets; ++s) {
        if (maps[s])
            mgr.m_ProgApi_p->MemFree(maps[s]);
        maps[s] = nullptr;
    }
}

void BBMapFill(u32* map, u32 entries, u32 value)
{
    for (u32 i = 0; map && i < entries; ++i)
        map[i] = value;
}

void BBMapsTranslate(BadBlockMgr& mgr, u32* const maps[4], u32 entries, u32 block, u32 out[4])
{
    for (int s = 0; s < BadBlockMgr::kMaxSockets; ++s)
        out[s] = (block < entries && maps[s]) ? maps[s][block] : kBBNoBlock;
    for (int s = 0; s < BadBlockMgr::kMaxSockets; ++s)
        if (block >= entries || !maps[s])
            mgr.ErrorRaise(40, __LINE__, BB_FILE, nullptr);
}

bool BBPageBlank(const u8* page, u32 bytes)
{
    for (u32 i = 0; i < bytes; ++i)
        if (page[i] != 0xFF)
            return false;
    return true;
}

bool BBBlankPageSkip(BadBlockMgr& mgr, u32 block, u32 page, u8* data[4])
{
    const DEV_OP_E* op = mgr.m_ProgApi_p->DevOpGet();
    if (!op || *op != PROGRAM || !data[0])
        return false;
    // The whole page: on a 16-bit bus main and spare words are two bytes each.
    if (!BBPageBlank(data[0], mgr.m_page_sz_bytes))
        return false;
    for (int s = 0; s < BadBlockMgr::kMaxSockets; ++s)
        data[s] = nullptr;
    dbgprintf("Page Skip on Blk = %d, Page = %d\n", static_cast<int>(block), static_cast<int>(page));
    return true;
}

void BBEventLogf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    EventLogv(format, args);
    va_end(args);
}

bool BBSocketFailf(BadBlockMgr& mgr, int socket, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    EventLogv(format, args);
    va_end(args);
    return mgr.m_ProgApi_p->SocketFail(BadBlockMgr::kBadBlockFailOp, static_cast<u8>(1u << socket),
                                       0, 0) == 0;
}

bool BBSocketFailValuef(BadBlockMgr& mgr, int socket, u32 value, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    EventLogv(format, args);
    va_end(args);
    return mgr.m_ProgApi_p->SocketFail(BadBlockMgr::kBadBlockFailOp, static_cast<u8>(1u << socket),
                                       0, value) == 0;
}

void BBAllocRefused(const BadBlockMgr& mgr, u64 bytes, u16 line, const char* file)
{
    char msg[kLineMax];
    std::snprintf(msg, sizeof msg, "unable to alloc %d bytes", static_cast<int>(Clamp32(bytes)));
    mgr.ErrorRaise(31, line, file, msg);
}

void BBMarkerOffsetOption(BadBlockMgr& mgr, u32 offset, u16 line, const char* file)
{
    s32 value = 0;
    if (!mgr.m_ProgApi_p->SpecialFeatureGet("Bad Block Marker Offset", &value) || value != 1)
        return;
    if (mgr.m_page_size == 2048)
        mgr.m_BBMarkerOffset = offset;
    else
        mgr.ErrorRaise(553, line, file, "Invalid setting for \"BB Marker Offset\"");
}

// ---- BBSkipFromZero ---------------------------------------------------------------------------

void BBSkipFromZero::BlockNumTranslate(u32 block, u32 out[4]) { BlockNumTranslate(block, out, 0); }

void BBSkipFromZero::BlockNumTranslate(u32 block, u32 out[4], u32 start)
{
    BBSkipTranslate(*this, block, out, start, BB_SKIP_CHECK_ALL);
}

u32 BBSkipFromZero::NumBlocksProgGet()
{
    const u32 usable = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < usable ? m_img_blocks : usable;
}

u32 BBSkipFromZero::NumBlocksReadGet() { return NumBlocksProgGet(); }

// ---- table schemes ----------------------------------------------------------------------------

u8* BBWorkSpaceGet(BadBlockMgr& mgr, u64 need, u64 minimum, u16 line, const char* file, u32* size,
                   const char* prefix)
{
    void* space = nullptr;
    const u32 have = mgr.m_ProgApi_p->WorkSpaceGet(&space);
    if (size)
        *size = have;
    const u64 want = need > minimum ? need : minimum;
    if (!space || have < want) {
        char msg[kLineMax];
        std::snprintf(msg, sizeof msg, "%sWork Space not large enough, check Database !!!",
                      prefix ? prefix : "");
        mgr.ErrorRaise(545, line, file, msg);
        return nullptr;
    }
    return static_cast<u8*>(space);
}

u32 BBPlacementCheck(BadBlockMgr& mgr, u32* const maps[4], u32 entries, const u32* const tables[4],
                     u32 count, const u32* own, u32 ownCount, bool* accepted)
{
    u32 failed = 0;
    for (int s = 0; s < BadBlockMgr::kMaxSockets; ++s) {
        if (!maps[s] || !tables[s])
            continue;
        for (u32 m = 0; m < entries && !(failed & (1u << s)); ++m) {
            bool skip = false;
            for (u32 k = 0; k < ownCount && !skip; ++k)
                skip = own[k] == m;
            if (skip || maps[s][m] == kBBNoBlock || !mgr.m_ProgApi_p->SectorSelGet(1, m))
                continue;
            for (u32 t = 0; t < count; ++t) {
                if (tables[s][t] == kBBNoBlock || tables[s][t] != maps[s][m])
                    continue;
                BBEventLogf("Block %d placed twice on SKT %d \n", static_cast<int>(tables[s][t]),
                            static_cast<int>(BadBlockMgr::SocketNumChange(static_cast<u32>(s) + 1)));
                if (mgr.m_ProgApi_p->SocketFail(BadBlockMgr::kBadBlockFailOp, static_cast<u8>(1u << s), 0, 1) == 0 &&
                    accepted)
                    *accepted = true;
                failed |= 1u << s;
                break;
            }
        }
    }
    return failed;
}

bool BBHostMaps::Alloc(u32 entries)
{
    if (!BBMapsAlloc(m_mgr, m_maps, entries))
        return false;
    if (m_entries == 0)
        m_entries = entries;
    return true;
}

BBHostPages::~BBHostPages()
{
    for (int s = 0; s < BadBlockMgr::kMaxSockets; ++s)
        if (m_pages[s])
            m_mgr.m_ProgApi_p->MemFree(m_pages[s]);
}

bool BBHostPages::Alloc(u32 bytes) { return Take(bytes, nullptr, __LINE__, BB_FILE); }

bool BBHostPages::Alloc(u32 bytes, const char* message, u16 line, const char* file)
{
    return Take(bytes, message, line, file);
}

bool BBHostPages::Take(u32 bytes, const char* message, u16 line, const char* file)
{
    for (int s = 0; s < BadBlockMgr::kMaxSockets; ++s) {
        if (m_pages[s])
            continue;
        void* p = m_mgr.m_ProgApi_p->MemAlloc(bytes);
        if (!p) {
            if (message)
                m_mgr.ErrorRaise(553, line, file, message);
            else
                BBAllocRefused(m_mgr, bytes, line, file);
            return false;
        }
        m_pages[s] = static_cast<u8*>(p);
        std::memset(m_pages[s], 0xFF, bytes);
    }
    if (m_bytes == 0)
        m_bytes = bytes;
    return true;
}

u32 BBGoodFromTop(const BadBlockMgr& mgr, int socket, u64 k, u64 below)
{
    // Each listed entry hides at most one block: past k + list length good or bad blocks
    // there is no answer, and the device is shorter than that anyway when k is large.
    if (k >= mgr.m_dev_blocks)
        return kBBNoBlock;
    u64 seen = 0;
    for (u64 b = below < mgr.m_dev_blocks ? below : mgr.m_dev_blocks; b-- > 0;) {
        if (BBIsListed(mgr, socket, static_cast<u32>(b)))
            continue;
        if (seen++ == k)
            return static_cast<u32>(b);
    }
    return kBBNoBlock;
}

u32 BBGoodFromBottom(const BadBlockMgr& mgr, int socket, u64 k, u64 from)
{
    if (k >= mgr.m_dev_blocks)
        return kBBNoBlock;
    u64 seen = 0;
    for (u64 b = from; b < mgr.m_dev_blocks; ++b) {
        if (BBIsListed(mgr, socket, static_cast<u32>(b)))
            continue;
        if (seen++ == k)
            return static_cast<u32>(b);
    }
    return kBBNoBlock;
}

u32 BBGoodRun(const BadBlockMgr& mgr, int socket, u64 from, u64 n)
{
    if (n > mgr.m_dev_blocks)
        return kBBNoBlock;
    u64 start = from, run = 0;
    for (u64 b = from; run < n && b < mgr.m_dev_blocks; ++b) {
        if (BBIsListed(mgr, socket, static_cast<u32>(b))) {
            run = 0;
            start = b + 1;
        } else {
            ++run;
        }
    }
    return run >= n && start < mgr.m_dev_blocks ? static_cast<u32>(start) : kBBNoBlock;
}

bool BBListCapacityCheck(BadBlockMgr& mgr, u64 entryBytes, u64 fixedBytes, u64 pageBytes, u16 line,
                         const char* file)
{
    // entryBytes and the list capacity are below 2^32 each: the product fits 64 bits.
    const u64 need = static_cast<u64>(mgr.m_blk_bad_max) * (entryBytes & 0xFFFFFFFFull);
    if (entryBytes <= 0xFFFFFFFFull && fixedBytes <= pageBytes && need <= pageBytes - fixedBytes)
        return true;
    char msg[kLineMax];
    std::snprintf(msg, sizeof msg, "Bad block list cannot hold %d blocks", static_cast<int>(mgr.m_blk_bad_max));
    mgr.ErrorRaise(553, line, file, msg);
    return false;
}

bool BBListEntryWidthCheck(BadBlockMgr& mgr, u32 entryBits, u16 line, const char* file)
{
    if (entryBits >= 32 || mgr.m_dev_blocks <= (1ull << entryBits))
        return true;
    char msg[kLineMax];
    std::snprintf(msg, sizeof msg, "Bad block list cannot hold %d blocks", static_cast<int>(mgr.m_dev_blocks));
    mgr.ErrorRaise(553, line, file, msg);
    return false;
}

u32 BBLayoutCheck(BadBlockMgr& mgr, u32* const maps[4], u32 entries, const u32 own[4][2], u32 ownCount,
                  const char* format, bool* accepted)
{
    u32 failed = 0;
    bool all = true;
    for (int s = 0; s < BadBlockMgr::kMaxSockets; ++s) {
        if (!maps[s])
            continue;
        for (u32 m = 0; m < entries; ++m) {
            const u32 d = maps[s][m];
            if (d == kBBNoBlock)
                continue;
            bool hit = d >= mgr.m_dev_blocks;
            for (u32 k = 0; k < ownCount && !hit; ++k)
                hit = own[s][k] == d;
            if (!hit || !mgr.m_ProgApi_p->SectorSelGet(1, m))
                continue;
            char line[kLineMax];
            std::snprintf(line, sizeof line, format,
                          static_cast<int>(BadBlockMgr::SocketNumChange(static_cast<u32>(s) + 1)));
            Post2EvtLog(line);
            all = mgr.m_ProgApi_p->SocketFail(BadBlockMgr::kBadBlockFailOp, static_cast<u8>(1u << s), 0, 1) == 0 &&
                  all;
            failed |= 1u << s;
            break;
        }
    }
    if (accepted)
        *accepted = all;
    return failed;
}
