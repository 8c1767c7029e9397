/*
 * Maps the logical blocks of a NAND image to good physical blocks, separately for each socket, and
 * patches the image pages that carry physical block numbers. Initialize reads and checks the
 * options, allocates the buffers and chooses which blocks get programmed. BadBlocksReadNotify then
 * fills m_dwBlockMap through PlaceSocket and its code and FS placers. BlockNumTranslate and
 * PageDataGet read those maps, so they depend on placement having run for the devices in the
 * sockets. Page edits go through one buffer per socket, between Load and Finish.
 */
#include "badblock/ftl/MtkRzpFrame.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "badblock/SkipShared.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {

// A region is 256 physical blocks with 244 logical positions, and the bias is the difference, 256
// - 244 = 12. Bad count plus bias is therefore the number of blocks in a region without a
// position: 3 bad blocks give 15.
constexpr u32 kRegionBlocks = 256;
constexpr u32 kRegionPositions = 244;
constexpr u32 kPatternBias = 12;
constexpr u32 kExHeaderBytes = 128;

const char kFsTooMany[] = "Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n";
const char kFsStart[] = "FS Image start after %d, on DUT%d, currently %d \n";
const char kFormat3[] = "Format 3 does not use FMD4x \n";
const char kNoRemap[] = "Found too many bad blocks on DUT%d, Can not allocate FS remap block \n";

} // namespace

MtkRzpFrame::MtkRzpFrame(BB_SCHEME_CTOR_PARAMS, const char* file, bool v306)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS), m_File(file), m_V306(v306)
{
}

// HostFree skips null pointers, so this also serves an Initialize that returned before it had
// allocated every buffer.
MtkRzpFrame::~MtkRzpFrame()
{
    BBMapsFree(*this, m_dwBlockMap);
    BBMapsFree(*this, m_FileIndex);
    for (int s = 0; s < kMaxSockets; ++s) {
        HostFree(m_PageBuf[s]);
        HostFree(m_ExHeaderData[s]);
        HostFree(m_BadBlksInRegion[s]);
        HostFree(m_dwReMapIndex[s]);
    }
    HostFree(m_pattern_data);
    HostFree(m_Regions);
}

// Keeps a buffer that already exists, without checking its size or refilling it. Callers whose
// size may have changed must call HostFree first, as Initialize does for the remap and bad-count
// arrays.
template <class T>
bool MtkRzpFrame::HostAlloc(T*& p, u64 bytes, u8 fill, u16 line)
{
    if (p)
        return true;
    // MemAlloc takes a 32-bit size, so a larger request would be cut down by the cast. Such sizes,
    // and zero, are refused in the same way as a failed allocation.
    void* mem = bytes && bytes <= 0xFFFFFFFFull ? m_ProgApi_p->MemAlloc(static_cast<u32>(bytes)) : nullptr;
    if (!mem) {
        BBAllocRefused(*this, bytes, line, m_File);
        return false;
    }
    std::memset(mem, fill, static_cast<size_t>(bytes));
    p = static_cast<T*>(mem);
    return true;
}

// Clears the pointer as well, so that a second call does nothing and the next HostAlloc really
// allocates.
template <class T>
void MtkRzpFrame::HostFree(T*& p)
{
    if (p)
        m_ProgApi_p->MemFree(p);
    p = nullptr;
}

bool MtkRzpFrame::Opt(const char* name, u32* value, u16 line) { return SFValueGetPrivate(name, value, line, m_File); }

// Builds the option key from the partition index: i = 3 with "Max Blks" looks up "MTK Partition 3
// Max Blks".
bool MtkRzpFrame::PartOpt(u32 i, const char* field, u32* value, u16 line)
{
    char name[64];
    std::snprintf(name, sizeof name, "MTK Partition %u %s", static_cast<unsigned>(i), field);
    return Opt(name, value, line);
}

// Raises error 553 and returns false in every case, so a bool method can return the call directly;
// void methods cast the result away. Text beyond 159 characters is cut off.
bool MtkRzpFrame::Refuse(u16 line, const char* format, ...)
{
    char msg[160];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(msg, sizeof msg, format, ap);
    va_end(ap);
    ErrorRaise(553, line, m_File, msg);
    return false;
}

// Block numbers at or past the device end are ignored, which lets callers pass sums they have not
// range-checked.
void MtkRzpFrame::Select(u32 block, int on)
{
    if (block < m_dev_blocks)
        m_ProgApi_p->SectorSelSet(1, static_cast<int>(block), on);
}

// Clears the half-open range from .. to. An empty or reversed range does nothing, and the 64-bit
// bounds keep sums of block numbers from wrapping before the device limit applies.
void MtkRzpFrame::Deselect(u64 from, u64 to)
{
    for (u64 b = from; b < to && b < m_dev_blocks; ++b)
        m_ProgApi_p->SectorSelSet(1, static_cast<int>(b), 0);
}

// ---- Initialize -------------------------------------------------------------------------------

