// Scheme 250 and the UBI image frame: header parse, maps, virtual blocks, header pages
// and the erased-page state of the page supply.
#include "badblock/ftl/BBMgr_ZORBEL_UBI.h"

#include <cstdio>
#include <cstring>

#include "badblock/BrcmBch.h"
#include "badblock/Crc.h"
#include "framework/LM_Phapi.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

const char* const kZorbelUbiFile = "..\\BBMgr_ZORBEL_UBI";

namespace {

constexpr u32 kTableAt = 512;
constexpr u32 kTableBytes = 16 * kUbiMaxPartitions;
constexpr u32 kFlagsAt = 752;

} // namespace

void UbiEcHeaderPut(u8 out[kUbiEcHeaderBytes], const u8 seq[4])
{
    std::memset(out, 0, kUbiEcHeaderBytes);
    BeStore32(out, 0x55424923u); // "UBI#"
    out[4] = 1;
    BeStore32(out + 16, 2048);
    BeStore32(out + 20, 4096);
    std::memcpy(out + 24, seq, 4);
    BeStore32(out + 60, kCrc32Ubi(out, 60));
}

BBMgr_ZORBELUBI::BBMgr_ZORBELUBI(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_ZORBELUBI(BB_SCHEME_CTOR_ARGS, kZorbelUbiFile, 0, 0, 10)
{
}

BBMgr_ZORBELUBI::BBMgr_ZORBELUBI(BB_SCHEME_CTOR_PARAMS, const char* file, u32 bufBytes, u32 traceFirst,
                                 u32 traceEnd)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS), m_dwBlockMap(*this), m_File(file),
      m_BufBytes(bufBytes ? bufBytes : m_page_sz_bytes), m_TraceFirst(traceFirst), m_TraceEnd(traceEnd)
{
}

BadBlockMgr* BBMgr_ZORBELUBI::Construct(BB_SCHEME_PARAMS* params)
{
    return ConstructScheme<BBMgr_ZORBELUBI>(params);
}

BBMgr_ZORBELUBI::~BBMgr_ZORBELUBI()
{
    dbgprintf("BBMgr_ZORBELUBI: dtor\n");
    for (u8*& page : m_EcHdrPage_p)
        if (page) {
            m_ProgApi_p->MemFree(page);
            page = nullptr;
        }
    if (m_FFPage_p)
        m_ProgApi_p->MemFree(m_FFPage_p);
    m_FFPage_p = nullptr;
}

bool BBMgr_ZORBELUBI::ImageRead(u64 offset, u8* dst, u32 size)
{
    void* out = dst;
    if (offset + size > 0x100000000ull ||
        m_ProgApi_p->ImageBufGet(static_cast<u32>(offset), &out, size) < size) {
        char msg[80];
        std::snprintf(msg, sizeof msg, "Image Error: image ends before byte 0x%llX.",
                      static_cast<unsigned long long>(offset + size));
        ErrorRaise(553, __LINE__, m_File, msg);
        return false;
    }
    return true;
}

u8* BBMgr_ZORBELUBI::PageAlloc()
{
    u8* page = static_cast<u8*>(m_ProgApi_p->MemAlloc(m_BufBytes));
    if (!page) {
        BBAllocRefused(*this, m_BufBytes, __LINE__, m_File);
        return nullptr;
    }
    std::memset(page, 0xFF, m_BufBytes);
    return page;
}

bool BBMgr_ZORBELUBI::EntriesCheck(u64 dataEnd)
{
    char msg[96];
    msg[0] = '\0';
    for (u32 p = 0; p < m_num_partitions && !msg[0]; ++p) {
        const PartEntry& e = m_PartTable[p];
        const u64 endPart = u64(e.LStart) + e.LSize + 1;
        if (u64(e.PStart) + e.PSize > m_dev_blocks)
            std::snprintf(msg, sizeof msg, "Image Error: Partition %u PStart + PSize exceeds the device.",
                          static_cast<unsigned>(p));
        else if (e.PSize < e.LSize)
            std::snprintf(msg, sizeof msg, "Image Error: Partition %u PSize is below LSize.",
                          static_cast<unsigned>(p));
        else if (e.LSize != 0 && endPart > m_img_blocks)
            std::snprintf(msg, sizeof msg, "Image Error: Partition %u LStart + LSize exceeds the image.",
                          static_cast<unsigned>(p));
        else if (e.LSize != 0 && endPart >= m_dev_blocks)
            std::snprintf(msg, sizeof msg, "Image Error: Partition %u LStart + LSize exceeds the device.",
                          static_cast<unsigned>(p));
    }
    if (!msg[0] && dataEnd > m_img_blocks)
        std::snprintf(msg, sizeof msg, "Image Error: Partitions' LSize exceed the image.");
    if (msg[0]) {
        ErrorRaise(553, __LINE__, m_File, msg);
        return false;
    }
    return true;
}

