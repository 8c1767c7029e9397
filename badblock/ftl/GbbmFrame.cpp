#include "badblock/ftl/GbbmFrame.h"

#include <cstdio>
#include <cstring>

#include "badblock/Hamming3.h"
#include "badblock/SkipShared.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {

// Kind of a kind-buffer code (GbbmKind / GbbmHdr), and its section.
u32 CodeKind(u8 from) { return from & 0x07u; }
u32 CodeSection(u8 from) { return (from >> 3) & 0x03u; }
bool IsKindCode(u8 from) { return from < 0x20; }

const u8 kFFSlice[kGbbmSlice] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

constexpr u8 K0 = GbbmKind(0), K2 = GbbmKind(2), K3 = GbbmKind(3), K4 = GbbmKind(4);
constexpr u8 H4 = GbbmHdr(4), FF = kGbbmFF, IM = kGbbmImage, KP = kGbbmKeep;

} // namespace

const GbbmKindDesc kGbbm2Kinds[4] = {
    {0, GBBM_HEADER, "ULOCKPCH", 1, 0, {}},
    {2, GBBM_HEADER, "LOCKPCHD", 2, 0, {}},
    {3, GBBM_MAP, nullptr, 0, GBBM_UP, {0xFE, 0xFC, 0x01, 0x00}},
    {4, GBBM_MAP, nullptr, 0, GBBM_DOWN, {0xFE, 0xFC, 0x01, 0x00}},
};

const GbbmBlockPlan kGbbm2Small[3] = {
    {3, {GbbmWhole(0, K0), GbbmWhole(2, FF), GbbmWhole(4, K3)}},
    {1, {GbbmWhole(0, FF)}},
    {3, {GbbmWhole(0, K2), GbbmWhole(2, IM), GbbmWhole(4, K4)}},
};

const GbbmBlockPlan kGbbm2LockedLarge = {
    3,
    {{0, IM, {K2, K2, KP, KP}, {K2, K2, KP, KP}}, {1, FF, {K4, K4, H4, H4}, {K4, K4, K4, K4}}, GbbmWhole(2, FF)}};

const char* const GbbmFrame::m_OS_startblk_str = "OS: Start block";
const char* const GbbmFrame::m_OS_numblks_str = "OS: Number of blocks";

GbbmFrame::GbbmFrame(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {}

GbbmFrame::~GbbmFrame()
{
    auto release = [this](u8*& p) {
        if (p)
            m_ProgApi_p->MemFree(p);
        p = nullptr;
    };
    for (auto& kind : m_KindBuf_p)
        for (u8*& p : kind) {
            if (m_KindsOwned)
                release(p);
            p = nullptr;
        }
    for (u8*& p : m_CompPage_p)
        release(p);
    release(m_FFPage_p);
}

u8* GbbmFrame::GbbmPageAlloc(u16 line)
{
    u8* p = static_cast<u8*>(m_ProgApi_p->MemAlloc(m_PcbPageBytes));
    if (!p) {
        BBAllocRefused(*this, m_PcbPageBytes, line, m_GbbmFile);
        return nullptr;
    }
    std::memset(p, 0xFF, m_PcbPageBytes);
    return p;
}

// ---- Initialize --------------------------------------------------------------------------

void GbbmFrame::Initialize()
{
    if (!GbbmReadFirst())
        return;
    u32 rbaSize = 0;
    if (!SFValueGetPrivate("Unlocked area: Start block", &m_UnlockedAreaStartBlk, __LINE__, m_GbbmFile) ||
        !SFValueGetPrivate(m_spec_func_RBA_size, &rbaSize, __LINE__, m_GbbmFile))
        return;
    // The lists hold RBA size - reserved blocks: a smaller RBA would wrap the capacity.
    if (rbaSize < GbbmReserved()) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "%s below %u", m_spec_func_RBA_size, GbbmReserved());
        GbbmError(553, __LINE__, msg);
        return;
    }
    m_blk_bad_max = rbaSize - GbbmReserved();
    BadBlockMgr::Initialize();

    m_PcbPageBytes = (m_page_size + m_SpareWords) * m_dev_word_size;
    if (!GbbmKindsPlace())
        return;
    for (u8*& p : m_CompPage_p)
        if (!p && !(p = GbbmPageAlloc(__LINE__)))
            return;
    if (!m_FFPage_p && !(m_FFPage_p = GbbmPageAlloc(__LINE__)))
        return;

    if (GbbmReadAreas() && GbbmReadMore() && GbbmCheckAreas())
        GbbmSelect();
}

