// The GBBM replacement frame. Image block b goes to device block UBA start + b; a bad
// block of the locked area takes the next free good block from the device end downward,
// one of the unlocked area the next free good block upward from above the reserved
// blocks. Per socket the frame finds the reserved (PCB) blocks, builds the page kinds
// (headers, replacement maps and the schemes' own pages, each with its spare bytes and
// the 16-bit byte exchange) and serves the reserved blocks' pages from placement tables.
// A scheme sets the policies below (reserved count, kinds, maps, spare bytes, tables)
// and overrides the hooks it needs.
#pragma once

#include "badblock/BadBlockMgr.h"

constexpr u32 kGbbmMaxReserved = 6;
constexpr u32 kGbbmKinds = 7;
constexpr u32 kGbbmSector = 512;       // bytes of a large page's sector
constexpr u32 kGbbmSlice = 16;         // spare bytes of a sector
constexpr u32 kGbbmSectionEntries = 127; // map entries of a 512-byte section

// Page forms by main-area size and bus width.
enum GBBM_FORM_E {
    GBBM_SMALL8 = 0,  // 512 words, 8-bit bus: one 512-byte sector and 16 spare bytes
    GBBM_SMALL16 = 1, // 512 words, 16-bit bus
    GBBM_LARGE16 = 2, // 1024 words, 16-bit bus: four sectors and four slices
    GBBM_LARGE8 = 3   // 2048 words, 8-bit bus, laid out as GBBM_LARGE16
};

// Which side a listed bad block is replaced from, and so which map holds it.
enum GBBM_SIDE_E {
    GBBM_DOWN = 0, // from the device end downward; the locked map
    GBBM_UP = 1,   // upward from above the reserved blocks; the unlocked map
    GBBM_SELF = 2, // its own replacement, in no map
    GBBM_NONE = 3  // no replacement, in no map
};

// Source codes of a reserved block's page, its sectors and their slices.
enum : u8 {
    kGbbmFF = 0xFF,    // 0xFF bytes (the whole page: the blank page)
    kGbbmImage = 0xFE, // the image page (GbbmImagePage)
    kGbbmOwn = 0xFD,   // the scheme's own sector or slice (GbbmOwnSector)
    kGbbmKeep = 0xFC   // the whole page's bytes stay
};
// Kind n's buffer (a sector: its section j, 512 bytes from main offset 512 j; a slice: its
// first 16 spare bytes; a whole page: the buffer itself).
constexpr u8 GbbmKind(u32 kind, u32 section = 0) { return static_cast<u8>(kind | section << 3); }
// A sector of 0xFF that starts with the first 4 bytes of kind n's buffer.
constexpr u8 GbbmHdr(u32 kind) { return static_cast<u8>(0x40 | kind); }
constexpr bool GbbmIsHdr(u8 from) { return (from & 0xF8u) == 0x40; }

// Pages `first` up to the next run's first page of one reserved block: the whole page
// from `whole`, then on large pages sectors and slices 0-3 replaced.
struct GbbmRun {
    u32 first;
    u8 whole;
    u8 sector[4];
    u8 slice[4];
};
constexpr GbbmRun GbbmWhole(u32 first, u8 whole)
{
    return GbbmRun{first, whole, {kGbbmKeep, kGbbmKeep, kGbbmKeep, kGbbmKeep},
                   {kGbbmKeep, kGbbmKeep, kGbbmKeep, kGbbmKeep}};
}
// The pages of one reserved block: `count` runs in rising `first` order, the first at 0.
struct GbbmBlockPlan {
    u32 count;
    GbbmRun run[4];
};

// What a page kind holds.
enum GBBM_KIND_FORM_E {
    GBBM_HEADER = 0, // signature, 01 00, u16 LE block field, eight 00, then FF
    GBBM_MAP = 1,    // sections of a 4-byte header and entries {u16 LE bad, u16 LE repl - RBA start}
    GBBM_OWN = 2     // built by GbbmBuildOwn
};
struct GbbmKindDesc {
    u8 kind;
    u8 form;           // GBBM_KIND_FORM_E
    const char* sig;   // header: 8 characters
    u8 field;          // header: the reserved block (index k) that the field names
    u8 side;           // map: the GBBM_SIDE_E of the blocks it holds
    u8 mapHdr[4];      // map: each section's first 4 bytes
};

// The three-block GBBM2 kinds: 0 "ULOCKPCH" naming k = 1, 2 "LOCKPCHD" naming k = 2, the
// unlocked map 3 and the locked map 4; and their 512-word placement (the kind buffers
// themselves; the locked PCB block's pages 2-3 from the image).
extern const GbbmKindDesc kGbbm2Kinds[4];
extern const GbbmBlockPlan kGbbm2Small[3];
// The 1024-word locked PCB block: kind 2 over image page 0, kind 4 with header-only
// sectors, then blank pages.
extern const GbbmBlockPlan kGbbm2LockedLarge;

