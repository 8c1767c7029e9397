// Machinery shared by the main-array operations of StdNand: the DEVPARMS feature bits
// they read, a host memory block owned for one operation, the gang narrowed for one
// step, the die loop that sits out sockets a block does not reach, the page read set-up
// and the program status poll.
#pragma once

#include "framework/LM_Phapi.h"
#include "nand/StdNand.h"

namespace nandops {

// DEVPARMS reserved2.
constexpr u32 kR2ReadConfirm = 0x11;          // bit 0 or 4: read is 0x00, address, 0x30
constexpr u32 kR2TransferIrqOff = 1u << 4;    // 8-bit page transfers with interrupts masked
constexpr u32 kR2StatusPerPage = 1u << 12;    // program status right after each page
// DEVPARMS reserved3.
constexpr u32 kR3ResetAfterErase = 1u << 3;   // one device reset after the erase, none per block
constexpr u32 kR3ResetAfterVerify = 1u << 4;  // a die reset after each verified block
// DEVPARMS reserved4.
constexpr u32 kR4BBMErase = 1u << 0;          // erase only the blocks the scheme maps
constexpr u32 kR4StatusAgain = 1u << 1;       // 0x70 again before each further status poll
constexpr u32 kR4ForceStd = 1u << 2;          // standard path on any FPGA
constexpr u32 kR4ZeroMarkOnly = 1u << 7;      // only a mark word of 0x00 means bad
constexpr u32 kR4ReadIrqOff = 1u << 30;       // interrupts masked from read address to 0x30

constexpr int kSockets = StdNand::kSockets;
constexpr u32 kAllSockets = 0xF;

// A bit-error budget at or above this value is none.
constexpr u32 kNoBudget = 0x0FFFFFFF;

// Job option read by Initialize and by the first program.
constexpr char kOptBBType[] = "Bad block handling type";

// The standard port path: forced by DEVPARMS, or an FPGA without speed-up.
inline bool StandardPath(StdNand& nand)
{
    return (nand.m_devparms_p->reserved4 & kR4ForceStd) != 0 ||
           !nand.m_pNandAPI->SpeedUpInstalled();
}

inline u32 BytesPerWord(const StdNand& nand) { return nand.m_DataWidth / 8u; }

// Polls of the wait for a page program's end: the device record's page-program limit,
// which covers the datasheet's longest tPROG (the geometry record's reset and erase limit
// does not).
inline u32 ProgramPollLimit(const StdNand& nand) { return nand.m_devparms_p->status_poll_count; }

// "Verify Level": a verify reads every step-th page of a block, from page 0.
inline bool PageVerified(const StdNand& nand, u32 page)
{
    return nand.m_VerifyStep <= 1 || page % nand.m_VerifyStep == 0;
}

// Sockets whose device block lies at or past the device's end, such as the 0xFFFFFFFF
// that some schemes give for "no block".
inline u32 PastEndMask(const StdNand& nand, const u32 deviceBlocks[4])
{
    u32 mask = 0;
    for (int s = 0; s < kSockets; ++s)
        if (deviceBlocks[s] >= nand.m_DevBlocks)
            mask |= 1u << s;
    return mask;
}

// Host memory owned for the length of one operation; none for a size of 0.
class HostBuffer
{
public:
    HostBuffer(FlashProgAPI* host, u32 size)
        : m_host(host), m_p(size ? static_cast<u8*>(host->MemAlloc(size)) : nullptr)
    {
    }
    ~HostBuffer()
    {
        if (m_p)
            m_host->MemFree(m_p);
    }
    HostBuffer(const HostBuffer&) = delete;
    HostBuffer& operator=(const HostBuffer&) = delete;
    u8* Get() const { return m_p; }

private:
    FlashProgAPI* m_host;
    u8* m_p;
};

// The gang narrowed for one step: at the end of the scope the sockets that were in the
// gang when it began are in it again (those that failed meanwhile stay out), and the
// sockets frozen before it stay frozen.
class GangScope
{
public:
    explicit GangScope(StdNand& nand)
        : m_nand(nand), m_before(LM_Phapi::ActiveDUTMaskGet() & kAllSockets)
    {
    }
    ~GangScope()
    {
        if (!m_narrowed)
            return;
        try {
            m_nand.SetDutsState(m_before);
        } catch (const HostErrorUnwind&) {
        }
    }
    GangScope(const GangScope&) = delete;
    GangScope& operator=(const GangScope&) = delete;

