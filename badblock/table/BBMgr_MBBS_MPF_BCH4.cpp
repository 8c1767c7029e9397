// Scheme 249: up to 16 partitions; those up to the boot partition keep every good block
// in place by groups (each group must hold a good block), the later ones skip bad blocks.
// A main and a mirror two-bit table page per socket, with a BCH-4 code per 512 bytes and
// laid out as the target's controller stores it, go to the two highest good blocks of a
// reserved table area; a device that carries a table keeps its entries.
#include <cstdio>
#include <cstring>

#include "badblock/BchPackings.h"
#include "badblock/SkipShared.h"
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

namespace {

constexpr const char kPrefix[] = "ALG_MBBS: Partition";
constexpr const char kGroupOption[] = "MBBS BCH4: Blocks Group for U-Boot";
constexpr u32 kMain = 2048;
constexpr u32 kSector = 512;
constexpr u32 kCode = 8;
constexpr u32 kSectors = 4;
constexpr u32 kLogicalSpareKept = 32; // logical spare bytes from here follow the sectors
constexpr u32 kSignatureAt = 56;      // logical spare offsets
constexpr u32 kVersionAt = 60;
constexpr u8 kMagic[2][4] = {{'B', 'b', 't', '0'}, {'1', 't', 'b', 'B'}};
constexpr u8 kBBMark[4] = {0xFC, 0xF3, 0xCF, 0x3F};
constexpr u32 kGoodListed = 20;

} // namespace

class BBMgr_MBBS_MPF_BCH4 : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_MBBS_MPF_BCH4(BB_SCHEME_CTOR_PARAMS)
        : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS), m_Logical(*this), m_Physical(*this)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortSkt;
    }
    ~BBMgr_MBBS_MPF_BCH4() override
    {
        dbgprintf("BBMgr_MBBS_MPF_BCH4: dtor\n");
        if (m_MustBeGood)
            m_ProgApi_p->MemFree(m_MustBeGood);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MBBS_MPF_BCH4>(params); }

    void Initialize() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    bool BBMDisturbBlankCheck() override { return true; }
    bool HasSpecialBBmark() override { return false; }
    int BB_QueryStyle() override { return 2; }
    int BB_InitialHandleBBMark() override
    {
        m_Found = 0xF0;
        m_FoundTable = 0;
        for (int s = 0; s < kMaxSockets; ++s) {
            if (m_ProgApi_p->SocketStateGet(static_cast<u16>(4 - s)) != SKT_ENABLE)
                m_Found |= 1u << s;
            if (m_Logical[s])
                std::memset(m_Logical[s], 0xFF, m_page_sz_bytes);
        }
        return 1;
    }
    int BB_TableGetNumPages() override { return static_cast<int>(m_TableArea); }
    int BB_TableQueryPage(int index, int& block, int& page) override
    {
        if (index < 0 || static_cast<u32>(index) >= m_TableArea)
            return 0;
        block = static_cast<int>(m_TableLocation - static_cast<u32>(index));
        page = 0;
        return 1;
    }
    int BB_TableAnalyzeResult(int index, u16** data) override;
    bool BB_GetBadBlockInfo(u8* map) override;

private:
    bool Refuse(const char* option)
    {
        char msg[96];
        std::snprintf(msg, sizeof msg, "Invalid value of '%s'", option);
        QmpError(553, __LINE__, msg);
        return false;
    }
    void ToPhysical(const u8* logical, u8* physical) const;
    void ToLogical(const u8* physical, u8* logical) const;
    bool MapSocket(int s);

    u32 m_BootIndex = 0;
    u32 m_Group = 0;
    u32 m_InitVersion = 0;
    bool m_ResetVersion = false;
    u32 m_TableLocation = 0;
    u32 m_TableArea = 0;
    u32 m_Found = 0xF0;      // sockets with a table read back, or not enabled; bits 4..7 set
    u32 m_FoundTable = 0;    // sockets with a table read back
    u32 m_TableBlock[kMaxSockets][2] = {};
    u8* m_MustBeGood = nullptr;
    BBHostPages m_Logical;
    BBHostPages m_Physical;
};

BB_SCHEME_REGISTER(249, "Multi bad block scheme multi partition style", "BBMgr_MBBS_MPF_BCH4",
                   BBMgr_MBBS_MPF_BCH4::Construct)

