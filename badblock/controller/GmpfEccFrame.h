// The generic partition table schemes: the partition frame with a table switch ("BBT
// Enabled", missing = 0 = tables built) and a main and a mirror table in page 0 of image
// blocks N - 1 and N - 2. With the switch 0 the last used partition's selected blocks
// (its length of them, from its end downward) are laid each on the next good block below
// the one before, so that no two share a block and none lands on a bad one; otherwise the
// last partition is mapped as the others and the image's own pages are written there.
// GmpfEccTables<Frame> holds that over either table frame; the leaf builds the page.
// GmpfEccBbt builds the linear pages of a GmpfEccLayout record (signature, version and
// 3-byte codes at fixed places).
#pragma once

#include <cstring>

#include "badblock/SkipShared.h"
#include "badblock/controller/GmpfFrame.h"
#include "framework/LM_Phapi.h"

template <class Frame>
class GmpfEccTables : public Frame
{
public:
    explicit GmpfEccTables(BB_SCHEME_CTOR_PARAMS) : Frame(BB_SCHEME_CTOR_ARGS)
    {
        this->m_GmpfPreProgLine = "PreProgram (BB-table) Block # %d ";
        this->m_AlgDebug = 1;
    }

    void PageDataGet(u32 block, u32 page, BadBlockMgr::DATA_MODE_E& mode, u8* data[4],
                     ImagePageInfo& info) override
    {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = BadBlockMgr::DATA_MODE_SHARED;
        const u32 n = this->m_dev_blocks;
        if (page != 0 || n < 2 || block + 2 < n || block >= n)
            return;
        if (m_Switch == 0 || m_EccPostsAlways)
            BBEventLogf("PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X", static_cast<int>(block),
                        static_cast<int>(page), static_cast<int>(this->m_page_sz_bytes),
                        static_cast<unsigned>(m_Switch));
        if (m_Switch != 0)
            return;
        mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
        const u16 active = ActiveDUTMaskGet();
        for (int s = 0; s < BadBlockMgr::kMaxSockets; ++s) {
            if (!(active & (1u << s)) || !this->m_PageBuf[s])
                continue;
            if (!EccTablePage(s, block, block == n - 1)) {
                for (int k = 0; k < BadBlockMgr::kMaxSockets; ++k)
                    data[k] = nullptr;
                return;
            }
            data[s] = this->m_PageBuf[s];
        }
        if (this->m_AlgDebug != 0 && data[0] && this->m_page_sz_bytes > 513)
            BBEventLogf("Added BB-TABLE in image.bin %d %d %x %x", static_cast<int>(block),
                        static_cast<int>(page), data[0][512], data[0][513]);
    }

protected:
    const char* m_EccClass = "";   // first word of the build line
    const char* m_EccTime = "";    // build time of the build line
    bool m_EccPostsAlways = true;  // the PageDataGet line also with a nonzero switch
    u32 m_Switch = 0;              // "BBT Enabled" as given
    bool m_Tables = true;          // the switch is 0: tables built

    // Socket s's page of image block `block` into its page buffer (device byte order
    // turned into the bus order); false when refused (an error was reported).
    virtual bool EccTablePage(int s, u32 block, bool main) = 0;

    // "Adding" line of an entered bad block, above level 1.
    void EccEntryLine(int s, u32 table, u32 block, u64 at, u8 value) const
    {
        if (this->m_AlgDebug > 1)
            BBEventLogf("Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x", 4 - s,
                        static_cast<unsigned>(this->m_dev_blocks - table), static_cast<int>(block),
                        static_cast<unsigned>(at), value, block % 4);
    }

    void GmpfBanner() override
    {
        s32 v = 0;
        m_Switch = this->m_ProgApi_p->SpecialFeatureGet("BBT Enabled", &v) ? static_cast<u32>(v) : 0;
        m_Tables = m_Switch == 0;
        v = 1;
        this->m_ProgApi_p->SpecialFeatureGet("Debug Messages in Eventlog", &v);
        this->m_AlgDebug = v;
        this->m_GmpfLastHoldsTable = m_Tables;
        BBEventLogf("%s was built on %s %s    Bbt-P?:%d dbg:%d", m_EccClass, "Apr 05 2017", m_EccTime,
                    static_cast<int>(m_Switch), static_cast<int>(this->m_AlgDebug));
    }

