// The Chirpel2 layout: areas fixed at block numbers, each skipping the socket's bad
// blocks on its own; a run area of good runs; relocation regions at the device top; a
// management page per socket; and pointer blocks rewritten per socket to where their
// targets land, with the check word of each pointer in a companion block.
#pragma once

#include "badblock/BBMgr_Skip.h"
#include "badblock/SkipShared.h"

// The 32-bit line and column parity word of `length` bytes: LP00..LP13 in bits 0-13
// (only LP00..LP03 when length <= 4), CP0..CP5 in bits 16-21.
u32 ChirpelEcc(const u8* data, u32 length);

// A pointer block of the run area, its check block and the run whose start + 2 every
// pointer of it names; `slot` is the work-space slot of its image copy.
struct ChirpelRunPointer {
    u32 block;
    u32 check;
    u32 run;
    u32 slot;
};

struct ChirpelLayout {
    const char* trace;        // destructor trace line
    const u32* runLengths;    // good runs of the run area, image blocks from 65 on
    u32 runCount;
    u32 runAreaLast;          // the run area's tail block
    u32 areaFirst[3];         // first blocks of areas 2, 3 and 4
    u32 regionCount;
    u32 regionSpan;           // blocks from the first region to the device end
    bool topArea;             // a skip area follows the regions
    const ChirpelRunPointer* runPointers;
    u32 runPointerCount;
    u32 regionSlot;           // work-space slot of region 0's first image block
    u32 workSlots;            // block slots the work space must hold
    bool rangeMessage;        // a device too small is the language-count range error
};

class ChirpelFrame : public BBMgr_Skip
{
public:
    static constexpr u32 kMaxRuns = 10;
    static constexpr u32 kMaxRegions = 6;
    static constexpr u32 kRegionBlocks = 398;

    ChirpelFrame(BB_SCHEME_CTOR_PARAMS, const ChirpelLayout& layout);
    ~ChirpelFrame() override;

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return m_dev_blocks; }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;

protected:
    ChirpelLayout m_Layout;

private:
    // Blocks held in the work space: originals at base + j, socket s's copies at
    // base + count x (s + 1) + j; pointer block ptr[i] has its check words in chk[i].
    struct Group {
        u32 base;
        u32 count;
        u32 blocks[6];
        u32 pairs;
        u8 ptr[3];
        u8 chk[3];
        int run; // run index of the target, or -1: each pointer's own block translated
    };

    void Translate(u32 block, u32 out[4], bool single);
    void AreaTranslate(u32 block, u32 out[4], u32 first, u32 last, bool single);
    u32 Assign_Dynamic_Region(int socket, u32 block, u32 n) const;
    u32 Search_Valid_Block(int socket, u32 block) const;
    void Store_Address_Into_Managment_Block(int socket, u32 index, u32 block);
    void PageFields(int socket, bool scanned);
    void Relocate(const Group& g, u32 pair);
    u8* Slot(const Group& g, int socket, u32 j) const;
    const Group* GroupOf(u32 block) const;
    u32 Region(u32 k) const { return m_R0 + kRegionBlocks * k; }

    BBHostPages m_MgmtPage_p;
    u32 m_RunStart[4][kMaxRuns] = {};
    u32 m_RegionRun[4][kMaxRegions][2] = {};
    u8* m_WorkSpace_p = nullptr;
    u32 m_BlockBytes;  // B: a block with its spare areas
    u32 m_BlockAddr;   // Bm: a block's main areas
    u32 m_R0 = 0;
    Group m_Groups[2 + kMaxRegions] = {};
    u32 m_GroupCount = 0;
};
