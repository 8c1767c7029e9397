#include "badblock/controller/GmpfFrame.h"

#include <cstring>

#include "badblock/LinuxBbt.h"
#include "badblock/NfcHamming.h"
#include "badblock/SkipShared.h"

GmpfFrame::GmpfFrame(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS)
{
    m_QmpFile = BB_FILE;
    m_QmpShortage = kQmpShortDut;
}

GmpfFrame::~GmpfFrame()
{
    for (u8*& p : m_PageBuf) {
        if (p)
            m_ProgApi_p->MemFree(p);
        p = nullptr;
    }
    m_Scan.Free(*this);
}

void GmpfFrame::ReadDebug()
{
    s32 v = 0;
    if (m_GmpfReadsDebug && m_ProgApi_p->SpecialFeatureGet("Debug Messages in Eventlog", &v))
        m_AlgDebug = v;
    if (m_AlgDebug < m_GmpfDebugFloor)
        m_AlgDebug = m_GmpfDebugFloor;
}

void GmpfFrame::GmpfBanner() { BBEventLogf(m_GmpfBuilt, __DATE__, __TIME__); }

bool GmpfFrame::GmpfCheckDevice()
{
    if (m_dev_blocks > GmpfCapacity()) {
        QmpError(553, __LINE__, "Device has more blocks than the BB table can hold.");
        return false;
    }
    // The table page's code covers bytes 0..511.
    if (m_mainarea_sz_bytes < 512) {
        QmpError(553, __LINE__, "Main area smaller than the 512 bytes the table code covers.");
        return false;
    }
    return true;
}

void GmpfFrame::Initialize()
{
    GmpfBanner();
    BadBlockMgr::Initialize();
    if (!GmpfCheckDevice())
        return;
    for (u8*& p : m_PageBuf) {
        if (!p)
            p = static_cast<u8*>(m_ProgApi_p->MemAlloc(m_page_sz_bytes));
        if (!p) {
            BBAllocRefused(*this, m_page_sz_bytes, __LINE__, m_QmpFile);
            return;
        }
    }
    if (!m_Scan.Alloc(*this, __LINE__, m_QmpFile, true))
        return;
    if (!QmpReadPartitions(m_Part, kQmpPartitions, *m_GmpfForm, false))
        return;
    for (u32 n = 0; n < kQmpPartitions; ++n) {
        const QmpPartition& p = m_Part[n];
        const char* why = nullptr;
        if (p.m_PartEnd >= m_dev_blocks && p.m_PartEnd != kQmpUnused)
            why = "Partition End Address exceeds device size.";
        else if (p.m_PartEnd < p.m_PartStart)
            why = "Partition Start address exceeds end address.";
        else if (p.Used() && p.m_PartLength > p.m_PartRoom)
            why = m_GmpfLengthText;
        else if (n > 0 && p.Used() && p.m_PartStart <= m_Part[n - 1].m_PartEnd)
            why = "Partition overlap.";
        if (why) {
            GmpfPartitionLine(n, why);
            QmpError(553, __LINE__, why);
            return;
        }
    }
    m_MaxPartitions = 0;
    for (u32 n = 0; n < kQmpPartitions; ++n)
        if (m_Part[n].Used())
            m_MaxPartitions = n + 1;
    if (!GmpfCheckTables())
        return;
    QmpSelectData(m_Part, GmpfDataPartitions(), 0, true);
    GmpfSelectTables();
    m_ProgApi_p->SectorSelCommit();
    if (!QmpAllocMaps())
        return;
    GmpfMarks();
}

void GmpfFrame::GmpfSelectTables()
{
    for (u32 i = 0; i < m_GmpfTables && i < m_dev_blocks; ++i)
        m_ProgApi_p->SectorSelSet(1, m_dev_blocks - 1 - i, 1);
}

void GmpfFrame::BlockNumTranslate(u32 block, u32 out[4])
{
    for (int s = 0; s < kMaxSockets; ++s)
        out[s] = kQmpUnused;
    if (block >= m_dev_blocks) {
        QmpError(552, __LINE__, "Wrong Block # Passed In");
        return;
    }
    for (int s = 0; s < kMaxSockets; ++s)
        if (m_BlockMap[s])
            out[s] = m_BlockMap[s][block];
}

u32 GmpfFrame::NumBlocksReadGet() { return NumBlocksProgGet(); }

void GmpfFrame::MapBlocks()
{
    ReadDebug();
    QmpMapBlocks(m_Part, kQmpPartitions, m_QmpShortage, 0xF, true, m_GmpfLastHoldsTable);
    for (int s = 0; s < kMaxSockets; ++s)
        if (m_BlockMap[s])
            GmpfPlaceTables(s);
}

