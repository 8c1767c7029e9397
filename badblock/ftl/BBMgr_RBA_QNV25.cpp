// Scheme 275: user blocks 0 .. 1975, tables on 1976 / 1977, reserved area from 1984.
#include "badblock/ftl/BBMgr_RBA_QNV25.h"

#include <cstring>

#include "badblock/BrcmBch.h"
#include "platform/Os.h"

const char* const kRbaQnv25File = "..\\BBMgr_RBA_QNV25";

BBMgrRBAQNV25::BBMgrRBAQNV25(BB_SCHEME_CTOR_PARAMS) : BBMgrRbaRemap(BB_SCHEME_CTOR_ARGS) {}

BadBlockMgr* BBMgrRBAQNV25::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrRBAQNV25>(params); }

BBMgrRBAQNV25::~BBMgrRBAQNV25() { dbgprintf("BBMgrRBAQNV25: dtor\n"); }

void BBMgrRBAQNV25::Initialize() { LayoutInitialize(1976, 1984, kRbaQnv25File); }

void BBMgrRBAQNV25::LayoutInitialize(u32 table, u32 rbaStart, const char* file)
{
    m_UBAStart = 0;
    m_TableBlock[0] = table;
    m_TableBlock[1] = table + 1;
    m_UserBlocks = table;
    if (!RbaFixedArea(rbaStart, file))
        return;
    RbaLayoutLog();
    if (!RbaAreaCheck(file))
        return;
    RbaBadMaxSet(m_mainarea_sz_bytes > kRbaTableHeadBytes ? (m_mainarea_sz_bytes - kRbaTableHeadBytes) / 8 : 0);
    if (!RbaBuffersAlloc(0x00, file))
        return;
    if (!m_ZeroPage_p)
        m_ZeroPage_p = RbaHostPage(0x00, file);
    if (!m_ZeroPage_p)
        return;
    std::memset(m_ZeroPage_p + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
    SetSpareAreaValues(m_ZeroPage_p);

    RbaSelect(m_UserBlocks, m_dev_blocks, 0);
    m_ProgApi_p->SectorSelCommit();
    m_ProgApi_p->SectorSelSet(1, static_cast<int>(m_TableBlock[0]), 1);
    dbgprintf("%d devices set enabled for BBT program\n", static_cast<int>(m_TableBlock[0]));
    m_ProgApi_p->SectorSelSet(1, static_cast<int>(m_TableBlock[1]), 1);
    dbgprintf("%d devices set enabled for BBT duplicate program\n", static_cast<int>(m_TableBlock[1]));
    m_ProgApi_p->SectorSelCommit();
}

u32 BBMgrRBAQNV25::NumBlocksProgGet() { return m_UserBlocks + 2; }

void BBMgrRBAQNV25::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    if (block != m_TableBlock[0] && block != m_TableBlock[1]) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    if (page >= m_PagesPerBlock) {
        ErrorRaise(40, __LINE__, kRbaQnv25File, nullptr);
        return;
    }
    if (page == 0) {
        dbgprintf("Map Block = %d\n", static_cast<int>(block));
        RbaTablePageData(mode, data);
        return;
    }
    mode = DATA_MODE_SHARED;
    for (int s = 0; s < kMaxSockets; ++s)
        data[s] = m_ZeroPage_p;
}

void BBMgrRBAQNV25::MapBlocks(int s)
{
    m_stBadBlkInfo[s].dwSignature = kRbaSignature;
    RbaReserveCheck(s);
    if (BBIsListed(*this, s, 0))
        RbaSocketFail(s, "0 block is bad block on DUT%d \n");
    const u32 count = m_UserBlocks ? BBListedCount(*this, s, 0, m_UserBlocks - 1) : 0;
    RbaReplace(s, m_usRBAStart - 1, m_usRBAStart, m_dev_blocks - 1, count, false);
    RbaMapBuild(s);

    // The lowest good block of the table area and the highest above it.
    u32 first = kBBNoBlock, second = kBBNoBlock;
    for (u32 b = m_UserBlocks; b + 2 <= m_usRBAStart && first == kBBNoBlock; ++b)
        if (!BBIsListed(*this, s, b))
            first = b;
    if (first != kBBNoBlock)
        for (u32 b = m_usRBAStart - 1; b > first && second == kBBNoBlock; --b)
            if (!BBIsListed(*this, s, b))
                second = b;
    if (second == kBBNoBlock) {
        RbaSocketFail(s, "Not enough blocks for bad block table area %d on DUT%d \n");
        return;
    }
    u32* map = m_dwBlockMap[s];
    map[m_TableBlock[0]] = first;
    map[m_TableBlock[1]] = second;
    dbgprintf("%d ==> %d\n", static_cast<int>(m_TableBlock[0]), static_cast<int>(first));
    dbgprintf("%d ==> %d\n", static_cast<int>(m_TableBlock[1]), static_cast<int>(second));
}

void BBMgrRBAQNV25::BMPBufferGenerate(int s)
{
    u8* page = m_RbaTablePage_p[s];
    std::memset(page, 0x00, m_mainarea_sz_bytes);
    RbaTableBytes(s, m_usRBAStart - 1, true, page);
    std::memset(page + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
    SetSpareAreaValues(page);
}

void BBMgrRBAQNV25::SetSpareAreaValues(u8* page) const { BrcmBchSpare(page, m_mainarea_sz_bytes, m_spare_sz_bytes); }

BB_SCHEME_REGISTER(275, "RBAQNV25", "BBMgr_RBA_QNV25", BBMgrRBAQNV25::Construct)
