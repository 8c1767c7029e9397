#include "badblock/table/IceraFrame.h"

#include <cstdio>
#include <cstring>

#include "badblock/LineColumnParity.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {

constexpr const char* kStartNames[IceraFrame::kParts] = {
    "ICERA: Filesystem Start Block", "ICERA: Filesystem 2nd Partition Start Block",
    "ICERA: Filesystem 3rd Partition Start Block", "ICERA: Filesystem 4th Partition Start Block",
    "ICERA: Filesystem 5th Partition Start Block"};
constexpr const char* kDataNames[IceraFrame::kParts] = {
    "ICERA: Filesystem 1st Partition Blocks", "ICERA: Filesystem 2nd Partition Blocks",
    "ICERA: Filesystem 3rd Partition Blocks", "ICERA: Filesystem 4th Partition Blocks",
    "ICERA: Filesystem 5th Partition Blocks"};
constexpr const char kHeaderCopies[] = "ICERA: Header Copies";
constexpr const char kGeometry[] = "Not supported NAND GEOMETRY ";
constexpr const char kFsStart[] = "Filesystem start block error";

// Header page fields.
constexpr u32 kChecksumFrom = 4;
constexpr u32 kChecksumTo = 60;
constexpr u32 kBlocksAt = 16;
constexpr u32 kCopyAt = 20;
constexpr u32 kBootAt = 24;
constexpr u32 kBootEntries = 4;

} // namespace

u32 IceraChecksumI4(const u8* bytes, u32 length)
{
    u32 sum = 0;
    for (u32 i = 0; i + 4 <= length; i += 4)
        sum += bytes[i + 2] + 256u * bytes[i] + 65536u * bytes[i + 1];
    if (sum >= 0x10000u)
        sum = (sum & 0xFFFFu) | (sum >> 16);
    return ~sum;
}

u16 IceraEcc16(const u8* bytes, u32 length)
{
    const LineColumnParity p = LineColumnParityOf(bytes, length);
    auto e = [&](int i) { return (p.column >> i) & 1u; };
    const u32 h0 = e(0) ^ e(1) ^ e(5) ^ e(6) ^ e(7);
    const u32 h1 = e(1) ^ e(3) ^ e(4) ^ e(7);
    const u32 h2 = e(0) ^ e(1) ^ e(2) ^ e(4) ^ e(6);
    const u32 h3 = e(0) ^ e(2) ^ e(3) ^ e(5);
    return static_cast<u16>(p.oddLines * 16 + h3 * 8 + h2 * 4 + h1 * 2 + h0);
}

IceraFrame::IceraFrame(BB_SCHEME_CTOR_PARAMS, const char* name)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_Name(name), m_Header(*this), m_Bitmap(*this),
      m_Read(*this)
{
}

IceraFrame::~IceraFrame()
{
    dbgprintf("%s: dtor\n", m_Name);
    m_Scan.Free(*this);
}

u32 IceraFrame::NumBlocksProgGet()
{
    const u32 usable = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < usable ? m_img_blocks : usable;
}

bool IceraFrame::Used(int i) const { return m_Start[i] < m_NP && m_Data[i] != 0; }