void GmpfFrame::GmpfPlaceTables(int s)
{
    if (m_MaxPartitions == 0 || m_dev_blocks == 0)
        return;
    const u32 n = m_MaxPartitions - 1;
    QmpPartition& p = m_Part[n];
    const u32 table = m_dev_blocks - 1;
    u32* map = m_BlockMap[s];
    // The data of the last partition, its table's own image block excepted.
    const u32 last = p.m_PartEnd < table ? p.m_PartEnd : table - 1;
    if (p.m_PartStart <= last && p.m_PartStart < table)
        QmpMapRange(p.m_PartStart, last, p.m_PartStart, static_cast<u16>(1u << s));
    // The highest block the data takes.
    s64 top = static_cast<s64>(p.m_PartStart) - 1;
    const u64 dataEnd = static_cast<u64>(p.m_PartStart) + p.m_PartLength;
    for (u64 b = p.m_PartStart; b < dataEnd && b < m_dev_blocks; ++b)
        if (b != table && map[b] != kQmpUnused && static_cast<s64>(map[b]) > top)
            top = map[b];
    s64 d = p.m_PartEnd;
    while (d > top && BBIsListed(*this, s, static_cast<u32>(d)))
        --d;
    if (d <= top) {
        BBEventLogf("Too many bad (%d) blocks in partition %d on DUT%d",
                    static_cast<int>(p.m_PartBadCount[s]), static_cast<int>(n), 4 - s);
        m_ProgApi_p->SocketFail(kBadBlockFailOp, static_cast<u8>(1u << s), p.m_PartBadCount[s], 0x4444);
        map[table] = kQmpUnused;
        return;
    }
    map[table] = static_cast<u32>(d);
    if (static_cast<u32>(d) != table)
        BBEventLogf("Mapped socket: %d  BB/PP-table blocks to: %d ", 4 - s, static_cast<int>(d));
}

bool GmpfFrame::BadBlocksReadNotify()
{
    const bool failed = BadBlockMgr::BadBlocksReadNotify();
    if (failed) {
        QmpClearMaps();
        return failed;
    }
    MapBlocks();
    ReadDebug();
    if (m_AlgDebug != 0) {
        const u16 active = ActiveDUTMaskGet();
        for (int s = 3; s >= 0; --s)
            if (active & (1u << s))
                for (u32 n = 0; n < m_MaxPartitions; ++n)
                    PrintPartitionTable(s, n);
        if (m_GmpfMappedLines)
            for (int s = 3; s >= 0; --s)
                PrintMappedBlocks(s);
    }
    return failed;
}

void GmpfFrame::PrintPartitionTable(int s, u32 n)
{
    if (n == 0)
        BBEventLogf("Skt P StartB EndB Size BB");
    if (n < kQmpPartitions && m_Part[n].Used()) {
        const QmpPartition& p = m_Part[n];
        BBEventLogf("%3X %1X %4d %4d %4d %4d", 4 - s, n, static_cast<int>(p.m_PartStart),
                    static_cast<int>(p.m_PartEnd), static_cast<int>(p.m_PartLength),
                    static_cast<int>(p.m_PartBadCount[s]));
    }
}

void GmpfFrame::PrintMappedBlocks(int s)
{
    const BB_LIST_ENTRY* list = m_BadList_p[s];
    for (u32 i = 0; list && m_BlockMap[s] && i < m_NumListed[s]; ++i) {
        const u32 b = list[i].block;
        if (b >= m_dev_blocks)
            continue;
        if (m_GmpfNotUsedLines && m_BlockMap[s][b] == b)
            BBEventLogf("SKT:%d, Blocks mapped %d --> Not used", 4 - s, static_cast<int>(b));
        else
            BBEventLogf("SKT:%d, Blocks mapped %d --> %d", 4 - s, static_cast<int>(b),
                        static_cast<int>(m_BlockMap[s][b]));
    }
}

u32 GmpfFrame::GetNumBlocksPreProg() { return m_GmpfTables; }

int GmpfFrame::GetPreProgBlock(u32 index, u32* block)
{
    if (index >= m_GmpfTables || index >= m_dev_blocks)
        return -1;
    const u32 image = m_dev_blocks - 1 - index;
    BlockNumTranslate(image, block);
    BBEventLogf(m_GmpfPreProgLine, static_cast<int>(image));
    return static_cast<int>(image);
}

void GmpfFrame::SwapEndianBuff(u8* buffer, u32 length)
{
    for (u32 i = 0; i + 1 < length; i += 2) {
        const u8 t = buffer[i];
        buffer[i] = buffer[i + 1];
        buffer[i + 1] = t;
    }
}

void GmpfFrame::GmpfBuildTable(int s, const u8 (&sig)[4])
{
    u8* buf = m_PageBuf[s];
    const u32 at = SigOffset();
    std::memcpy(buf + at, sig, 4);
    buf[at + 4] = kLinuxBbtVersion;
    buf[at + 5] = 0xFF;
    const BB_LIST_ENTRY* list = m_BadList_p[s];
    u32 listed = m_NumListed[s];
    if (listed > m_blk_bad_max + 1)
        listed = m_blk_bad_max + 1;
    for (u32 i = 0; list && i < listed; ++i)
        if (list[i].block < m_dev_blocks)
            LinuxBbtClearPair(buf, at, list[i].block, LINUX_BBT_LINEAR);
    if (m_dev_word_size == 2)
        SwapEndianBuff(buf, m_page_sz_bytes);
    make_ecc_512byte(buf, buf + at + 6);
    make_ecc_3byte(buf + at, buf + at + 9);
}

