#include "badblock/table/VqTableScheme.h"

#include <cstdio>
#include <cstring>

#include "badblock/BchPackings.h"
#include "badblock/LinuxBbt.h"
#include "badblock/SkipShared.h"
#include "badblock/VqBbt.h"
#include "framework/LM_Phapi.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {

constexpr u32 kMainBytes = 2048;
constexpr u32 kHeaderPages = 4; // per socket: BBT0 header, BBT0 codes, BBT1 header, BBT1 codes
constexpr u32 kHeaderTableSize = 0x200;
constexpr u32 kStmFieldsEnd = 84; // signature page bytes 0..83: fields, text and zeros
constexpr char kStmTool[] = "STM NAND Tools (0.6.0)";
constexpr u32 kHccSignature = 12; // spare byte of the HCC signature
constexpr u32 kHccWord0 = 0x85190320u;
constexpr u32 kHccWord1 = 0x08000000u;
constexpr u32 kBootRun = 6;

} // namespace

VqTableScheme::VqTableScheme(BB_SCHEME_CTOR_PARAMS, const VqTableForm& form, const char* file)
    : QmpScheme<BBMgr_Skip>(BB_SCHEME_CTOR_ARGS), m_Form(form)
{
    m_QmpFile = file;
    m_QmpShortage = kQmpShortDut;
    m_MainBytes = m_page_size * m_dev_word_size;
    m_SpareBytes = m_SpareWords * m_dev_word_size;
    m_PageBytes = m_MainBytes + m_SpareBytes;
    m_BlockBytes = m_PageBytes * m_PagesPerBlock;
    // The table layouts are made for an 8-bit bus and 2048-byte main areas.
    if (m_BusWidth != 8 || m_MainBytes != kMainBytes || m_PagesPerBlock < 2) {
        QmpError(553, __LINE__, "Not supported NAND GEOMETRY ");
        return;
    }
    m_BBMarkerOffset = form.markerOffset;
}

VqTableScheme::~VqTableScheme()
{
    m_Scan.Free(*this);
    if (m_Page_p)
        m_ProgApi_p->MemFree(m_Page_p);
    if (m_IdleMap_p)
        m_ProgApi_p->MemFree(m_IdleMap_p);
    m_Page_p = nullptr;
    m_IdleMap_p = nullptr;
    dbgprintf("%s", m_Form.dtorLine);
}

// ---- work space --------------------------------------------------------------------------

u8* VqTableScheme::TablePage(int s, u32 page) const
{
    return m_WorkSpace_p + (static_cast<size_t>(s) * kHeaderPages + page) * m_PageBytes;
}

u8* VqTableScheme::BlockImage(int s, u32 copy) const
{
    return m_WorkSpace_p + (2 * static_cast<size_t>(s) + copy) * m_BlockBytes;
}

u8* VqTableScheme::TemplatePage() const { return m_WorkSpace_p + 8 * static_cast<size_t>(m_BlockBytes); }

u64 VqTableScheme::WorkSpaceNeed() const
{
    switch (m_Form.layout) {
    case VQ_LAYOUT_HEADER:
        return 4ull * kHeaderPages * m_PageBytes;
    case VQ_LAYOUT_STM:
        return 8ull * m_BlockBytes;
    case VQ_LAYOUT_HCC:
        break;
    }
    return 8ull * m_BlockBytes + m_PageBytes;
}

u32 VqTableScheme::WorkSpaceUsed() const { return static_cast<u32>(WorkSpaceNeed()); }

// ---- Initialize --------------------------------------------------------------------------