void IceraFrame::Initialize()
{
    dbgprintf("%s::Initialize ()\n", m_Name);
    dbgprintf("m_mainarea_sz_bytes = #%d, m_spare_sz_bytes = #%d, m_page_sz_bytes = #%d\n",
              static_cast<int>(m_mainarea_sz_bytes), static_cast<int>(m_spare_sz_bytes),
              static_cast<int>(m_page_sz_bytes));
    BadBlockMgr::Initialize();
    auto option = [&](const char* name, u32 fallback) {
        s32 v = static_cast<s32>(fallback);
        m_ProgApi_p->SpecialFeatureGet(name, &v);
        return static_cast<u32>(v);
    };
    m_NumHeaderCpy = option(kHeaderCopies, 4);
    m_MaxBBHeader = option("ICERA: Max BB in Header Area", 0);
    m_BootCodeBlocks = option("ICERA: Boot Code Blocks", 1);
    m_BootCodeCopies = option("ICERA: Boot Code Copies", 4);
    m_FSStart = option(kStartNames[0], 16);
    const u32 np = NumBlocksProgGet();
    m_NP = np;

    // No header copy, or copies past the programmed blocks, would leave the table scan
    // empty and take it as complete.
    if (m_NumHeaderCpy == 0 || m_NumHeaderCpy > np) {
        char msg[80];
        std::snprintf(msg, sizeof msg, "'%s' out of range: %u", kHeaderCopies, static_cast<unsigned>(m_NumHeaderCpy));
        ErrorRaise(553, __LINE__, BB_FILE, msg);
        return;
    }
    if (m_MaxBBHeader >= m_NumHeaderCpy - 1) {
        ErrorRaise(553, __LINE__, BB_FILE, "Too many BB allowed in header area!");
        return;
    }
    // The bitmap must fit the main area, every chunk's code the spare area.
    if (static_cast<u64>(m_dev_blocks) > 8ull * m_mainarea_sz_bytes || 16ull * Chunks() > m_spare_sz_bytes) {
        ErrorRaise(553, __LINE__, BB_FILE, kGeometry);
        return;
    }
    if (m_FSStart > np) {
        ErrorRaise(553, __LINE__, BB_FILE, kFsStart);
        return;
    }

    for (int i = 0; i < kParts; ++i) {
        if (i == 0) {
            m_Start[0] = m_FSStart;
        } else {
            m_Start[i] = np;
            s32 v = 0;
            if (m_ProgApi_p->SpecialFeatureGet(kStartNames[i], &v) && static_cast<u32>(v) > m_Start[i - 1] &&
                static_cast<u32>(v) < np)
                m_Start[i] = static_cast<u32>(v);
        }
        m_Data[i] = np - m_Start[i];
        s32 v = 0;
        if (m_ProgApi_p->SpecialFeatureGet(kDataNames[i], &v) && v != 0 && static_cast<u32>(v) < np - m_Start[i])
            m_Data[i] = static_cast<u32>(v);
    }
    for (int i = 0; i < kParts; ++i) {
        m_Allowance[i] = m_blk_bad_max;
        if (!Used(i))
            continue;
        for (int j = 0; j < kParts; ++j) {
            if (!(m_Start[j] < np && m_Start[j] > m_Start[i]))
                continue;
            const s64 gap = static_cast<s64>(m_Start[j]) - (static_cast<s64>(m_Start[i]) + m_Data[i]);
            m_Allowance[i] = gap;
            if (gap < 0) {
                dbgprintf("ERROR, current FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n", i,
                          static_cast<int>(m_Start[i]), static_cast<int>(m_Data[i]), static_cast<int>(gap));
                dbgprintf("ERROR, next FS partition[#%d], start blok = #%d\n", j, static_cast<int>(m_Start[j]));
                m_Allowance[i] = 0;
                ErrorRaise(553, __LINE__, BB_FILE, "FS partition settings overlapped!");
                return;
            }
            break;
        }
    }
    const u64 bootEnd = m_NumHeaderCpy + static_cast<u64>(m_BootCodeBlocks) * m_BootCodeCopies;
    if (m_FSStart < bootEnd) {
        ErrorRaise(553, __LINE__, BB_FILE, kFsStart);
        return;
    }
    m_BootReserve = static_cast<u32>(m_FSStart - bootEnd);

    if (!m_Header.Alloc(m_page_sz_bytes) || !m_Bitmap.Alloc(m_page_sz_bytes) || !m_Read.Alloc(m_page_sz_bytes))
        return;

    for (u32 b = m_FSStart - m_BootReserve; b < m_FSStart; ++b)
        m_ProgApi_p->SectorSelSet(1, b, 0);
    for (u32 b = m_FSStart; b < np; ++b)
        if (FindFSPartition(b) < 0)
            m_ProgApi_p->SectorSelSet(1, b, 0);
    for (int s = 0; s < kMaxSockets; ++s)
        m_NumListed[s] = 0;

    if (m_img_blocks > m_dev_blocks) {
        ErrorRaise(553, __LINE__, BB_FILE, "Image blks exceed device blks");
        return;
    }
    // The user area starts at block 0; the reserve area takes the top m_blk_bad_max blocks.
    if (m_blk_bad_max >= m_dev_blocks) {
        ErrorRaise(553, __LINE__, BB_FILE, "UBA start block is in RBA area.");
        return;
    }
    m_ProgApi_p->SectorSelCommit();
    if (!m_Scan.Alloc(*this, __LINE__, BB_FILE))
        return;

    dbgprintf("%s:\n", m_Name);
    dbgprintf("m_dwNumHeaderCpy = #%d, m_dwMaxBBallowedWithinHeaderArea = #%d\n", static_cast<int>(m_NumHeaderCpy),
              static_cast<int>(m_MaxBBHeader));
    dbgprintf("m_dwBootCodeBlocks = #%d, m_dwBootCodeCopies = #%d, m_dwImageFSStartBlock = #%d\n",
              static_cast<int>(m_BootCodeBlocks), static_cast<int>(m_BootCodeCopies), static_cast<int>(m_FSStart));
    for (int i = 0; i < kParts; ++i)
        if (Used(i))
            dbgprintf("FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n", i,
                      static_cast<int>(m_Start[i]), static_cast<int>(m_Data[i]), static_cast<int>(m_Allowance[i]));
}

