/*
 * Keeps bad-block tables of two bits per block, four blocks to a byte, in which code 3 means no
 * entry. The builder copies a page image, swaps it into the order the chunks are coded in, enters
 * the listed blocks, adds each chunk's parity and swaps the page back. The reader does no
 * swapping, so it needs the page in the order used for coding; it checks signature and parity
 * before it merges a chunk into the map.
 */
#include "badblock/LinuxBbt.h"

#include <cstring>

#include "badblock/BadBlockMgr.h"
#include "badblock/Rs10Gf1024.h"
#include "platform/Os.h"

bool LinuxBbtEnter(u8* table, u32 tableBytes, u32 first, u32 block, u32 deviceBlocks,
                   const u8 (&masks)[4])
{
    // Blocks below first are refused before the subtraction, which would otherwise wrap to a huge
    // index.
    if (block >= deviceBlocks || block < first)
        return false;
    const u32 index = block - first;
    if (index / 4 >= tableBytes)
        return false;
    // The AND can only clear bits, so entering a block twice changes nothing more.
    table[index / 4] &= masks[index % 4];
    return true;
}

u64 LinuxBbtCapacity(u32 bytes, LinuxBbtLayout layout)
{
    if (layout == LINUX_BBT_LINEAR)
        return 4ull * bytes;
    // A cut-off last chunk counts only its table bytes, as the bytes behind them hold no entries.
    const u32 rest = bytes % kLinuxBbtChunk;
    return u64(bytes / kLinuxBbtChunk) * kLinuxBbtChunkBlocks +
           4ull * (rest < kLinuxBbtChunkData ? rest : kLinuxBbtChunkData);
}

bool LinuxBbtClearPair(u8* table, u32 bytes, u32 b, LinuxBbtLayout layout)
{
    if (u64(b) >= LinuxBbtCapacity(bytes, layout))
        return false;
    table[LinuxBbtByteOf(b, layout)] &= kLinuxBbtPairMasks[b % 4];
    return true;
}

u32 LinuxBbtCodeOf(const u8* table, u32 bytes, u32 b, LinuxBbtLayout layout)
{
    if (u64(b) >= LinuxBbtCapacity(bytes, layout))
        return 3;
    // Block 6 is the third pair of its byte, so the shift is 4.
    return (table[LinuxBbtByteOf(b, layout)] >> (2 * (b % 4))) & 3u;
}

int LinuxBbtSignature(const u8* sig)
{
    if (std::memcmp(sig, kLinuxBbtMainSig, 4) == 0)
        return 1;
    if (std::memcmp(sig, kLinuxBbtMirrorSig, 4) == 0)
        return 2;
    return 0;
}

int LinuxBbtSignatureAt(const u8* page, u32 pageBytes, u64 offset)
{
    // Testing the offset first keeps the subtraction from wrapping.
    if (offset > pageBytes || pageBytes - offset < 4)
        return 0;
    return LinuxBbtSignature(page + offset);
}

u32 LinuxBbtPagesPerBlock(u32 deviceBlocks, u32 mainBytes)
{
    // Each main byte describes four blocks, so 2048 bytes cover 8192 blocks; 8193 blocks need two
    // pages. The 64-bit sum cannot overflow while rounding up.
    const u64 per = 4ull * mainBytes;
    return per ? static_cast<u32>((deviceBlocks + per - 1) / per) : 0;
}

