// Scheme 75: up to 16 partitions filled by skipping each socket's bad blocks; page 0 of
// the two highest good blocks of the last four carries a main and a mirror two-bit table,
// programmed before the image and read back from programmed devices; the first three
// image blocks of two chosen partitions carry a 128 KB block-head map per socket (the
// physical distance of each later block from the partition's first, with a word check
// value). Every table and block-head page has a 3-byte Hamming code per 512 bytes.
#include <cstring>

#include "badblock/BBTableScan.h"
#include "badblock/Crc.h"
#include "badblock/Hamming3.h"
#include "badblock/LinuxBbt.h"
#include "badblock/SkipShared.h"
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

namespace {

constexpr u32 kTableBytes = 2048;
constexpr u32 kHeadBytes = 0x20000;
constexpr u32 kHeadWords = kHeadBytes / 4;
constexpr u32 kHeadBlocks = 3;
constexpr u32 kMaxEntries = kHeadWords - 2; // words 1 .. 32766
constexpr u32 kSector = 512;
constexpr u32 kSignatureAt = 8;
constexpr u32 kVersionAt = 12;
constexpr u8 kGroupTag[3] = {0x41, 0x46, 0x4D};

constexpr char kSwVersion[] = "YRBQ: SwVersion";
constexpr char kTotalBlocks[] = "YRBQ: TotalBlocks";
constexpr char kHeadPartition[] = "YRBQ: BlockHeadStartPartition";
constexpr char kDebugOption[] = "Debug Messages in Eventlog";
constexpr char kGeometry[] = "Not supported NAND GEOMETRY ";
constexpr char kNoMemory[] = "No memory while Malloc";

// Parity of all bits of data[0 .. n-1].
u32 Parity(const u8* data, u32 n)
{
    u8 x = 0;
    for (u32 i = 0; i < n; ++i)
        x = static_cast<u8>(x ^ data[i]);
    x = static_cast<u8>(x ^ (x >> 4));
    x = static_cast<u8>(x ^ (x >> 2));
    x = static_cast<u8>(x ^ (x >> 1));
    return x & 1u;
}

} // namespace

class BBMgr_BBM_YRBQ : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_BBM_YRBQ(BB_SCHEME_CTOR_PARAMS)
        : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS), m_Table(*this), m_Page(*this), m_Read(*this),
          m_Head0(*this), m_Head1(*this)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortSkt;
    }
    ~BBMgr_BBM_YRBQ() override
    {
        dbgprintf("BBMgr_BBM_YRBQ: dtor\n");
        m_Scan.Free(*this);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_BBM_YRBQ>(params); }

    void Initialize() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return false; }
    u32 GetNumBlocksPreProg() override { return 2; }
    int GetPreProgBlock(u32 index, u32* out) override
    {
        if (index >= 2) {
            QmpError(553, __LINE__, "GetPreProgBlock =>Paremeter Out of range");
            return -1;
        }
        const u32 block = m_dev_blocks - 1 - index;
        BlockNumTranslate(block, out);
        BBEventLogf("BBMgr_BBM_YRBQ- PreProgram (BB-table) Block # %d ", static_cast<int>(block));
        return static_cast<int>(block);
    }
    int BB_QueryStyle() override { return 2; }
    int BB_InitialHandleBBMark() override { return m_Scan.Start(); }
    int BB_TableGetNumPages() override { return 2; }
    int BB_TableQueryPage(int index, int& block, int& page) override
    {
        if (index < 0 || index >= 2)
            return 0;
        block = static_cast<int>(m_dev_blocks - 1 - static_cast<u32>(index));
        page = 0;
        return 1;
    }
    int BB_TableAnalyzeResult(int index, u16** data) override;
    // A gang of programmed and new devices fails the new ones (0x4242).
    bool BB_GetBadBlockInfo(u8* map) override { return m_Scan.Finish(*this, map, BBTableScan::END_ANY_FOUND); }