void MtkRzpFrame::Initialize()
{
    // A refused option or allocation returns at once. SectorSelCommit at the end is then not
    // reached, so the selection changes made up to that point stay uncommitted.
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes < 512 || m_spare_sz_bytes < 16 || (m_mainarea_sz_bytes == 2048 && m_spare_sz_bytes < 64)) {
        Refuse(__LINE__, "Page Size is not supported");
        return;
    }
    if (!Opt("FMD Version", &m_FMDVersion, __LINE__) || !Opt("ECC Version", &m_ECCVersion, __LINE__) ||
        !Opt("Feature set", &m_Feature, __LINE__) || !Opt("Map Table Offset", &m_MapTableOffset, __LINE__))
        return;
    const u32 mode = Mode();
    m_FsPresent = 0;
    // Without an FS the FS start is the device end, so PageDataGet treats the whole device as code
    // and the gap after the last code partition reaches to the end.
    m_FS_Start_L = m_dev_blocks;
    m_region_num = 0;
    m_logical_blk_num = 0;
    if (mode == 1) {
        u32 v = 0;
        if (!Opt("Ex-Header Block", &v, __LINE__) || !Opt("Ex-Header Addr", &m_ex_addr, __LINE__))
            return;
        // The option packs two block numbers, the first in the low half: 0x00050004 gives blocks 4
        // and 5.
        m_ex_header0 = static_cast<u16>(v);
        m_ex_header1 = static_cast<u16>(v >> 16);
        // The 128 header bytes must end within the main data of one block. The sum is formed in 64
        // bits so that a large address cannot wrap past the test.
        if (static_cast<u64>(m_ex_addr) + kExHeaderBytes > static_cast<u64>(m_mainarea_sz_bytes) * m_PagesPerBlock)
            return static_cast<void>(Refuse(__LINE__, "Ex-Header Addr lies past its block."));
    } else {
        u32 v = 0;
        if (!Opt("FielSystem Start Block", &v, __LINE__))
            return;
        if (v != kMtkNoBlock) {
            m_FsPresent = 1;
            m_FS_Start_L = v;
            if (v > m_dev_blocks)
                return static_cast<void>(Refuse(__LINE__, "FielSystem Start Block exceeds device size."));
        }
        // The first word of the map table is the number of logical FS blocks; the table entries
        // follow it.
        if (m_FsPresent) {
            if (!MtkImageLe32(*this, m_MapTableOffset, &m_logical_blk_num))
                return static_cast<void>(Refuse(__LINE__, "Map Table Offset lies past the image."));
            if (m_logical_blk_num > m_dev_blocks)
                return static_cast<void>(Refuse(__LINE__, "Map Table Offset: logical block count exceeds device size."));
            if (!Opt("FielSystem Start Physical Block", &m_FS_Start_P, __LINE__) ||
                !Opt("FileSystem Physical number of Blocks", &m_FsPhysBlocks, __LINE__))
                return;
            // The start is tested first, because the subtraction would underflow for a start
            // beyond the device. FMD 5.0 skips this test and takes its regions from the records
            // that RegionScan checks.
            if (!Fmd5() && (m_FS_Start_P > m_dev_blocks || m_FsPhysBlocks > m_dev_blocks - m_FS_Start_P))
                return static_cast<void>(Refuse(__LINE__, "FileSystem Physical number of Blocks exceeds device size."));
            // Only whole regions count: 1000 physical blocks give 3 regions, and the last 232
            // blocks belong to none.
            m_region_num = static_cast<u16>(m_FsPhysBlocks / kRegionBlocks);
        }
    }
    if (!Opt("Max Partitions", &m_MaxPartitions, __LINE__))
        return;
    if (m_MaxPartitions == 0)
        return static_cast<void>(Refuse(__LINE__, "Image Error: Number of Partitions set to 0."));
    // The partition arrays are indexed up to this count, so it must not exceed kParts.
    if (m_MaxPartitions > kParts)
        return static_cast<void>(Refuse(__LINE__, "Max Partitions above 16."));
    m_num_code_partitions = m_MaxPartitions;
    bool fsFound = false;
    for (u32 i = 0; i < m_MaxPartitions; ++i) {
        if (!PartOpt(i, "Start", &m_dwPartitionStartBlock[i], __LINE__) ||
            !PartOpt(i, "Size", &m_dwPartitionSize[i], __LINE__) ||
            !PartOpt(i, "Attribute", &m_dwPartitionAttr[i], __LINE__) ||
            !PartOpt(i, "Max Blks", &m_dwPartitionMaxblocks[i], __LINE__))
            return;
        // kMtkNoBlock marks a partition that is not present. It passes here, and later loops have
        // to test for it before using the start.
        if (m_dwPartitionStartBlock[i] != kMtkNoBlock && m_dwPartitionStartBlock[i] > m_dev_blocks)
            return static_cast<void>(Refuse(__LINE__, "Partition Address exceeds device size."));
        // In mode 1 the first partition with ATTR_FS splits the list. It and all partitions after
        // it become FS disks whatever their own attributes: with 6 partitions and the first FS at
        // index 4 there are 4 code partitions and 2 disks.
        if (mode == 1 && !fsFound && (m_dwPartitionAttr[i] & ATTR_FS)) {
            fsFound = true;
            m_num_code_partitions = i;
            m_FsPresent = 1;
        }
    }
    m_FirstPartStart = m_dwPartitionStartBlock[0];
    m_num_fs_partitions = m_MaxPartitions - m_num_code_partitions;
    if (mode == 1 && m_FsPresent) {
        const u32 fsStart = m_dwPartitionStartBlock[m_num_code_partitions];
        m_FS_Start_L = fsStart == kMtkNoBlock ? m_dev_blocks : fsStart;
    }

    // m_FileIndex exists for FMD 5.0 only. It records which block-table entry each code block
    // took, which PlaceCode5 needs to find where a later partition begins.
    if (!BBMapsAlloc(*this, m_dwBlockMap, m_dev_blocks) || (Fmd5() && !BBMapsAlloc(*this, m_FileIndex, m_dev_blocks)))
        return;
    for (int s = 0; s < kMaxSockets; ++s)
        if (!HostAlloc(m_PageBuf[s], m_page_sz_bytes, 0xFF, __LINE__))
            return;
    if (m_FsPresent || Fmd5()) {
        if (!MtkImageLe32(*this, m_MapTableOffset, &m_MapTableWord))
            return static_cast<void>(Refuse(__LINE__, "Map Table Offset lies past the image."));
    }
    if (!Fmd5() && m_FsPresent) {
        // The pattern page is the image page directly before the map table, so an offset below one
        // page would underflow the subtraction that finds it.
        if (m_MapTableOffset < m_page_sz_bytes)
            return static_cast<void>(Refuse(__LINE__, "Map Table Offset below one page."));
        if (!HostAlloc(m_pattern_data, m_page_sz_bytes, 0xFF, __LINE__))
            return;
        if (!MtkImageRead(*this, m_MapTableOffset - m_page_sz_bytes, m_pattern_data, m_page_sz_bytes))
            return static_cast<void>(Refuse(__LINE__, "Map Table Offset lies past the image."));
    }

    Deselect(0, m_FirstPartStart);
    if (m_FsPresent) {
        if (Fmd5()) {
            if (!RegionScan(true))
                return;
            // Room for m_blk_bad_max remap records of 10 bytes plus one spare. The old buffer is
            // freed first because HostAlloc would keep it even if the limit had grown.
            // NewDevicesNotify clears the same number of bytes, so the two sizes must agree.
            for (int s = 0; s < kMaxSockets; ++s) {
                HostFree(m_dwReMapIndex[s]);
                if (!HostAlloc(m_dwReMapIndex[s], 10ull * m_blk_bad_max + 10, 0xFF, __LINE__))
                    return;
            }
        } else {
            // One pattern block per region follows the logical FS blocks. With FS start 100, 500
            // logical blocks and 3 regions, blocks 600 to 602 are selected and everything from 603
            // on is deselected. PlaceFs4 maps exactly these numbers.
            const u64 first = static_cast<u64>(m_FS_Start_L) + m_logical_blk_num;
            for (u64 k = 0; k < m_region_num; ++k)
                Select(static_cast<u32>(first + k > 0xFFFFFFFFull ? kMtkNoBlock : first + k), 1);
            Deselect(first + m_region_num, m_dev_blocks);
            for (int s = 0; s < kMaxSockets; ++s) {
                HostFree(m_BadBlksInRegion[s]);
                if (!HostAlloc(m_BadBlksInRegion[s], 4ull * m_region_num + 4, 0, __LINE__))
                    return;
            }
        }
    }
    // Each code partition keeps its first block selected, and the gap from its end to the next
    // present code partition is deselected. For the last one the gap runs to the FS start.
    for (u32 p = 0; p < m_num_code_partitions; ++p) {
        if (m_dwPartitionStartBlock[p] == kMtkNoBlock)
            continue;
        Select(m_dwPartitionStartBlock[p], 1);
        u64 next = m_FS_Start_L;
        for (u32 q = p + 1; q < m_num_code_partitions; ++q) {
            if (m_dwPartitionStartBlock[q] != kMtkNoBlock) {
                next = m_dwPartitionStartBlock[q];
                break;
            }
        }
        Deselect(PartEnd(p), next);
    }
    if (mode == 1) {
        for (int s = 0; s < kMaxSockets; ++s)
            if (!HostAlloc(m_ExHeaderData[s], kExHeaderBytes, 0, __LINE__))
                return;
        // The base counts main and spare bytes of whole pages, whereas m_ex_addr counts main bytes
        // only, hence the separate arguments.
        const u64 base = static_cast<u64>(m_ex_header0) * m_PagesPerBlock * m_page_sz_bytes;
        if (!MtkImageReadMain(*this, base, m_ex_addr, m_ExHeaderData[0], kExHeaderBytes))
            return static_cast<void>(Refuse(__LINE__, "Ex-Header Block lies past the image."));
        // The loop below leaves out the last code partition, since it checks which images may
        // stand before it. With no code partitions the loop does not run, and last stays 0 instead
        // of wrapping.
        const u32 last = m_num_code_partitions ? m_num_code_partitions - 1 : 0;
        for (u32 k = 0; k + 1 < m_num_code_partitions; ++k) {
            const u32 attr = m_dwPartitionAttr[k];
            if (m_V306 && (attr & ATTR_BIMAGE))
                return static_cast<void>(Refuse(__LINE__, "B-Image is not the last code image"));
            // A U-Image ahead of the last code partition is accepted only with m_V306 and a
            // B-Image in last place. Despite its name, m_BImageIndex then holds the index of that
            // U-Image partition, not of the B-Image.
            if (attr & ATTR_UIMAGE) {
                if (m_V306 && (m_dwPartitionAttr[last] & ATTR_BIMAGE))
                    m_BImageIndex = static_cast<s32>(k);
                else
                    return static_cast<void>(Refuse(__LINE__, "U-Image is not the last code image"));
            }
        }
    }
    m_ProgApi_p->SectorSelCommit();
}

