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
constexpr u32 kR4ReadIrqOff = 1u << 30;       // interrupts masked from read address to 0x30

constexpr int kSockets = StdNand::kSockets;
constexpr u32 kAllSockets = 0xF;

// The standard port path: forced by DEVPARMS, or an FPGA without speed-up.
inline bool StandardPath(StdNand& nand)
{
    return (nand.m_devparms_p->reserved4 & kR4ForceStd) != 0 ||
           !nand.m_pNandAPI->SpeedUpInstalled();
}

inline u32 BytesPerWord(const StdNand& nand) { return nand.m_DataWidth / 8u; }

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

private:
    StdNand& m_nand;
    u32 m_before;
    bool m_narrowed = false;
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

// Page read set-up of verify, blank check and read: 0 success, nonzero failure. With
// `irqOffAllowed` and DEVPARMS reserved4 bit 30, the external interrupts stay masked
// over the set-up of a read with confirm.
int PageReadSetup(StdNand& nand, u32 block, const u32 dieBlocks[4], u32 page, bool irqOffAllowed);

// Program status: comparator on ready, write enabled and pass, command 0x70, then up to
// `polls` reads of the gang port. The sockets still failing.
u16 ProgramStatusPoll(StdNand& nand, u32 polls);

} // namespace nandops