void VqTableScheme::Initialize()
{
    static const QmpOptionForm kForm = {"QMP Partition", 1, true, QMP_ATTR_MANDATORY};
    BadBlockMgr::Initialize();
    const u32 n = m_dev_blocks;
    if (m_Form.readBack && !m_Scan.Alloc(*this, __LINE__, m_QmpFile, true))
        return;
    if (m_Form.readBack || m_Form.layout == VQ_LAYOUT_HCC) {
        if (!m_Page_p) {
            m_Page_p = static_cast<u8*>(m_ProgApi_p->MemAlloc(m_PageBytes));
            if (!m_Page_p) {
                BBAllocRefused(*this, m_PageBytes, __LINE__, m_QmpFile);
                return;
            }
        }
    }
    if (m_Form.layout == VQ_LAYOUT_HCC && !m_IdleMap_p) {
        m_IdleMap_p = static_cast<u8*>(m_ProgApi_p->MemAlloc(n ? n : 1));
        if (!m_IdleMap_p) {
            BBAllocRefused(*this, n, __LINE__, m_QmpFile);
            return;
        }
    }
    // The code page holds two bits of every device block in one main area.
    if (m_MainBytes < n / 4) {
        char text[BadBlockMgr::kReportLineMax + 1];
        std::snprintf(text, sizeof text,
                      "Current only support BBT 1 page,Device block is %d, page main area size is %d\n",
                      static_cast<int>(n), static_cast<int>(m_MainBytes));
        Post2EvtLog(text);
        QmpError(553, __LINE__, text);
        return;
    }
    if (!VqReadOptions())
        return;
    if (!QmpReadPartitions(m_Part, kQmpPartitions, kForm))
        return;
    if (m_Form.select == VQ_SELECT_DATA) {
        for (u32 j = 0; j < kQmpPartitions; ++j) {
            const QmpPartition& p = m_Part[j];
            if (!p.Used())
                continue;
            if (p.m_PartStart > n) {
                QmpError(553, __LINE__, "Partition Start Address is invalid value.");
                return;
            }
            if (static_cast<u64>(p.m_PartStart) + p.m_PartLength > n) {
                QmpError(553, __LINE__, "Partition Length is invalid value.");
                return;
            }
        }
    } else if (!QmpCheckPartitions(m_Part, kQmpPartitions, kForm, kQmpChecksGaps)) {
        return;
    }
    if (!QmpAllocMaps(545, "No engoht memory for m_dwBlockMap\n"))
        return;
    if (m_Form.select == VQ_SELECT_DATA)
        QmpSelectData(m_Part, kQmpPartitions, 0, true);
    else
        QmpDeselectGaps(m_Part, kQmpPartitions, true);
    if (m_Form.select != VQ_SELECT_GAPS_ONLY && n >= 2) {
        m_ProgApi_p->SectorSelSet(1, n - 1, 1);
        m_ProgApi_p->SectorSelSet(1, n - 2, 1);
    }
    m_ProgApi_p->SectorSelCommit();
    if (m_Form.select == VQ_SELECT_EVERY) {
        for (u32 j = 0; j < n; ++j) {
            m_IdleMap_p[j] = m_ProgApi_p->SectorSelGet(1, j) ? 1 : 0;
            if (!m_IdleMap_p[j])
                m_ProgApi_p->SectorSelSet(1, j, 1);
        }
        m_ProgApi_p->SectorSelCommit();
    }
    const u64 floor = m_Form.workSpaceFloor;
    m_WorkSpace_p = BBWorkSpaceGet(*this, WorkSpaceNeed(), floor, __LINE__, m_QmpFile);
    if (!m_WorkSpace_p)
        return;
    std::memset(m_Seen, 0, sizeof m_Seen);
}

// ---- page supply ---------------------------------------------------------------------------

void VqTableScheme::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    const u32 n = m_dev_blocks;
    const bool table = block + 2 >= n && block < n && m_WorkSpace_p;
    const u32 copy = block == n - 1 ? 0 : 1;
    switch (m_Form.layout) {
    case VQ_LAYOUT_HEADER:
        if (!table || page >= m_Form.pagesHandedOut) {
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = TablePage(s, 2 * copy + page % 2);
        return;
    case VQ_LAYOUT_STM:
        if (!table || page >= m_PagesPerBlock) {
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
            return;
        }
        break;
    case VQ_LAYOUT_HCC:
        // The image must span every device block.
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (!data[0] || page >= m_PagesPerBlock || block >= n || !m_WorkSpace_p || !m_IdleMap_p)
            return;
        if (table)
            break;
        if (m_IdleMap_p[block]) {
            // Page 0 of an image block carries the two words; the host's image stays as it is.
            if (page == 0 && m_Page_p) {
                std::memcpy(m_Page_p, data[0], m_PageBytes);
                BeStore32(m_Page_p + m_MainBytes + kHccSignature, kHccWord0);
                BeStore32(m_Page_p + m_MainBytes + kHccSignature + 4, kHccWord1);
                for (int s = 0; s < kMaxSockets; ++s)
                    data[s] = m_Page_p;
            }
            mode = DATA_MODE_SHARED;
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s) {
            const u32 entry = m_BlockMap[s] ? m_BlockMap[s][block] : kQmpUnused;
            const bool placed = entry != kQmpUnused && (entry != 0 || block == 0);
            data[s] = page == 0 && placed ? TemplatePage() : nullptr;
        }
        return;
    }
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < kMaxSockets; ++s)
        data[s] = BlockImage(s, copy) + static_cast<size_t>(page) * m_PageBytes;
}

