/*
 * Simulates the base and option registers of the memory controller's chip selects. Map passes on
 * the register base and puts this object on the simulated bus; accesses then go through Slot to a
 * stored register and are charged to the clock if there is one. FpgaWaitStates decodes the current
 * option register, so it follows what was written.
 */
#include "sim/SimMemCtl.h"

#include "platform/MemCtl.h"
#include "sim/SimClock.h"
#include "sim/SimRegWidth.h"

namespace {
constexpr u32 kValid = 1;
constexpr u32 kWsShift = 4;
constexpr u32 kWsMask = 0xF0;
constexpr u32 kBlockSize = SimMemCtl::kChipSelects * kMemCtlCsStride;
} // namespace

SimMemCtl::SimMemCtl(SimClock* clock, int boardType, BusAddr fpgaBase, BusAddr immr)
    : m_clock_p(clock), m_boardType(boardType), m_immr(immr)
{
    m_base[0] = kBootFlashBase | kValid;
    m_base[1] = kSdramBase | kValid;
    m_base[3] = kOtherCsBase | kValid;
    const u32 fpgaOption = 0xFFF00000u | (kDefaultWaitStates << kWsShift);
    // Board type 1 has the FPGA on chip select 3, type 2 on chip select 0; FpgaWaitStates must
    // look at the same one.
    if (boardType == 1) {
        m_base[3] = (fpgaBase & 0xFFFF8000u) | kValid;
        m_option[3] = fpgaOption;
    } else if (boardType == 2) {
        m_base[0] = (fpgaBase & 0xFFFF8000u) | kValid;
        m_option[0] = fpgaOption;
    }
}

SimMemCtl::~SimMemCtl() { Unmap(); }

bool SimMemCtl::Map()
{
    if (m_mapped)
        return true;
    MemCtlImmrSet(m_immr);
    m_mapped = RegMapAdd(m_immr + kMemCtlCsBlock, kBlockSize, this);
    return m_mapped;
}

void SimMemCtl::Unmap()
{
    if (!m_mapped)
        return;
    RegMapRemove(this);
    m_mapped = false;
}

u32* SimMemCtl::Slot(BusAddr addr)
{
    // The address must lie in the mapped block, since cs indexes the register arrays directly.
    const u32 off = addr - (m_immr + kMemCtlCsBlock);
    const u32 cs = off / kMemCtlCsStride;
    return (off % kMemCtlCsStride) < 4 ? &m_base[cs] : &m_option[cs];
}

u32 SimMemCtl::RegRead(BusAddr addr, unsigned width)
{
    if (m_clock_p)
        m_clock_p->BusAccess();
    return RegNarrow(*Slot(addr), width);
}

void SimMemCtl::RegWrite(BusAddr addr, unsigned width, u32 value)
{
    if (m_clock_p)
        m_clock_p->BusAccess();
    ++m_writes;
    u32* slot = Slot(addr);
    *slot = RegMerge(*slot, width, value);
}

u32 SimMemCtl::FpgaWaitStates() const
{
    if (m_boardType == 1)
        return (m_option[3] & kWsMask) >> kWsShift;
    if (m_boardType == 2)
        return (m_option[0] & kWsMask) >> kWsShift;
    return 0;
}
