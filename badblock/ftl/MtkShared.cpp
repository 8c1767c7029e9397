/*
 * Reads little-endian words out of a raw image with interleaved spare areas, and patches page
 * copies with physical block numbers. Region records and block-list entries go through
 * MtkImageMainLe32 and MtkImageReadMain, which turn main-data offsets into image offsets and end
 * in MtkImageRead; a short host read makes the whole chain return false. The fill functions touch
 * fixed offsets and leave the other bytes as the image had them. MtkSpareForm has to run last,
 * because its codes cover the finished main bytes.
 */
#include "badblock/ftl/MtkShared.h"

#include <cstring>

#include "badblock/MtkEcc2.h"
#include "badblock/MtkSpareLayout.h"
#include "badblock/SkipShared.h"
#include "platform/ByteOrder.h"

bool MtkImageRead(BadBlockMgr& mgr, u64 offset, u8* dst, u32 size)
{
    if (offset + size > 0x100000000ull)
        return false;
    void* out = dst;
    return mgr.m_ProgApi_p->ImageBufGet(static_cast<u32>(offset), &out, size) >= size;
}

bool MtkImageLe32(BadBlockMgr& mgr, u64 offset, u32* value)
{
    u8 b[4];
    if (!MtkImageRead(mgr, offset, b, 4))
        return false;
    // Image bytes 12 34 56 78 become 34 12 78 56 on a 16-bit bus, so the value read is 0x56781234.
    if (mgr.m_dev_word_size == 2) {
        std::swap(b[0], b[1]);
        std::swap(b[2], b[3]);
    }
    *value = LeLoad32(b);
    return true;
}

// With 2048 + 64 byte pages, main offset 5000 lies in the third page, so two spare areas are
// added: 5000 + 128 = 5128. The base has to be the start of a page for this to hold.
u64 MtkMainToImage(const BadBlockMgr& mgr, u64 base, u64 main)
{
    return base + main + (main / mgr.m_mainarea_sz_bytes) * mgr.m_spare_sz_bytes;
}

bool MtkImageReadMain(BadBlockMgr& mgr, u64 base, u64 main, u8* dst, u32 size)
{
    const u32 page = mgr.m_mainarea_sz_bytes;
    // Each pass stops at the end of a main area, so 16 bytes from offset 2040 of a 2048-byte page
    // are read as 8 and 8, with the spare between them skipped.
    while (size > 0) {
        const u32 in = static_cast<u32>(main % page);
        const u32 n = page - in < size ? page - in : size;
        if (!MtkImageRead(mgr, MtkMainToImage(mgr, base, main), dst, n))
            return false;
        main += n;
        dst += n;
        size -= n;
    }
    return true;
}

bool MtkImageMainLe32(BadBlockMgr& mgr, u64 base, u64 main, u32* value)
{
    u8 b[4];
    if (!MtkImageReadMain(mgr, base, main, b, 4))
        return false;
    if (mgr.m_dev_word_size == 2) {
        std::swap(b[0], b[1]);
        std::swap(b[2], b[3]);
    }
    *value = LeLoad32(b);
    return true;
}

u32 MtkNthGood(const BadBlockMgr& mgr, int socket, u64 n) { return BBGoodFromBottom(mgr, socket, n, 0); }

void MtkBootHeaderFill(u8* main, const u32 phys[6], const u8* exHeader)
{
    u32 x = 0;
    if (exHeader)
        for (u32 w = 0; w < 32; ++w)
            x ^= LeLoad32(exHeader + 4 * w);
    // Block numbers are cut to 16 bits, so kMtkNoBlock is stored as 0xFFFF. The word at 24 is
    // combined with its old value, so filling the same page twice with one extended header would
    // cancel the change.
    for (u32 r = 0; r < 8; ++r) {
        u8* rec = main + 64 * r;
        for (u32 j = 0; j < 6; ++j)
            LeStore16(rec + 50 + 2 * j, static_cast<u16>(phys[j]));
        if (exHeader)
            LeStore32(rec + 24, LeLoad32(rec + 24) ^ x);
    }
}