bool GbbmFrame::GbbmReadAreas()
{
    if (!SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, __LINE__, m_GbbmFile) ||
        !SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, __LINE__, m_GbbmFile))
        return false;
    BBEventLogf("m_usRBAStartNo=%d, m_usRBABlkAmount=%d", static_cast<int>(m_usRBAStartNo),
                static_cast<int>(m_usRBABlkAmount));
    if (!SFValueGetPrivate(m_spec_func_UBA_start, &m_usUBAStartNo, __LINE__, m_GbbmFile))
        return false;
    BBEventLogf("m_usUBAStartNo=%d", static_cast<int>(m_usUBAStartNo));
    if (m_GbbmOsOptions) {
        u32 unused = 0;
        if (!SFValueGetPrivate(m_OS_startblk_str, &unused, __LINE__, m_GbbmFile) ||
            !SFValueGetPrivate(m_OS_numblks_str, &unused, __LINE__, m_GbbmFile))
            return false;
    }
    BBEventLogf("m_UnlockedAreaStartBlk=%d", static_cast<int>(m_UnlockedAreaStartBlk));
    return true;
}

bool GbbmFrame::GbbmKindsPlace()
{
    m_KindsOwned = true;
    for (u32 i = 0; i < m_GbbmKindCount; ++i)
        for (int s = 0; s < kMaxSockets; ++s) {
            u8*& p = m_KindBuf_p[m_GbbmKinds[i].kind][s];
            if (!p && !(p = GbbmPageAlloc(__LINE__)))
                return false;
        }
    return true;
}

bool GbbmFrame::GbbmCheckAreas()
{
    const u64 rbaEnd = static_cast<u64>(m_usRBAStartNo) + m_usRBABlkAmount;
    const char* why = nullptr;
    if (m_img_blocks > m_dev_blocks)
        why = "Image blks exceed device blks";
    else if (m_usUBAStartNo >= m_dev_blocks)
        why = "UBA area exceeds device size.";
    else if (rbaEnd > m_dev_blocks)
        why = "RBA area exceeds device size.";
    else if (rbaEnd != m_dev_blocks)
        why = "RBA area is not at the end of the device";
    else if (m_usRBAStartNo <= m_usUBAStartNo && m_usUBAStartNo <= rbaEnd)
        why = "UBA start block is in RBA area.";
    else if (m_UnlockedAreaStartBlk < m_usUBAStartNo)
        why = "Start of second partition is below UBA start";
    else if (m_UnlockedAreaStartBlk >= m_usRBAStartNo)
        why = "Start of second partition overlaps with RBA area";
    // The data blocks are the image blocks past the UBA start and the RBA.
    else if (static_cast<u64>(m_usUBAStartNo) + m_usRBABlkAmount > m_img_blocks)
        why = "Image blks fewer than UBA start + RBA blks";
    if (why) {
        GbbmError(553, __LINE__, why);
        return false;
    }
    m_NumDataBlocks = m_img_blocks - m_usUBAStartNo - m_usRBABlkAmount;
    return true;
}

void GbbmFrame::GbbmSelect()
{
    for (u32 i = NumBlocksReadGet(); i < NumBlocksProgGet(); ++i) {
        m_ProgApi_p->SectorSelSet(1, i, 1);
        m_ProgApi_p->SectorSelSet(0, i, 1);
    }
    m_ProgApi_p->SectorSelCommit();
}