    u32 Before() const { return m_before; }
    // Leaves only the sockets of `mask` in the gang; false when none is left.
    bool Narrow(u32 mask)
    {
        m_narrowed = true;
        return m_nand.SetDutsState(mask & m_before);
    }
    // The same for a mask of CheckDutlife: one naming every socket leaves the gang as it is.
    bool Keep(u32 mask) { return mask == kAllSockets || Narrow(mask); }

private:
    StdNand& m_nand;
    u32 m_before;
    bool m_narrowed = false;
};

// The end of a window's blocks: its first block plus its count, at most `limit`.
inline u32 WindowEnd(const ImagePageInfo& info, u32 limit)
{
    const u64 end = static_cast<u64>(info.sector_num) + info.num_sectors;
    return end < limit ? static_cast<u32>(end) : limit;
}

// A window the module builds over a buffer of its own for image block `block`: `bytes`
// at `buf`, holding the image bytes from `offset` on.
inline void ModuleWindowSet(ImagePageInfo& window, u8* buf, u32 bytes, u64 offset, u32 block)
{
    window.buf = buf;
    window.buf_last = buf + bytes - 1;
    window.buf_offset = static_cast<u32>(offset);
    window.buf_offset_hi = static_cast<u32>(offset >> 32);
    window.offset64 = offset;
    window.sector_num = block;
    window.num_sectors = 1;
    window.transfer_mode = 1;
}

// The block limit of verify: the scheme's read limit in a read-verify, else its program limit.
inline u32 VerifyBlockLimit(StdNand& nand)
{
    const DEV_OP_E* op = nand.m_flashapi_p->DevOpGet();
    return (op && *op == READ_VERIFY) ? nand.m_bb_mgr_p->NumBlocksReadGet()
                                      : nand.m_bb_mgr_p->NumBlocksProgGet();
}

// The working page budget of a block: the job's, or the scheme's for the block when lower.
inline void SetBlockPageBudget(StdNand& nand, u32 block)
{
    const u32 scheme = nand.m_bb_mgr_p->ErrorBitsAllowedPerPage(static_cast<int>(block));
    nand.m_ErrorBitsAllowedInOnePage = scheme < nand.m_JobErrorBitsAllowedInOnePage
                                           ? scheme
                                           : nand.m_JobErrorBitsAllowedInOnePage;
}

// Whether the host's stop request is looked at before or after a block's selection.
enum class StopCheck { BeforeSelection, AfterSelection };

// Runs step(block) for each block of [first, end) that the host selects (SectorSelGet of
// `kind`). A stop request ends the walk with 1; else the first nonzero result of step
// ends it and is returned.
template <class Step>
int ForEachSelectedBlock(StdNand& nand, u32 first, u32 end, int kind, StopCheck stop, Step step)
{
    FlashProgAPI& host = *nand.m_flashapi_p;
    const u32 start = static_cast<u32>(nand.m_StartBlock);
    for (u32 block = first; block < end; ++block) {
        if (stop == StopCheck::BeforeSelection && host.SysEvtCheck() != 0)
            return 1;
        if (host.SectorSelGet(kind, block + start) == 0)
            continue;
        if (stop == StopCheck::AfterSelection && host.SysEvtCheck() != 0)
            return 1;
        const int result = step(block);
        if (result != 0)
            return result;
    }
    return 0;
}

// Where an image block lies on each socket (BlockNumTranslate): the device block, the
// block within its die and the die.
struct BlockPlace {
    BlockPlace(StdNand& nand, u32 block)
    {
        for (u32& b : physical)
            b = block;
        nand.BlockNumTranslate(block, physical, dieBlocks, dies);
    }
    u32 physical[kSockets];
    u32 dieBlocks[kSockets];
    u32 dies[kSockets];
};

// One image page as the scheme gives it: its bus words, data mode and buffers, and the
// sockets that take it (CheckDutlife, within kAllSockets: 0 none).
struct ImagePage {
    ImagePage(StdNand& nand, ImagePageInfo& info, u32 block, u32 page)
        : words(nand.m_bb_mgr_p->NumWordsProgPerPageGet(block, page))
    {
        nand.m_bb_mgr_p->PageDataGet(block, page, mode, data, info);
        sockets = nand.CheckDutlife(mode, data) & kAllSockets;
    }
    u32 words;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    u8* data[kSockets] = {nullptr, nullptr, nullptr, nullptr};
    u32 sockets = 0;
};

// Runs step(satOut) once for each die that holds the block on some socket, with only the
// sockets whose block lies on that die in the gang. A socket whose device block lies at
// or past the device's end is sat out (`satOut`), as with a null page: such a block
// never reaches the address cycles, where it would wrap onto a real block. Stops at the
// first nonzero result and returns it.
template <class Step>
int ForEachDie(StdNand& nand, const u32 deviceBlocks[4], u32 dies[4], Step step)
{
    const u32 count = nand.DieCountGet();
    for (u32 d = 0; d < count; ++d) {
        if (!nand.CheckDieExist(d, dies) || !nand.SwitchToDie(d, dies))
            continue;
        GangScope gang(nand);
        const u32 satOut = PastEndMask(nand, deviceBlocks) & gang.Before();
        if (satOut) {
            fc_printf("StdNand: block past the device end sat out on socket mask 0x%X\n", satOut);
            if (!gang.Narrow(~satOut & kAllSockets))
                continue;
        }
        const int result = step(satOut);
        if (result != 0)
            return result;
    }
    return 0;
}

// ForEachDie over a placed block.
template <class Step>
int ForEachDie(StdNand& nand, BlockPlace& at, Step step)
{
    return ForEachDie(nand, at.physical, at.dies, step);
}

// The image's bad-block mark check of a page about to be programmed: on a mark page of
// the block its spare is checked against the scheme's mark list, the small-page list of
// 16-bit devices or the default mark (CheckImageBadBlkmark).
void PageImageMarkCheck(StdNand& nand, u32 words, u8** data, BadBlockMgr::DATA_MODE_E mode,
                        u32 block, u32 page);

// The blank-check socket filter: a scheme that disturbs blank check names, by page 0 of
// each block, the sockets that take part.
class BlankCheckFilter
{
public:
    explicit BlankCheckFilter(StdNand& nand);
    // False when the scheme disturbs blank check and its work buffer could not be had.
    bool Ready() const { return !m_disturb || m_work.Get() != nullptr; }
    // Whether the block is checked; narrows the gang to the sockets that take part.
    bool Take(u32 block, GangScope& gang);

private:
    StdNand& m_nand;
    bool m_disturb;
    HostBuffer m_work;
    ImagePageInfo m_window{};
};

// The walk of a blank check over the blocks below `end` that the host selects: on the
// sockets the filter lets take part, die by die, check(block, dieBlocks). A stop request
// ends it with 1, else the first nonzero result of check.
template <class Check>
int BlankCheckBlocks(StdNand& nand, BlankCheckFilter& filter, u32 end, Check check)
{
    return ForEachSelectedBlock(nand, 0, end, 1, StopCheck::AfterSelection, [&](u32 block) {
        GangScope gang(nand);
        if (!filter.Take(block, gang))
            return 0;
        BlockPlace at(nand, block);
        return ForEachDie(nand, at, [&](u32) { return check(block, at.dieBlocks); });
    });
}

// Page read set-up of verify, blank check and read: 0 success, nonzero failure. With
// `irqOffAllowed` and DEVPARMS reserved4 bit 30, the external interrupts stay masked
// over the set-up of a read with confirm.
int PageReadSetup(StdNand& nand, u32 block, const u32 dieBlocks[4], u32 page, bool irqOffAllowed);

// Program status: comparator on ready, write enabled and pass, command 0x70, then up to
// `polls` reads of the gang port. The sockets still failing.
u16 ProgramStatusPoll(StdNand& nand, u32 polls);

} // namespace nandops
