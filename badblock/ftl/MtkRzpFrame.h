// The MediaTek RZP layout: code partitions placed by skipping bad blocks, an optional
// file-system area laid out by the FMD 4.x or FMD 5.0 rules, and the pages that tell the
// boot code where everything went (boot header, FOTA pages, block tables, extended
// header, FS pattern or mapping-table pages), each with the MediaTek spare code.
// Schemes 178 and 185 are thin files over this frame.
#pragma once

#include "badblock/BBMgr_Qualcomm.h"
#include "badblock/ftl/MtkShared.h"

class MtkRzpFrame : public BBMgr_Qualcomm
{
public:
    static constexpr u32 kParts = 16;
    static constexpr u32 kMaxRegions = 255;

    MtkRzpFrame(BB_SCHEME_CTOR_PARAMS, const char* file, bool v306);
    ~MtkRzpFrame() override;

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks - m_blk_bad_max; }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;

    // Partition attribute bits.
    enum : u32 {
        ATTR_MFLASH = 0x01,
        ATTR_RESB = 0x02,
        ATTR_FS = 0x04,
        ATTR_FIRST_ENTRY = 0x08,
        ATTR_UIMAGE = 0x10,
        ATTR_TABLE_PAGE1 = 0x20,
        ATTR_BIMAGE = 0x80
    };

    u32 m_dwPartitionStartBlock[kParts] = {};
    u32 m_dwPartitionSize[kParts] = {};
    u32 m_dwPartitionAttr[kParts] = {};
    u32 m_dwPartitionMaxblocks[kParts] = {};
    u32 m_ECCVersion = 0;
    u32 m_FMDVersion = 0;
    u32 m_Feature = 0;
    u32 m_MaxPartitions = 0;
    u32 m_num_code_partitions = 0;
    u32 m_num_fs_partitions = 0;
    u32 m_MapTableOffset = 0;
    u32* m_dwBlockMap[4] = {};
    u32* m_FileIndex[4] = {};
    u8* m_PageBuf[4] = {};
    u8* m_pattern_data = nullptr;
    u8* m_ExHeaderData[4] = {};
    u32 m_FS_Start_L = 0;
    u32 m_FS_Start_P = 0;
    u32 m_FsPhysBlocks = 0;
    u16 m_region_num = 0;
    u32 m_logical_blk_num = 0;
    u32 m_FirstPartStart = 0;
    u32 m_MapTableWord = 0;
    u32* m_BadBlksInRegion[4] = {};
    u8 m_FsPresent = 0;
    u16 m_ex_header0 = 0;
    u16 m_ex_header1 = 0;
    u32 m_ex_addr = 0;
    MtkRemapRecord* m_dwReMapIndex[4] = {};
    u32 m_ReMapCount[4] = {};
    s32 m_BImageIndex = -1;

    // One FS region of an FMD 5.0 image: its first image block and its record.
    struct Region {
        u32 first;
        u32 disk;
        MtkRegionRecord rec;
    };
    Region* m_Regions = nullptr; // m_region_num entries (FMD 5.0)

protected:
    u32 Mode() const { return m_Feature & 3; }
    bool Fmd5() const { return m_FMDVersion == 0x500; }

private:
    bool Opt(const char* name, u32* value, u16 line);
    bool PartOpt(u32 i, const char* field, u32* value, u16 line);
    bool Refuse(u16 line, const char* format, ...) __attribute__((format(printf, 3, 4)));
    template <class T>
    bool HostAlloc(T*& p, u64 bytes, u8 fill, u16 line);
    template <class T>
    void HostFree(T*& p);
    void Select(u32 block, int on);
    void Deselect(u64 from, u64 to);
    bool RegionScan(bool select);
    bool DiskOf(u32 d, u32* first, u64* end) const;
    u32 DiskCount() const;

    u32 Map(int s, u64 b) const { return b < m_dev_blocks && m_dwBlockMap[s] ? m_dwBlockMap[s][b] : kMtkNoBlock; }
    void SetMap(int s, u64 b, u32 v)
    {
        if (b < m_dev_blocks && m_dwBlockMap[s])
            m_dwBlockMap[s][b] = v;
    }
    // The value the FOTA pages and block tables carry for image block b.
    u32 Phys(int s, u64 b) const
    {
        if (!Fmd5())
            return Map(s, b);
        return b < m_dev_blocks && m_FileIndex[s] ? m_FileIndex[s][b] : kMtkNoBlock;
    }
    u64 PartEnd(u32 p) const { return static_cast<u64>(m_dwPartitionStartBlock[p]) + m_dwPartitionSize[p]; }
    u64 PartLast(u32 p) const { return PartEnd(p) - 1; }

    // Placement of one socket; false when it failed (line posted, *accepted the host's
    // answer).
    bool PlaceSocket(int s, bool* accepted);
    bool PlaceCode4(int s, u32* lastPhys);
    bool PlaceCode5(int s, bool* accepted);
    bool PlaceFs4(int s, bool* accepted);
    bool PlaceFs5(int s, bool* accepted);
    bool BuildExHeader(int s);
    bool TableEntry(u32 i, u32* phys);

    // Row end of the FOTA pages (code partitions without the one left out) and the left
    // out partition (-1 none).
    u32 RowEnd() const;
    s32 LeftOut() const;
    void Finish(int s, bool fs, bool writeValue, u32 value);
    u8* Load(int s, const u8* image);
    void FillListPage(int s, u8* main, u32 e);
    void FillSpacePage(int s, u8* main);
    bool BlockTable(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], const u8* image, u32 from);
    bool ExHeaderPages(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], const u8* image);

    const char* m_File;
    bool m_V306;
};
