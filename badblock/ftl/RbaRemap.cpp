/*
 * Replaces bad blocks with good ones from a reserve and hands the programmer a table page
 * recording the pairs. RbaBuild runs after the bad-block lists are read: MapBlocks for each
 * socket, then BMPBufferGenerate for each. RbaReplace leaves its result in the aux field of the
 * bad list and in m_stBadBlkInfo; RbaMapBuild and RbaTableBytes read it from there, so they must
 * come after it. The block map then serves BlockNumTranslate, and the table pages serve
 * PageDataGet. The free functions at the top compute spare codes and share no state with the
 * class.
 */
#include "badblock/ftl/RbaRemap.h"

#include <cstdio>
#include <cstring>

#include "badblock/BchGeneral.h"
#include "badblock/Hamming3.h"
#include "badblock/Rs10Gf1024.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

// ---- spare codes -------------------------------------------------------------------------

void Bcm4Bch13(const u8* msg, u8 parity[7])
{
    // Four zero message bits below the 521 bytes make R = D x^56 mod g; the top four bits
    // of the 7 bytes are those zero bits.
    BRCM_bch(msg, parity, 13, 4224, 4172, 4, 521, 7);
}

// Each sector is coded together with nine 0xFF bytes in place of spare bytes 0..8, which are not
// read from the page, so the code fits only a spare that holds 0xFF there. The seven code bytes
// fill 9..15 of the sector's 16 spare bytes: on a 2048 + 64 byte page the last ones end at byte
// 2111.
void Bcm4Bch13Spare(u8* page, u32 mainBytes, u32 spareBytes)
{
    const u32 sectors = (mainBytes + 511) / 512;
    u8 msg[521];
    std::memset(msg + 512, 0xFF, 9);
    for (u32 i = 0; i < sectors; ++i) {
        // Stops at a partial last sector or a spare too small for another 16 bytes, so nothing
        // past either area is touched.
        if (512ull * (i + 1) > mainBytes || 16ull * (i + 1) > spareBytes)
            break;
        std::memcpy(msg, page + 512 * i, 512);
        Bcm4Bch13(msg, page + mainBytes + 16 * i + 9);
    }
}

// The chunk must have room for 528 bytes: 518 coded ones and 10 of parity. The bytes of each
// 16-bit pair are exchanged on the way in and again on the way out, so the top bit of P7 ends up
// in chunk[519], not chunk[518].
void Rba14Rs10(u8* chunk)
{
    u8 msg[518];
    for (u32 i = 0; i < 518; i += 2) {
        msg[i] = chunk[i + 1];
        msg[i + 1] = chunk[i];
    }
    u32 p[8];
    Rs10Gf1024::Remainder(msg, sizeof msg, p, false);
    // P7 .. P0, ten bits each, as one 80-bit string.
    u8 bits[10] = {};
    u32 at = 0;
    for (int j = 7; j >= 0; --j)
        for (int b = 9; b >= 0; --b, ++at)
            if ((p[j] >> b) & 1u)
                bits[at / 8] |= static_cast<u8>(0x80u >> (at % 8));
    for (u32 w = 0; w < 5; ++w)
        LeStore16(chunk + 518 + 2 * w, BeLoad16(bits + 2 * w));
}

void RbaMtdHamming(const u8* data, u8 code[3])
{
    // The result arrives in ecc_gen, outside this function, so it is copied out before another
    // call can replace it.
    EccGen3(data, true);
    std::memcpy(code, ecc_gen, 3);
}

// ---- the frame ---------------------------------------------------------------------------

BBMgrRbaRemap::BBMgrRbaRemap(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_dwBlockMap(*this) {}

BBMgrRbaRemap::~BBMgrRbaRemap()
{
    for (u8*& p : m_RbaTablePage_p) {
        if (p)
            m_ProgApi_p->MemFree(p);
        p = nullptr;
    }
    if (m_ZeroPage_p)
        m_ProgApi_p->MemFree(m_ZeroPage_p);
    m_ZeroPage_p = nullptr;
}

void BBMgrRbaRemap::BlockNumTranslate(u32 block, u32 out[4])
{
    BBMapsTranslate(*this, m_dwBlockMap.Maps(), m_dwBlockMap.Entries(), block, out);
}

void BBMgrRbaRemap::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    // Just page 0 of the two table blocks is replaced; their other pages take the normal path
    // through the base class.
    if (page == 0 && (block == m_TableBlock[0] || block == m_TableBlock[1])) {
        dbgprintf("Map Block = %d\n", static_cast<int>(block));
        RbaTablePageData(mode, data);
        return;
    }
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
}

bool BBMgrRbaRemap::BadBlocksReadNotify()
{
    if (BadBlockMgr::BadBlocksReadNotify())
        return true;
    return RbaBuild();
}