bool LinuxBbtBuildInterleaved(BadBlockMgr& mgr, int socket, u32 p, bool mirror, const u8* imagePage,
                              u8* out)
{
    const u32 pageBytes = mgr.m_page_sz_bytes;
    const u32 chunks = pageBytes / kLinuxBbtChunk;
    if (chunks == 0 || socket < 0 || socket >= BadBlockMgr::kMaxSockets)
        return false;
    std::memcpy(out, imagePage, pageBytes);
    mgr.BBMgr_SwapEndian(out, pageBytes, nullptr, 0);
    std::memcpy(out + kLinuxBbtSigOffset, mirror ? kLinuxBbtMirrorSig : kLinuxBbtMainSig, 4);
    const u64 pageFirst = u64(p) * 4 * mgr.m_mainarea_sz_bytes;
    const BB_LIST_ENTRY* list = mgr.m_BadList_p[socket];
    // The list holds m_blk_bad_max + 1 entries.
    u32 listed = mgr.m_NumListed[socket];
    if (listed > mgr.m_blk_bad_max + 1)
        listed = mgr.m_blk_bad_max + 1;
    for (u32 j = 0; j < chunks; ++j) {
        u8* chunk = out + kLinuxBbtChunk * j;
        std::memset(chunk, 0xFF, kLinuxBbtChunkData);
        // Only the second chunk carries the version, just behind the bytes that the parity covers;
        // a page with one chunk has none.
        if (j == 1)
            chunk[kLinuxBbtChunkData] = kLinuxBbtVersion;
        const u64 first = pageFirst + u64(kLinuxBbtChunkBlocks) * j;
        // The whole list is offered to each chunk, and LinuxBbtEnter drops the blocks outside its
        // range. Chunks past the device's end, or without a list, stay 0xFF but still get parity.
        if (first < mgr.m_dev_blocks && list)
            for (u32 n = 0; n < listed; ++n)
                LinuxBbtEnter(chunk, kLinuxBbtChunkData, static_cast<u32>(first), list[n].block,
                              mgr.m_dev_blocks, kLinuxBbtPairMasks);
        // The parity must come after the entries, since the reader recomputes it over the finished
        // table bytes.
        Rs10Gf1024::Encode(chunk, kLinuxBbtChunkData, chunk + kLinuxBbtChunkData + kLinuxBbtEccSpare);
    }
    mgr.BBMgr_SwapEndian(out, pageBytes, nullptr, 0);
    return true;
}

u32 LinuxBbtReadInterleaved(const u8* page, u32 pageBytes, u32 mainBytes, u32 deviceBlocks, u32 p,
                            int socket, u8* map)
{
    const u32 chunks = pageBytes / kLinuxBbtChunk;
    const u64 pageFirst = u64(p) * 4 * mainBytes;
    if (chunks == 0 || pageFirst >= deviceBlocks || socket < 0 || socket >= BadBlockMgr::kMaxSockets)
        return 0;
    // The builder signs chunk 0 only; every chunk carries its parity.
    if (LinuxBbtSignature(page + kLinuxBbtSigOffset) == 0) {
        dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n");
        return 0;
    }
    u32 merged = 0;
    for (u32 j = 0; j < chunks; ++j) {
        const u64 first = pageFirst + u64(kLinuxBbtChunkBlocks) * j;
        if (first >= deviceBlocks)
            break;
        const u8* chunk = page + kLinuxBbtChunk * j;
        u8 parity[Rs10Gf1024::kParityBytes];
        Rs10Gf1024::Encode(chunk, kLinuxBbtChunkData, parity);
        // A mismatch ends the page. Chunks merged before it stay in the map, and the return value
        // counts them.
        if (std::memcmp(parity, chunk + kLinuxBbtChunkData + kLinuxBbtEccSpare, sizeof parity) != 0) {
            dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n");
            break;
        }
        for (u32 k = 0; k < kLinuxBbtChunkData; ++k) {
            // 0xFF holds four codes of 3, so there is nothing to merge.
            if (chunk[k] == 0xFF)
                continue;
            for (u32 q = 0; q < 4; ++q) {
                const u64 block = first + 4 * k + q;
                // Each socket owns one bit, so socket 2 adds 0x04 and marks from other sockets
                // survive. The map is never cleared here, and the bound keeps a last chunk that
                // reaches past the device from writing beyond it.
                if (LinuxBbtCode(chunk, 4 * k + q) != 3 && block < deviceBlocks)
                    map[block] = static_cast<u8>(map[block] | (1u << socket));
            }
        }
        ++merged;
    }
    return merged;
}
