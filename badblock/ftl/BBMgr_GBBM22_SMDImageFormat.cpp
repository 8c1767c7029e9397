// Scheme 95: the GBBM 2.2 scheme for SMD images.
#include "badblock/ftl/BBMgr_GBBM22_SMDImageFormat.h"

#include <cstring>

#include "badblock/Hamming3.h"
#include "badblock/SkipShared.h"

namespace {

constexpr u8 K0 = GbbmKind(0), K1 = GbbmKind(1), K2 = GbbmKind(2), K3 = GbbmKind(3), K4 = GbbmKind(4),
             K5 = GbbmKind(5), K6 = GbbmKind(6), FF = kGbbmFF;
constexpr u8 U0 = GbbmKind(3, 0), U1 = GbbmKind(3, 1), L0 = GbbmKind(4, 0), L1 = GbbmKind(4, 1);

const GbbmKindDesc kKinds[7] = {
    {0, GBBM_HEADER, "ULOCKPCH", GBBM22_UPCB2, 0, {}},
    {1, GBBM_OWN, nullptr, 0, 0, {}},
    {2, GBBM_HEADER, "LOCKPCHD", GBBM22_LPCB2, 0, {}},
    {3, GBBM_MAP, nullptr, 0, GBBM_UP, {0xFE, 0xFC, 0x01, 0x00}},
    {4, GBBM_MAP, nullptr, 0, GBBM_DOWN, {0xFE, 0xFC, 0x01, 0x00}},
    {5, GBBM_HEADER, "ULOCKPCH", GBBM22_UPCB1, 0, {}},
    {6, GBBM_OWN, nullptr, 0, 0, {}},
};

// Work-space slot j (pages (s + 4j)) holds kind kSlotKind[j].
const u8 kSlotKind[7] = {0, 1, 3, 4, 2, 6, 5};

constexpr GbbmBlockPlan kBlank = {1, {GbbmWhole(0, FF)}};
// Map sections 0 and 1, each sector with its kind's slice.
constexpr GbbmRun kUnlockedMap = {1, FF, {U0, U0, U1, U1}, {K3, K3, K3, K3}};
constexpr GbbmRun kLockedMap = {1, FF, {L0, L0, L1, L1}, {K4, K4, K4, K4}};
constexpr GbbmBlockPlan kLocked = {
    3, {{0, FF, {K2, K2, K1, K1}, {K2, K2, K1, K1}}, kLockedMap, GbbmWhole(2, FF)}};

// 1024 words, 16-bit bus.
const GbbmBlockPlan kLarge16[6] = {
    kBlank,
    kBlank,
    {3, {{0, FF, {K0, K0, FF, FF}, {K0, K0, FF, FF}}, kUnlockedMap, GbbmWhole(2, FF)}},
    kBlank,
    kLocked,
    kBlank,
};
// 2048 words, 8-bit bus: the EUMB page beside both unlocked headers, the second unlocked
// PCB block repeating the map. Sections 2 and 3 would follow on page 2 for more than 254
// listed blocks, which fail the socket.
const GbbmBlockPlan kLarge8[6] = {
    kBlank,
    kBlank,
    {3, {{0, FF, {K0, K0, K6, K6}, {K0, K0, K6, K6}}, kUnlockedMap, GbbmWhole(2, FF)}},
    {3, {{0, FF, {K5, K5, K6, K6}, {K5, K5, K6, K6}}, kUnlockedMap, GbbmWhole(2, FF)}},
    kLocked,
    kBlank,
};

} // namespace

BBMgr_GBBM22_SMDImageFormat::BBMgr_GBBM22_SMDImageFormat(BB_SCHEME_CTOR_PARAMS) : Gbbm22Frame(BB_SCHEME_CTOR_ARGS)
{
    m_GbbmFile = "..\\BBMgr_GBBM22_SMDImageFormat";
    m_GbbmKinds = kKinds;
    m_GbbmKindCount = 7;
    m_GbbmPlans[GBBM_LARGE16] = kLarge16;
    m_GbbmPlans[GBBM_LARGE8] = kLarge8;
    // A 512-word page programs one map section: more than its 127 entries would be lost.
    m_GbbmSections = m_page_size == 512 ? 1 : 4;
    m_GbbmMapLimit = m_page_size == 512 ? kGbbmSectionEntries : 2 * kGbbmSectionEntries;
}

BadBlockMgr* BBMgr_GBBM22_SMDImageFormat::Construct(BB_SCHEME_PARAMS* params)
{
    return ConstructScheme<BBMgr_GBBM22_SMDImageFormat>(params);
}

bool BBMgr_GBBM22_SMDImageFormat::GbbmKindsPlace()
{
    // 28 pages: seven kinds for each of four sockets.
    const u64 need = static_cast<u64>(7 * kMaxSockets) * m_PcbPageBytes;
    u8* space = BBWorkSpaceGet(*this, need, 0, __LINE__, m_GbbmFile);
    if (!space)
        return false;
    m_KindsOwned = false;
    for (u32 j = 0; j < 7; ++j)
        for (int s = 0; s < kMaxSockets; ++s) {
            u8* p = space + static_cast<u64>(s + 4 * j) * m_PcbPageBytes;
            std::memset(p, 0xFF, m_PcbPageBytes);
            m_KindBuf_p[kSlotKind[j]][s] = p;
        }
    for (int s = 0; s < kMaxSockets; ++s) {
        m_ULockHdr_p[s] = KindBuf(s, 0);
        m_PartInfo_p[s] = KindBuf(s, 1);
        m_LockHdr_p[s] = KindBuf(s, 2);
        m_UnlockedMap_p[s] = KindBuf(s, 3);
        m_LockedMap_p[s] = KindBuf(s, 4);
        m_ULockHdr2_p[s] = KindBuf(s, 5);
        m_EumbPage_p[s] = KindBuf(s, 6);
    }
    return true;
}

int BBMgr_GBBM22_SMDImageFormat::PCBBufferGenerate()
{
    PartTableCopy(m_NumOfPartEntry);
    return Gbbm22Frame::PCBBufferGenerate();
}

void BBMgr_GBBM22_SMDImageFormat::GbbmBuildOwn(int, u8 kind, u8* page)
{
    if (kind == 1)
        PartInfoPageBuild(page, m_NumOfPartEntry);
    else
        EumbPageBuild(page);
}

void BBMgr_GBBM22_SMDImageFormat::GbbmSliceCode(int, u8 from, const u8* sector, u8* slice)
{
    if (from == kGbbmFF)
        return;
    EccGen3(sector, true);
    std::memcpy(slice + 8, ecc_gen, 3);
}

BB_SCHEME_REGISTER(95, "GBBM v2.2 for SMD Image Format", "BBMgr_GBBM22_SMDImageFormat",
                   BBMgr_GBBM22_SMDImageFormat::Construct)
