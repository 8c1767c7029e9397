// Scheme 127: the reserve-replacement layout that fails a socket with more bad blocks
// anywhere on the device than the reserve holds.
#include "badblock/skip/BBMgr_ROV_No_Map.h"

#include <cstdio>
#include <new>

#include "badblock/SkipShared.h"
#include "platform/Os.h"

namespace {

struct BootGeometry {
    u32 main_words;
    u32 pages_per_block;
    u32 boot_blocks;
    u32 reserve_blocks;
};

const BootGeometry findNumBootBlocks[] = {
    {512, 32, 1024, 32},
    {2048, 64, 512, 32},
    {4096, 64, 256, 16},
};

} // namespace

BBRovNoMapLayout::BBRovNoMapLayout(BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_BootBlocks(0), m_ReserveBlocks(0), m_BlockMap_p{}
{
    const BootGeometry* row = nullptr;
    for (const BootGeometry& g : findNumBootBlocks)
        if (g.main_words == m_page_size && g.pages_per_block == m_PagesPerBlock)
            row = &g;
    if (!row) {
        ErrorRaise(40, __LINE__, BB_FILE, "Device with these parameters is not found in table");
        return;
    }
    // Every boot-area block, replacements included, must be a device block.
    if (row->boot_blocks > m_dev_blocks) {
        ErrorRaise(40, __LINE__, BB_FILE, "Boot Storage Area exceeds device size.");
        return;
    }
    m_BootBlocks = row->boot_blocks;
    m_ReserveBlocks = row->reserve_blocks;
    bool refused = false;
    for (int s = 0; s < kMaxSockets; ++s) {
        m_BlockMap_p[s] = new (std::nothrow) u32[m_BootBlocks];
        refused = refused || !m_BlockMap_p[s];
        BBMapFill(m_BlockMap_p[s], m_BootBlocks, kBBNoBlock);
    }
    if (refused) {
        // The report may unwind the constructor, which leaves the destructor unrun.
        FreeMaps();
        BBAllocRefused(*this, m_BootBlocks * sizeof(u32), __LINE__, BB_FILE);
    }
}

BBRovNoMapLayout::~BBRovNoMapLayout() { FreeMaps(); }

void BBRovNoMapLayout::FreeMaps()
{
    for (int s = 0; s < kMaxSockets; ++s) {
        delete[] m_BlockMap_p[s];
        m_BlockMap_p[s] = nullptr;
    }
}

void BBRovNoMapLayout::Initialize()
{
    BadBlockMgr::Initialize();
    Deselect();
}

void BBRovNoMapLayout::Deselect()
{
    for (u32 b = m_BootBlocks - m_ReserveBlocks; b < m_dev_blocks; ++b)
        m_ProgApi_p->SectorSelSet(1, b, 0);
    m_ProgApi_p->SectorSelCommit();
}

void BBRovNoMapLayout::BlockNumTranslate(u32 block, u32 out[4])
{
    BBMapsTranslate(*this, m_BlockMap_p, m_BootBlocks, block, out);
}

u32 BBRovNoMapLayout::NumBlocksProgGet()
{
    const u32 data = m_BootBlocks - m_ReserveBlocks;
    return m_img_blocks < data ? m_img_blocks : data;
}

u32 BBRovNoMapLayout::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool BBRovNoMapLayout::BadBlocksReadNotify()
{
    bool result = BadBlockMgr::BadBlocksReadNotify();
    for (int s = 0; s < kMaxSockets; ++s) {
        char line[256];
        if (SocketCheck(s, line, sizeof line) && BBSocketFailf(*this, s, "%s", line))
            result = true;
    }
    // A socket still in the job whose bad data blocks outnumber the good reserve blocks
    // fails alone; the others go on.
    const u8 exhausted = MapBlocks();
    const u16 active = ActiveDUTMaskGet();
    for (int s = 0; s < kMaxSockets; ++s)
        if ((exhausted & active & (1u << s)) && BBSocketFailf(*this, s, "Too many bad blocks in Device"))
            result = true;
    return result;
}

u8 BBRovNoMapLayout::MapBlocks()
{
    const u32 data = m_BootBlocks - m_ReserveBlocks;
    u8 exhausted = 0;
    for (int s = 0; s < kMaxSockets; ++s) {
        u32* map = m_BlockMap_p[s];
        if (!map)
            continue;
        for (u32 j = 0; j < m_BootBlocks; ++j)
            map[j] = j;
        // Bad data blocks in ascending order take the good blocks from the top down.
        u64 top = m_BootBlocks; // replacements are taken below this
        for (u32 j = 0; j < data; ++j) {
            if (!BBIsListed(*this, s, j))
                continue;
            do {
                --top;
            } while (top >= data && BBIsListed(*this, s, static_cast<u32>(top)));
            if (top < data) {
                // Out of replacements: no map for this socket.
                BBMapFill(map, m_BootBlocks, kBBNoBlock);
                exhausted |= static_cast<u8>(1u << s);
                break;
            }
            map[j] = static_cast<u32>(top);
        }
    }
    return exhausted;
}

// ---- BBMgrROV_No_Map --------------------------------------------------------------------------

BadBlockMgr* BBMgrROV_No_Map::Construct(BB_SCHEME_PARAMS* p)
{
    return ConstructScheme<BBMgrROV_No_Map>(p);
}

BBMgrROV_No_Map::~BBMgrROV_No_Map() { dbgprintf("BBMgrROV_No_Map: dtor\n"); }

bool BBMgrROV_No_Map::SocketCheck(int s, char* line, size_t size)
{
    if (m_NumListed[s] <= m_ReserveBlocks)
        return false;
    std::snprintf(line, size, "Too many bad blocks in SKT%d (%d bad blks)",
                  static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)),
                  static_cast<int>(m_NumListed[s]));
    return true;
}

BB_SCHEME_REGISTER(127, "ROV No Map style", "BBMgr_ROV_No_Map.cpp", BBMgrROV_No_Map::Construct)
