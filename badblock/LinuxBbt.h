// The Linux-style bad-block table: two bits per device block, block b of the table's
// range in table byte b / 4 at bits 2 (b mod 4) and 2 (b mod 4) + 1; 11 = good. The
// signature tells the main copy ("Bbt0") from the mirror ("1tbB"). Shared by every
// table scheme: the entry helpers, and the 528-byte interleaved page builder and reader.
#pragma once

#include "platform/Types.h"

class BadBlockMgr;

constexpr u8 kLinuxBbtMainSig[4] = {0x42, 0x62, 0x74, 0x30};   // "Bbt0"
constexpr u8 kLinuxBbtMirrorSig[4] = {0x31, 0x74, 0x62, 0x42}; // "1tbB"
constexpr u8 kLinuxBbtVersion = 0x01;
// AND masks entering block b mod 4 = 0..3 as bad: both bits cleared (00), or the low bit
// only (10).
constexpr u8 kLinuxBbtPairMasks[4] = {0xFC, 0xF3, 0xCF, 0x3F};
constexpr u8 kLinuxBbtOneBitMasks[4] = {0xFE, 0xFB, 0xEF, 0xBF};

// The two-bit code of entry `index` (0..3, 3 = good).
inline u32 LinuxBbtCode(const u8* table, u32 index)
{
    return (table[index / 4] >> (2 * (index % 4))) & 3u;
}

// Which two-bit codes mean a bad block.
enum LinuxBbtRule {
    LINUX_BBT_ONLY_00_BAD, // 01, 10 and 11 are good
    LINUX_BBT_NOT_11_BAD   // every code but 11 is bad
};
inline bool LinuxBbtIsBad(u32 code, LinuxBbtRule rule)
{
    return rule == LINUX_BBT_ONLY_00_BAD ? code == 0 : code != 3;
}

// Where entry b lies: linear (byte b / 4), or interleaved in 528-byte chunks of 512
// table bytes (byte b / 4 + 16 (b div 2048)).
enum LinuxBbtLayout { LINUX_BBT_LINEAR, LINUX_BBT_528 };
inline u64 LinuxBbtByteOf(u32 b, LinuxBbtLayout layout)
{
    return u64(b / 4) + (layout == LINUX_BBT_528 ? 16ull * (b / 2048) : 0);
}
// Entries a table of `bytes` bytes holds in the layout.
u64 LinuxBbtCapacity(u32 bytes, LinuxBbtLayout layout);
// Clears entry b's pair (00 = bad); refused (false, nothing written) past the table.
bool LinuxBbtClearPair(u8* table, u32 bytes, u32 b, LinuxBbtLayout layout);
// Entry b's code; 3 (good) past the table.
u32 LinuxBbtCodeOf(const u8* table, u32 bytes, u32 b, LinuxBbtLayout layout);

// Enters device block `block` as bad in a table of `tableBytes` bytes whose entry 0 is
// device block `first`, with one of the mask sets above. Refused (false, nothing
// written) for a block at or past `deviceBlocks`, below `first`, or whose byte lies past
// the table.
bool LinuxBbtEnter(u8* table, u32 tableBytes, u32 first, u32 block, u32 deviceBlocks,
                   const u8 (&masks)[4]);

// 1 for "Bbt0", 2 for "1tbB", 0 for anything else at sig[0..3].
int LinuxBbtSignature(const u8* sig);
// The same for the four bytes at `offset` of a page of `pageBytes` bytes (an offset a
// scheme takes from a job option): 0 when they do not lie inside the page.
int LinuxBbtSignatureAt(const u8* page, u32 pageBytes, u64 offset);

// Table pages per table block: device blocks / (4 x main bytes), rounded up.
u32 LinuxBbtPagesPerBlock(u32 deviceBlocks, u32 mainBytes);

// ---- 528-byte interleaved layout ------------------------------------------------------------
// The page holds page bytes / 528 chunks of 512 data bytes and 16 spare bytes; chunk j of
// table page p carries the entries of the 2048 blocks from p x 4 x main bytes + 2048 j.
// The signature lies at 514..517 (chunk 0, spare 2..5), the version byte at 1040 (chunk
// 1, spare 0), the ten GF(2^10) Reed-Solomon parity bytes of each chunk's data at its
// spare bytes 6..15.
constexpr u32 kLinuxBbtChunk = 528;
constexpr u32 kLinuxBbtChunkData = 512;
constexpr u32 kLinuxBbtChunkBlocks = 4 * kLinuxBbtChunkData;
constexpr u32 kLinuxBbtSigOffset = 514;
constexpr u32 kLinuxBbtVersionOffset = 1040;
constexpr u32 kLinuxBbtEccSpare = 6;

// Builds table page p of socket index `socket` into out (page bytes of `mgr`): the image
// page (as handed to the NAND algorithm) with the table written over it, entries from
// the socket's bad-block list. On a 16-bit bus the page is brought into device byte
// order for the build and back after it. False (out untouched) when the page holds no
// chunk.
bool LinuxBbtBuildInterleaved(BadBlockMgr& mgr, int socket, u32 p, bool mirror, const u8* imagePage,
                              u8* out);

// Merges table page p of a socket (page bytes in device byte order) into the per-block
// socket map (device-block count bytes, bit `socket`): the signature of chunk 0 must be
// either copy's, then each chunk whose first block lies below the device's block count
// must carry its parity; entries other than 11 mark blocks bad. Stops at the first chunk
// that fails (the debug channel says why); returns the number of chunks merged.
u32 LinuxBbtReadInterleaved(const u8* page, u32 pageBytes, u32 mainBytes, u32 deviceBlocks, u32 p,
                            int socket, u8* map);