bool BBMgr_ZORBELUBI::OverlapCheck(u32 p) const
{
    const PartEntry& e = m_PartTable[p];
    const u64 a = u64(e.LStart) + 1, b = a + e.LSize;
    for (u32 q = 0; q < m_num_partitions; ++q) {
        const PartEntry& f = m_PartTable[q];
        const u64 c = u64(f.LStart) + 1, d = c + f.LSize;
        if (q != p && f.LSize != 0 && a < d && c < b)
            return false;
        if (Ubi(q) && a < m_Blank_info[q].end && m_Blank_info[q].start < b)
            return false;
    }
    return true;
}

void BBMgr_ZORBELUBI::HeaderBlocksExclude() { m_ProgApi_p->SectorSelSet(1, 0, 0); }

bool BBMgr_ZORBELUBI::BlankRangeSet(u32 p, u64 start, u64& next)
{
    const PartEntry& e = m_PartTable[p];
    next = start + (e.PSize - e.LSize);
    if (start >= m_img_blocks) {
        ExcErrorMsg(32, __LINE__, m_File, "assert failed: dwSt < m_img_blocks");
        return false;
    }
    if (next >= m_img_blocks) {
        ExcErrorMsg(32, __LINE__, m_File, "assert failed: dwEnd < m_img_blocks");
        return false;
    }
    m_Blank_info[p] = {static_cast<u32>(start), static_cast<u32>(next)};
    return true;
}

void BBMgr_ZORBELUBI::SelectionFinish()
{
    for (u32 b = m_tot_img_blks; b < m_img_blocks; ++b)
        m_ProgApi_p->SectorSelSet(1, b, 0);
    m_ProgApi_p->SectorSelCommit();
}

bool BBMgr_ZORBELUBI::EcPageBuild(u32 p)
{
    // The image sequence number leads the partition's first data block.
    u8 seq[4];
    const u64 at = u64(m_page_sz_bytes) * m_PagesPerBlock * (u64(m_PartTable[p].LStart) + 1) + 24;
    if (!ImageRead(at, seq, 4))
        return false;
    // Every 32-bit word of the standard header is stored least significant byte first.
    const u8 reversed[4] = {seq[3], seq[2], seq[1], seq[0]};
    u8 standard[kUbiEcHeaderBytes];
    UbiEcHeaderPut(standard, reversed);
    u8* page = m_EcHdrPage_p[p];
    for (u32 i = 0; i < kUbiEcHeaderBytes; ++i)
        page[i] = standard[(i & ~3u) + 3 - (i & 3u)];
    BrcmBchSpare(page, m_mainarea_sz_bytes, m_spare_sz_bytes);
    if (m_dev_word_size == 2)
        BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 16);
    return true;
}