void BBMgr_MBBS_MPF_BCH4::Initialize()
{
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes != kMain) {
        QmpError(553, __LINE__, "This BBM only support large page device.");
        return;
    }
    if (4ull * m_mainarea_sz_bytes < m_dev_blocks) {
        QmpError(553, __LINE__, "BBTable format is wrong.");
        return;
    }
    if (!QmpReadSizedPartitions(m_Parts, m_PartCount, kPrefix))
        return;
    const QmpPartition* prev = nullptr;
    for (u32 i = 0; i < m_PartCount; ++i) {
        const QmpPartition& p = m_Parts[i];
        if (!p.Used())
            continue;
        if (p.m_PartRoom < p.m_PartLength) {
            QmpError(553, __LINE__, "Partition size too small for data.");
            return;
        }
        if (prev && p.m_PartStart < static_cast<u64>(prev->m_PartStart) + prev->m_PartRoom) {
            QmpError(553, __LINE__, "Partition overlap.");
            return;
        }
        dbgprintf("Partition %d Start 0x%X Length 0x%X Size 0x%X\n", static_cast<int>(i),
                  static_cast<unsigned>(p.m_PartStart), static_cast<unsigned>(p.m_PartLength),
                  static_cast<unsigned>(p.m_PartRoom));
        prev = &p;
    }
    s32 v = 0;
    m_ProgApi_p->SpecialFeatureGet("ALG_MBBS: BBS 0 partition", &v);
    m_BootIndex = static_cast<u32>(v);
    if (m_BootIndex >= m_PartCount)
        return static_cast<void>(Refuse("ALG_MBBS: BBS 0 partition"));
    dbgprintf("BBS %d End block 0x%X\n", static_cast<int>(m_BootIndex),
              static_cast<unsigned>(m_Parts[m_BootIndex].m_PartEnd));
    // The group size divides the boot partitions.
    v = 0;
    if (!m_ProgApi_p->SpecialFeatureGet(kGroupOption, &v) || v <= 0)
        return static_cast<void>(Refuse(kGroupOption));
    m_Group = static_cast<u32>(v);
    dbgprintf("MBBS BCH4: Blocks Group for U-Boot %d\n", static_cast<int>(m_Group));
    if (m_Parts[m_BootIndex].Used() && m_Parts[m_BootIndex].m_PartLength % m_Group != 0) {
        QmpError(553, __LINE__, "U-Boot Size must be multiple of Blocks Group.");
        return;
    }
    v = 0;
    m_ProgApi_p->SpecialFeatureGet("MBBS BCH4: BB-Table Init Version", &v);
    m_InitVersion = static_cast<u32>(v);
    m_ResetVersion = v != 0;
    dbgprintf("MBBS BCH4: BB-Table Init Version %d\n", static_cast<int>(m_InitVersion));
    dbgprintf("MBBS BCH4: Reset BB-Table Version %d\n", m_ResetVersion ? 1 : 0);
    QmpDeselectGaps(m_Parts, m_PartCount, true);

    s32 location = 0, area = 0;
    m_ProgApi_p->SpecialFeatureGet("BB-Table location", &location);
    m_ProgApi_p->SpecialFeatureGet("BB-Table reserved block number", &area);
    dbgprintf("BB-Table location %d\n", static_cast<int>(location));
    dbgprintf("BB-Table reserved block number %d\n", static_cast<int>(area));
    m_TableLocation = static_cast<u32>(location);
    m_TableArea = static_cast<u32>(area);
    if (m_TableLocation >= m_dev_blocks || area < 2 || static_cast<u64>(m_TableLocation) + 1 < m_TableArea) {
        QmpError(553, __LINE__, "BB-Table location or reserved block number error.");
        return;
    }
    for (u32 k = 1; k <= 2; ++k) {
        const u32 b = m_dev_blocks - k;
        if (m_ProgApi_p->SectorSelGet(1, b))
            BBEventLogf("Warning: BBT reserved block %d may be replaced with BBT information!\n",
                        static_cast<int>(b + 1));
        m_ProgApi_p->SectorSelSet(1, b, 1);
    }
    m_ProgApi_p->SectorSelCommit();
    if (!QmpAllocMaps() || !m_Logical.Alloc(m_page_sz_bytes) || !m_Physical.Alloc(m_page_sz_bytes))
        return;
    if (!m_MustBeGood) {
        m_MustBeGood = static_cast<u8*>(m_ProgApi_p->MemAlloc(m_dev_blocks));
        if (!m_MustBeGood) {
            BBAllocRefused(*this, m_dev_blocks, __LINE__, BB_FILE);
            return;
        }
    }
    std::memset(m_MustBeGood, 0, m_dev_blocks);
    BBEventLogf("Good block information start");
    char name[48];
    for (u32 k = 0;; ++k) {
        std::snprintf(name, sizeof name, "Good Block %u number", static_cast<unsigned>(k));
        s32 block = 0;
        if (!m_ProgApi_p->SpecialFeatureGet(name, &block))
            break;
        const u32 b = static_cast<u32>(block);
        if (b < m_dev_blocks)
            m_MustBeGood[b] = 1;
        if (k < kGoodListed)
            BBEventLogf("%d. block %d must be good", static_cast<int>(k), static_cast<int>(b));
        else if (k == kGoodListed)
            BBEventLogf("Only 20 items listed");
    }
    BBEventLogf("Good block information end");
}

