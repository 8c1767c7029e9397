// The frame of the two-copy table schemes: a whole-device image over up to 16 QMP
// partitions, each skip-mapped per socket; per socket a main table in the highest good
// block and a mirror in the next good block below it; the tables read back from devices
// programmed before. A scheme is a thin class that states its form: the table layout,
// the page code, the pages it hands out, what it reads back and the work space it needs.
#pragma once

#include "badblock/BBTableScan.h"
#include "badblock/partition/QmpEngine.h"

// How the two tables of a socket are laid out in the work space.
enum VqTableLayout_E {
    VQ_LAYOUT_HEADER, // VqBbt: per copy a header page and a code page (4 pages per socket)
    VQ_LAYOUT_STM,    // whole blocks: code page 0, signature in the last page
    VQ_LAYOUT_HCC     // whole blocks: code page 0 with the signature in its spare area
};

// The code over the table pages.
enum VqTableEcc_E {
    VQ_ECC_NONE,
    VQ_ECC_16,    // VqEcc16 in spare bytes 0..15, unless "Hardware ECC" is nonzero
    VQ_ECC_BCH1K  // the VqBch1k page layout
};

// Which blocks Initialize leaves selected in list 1.
enum VqTableSelect_E {
    VQ_SELECT_DATA,       // the partitions' data ranges, plus the two table blocks
    VQ_SELECT_GAPS,       // gap deselection, plus the two table blocks
    VQ_SELECT_GAPS_ONLY,  // gap deselection alone
    VQ_SELECT_EVERY       // gap deselection plus the table blocks, then every block (idle map)
};

constexpr u32 kVqTableHeaderZerosV1 = 31; // header fields and zeros: bytes 0..30
constexpr u32 kVqTableHeaderZerosV2 = 64; // bytes 0..63

struct VqTableForm {
    const char* dtorLine;      // debug line of the destructor
    VqTableLayout_E layout;
    VqTableEcc_E ecc;
    VqTableSelect_E select;
    bool readBack;             // BB_QueryStyle 2 and the table scan
    u32 pagesHandedOut;        // header layout: pages of each table block from the work space
    u32 markerOffset;          // the scheme's mark offset (0: the NAND algorithm's own)
    bool headerTableSize;      // header offset 12 = device blocks / 4 (else 512)
    u32 headerZeros;           // header bytes 0 .. headerZeros - 1 are fields or 00
    u32 workSpaceFloor;        // minimum work space
    const char* lastFourLine;  // null, or the line rejecting more than 2 bad of the last 4 blocks
    bool bootloaderRun;        // partition 1 needs six good blocks in a row
};

class VqTableScheme : public QmpScheme<BBMgr_Skip>
{
public:
    VqTableScheme(BB_SCHEME_CTOR_PARAMS, const VqTableForm& form, const char* file);
    ~VqTableScheme() override;

    void Initialize() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return false; }
    u16* GetSpecialBBmark() override { return nullptr; }
    int BB_QueryStyle() override { return m_Form.readBack ? 2 : 0; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int index, int& block, int& page) override;
    int BB_TableAnalyzeResult(int index, u16** data) override;
    int BB_TableGetNumPages() override;
    bool BB_GetBadBlockInfo(u8* map) override;

protected:
    // Options of the scheme read after the partitions; false when one was refused.
    virtual bool VqReadOptions() { return true; }
    // The spare-area signature offset of the HCC layout (page byte).
    u32 m_SignatureOffset = 0;
    u32 m_HardwareEcc = 0;

private:
    u8* TablePage(int s, u32 page) const;
    u8* BlockImage(int s, u32 copy) const;
    u8* TemplatePage() const;
    u64 WorkSpaceNeed() const;
    u32 WorkSpaceUsed() const;
    void MapTables();
    void MapHccIdle();
    void BootloaderCheck(int s);
    void BuildTables(int s);
    // Table byte j of a code page as read back (after the page code's layout).
    u8 TableByte(const u8* page, u32 j) const;
    void TableRead(int s, const u8* page, u32 found, bool skipFound);

    const VqTableForm& m_Form;
    u32 m_MainBytes = 0;
    u32 m_SpareBytes = 0;
    u32 m_PageBytes = 0;
    u32 m_BlockBytes = 0;
    u8* m_WorkSpace_p = nullptr;
    u8* m_Page_p = nullptr;     // host page: read-back copy, patched image page
    u8* m_IdleMap_p = nullptr;  // HCC: list-1 state after the gap deselection
    bool m_Seen[4][2] = {};     // per socket: main and mirror signature seen
    BBTableScan m_Scan;
};