private:
    bool ReadHeadOptions();
    // The main (copy 0) and mirror (copy 1) table blocks of socket s, from the top down;
    // both must lie in the last four blocks, else the socket fails.
    void TableBlocks(int s);
    void MapTable(int s);
    void GenerateBlockHead(int s, u32 start, u8* head);
    // The spare groups of a page whose main area is `page`: the code of each sector read
    // as big-endian (`bigEndian`) or little-endian words, the tag and the two parities.
    void SetSpareECC(u8* page, bool bigEndian);
    bool IsHeadBlock(u32 block, u32 start) const { return block >= start && block < start + kHeadBlocks; }

    u32 m_SwVersion = 0;
    u32 m_TotalBlocks = 0;
    u32 m_HeadPartition = 2;
    u32 m_HeadStart[2] = {};
    u32 m_DebugLevel = 0;
    u32 m_TableBlock[4][2] = {};
    BBTableScan m_Scan;
    BBHostPages m_Table;
    BBHostPages m_Page;
    BBHostPages m_Read;
    BBHostPages m_Head0;
    BBHostPages m_Head1;
};

BB_SCHEME_REGISTER(75, "BBM YRBQ", "BBMgr_BBM_YRBQ", BBMgr_BBM_YRBQ::Construct)

void BBMgr_BBM_YRBQ::Initialize()
{
    dbgprintf("BBMgr_BBM_YRBQ::Initialize() built %s %s\n", __DATE__, __TIME__);
    BadBlockMgr::Initialize();
    // One table page holds every block's entry, and the pages of three blocks hold the map.
    const u32 main = m_mainarea_sz_bytes;
    const u32 sectors = main / kSector;
    if (main > kTableBytes || sectors == 0 || main % kSector != 0 || m_dev_blocks > 4ull * main ||
        static_cast<u64>(m_PagesPerBlock) * main != kHeadBytes ||
        m_spare_sz_bytes / sectors < kVersionAt + 1) {
        QmpError(553, __LINE__, kGeometry);
        return;
    }
    if (!QmpReadPartitions(m_Parts, m_PartCount, kQmpFixedForm) ||
        !QmpCheckPartitions(m_Parts, m_PartCount, kQmpFixedForm, kQmpChecksGaps))
        return;
    QmpDeselectGaps(m_Parts, m_PartCount, true);
    if (!QmpAllocMaps(553, kNoMemory))
        return;
    m_ProgApi_p->SectorSelSet(1, m_dev_blocks - 1, 1);
    m_ProgApi_p->SectorSelSet(1, m_dev_blocks - 2, 1);
    if (!ReadHeadOptions())
        return;
    for (u32 start : m_HeadStart)
        for (u32 b = start; b < start + kHeadBlocks; ++b)
            m_ProgApi_p->SectorSelSet(1, b, 1);
    m_ProgApi_p->SectorSelCommit();
    if (!m_Table.Alloc(kTableBytes, kNoMemory, __LINE__, BB_FILE) ||
        !m_Page.Alloc(m_page_sz_bytes + 100, kNoMemory, __LINE__, BB_FILE) ||
        !m_Read.Alloc(m_page_sz_bytes, kNoMemory, __LINE__, BB_FILE) ||
        !m_Head0.Alloc(kHeadBytes, kNoMemory, __LINE__, BB_FILE) ||
        !m_Head1.Alloc(kHeadBytes, kNoMemory, __LINE__, BB_FILE) || !m_Scan.Alloc(*this, __LINE__, BB_FILE))
        return;
}

bool BBMgr_BBM_YRBQ::ReadHeadOptions()
{
    s32 v = 0;
    if (m_ProgApi_p->SpecialFeatureGet(kSwVersion, &v))
        m_SwVersion = static_cast<u32>(v);
    if (m_ProgApi_p->SpecialFeatureGet(kTotalBlocks, &v))
        m_TotalBlocks = static_cast<u32>(v);
    if (m_ProgApi_p->SpecialFeatureGet(kHeadPartition, &v))
        m_HeadPartition = static_cast<u32>(v);
    dbgprintf("YRBQ: SwVersion = 0x%X\n", m_SwVersion);
    dbgprintf("YRBQ: TotalBlocks = 0x%X\n", m_TotalBlocks);
    dbgprintf("YRBQ: BlockHeadStartPartition = 0x%X\n", m_HeadPartition);
    // Partitions H and H + 1 (counted from 1) both used.
    const u32 h = m_HeadPartition;
    if (h < 1 || h + 1 > kQmpPartitions || !m_Parts[h - 1].Used() || !m_Parts[h].Used())
        return QmpRefuseOption(kHeadPartition, "names no pair of used partitions.");
    m_HeadStart[0] = m_Parts[h - 1].m_PartStart;
    m_HeadStart[1] = m_Parts[h].m_PartStart;
    dbgprintf("m_dwDevicePartitionStartBlock[m_BlockHeadStartPartition] = 0x%X\n", m_HeadStart[0]);
    dbgprintf("BLOCKHEADTOTAL = 0x%X\n", kHeadBlocks);
    // Each entry names an image block on the device and fits before the check word.
    for (u32 start : m_HeadStart)
        if (m_TotalBlocks > kMaxEntries || static_cast<u64>(start) + kHeadBlocks + m_TotalBlocks > m_dev_blocks)
            return QmpRefuseOption(kTotalBlocks, "overruns the block-head map or the device.");
    return true;
}