void BBMgr_MBBS_MPF_BCH4::ToPhysical(const u8* logical, u8* physical) const
{
    std::memset(physical, 0xFF, m_page_sz_bytes);
    for (u32 i = 0; i < kSectors; ++i) {
        std::memcpy(physical + (kSector + kCode) * i, logical + kSector * i, kSector);
        std::memcpy(physical + (kSector + kCode) * i + kSector, logical + kMain + kCode * i, kCode);
    }
    const u32 at = kSectors * (kSector + kCode);
    std::memcpy(physical + at, logical + kMain + kLogicalSpareKept, m_spare_sz_bytes - kLogicalSpareKept);
}

void BBMgr_MBBS_MPF_BCH4::ToLogical(const u8* physical, u8* logical) const
{
    std::memset(logical, 0xFF, m_page_sz_bytes);
    for (u32 i = 0; i < kSectors; ++i) {
        std::memcpy(logical + kSector * i, physical + (kSector + kCode) * i, kSector);
        std::memcpy(logical + kMain + kCode * i, physical + (kSector + kCode) * i + kSector, kCode);
    }
    const u32 at = kSectors * (kSector + kCode);
    std::memcpy(logical + kMain + kLogicalSpareKept, physical + at, m_spare_sz_bytes - kLogicalSpareKept);
}

bool BBMgr_MBBS_MPF_BCH4::MapSocket(int s)
{
    u32* map = m_BlockMap[s];
    BBMapFill(map, m_dev_blocks, kQmpUnused);
    for (u32 j = 0; j < m_PartCount; ++j) {
        const QmpPartition& p = m_Parts[j];
        if (!p.Used())
            continue;
        if (j <= m_BootIndex) {
            for (u64 g = p.m_PartStart; g <= p.m_PartEnd; g += m_Group) {
                bool any = false;
                for (u64 b = g; b < g + m_Group && b <= p.m_PartEnd; ++b) {
                    if (BBIsListed(*this, s, static_cast<u32>(b)))
                        continue;
                    map[b] = static_cast<u32>(b);
                    any = true;
                }
                if (!any)
                    return BBSocketFailValuef(*this, s, 1, kQmpShortSkt, static_cast<int>(j), 4 - s), false;
            }
            continue;
        }
        if (BBListedCount(*this, s, p.m_PartStart, p.m_PartEnd) > p.m_PartRoom - p.m_PartLength)
            BBSocketFailValuef(*this, s, 1, kQmpShortSkt, static_cast<int>(j), 4 - s);
        u64 phys = p.m_PartStart;
        for (u32 k = p.m_PartStart; k <= p.m_PartEnd; ++k) {
            phys = BBNextGood(*this, s, phys);
            map[k] = phys < m_dev_blocks ? static_cast<u32>(phys) : kQmpUnused;
            ++phys;
        }
    }
    u32 found = 0;
    for (u32 i = 0; i < m_TableArea && found < 2; ++i) {
        const u32 b = m_TableLocation - i;
        if (BBIsListed(*this, s, b))
            continue;
        m_TableBlock[s][found++] = b;
    }
    if (found < 2) {
        BBSocketFailValuef(*this, s, 1, "Not enough blocks to store BBTable on SKT %d \n", 4 - s);
        return false;
    }
    map[m_dev_blocks - 1] = m_TableBlock[s][0];
    map[m_dev_blocks - 2] = m_TableBlock[s][1];
    return true;
}