bool BBMgrRbaRemap::RbaBuild()
{
    // Both results are cleared first so that a failure from an earlier run does not carry over.
    // The return value tells whether the host answered 0 to a socket failure; a failure answered
    // otherwise shows in m_FailedMask alone.
    m_FailedMask = 0;
    m_FailAccepted = false;
    for (int s = 0; s < kMaxSockets; ++s)
        MapBlocks(s);
    for (int s = 0; s < kMaxSockets; ++s)
        BMPBufferGenerate(s);
    return m_FailAccepted;
}

bool BBMgrRbaRemap::RbaFixedArea(u32 start, const char* file)
{
    m_usRBAStart = start;
    // A start of 1004 on a 1024-block device gives a reserve of 20 blocks; a start at or past the
    // device end gives 0 and is refused.
    m_RBASize = m_dev_blocks > start ? m_dev_blocks - start : 0;
    if (m_RBASize == 0) {
        ErrorRaise(553, __LINE__, file, "RBA area exceeds device size.");
        return false;
    }
    return true;
}

void BBMgrRbaRemap::RbaLayoutLog() const
{
    BBEventLogf("Device Total Blocks=%d, Reserved Area Blocks = %d", static_cast<int>(m_dev_blocks),
                static_cast<int>(m_RBASize));
    BBEventLogf("User Block Start=%d", static_cast<int>(m_UBAStart));
}

bool BBMgrRbaRemap::RbaAreaCheck(const char* file)
{
    const char* why = nullptr;
    // Summed in 64 bits so that a large start and size cannot wrap and pass the device-size test.
    const u64 rbaEnd = static_cast<u64>(m_usRBAStart) + m_RBASize;
    if (m_img_blocks > m_dev_blocks)
        why = "Image blks exceed device blks";
    else if (m_UBAStart >= m_dev_blocks)
        why = "UBA area exceeds device size.";
    else if (rbaEnd > m_dev_blocks)
        why = "RBA area exceeds device size.";
    else if (m_usRBAStart <= m_UBAStart && m_UBAStart <= rbaEnd)
        why = "UBA start block is in RBA area.";
    if (why) {
        ErrorRaise(553, __LINE__, file, why);
        return false;
    }
    return true;
}

void BBMgrRbaRemap::RbaBadMaxSet(u64 tableEntries)
{
    // The limit is lowered before the base Initialize runs, so the base sees the final value: 40
    // allowed bad blocks with a 20-block reserve become 20.
    if (m_blk_bad_max > m_RBASize)
        m_blk_bad_max = m_RBASize;
    // A longer list would run the table past the main area.
    if (m_blk_bad_max > tableEntries)
        m_blk_bad_max = static_cast<u32>(tableEntries);
    BadBlockMgr::Initialize();
}

u8* BBMgrRbaRemap::RbaHostPage(u8 fill, const char* file)
{
    u8* p = static_cast<u8*>(m_ProgApi_p->MemAlloc(m_page_sz_bytes));
    if (!p) {
        BBAllocRefused(*this, m_page_sz_bytes, __LINE__, file);
        return nullptr;
    }
    std::memset(p, fill, m_page_sz_bytes);
    return p;
}

bool BBMgrRbaRemap::RbaBuffersAlloc(u8 fill, const char* file)
{
    if (!m_dwBlockMap.Alloc(m_dev_blocks))
        return false;
    // Pages from an earlier call are kept and not filled again. When an allocation fails, those
    // already made stay in the array for the destructor to free.
    for (u8*& p : m_RbaTablePage_p) {
        if (!p)
            p = RbaHostPage(fill, file);
        if (!p)
            return false;
    }
    return true;
}

void BBMgrRbaRemap::RbaSelect(u32 first, u32 end, int on)
{
    for (u32 b = first; b < end; ++b)
        m_ProgApi_p->SectorSelSet(1, static_cast<int>(b), on);
}

u32 BBMgrRbaRemap::RbaListed(int socket) const
{
    // Bounds the list walks in this class. Entries beyond m_blk_bad_max are ignored there, which
    // is why RbaReserveCheck compares the raw m_NumListed to catch a list that is too long.
    return m_NumListed[socket] < m_blk_bad_max ? m_NumListed[socket] : m_blk_bad_max;
}

// The format has to take two ints; both receive the same displayed socket number. m_FailAccepted
// stays set once one socket's failure is answered with 0.
void BBMgrRbaRemap::RbaSocketFail(int socket, const char* format)
{
    const int n = static_cast<int>(SocketNumChange(static_cast<u32>(socket) + 1));
    BBEventLogf(format, n, n);
    m_FailedMask |= 1u << socket;
    if (m_ProgApi_p->SocketFail(kBadBlockFailOp, static_cast<u8>(1u << socket), 0, 1) == 0)
        m_FailAccepted = true;
}

void BBMgrRbaRemap::RbaReserveCheck(int socket)
{
    if (m_blk_bad_max < m_NumListed[socket])
        RbaSocketFail(socket, "Not enough blocks for reserved %d on DUT%d \n");
}