void BBMgr_BBM_YRBQ::TableBlocks(int s)
{
    const u32 n = m_dev_blocks;
    u64 x = n - 1ull;
    for (u32 copy = 0; copy < 2; ++copy) {
        const u32 at = BBPrevGood(*this, s, x);
        if (at == kBBNoBlock || at + 4ull < n) {
            BBEventLogf("Dut %d BB in the BBT area exceed 2, cause BBT to block %d\n", s,
                        at == kBBNoBlock ? -1 : static_cast<int>(at));
            m_ProgApi_p->SocketFail(PROGRAM, static_cast<u8>(1u << s), n - 1, n - 5);
            m_TableBlock[s][0] = m_TableBlock[s][1] = kBBNoBlock;
            return;
        }
        m_TableBlock[s][copy] = at;
        x = at - 1ull;
    }
}

void BBMgr_BBM_YRBQ::MapTable(int s)
{
    u8* table = m_Table[s];
    std::memset(table, 0xFF, kTableBytes);
    for (u32 i = 0; i < m_NumListed[s] && i <= m_blk_bad_max; ++i)
        LinuxBbtEnter(table, kTableBytes, 0, m_BadList_p[s][i].block, m_dev_blocks, kLinuxBbtPairMasks);
}

void BBMgr_BBM_YRBQ::GenerateBlockHead(int s, u32 start, u8* head)
{
    dbgprintf("m_TotalBlocks = %d\n", static_cast<int>(m_TotalBlocks));
    std::memset(head, 0, kHeadBytes);
    auto put = [head](u32 word, u32 v) {
        u8* p = head + 4ull * word;
        p[0] = static_cast<u8>(v);
        p[1] = static_cast<u8>(v >> 8);
        p[2] = static_cast<u8>(v >> 16);
        p[3] = static_cast<u8>(v >> 24);
    };
    const u32* map = m_BlockMap[s];
    put(0, m_SwVersion);
    for (u32 j = 0; j < m_TotalBlocks; ++j)
        put(1 + j, map[start + kHeadBlocks + j] - map[start]);
    // The check word: the most-significant-first table of 0x04C11DB7 in a right-shifting
    // update, four table steps before each word but the first.
    u32 r = ~(m_SwVersion);
    for (u32 w = 1; w < kHeadWords - 1; ++w) {
        for (int k = 0; k < 4; ++k)
            r = kCrc32Bzip2.TableEntry(r & 0xFFu) ^ (r >> 8);
        const u8* p = head + 4ull * w;
        r ^= static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
             static_cast<u32>(p[3]) << 24;
    }
    put(kHeadWords - 1, ~r);
}

void BBMgr_BBM_YRBQ::SetSpareECC(u8* page, bool bigEndian)
{
    const u32 main = m_mainarea_sz_bytes;
    const u32 sectors = main / kSector;
    const u32 group = m_spare_sz_bytes / sectors;
    u8 work[kSector];
    for (u32 i = 0; i < sectors; ++i) {
        std::memcpy(work, page + kSector * i, kSector);
        u8* g = page + main + group * i;
        if (bigEndian)
            make_ecc_512(work);
        else
            EccGen3(work, false);
        std::memcpy(g, ecc_gen, 3);
        std::memcpy(g + 3, kGroupTag, 3);
        g[6] = static_cast<u8>(Parity(work, kSector / 2) | Parity(work + kSector / 2, kSector / 2) << 1);
    }
}