bool BBMgr_MBBS_MPF_BCH4::BadBlocksReadNotify()
{
    const bool failed = BadBlockMgr::BadBlocksReadNotify();
    if (failed) {
        QmpClearMaps();
        return failed;
    }
    u32 mask = 0;
    for (int s = 0; s < kMaxSockets; ++s)
        for (u32 i = 0; i < m_NumListed[s]; ++i) {
            const u32 b = m_BadList_p[s][i].block;
            if (b < m_dev_blocks && m_MustBeGood[b]) {
                BBEventLogf("Dut %d found bad block at %d", s, static_cast<int>(b));
                mask |= 1u << s;
                break;
            }
        }
    if (mask && m_ProgApi_p->SocketFail(kBadBlockFailOp, static_cast<u8>(mask), 0, 0xFF) == 0)
        return true;
    for (int s = 0; s < kMaxSockets; ++s) {
        if (!MapSocket(s))
            continue;
        u8* logical = m_Logical[s];
        if (!(m_FoundTable & (1u << s))) {
            std::memset(logical, 0xFF, m_page_sz_bytes);
            for (u32 i = 0; i < m_NumListed[s]; ++i) {
                const u32 b = m_BadList_p[s][i].block;
                if (b / 4 < kMain)
                    logical[b / 4] &= kBBMark[b % 4];
            }
            dbgprintf("BBMgr_MBBS_MPF_BCH4::CreateBB dut %d Update BB-Table\n", s);
        }
        logical[kMain + kVersionAt] = static_cast<u8>(logical[kMain + kVersionAt] + 1);
        if (m_ResetVersion)
            logical[kMain + kVersionAt] = static_cast<u8>(m_InitVersion);
        dbgprintf("BBMgr_MBBS_MPF_BCH4::CreateBB dut %d BB-Table version %d\n", s,
                  static_cast<int>(logical[kMain + kVersionAt]));
    }
    // The tables must not land on a block a partition hands out.
    const u32 own[2] = {m_dev_blocks - 1, m_dev_blocks - 2};
    const u32* tables[4] = {m_TableBlock[0], m_TableBlock[1], m_TableBlock[2], m_TableBlock[3]};
    BBPlacementCheck(*this, m_BlockMap, m_dev_blocks, tables, 2, own, 2);
    m_FoundTable = 0;
    return false;
}

void BBMgr_MBBS_MPF_BCH4::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const bool table = block + 1 == m_dev_blocks || block + 2 == m_dev_blocks;
    if (!table) {
        QmpNullUnmapped(block, mode, data);
        return;
    }
    mode = DATA_MODE_PER_SOCKET;
    const u32 copy = block + 1 == m_dev_blocks ? 0 : 1;
    for (int s = 0; s < kMaxSockets; ++s) {
        if (page != 0) {
            data[s] = nullptr;
            continue;
        }
        u8* logical = m_Logical[s];
        std::memcpy(logical + kMain + kSignatureAt, kMagic[copy], 4);
        for (u32 i = 0; i < kSectors; ++i)
            BCH_4bits_m13(logical + kSector * i, logical + kMain + kCode * i, kSector);
        u8* physical = m_Physical[s];
        ToPhysical(logical, physical);
        if (m_BusWidth == 16)
            BBMgr_SwapEndian(physical, m_page_sz_bytes, nullptr, 16);
        data[s] = physical;
    }
}

int BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult(int index, u16** data)
{
    if (index < 0 || static_cast<u32>(index) >= m_TableArea)
        return 0;
    for (int s = 0; s < kMaxSockets; ++s) {
        if ((m_Found & (1u << s)) || !data[s])
            continue;
        u8* physical = m_Physical[s];
        std::memset(physical, 0xFF, m_page_sz_bytes);
        BBTable_Flexmemcpy(physical, reinterpret_cast<u8*>(data[s]), m_PageWords, 0);
        if (m_BusWidth == 16)
            BBMgr_SwapEndian(physical, m_page_sz_bytes, nullptr, 16);
        u8* keep = m_Logical[s];
        ToLogical(physical, keep);
        const u8* sig = keep + kMain + kSignatureAt;
        if (std::memcmp(sig, kMagic[0], 4) == 0 || std::memcmp(sig, kMagic[1], 4) == 0) {
            m_Found |= 1u << s;
            m_FoundTable |= 1u << s;
            dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult dut %d BB-Table found\n", s);
        }
    }
    return (m_Found & 0xFF) != 0xFF ? 1 : 0;
}

bool BBMgr_MBBS_MPF_BCH4::BB_GetBadBlockInfo(u8* map)
{
    if (!map || (m_Found & 0xFF) != 0xFF)
        return false;
    std::memset(map, 0, m_dev_blocks);
    for (int s = 0; s < kMaxSockets; ++s) {
        if (!(m_FoundTable & (1u << s)))
            continue;
        const u8* logical = m_Logical[s];
        for (u32 b = 0; b < m_dev_blocks && b / 4 < kMain; ++b)
            if (((logical[b / 4] >> (2 * (b % 4))) & 3u) == 0)
                map[b] = static_cast<u8>(map[b] | (1u << s));
    }
    return true;
}