void MtkListHeaderFill(u8* main) { std::memcpy(main, "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31); }

void MtkSpaceFill(u8* main, u32 count, const MtkSpaceEntry entries[kMtkSpaceEntries], const u8 insert[16])
{
    LeStore32(main + 4, count);
    u8* p = main + 8;
    for (u32 m = 0; m < kMtkSpaceEntries; ++m) {
        if (m == 10) {
            std::memcpy(p, insert, 16);
            p += 16;
        }
        const MtkSpaceEntry& e = entries[m];
        LeStore32(p, e.used ? e.first : 0);
        LeStore32(p + 4, e.used ? e.last : 0);
        LeStore32(p + 8, e.used ? e.end : 0);
        p += 12;
    }
    std::memset(main + 192, 0, 268 - 192);
    // The sum comes last because it covers the count, the entries, the inserted bytes and the
    // cleared tail, and also bytes 0..3, which keep their image value.
    u32 sum = 0;
    for (u32 w = 0; w < 67; ++w)
        sum += LeLoad32(main + 4 * w);
    LeStore32(main + 268, sum);
}

void MtkListFill(u8* main, const MtkListEntry entries[kMtkListEntries], u32 count)
{
    for (u32 k = 0; k < kMtkListEntries; ++k) {
        u8* e = main + 8 + 8 * k;
        if (entries[k].writeBlock)
            LeStore32(e, entries[k].block);
        if (entries[k].tag)
            std::memcpy(e + 4, entries[k].tag, 4);
    }
    LeStore32(main + 88, count);
}

void MtkBlockTableFill(u8* main, const u32* phys, u32 n)
{
    for (u32 j = 0; j < n; ++j)
        LeStore32(main + 4 * j, phys[j]);
}

void MtkPatternFill(u8* main, u32 value)
{
    LeStore32(main + 64, value);
    LeStore32(main + 320, value);
}

void MtkMappingTablePatch(u8* main, u32 mainBytes, u32 page, u32 tableSize, const MtkRemapRecord* records,
                          u32 count, u32 region)
{
    const u64 lo = static_cast<u64>(page) * mainBytes, hi = lo + mainBytes;
    auto put = [&](u64 at, u16 v) {
        if (at >= lo && at + 2 <= hi && at + 2 <= tableSize)
            LeStore16(main + (at - lo), v);
    };
    // On page 1 of a 4096-byte table with 2048-byte pages, j = 1030 gives table offset 2060, page
    // byte 12; group 2 gives 4084, page byte 2036. Records of one group share that second slot, so
    // the last one in the array decides it.
    for (u32 i = 0; i < count; ++i) {
        const MtkRemapRecord& r = records[i];
        if (r.region != region)
            continue;
        put(2ull * r.j, r.q);
        put(static_cast<u64>(tableSize) - 16 + 2ull * r.group, r.q1);
    }
}

bool MtkRegionRecordRead(BadBlockMgr& mgr, u32 block, MtkRegionRecord* rec)
{
    const u64 base = static_cast<u64>(block) * mgr.m_PagesPerBlock * mgr.m_page_sz_bytes;
    u32 w[8];
    // All eight words are read before rec is written, so a failed read leaves it unchanged. The
    // fifth word, w[4], is not passed on.
    for (u32 i = 0; i < 8; ++i)
        if (!MtkImageMainLe32(mgr, base, 4ull * i, &w[i]))
            return false;
    rec->w0 = w[0];
    rec->GroupNum = w[1];
    rec->PhysicalBlkNum = w[2];
    rec->DataBlknum = w[3];
    rec->RvdBlkStartAddr = w[5];
    rec->RvdBlkStartLogAddr = w[6];
    rec->mapping_table_size = w[7];
    return true;
}

bool MtkRegionListEntry(BadBlockMgr& mgr, u32 block, u32 k, u32* entry)
{
    const u64 base = static_cast<u64>(block) * mgr.m_PagesPerBlock * mgr.m_page_sz_bytes;
    // The list may run on into later pages: with 2048 + 64 byte pages entry 500 is at main offset
    // 2048, image offset 2112 from the block start.
    return MtkImageMainLe32(mgr, base, kMtkRegionRecordBytes + 4ull * k, entry);
}

void MtkSpareForm(const u8* main, u8* spare, u32 mainBytes, u32 spareBytes, u32 eccVersion, bool fs,
                  bool writeValue, u32 value, u32 sectors)
{
    if (eccVersion != 2) {
        u8 keep[4];
        const u32 at = mainBytes == 2048 ? 4 : 12;
        std::memcpy(keep, spare + at, 4);
        SetSpareAreaValues(main, spare, fs, value, mainBytes, spareBytes);
        // SetSpareAreaValues is handed the value in either case, so the four bytes saved
        // beforehand are put back when the caller wants the image's own bytes kept.
        if (fs && !writeValue)
            std::memcpy(spare + at, keep, 4);
        return;
    }
    if (sectors == 0)
        sectors = mainBytes == 2048 ? 4 : 1;
    for (u32 j = 0; j < sectors; ++j) {
        u8* s = spare + 16 * j;
        make_ecc_256_ECC2(main + 512 * j, s + 8);
        make_ecc_256_ECC2(main + 512 * j + 256, s + 11);
        if (fs)
            make_ecc_8_ECC2(s, s + 14);
    }
}