bool BBMgr_BBM_YRBQ::BadBlocksReadNotify()
{
    const bool failed = BadBlockMgr::BadBlocksReadNotify();
    const u32 n = m_dev_blocks;
    if (!failed) {
        QmpMapBlocks(m_Parts, m_PartCount, kQmpShortSkt);
        u32* tables[4];
        for (int s = 0; s < kMaxSockets; ++s) {
            TableBlocks(s);
            m_BlockMap[s][n - 1] = m_TableBlock[s][0];
            m_BlockMap[s][n - 2] = m_TableBlock[s][1];
            tables[s] = m_TableBlock[s];
        }
        const u32 own[2] = {n - 1, n - 2};
        BBPlacementCheck(*this, m_BlockMap, n, tables, 2, own, 2);
    }
    for (int s = 0; s < kMaxSockets; ++s) {
        MapTable(s);
        GenerateBlockHead(s, m_HeadStart[0], m_Head0[s]);
        GenerateBlockHead(s, m_HeadStart[1], m_Head1[s]);
    }
    return failed;
}

void BBMgr_BBM_YRBQ::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const u32 n = m_dev_blocks;
    const u32 main = m_mainarea_sz_bytes;
    if (page == 0 && block + 2 >= n && block < n) {
        mode = DATA_MODE_PER_SOCKET;
        const u16 active = LM_Phapi::ActiveDUTMaskGet();
        dbgprintf("%d ActiveDUTMaskGet = 0x%X\n", static_cast<int>(block), active);
        for (int s = 0; s < kMaxSockets; ++s) {
            if (!(active & (1u << s))) {
                data[s] = nullptr;
                continue;
            }
            u8* p = m_Page[s];
            std::memset(p, 0xFF, m_page_sz_bytes);
            std::memcpy(p, m_Table[s], main);
            SetSpareECC(p, true);
            std::memcpy(p + main + kSignatureAt, block + 1 == n ? kLinuxBbtMainSig : kLinuxBbtMirrorSig, 4);
            p[main + kVersionAt] = kLinuxBbtVersion;
            data[s] = p;
        }
        return;
    }
    for (u32 h = 0; h < 2; ++h) {
        if (!IsHeadBlock(block, m_HeadStart[h]))
            continue;
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s) {
            u8* p = m_Page[s];
            std::memset(p, 0xFF, m_page_sz_bytes);
            std::memcpy(p, (h == 0 ? m_Head0[s] : m_Head1[s]) + static_cast<u64>(page) * main, main);
            SetSpareECC(p, false);
            data[s] = p;
        }
        return;
    }
}

int BBMgr_BBM_YRBQ::BB_TableAnalyzeResult(int index, u16** data)
{
    s32 level = 0;
    if (m_ProgApi_p->SpecialFeatureGet(kDebugOption, &level))
        m_DebugLevel = static_cast<u32>(level);
    if (index < 0 || index >= 2)
        return 0;
    const u16 active = LM_Phapi::ActiveDUTMaskGet();
    const u32 main = m_mainarea_sz_bytes;
    const u32 n = m_dev_blocks;
    const u32 own = n - 1 - static_cast<u32>(index);
    bool missing = false;
    for (int s = 0; s < kMaxSockets; ++s) {
        if (!(active & (1u << s)))
            continue;
        if (data && data[s] && !m_Scan.IsFound(s)) {
            u8* page = m_Read[s];
            m_Scan.ReadPage(*this, data[s], page);
            const int sig = LinuxBbtSignature(page + main + kSignatureAt);
            if (page[main + kVersionAt] == kLinuxBbtVersion && sig != 0) {
                const int dut = 4 - s;
                if (m_DebugLevel > 1)
                    BBEventLogf("BB-Signature found in device: %d  block: %d  index: %d", dut,
                                index + static_cast<int>(n) - 2, index);
                for (u32 b = 0; b < n && b / 4 < main; ++b)
                    if (b != own && LinuxBbtCode(page, b) == 0)
                        m_Scan.Mark(b, s);
                // The level picks the message only: the table block stays selected.
                if (m_DebugLevel == 1)
                    BBEventLogf("BBmark found: s:%d b:%d i:%d, Disabling Erase & Program for BBTABLE block.",
                                dut, index + static_cast<int>(n) - 2, index);
                else if (m_DebugLevel >= 2)
                    BBEventLogf("BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.",
                                dut, index + static_cast<int>(n) - 2, index);
                m_Scan.Found(s, own, index);
            }
        }
        missing = missing || !m_Scan.IsFound(s);
    }
    return missing ? 1 : 0;
}