// In mode 1 each FS partition is a disk of its own; in other modes the whole FS area is one disk.
u32 MtkRzpFrame::DiskCount() const
{
    if (!m_FsPresent)
        return 0;
    return Mode() == 1 ? m_num_fs_partitions : 1;
}

// Gives disk d as the half-open range of logical blocks first .. end, cut at the device end.
// Returns false for a partition that is not present. d must be below DiskCount, as the index is
// not checked here. Outside mode 1 the length is the word at the map table offset.
bool MtkRzpFrame::DiskOf(u32 d, u32* first, u64* end) const
{
    if (Mode() == 1) {
        const u32 p = m_num_code_partitions + d;
        if (m_dwPartitionStartBlock[p] == kMtkNoBlock)
            return false;
        *first = m_dwPartitionStartBlock[p];
        *end = PartEnd(p);
    } else {
        *first = m_FS_Start_L;
        *end = static_cast<u64>(m_FS_Start_L) + m_MapTableWord;
    }
    if (*end > m_dev_blocks)
        *end = m_dev_blocks;
    return true;
}

// Walks the FS disks region by region: counts and checks the regions (first pass), then
// keeps them and selects their mapping-table blocks.
bool MtkRzpFrame::RegionScan(bool select)
{
    const u64 blockMain = static_cast<u64>(m_mainarea_sz_bytes) * m_PagesPerBlock;
    // Two passes are needed because the number of regions, which sizes m_Regions, is known only
    // after the first. The second pass reads the same records again and relies on the first one's
    // checks.
    for (int pass = 0; pass < 2; ++pass) {
        u32 count = 0;
        for (u32 d = 0; d < DiskCount(); ++d) {
            u32 first = 0;
            u64 end = 0;
            if (!DiskOf(d, &first, &end))
                continue;
            u64 at = first;
            while (at < end) {
                // Regions are numbered through all disks without restarting, and the same number
                // later indexes m_Regions and goes into the remap records.
                const u32 r = count;
                MtkRegionRecord rec;
                if (!MtkRegionRecordRead(*this, static_cast<u32>(at), &rec))
                    return Refuse(__LINE__, "FS region %u: record lies past the image.", r);
                if (pass == 0) {
                    // PlaceFs5 divides by GroupNum.
                    if (rec.GroupNum == 0)
                        return Refuse(__LINE__, "FS region %u: GroupNum is 0.", r);
                    // The block list follows the record within the same block at 4 bytes per
                    // entry, which limits its length.
                    if (rec.PhysicalBlkNum > (blockMain - kMtkRegionRecordBytes) / 4)
                        return Refuse(__LINE__, "FS region %u: PhysicalBlkNum exceeds its block.", r);
                    if (rec.DataBlknum > rec.PhysicalBlkNum || rec.RvdBlkStartAddr > rec.PhysicalBlkNum)
                        return Refuse(__LINE__, "FS region %u: DataBlknum or RvdBlkStartAddr beyond the list.", r);
                    if (rec.mapping_table_size < 16 || rec.mapping_table_size > blockMain)
                        return Refuse(__LINE__, "FS region %u: mapping_table_size out of range.", r);
                    for (u32 k = 0; k < rec.PhysicalBlkNum; ++k) {
                        u32 e = 0;
                        if (!MtkRegionListEntry(*this, static_cast<u32>(at), k, &e))
                            return Refuse(__LINE__, "FS region %u: PhysicalBlkNum beyond the image.", r);
                        // A list entry holds the block in its upper 24 bits and the group in its
                        // low 8: 0x00012305 is block 0x123 of group 5. Blocks past the device are
                        // refused here so that PlaceFs5 can use entries without a range test.
                        if ((e >> 8) >= m_dev_blocks)
                            return Refuse(__LINE__, "FS region %u: list block %u past the device.", r, e >> 8);
                    }
                }
                // A region is w0 leading blocks, one mapping-table block, then the data blocks.
                // For at = 100, w0 = 2 and DataBlknum = 50 the table is block 102, the data 103 to
                // 152, and the next region starts at 153. The extra 1 also guarantees that the
                // walk moves forward.
                const u64 next = at + rec.w0 + static_cast<u64>(rec.DataBlknum) + 1;
                if (next > end)
                    return Refuse(__LINE__, "FS region %u: region runs past its disk.", r);
                // A remap record stores the region number in 8 bits, so the number of regions has
                // to stay limited.
                if (count >= kMaxRegions)
                    return Refuse(__LINE__, "FS region %u: more than 255 regions.", r);
                if (pass == 1) {
                    m_Regions[r] = Region{static_cast<u32>(at), d, rec};
                    if (select) {
                        Deselect(at, at + rec.w0);
                        Select(static_cast<u32>(at + rec.w0), 1);
                    }
                }
                ++count;
                at = next;
            }
        }
        if (pass == 0) {
            m_region_num = static_cast<u16>(count);
            // The old array goes first because HostAlloc would keep it even if it were too small.
            // The extra element keeps the size above zero, which HostAlloc would refuse, when no
            // region was found.
            HostFree(m_Regions);
            if (!HostAlloc(m_Regions, sizeof(Region) * (static_cast<u64>(count) + 1), 0, __LINE__))
                return false;
        }
    }
    return true;
}