void VqTableScheme::NewDevicesNotify()
{
    BadBlockMgr::NewDevicesNotify();
    if (!m_WorkSpace_p)
        return;
    std::memset(m_WorkSpace_p, 0xFF, WorkSpaceUsed());
}

// ---- maps and tables --------------------------------------------------------------------------

bool VqTableScheme::BadBlocksReadNotify()
{
    if (BadBlockMgr::BadBlocksReadNotify()) {
        QmpClearMaps();
        return true;
    }
    const u32 n = m_dev_blocks;
    QmpMapBlocks(m_Part, kQmpPartitions, kQmpShortDut);
    for (int s = 0; s < kMaxSockets; ++s) {
        if (m_Form.bootloaderRun)
            BootloaderCheck(s);
        if (m_Form.lastFourLine && n >= 4 && BBListedCount(*this, s, n - 4, n - 1) > 2)
            BBSocketFailValuef(*this, s, 1, "%s", m_Form.lastFourLine);
    }
    if (m_Form.layout == VQ_LAYOUT_HCC)
        MapHccIdle();
    else
        MapTables();
    // A table block must not take the block of a selected image block.
    if (n >= 2) {
        const u32 own[2] = {n - 1, n - 2};
        u32 tables[4][2];
        const u32* tablesOf[4] = {};
        for (int s = 0; s < kMaxSockets; ++s) {
            if (!m_BlockMap[s])
                continue;
            for (u32 k = 0; k < 2; ++k)
                tables[s][k] = m_ProgApi_p->SectorSelGet(1, own[k]) ? m_BlockMap[s][own[k]] : kBBNoBlock;
            tablesOf[s] = tables[s];
        }
        BBPlacementCheck(*this, m_BlockMap, n, tablesOf, 2, own, 2);
    }
    if (m_WorkSpace_p) {
        std::memset(m_WorkSpace_p, 0xFF, WorkSpaceUsed());
        for (int s = 0; s < kMaxSockets; ++s)
            BuildTables(s);
    }
    return false;
}

void VqTableScheme::MapTables()
{
    const u32 n = m_dev_blocks;
    if (n < 2)
        return;
    for (int s = 0; s < kMaxSockets; ++s) {
        if (!m_BlockMap[s])
            continue;
        m_BlockMap[s][n - 1] = BBGoodFromTop(*this, s, 0);
        m_BlockMap[s][n - 2] = BBGoodFromTop(*this, s, 1);
    }
}

void VqTableScheme::MapHccIdle()
{
    const u32 n = m_dev_blocks;
    u32 highestEnd = kQmpUnused;
    for (u32 j = 0; j < kQmpPartitions; ++j)
        if (m_Part[j].Used())
            highestEnd = m_Part[j].m_PartEnd;
    for (int s = 0; s < kMaxSockets; ++s) {
        u32* map = m_BlockMap[s];
        if (!map)
            continue;
        // A partition's spare blocks follow its last image block's block, up to its end.
        for (u32 j = 0; j < kQmpPartitions; ++j) {
            const QmpPartition& p = m_Part[j];
            if (!p.Used() || p.m_PartEnd >= n)
                continue;
            const u64 data = static_cast<u64>(p.m_PartStart) + p.m_PartLength;
            const u64 next = p.m_PartLength ? static_cast<u64>(map[data - 1]) + 1 : p.m_PartStart;
            for (u64 k = data; k <= p.m_PartEnd; ++k) {
                const u64 v = next + (k - data);
                map[k] = v <= p.m_PartEnd && !BBIsListed(*this, s, static_cast<u32>(v)) ? static_cast<u32>(v) : 0;
            }
        }
        if (highestEnd != kQmpUnused)
            for (u64 x = static_cast<u64>(highestEnd) + 1; x + 4 < n; ++x)
                map[x] = BBIsListed(*this, s, static_cast<u32>(x)) ? 0 : static_cast<u32>(x);
    }
    MapTables();
    if (n < 4)
        return;
    for (int s = 0; s < kMaxSockets; ++s) {
        u32* map = m_BlockMap[s];
        if (!map)
            continue;
        for (u32 k = n - 3; k + 5 > n; --k)
            map[k] = map[n - 1] == k || map[n - 2] == k || BBIsListed(*this, s, k) ? 0 : k;
    }
}