void BBMgr_ZORBELUBI::Initialize()
{
    BadBlockMgr::Initialize();
    std::memset(m_Blank_info, 0, sizeof m_Blank_info);
    blankdatacheck = currentblocknum = 0;
    if (!Prepare())
        return;

    u8 count[4];
    u8 table[kTableBytes];
    if (!ImageRead(4, count, 4) || !ImageRead(kTableAt, table, kTableBytes) ||
        !ImageRead(kFlagsAt, IsUBIFS, kUbiMaxPartitions))
        return;
    if (m_dev_word_size == 2)
        for (u32 i = 0; i + 1 < kTableBytes; i += 2)
            std::swap(table[i], table[i + 1]);
    const u32 n = LeLoad32(count);
    if (n == 0) {
        ErrorRaise(553, __LINE__, m_File, "Image Error: Number of Partitions set to 0.");
        return;
    }
    if (n > kUbiMaxPartitions) {
        ErrorRaise(553, __LINE__, m_File, "Image Error: Number of Partitions exceeds 15.");
        return;
    }
    m_num_partitions = n;
    for (u32 p = 0; p < kUbiMaxPartitions; ++p) {
        const u8* e = table + 16 * p;
        m_PartTable[p] = {LeLoad32(e), LeLoad32(e + 4), LeLoad32(e + 8), LeLoad32(e + 12)};
    }
    for (u32 p = 0; p < kUbiMaxPartitions; ++p)
        dbgprintf("Part[%d] : 0x%X ", static_cast<int>(p), static_cast<unsigned>(IsUBIFS[p]));
    dbgprintf("\n");

    m_HeaderBlocks = 1;
    u64 dataEnd = 1;
    for (u32 p = 0; p < n && m_PartTable[p].LSize != 0; ++p)
        dataEnd += m_PartTable[p].LSize;
    if (!EntriesCheck(dataEnd))
        return;
    m_tot_real_img_blks = static_cast<u32>(dataEnd);

    // The virtual blocks of the UBI partitions, in table order behind the data blocks.
    u64 next = dataEnd;
    for (u32 p = 0; p < n; ++p)
        if (Ubi(p) && !BlankRangeSet(p, next, next))
            return;
    if (next > 0xFFFFFFFFull) {
        ErrorRaise(553, __LINE__, m_File, "Image Error: too many virtual blocks.");
        return;
    }
    m_tot_img_blks = static_cast<u32>(next);
    for (u32 p = 0; p < n; ++p)
        if (m_PartTable[p].LSize != 0 && !OverlapCheck(p)) {
            char msg[80];
            std::snprintf(msg, sizeof msg, "Image Error: Partition %u overlaps other image blocks.",
                          static_cast<unsigned>(p));
            ErrorRaise(553, __LINE__, m_File, msg);
            return;
        }

    HeaderBlocksExclude();
    m_ProgApi_p->SectorSelCommit();
    for (u32 p = 0; p < n; ++p) {
        if (!Ubi(p))
            continue;
        const PartEntry& e = m_PartTable[p];
        for (u32 b = e.LStart + 1; b <= e.LStart + e.LSize; ++b)
            m_ProgApi_p->SectorSelSet(1, b, 1);
        m_ProgApi_p->SectorSelCommit();
        for (u32 b = m_Blank_info[p].start; b < m_Blank_info[p].end; ++b)
            m_ProgApi_p->SectorSelSet(1, b, 1);
        m_ProgApi_p->SectorSelCommit();
    }
    SelectionFinish();

    if (!m_dwBlockMap.Alloc(m_img_blocks))
        return;
    for (u32 p = 0; p < n; ++p) {
        if (!Ubi(p)) {
            dbgprintf("UBIFSNONE[%d]\n", static_cast<int>(p));
            continue;
        }
        if (!m_EcHdrPage_p[p] && !(m_EcHdrPage_p[p] = PageAlloc()))
            return;
        if (!EcPageBuild(p))
            return;
    }
    if (!m_FFPage_p && !(m_FFPage_p = PageAlloc()))
        return;
    dbgprintf("UBI Loading complite\n");
}

void BBMgr_ZORBELUBI::BlockNumTranslate(u32 block, u32 out[4])
{
    BBMapsTranslate(*this, m_dwBlockMap.Maps(), m_dwBlockMap.Entries(), block, out);
    if (block >= m_TraceFirst && block < m_TraceEnd && block < m_tot_img_blks)
        for (int s = 0; s < kMaxSockets; ++s)
            dbgprintf("skt = %d, blk = %d, actual blk = %d\n", s, static_cast<int>(block), static_cast<int>(out[s]));
}

u32 BBMgr_ZORBELUBI::NumBlocksProgGet() { return m_img_blocks; }
u32 BBMgr_ZORBELUBI::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool BBMgr_ZORBELUBI::UbiDataEntry(u32 block, u32* p) const
{
    for (u32 q = 0; q < m_num_partitions; ++q) {
        const PartEntry& e = m_PartTable[q];
        if (Ubi(q) && block >= u64(e.LStart) + 1 && block < u64(e.LStart) + 1 + e.LSize) {
            *p = q;
            return true;
        }
    }
    return false;
}

bool BBMgr_ZORBELUBI::UbiBlankEntry(u32 block, u32* p) const
{
    for (u32 q = 0; q < m_num_partitions; ++q)
        if (Ubi(q) && block >= m_Blank_info[q].start && block < m_Blank_info[q].end) {
            *p = q;
            return true;
        }
    return false;
}

bool BBMgr_ZORBELUBI::PageErased(const u8* page) const
{
    return m_FFPage_p && std::memcmp(page, m_FFPage_p, m_page_sz_bytes) == 0;
}