class GbbmFrame : public BadBlockMgr
{
public:
    explicit GbbmFrame(BB_SCHEME_CTOR_PARAMS);
    ~GbbmFrame() override;

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override { return m_NumDataBlocks + GbbmReserved(); }
    u32 NumBlocksReadGet() override { return m_NumDataBlocks + (m_GbbmReadReserved ? GbbmReserved() : 0); }
    u32 NumWordsProgPerPageGet(u32 block, u32 page) override;
    u32 NumWordsReadPerPageGet(u32 block, u32 page) override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}

    // Replacements, reserved blocks and all page kinds of every socket; 0 when every
    // socket is usable.
    virtual int PCBBufferGenerate();
    // The reserved blocks and the replacement of every listed block of each socket;
    // error 552 "RBA table overflow" when the two sides meet.
    virtual int CalculateReplacementBlks();

    // The spare bytes of a 512-byte 8-bit page kind, and of a large page kind.
    void SetSpareAreaValues(u8* page, u8* spare, u8 kind);
    virtual void SetSpareAreaValuesLargeDW(u8* page, u8* spare, u8 kind);
    // The spare bytes of a 512-word 16-bit page kind of the GBBM 2.2 family: 0xFE at
    // bytes 5 and 21, 0xFF elsewhere.
    void SetSpareAreaValuesSmall16(u8* spare);

    // Reserved blocks per socket, and the reserved block k of socket s (translation order).
    u32 GbbmReserved() const { return m_GbbmLow + m_GbbmHigh; }
    u32 ReservedBlk(int s, u32 k) const { return m_ReservedBlk[s][k]; }
    u8* KindBuf(int s, u32 kind) const { return m_KindBuf_p[kind][s]; }

    u32 m_usRBAStartNo = 0;
    u32 m_usRBABlkAmount = 0;
    u32 m_usUBAStartNo = 0;
    u32 m_UnlockedAreaStartBlk = 0;
    u32 m_NumDataBlocks = 0;
    u32 m_PcbPageBytes = 0;
    u8* m_CompPage_p[4] = {};
    u8* m_FFPage_p = nullptr;

    static const char* const m_OS_startblk_str;
    static const char* const m_OS_numblks_str;

