// Scheme 313: up to 16 partitions, each filled upward from its start or, with its
// attribute set, downward from its end, skipping each socket's bad blocks; the two top
// image blocks carry a main and a mirror one-bit-mark table with a 3-byte Hamming code
// per 512 bytes, programmed before the image and read back from programmed devices.
#include <cstring>

#include "badblock/BBTableScan.h"
#include "badblock/Hamming3.h"
#include "badblock/SkipShared.h"
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

namespace {

constexpr QmpOptionForm kLuvForm = {"QMP Partition", 1, true, QMP_ATTR_MANDATORY};
constexpr u32 kUpward = 0xFFFFFFFFu;
constexpr u8 kMain[4] = {0x42, 0x62, 0x74, 0x30};   // "Bbt0"
constexpr u8 kMirror[4] = {0x31, 0x74, 0x62, 0x42}; // "1tbB"
constexpr u32 kSignatureAt = 8;
constexpr u32 kVersionAt = 12;
constexpr u32 kSector = 512;
constexpr char kNoMemory[] = "No Enough memory allocated\n";
constexpr char k16Bit[] = "16 bit width is not supported!";

} // namespace

class BBMgr_NewLUV : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_NewLUV(BB_SCHEME_CTOR_PARAMS)
        : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS), m_Table(*this), m_Read(*this)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortSkt;
    }
    ~BBMgr_NewLUV() override { m_Scan.Free(*this); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_NewLUV>(params); }

    void Initialize() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    void PageDataGetRead(u32 block, u32 page, u8*& data, ImagePageInfo& info) override
    {
        DATA_MODE_E mode = DATA_MODE_SHARED;
        u8* all[4] = {};
        BadBlockMgr::PageDataGet(block, page, mode, all, info);
        data = all[0];
    }
    bool BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return false; }
    u32 GetNumBlocksPreProg() override { return 2; }
    int GetPreProgBlock(u32 index, u32* out) override
    {
        if (index >= 2)
            return -1;
        const u32 block = m_dev_blocks - 1 - index;
        BlockNumTranslate(block, out);
        BBEventLogf("PreProgram (BB-table) Block # %d ", static_cast<int>(block));
        return static_cast<int>(block);
    }
    int BB_QueryStyle() override { return 2; }
    int BB_InitialHandleBBMark() override { return m_Scan.Start(); }
    int BB_TableGetNumPages() override { return static_cast<int>(Candidates()); }
    int BB_TableQueryPage(int index, int& block, int& page) override
    {
        if (index < 0 || static_cast<u32>(index) >= Candidates())
            return 0;
        block = static_cast<int>(m_dev_blocks - 1 - static_cast<u32>(index));
        page = 0;
        return 1;
    }
    int BB_TableAnalyzeResult(int index, u16** data) override;
    // A gang of programmed and new devices fails the new ones (0x4242).
    bool BB_GetBadBlockInfo(u8* map) override { return m_Scan.Finish(*this, map, BBTableScan::END_ANY_FOUND); }

private:
    // Table candidates from the top: the list capacity, never past block 0.
    u32 Candidates() const { return m_blk_bad_max < m_dev_blocks ? m_blk_bad_max : m_dev_blocks; }
    bool Downward(const QmpPartition& p) const { return p.m_PartAttribute != kUpward; }
    u64 DataEnd(const QmpPartition& p) const
    {
        return Downward(p) ? p.m_PartEnd + 1ull : static_cast<u64>(p.m_PartStart) + p.m_PartLength;
    }
    u64 DataStart(const QmpPartition& p) const
    {
        return Downward(p) ? p.m_PartEnd + 1ull - p.m_PartLength : p.m_PartStart;
    }
    void Deselect();
    void MapSocket(int s);

    u32 m_Version = 1;
    BBTableScan m_Scan;
    BBHostPages m_Table;
    BBHostPages m_Read;
};

BB_SCHEME_REGISTER(313, "NewLUV MP With BBT", "BBMgr_NewLUV", BBMgr_NewLUV::Construct)

void BBMgr_NewLUV::Initialize()
{
    BadBlockMgr::Initialize();
    if (!QmpReadPartitions(m_Parts, m_PartCount, kLuvForm) ||
        !QmpCheckPartitions(m_Parts, m_PartCount, kLuvForm, kQmpChecksGaps))
        return;
    if (!SFValueGetPrivate("Version Number", &m_Version, __LINE__, BB_FILE))
        return;
    // The table blocks get their places only from a partition's map.
    for (u32 t = m_dev_blocks - 2; t < m_dev_blocks; ++t) {
        bool placed = false;
        for (u32 i = 0; i < m_PartCount; ++i) {
            const QmpPartition& p = m_Parts[i];
            placed = placed || (p.Used() && t >= p.m_PartStart && t <= p.m_PartEnd);
        }
        if (!placed) {
            QmpError(553, __LINE__, "BB-table blocks lie in no partition");
            return;
        }
    }
    Deselect();
    if (!m_Scan.Alloc(*this, __LINE__, BB_FILE) || !QmpAllocMaps(553, kNoMemory) ||
        !m_Read.Alloc(m_page_sz_bytes, kNoMemory, __LINE__, BB_FILE) ||
        !m_Table.Alloc(m_page_sz_bytes, kNoMemory, __LINE__, BB_FILE))
        return;
    QmpPageSizeCheck();
}