void BBMgr_ZORBELUBI::HeaderPageHandOut(u32 block, u32 p, DATA_MODE_E& mode, u8* data[4])
{
    mode = DATA_MODE_PER_SOCKET;
    u32* const* maps = m_dwBlockMap.Maps();
    for (int s = 0; s < kMaxSockets; ++s) {
        data[s] = maps[s] && maps[s][block] != kBBNoBlock ? m_EcHdrPage_p[p] : nullptr;
        if (!data[s])
            dbgprintf("Skip to program on skt %d: block_num == %d && page_num == %d\n", s, static_cast<int>(block),
                      0);
    }
}

void BBMgr_ZORBELUBI::UnmappedSkip(u32 block, DATA_MODE_E& mode, u8* data[4])
{
    u32* const* maps = m_dwBlockMap.Maps();
    if (block >= m_dwBlockMap.Entries() || (mode == DATA_MODE_SHARED && !data[0]))
        return;
    bool unmapped = false;
    for (int s = 0; s < kMaxSockets; ++s)
        unmapped = unmapped || !maps[s] || maps[s][block] == kBBNoBlock;
    if (!unmapped)
        return;
    u8* const shared = data[0];
    for (int s = 0; s < kMaxSockets; ++s) {
        if (mode == DATA_MODE_SHARED)
            data[s] = shared;
        if (!maps[s] || maps[s][block] == kBBNoBlock)
            data[s] = nullptr;
    }
    mode = DATA_MODE_PER_SOCKET;
}

void BBMgr_ZORBELUBI::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (!data[0])
        return;
    u32 p = 0;
    if (block < m_tot_real_img_blks) {
        if (UbiDataEntry(block, &p)) {
            if (currentblocknum != block)
                blankdatacheck = currentblocknum = 0;
            // An erased page 0 makes the block a free erase block: the header on page 0,
            // nothing on the others.
            if (page == 0 && PageErased(data[0])) {
                data[0] = m_EcHdrPage_p[p];
                blankdatacheck = 1;
                currentblocknum = block;
            } else if (blankdatacheck == 1 && currentblocknum == block && page != 0) {
                data[0] = nullptr;
            }
        }
    } else if (block <= m_tot_img_blks && UbiBlankEntry(block, &p)) {
        if (page == 0 && PageErased(data[0]))
            HeaderPageHandOut(block, p, mode, data);
        else
            data[0] = nullptr;
    }
    UnmappedSkip(block, mode, data);
}

bool BBMgr_ZORBELUBI::MapsBuild()
{
    bool accepted = false;
    u32* const* maps = m_dwBlockMap.Maps();
    for (int s = 0; s < kMaxSockets; ++s) {
        SocketMapStart(s);
        u32* map = maps[s];
        BBMapFill(map, m_dwBlockMap.Entries(), kBBNoBlock);
        for (u32 p = 0; p < m_num_partitions; ++p) {
            const PartEntry& e = m_PartTable[p];
            if (e.LSize == 0)
                continue;
            const u64 end = u64(e.PStart) + e.PSize;
            if (BBListedCount(*this, s, e.PStart, end - 1) > e.PSize - e.LSize)
                accepted = BBSocketFailValuef(*this, s, 1, "Not enough blocks in partition %d on SKT %d \n",
                                              static_cast<int>(p), 4 - s) ||
                           accepted;
            // The data blocks, then the virtual blocks, take the partition's good blocks in
            // order; what is left over past the partition's end gets no device block.
            u64 x = e.PStart;
            for (u32 k = 0; k < e.LSize; ++k, ++x) {
                x = BBNextGood(*this, s, x, end);
                if (x >= end)
                    break;
                map[e.LStart + 1 + k] = static_cast<u32>(x);
            }
            if (!Ubi(p))
                continue;
            for (u32 b = m_Blank_info[p].start; b < m_Blank_info[p].end; ++b, ++x) {
                x = BBNextGood(*this, s, x, end);
                if (x >= end)
                    break;
                map[b] = static_cast<u32>(x);
                dbgprintf("m_dwBlockMap[%d][%d] = %d\n", s, static_cast<int>(b), static_cast<int>(x));
            }
        }
        SocketMapEnd(s);
    }
    return accepted;
}

bool BBMgr_ZORBELUBI::BadBlocksReadNotify()
{
    bool result = BadBlockMgr::BadBlocksReadNotify();
    if (!result && m_dwBlockMap.Entries() != 0)
        result = MapsBuild();
    blankdatacheck = currentblocknum = 0;
    return result;
}

BB_SCHEME_REGISTER(250, "ZORBEL UBI Style", "BBMgr_ZORBEL_UBI", BBMgr_ZORBELUBI::Construct)
