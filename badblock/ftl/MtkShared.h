// Pieces the MediaTek file-system schemes share: image reads in the image's byte order,
// the n-th good block placement, the pages that hand the boot code its physical blocks
// (boot header, the FOTA list-header, space and list pages, block tables, FS pattern and
// mapping-table pages), the FS region records of an FMD 5.0 image and the spare forms.
//
// Page builders work on the main area of a page copy in image byte order; the caller
// adds the spare form afterwards.
#pragma once

#include "badblock/BadBlockMgr.h"

constexpr u32 kMtkNoBlock = 0xFFFFFFFFu;

// ---- image reads --------------------------------------------------------------------------
// `size` image bytes from `offset`; false when the offset or its end lies past 32 bits or
// the host delivers fewer bytes.
bool MtkImageRead(BadBlockMgr& mgr, u64 offset, u8* dst, u32 size);
// A little-endian u32 at image offset `offset`; on a 16-bit bus the bytes of each pair are
// exchanged first.
bool MtkImageLe32(BadBlockMgr& mgr, u64 offset, u32* value);
// The image offset of main-data offset `main` counted from image offset `base`: the spare
// bytes of every page before it are added.
u64 MtkMainToImage(const BadBlockMgr& mgr, u64 base, u64 main);
// `size` main-data bytes from main-data offset `main` of the image from `base`, stepping
// over the spare areas.
bool MtkImageReadMain(BadBlockMgr& mgr, u64 base, u64 main, u8* dst, u32 size);
// The LE u32 at main-data offset `main` from `base` (pair-swapped first on 16-bit buses).
bool MtkImageMainLe32(BadBlockMgr& mgr, u64 base, u64 main, u32* value);

// ---- placement ----------------------------------------------------------------------------
// The n-th good block (n = 0 the first) of the socket counted from physical block 0;
// kMtkNoBlock past the device.
u32 MtkNthGood(const BadBlockMgr& mgr, int socket, u64 n);

// ---- pages --------------------------------------------------------------------------------
// Boot header: in each of the eight 64-byte records bytes 50..61 = the six u16 phys[0..5];
// with `exHeader` (128 bytes) the u32 at bytes 24..27 XOR its 32 u32 words.
void MtkBootHeaderFill(u8* main, const u32 phys[6], const u8* exHeader);
// "MTK_FOTA_SUPER_BLOCK_HEADER_V01" over bytes 0..30.
void MtkListHeaderFill(u8* main);

// One 12-byte space-page entry: the partition's first and last physical block and the
// end of its reserved blocks; `used` false gives 12 zero bytes.
struct MtkSpaceEntry {
    bool used;
    u32 first, last, end;
};
constexpr u32 kMtkSpaceEntries = 14;
// Space page: count at 4, the entries from 8 with `insert` (16 bytes) before the 11th,
// bytes 192..267 zero and at 268 the sum mod 2^32 of the 67 u32 at 0..267.
void MtkSpaceFill(u8* main, u32 count, const MtkSpaceEntry entries[kMtkSpaceEntries], const u8 insert[16]);

// One 8-byte list-page entry: the u32 when `writeBlock`, the 4-byte tag when not null.
struct MtkListEntry {
    bool writeBlock;
    u32 block;
    const char* tag;
};
constexpr u32 kMtkListEntries = 10;
// List page: entries at 8 + 8k, count at 88.
void MtkListFill(u8* main, const MtkListEntry entries[kMtkListEntries], u32 count);
// Block table: u32 phys[0 .. n - 1] from byte 0.
void MtkBlockTableFill(u8* main, const u32* phys, u32 n);
// FS pattern page: `value` at bytes 64 and 320.
void MtkPatternFill(u8* main, u32 value);

// An FMD 5.0 replacement record: data block j of region `region` (of group `group`) took
// reserve slot q.
struct MtkRemapRecord {
    u8 region;
    u16 j;
    u8 group;
    u16 q;
    u16 q1; // q + 1
};
static_assert(sizeof(MtkRemapRecord) == 10, "a replacement record is 10 bytes");
// Page `page` (main bytes a page) of a mapping table of `tableSize` bytes: for each record
// of `region`, q as u16 at table offset 2j and q + 1 at tableSize - 16 + 2 x group, where
// those bytes lie in this page.
void MtkMappingTablePatch(u8* main, u32 mainBytes, u32 page, u32 tableSize, const MtkRemapRecord* records,
                          u32 count, u32 region);

// ---- FMD 5.0 region records ---------------------------------------------------------------
constexpr u32 kMtkRegionRecordBytes = 48;
struct MtkRegionRecord {
    u32 w0;               // mapping-table block, counted from the region's first block
    u32 GroupNum;
    u32 PhysicalBlkNum;   // entries of the block list
    u32 DataBlknum;
    u32 RvdBlkStartAddr;  // first list entry of the reserve
    u32 RvdBlkStartLogAddr;
    u32 mapping_table_size;
};
// The record at the start of image block `block`.
bool MtkRegionRecordRead(BadBlockMgr& mgr, u32 block, MtkRegionRecord* rec);
// Block-list entry k of the region at image block `block`: (physical block << 8) | group.
bool MtkRegionListEntry(BadBlockMgr& mgr, u32 block, u32 k, u32* entry);

// ---- spare forms --------------------------------------------------------------------------
// The spare form of a page built by a MediaTek file-system scheme. eccVersion 2: per
// sector (four on a 2048-byte page, else one) at spare 16j + 8 make_ecc_256_ECC2 of its
// bytes 0..255 and of 256..511, in the FS form also make_ecc_8_ECC2 of spare 16j..16j+7
// at 16j + 14. Other versions: SetSpareAreaValues; the FS form writes `value` only with
// `writeValue`. `sectors`, when nonzero, sets the number of second-version sectors.
void MtkSpareForm(const u8* main, u8* spare, u32 mainBytes, u32 spareBytes, u32 eccVersion, bool fs,
                  bool writeValue, u32 value, u32 sectors = 0);