// ---- translation --------------------------------------------------------------------------------

void MtkRzpFrame::BlockNumTranslate(u32 block, u32 out[4])
{
    // Raises error 40 and leaves out[] untouched, so the caller cannot count on its contents for
    // such a block.
    if (block >= m_dev_blocks) {
        ErrorRaise(40, __LINE__, m_File, nullptr);
        return;
    }
    // The sockets can differ, since each has its own bad blocks. kMtkNoBlock in a slot means the
    // block has no place on that device.
    for (int s = 0; s < kMaxSockets; ++s) {
        out[s] = Map(s, block);
        if (out[s] == kMtkNoBlock && s == 0 && !m_V306)
            dbgprintf("unused %d blk has called\n", static_cast<int>(block));
    }
}

// With m_V306 and FMD 5.0 this wipes the remap records of the previous devices, so that those of
// the next set start from an erased buffer.
void MtkRzpFrame::NewDevicesNotify()
{
    BadBlockMgr::NewDevicesNotify();
    if (!m_V306 || !Fmd5())
        return;
    for (int s = 0; s < kMaxSockets; ++s) {
        if (m_dwReMapIndex[s])
            std::memset(m_dwReMapIndex[s], 0xFF, 10ull * m_blk_bad_max + 10);
        m_ReMapCount[s] = 0;
    }
}

// ---- placement ------------------------------------------------------------------------------------

bool MtkRzpFrame::BadBlocksReadNotify()
{
    // The maps are emptied before the base class is asked, so the early return below cannot leave
    // a placement from earlier devices behind.
    for (int s = 0; s < kMaxSockets; ++s) {
        if (m_dwBlockMap[s])
            BBMapFill(m_dwBlockMap[s], m_dev_blocks, kMtkNoBlock);
        if (m_FileIndex[s])
            BBMapFill(m_FileIndex[s], m_dev_blocks, kMtkNoBlock);
        m_ReMapCount[s] = 0;
    }
    bool result = BadBlockMgr::BadBlocksReadNotify();
    if (result)
        return result;
    bool anyFailed = false;
    // One failing socket does not stop the others from being placed. Its own map is wiped, so that
    // a half-finished placement cannot be used for translation.
    for (int s = 0; s < kMaxSockets; ++s) {
        bool accepted = false;
        if (!PlaceSocket(s, &accepted)) {
            anyFailed = true;
            result |= accepted;
            if (m_dwBlockMap[s])
                BBMapFill(m_dwBlockMap[s], m_dev_blocks, kMtkNoBlock);
        }
    }
    // The headers list physical blocks and so have to wait for the finished maps. With m_V306 they
    // are built when their page is requested instead.
    if (Mode() == 1 && !result && !anyFailed && !m_V306)
        for (int s = 0; s < kMaxSockets; ++s)
            if (!BuildExHeader(s))
                return result;
    return result;
}

// Places one socket, code before FS, with the FMD 5.0 or FMD 4.x methods. False means the socket
// failed; *accepted is written only in that case and carries the result of BBSocketFailf.
bool MtkRzpFrame::PlaceSocket(int s, bool* accepted)
{
    const int dut = static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1));
    const u32 mode = Mode();
    if (m_FsPresent && mode != 1 && !Fmd5()) {
        // BBListedCount takes an inclusive end, hence last - 1 and the guard for an empty range.
        // The spare positions are what the regions offer less what the image needs: 4 regions and
        // 900 logical blocks allow 4 * 244 - 900 = 76 bad blocks. The value is signed because an
        // oversized image makes it negative, and then even a device without bad blocks fails.
        const u64 last = static_cast<u64>(m_FS_Start_P) + m_FsPhysBlocks;
        const u32 bad = last > m_FS_Start_P ? BBListedCount(*this, s, m_FS_Start_P, last - 1) : 0;
        const s64 allowed = static_cast<s64>(m_region_num) * kRegionPositions - m_logical_blk_num;
        if (static_cast<s64>(bad) > allowed) {
            *accepted = BBSocketFailf(*this, s, kFsTooMany, static_cast<int>(bad), dut, static_cast<int>(allowed));
            return false;
        }
    }
    if (Fmd5()) {
        if (!PlaceCode5(s, accepted))
            return false;
        return !m_FsPresent || PlaceFs5(s, accepted);
    }
    if (mode == 1 && m_FsPresent) {
        *accepted = BBSocketFailf(*this, s, kFormat3);
        return false;
    }
    u32 lastPhys = kMtkNoBlock;
    if (!PlaceCode4(s, &lastPhys)) {
        *accepted = BBSocketFailf(*this, s, kNoRemap, dut);
        return false;
    }
    if (!m_FsPresent)
        return true;
    // PlaceFs4 starts its regions at the fixed block m_FS_Start_P without looking at the code.
    // Code that was pushed that far by bad blocks would share blocks with the FS.
    if (lastPhys != kMtkNoBlock && lastPhys >= m_FS_Start_P) {
        *accepted = BBSocketFailf(*this, s, kFsStart, static_cast<int>(m_FS_Start_P), dut, static_cast<int>(lastPhys));
        return false;
    }
    return PlaceFs4(s, accepted);
}