// ---- replacements ------------------------------------------------------------------------

GBBM_SIDE_E GbbmFrame::GbbmSide(u32 block) const
{
    if (block < m_UnlockedAreaStartBlk)
        return GBBM_DOWN;
    if (block < m_usRBAStartNo)
        return GBBM_UP;
    return GBBM_SELF;
}

int GbbmFrame::CalculateReplacementBlks()
{
    for (int s = 0; s < kMaxSockets; ++s) {
        bool overflow = false;
        // The reserved blocks: the low ones up from the RBA start, the high ones down
        // from the device end.
        u64 up = m_usRBAStartNo;
        u32 lo = kBBNoBlock;
        for (u32 k = 0; k < m_GbbmLow; ++k) {
            lo = BBGoodFromBottom(*this, s, 0, up);
            overflow = overflow || lo == kBBNoBlock;
            m_ReservedBlk[s][k] = lo;
            up = static_cast<u64>(lo) + 1;
        }
        u64 down = static_cast<u64>(m_dev_blocks) - 1;
        u32 hi = kBBNoBlock;
        for (u32 k = 0; k < m_GbbmHigh; ++k) {
            hi = overflow ? kBBNoBlock : BBPrevGood(*this, s, down);
            overflow = overflow || hi == kBBNoBlock || hi == 0;
            m_ReservedBlk[s][m_GbbmLow + k] = hi;
            down = overflow ? 0 : static_cast<u64>(hi) - 1;
        }
        BB_LIST_ENTRY* list = m_BadList_p[s];
        for (u32 i = 0; !overflow && i < m_NumListed[s]; ++i) {
            const u32 b = list[i].block;
            switch (GbbmSide(b)) {
            case GBBM_DOWN:
                hi = BBPrevGood(*this, s, down);
                overflow = hi == kBBNoBlock || hi == 0;
                list[i].aux = hi;
                down = overflow ? 0 : static_cast<u64>(hi) - 1;
                break;
            case GBBM_UP:
                lo = BBGoodFromBottom(*this, s, 0, up);
                overflow = lo == kBBNoBlock;
                list[i].aux = lo;
                up = static_cast<u64>(lo) + 1;
                break;
            case GBBM_SELF:
                list[i].aux = b;
                break;
            default:
                break;
            }
        }
        if (overflow || lo >= hi) {
            GbbmError(552, __LINE__, "RBA table overflow");
            return 0;
        }
    }
    return 0;
}

// ---- page kinds --------------------------------------------------------------------------

GBBM_FORM_E GbbmFrame::GbbmForm(u16 line)
{
    const u32 main = m_page_size * m_dev_word_size;
    const u32 spare = m_SpareWords * m_dev_word_size;
    if (m_page_size == 512 && spare >= kGbbmSlice)
        return m_BusWidth == 16 ? GBBM_SMALL16 : GBBM_SMALL8;
    // Four sectors and four slices.
    if ((m_page_size == 1024 || m_page_size == 2048) && main == 4 * kGbbmSector && spare >= 4 * kGbbmSlice)
        return m_BusWidth == 16 ? GBBM_LARGE16 : GBBM_LARGE8;
    if (m_page_size == 256) {
        GbbmError(552, line, "Under development.");
        return GBBM_SMALL8;
    }
    dbgprintf("m_page_size = %d\n", static_cast<int>(m_page_size));
    GbbmError(552, line, "Not defined spare area.");
    return GBBM_SMALL8;
}

bool GbbmFrame::GbbmExchangeDue() { return m_BusWidth == 16 && m_ProgApi_p->JobOptionGet(8) == 0; }

