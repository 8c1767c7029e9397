#include "badblock/relocation/ChirpelFrame.h"

#include <cstdio>
#include <cstring>

#include "badblock/LineColumnParity.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {

constexpr u32 kRunAreaFirst = 65;
constexpr u32 kArea1Last = 64;
constexpr u32 kListOffset = 256;
constexpr u32 kHalfBytes = 128;
constexpr u32 kMessageMax = 96;
const char kSignature[] = "Chirpel2";
const char kRangeMessage[] = "Parameter out of range: Chirpel2 - language cnt ";

} // namespace

u32 ChirpelEcc(const u8* data, u32 length)
{
    const LineColumnParity p = LineColumnParityOf(data, length);
    const int lines = length > 4 ? 7 : 2;
    u32 word = 0;
    for (int k = 0; k < lines; ++k)
        word |= p.LineClear(k) << (2 * k) | p.LineSet(k) << (2 * k + 1);
    const u8 columns[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    for (u32 c = 0; c < 6; ++c)
        word |= p.Column(columns[c]) << (16 + c);
    return word;
}

ChirpelFrame::ChirpelFrame(BB_SCHEME_CTOR_PARAMS, const ChirpelLayout& layout)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_Layout(layout), m_MgmtPage_p(*this),
      m_BlockBytes(m_PagesPerBlock * m_page_sz_bytes),
      m_BlockAddr(m_PagesPerBlock * m_mainarea_sz_bytes)
{
}

ChirpelFrame::~ChirpelFrame() { dbgprintf("%s", m_Layout.trace); }

void ChirpelFrame::Initialize()
{
    const ChirpelLayout& L = m_Layout;
    // The areas must keep their order below the regions, and every address (up to that
    // of block N) must fit 32 bits.
    const u64 N = m_dev_blocks;
    if (N < static_cast<u64>(L.regionSpan) + L.areaFirst[2] || N * m_BlockAddr > 0xFFFFFFFFull ||
        L.regionCount > kMaxRegions || L.runCount > kMaxRuns || L.runPointerCount > 2) {
        char msg[kMessageMax];
        if (L.rangeMessage && N * m_BlockAddr <= 0xFFFFFFFFull)
            std::snprintf(msg, sizeof msg, "%s", kRangeMessage);
        else
            std::snprintf(msg, sizeof msg, "Chirpel2 layout does not fit a device of %u blocks", m_dev_blocks);
        ErrorRaise(553, __LINE__, BB_FILE, msg);
        return;
    }
    m_R0 = m_dev_blocks - L.regionSpan;
    if (!BBListCapacityCheck(*this, 4, kListOffset, m_page_sz_bytes, __LINE__, BB_FILE))
        return;
    if (!m_MgmtPage_p.Alloc(m_page_sz_bytes))
        return;
    const u64 need = static_cast<u64>(L.workSlots) * m_BlockBytes;
    m_WorkSpace_p = BBWorkSpaceGet(*this, need, need, __LINE__, BB_FILE);
    if (!m_WorkSpace_p)
        return;

    m_GroupCount = 0;
    for (u32 i = 0; i < L.runPointerCount; ++i) {
        const ChirpelRunPointer& rp = L.runPointers[i];
        m_Groups[m_GroupCount++] = Group{rp.slot, 2, {rp.block, rp.check}, 1, {0}, {1},
                                         static_cast<int>(rp.run)};
    }
    for (u32 k = 0; k < L.regionCount; ++k) {
        const u32 R = Region(k);
        m_Groups[m_GroupCount++] = Group{L.regionSlot + 30 * k, 6, {R, R + 1, R + 2, R + 3, R + 68, R + 69},
                                         3, {0, 1, 4}, {2, 3, 5}, -1};
    }
    for (u32 gi = 0; gi < m_GroupCount; ++gi) {
        const Group& g = m_Groups[gi];
        for (u32 j = 0; j < g.count; ++j) {
            const u64 at = static_cast<u64>(g.blocks[j]) * m_BlockBytes;
            void* dst = Slot(g, -1, j);
            if (at + m_BlockBytes > 0xFFFFFFFFull ||
                m_ProgApi_p->ImageBufGet(static_cast<u32>(at), &dst, m_BlockBytes) < m_BlockBytes) {
                ErrorRaise(40, __LINE__, BB_FILE, nullptr);
                return;
            }
        }
        // Every word of a pointer block must name a device block: relocation translates it.
        for (u32 i = 0; i < g.pairs; ++i) {
            const u8* src = Slot(g, -1, g.ptr[i]);
            for (u32 o = 0; o + 4 <= m_BlockBytes; o += 4) {
                const u32 w = BeLoad32(src + o);
                if (w != 0xFFFFFFFFu && w / m_BlockAddr >= m_dev_blocks) {
                    char msg[kMessageMax];
                    std::snprintf(msg, sizeof msg, "Pointer at image block %d offset %d beyond the device",
                                  static_cast<int>(g.blocks[g.ptr[i]]), static_cast<int>(o));
                    ErrorRaise(553, __LINE__, BB_FILE, msg);
                    return;
                }
            }
        }
    }
    m_ProgApi_p->SectorSelSet(1, kRunAreaFirst, 1);
    m_ProgApi_p->SectorSelCommit();
    BadBlockMgr::Initialize();
}

u8* ChirpelFrame::Slot(const Group& g, int socket, u32 j) const
{
    const u32 slot = g.base + g.count * static_cast<u32>(socket + 1) + j;
    return m_WorkSpace_p + static_cast<size_t>(slot) * m_BlockBytes;
}

const ChirpelFrame::Group* ChirpelFrame::GroupOf(u32 block) const
{
    for (u32 gi = 0; gi < m_GroupCount; ++gi)
        for (u32 j = 0; j < m_Groups[gi].count; ++j)
            if (m_Groups[gi].blocks[j] == block)
                return &m_Groups[gi];
    return nullptr;
}

u32 ChirpelFrame::Assign_Dynamic_Region(int socket, u32 block, u32 n) const
{
    const u32 start = BBGoodRun(*this, socket, block, n);
    return start == kBBNoBlock ? m_dev_blocks : start;
}

u32 ChirpelFrame::Search_Valid_Block(int socket, u32 block) const
{
    const u64 b = BBNextGood(*this, socket, block, m_dev_blocks);
    return static_cast<u32>(b < m_dev_blocks ? b : m_dev_blocks);
}

void ChirpelFrame::Store_Address_Into_Managment_Block(int socket, u32 index, u32 block)
{
    u8* page = m_MgmtPage_p[socket];
    const u32 at = index < 100 ? 10 + 4 * index : kHalfBytes + 4 * (index - 100);
    if (page)
        BeStore32(page + at, block * m_BlockAddr);
}

// The first half's fields: the fixed ones always, those from the bad-block list once the
// devices were scanned.
void ChirpelFrame::PageFields(int s, bool scanned)
{
    u32 index = 0;
    auto put = [&](bool fixed, u32 block) {
        if (fixed || scanned)
            Store_Address_Into_Managment_Block(s, index, block);
        ++index;
    };
    put(false, Search_Valid_Block(s, 1));
    put(true, kRunAreaFirst);
    for (u32 i = 0; i < m_Layout.runCount; ++i) {
        const u32 A = m_RunStart[s][i], n = m_Layout.runLengths[i];
        put(false, A);
        if (n > 1)
            put(false, A + n);
        if (i + 1 == m_Layout.runCount)
            put(false, A + n);
    }
    for (u32 a = 0; a < 2; ++a) {
        put(true, m_Layout.areaFirst[a]);
        put(false, Search_Valid_Block(s, m_Layout.areaFirst[a]));
    }
    put(true, m_Layout.areaFirst[2]);
    if (m_Layout.topArea) {
        put(true, Region(m_Layout.regionCount));
        put(true, m_dev_blocks);
    }
}

void ChirpelFrame::NewDevicesNotify()
{
    BadBlockMgr::NewDevicesNotify();
    for (int s = 0; s < kMaxSockets; ++s) {
        if (u8* page = m_MgmtPage_p[s]) {
            std::memset(page, 0xFF, m_page_sz_bytes);
            std::memcpy(page, kSignature, sizeof kSignature - 1);
            PageFields(s, false);
        }
        if (!m_WorkSpace_p)
            continue;
        for (u32 gi = 0; gi < m_GroupCount; ++gi)
            for (u32 j = 0; j < m_Groups[gi].count; ++j)
                std::memcpy(Slot(m_Groups[gi], s, j), Slot(m_Groups[gi], -1, j), m_BlockBytes);
    }
}

bool ChirpelFrame::BadBlocksReadNotify()
{
    if (BadBlockMgr::BadBlocksReadNotify())
        return true;
    for (int s = 0; s < kMaxSockets; ++s) {
        u32 from = kRunAreaFirst;
        for (u32 i = 0; i < m_Layout.runCount; ++i) {
            m_RunStart[s][i] = Assign_Dynamic_Region(s, from, m_Layout.runLengths[i]);
            from = m_RunStart[s][i] + m_Layout.runLengths[i];
        }
        for (u32 k = 0; k < m_Layout.regionCount; ++k) {
            const u32 R = Region(k);
            const u32 D1 = Assign_Dynamic_Region(s, R, 2);
            const u32 D2 = Assign_Dynamic_Region(s, D1 + 2, 2);
            m_RegionRun[s][k][0] = D1;
            m_RegionRun[s][k][1] = D2;
        }
        u8* page = m_MgmtPage_p[s];
        if (!page)
            continue;
        PageFields(s, true);
        BeStore32(page + kHalfBytes - 4, ChirpelEcc(page, kHalfBytes));
        for (u32 k = 0; k < m_Layout.regionCount; ++k) {
            const u32 R = Region(k);
            const u32 G1 = Search_Valid_Block(s, R + 68);
            const u32 fields[6] = {m_RegionRun[s][k][0], m_RegionRun[s][k][1], R + 68, G1,
                                   Search_Valid_Block(s, G1 + 1), R + kRegionBlocks};
            for (u32 f = 0; f < 6; ++f)
                Store_Address_Into_Managment_Block(s, 100 + 6 * k + f, fields[f]);
        }
        BeStore32(page + 2 * kHalfBytes - 4, ChirpelEcc(page + kHalfBytes, kHalfBytes));
        for (u32 j = 0; j < m_NumListed[s] && kListOffset + 4 * j + 4 <= m_page_sz_bytes; ++j)
            BeStore32(page + kListOffset + 4 * j, m_BadList_p[s][j].block * m_BlockAddr);
    }
    if (m_WorkSpace_p)
        for (u32 gi = 0; gi < m_GroupCount; ++gi)
            for (u32 i = 0; i < m_Groups[gi].pairs; ++i)
                Relocate(m_Groups[gi], i);
    return false;
}

void ChirpelFrame::Relocate(const Group& g, u32 pair)
{
    const u8* src = Slot(g, -1, g.ptr[pair]);
    for (u32 o = 0; o + 4 <= m_BlockBytes; o += 4) {
        const u32 w = BeLoad32(src + o);
        if (w == 0xFFFFFFFFu)
            continue;
        const u32 t = w / m_BlockAddr;
        u32 target[4];
        if (g.run >= 0)
            for (int s = 0; s < kMaxSockets; ++s)
                target[s] = m_RunStart[s][g.run] + 2;
        else
            Translate(t, target, false);
        for (int s = 0; s < kMaxSockets; ++s) {
            // A target past the device has no address: the image's word stays.
            if (target[s] == t || target[s] >= m_dev_blocks)
                continue;
            u8* ptr = Slot(g, s, g.ptr[pair]) + o;
            BeStore32(ptr, w + (target[s] - t) * m_BlockAddr);
            BeStore32(Slot(g, s, g.chk[pair]) + o, ChirpelEcc(ptr, 4));
        }
    }
}

void ChirpelFrame::BlockNumTranslate(u32 block, u32 out[4]) { Translate(block, out, true); }

// The skip translation of an area clamped to its last block. `single`: only the lowest
// image block that clamps keeps the last block; the others get none.
void ChirpelFrame::AreaTranslate(u32 block, u32 out[4], u32 first, u32 last, bool single)
{
    BBMgr_Skip::BlockNumTranslate(block, out, first);
    for (int s = 0; s < kMaxSockets; ++s) {
        if (out[s] <= last)
            continue;
        out[s] = last;
        if (single && block > first && BBSkipResult(*this, s, block - 1, first) >= last)
            out[s] = kBBNoBlock;
    }
}

void ChirpelFrame::Translate(u32 block, u32 out[4], bool single)
{
    const ChirpelLayout& L = m_Layout;
    if (block == 0) {
        BBMgr_Skip::BlockNumTranslate(0, out);
        return;
    }
    if (block <= kArea1Last) {
        AreaTranslate(block, out, 1, kArea1Last, single);
        return;
    }
    if (block <= L.runAreaLast) {
        u32 r = block - kRunAreaFirst;
        u32 i = 0;
        for (; i < L.runCount && r >= L.runLengths[i]; ++i)
            r -= L.runLengths[i];
        for (int s = 0; s < kMaxSockets; ++s) {
            if (i < L.runCount)
                out[s] = m_RunStart[s][i] + r;
            else
                out[s] = single && r > 0 ? kBBNoBlock : L.runAreaLast;
        }
        return;
    }
    for (u32 a = 0; a < 3; ++a) {
        const u32 last = a < 2 ? L.areaFirst[a + 1] - 1 : m_R0 - 1;
        if (block <= last) {
            AreaTranslate(block, out, L.areaFirst[a], last, single);
            return;
        }
    }
    const u32 top = Region(L.regionCount);
    if (block >= top) {
        if (L.topArea)
            BBMgr_Skip::BlockNumTranslate(block, out, top);
        else
            ErrorRaise(40, __LINE__, BB_FILE, nullptr);
        return;
    }
    const u32 k = (block - m_R0) / kRegionBlocks, r = (block - m_R0) % kRegionBlocks;
    const u32 R = Region(k);
    for (int s = 0; s < kMaxSockets; ++s) {
        const u32 D1 = m_RegionRun[s][k][0], D2 = m_RegionRun[s][k][1];
        if (r < 2) {
            out[s] = D1 + r;
        } else if (r < 4) {
            out[s] = D2 + r - 2;
        } else {
            // From D2 + 2 up to R + 67, then from R + 68 up to the region's last block.
            const u32 low = r < 68 ? D2 + 2 : R + 68;
            const u32 at = r < 68 ? D2 + 2 + (r - 4) : block;
            const u32 end = r < 68 ? R + 68 : R + kRegionBlocks;
            const u64 v = BBSkipResult(*this, s, at, low);
            if (v < end)
                out[s] = static_cast<u32>(v);
            else if (single && at > low && BBSkipResult(*this, s, at - 1, low) >= end - 1)
                out[s] = kBBNoBlock;
            else
                out[s] = end - 1;
        }
    }
}

void ChirpelFrame::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    if (page == 0 && (block == 0 || block == kRunAreaFirst)) {
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = m_MgmtPage_p[s];
        return;
    }
    const Group* g = page < m_PagesPerBlock && m_WorkSpace_p ? GroupOf(block) : nullptr;
    if (!g) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    u32 j = 0;
    while (g->blocks[j] != block)
        ++j;
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < kMaxSockets; ++s)
        data[s] = Slot(*g, s, j) + static_cast<size_t>(page) * m_page_sz_bytes;
}
