// Scheme 77: GBBM 2.2 for UMB file images.
#include "badblock/ftl/BBMgr_GBBM2_UMB_RFS121.h"

#include <cstring>

#include "badblock/Hamming3.h"
#include "badblock/LineColumnParity.h"
#include "platform/Os.h"

namespace {

constexpr u8 K0 = GbbmKind(0), K1 = GbbmKind(1), K2 = GbbmKind(2), K3 = GbbmKind(3), K4 = GbbmKind(4),
             H3 = GbbmHdr(3), H4 = GbbmHdr(4), FF = kGbbmFF;

const GbbmKindDesc kKinds[5] = {
    {0, GBBM_HEADER, "ULOCKPCH", GBBM22_UPCB2, 0, {}},
    {1, GBBM_OWN, nullptr, 0, 0, {}},
    {2, GBBM_HEADER, "LOCKPCHD", GBBM22_LPCB1, 0, {}},
    {3, GBBM_MAP, nullptr, 0, GBBM_UP, {0xFE, 0xFC, 0x01, 0x00}},
    {4, GBBM_MAP, nullptr, 0, GBBM_DOWN, {0xFE, 0xFC, 0x01, 0x00}},
};

constexpr GbbmBlockPlan kBlank = {1, {GbbmWhole(0, FF)}};
// 1024 and 2048 words: headers on page 0, the maps on page 1 with header-only sectors.
const GbbmBlockPlan kLarge[6] = {
    kBlank,
    kBlank,
    {3, {{0, FF, {K0, K0, FF, FF}, {K0, K0, FF, FF}}, {1, FF, {K3, K3, H3, H3}, {K3, K3, FF, FF}}, GbbmWhole(2, FF)}},
    kBlank,
    {3, {{0, FF, {K2, K2, K1, K1}, {K2, K2, K1, K1}}, {1, FF, {K4, K4, H4, H4}, {K4, K4, FF, FF}}, GbbmWhole(2, FF)}},
    kBlank,
};

} // namespace

BBMgr_GBBM2_UMB_RFS121::BBMgr_GBBM2_UMB_RFS121(BB_SCHEME_CTOR_PARAMS) : Gbbm22Frame(BB_SCHEME_CTOR_ARGS)
{
    m_GbbmFile = "..\\BBMgr_GBBM2_UMB_RFS121";
    m_GbbmKinds = kKinds;
    m_GbbmKindCount = 5;
    m_GbbmReadReserved = true;
    m_GbbmPlans[GBBM_LARGE16] = kLarge;
    m_GbbmPlans[GBBM_LARGE8] = kLarge;
}

BadBlockMgr* BBMgr_GBBM2_UMB_RFS121::Construct(BB_SCHEME_PARAMS* params)
{
    return ConstructScheme<BBMgr_GBBM2_UMB_RFS121>(params);
}

bool BBMgr_GBBM2_UMB_RFS121::GbbmReadFirst()
{
    PartInfoReadUntilMissing(*this);
    m_partition_num = static_cast<u8>(PartitionCount());
    dbgprintf("m_partition_num = %d\n", static_cast<int>(m_partition_num));
    return true;
}

int BBMgr_GBBM2_UMB_RFS121::PCBBufferGenerate()
{
    if (!PartTableFormatCopy(*this, m_partition_num, m_GbbmFile))
        return 1;
    return Gbbm22Frame::PCBBufferGenerate();
}

void BBMgr_GBBM2_UMB_RFS121::GbbmBuildOwn(int, u8, u8* page) { PartInfoPageBuild(page, m_partition_num); }

void BBMgr_GBBM2_UMB_RFS121::GetECC(const u8* data, u8* code)
{
    EccGen3(data, true);
    std::memcpy(code, ecc_gen, 3);
    code[3] = LineColumnParityOf(data, kGbbmSector).Total() ? 0xA0 : 0xF0;
}

void BBMgr_GBBM2_UMB_RFS121::SetSpareAreaValuesLargeDW(u8* page, u8* spare, u8 kind)
{
    if (kind > 4) {
        dbgprintf("special_block = %d\n", static_cast<int>(kind));
        GbbmError(552, __LINE__, "Not a special block.");
        return;
    }
    GbbmFrame::SetSpareAreaValuesLargeDW(page, spare, kind);
    GetECC(page, spare + 8);
    std::memset(spare + 12, 0xFF, 4);
}

void BBMgr_GBBM2_UMB_RFS121::GbbmSliceCode(int, u8 from, const u8* sector, u8* slice)
{
    if (!GbbmIsHdr(from))
        return;
    // The kind buffers' slices were computed before their byte exchange: so is this one.
    u8 plain[kGbbmSector];
    std::memcpy(plain, sector, kGbbmSector);
    const bool exchange = GbbmExchangeDue();
    if (exchange)
        BBMgr_SwapEndian(plain, kGbbmSector, nullptr, 16);
    SetSpareAreaValuesLargeDW(plain, slice, static_cast<u8>(from & 0x07u));
    if (exchange)
        BBMgr_SwapEndian(slice, kGbbmSlice, nullptr, 16);
}

BB_SCHEME_REGISTER(77, "Samsung GBBM2.2 For UMB File", "BBMgr_GBBM2_UMB_RFS121", BBMgr_GBBM2_UMB_RFS121::Construct)