void VqTableScheme::BootloaderCheck(int s)
{
    const QmpPartition& p = m_Part[0];
    if (!p.Used() || p.m_PartEnd >= m_dev_blocks || BBListedCount(*this, s, p.m_PartStart, p.m_PartEnd) == 0)
        return;
    u64 runFrom = p.m_PartStart; // first block of the good run in progress
    for (u64 b = p.m_PartStart; b <= p.m_PartEnd; ++b) {
        if (!BBIsListed(*this, s, static_cast<u32>(b)))
            continue;
        if (b - runFrom >= kBootRun)
            return;
        runFrom = b + 1;
    }
    if (static_cast<u64>(p.m_PartEnd) + 1 - runFrom >= kBootRun)
        return;
    BBSocketFailValuef(*this, s, 1, "Bootloader partition don't have six contiguous good blocks!");
}

void VqTableScheme::BuildTables(int s)
{
    const u32 n = m_dev_blocks;
    const BB_LIST_ENTRY* list = m_BadList_p[s];
    const u32 listed = m_NumListed[s];
    switch (m_Form.layout) {
    case VQ_LAYOUT_HEADER:
        for (u32 copy = 0; copy < 2; ++copy) {
            u8* header = TablePage(s, 2 * copy);
            u8* codes = TablePage(s, 2 * copy + 1);
            VqBbtBuild(header, codes, m_MainBytes, m_PageBytes, copy, list, listed, n,
                       m_Form.ecc == VQ_ECC_16 && m_HardwareEcc == 0,
                       m_Form.headerTableSize ? n / 4 : kHeaderTableSize, m_Form.headerZeros);
            if (m_Form.ecc == VQ_ECC_BCH1K) {
                GenEccReConstruct(header);
                GenEccReConstruct(codes);
            }
        }
        return;
    case VQ_LAYOUT_STM: {
        u8* main = BlockImage(s, 0);
        u8* mirror = BlockImage(s, 1);
        const size_t last = static_cast<size_t>(m_PagesPerBlock - 1) * m_PageBytes;
        for (u32 i = 0; list && i < listed; ++i)
            LinuxBbtEnter(main, m_MainBytes, 0, list[i].block, n, kLinuxBbtPairMasks);
        u8* sig = main + last;
        std::memset(sig, 0x00, kStmFieldsEnd);
        std::memcpy(sig, "Bbt0", 4);
        LeStore32(sig + 4, 1);
        std::memset(sig + 8, 0x10, 8);
        std::memset(sig + 16, 0x20, 4);
        std::memcpy(sig + 20, kStmTool, sizeof kStmTool - 1);
        std::memcpy(mirror, main, m_BlockBytes);
        std::memcpy(mirror + last, "1tbB", 4);
        GenEccReConstruct(main);
        GenEccReConstruct(main + last);
        GenEccReConstruct(mirror);
        GenEccReConstruct(mirror + last);
        return;
    }
    case VQ_LAYOUT_HCC: {
        u8* main = BlockImage(s, 0);
        u8* mirror = BlockImage(s, 1);
        for (u32 i = 0; list && i < listed; ++i)
            LinuxBbtEnter(main, m_MainBytes, 0, list[i].block, n, kLinuxBbtPairMasks);
        std::memcpy(main + m_MainBytes + kHccSignature, "Bbt0", 4);
        main[m_MainBytes + kHccSignature + 4] = 0x01;
        std::memcpy(mirror, main, m_BlockBytes);
        std::memcpy(mirror + m_MainBytes + kHccSignature, "1tbB", 4);
        u8* tpl = TemplatePage();
        BeStore32(tpl + m_MainBytes + kHccSignature, kHccWord0);
        BeStore32(tpl + m_MainBytes + kHccSignature + 4, kHccWord1);
        return;
    }
    }
}

// ---- read-back ----------------------------------------------------------------------------------

int VqTableScheme::BB_InitialHandleBBMark()
{
    if (!m_Form.readBack)
        return BadBlockMgr::BB_InitialHandleBBMark();
    std::memset(m_Seen, 0, sizeof m_Seen);
    return m_Scan.Start();
}