void GbbmFrame::SetSpareAreaValues(u8* page, u8* spare, u8 kind)
{
    if (kind == 1)
        return;
    EccGen3(page, false);
    const u64 ppb = m_PagesPerBlock;
    u32 address = 0;
    const bool addressed = kind == 0 || kind == 2 || kind == 3;
    if (kind == 0)
        address = static_cast<u32>(m_usRBAStartNo * ppb);
    else if (kind == 2)
        address = static_cast<u32>((static_cast<u64>(m_dev_blocks) - 1) * ppb);
    else if (kind == 3)
        address = static_cast<u32>(m_usRBAStartNo * ppb + 2);
    std::memset(spare, 0xFF, kGbbmSlice);
    if (addressed) {
        spare[0] = static_cast<u8>(address);
        spare[1] = static_cast<u8>(address >> 8);
        spare[2] = static_cast<u8>(address >> 16);
        spare[3] = 0xFE;
        std::memcpy(spare + 6, ecc_gen, 3);
        spare[9] = 0x00;
        spare[10] = 0x00;
    } else {
        spare[0] = 0xFE;
        std::memcpy(spare + 3, ecc_gen, 3);
        spare[6] = 0x00;
        spare[7] = 0x00;
    }
}

void GbbmFrame::SetSpareAreaValuesLargeDW(u8*, u8* spare, u8)
{
    static const u8 kHead[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
    std::memcpy(spare, kHead, sizeof kHead);
}

void GbbmFrame::SetSpareAreaValuesSmall16(u8* spare)
{
    const u32 bytes = m_SpareWords * m_dev_word_size;
    std::memset(spare, 0xFF, bytes);
    for (u32 at : {5u, 21u})
        if (at < bytes)
            spare[at] = 0xFE;
}

void GbbmFrame::GbbmSpareFill(GBBM_FORM_E form, u8 kind, u8* page)
{
    u8* spare = page + m_page_size * m_dev_word_size;
    switch (form) {
    case GBBM_SMALL8: SetSpareAreaValues(page, spare, kind); break;
    case GBBM_SMALL16: break;
    default: SetSpareAreaValuesLargeDW(page, spare, kind); break;
    }
}

void GbbmFrame::BuildHeader(int s, const GbbmKindDesc& desc, u8* page)
{
    std::memcpy(page, desc.sig, 8);
    page[8] = 0x01;
    page[9] = 0x00;
    LeStore16(page + 10, static_cast<u16>(m_ReservedBlk[s][desc.field]));
    std::memset(page + 12, 0x00, 8);
}

void GbbmFrame::BuildMap(int s, const GbbmKindDesc& desc, u8* page)
{
    const u32 main = m_page_size * m_dev_word_size;
    u32 sections = main / kGbbmSector;
    if (sections > m_GbbmSections)
        sections = m_GbbmSections;
    if (sections == 0)
        return;
    for (u32 j = 0; j < sections; ++j)
        std::memcpy(page + j * kGbbmSector, desc.mapHdr, 4);
    const BB_LIST_ENTRY* list = m_BadList_p[s];
    const u32 examined = m_NumListed[s] < sections * kGbbmSectionEntries ? m_NumListed[s]
                                                                          : sections * kGbbmSectionEntries;
    u32 n = 0;
    for (u32 i = 0; i < examined; ++i) {
        if (GbbmSide(list[i].block) != desc.side)
            continue;
        u8* e = page + (n / kGbbmSectionEntries) * kGbbmSector + 4 + 4 * (n % kGbbmSectionEntries);
        LeStore16(e, static_cast<u16>(list[i].block));
        LeStore16(e + 2, static_cast<u16>(list[i].aux - m_usRBAStartNo));
        ++n;
    }
}

int GbbmFrame::PCBBufferGenerate()
{
    const int r = CalculateReplacementBlks();
    if (r != 0)
        return r;
    const GBBM_FORM_E form = GbbmForm(__LINE__);
    const bool exchange = GbbmExchangeDue();
    bool failed = false;
    for (int s = 0; s < kMaxSockets; ++s) {
        for (u32 i = 0; i < m_GbbmKindCount; ++i)
            if (m_GbbmKinds[i].form == GBBM_MAP)
                std::memset(m_KindBuf_p[m_GbbmKinds[i].kind][s], 0xFF, m_PcbPageBytes);
        if (m_NumListed[s] > m_GbbmMapLimit) {
            if (BBSocketFailValuef(*this, s, 1, "Map table is too small for %d blocks on DUT%d \n",
                                   static_cast<int>(m_NumListed[s]), s + 1))
                failed = true;
            continue;
        }
        for (u32 i = 0; i < m_GbbmKindCount; ++i) {
            const GbbmKindDesc& desc = m_GbbmKinds[i];
            u8* page = m_KindBuf_p[desc.kind][s];
            std::memset(page, 0xFF, m_PcbPageBytes);
            switch (desc.form) {
            case GBBM_HEADER: BuildHeader(s, desc, page); break;
            case GBBM_MAP: BuildMap(s, desc, page); break;
            default: GbbmBuildOwn(s, desc.kind, page); break;
            }
            GbbmSpareFill(form, desc.kind, page);
            if (exchange)
                BBMgr_SwapEndian(page, m_PcbPageBytes, nullptr, 16);
        }
    }
    return failed ? 1 : 0;
}

bool GbbmFrame::BadBlocksReadNotify()
{
    if (BadBlockMgr::BadBlocksReadNotify())
        return true;
    return PCBBufferGenerate() != 0;
}

// ---- translation and pages ---------------------------------------------------------------

void GbbmFrame::BlockNumTranslate(u32 block, u32 out[4])
{
    if (block >= NumBlocksProgGet()) {
        GbbmError(40, __LINE__, nullptr);
        return;
    }
    if (block >= m_NumDataBlocks) {
        for (int s = 0; s < kMaxSockets; ++s)
            out[s] = m_ReservedBlk[s][block - m_NumDataBlocks];
        return;
    }
    const u64 at = static_cast<u64>(m_usUBAStartNo) + block;
    for (int s = 0; s < kMaxSockets; ++s) {
        if (at >= m_dev_blocks) {
            GbbmError(553, __LINE__, "effective block number exceeds device size");
            return;
        }
        out[s] = static_cast<u32>(at);
        for (u32 i = 0; i < m_NumListed[s]; ++i)
            if (m_BadList_p[s][i].block == at) {
                out[s] = m_BadList_p[s][i].aux;
                break;
            }
    }
}

u32 GbbmFrame::NumWordsProgPerPageGet(u32 block, u32)
{
    const bool reserved = block >= m_NumDataBlocks && block < NumBlocksProgGet();
    return m_page_size + (m_SpareProgrammed || reserved ? m_SpareWords : 0);
}

u32 GbbmFrame::NumWordsReadPerPageGet(u32, u32) { return m_page_size + (m_SpareProgrammed ? m_SpareWords : 0); }

u8* GbbmFrame::GbbmWindowPage(u64 offset, u32 bytes, const ImagePageInfo& info)
{
    const u64 start = (static_cast<u64>(info.buf_offset_hi) << 32) | info.buf_offset;
    if (!info.buf || offset < start || info.buf_last < info.buf)
        return nullptr;
    const u64 size = static_cast<u64>(info.buf_last - info.buf) + 1;
    if (offset - start > size || bytes > size - (offset - start))
        return nullptr;
    return info.buf + (offset - start);
}

u8* GbbmFrame::GbbmImagePage(u32 block, u32, u32 page, ImagePageInfo& info)
{
    DATA_MODE_E mode;
    u8* data[4] = {};
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    return data[0];
}

const u8* GbbmFrame::SourceSlice(int s, u8 from) const
{
    if (IsKindCode(from))
        return m_KindBuf_p[CodeKind(from)][s] + m_page_size * m_dev_word_size;
    return kFFSlice;
}

u8* GbbmFrame::AssemblePage(int s, u32 k, u32 page, const GbbmRun& run, u8* image)
{
    u8* comp = m_CompPage_p[s];
    const u32 main = m_page_size * m_dev_word_size;
    if (run.whole == kGbbmImage)
        std::memcpy(comp, image, m_PcbPageBytes);
    else if (IsKindCode(run.whole))
        std::memcpy(comp, m_KindBuf_p[CodeKind(run.whole)][s], m_PcbPageBytes);
    else
        std::memset(comp, 0xFF, m_PcbPageBytes);
    for (u32 j = 0; j < 4; ++j) {
        u8* sector = comp + j * kGbbmSector;
        u8* slice = comp + main + j * kGbbmSlice;
        const u8 from = run.sector[j];
        if (IsKindCode(from)) {
            std::memcpy(sector, m_KindBuf_p[CodeKind(from)][s] + CodeSection(from) * kGbbmSector, kGbbmSector);
        } else if (GbbmIsHdr(from)) {
            std::memset(sector, 0xFF, kGbbmSector);
            std::memcpy(sector, m_KindBuf_p[CodeKind(from)][s], 4);
        } else if (from == kGbbmFF) {
            std::memset(sector, 0xFF, kGbbmSector);
        } else if (from == kGbbmOwn) {
            GbbmOwnSector(s, sector, kGbbmSector);
        }
        const u8 sliceFrom = run.slice[j];
        if (sliceFrom == kGbbmOwn)
            GbbmOwnSector(s, slice, kGbbmSlice);
        else if (sliceFrom != kGbbmKeep)
            std::memcpy(slice, SourceSlice(s, sliceFrom), kGbbmSlice);
    }
    for (u32 j = 0; j < 4; ++j)
        GbbmSliceCode(s, run.sector[j], comp + j * kGbbmSector, comp + main + j * kGbbmSlice);
    GbbmPageDone(s, k, page, comp);
    return comp;
}

void GbbmFrame::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    if (block >= NumBlocksProgGet() || page >= m_PagesPerBlock) {
        GbbmError(40, __LINE__, nullptr);
        return;
    }
    if (block < m_NumDataBlocks) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    const u32 k = block - m_NumDataBlocks;
    const GBBM_FORM_E form = GbbmForm(__LINE__);
    const GbbmBlockPlan* plans = m_GbbmPlans[form];
    if (!plans) {
        GbbmError(552, __LINE__, "Under development.");
        return;
    }
    const GbbmBlockPlan& plan = plans[k];
    const GbbmRun* run = &plan.run[0];
    for (u32 i = 1; i < plan.count && plan.run[i].first <= page; ++i)
        run = &plan.run[i];
    const bool large = form == GBBM_LARGE16 || form == GBBM_LARGE8;
    bool whole = true;
    for (u32 j = 0; j < 4 && large; ++j)
        whole = whole && run->sector[j] == kGbbmKeep && run->slice[j] == kGbbmKeep;

    if (whole && run->whole == kGbbmImage) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    if (whole && run->whole == kGbbmFF && m_GbbmBlankShared && large) {
        mode = DATA_MODE_SHARED;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = m_FFPage_p;
        return;
    }
    u8* image = nullptr;
    if (!whole && run->whole == kGbbmImage) {
        image = GbbmImagePage(block, k, page, info);
        if (!image)
            return;
    }
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < kMaxSockets; ++s) {
        if (!whole)
            data[s] = AssemblePage(s, k, page, *run, image);
        else if (IsKindCode(run->whole))
            data[s] = GbbmSmallPage(s, CodeKind(run->whole));
        else
            data[s] = m_FFPage_p;
    }
}

