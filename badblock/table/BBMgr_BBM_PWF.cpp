// Scheme 300: up to 16 partitions named by ID; every bad block of the SO partition (and
// up to the substitute area) is paired with a good block of the area after the RO
// partition, and page 0 of every programmed MB block carries each socket's checksummed
// bad-block and substitution tables, with a 3-byte Hamming code of each sector.
#include <cstdio>
#include <cstring>

#include "badblock/Hamming3.h"
#include "badblock/SkipShared.h"
#include "badblock/partition/QmpEngine.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {

constexpr u32 kIdMB = 0x4D42;
constexpr u32 kIdSO = 0x534F;
constexpr u32 kIdRO = 0x524F;
constexpr u32 kTableBlocks = 340;   // blocks the tables cover
constexpr u32 kTableAt = 32;
constexpr u32 kSubstAt = 372;
constexpr u32 kTablesEnd = 1052;    // header and both tables
constexpr u32 kHeaderSummed = 28;
constexpr u32 kSector = 512;
constexpr u32 kCodeAt = 2;
constexpr u32 kSpareMin = 16;
constexpr u8 kGood = 0xFF;
constexpr u8 kBad = 0x00;
constexpr u8 kSubstituted = 0x01;
constexpr u16 kNoEntry = 0xFFFF;
constexpr int kNone = -1;
constexpr QmpOptionForm kPwfForm = {"PWF Partition", 1, true, QMP_ATTR_MANDATORY, "Size", "ID"};

u32 CalcCS(const u8* p, u32 n)
{
    u32 sum = 0;
    for (u32 i = 0; i < n; ++i)
        sum += p[i];
    return sum;
}

} // namespace

