// The UBI image frame. Image block 0 is a header (never programmed) of up to 15
// partitions; each partition's data blocks are laid into its own device range past the
// socket's bad blocks. In UBI partitions every good device block left free behind the
// data (a virtual image block appended behind the data blocks) and every data block whose
// image page 0 is erased gets an erase-counter header page on page 0.
//
// UbiImageHeader (image byte offsets): 4 N (u32 LE, 1 .. 15); 512 + 16p {LStart, LSize,
// PStart, PSize} (u32 LE; on a 16-bit device the 240 table bytes are exchanged in pairs
// first); 752 + p the IsUBIFS flag (1 = UBI). Partition p's data are image blocks
// LStart + 1 .. LStart + LSize, laid onto device blocks PStart .. PStart + PSize - 1.
#pragma once

#include "badblock/BBMgr_Qualcomm.h"
#include "badblock/SkipShared.h"

constexpr u32 kUbiMaxPartitions = 15;
constexpr u32 kUbiEcHeaderBytes = 64;

// The standard UBI erase-counter header (big-endian): magic "UBI#", version 1, erase
// counter 0, VID header at 2048, data at 4096, image sequence `seq` (its bytes as they
// stand), CRC-32 (kCrc32Ubi) of bytes 0 .. 59 at 60.
void UbiEcHeaderPut(u8 out[kUbiEcHeaderBytes], const u8 seq[4]);

class BBMgr_ZORBELUBI : public BBMgr_Qualcomm
{
public:
    explicit BBMgr_ZORBELUBI(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_ZORBELUBI() override;

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    struct PartEntry {
        u32 LStart, LSize, PStart, PSize;
    };
    struct BlankRange {
        u32 start, end; // [start, end)
    };

    BBHostMaps m_dwBlockMap;
    u8* m_EcHdrPage_p[kUbiMaxPartitions] = {};
    u8* m_FFPage_p = nullptr;
    PartEntry m_PartTable[kUbiMaxPartitions] = {};
    BlankRange m_Blank_info[kUbiMaxPartitions] = {};
    u32 m_num_partitions = 0;
    u32 m_tot_img_blks = 0;
    u32 m_tot_real_img_blks = 0;
    u8 IsUBIFS[kUbiMaxPartitions] = {};
    u32 blankdatacheck = 0;
    u32 currentblocknum = 0;
    u32 m_HeaderBlocks = 1;

protected:
    // `bufBytes`: the size of the page buffers (0 = the device's page).
    BBMgr_ZORBELUBI(BB_SCHEME_CTOR_PARAMS, const char* file, u32 bufBytes, u32 traceFirst, u32 traceEnd);

    // Entry p takes part in the layout as a UBI partition.
    bool Ubi(u32 p) const { return IsUBIFS[p] == 1 && m_PartTable[p].LSize != 0; }
    // The UBI entry whose data blocks, or whose virtual blocks, hold `block`.
    bool UbiDataEntry(u32 block, u32* p) const;
    bool UbiBlankEntry(u32 block, u32* p) const;
    // Page 0 of a virtual block: the header page on each socket with a device block.
    void HeaderPageHandOut(u32 block, u32 p, DATA_MODE_E& mode, u8* data[4]);
    // Sockets without a device block for `block` get no data.
    void UnmappedSkip(u32 block, DATA_MODE_E& mode, u8* data[4]);
    // `size` image bytes at `offset`; error 553 when the image does not hold them.
    bool ImageRead(u64 offset, u8* dst, u32 size);
    bool PageErased(const u8* page) const;

    // ---- the variants' steps ------------------------------------------------------------
    // Checks and buffers before the header is read; false after an error report.
    virtual bool Prepare() { return true; }
    // Excludes the header blocks (commit follows).
    virtual void HeaderBlocksExclude();
    // m_Blank_info[p] for the virtual blocks from `start`; `next` receives the start of
    // the following entry's. False after an error report.
    virtual bool BlankRangeSet(u32 p, u64 start, u64& next);
    // The selection after the partitions' blocks were included.
    virtual void SelectionFinish();
    // Fills m_EcHdrPage_p[p] (allocated, 0xFF); false after an error report.
    virtual bool EcPageBuild(u32 p);
    // Socket s before and after its map is built.
    virtual void SocketMapStart(int) {}
    virtual void SocketMapEnd(int) {}

    const char* m_File;
    u32 m_BufBytes;

private:
    bool EntriesCheck(u64 dataEnd);
    bool OverlapCheck(u32 p) const;
    u8* PageAlloc();
    // The maps of the four sockets; true when the host accepted a socket failure.
    bool MapsBuild();

    u32 m_TraceFirst;
    u32 m_TraceEnd;
};

extern const char* const kZorbelUbiFile;