// ---- the six-block policy ------------------------------------------------------------------

namespace {
constexpr u8 K1 = GbbmKind(1);
constexpr GbbmBlockPlan kBlank = {1, {GbbmWhole(0, FF)}};
} // namespace

const GbbmBlockPlan kGbbm22Small8[6] = {
    kBlank,
    kBlank,
    {3, {GbbmWhole(0, K0), GbbmWhole(2, FF), GbbmWhole(4, K3)}},
    kBlank,
    {3, {GbbmWhole(0, K2), GbbmWhole(2, K1), GbbmWhole(4, K4)}},
    kBlank,
};

const GbbmBlockPlan kGbbm22Small16[6] = {
    kBlank,
    kBlank,
    {4, {GbbmWhole(0, K0), GbbmWhole(1, FF), GbbmWhole(2, K3), GbbmWhole(4, FF)}},
    kBlank,
    {4, {GbbmWhole(0, K2), GbbmWhole(1, K1), GbbmWhole(2, K4), GbbmWhole(4, FF)}},
    kBlank,
};

Gbbm22Frame::Gbbm22Frame(BB_SCHEME_CTOR_PARAMS) : GbbmFrame(BB_SCHEME_CTOR_ARGS)
{
    m_GbbmLow = 4;
    m_GbbmHigh = 2;
    m_GbbmOsOptions = false;
    m_GbbmPlans[GBBM_SMALL8] = kGbbm22Small8;
    m_GbbmPlans[GBBM_SMALL16] = kGbbm22Small16;
}

