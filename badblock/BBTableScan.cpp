#include "badblock/BBTableScan.h"

#include <cstdio>
#include <cstring>

#include "badblock/BadBlockMgr.h"
#include "badblock/SkipShared.h"

bool BBTableScan::Alloc(BadBlockMgr& mgr, u16 line, const char* file, bool asRefusal,
                        const char* message)
{
    if (m_map)
        return true;
    m_blocks = mgr.m_dev_blocks;
    m_map = static_cast<u8*>(mgr.m_ProgApi_p->MemAlloc(m_blocks ? m_blocks : 1));
    if (!m_map && message) {
        mgr.ErrorRaise(553, line, file, message);
        return false;
    }
    if (!m_map && asRefusal) {
        BBAllocRefused(mgr, m_blocks, line, file);
        return false;
    }
    if (!m_map) {
        mgr.ErrorRaise(32, line, file, "assert failed: m_BadBlockInfo_p");
        return false;
    }
    std::memset(m_map, 0, m_blocks);
    return true;
}

void BBTableScan::Free(BadBlockMgr& mgr)
{
    if (m_map)
        mgr.m_ProgApi_p->MemFree(m_map);
    m_map = nullptr;
}

int BBTableScan::Start()
{
    if (m_map)
        std::memset(m_map, 0, m_blocks);
    for (int s = 0; s < 4; ++s) {
        m_block[s] = kNone;
        m_highest[s] = -1;
        m_refused[s] = false;
    }
    m_last = -1;
    return 1;
}

void BBTableScan::ReadPage(BadBlockMgr& mgr, u16* words, u8* page, bool asWritten) const
{
    std::memset(page, 0xFF, mgr.m_page_sz_bytes);
    mgr.BBTable_Flexmemcpy(page, reinterpret_cast<u8*>(words), mgr.m_PageWords, 0);
    if (!asWritten)
        mgr.BBMgr_SwapEndian(page, mgr.m_page_sz_bytes, nullptr, 0);
}

void BBTableScan::Mark(u32 block, int s)
{
    if (m_map && block < m_blocks && s >= 0 && s < 4)
        m_map[block] = static_cast<u8>(m_map[block] | (1u << s));
}

void BBTableScan::Found(int s, u32 block, s32 index)
{
    if (s < 0 || s >= 4)
        return;
    m_block[s] = block;
    m_last = index;
}

void BBTableScan::PageAccepted(int s, s32 p)
{
    if (s >= 0 && s < 4 && p > m_highest[s])
        m_highest[s] = p;
}

void BBTableScan::PageRefused(int s)
{
    if (s >= 0 && s < 4)
        m_refused[s] = true;
}

bool BBTableScan::Finish(BadBlockMgr& mgr, u8* map, EndPolicy policy, s32 pages)
{
    if (!map || !m_map)
        return false;
    const u16 active = ActiveDUTMaskGet() & 0xF;
    switch (policy) {
    case END_ANY_FOUND:
        if (m_last < 0)
            return false;
        for (int s = 0; s < 4; ++s) {
            if (!(active & (1u << s)) || IsFound(s))
                continue;
            char line[BadBlockMgr::kReportLineMax + 1];
            std::snprintf(line, sizeof line, "Fresh and Reprogram devices are mixed %x",
                          static_cast<unsigned>(m_last));
            mgr.m_ProgApi_p->EventLogPost(line);
            mgr.m_ProgApi_p->SocketFail(BadBlockMgr::kBadBlockFailOp, static_cast<u8>(1u << s), 0x4242, 1);
        }
        break;
    case END_EVERY_FOUND:
    case END_EVERY_PAGE:
        for (int s = 0; s < 4; ++s)
            if ((active & (1u << s)) &&
                (!IsFound(s) || (policy == END_EVERY_PAGE && m_refused[s])))
                return false;
        break;
    case END_HIGHEST_PAGE:
        for (int s = 0; s < 4; ++s)
            if ((active & (1u << s)) && m_highest[s] < pages - 1)
                return false;
        break;
    }
    std::memcpy(map, m_map, m_blocks);
    return true;
}

bool BBReadBackFrame::Alloc(BadBlockMgr& mgr, u16 line, const char* file, const char* message)
{
    if (!m_scan.Alloc(mgr, line, file, false, message))
        return false;
    if (!m_page) {
        m_pageBytes = mgr.m_page_sz_bytes;
        m_page = static_cast<u8*>(mgr.m_ProgApi_p->MemAlloc(m_pageBytes ? m_pageBytes : 1));
        if (!m_page) {
            mgr.ErrorRaise(553, line, file, message);
            return false;
        }
    }
    return true;
}

void BBReadBackFrame::Free(BadBlockMgr& mgr)
{
    m_scan.Free(mgr);
    if (m_page)
        mgr.m_ProgApi_p->MemFree(m_page);
    m_page = nullptr;
}

int BBReadBackFrame::Start()
{
    m_programmed = 0;
    return m_scan.Start();
}

u16 BBReadBackFrame::ActiveMask() { return ActiveDUTMaskGet() & 0xF; }

bool BBReadBackFrame::Finish(BadBlockMgr& mgr, u8* map, MixedPolicy mixed, const char* message,
                             u16 line, const char* file)
{
    const u16 active = ActiveMask();
    const u8 programmed = static_cast<u8>(m_programmed & active);
    if (!map || !m_scan.Map() || programmed == 0)
        return false;
    if (programmed == active) {
        std::memcpy(map, m_scan.Map(), mgr.m_dev_blocks);
        return true;
    }
    switch (mixed) {
    case MIXED_ERROR:
        BBEventLogf("%s", message);
        mgr.ErrorRaise(553, line, file, message);
        break;
    case MIXED_FAIL_PROGRAMMED:
        mgr.m_ProgApi_p->SocketFail(static_cast<DEV_OP_E>(3), programmed, 0, 1);
        break;
    case MIXED_SCAN:
        break;
    }
    return false;
}