void BBMgr_NewLUV::Deselect()
{
    const u64 dev = m_dev_blocks;
    for (u32 i = m_PartCount; i-- > 0;) {
        const QmpPartition& p = m_Parts[i];
        if (!p.Used()) {
            if (i > 0 && m_Parts[i - 1].Used())
                QmpDeselect(DataEnd(m_Parts[i - 1]), dev);
        } else {
            if (i == m_PartCount - 1)
                QmpDeselect(DataEnd(p), dev);
            QmpDeselect(i > 0 ? DataEnd(m_Parts[i - 1]) : 0, DataStart(p));
        }
        m_ProgApi_p->SectorSelCommit();
    }
}

void BBMgr_NewLUV::MapSocket(int s)
{
    u32* map = m_BlockMap[s];
    BBMapFill(map, m_dev_blocks, kQmpUnused);
    for (u32 i = 0; i < m_PartCount; ++i) {
        const QmpPartition& p = m_Parts[i];
        if (!p.Used())
            continue;
        const u32 bad = BBListedCount(*this, s, p.m_PartStart, p.m_PartEnd);
        if (bad > p.m_PartRoom - p.m_PartLength)
            BBSocketFailValuef(*this, s, 1, kQmpShortSkt, static_cast<int>(i), 4 - s);
        if (!Downward(p)) {
            u64 phys = p.m_PartStart;
            for (u32 k = p.m_PartStart; k <= p.m_PartEnd; ++k) {
                phys = BBNextGood(*this, s, phys);
                map[k] = phys < m_dev_blocks ? static_cast<u32>(phys) : kQmpUnused;
                ++phys;
            }
        } else {
            u64 phys = p.m_PartEnd;
            for (u32 k = p.m_PartEnd + 1; k-- > p.m_PartStart;) {
                const u32 at = phys < m_dev_blocks ? BBPrevGood(*this, s, phys) : kBBNoBlock;
                map[k] = at;
                if (at == kBBNoBlock || at == 0)
                    break;
                phys = at - 1ull;
            }
        }
    }
}

bool BBMgr_NewLUV::BadBlocksReadNotify()
{
    const bool failed = BadBlockMgr::BadBlocksReadNotify();
    if (failed) {
        QmpClearMaps();
        return failed;
    }
    for (int s = 0; s < kMaxSockets; ++s) {
        MapSocket(s);
        u8* table = m_Table[s];
        std::memset(table, 0xFF, m_page_sz_bytes);
        for (u32 i = 0; i < m_NumListed[s]; ++i) {
            if (m_BusWidth == 16) {
                dbgprintf("16 bit width is not supported in BBMgr_NewLUV at this version!!!");
                QmpError(553, __LINE__, k16Bit);
                return true;
            }
            const u32 b = m_BadList_p[s][i].block;
            if (b / 4 < m_mainarea_sz_bytes)
                table[b / 4] = static_cast<u8>(table[b / 4] & ~(1u << (2 * (b % 4))));
        }
    }
    return failed;
}

void BBMgr_NewLUV::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    if (block >= NumBlocksProgGet() || page >= m_PagesPerBlock) {
        QmpError(40, __LINE__, nullptr);
        return;
    }
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block + 2 < m_dev_blocks)
        return;
    if (page != 0) {
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = nullptr;
        return;
    }
    if (m_BusWidth == 16) {
        dbgprintf("16 bit width is not supported in BBMgr_NewLUV at this version!!!");
        QmpError(553, __LINE__, k16Bit);
        return;
    }
    mode = DATA_MODE_PER_SOCKET;
    const u16 active = LM_Phapi::ActiveDUTMaskGet();
    const u32 main = m_mainarea_sz_bytes;
    for (int s = 0; s < kMaxSockets; ++s) {
        if (!(active & (1u << s))) {
            data[s] = nullptr;
            continue;
        }
        u8* t = m_Table[s];
        std::memcpy(t + main + kSignatureAt, block + 1 == m_dev_blocks ? kMain : kMirror, 4);
        t[main + kVersionAt] = static_cast<u8>(m_Version);
        for (u32 k = 0; k < main / kSector; ++k)
            EccGen_S(t + kSector * k, t + main + 16 * k + 2);
        data[s] = t;
    }
}

int BBMgr_NewLUV::BB_TableAnalyzeResult(int index, u16** data)
{
    if (index < 0 || static_cast<u32>(index) >= Candidates())
        return 0;
    const u16 active = LM_Phapi::ActiveDUTMaskGet();
    const u32 main = m_mainarea_sz_bytes;
    for (int s = 0; s < kMaxSockets; ++s) {
        if (!(active & (1u << s)) || !data[s])
            continue;
        u8* page = m_Read[s];
        m_Scan.ReadPage(*this, data[s], page);
        const u8* sig = page + main + kSignatureAt;
        if (std::memcmp(sig, kMain, 4) != 0 && std::memcmp(sig, kMirror, 4) != 0)
            continue;
        for (u32 u = 0; u < main && 4ull * u < m_dev_blocks; ++u) {
            if (page[u] == 0xFF)
                continue;
            for (u32 q = 0; q < 4; ++q)
                if (((page[u] >> (2 * q)) & 3u) == 2u)
                    m_Scan.Mark(4 * u + q, s);
        }
        m_Scan.Found(s, m_dev_blocks - 1 - static_cast<u32>(index), index);
    }
    return 1;
}