// FMD 4.x code placement; false when a block found no good block on the device.
bool MtkRzpFrame::PlaceCode4(int s, u32* lastPhys)
{
    const u32 mode = Mode(), n = m_num_code_partitions;
    const u32* start = m_dwPartitionStartBlock;
    // Nothing is placed here, and lastPhys keeps the caller's kMtkNoBlock, which skips the FS
    // start check.
    if (mode == 0 || n == 0)
        return true;
    auto startOr = [&](u32 p, u64 fallback) -> u64 {
        return p < n && start[p] != kMtkNoBlock ? start[p] : fallback;
    };
    // Image block b takes the (b - start[0] + bias)-th good block: the first by counting,
    // the others as the next good block after it.
    auto skip = [&](u64 from, u64 to, u64 bias) {
        u64 phys = m_dev_blocks;
        for (u64 b = from; b < to && b < m_dev_blocks; ++b) {
            // With start[0] = 1 and bias 0, a run beginning at image block 4 asks for good-block
            // index 3. The bias is constant within a run, so going on from phys + 1 gives the same
            // blocks as counting each one anew.
            phys = b == from ? MtkNthGood(*this, s, b - start[0] + bias) : BBNextGood(*this, s, phys + 1, m_dev_blocks);
            if (phys >= m_dev_blocks)
                return;
            SetMap(s, b, static_cast<u32>(phys));
            *lastPhys = static_cast<u32>(phys);
        }
    };
    // k is the first partition placed one by one in the last loop. Left at n, as in mode 3, it
    // means that plain skipping covers all code.
    u32 k = n;
    if (mode == 3) {
        skip(start[0], m_FS_Start_L, 0);
    } else {
        // Looks for the first partition with a block limit, from index 2 in mode 2 and from 4 in
        // mode 1. Blocks before its start are placed by skipping; from there on, a partition's
        // position depends on its predecessor's limit or last block.
        const u32 from = mode == 2 ? 2 : 4;
        for (u32 p = from; p < n; ++p)
            if (m_dwPartitionMaxblocks[p] != 0) {
                k = p;
                break;
            }
        const u64 end = startOr(k, m_FS_Start_L);
        if (mode == 2) {
            skip(start[0], end, 0);
        } else {
            // Mode 1 leaves five good blocks free ahead of partition 3. With start[0] = 0 and
            // start[3] = 20, image block 19 takes good-block index 19 and block 20 takes index 25.
            // If partition 3 is not present the second run is empty.
            const u64 s3 = startOr(3, m_FS_Start_L) < end ? startOr(3, m_FS_Start_L) : end;
            skip(start[0], s3, 0);
            skip(s3, end, 5);
        }
    }
    // k is at least 2 whenever this loop runs, so p - 1 is a valid index.
    for (u32 p = k; p < n; ++p) {
        if (start[p] == kMtkNoBlock || start[p - 1] == kMtkNoBlock)
            continue;
        u64 base;
        // With a limit on the previous partition, this one starts at a fixed distance however many
        // bad blocks occurred: first block 40 and limit 10 start the search at 50. Without a limit
        // it follows directly after the previous partition's last block.
        if (m_dwPartitionMaxblocks[p - 1] != 0) {
            const u32 first = Map(s, start[p - 1]);
            if (first == kMtkNoBlock)
                return false;
            base = static_cast<u64>(first) + m_dwPartitionMaxblocks[p - 1];
        } else {
            const u32 last = m_dwPartitionSize[p - 1] ? Map(s, PartLast(p - 1)) : kMtkNoBlock;
            if (last == kMtkNoBlock)
                return false;
            base = static_cast<u64>(last) + 1;
        }
        for (u64 b = start[p]; b < PartEnd(p) && b < m_dev_blocks; ++b) {
            const u64 phys = BBNextGood(*this, s, base, m_dev_blocks);
            if (phys >= m_dev_blocks)
                return false;
            SetMap(s, b, static_cast<u32>(phys));
            *lastPhys = static_cast<u32>(phys);
            base = phys + 1;
        }
    }
    return true;
}

// Entry i follows the count word, at 4 + 4 * i from the table offset. The index limit also ends
// the open-ended searches in PlaceCode5 when no entry fits.
bool MtkRzpFrame::TableEntry(u32 i, u32* phys)
{
    if (i >= m_dev_blocks)
        return false;
    const u64 main = static_cast<u64>(m_MapTableOffset) + 4 + 4ull * i;
    return MtkImageMainLe32(*this, 0, main, phys);
}

// FMD 5.0 code placement: partition 0 by skipping, the others from the image's block
// table after the entry of partition 0's last block.
bool MtkRzpFrame::PlaceCode5(int s, bool* accepted)
{
    const int dut = static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1));
    const u32 n = m_num_code_partitions;
    const u32* start = m_dwPartitionStartBlock;
    if (n == 0 || start[0] == kMtkNoBlock)
        return true;
    auto fail = [&]() {
        *accepted = BBSocketFailf(*this, s, kNoRemap, dut);
        return false;
    };
    for (u64 b = start[0]; b < PartEnd(0) && b < m_dev_blocks; ++b)
        SetMap(s, b, MtkNthGood(*this, s, b - start[0]));
    if (m_dwPartitionSize[0] == 0 || n == 1)
        return true;
    // The table is searched for the physical block in which partition 0 ended, and partition 1
    // goes on with the entry after it. If partition 0 ends in block 7 and the table reads 5, 6, 7,
    // 8, partition 1 starts at index 3.
    const u32 last0 = Map(s, PartLast(0));
    if (last0 == kMtkNoBlock)
        return fail();
    u32 idx = 0, e = 0;
    for (;; ++idx) {
        if (!TableEntry(idx, &e))
            return fail();
        if (e == last0)
            break;
    }
    ++idx;
    for (u32 p = 1; p < n; ++p) {
        if (start[p] == kMtkNoBlock)
            continue;
        // A limit on the previous partition fixes the start within the table: if its first block
        // took entry 12 and the limit is 8, this one begins at entry 20. Partition 1 is exempt and
        // directly follows the last block of partition 0.
        if (p >= 2 && m_dwPartitionMaxblocks[p - 1] != 0 && start[p - 1] != kMtkNoBlock) {
            const u32 fi = m_FileIndex[s] && start[p - 1] < m_dev_blocks ? m_FileIndex[s][start[p - 1]] : kMtkNoBlock;
            if (fi == kMtkNoBlock)
                return fail();
            idx = fi + m_dwPartitionMaxblocks[p - 1];
        }
        // Leaves five table entries free ahead of partition 3, the counterpart of the bias of 5 in
        // PlaceCode4.
        if (start[p - 1] != kMtkNoBlock && m_num_code_partitions > 3 && PartEnd(p - 1) == start[3])
            idx += 5;
        for (u64 b = start[p]; b < PartEnd(p) && b < m_dev_blocks; ++b) {
            // Entries that are bad on this socket are passed over. The index then moves on, so no
            // entry serves two blocks of the same partition.
            for (;; ++idx) {
                if (!TableEntry(idx, &e))
                    return fail();
                if (!BBIsListed(*this, s, e))
                    break;
            }
            SetMap(s, b, e);
            // Saves the entry position that the next partition needs if this one has a block
            // limit.
            if (m_FileIndex[s])
                m_FileIndex[s][b] = idx;
            ++idx;
        }
    }
    return true;
}