// ---- table scan ------------------------------------------------------------------------------

int GmpfFrame::BB_QueryStyle() { return 2; }
int GmpfFrame::BB_TableGetNumPages() { return 4; }

int GmpfFrame::BB_InitialHandleBBMark() { return m_Scan.Start(); }

int GmpfFrame::BB_TableQueryPage(int index, int& block, int& page)
{
    if (index < 0 || index >= 4)
        return 0;
    block = static_cast<int>(m_dev_blocks) - 4 + index;
    page = 0;
    return 1;
}

bool GmpfFrame::GmpfAccept(int, const u8* page)
{
    return LinuxBbtSignatureAt(page, m_page_sz_bytes, SigOffset()) == 1 &&
           page[SigOffset() + 4] == kLinuxBbtVersion && page[SigOffset() + 5] == 0xFF;
}

void GmpfFrame::GmpfScanLine(int index)
{
    if (index == 0)
        BBEventLogf("GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#%d %x", 0,
                    static_cast<unsigned>(m_page_size));
}

void GmpfFrame::GmpfFoundLine(int s, u32 own, int index)
{
    if (m_AlgDebug > 1)
        BBEventLogf("BB-Signature found in device: %d  block: %d  index: %d", 4 - s, static_cast<int>(own),
                    index);
}

int GmpfFrame::BB_TableAnalyzeResult(int index, u16** data)
{
    ReadDebug();
    GmpfScanLine(index);
    if (index < 0 || index >= 4)
        return 0;
    const u16 active = ActiveDUTMaskGet();
    const u32 own = m_dev_blocks - 4 + static_cast<u32>(index);
    for (int s = 0; s < kMaxSockets; ++s) {
        if (!(active & (1u << s)) || !data || !data[s] || !m_PageBuf[s])
            continue;
        u8* page = m_PageBuf[s];
        m_Scan.ReadPage(*this, data[s], page);
        GmpfReadLine(s, page, index);
        if (!GmpfAccept(s, page))
            continue;
        GmpfFoundLine(s, own, index);
        GmpfParse(s, page, own, index);
        m_Scan.Found(s, own, index);
    }
    return GmpfScanGoesOn();
}

void GmpfFrame::GmpfParse(int s, const u8* page, u32 own, int index)
{
    const u64 cap = GmpfCapacity();
    const u32 blocks = m_dev_blocks < cap ? m_dev_blocks : static_cast<u32>(cap);
    for (u32 b = 0; b < blocks; ++b) {
        const u64 at = LinuxBbtByteOf(b, m_GmpfLayout);
        if (at >= m_page_sz_bytes || page[at] == 0xFF)
            continue;
        if (!LinuxBbtIsBad((page[at] >> (2 * (b % 4))) & 3u, LINUX_BBT_ONLY_00_BAD))
            continue;
        if (b != own)
            m_Scan.Mark(b, s);
        else
            GmpfOwnMarked(s, b, index, static_cast<u32>(16 * (b / 2048)));
    }
}

void GmpfFrame::GmpfOwnMarked(int s, u32 own, int index, u32)
{
    // A diagnostic level never changes what is programmed: the lines only.
    if (m_AlgDebug == 1)
        BBEventLogf("BBmark found: s:%d b:%d i:%d, Disabling Erase & Program for BBTABLE block.", 4 - s,
                    static_cast<int>(own), index);
    else if (m_AlgDebug > 1)
        BBEventLogf("BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.", 4 - s,
                    static_cast<int>(own), index);
}

bool GmpfFrame::GmpfLayDown(int s, u32 count, u32 maxDrop)
{
    if (m_MaxPartitions == 0 || !m_BlockMap[s])
        return false;
    const QmpPartition& p = m_Part[m_MaxPartitions - 1];
    u32* map = m_BlockMap[s];
    s64 d = static_cast<s64>(p.m_PartEnd) + 1;
    bool fits = true;
    for (u32 k = 0; k < count; ++k) {
        if (p.m_PartEnd < k)
            return false;
        const u32 t = p.m_PartEnd - k;
        if (t >= m_dev_blocks)
            continue;
        map[t] = kQmpUnused;
        if (!fits)
            continue;
        do
            --d;
        while (d >= static_cast<s64>(p.m_PartStart) && BBIsListed(*this, s, static_cast<u32>(d)));
        if (d < static_cast<s64>(p.m_PartStart) || t - d > maxDrop) {
            fits = false;
            continue;
        }
        map[t] = static_cast<u32>(d);
    }
    return fits;
}

bool GmpfFrame::BB_GetBadBlockInfo(u8* map)
{
    return m_Scan.Finish(*this, map, BBTableScan::END_ANY_FOUND);
}