int IceraFrame::FindFSPartition(u32 block) const
{
    for (int i = 0; i < kParts; ++i)
        if (Used(i) && block >= m_Start[i] && block - m_Start[i] < m_Data[i])
            return i;
    return -1;
}

void IceraFrame::BlockNumTranslate(u32 block, u32 out[4])
{
    for (int s = 0; s < kMaxSockets; ++s)
        out[s] = block;
    if (block < m_NumHeaderCpy)
        return;
    if (block < m_FSStart) {
        BBSkipTranslate(*this, block, out, m_NumHeaderCpy, BB_SKIP_CHECK_ACTIVE);
        return;
    }
    const int p = FindFSPartition(block);
    BBSkipTranslate(*this, block, out, p < 0 ? m_FSStart : m_Start[p], BB_SKIP_CHECK_ACTIVE);
}

u32 IceraFrame::BootBlock(int socket, u64 block) const
{
    return static_cast<u32>(BBSkipResult(*this, socket, block, m_NumHeaderCpy));
}

void IceraFrame::BuildHeader(u32 copy, int s, const u8* image)
{
    u8* page = m_Header[s];
    std::memcpy(page, image, m_page_sz_bytes);
    BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 0);
    LeStore32(page + kBlocksAt, m_dev_blocks);
    LeStore32(page + kCopyAt, copy);
    for (u32 k = 0; k < kBootEntries; ++k)
        LeStore32(page + kBootAt + 4 * k, BootBlock(s, m_NumHeaderCpy + static_cast<u64>(k) * m_BootCodeBlocks));
    HeaderExtra(page, s);
    LeStore32(page, IceraChecksumI4(page + kChecksumFrom, kChecksumTo - kChecksumFrom));
    EccWrite(page);
    BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 0);
}

void IceraFrame::BuildBitmap(int s)
{
    u8* page = m_Bitmap[s];
    std::memset(page, 0x00, m_mainarea_sz_bytes);
    std::memset(page + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
    for (u32 i = 0; i < m_NumListed[s] && i < m_blk_bad_max; ++i) {
        const u32 b = m_BadList_p[s][i].block;
        if (b < m_dev_blocks)
            page[b / 8] = static_cast<u8>(page[b / 8] | (1u << (b % 8)));
    }
    EccWrite(page);
    BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 0);
}