// FMD 4.x FS area: regions of 256 physical blocks with 244 logical positions each, a
// pattern block at the first good block of every region.
bool MtkRzpFrame::PlaceFs4(int s, bool* accepted)
{
    const int dut = static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1));
    const u32 R = m_region_num, L = m_logical_blk_num;
    u32* bad = m_BadBlksInRegion[s];
    if (!bad)
        return true;
    auto fail = [&]() {
        *accepted = BBSocketFailf(*this, s, kNoRemap, dut);
        return false;
    };
    auto regionStart = [&](u32 k) { return static_cast<u64>(m_FS_Start_P) + kRegionBlocks * k; };
    for (u32 k = 0; k < R; ++k)
        bad[k] = BBListedCount(*this, s, regionStart(k), regionStart(k) + kRegionBlocks - 1);
    // Logical positions offered by regions 0 .. k together. With 2 and 5 bad blocks, region 0 ends
    // at 242 and region 1 at 488 - 7 = 481, so table value 242 is the first one in region 1.
    auto offset = [&](u32 k) {
        s64 cum = 0;
        for (u32 i = 0; i <= k; ++i)
            cum += bad[i];
        return static_cast<s64>(kRegionPositions) * (k + 1) - cum;
    };
    // Maps the pattern block of region k behind the logical FS blocks, where Initialize selected
    // it. A region without a good block fails the whole placement.
    auto pattern = [&](u32 k) {
        const u64 good = BBNextGood(*this, s, regionStart(k), regionStart(k) + kRegionBlocks);
        if (good >= regionStart(k) + kRegionBlocks || good >= m_dev_blocks)
            return false;
        SetMap(s, static_cast<u64>(m_FS_Start_L) + L + k, static_cast<u32>(good));
        return true;
    };
    s64 prev = -1; // the last region given its pattern block
    u32 used = 0;  // data blocks of region prev
    for (u32 i = 0; i < L; ++i) {
        u32 v = 0;
        if (!MtkImageLe32(*this, static_cast<u64>(m_MapTableOffset) + 4 + 4ull * i, &v))
            return fail();
        // The table value only chooses the region. The block within it comes from the running
        // count below.
        u32 r = 0;
        while (r < R && offset(r) <= static_cast<s64>(v))
            ++r;
        // Regions may not go backwards, because used restarts at each new region and a return
        // would hand out the same blocks again.
        if (r >= R || static_cast<s64>(r) < prev)
            return fail();
        // The table may jump over regions. Those in between hold no data but still get their
        // pattern block.
        if (static_cast<s64>(r) > prev) {
            for (s64 k = prev + 1; k <= static_cast<s64>(r); ++k)
                if (!pattern(static_cast<u32>(k)))
                    return fail();
            prev = r;
            used = 0;
        }
        ++used;
        const u32 phys = BBGoodFromBottom(*this, s, used, regionStart(r));
        // A result beyond the region is a failure; data does not spill into the next region.
        if (phys == kMtkNoBlock || phys >= regionStart(r) + kRegionBlocks)
            return fail();
        SetMap(s, static_cast<u64>(m_FS_Start_L) + i, phys);
    }
    // Regions after the last one with data need their pattern block too.
    for (s64 k = prev + 1; k < static_cast<s64>(R); ++k)
        if (!pattern(static_cast<u32>(k)))
            return fail();
    return true;
}

// FMD 5.0 FS area: data blocks take their list entries, bad ones their group's next
// reserve; the mapping-table block the highest good group-0 entry above the reserve.
bool MtkRzpFrame::PlaceFs5(int s, bool* accepted)
{
    const int dut = static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1));
    auto fail = [&]() {
        *accepted = BBSocketFailf(*this, s, kNoRemap, dut);
        return false;
    };
    for (u32 r = 0; r < m_region_num; ++r) {
        const Region& g = m_Regions[r];
        const MtkRegionRecord& rec = g.rec;
        // One cursor per possible 8-bit group number, each starting at the first reserve entry, so
        // the groups use up their reserves independently.
        u32 cursor[256];
        for (u32& c : cursor)
            c = rec.RvdBlkStartAddr;
        const u64 dataFirst = static_cast<u64>(g.first) + rec.w0 + 1;
        for (u32 j = 0; j < rec.DataBlknum; ++j) {
            u32 e = 0;
            if (!MtkRegionListEntry(*this, g.first, j, &e))
                return fail();
            u32 blk = e >> 8;
            const u32 group = e & 0xFF;
            // A loop rather than a single test, since the reserve block can itself be bad. Each
            // replacement adds its own remap record, including those that turn out bad.
            while (BBIsListed(*this, s, blk)) {
                const u32 before = cursor[group];
                u32 c = before;
                u32 found = 0;
                bool ok = false;
                for (; c < rec.PhysicalBlkNum; ++c) {
                    if (!MtkRegionListEntry(*this, g.first, c, &found))
                        return fail();
                    if ((found & 0xFF) == group) {
                        ok = true;
                        break;
                    }
                }
                // Fails when the group has no reserve left, or when the record buffer, sized for
                // m_blk_bad_max entries, is full or not allocated.
                if (!ok || m_ReMapCount[s] >= m_blk_bad_max || !m_dwReMapIndex[s])
                    return fail();
                blk = found >> 8;
                // The quotient uses the cursor from before the search, not the entry that was
                // found: with the cursor at 1000 and GroupNum 4 the record gets 250 and 251.
                const u16 q = static_cast<u16>(before / rec.GroupNum);
                m_dwReMapIndex[s][m_ReMapCount[s]++] =
                    MtkRemapRecord{static_cast<u8>(r), static_cast<u16>(j), static_cast<u8>(group), q,
                                   static_cast<u16>(q + 1)};
                // Steps past the entry just taken, so that no reserve is given out twice.
                cursor[group] = c + 1;
            }
            SetMap(s, dataFirst + j, blk);
            if (j == 0 && g.disk == 0 && blk < m_FS_Start_P) {
                *accepted = BBSocketFailf(*this, s, kFsStart, static_cast<int>(m_FS_Start_P), dut, static_cast<int>(blk));
                return false;
            }
        }
        bool placed = false;
        // Counts down from the end of the list and stops at the group 0 cursor, because entries
        // below it may already replace bad data blocks. This has to come after the data loop,
        // which moves that cursor.
        for (u32 c = rec.PhysicalBlkNum; c-- > 0;) {
            if (c <= cursor[0])
                break;
            u32 e = 0;
            if (!MtkRegionListEntry(*this, g.first, c, &e))
                return fail();
            if ((e & 0xFF) == 0 && !BBIsListed(*this, s, e >> 8)) {
                SetMap(s, static_cast<u64>(g.first) + rec.w0, e >> 8);
                placed = true;
                break;
            }
        }
        if (!placed)
            return fail();
    }
    return true;
}

// The extended header of socket s from the image, with partition 1's blocks.
bool MtkRzpFrame::BuildExHeader(int s)
{
    u8* h = m_ExHeaderData[s];
    if (!h)
        return true;
    const u64 base = static_cast<u64>(m_ex_header0) * m_PagesPerBlock * m_page_sz_bytes;
    // The header is read afresh from the image on each call, so values patched for earlier devices
    // do not remain.
    if (!MtkImageReadMain(*this, base, m_ex_addr, h, kExHeaderBytes))
        return Refuse(__LINE__, "Ex-Header Block lies past the image.");
    if (m_MaxPartitions < 2 || m_dwPartitionStartBlock[1] == kMtkNoBlock || m_dwPartitionSize[1] == 0)
        return true;
    // Up to ten block numbers go to bytes 32 to 71 and the last block of partition 1 to byte 72.
    // Slots beyond the end of a shorter partition keep their image bytes. If the first header
    // block is 0, the list starts at logical block 0 instead of partition 1.
    const u64 first = m_ex_header0 != 0 ? m_dwPartitionStartBlock[1] : 0;
    const u64 last = PartLast(1);
    for (u32 k = 0; k < 10 && first + k <= last; ++k)
        LeStore32(h + 32 + 4 * k, Phys(s, first + k));
    LeStore32(h + 72, Phys(s, last));
    return true;
}

