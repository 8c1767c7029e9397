// The partition frame of the controller-layout table schemes: up to 16 QMP partitions
// laid onto each socket's good blocks, per-socket table pages in two-bit entries, and
// the table scan that reads them back from devices programmed before. The table block
// (image block device blocks - 1) goes by default into the highest good block of the
// last used partition that its data left; a scheme changes the placement, selection,
// signatures and texts through the hooks below.
#pragma once

#include "badblock/BBTableScan.h"
#include "badblock/LinuxBbt.h"
#include "badblock/partition/QmpEngine.h"

class GmpfFrame : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit GmpfFrame(BB_SCHEME_CTOR_PARAMS);
    ~GmpfFrame() override;

    void Initialize() override;
    // A block past the device is error 552 "Wrong Block # Passed In".
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksReadGet() override;
    bool BadBlocksReadNotify() override;
    u32 GetNumBlocksPreProg() override;
    // Table i is image block device blocks - 1 - i.
    int GetPreProgBlock(u32 index, u32* block) override;
    int BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int index, int& block, int& page) override;
    int BB_TableAnalyzeResult(int index, u16** data) override;
    int BB_TableGetNumPages() override;
    bool BB_GetBadBlockInfo(u8* map) override;

    // Swaps the two bytes of every byte pair of the first `length` bytes, in place.
    static void SwapEndianBuff(u8* buffer, u32 length);
    void PrintPartitionTable(int s, u32 n);
    void PrintMappedBlocks(int s);
    // The maps of the sockets for the current bad-block lists.
    void MapBlocks();

    u32 m_MaxPartitions = 0; // one more than the highest used partition
    s32 m_AlgDebug = 0;      // "Debug Messages in Eventlog"

protected:
    // ---- hooks ----
    const char* m_GmpfBuilt = "BBMgr_GMPF_NFC_IMX_ECC_BBT was built on %s %s";
    const char* m_GmpfLengthText = "Partition length exceeds partition size.";
    const char* m_GmpfPreProgLine = "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %d ";
    u32 m_GmpfTables = 1;          // table blocks, image blocks N - 1 down
    bool m_GmpfMappedLines = true; // PrintMappedBlocks after the partition printouts
    bool m_GmpfNotUsedLines = false; // PrintMappedBlocks names a block mapped to itself "Not used"
    bool m_GmpfLastHoldsTable = true; // the last used partition holds the table block
    bool m_GmpfReadsDebug = true;  // reads "Debug Messages in Eventlog"
    s32 m_GmpfDebugFloor = 0;      // the lowest debug level taken
    // Where the scan finds entry b: page byte LinuxBbtByteOf(b, layout).
    LinuxBbtLayout m_GmpfLayout = LINUX_BBT_LINEAR;
    const QmpOptionForm* m_GmpfForm = &kQmpFixedForm; // how the partition options are named

    // The line Initialize posts first (default m_GmpfBuilt with the build date and time).
    virtual void GmpfBanner();
    // The device checks after BadBlockMgr::Initialize (default: no more blocks than
    // GmpfCapacity, main area of at least 512 bytes); false when refused.
    virtual bool GmpfCheckDevice();
    // Blocks the table holds: one per main word.
    virtual u64 GmpfCapacity() { return m_page_size; }
    // Used partitions whose data blocks Initialize selects (from the first).
    virtual u32 GmpfDataPartitions() { return kQmpPartitions; }
    // The special mark list (default: the checked frame's, 64 codes).
    virtual bool GmpfMarks() { return QmpMarkCodesChecked(64); }
    // Posted before partition n's refusal `why` (one of the frame's 553 texts).
    virtual void GmpfPartitionLine(u32, const char*) {}
    // Further Initialize checks after the partitions' own; false when refused.
    virtual bool GmpfCheckTables() { return true; }
    // Adds the table blocks to selection list 1 (committed by the caller).
    virtual void GmpfSelectTables();
    // Places the table blocks of socket s after the partitions are mapped (default:
    // the last used partition, with the data walk of its other blocks).
    virtual void GmpfPlaceTables(int s);
    // Whether socket s's page (device byte order) holds a table to parse.
    virtual bool GmpfAccept(int s, const u8* page);
    // Lines of the table scan: at each index, when a socket's page is read, when it is
    // accepted (default: the index-0 search line and, above level 1, the signature line).
    virtual void GmpfScanLine(int index);
    virtual void GmpfReadLine(int, const u8*, int) {}
    virtual void GmpfFoundLine(int s, u32 own, int index);
    // The result of a scan step i < 4 once the page is parsed.
    virtual int GmpfScanGoesOn() { return 1; }
    // Socket s's table read at index `index` marks its own block `own`; `ofs` is 16 x the
    // entry's 2048-block chunk. Default: the debug level's line, nothing else.
    virtual void GmpfOwnMarked(int s, u32 own, int index, u32 ofs);

    // Enters the bad entries (00) of socket s's table page below the device end in the
    // scan map; its own block `own` goes to GmpfOwnMarked.
    void GmpfParse(int s, const u8* page, u32 own, int index);
    // Lays image blocks E, E - 1, ... (`count` of them, E the last used partition's end)
    // onto socket s's good blocks from E downward, each below the one before. False when
    // one lands below the partition's start or more than `maxDrop` below its own number;
    // the entries not laid are kQmpUnused.
    bool GmpfLayDown(int s, u32 count, u32 maxDrop);

    // Byte offset of the signature: main words / 4.
    u32 SigOffset() const { return m_page_size / 4; }
    // Socket s's page buffer with its entries (bytes 0 .. M/4 - 1 already as wanted
    // outside the entries), the signature, version and 0xFF at M/4, the page pair-swapped
    // on a 16-bit bus, then the two codes at M/4 + 6 and M/4 + 9.
    void GmpfBuildTable(int s, const u8 (&sig)[4]);
    void ReadDebug();

    u8* m_PageBuf[4] = {};
    BBTableScan m_Scan;
};