// Gives each listed block up to pairLast the next good block, walking from top down to low. With
// low 1004, top 1021, pairLast 1003 and bad blocks 5, 9 and 1021, the walk skips 1021, then pairs
// 5 with 1020 and 9 with 1019. From a count of 0 that ends at 1, or at 3 with countReplacements.
void BBMgrRbaRemap::RbaReplace(int socket, u32 pairLast, u32 low, u32 top, u32 count, bool countReplacements)
{
    BB_LIST_ENTRY* list = m_BadList_p[socket];
    const u32 listed = RbaListed(socket);
    // Cleared up front, so blocks left without a replacement when the reserve runs out read as
    // kBBNoBlock and not as a pair from an earlier run.
    for (u32 i = 0; i < listed; ++i)
        list[i].aux = kBBNoBlock;
    // Signed: the walk may step below block 0 on a reserve that starts there.
    s64 candidate = top;
    bool exhausted = false;
    for (u32 i = 0; i < listed; ++i) {
        if (list[i].block > pairLast)
            continue;
        while (candidate >= low && BBIsListed(*this, socket, static_cast<u32>(candidate))) {
            --candidate;
            ++count;
        }
        if (candidate < low) {
            exhausted = true;
            break;
        }
        list[i].aux = static_cast<u32>(candidate);
        dbgprintf("Skt#%d: fill a Replace Block of Invalid Block:: InvalidBlock#%d, RelocatedBlock#%d\n", socket,
                  static_cast<int>(list[i].block), static_cast<int>(candidate));
        --candidate;
        if (countReplacements)
            ++count;
    }
    // Stored even when the reserve ran out. dwReDirectBlkIdx is the next block the walk would try,
    // one below the last one given out.
    RbaBadBlkInfo& info = m_stBadBlkInfo[socket];
    info.dwBadBlkCnt = count;
    info.dwReDirectBlkIdx = static_cast<u32>(candidate);
    if (exhausted)
        RbaSocketFail(socket, "Not enough blocks for reserved %d on DUT%d \n");
}

u32 BBMgrRbaRemap::RbaReplacement(int socket, u32 block) const
{
    const BB_LIST_ENTRY* list = m_BadList_p[socket];
    const u32 listed = RbaListed(socket);
    for (u32 i = 0; i < listed; ++i)
        if (list[i].block == block)
            return list[i].aux;
    // The same value comes back for a block that is not listed and for a listed one that got no
    // replacement.
    return kBBNoBlock;
}

void BBMgrRbaRemap::RbaMapBuild(int socket)
{
    u32* map = m_dwBlockMap[socket];
    if (!map)
        return;
    // Starts with every image block at its own place from m_UBAStart on, then redirects the
    // replaced ones: with m_UBAStart 64, bad block 100 replaced by 1020 sets map[36] to 1020.
    for (u32 i = 0; i < m_dwBlockMap.Entries(); ++i) {
        const u64 d = static_cast<u64>(m_UBAStart) + i;
        map[i] = d < m_dev_blocks ? static_cast<u32>(d) : kBBNoBlock;
    }
    const BB_LIST_ENTRY* list = m_BadList_p[socket];
    const u32 listed = RbaListed(socket);
    for (u32 i = 0; i < listed; ++i) {
        const u32 b = list[i].block;
        // The test against m_UBAStart has to precede the subtraction, which would wrap for a lower
        // block.
        if (list[i].aux == kBBNoBlock || b < m_UBAStart || b - m_UBAStart >= m_dwBlockMap.Entries())
            continue;
        map[b - m_UBAStart] = list[i].aux;
        dbgprintf("Skt#%d: Reserved alloc Blk#%d to Blk#%d\n", socket, static_cast<int>(b),
                  static_cast<int>(list[i].aux));
    }
}

void BBMgrRbaRemap::RbaTableBytes(int socket, u32 pairLast, bool bigEndian, u8* out) const
{
    auto put = [bigEndian](u8* p, u32 v) {
        if (bigEndian)
            BeStore32(p, v);
        else
            LeStore32(p, v);
    };
    const RbaBadBlkInfo& info = m_stBadBlkInfo[socket];
    const u32 listed = RbaListed(socket);
    // The buffer must hold the head and 8 bytes for each listed block. Pairs are packed without
    // gaps, so blocks above pairLast leave zero bytes at the end: three listed with one skipped
    // give two pairs and 8 zeros.
    std::memset(out, 0x00, kRbaTableHeadBytes + 8ull * listed);
    put(out, info.dwSignature);
    put(out + 4, info.dwBadBlkCnt);
    put(out + 8, info.dwReDirectBlkIdx);
    u8* pair = out + kRbaTableHeadBytes;
    const BB_LIST_ENTRY* list = m_BadList_p[socket];
    for (u32 i = 0; i < listed; ++i) {
        if (list[i].block > pairLast)
            continue;
        put(pair, list[i].block);
        put(pair + 4, list[i].aux);
        pair += 8;
    }
}

void BBMgrRbaRemap::RbaTablePageData(DATA_MODE_E& mode, u8* data[4]) const
{
    // Each socket gets its own page because bad blocks differ between devices. The pointers lead
    // to the class's own buffers, not to copies.
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < kMaxSockets; ++s)
        data[s] = m_RbaTablePage_p[s];
}