class BBMgr_BBM_PWF : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_BBM_PWF(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS), m_Pages(*this)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortSkt;
    }
    ~BBMgr_BBM_PWF() override { dbgprintf("BBMgr_BBM_PWF: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_BBM_PWF>(params); }

    void Initialize() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        if (m_MB == kNone || block < m_Part[m_MB].m_PartStart || block > m_Part[m_MB].m_PartEnd)
            return;
        if (page != 0) {
            data[0] = nullptr;
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = m_Pages[s];
    }
    bool BadBlocksReadNotify() override;
    // The marks are read as the skip scheme reads them.
    bool HasSpecialBBmark() override { return BadBlockMgr::HasSpecialBBmark(); }
    u16* GetSpecialBBmark() override { return BadBlockMgr::GetSpecialBBmark(); }

private:
    bool FindPartitions();
    u16 CheckIPLIsBad();
    void MakeBBTSBTAndMap(int s);
    void GenBBTPage(int s);

    BBHostPages m_Pages;
    int m_MB = kNone, m_IPL = kNone, m_SO = kNone, m_Area = kNone;
    u16 m_Subst[kTableBlocks] = {}; // the socket's substitution table being built
};

BB_SCHEME_REGISTER(300, "BBM PWF", "BBMgr_BBM_PWF", BBMgr_BBM_PWF::Construct)

bool BBMgr_BBM_PWF::FindPartitions()
{
    m_MB = m_IPL = m_SO = m_Area = kNone;
    int ro = kNone;
    for (u32 j = 0; j < kQmpPartitions; ++j) {
        if (!m_Part[j].Used())
            continue;
        const u32 id = m_Part[j].m_PartAttribute;
        if (id == kIdMB && m_MB == kNone)
            m_MB = static_cast<int>(j);
        else if (id == kIdSO && m_SO == kNone)
            m_SO = static_cast<int>(j);
        else if (id == kIdRO && ro == kNone)
            ro = static_cast<int>(j);
    }
    if (ro == static_cast<int>(kQmpPartitions) - 1)
        Post2EvtLog("Please Add SBT area\n");
    else if (ro != kNone)
        m_Area = ro + 1;
    if (m_Area == kNone || m_MB == kNone || m_SO == kNone)
        Post2EvtLog("Error : at least One of partition is incorrect\n");
    // The IPL partition follows MB, the substitute area RO: both must be partitions.
    if (m_MB == static_cast<int>(kQmpPartitions) - 1)
        return QmpRefuse(kPwfForm, kQmpPartitions - 1, "ID", "MB needs an IPL partition after it.");
    if (ro == static_cast<int>(kQmpPartitions) - 1)
        return QmpRefuse(kPwfForm, kQmpPartitions - 1, "ID", "RO needs a substitute area after it.");
    static const struct {
        int* index;
        u32 id;
        const char* name;
    } kNeeded[] = {{&m_MB, kIdMB, "MB"}, {&m_SO, kIdSO, "SO"}, {&m_Area, kIdRO, "RO"}};
    for (const auto& n : kNeeded) {
        if (*n.index != kNone)
            continue;
        char msg[80];
        std::snprintf(msg, sizeof msg, "No partition with ID 0x%04X (%s).", static_cast<unsigned>(n.id), n.name);
        QmpError(553, __LINE__, msg);
        return false;
    }
    m_IPL = m_MB + 1;
    return true;
}

void BBMgr_BBM_PWF::Initialize()
{
    BadBlockMgr::Initialize();
    m_MB = m_IPL = m_SO = m_Area = kNone;
    const u32 sectors = m_mainarea_sz_bytes / kSector;
    const u32 stride = sectors ? m_spare_sz_bytes / sectors : 0;
    // The spare layout needs the tag fields and one 3-byte code per sector in the spare area.
    if (m_mainarea_sz_bytes < 2048 || m_spare_sz_bytes < kSpareMin || stride < kCodeAt + 3) {
        QmpError(553, __LINE__, "Not supported NAND GEOMETRY ");
        return;
    }
    if (!QmpReadPartitions(m_Part, kQmpPartitions, kPwfForm, false))
        return;
    for (u32 j = 0; j < kQmpPartitions; ++j) {
        // The mapping asserts End below the device size.
        if (m_Part[j].m_PartEnd != kQmpUnused && m_Part[j].m_PartEnd >= m_dev_blocks) {
            QmpError(553, __LINE__, "Partition End Address exceeds device ID.");
            return;
        }
    }
    if (!FindPartitions())
        return;
    QmpSelectData(m_Part, kQmpPartitions, 0, true);
    if (!QmpAllocMaps() || !m_Pages.Alloc(m_page_sz_bytes))
        return;
}

u16 BBMgr_BBM_PWF::CheckIPLIsBad()
{
    u16 mask = 0;
    const QmpPartition& ipl = m_Part[m_IPL];
    if (!ipl.Used())
        return 0;
    for (int s = 0; s < kMaxSockets; ++s) {
        if (!BBIsListed(*this, s, ipl.m_PartStart) && !BBIsListed(*this, s, ipl.m_PartStart + 1))
            continue;
        mask = static_cast<u16>(mask | (1u << s));
        BBEventLogf("%d socket at least one of blk 27 or 28 is bad!!!\n",
                    static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)));
    }
    if (mask)
        m_ProgApi_p->SocketFail(kBadBlockFailOp, static_cast<u8>(mask), 0, 1);
    return mask;
}