// ---- pages ----------------------------------------------------------------------------------------

u32 MtkRzpFrame::RowEnd() const { return LeftOut() >= 0 ? m_num_code_partitions - 1 : m_num_code_partitions; }

// Index of the last code partition if it is one that the list and space pages must not show as a
// row, otherwise -1. This applies in mode 1 only, to a B-Image with m_V306 and to a U-Image
// without it. RowEnd then stops one partition earlier.
s32 MtkRzpFrame::LeftOut() const
{
    if (Mode() != 1 || m_num_code_partitions == 0)
        return -1;
    const u32 last = m_num_code_partitions - 1;
    const u32 bit = m_V306 ? ATTR_BIMAGE : ATTR_UIMAGE;
    return (m_dwPartitionAttr[last] & bit) ? static_cast<s32>(last) : -1;
}

// Copies the page, so the image itself stays unchanged, and swaps the bytes for 16-bit devices so
// that the patches can be written in plain byte order. There is one buffer per socket: the
// returned pointer holds this page only until the next Load for that socket.
u8* MtkRzpFrame::Load(int s, const u8* image)
{
    u8* p = m_PageBuf[s];
    std::memcpy(p, image, m_page_sz_bytes);
    if (m_dev_word_size == 2)
        BBMgr_SwapEndian(p, m_page_sz_bytes, nullptr, 16);
    return p;
}

// Must come after the last change to the main area, because the spare is formed from it. The byte
// swap goes last and undoes the one made in Load.
void MtkRzpFrame::Finish(int s, bool fs, bool writeValue, u32 value)
{
    u8* p = m_PageBuf[s];
    MtkSpareForm(p, p + m_mainarea_sz_bytes, m_mainarea_sz_bytes, m_spare_sz_bytes, m_ECCVersion, fs, writeValue,
                 value);
    if (m_dev_word_size == 2)
        BBMgr_SwapEndian(p, m_page_sz_bytes, nullptr, 16);
}

void MtkRzpFrame::FillListPage(int s, u8* main, u32 e)
{
    // Row k describes partition e + k. Rows past the last listed partition still get a block
    // number of 0.
    const u32 rowEnd = RowEnd();
    MtkListEntry entries[kMtkListEntries];
    u32 first08 = kMtkNoBlock;
    for (u32 k = 0; k < kMtkListEntries; ++k) {
        const u32 i = e + k;
        const u32 attr = i < kParts ? m_dwPartitionAttr[i] : 0;
        MtkListEntry& en = entries[k];
        en = MtkListEntry{true, 0, nullptr};
        // This U-Image is entered by FillSpacePage instead, so its row here carries no block
        // number.
        if (m_V306 && m_BImageIndex >= 0 && static_cast<s32>(i) == m_BImageIndex) {
            en.writeBlock = false;
            continue;
        }
        if (i < rowEnd && !(Mode() == 1 && k == 0))
            en.block = Phys(s, m_dwPartitionStartBlock[i]);
        if (attr & ATTR_MFLASH)
            en.tag = "ENFB";
        else if (attr & ATTR_RESB)
            en.tag = "RESB";
        // The partition with ATTR_FIRST_ENTRY supplies the block of row 0 after the loop,
        // replacing whatever that row held. If several have the attribute, the last one wins.
        if (i < rowEnd && (attr & ATTR_FIRST_ENTRY))
            first08 = Phys(s, m_dwPartitionStartBlock[i]);
    }
    if (first08 != kMtkNoBlock) {
        entries[0].writeBlock = true;
        entries[0].block = first08;
    }
    // Counts the partitions from the first row on, less those without a row: mode 2 with 5 code
    // partitions gives 3. The signed type lets a small partition count end at 0 instead of
    // wrapping.
    s64 count = static_cast<s64>(m_num_code_partitions) - (Mode() == 3 ? 1 : 2);
    if (LeftOut() >= 0)
        --count;
    if (m_V306 && m_BImageIndex > 0 && static_cast<u32>(m_BImageIndex) < rowEnd)
        --count;
    MtkListFill(main, entries, count > 0 ? static_cast<u32>(count) : 0);
}

void MtkRzpFrame::FillSpacePage(int s, u8* main)
{
    const u32 rowEnd = RowEnd();
    const u32 e = Mode() == 1 ? 3 : 2;
    MtkSpaceEntry entries[kMtkSpaceEntries];
    for (u32 m = 0; m < kMtkSpaceEntries; ++m) {
        const u32 i = e + m;
        MtkSpaceEntry& en = entries[m];
        en = MtkSpaceEntry{false, 0, 0, 0};
        if (i >= rowEnd || i >= kParts)
            continue;
        const u64 st = m_dwPartitionStartBlock[i];
        en.used = true;
        en.first = Phys(s, st);
        en.last = Phys(s, PartLast(i));
        // With a block limit the space ends at a fixed block, whatever was really used: first
        // block 40 and limit 10 give 49. Otherwise it ends with the last used block.
        en.end = m_dwPartitionMaxblocks[i] ? en.first + m_dwPartitionMaxblocks[i] - 1 : en.last;
    }
    u8 insert[16];
    std::memset(insert, 0xFF, sizeof insert);
    // The partition without a row of its own is passed separately as its first and last block.
    // With m_V306 that is the U-Image noted in Initialize; if there is none, the insert stays
    // 0xFF.
    s32 inserted = LeftOut();
    const bool bimage = m_V306 && m_BImageIndex > 0 && static_cast<u32>(m_BImageIndex) < rowEnd;
    if (m_V306)
        inserted = bimage ? m_BImageIndex : -1;
    if (inserted >= 0) {
        LeStore32(insert, Phys(s, m_dwPartitionStartBlock[inserted]));
        LeStore32(insert + 4, Phys(s, PartLast(static_cast<u32>(inserted))));
    }
    s64 count = static_cast<s64>(m_num_code_partitions) - (Mode() == 1 ? 3 : 2);
    if (LeftOut() >= 0)
        --count;
    if (bimage)
        --count;
    MtkSpaceFill(main, count > 0 ? static_cast<u32>(count) : 0, entries, insert);
}

// Block-table pages of the partition whose first block is `block` (partitions from
// `from` with the MFlash attribute).
bool MtkRzpFrame::BlockTable(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], const u8* image, u32 from)
{
    for (u32 p = from; p < m_num_code_partitions; ++p) {
        if (m_dwPartitionStartBlock[p] != block || !(m_dwPartitionAttr[p] & ATTR_MFLASH))
            continue;
        u32 q = page;
        // With this attribute the table begins on page 1, and page 0 keeps its image content.
        if (Mode() == 1 && (m_dwPartitionAttr[p] & ATTR_TABLE_PAGE1)) {
            if (page == 0)
                return false;
            q = page - 1;
        }
        // Each page holds one 4-byte entry per block. With 2048-byte pages and a partition of 700
        // blocks, page 0 takes 512 entries, page 1 the other 188, and page 2 is left to the image.
        const u32 n = m_mainarea_sz_bytes / 4;
        const u64 firstEntry = static_cast<u64>(q) * n;
        if (firstEntry > m_dwPartitionSize[p])
            return false;
        const u64 rest = m_dwPartitionSize[p] - firstEntry;
        const u32 count = static_cast<u32>(rest < n ? rest : n);
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s) {
            u8* buf = Load(s, image);
            // The table describes the blocks after its own, hence the + 1. Bytes behind the last
            // entry keep their image content.
            for (u32 j = 0; j < count; ++j)
                LeStore32(buf + 4 * j, Phys(s, static_cast<u64>(block) + 1 + firstEntry + j));
            Finish(s, false, false, 0);
            data[s] = buf;
        }
        return true;
    }
    return false;
}