    u32 GmpfDataPartitions() override
    {
        return m_Tables && this->m_MaxPartitions > 0 ? this->m_MaxPartitions - 1 : this->m_MaxPartitions;
    }

    // The last partition's data from its end downward, its length of blocks.
    void GmpfSelectTables() override
    {
        if (!m_Tables || this->m_MaxPartitions == 0)
            return;
        const QmpPartition& p = this->m_Part[this->m_MaxPartitions - 1];
        for (u32 k = 0; k < p.m_PartLength && k <= p.m_PartEnd - p.m_PartStart; ++k)
            this->m_ProgApi_p->SectorSelSet(1, p.m_PartEnd - k, 1);
    }

    void GmpfPlaceTables(int s) override
    {
        if (!m_Tables || this->m_MaxPartitions == 0)
            return;
        const u32 n = this->m_MaxPartitions - 1;
        const QmpPartition& p = this->m_Part[n];
        if (this->GmpfLayDown(s, p.m_PartLength, ~0u)) {
            const u32 table = this->m_dev_blocks - 1;
            const u32 at = this->m_BlockMap[s][table];
            if (p.m_PartEnd == table && at != table && at != kQmpUnused)
                BBEventLogf("Mapped socket: %d  BB/PP-table blocks to: %d ", 4 - s, static_cast<int>(at));
            return;
        }
        BBEventLogf("Too many bad (%d) blocks in partition %d on DUT%d", static_cast<int>(p.m_PartBadCount[s]),
                    static_cast<int>(n), 4 - s);
        this->m_ProgApi_p->SocketFail(BadBlockMgr::kBadBlockFailOp, static_cast<u8>(1u << s),
                                      p.m_PartBadCount[s], 0x4444);
    }
};

// The three code placements of the linear layouts.
enum GmpfEccCode_E {
    GMPF_ECC_NONE,    // the controller adds its own code
    GMPF_ECC_XILINX,  // Compute512_Xil
    GMPF_ECC_MPC8313, // Compute512_MPC8313 (EccGen_S)
};

// Where a linear table page keeps its fixed fields, in device byte order.
struct GmpfEccLayout {
    const char* name; // class name of the build line
    const char* time; // build time of the build line
    u32 mainBytes;    // the page geometry the places suit
    u32 spareBytes;
    u32 sigAt;        // signature, then the version byte 01 (the rest stays 0xFF)
    GmpfEccCode_E code;
    u32 codeAt;       // code of 512-byte chunk i at codeAt + 3 i
    bool swapUnlessOption8; // 16-bit bus: pairs swapped only when job option 8 is 0
};

// The Xilinx code of the 512 bytes at buffer + offset: line/column parities, bits 0-11
// CP0 CP2 CP4 LP0 LP2 .. LP16, bits 12-23 CP1 CP3 CP5 LP1 .. LP17, little-endian; all
// three bytes complemented when the chunk holds an even number of one bits.
void Compute512_Xil(const u8* buffer, u8 out[3], u32 offset);
// The MPC8313 code: EccGen_S (always complemented) of the 512 bytes at buffer + offset.
void Compute512_MPC8313(const u8* buffer, u8 out[3], u32 offset);

class GmpfEccBbt : public GmpfEccTables<GmpfFrame>
{
public:
    GmpfEccBbt(BB_SCHEME_CTOR_PARAMS, const GmpfEccLayout& layout);

    // The table scan ends at its first page: these schemes read no table back.
    int BB_TableAnalyzeResult(int index, u16** data) override;

protected:
    const GmpfEccLayout& m_Layout;

    // With tables built: the layout's page geometry (error 553 "Page Size is not
    // supported"), then no more blocks than the table holds (4 x main bytes).
    bool GmpfCheckDevice() override;
    u64 GmpfCapacity() override { return 4ull * m_mainarea_sz_bytes; }
    bool EccTablePage(int s, u32 block, bool main) override;
};