int Gbbm22Frame::CalculateReplacementBlks()
{
    const int r = GbbmFrame::CalculateReplacementBlks();
    for (int s = 0; s < kMaxSockets; ++s) {
        m_RbaBlank1_blk[s] = ReservedBlk(s, GBBM22_BLANK1);
        m_RbaBlank2_blk[s] = ReservedBlk(s, GBBM22_BLANK2);
        m_first_UPCB_blk[s] = ReservedBlk(s, GBBM22_UPCB1);
        m_second_UPCB_blk[s] = ReservedBlk(s, GBBM22_UPCB2);
        m_first_LPCB_blk[s] = ReservedBlk(s, GBBM22_LPCB1);
        m_second_LPCB_blk[s] = ReservedBlk(s, GBBM22_LPCB2);
    }
    return r;
}

void Gbbm22Frame::GbbmSelect()
{
    const u32 reserved = GbbmReserved();
    for (u32 i = 0; i < reserved; ++i) {
        m_ProgApi_p->SectorSelSet(1, m_usRBAStartNo + i, 1);
        m_ProgApi_p->SectorSelSet(0, m_usRBAStartNo + i, 1);
    }
    // With a UBA (or a short image) the reserved blocks are other image blocks: those
    // translation and the page supply serve.
    if (m_NumDataBlocks != m_usRBAStartNo)
        for (u32 i = 0; i < reserved; ++i) {
            m_ProgApi_p->SectorSelSet(1, m_NumDataBlocks + i, 1);
            m_ProgApi_p->SectorSelSet(0, m_NumDataBlocks + i, 1);
        }
    m_ProgApi_p->SectorSelCommit();
}

u8* Gbbm22Frame::GbbmSmallPage(int s, u32 kind)
{
    return m_BusWidth == 16 ? GbbmSmall16Page(s, kind) : m_KindBuf_p[kind][s];
}

u8* GbbmFrame::GbbmSmall16Page(int s, u32 kind)
{
    const u8* buf = m_KindBuf_p[kind][s];
    const u32 main = m_page_size * m_dev_word_size;
    u8* comp = m_CompPage_p[s];
    std::memcpy(comp, buf, kGbbmSector);
    std::memcpy(comp + kGbbmSector, buf, kGbbmSector);
    std::memset(comp + 2 * kGbbmSector, 0xFF, main - 2 * kGbbmSector);
    std::memcpy(comp + main, buf + main, m_PcbPageBytes - main);
    return comp;
}

void Gbbm22Frame::GbbmSpareFill(GBBM_FORM_E form, u8 kind, u8* page)
{
    if (form == GBBM_SMALL16)
        SetSpareAreaValuesSmall16(page + m_page_size * m_dev_word_size);
    else
        GbbmFrame::GbbmSpareFill(form, kind, page);
}