int VqTableScheme::BB_TableGetNumPages()
{
    if (!m_Form.readBack)
        return 0;
    return m_Form.layout == VQ_LAYOUT_HEADER ? 4 : 8;
}

int VqTableScheme::BB_TableQueryPage(int index, int& block, int& page)
{
    const int n = static_cast<int>(m_dev_blocks);
    if (!m_Form.readBack || index < 0)
        return 0;
    switch (m_Form.layout) {
    case VQ_LAYOUT_HEADER:
        if (index > 3)
            return 0;
        block = n - 1 - index / 2;
        page = index % 2;
        return 1;
    case VQ_LAYOUT_STM:
        if (index > 7)
            return 0;
        block = n - 1 - index / 2;
        // the signature page is the block's last page
        page = index % 2 ? 0 : static_cast<int>(m_PagesPerBlock) - 1;
        return 1;
    case VQ_LAYOUT_HCC:
        if (index > 3)
            return 0;
        block = n - 1 - index;
        page = 0;
        return 1;
    }
    return 0;
}

u8 VqTableScheme::TableByte(const u8* page, u32 j) const
{
    const u32 at = m_Form.ecc == VQ_ECC_BCH1K && j >= kVqBch1kSector ? j + kVqBch1kEcc : j;
    return at < m_PageBytes ? page[at] : 0xFF;
}

void VqTableScheme::TableRead(int s, const u8* page, u32 found, bool skipFound)
{
    const u64 n = m_dev_blocks;
    for (u32 j = 0; j < m_MainBytes && 8ull * j < 2 * n; ++j) {
        const u8 byte = TableByte(page, j);
        if (byte == 0xFF)
            continue;
        for (u32 k = 0; k < 4; ++k) {
            if ((byte >> (2 * k)) & 3u)
                continue;
            const u32 b = 4 * j + k;
            if (skipFound && b == found)
                continue;
            m_Scan.Mark(b, s);
            if (!skipFound)
                dbgprintf("dut#%d found bb at block = #%d\n", s, static_cast<int>(b));
        }
    }
}

int VqTableScheme::BB_TableAnalyzeResult(int index, u16** data)
{
    if (!m_Form.readBack || index < 0 || index >= BB_TableGetNumPages() || !data || !m_Page_p)
        return 0;
    const u32 n = m_dev_blocks;
    const u16 active = ActiveDUTMaskGet() & 0xF;
    for (int s = 0; s < kMaxSockets; ++s) {
        if (!(active & (1u << s)) || !data[s] || m_Scan.IsFound(s))
            continue;
        m_Scan.ReadPage(*this, data[s], m_Page_p);
        const u8* page = m_Page_p;
        switch (m_Form.layout) {
        case VQ_LAYOUT_HEADER: {
            const u32 copy = static_cast<u32>(index) / 2;
            if (index % 2 == 0) {
                if (std::memcmp(page, "BBT", 4) == 0)
                    m_Seen[s][copy] = true;
            } else if (m_Seen[s][copy]) {
                const u32 found = n - 1 - copy;
                TableRead(s, page, found, true);
                m_Scan.Found(s, found, index);
            }
            break;
        }
        case VQ_LAYOUT_STM:
            if (index % 2 == 0) {
                const int sig = LinuxBbtSignature(page);
                if (sig)
                    m_Seen[s][sig - 1] = true;
            } else if (m_Seen[s][0] || m_Seen[s][1]) {
                const u32 found = n - 1 - static_cast<u32>(index) / 2;
                TableRead(s, page, found, false);
                m_Scan.Found(s, found, index);
            }
            break;
        case VQ_LAYOUT_HCC: {
            const int sig = LinuxBbtSignatureAt(page, m_PageBytes, m_SignatureOffset);
            if (sig)
                m_Seen[s][sig - 1] = true;
            if (m_Seen[s][0] || m_Seen[s][1]) {
                const u32 found = n - 1 - static_cast<u32>(index);
                TableRead(s, page, found, false);
                m_Scan.Found(s, found, index);
            }
            break;
        }
        }
    }
    return active ? 1 : 0;
}

bool VqTableScheme::BB_GetBadBlockInfo(u8* map)
{
    if (!m_Form.readBack)
        return false;
    return m_Scan.Finish(*this, map, BBTableScan::END_ANY_FOUND);
}