void IceraFrame::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block >= m_NumHeaderCpy || !data[0])
        return;
    if (page <= 1) {
        const u8* image = data[0];
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s) {
            if (page == 0) {
                BuildHeader(block, s, image);
                data[s] = m_Header[s];
            } else {
                BuildBitmap(s);
                data[s] = m_Bitmap[s];
            }
        }
    }
    if (m_MaxBBHeader != 0) {
        for (int s = 0; s < kMaxSockets; ++s) {
            if (BBIsListed(*this, s, block)) {
                data[s] = nullptr;
                mode = DATA_MODE_PER_SOCKET;
            }
        }
    }
}

bool IceraFrame::BadBlocksReadNotify()
{
    if (BadBlockMgr::BadBlocksReadNotify())
        return true;
    bool result = false;
    for (int s = 0; s < kMaxSockets && !result; ++s) {
        const int socket = 4 - s;
        const u32 header = BBListedCount(*this, s, 0, m_NumHeaderCpy - 1ull);
        const u32 boot = m_FSStart > m_NumHeaderCpy ? BBListedCount(*this, s, m_NumHeaderCpy, m_FSStart - 1ull) : 0;
        if (header > m_MaxBBHeader) {
            result = BBSocketFailValuef(
                *this, s, 1, "There are too many bad blocks(%d) within header copy area on DUT%d, only #%d BB allowed\n",
                static_cast<int>(header), socket, static_cast<int>(m_MaxBBHeader));
            continue;
        }
        if (boot > m_BootReserve) {
            result = BBSocketFailValuef(
                *this, s, 1, "There are too many bad blocks(%d) within boot code copy area on DUT%d, only #%d BB allowed\n",
                static_cast<int>(boot), socket, static_cast<int>(m_BootReserve));
            continue;
        }
        for (int i = 0; i < kParts; ++i) {
            if (!Used(i))
                continue;
            const s64 last = static_cast<s64>(m_Start[i]) + m_Data[i] + m_Allowance[i] - 1;
            const s64 part = last < m_Start[i] ? 0 : BBListedCount(*this, s, m_Start[i], static_cast<u64>(last));
            if (part > m_Allowance[i]) {
                result = BBSocketFailValuef(
                    *this, s, 1, "There are too many bad blocks(%d) within FS partition(%d) on DUT%d, only #%d BB allowed\n",
                    static_cast<int>(part), i, socket, static_cast<int>(m_Allowance[i]));
                break;
            }
        }
    }
    return result;
}

int IceraFrame::BB_TableQueryPage(int index, int& block, int& page)
{
    if (index < 0 || static_cast<u32>(index) >= m_NumHeaderCpy)
        return 0;
    block = index;
    page = 1;
    return 1;
}

int IceraFrame::BB_TableAnalyzeResult(int index, u16** data)
{
    if (index < 0 || static_cast<u32>(index) >= m_NumHeaderCpy)
        return 0;
    const u16 active = LM_Phapi::ActiveDUTMaskGet();
    for (int s = 0; s < kMaxSockets; ++s) {
        if (!(active & (1u << s)) || !data[s])
            continue;
        u8* page = m_Read[s];
        m_Scan.ReadPage(*this, data[s], page);
        if (!EccCheck(page, s, index)) {
            BBEventLogf("BB_TableAnalyzeResult ECC mismatch!\n");
            return 0;
        }
        m_Scan.ReadPage(*this, data[s], page);
        for (u32 j = 0; j < m_mainarea_sz_bytes && 8ull * j < m_dev_blocks; ++j)
            for (u32 q = 0; q < 8; ++q)
                if ((page[j] >> q) & 1u)
                    m_Scan.Mark(8 * j + q, s);
    }
    m_LastIndex = index;
    return 1;
}

bool IceraFrame::BB_GetBadBlockInfo(u8* map)
{
    if (!map || !m_Scan.Map() || m_LastIndex != static_cast<s32>(m_NumHeaderCpy) - 1)
        return false;
    std::memcpy(map, m_Scan.Map(), m_dev_blocks);
    return true;
}