protected:
    // ---- policies (set by the scheme's constructor; the defaults are GBBM2's) ----
    const char* m_GbbmFile = "..\\GbbmFrame"; // the file every report names
    u32 m_GbbmLow = 2;  // reserved blocks from the RBA start upward (k = 0 ..)
    u32 m_GbbmHigh = 1; // reserved blocks from the device end downward (after the low ones)
    bool m_GbbmReadReserved = false; // read and verify cover the reserved blocks
    bool m_GbbmOsOptions = true;      // "OS: Start block" and "OS: Number of blocks" must be given
    const GbbmKindDesc* m_GbbmKinds = kGbbm2Kinds; // built in this order
    u32 m_GbbmKindCount = 4;
    u32 m_GbbmSections = 1;   // map sections at most (as far as the main area reaches)
    u32 m_GbbmMapLimit = 127; // more listed blocks fail the socket
    bool m_GbbmBlankShared = false; // blank large pages of reserved blocks in data mode 0
    // Per GBBM_FORM_E, one plan per reserved block; null: refused.
    const GbbmBlockPlan* m_GbbmPlans[4] = {kGbbm2Small, kGbbm2Small, nullptr, nullptr};

    // ---- hooks ----
    // Options read first in Initialize, before the area options; false when refused.
    virtual bool GbbmReadFirst() { return true; }
    // The RBA, UBA and OS options with their event-log lines, after the kind buffers are
    // placed; false when refused.
    virtual bool GbbmReadAreas();
    // Options read after the area options and their event-log lines; false when refused.
    virtual bool GbbmReadMore() { return true; }
    // The area checks and m_NumDataBlocks; error 553 with the check's message and false.
    virtual bool GbbmCheckAreas();
    // Host selection of the reserved image blocks.
    virtual void GbbmSelect();
    virtual GBBM_SIDE_E GbbmSide(u32 block) const;
    // Places the kind buffers of m_GbbmKinds, filled with 0xFF (default: one host page
    // each, freed by the destructor); false when refused.
    virtual bool GbbmKindsPlace();
    // A small page served whole from kind `kind`'s buffer (default: the buffer itself).
    virtual u8* GbbmSmallPage(int s, u32 kind) { return m_KindBuf_p[kind][s]; }
    // Spare bytes of kind `kind`'s finished main area.
    virtual void GbbmSpareFill(GBBM_FORM_E form, u8 kind, u8* page);
    // A kind of form GBBM_OWN.
    virtual void GbbmBuildOwn(int /*s*/, u8 /*kind*/, u8* /*page*/) {}
    // A sector or slice of code kGbbmOwn.
    virtual void GbbmOwnSector(int /*s*/, u8* sector, u32 bytes) { (void)sector, (void)bytes; }
    // The image page of reserved block k's image block (the base page supply).
    virtual u8* GbbmImagePage(u32 block, u32 k, u32 page, ImagePageInfo& info);
    // After a large page is assembled: sector j's code into its slice.
    virtual void GbbmSliceCode(int /*s*/, u8 /*from*/, const u8* /*sector*/, u8* /*slice*/) {}
    // After a large page is assembled and coded.
    virtual void GbbmPageDone(int /*s*/, u32 /*k*/, u32 /*page*/, u8* /*comp*/) {}

    // The page form, or error 552 ("Under development." for 256 words, else the debug
    // line "m_page_size = %d\n" and "Not defined spare area.").
    GBBM_FORM_E GbbmForm(u16 line);
    // Whether the finished buffers take the 16-bit byte exchange.
    bool GbbmExchangeDue();
    void GbbmError(u32 code, u16 line, const char* message) const { ErrorRaise(code, line, m_GbbmFile, message); }
    // The page of image offset `offset` inside the window, or null.
    static u8* GbbmWindowPage(u64 offset, u32 bytes, const ImagePageInfo& info);
    // A 512-word 16-bit page of kind `kind`: its first 512 bytes twice and its spare bytes
    // (socket s's assembly page).
    u8* GbbmSmall16Page(int s, u32 kind);
    // Allocates one page from the host (error 31 when refused).
    u8* GbbmPageAlloc(u16 line);

    u8* m_KindBuf_p[kGbbmKinds][4] = {};
    bool m_KindsOwned = false; // the kind buffers are host pages of the frame
    u32 m_ReservedBlk[4][kGbbmMaxReserved] = {};

private:
    void BuildHeader(int s, const GbbmKindDesc& desc, u8* page);
    void BuildMap(int s, const GbbmKindDesc& desc, u8* page);
    const u8* SourceSlice(int s, u8 from) const;
    u8* AssemblePage(int s, u32 k, u32 page, const GbbmRun& run, u8* image);
};

// The six-block policy of the GBBM 2.2 schemes. From the RBA start upward: two blank
// blocks and the two unlocked PCB blocks; from the device end downward: the two locked
// PCB blocks. Replacements start past them. Translation orders them k = 0 .. 5 as listed.
// On 512-word pages the reserved blocks take their pages from the tables below; on a
// 16-bit bus such a page is its kind's first 512 bytes twice and its spare bytes.
enum GBBM22_BLOCK_E {
    GBBM22_BLANK1 = 0,
    GBBM22_BLANK2 = 1,
    GBBM22_UPCB1 = 2,
    GBBM22_UPCB2 = 3,
    GBBM22_LPCB1 = 4,
    GBBM22_LPCB2 = 5
};
// 512 words: k = 2 kind 0, blank, kind 3; k = 4 kind 2, kind 1, kind 4 (8 bits: pages 0-1,
// 2-3, 4 and up; 16 bits: page 0, page 1, pages 2-3, then blank); k = 0, 1, 3, 5 blank.
extern const GbbmBlockPlan kGbbm22Small8[6];
extern const GbbmBlockPlan kGbbm22Small16[6];

class Gbbm22Frame : public GbbmFrame
{
public:
    explicit Gbbm22Frame(BB_SCHEME_CTOR_PARAMS);

    int CalculateReplacementBlks() override;

    // Per socket, after CalculateReplacementBlks.
    u32 m_RbaBlank1_blk[4] = {};
    u32 m_RbaBlank2_blk[4] = {};
    u32 m_first_UPCB_blk[4] = {};
    u32 m_second_UPCB_blk[4] = {};
    u32 m_first_LPCB_blk[4] = {};
    u32 m_second_LPCB_blk[4] = {};

protected:
    // Image blocks RBA start .. RBA start + 5 in lists 1 and 0, and the reserved blocks'
    // own image blocks m_NumDataBlocks .. + 5 where they differ.
    void GbbmSelect() override;
    u8* GbbmSmallPage(int s, u32 kind) override;
    void GbbmSpareFill(GBBM_FORM_E form, u8 kind, u8* page) override;
};