// The header may lie across a page boundary, so each page gets just its overlap. At address 2000
// with 2048-byte pages, page 0 receives 48 bytes and page 1 the remaining 80. Both header blocks
// get the same content.
bool MtkRzpFrame::ExHeaderPages(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], const u8* image)
{
    if (block != m_ex_header0 && block != m_ex_header1)
        return false;
    const u64 lo = static_cast<u64>(page) * m_mainarea_sz_bytes, hi = lo + m_mainarea_sz_bytes;
    const u64 a = m_ex_addr, b = a + kExHeaderBytes;
    if (b <= lo || a >= hi)
        return false;
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < kMaxSockets; ++s) {
        if (m_V306 && !BuildExHeader(s))
            return true;
        u8* buf = Load(s, image);
        for (u64 x = a > lo ? a : lo; x < b && x < hi; ++x)
            buf[x - lo] = m_ExHeaderData[s][x - a];
        Finish(s, false, false, 0);
        data[s] = buf;
    }
    return true;
}

void MtkRzpFrame::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    // The base class supplies the image page in data[0]. Pages that no case below matches go out
    // as it left them.
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const u8* image = data[0];
    if (!image)
        return;
    const u32 m = Mode();
    const u32* start = m_dwPartitionStartBlock;
    auto perSocket = [&](auto fill, bool spareForm) {
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s) {
            u8* buf = Load(s, image);
            fill(s, buf);
            // Without spare forming, the spare from the image is kept, but the byte swap made in
            // Load still has to be undone.
            if (spareForm) {
                Finish(s, false, false, 0);
            } else if (m_dev_word_size == 2) {
                BBMgr_SwapEndian(buf, m_page_sz_bytes, nullptr, 16);
            }
            data[s] = buf;
        }
    };

    if (block == start[0] && page == 0) {
        perSocket(
            [&](int s, u8* buf) {
                u32 phys[6];
                for (u32 j = 0; j < 6; ++j) {
                    const u64 b = static_cast<u64>(start[0]) + 1 + j;
                    // The boot header gets the places of the six blocks after the first one. Slots
                    // that would reach into partition 1 are written as 0.
                    phys[j] = m_MaxPartitions > 1 && b >= start[1] ? 0 : Map(s, b);
                }
                const u8* ex = nullptr;
                if (m == 1 && m_ExHeaderData[s]) {
                    if (m_V306 && !BuildExHeader(s))
                        return;
                    ex = m_ExHeaderData[s];
                }
                MtkBootHeaderFill(buf, phys, ex);
            },
            true);
        return;
    }
    if (block >= m_FS_Start_L) {
        if (!m_FsPresent)
            return;
        if (m != 1 && !Fmd5()) {
            // Only page 0 of a pattern block is generated. Its content comes from the saved
            // pattern page instead of the image page at this position.
            const u64 first = static_cast<u64>(m_FS_Start_L) + m_logical_blk_num;
            if (page != 0 || block < first || block >= first + m_region_num || !m_pattern_data)
                return;
            const u32 k = static_cast<u32>(block - first);
            mode = DATA_MODE_PER_SOCKET;
            for (int s = 0; s < kMaxSockets; ++s) {
                // The value tells how many blocks of the region hold no position: 3 bad blocks
                // give 15. It goes into both the main data and the spare.
                const u32 value = (m_BadBlksInRegion[s] ? m_BadBlksInRegion[s][k] : 0) + kPatternBias;
                u8* buf = Load(s, m_pattern_data);
                MtkPatternFill(buf, value);
                Finish(s, true, true, value);
                data[s] = buf;
            }
            return;
        }
        if (m == 1 && Fmd5()) {
            for (u32 r = 0; r < m_region_num; ++r) {
                const Region& g = m_Regions[r];
                // Finds the region whose mapping-table block this is. Pages beyond the table size
                // are left unpatched.
                if (static_cast<u64>(g.first) + g.rec.w0 != block ||
                    static_cast<u64>(page) * m_mainarea_sz_bytes >= g.rec.mapping_table_size)
                    continue;
                mode = DATA_MODE_PER_SOCKET;
                for (int s = 0; s < kMaxSockets; ++s) {
                    u8* buf = Load(s, image);
                    // Passes the records that PlaceFs5 collected for this socket, with the region
                    // number r to tell them apart.
                    MtkMappingTablePatch(buf, m_mainarea_sz_bytes, page, g.rec.mapping_table_size, m_dwReMapIndex[s],
                                         m_dwReMapIndex[s] ? m_ReMapCount[s] : 0, r);
                    Finish(s, true, false, 0);
                    data[s] = buf;
                }
                return;
            }
        }
        // Ends FS handling here, so that FS blocks never reach the code partition cases below.
        return;
    }
    const u32 last = m_PagesPerBlock - 1;
    if (m == 3) {
        // Mode 3 keeps its list in the last page of partition 1's first block, page 63 in a block
        // of 64 pages.
        if (m_MaxPartitions > 1 && block == start[1] && page == last) {
            perSocket([&](int s, u8* buf) { FillListPage(s, buf, 1); }, true);
            return;
        }
        BlockTable(block, page, mode, data, image, 2);
        return;
    }
    // Modes 2 and 1: list-header, space and list page on pages 0 .. 2 of the FOTA block.
    const u32 fotaPart = m == 2 ? 1 : 2;
    auto fota = [&]() {
        // False tells the caller that the page is not one of these three, so that it can go on to
        // the block tables.
        if (m_MaxPartitions <= fotaPart || block != start[fotaPart] || page > 2)
            return false;
        if (page == 0)
            perSocket([&](int, u8* buf) { MtkListHeaderFill(buf); }, false);
        else if (page == 1)
            perSocket([&](int s, u8* buf) { FillSpacePage(s, buf); }, true);
        else
            perSocket([&](int s, u8* buf) { FillListPage(s, buf, 2); }, true);
        return true;
    };
    if (m == 2) {
        if (!fota())
            BlockTable(block, page, mode, data, image, 3);
        return;
    }
    if (m == 1) {
        // The extended header is tried before the FOTA pages, so it wins if both would claim the
        // same page.
        if (ExHeaderPages(block, page, mode, data, image) || fota())
            return;
        BlockTable(block, page, mode, data, image, 4);
    }
}