void BBMgr_BBM_PWF::MakeBBTSBTAndMap(int s)
{
    u8* table = m_Pages[s] + kTableAt;
    std::memset(table, kGood, kTableBlocks);
    for (u16& e : m_Subst)
        e = kNoEntry;
    for (u32 i = 0; i < m_NumListed[s]; ++i) {
        const u32 b = m_BadList_p[s][i].block;
        if (b >= kTableBlocks)
            break;
        table[b] = kBad;
    }
    const QmpPartition& area = m_Part[m_Area];
    const QmpPartition& so = m_Part[m_SO];
    for (u64 b = area.m_PartStart; b < area.m_PartEnd && b < kTableBlocks; ++b)
        if (table[b] != kGood)
            m_Subst[b] = 0;
    u32 used[kTableBlocks];
    u32 paired[kTableBlocks];
    u32 pairs = 0;
    u64 next = area.m_PartStart; // the good blocks before it are taken
    for (u64 b = so.m_PartStart; b < area.m_PartStart && b < kTableBlocks; ++b) {
        if (table[b] == kGood)
            continue;
        while (next < area.m_PartEnd && next < kTableBlocks && table[next] != kGood)
            ++next;
        if (next >= area.m_PartEnd || next >= kTableBlocks) {
            BBEventLogf("Fetal error, unable find replacment for block: Dut %d blk %d => \n",
                        static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)), static_cast<int>(b));
            m_ProgApi_p->SocketFail(kBadBlockFailOp, static_cast<u8>(1u << s), 0xDEAD, 0x11);
            continue;
        }
        table[b] = kSubstituted;
        m_Subst[b] = static_cast<u16>(next);
        m_Subst[next] = static_cast<u16>(b);
        used[pairs] = static_cast<u32>(next);
        paired[pairs++] = static_cast<u32>(b);
        ++next;
    }
    u32* map = m_BlockMap[s];
    for (u64 b = so.m_PartStart; b < area.m_PartStart && b < kTableBlocks; ++b) {
        // A bad block left without a partner is placed nowhere.
        if (table[b] == kGood)
            map[b] = static_cast<u32>(b);
        else
            map[b] = table[b] == kSubstituted ? m_Subst[b] : kQmpUnused;
    }
    // No selected image block may land on a substitute as well.
    const u32* tables[4] = {};
    tables[s] = used;
    if (pairs)
        BBPlacementCheck(*this, m_BlockMap, m_dev_blocks, tables, pairs, paired, pairs);
}

void BBMgr_BBM_PWF::GenBBTPage(int s)
{
    u8* page = m_Pages[s];
    page[0] = 0x42;
    page[1] = 0x42;
    page[2] = 0x4D;
    page[3] = 0x00;
    LeStore32(page + 4, kTableAt);
    LeStore32(page + 8, kSubstAt);
    LeStore16(page + 12, static_cast<u16>(kTableBlocks));
    LeStore16(page + 14, 50);
    LeStore16(page + 16, 260);
    LeStore16(page + 18, 60);
    for (u32 b = 0; b < kTableBlocks; ++b)
        LeStore16(page + kSubstAt + 2 * b, m_Subst[b]);
    LeStore32(page + 20, CalcCS(page + kTableAt, kTableBlocks));
    LeStore32(page + 24, CalcCS(page + kSubstAt, 2 * kTableBlocks));
    LeStore32(page + 28, CalcCS(page, kHeaderSummed));
    u8* spare = page + m_mainarea_sz_bytes;
    const u32 sectors = m_mainarea_sz_bytes / kSector;
    for (u32 i = 0; i < sectors; ++i)
        EccGen_S(page + kSector * i, spare + kCodeAt + i * (m_spare_sz_bytes / sectors));
    spare[6] = 0x42;
    spare[7] = 0x4D;
    spare[8] = 0x00;
    spare[9] = 0x00;
    LeStore32(spare + 12, kTablesEnd);
    LeStore16(spare + m_spare_sz_bytes - 2, static_cast<u16>(CalcCS(spare, m_spare_sz_bytes - 2)));
    if (m_BusWidth == 16)
        BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 16);
}

bool BBMgr_BBM_PWF::BadBlocksReadNotify()
{
    const bool result = BadBlockMgr::BadBlocksReadNotify();
    if (m_MB == kNone || !m_Pages[0])
        return result;
    for (int s = 0; s < kMaxSockets; ++s)
        std::memset(m_Pages[s], 0xFF, m_page_sz_bytes);
    CheckIPLIsBad();
    // After failed base checks no socket keeps the previous devices' maps.
    if (result)
        QmpClearMaps();
    else
        QmpMapBlocks(m_Part, kQmpPartitions, m_QmpShortage);
    for (int s = 0; s < kMaxSockets; ++s) {
        MakeBBTSBTAndMap(s);
        GenBBTPage(s);
    }
    return result;
}
