// The controller's memory controller as the simulated board shows it: the chip-select
// base and option registers in the internal-memory block. The board type decides which
// chip select carries the FPGA window.
#pragma once

#include "platform/RegAccess.h"
#include "platform/Types.h"

class SimClock;

class SimMemCtl final : public RegHandler
{
public:
    static constexpr int kChipSelects = 8;
    static constexpr BusAddr kDefaultImmr = 0xFF000000u;
    static constexpr u32 kDefaultWaitStates = 8;
    // What the other chip selects hold: memories outside the FPGA window.
    static constexpr u32 kBootFlashBase = 0xFE000000u;
    static constexpr u32 kSdramBase = 0x00000000u;
    static constexpr u32 kOtherCsBase = 0xF0000000u;

    // board 1: FPGA on chip select 3; board 2: on chip select 0; board 0: on neither.
    SimMemCtl(SimClock* clock, int boardType, BusAddr fpgaBase, BusAddr immr = kDefaultImmr);
    ~SimMemCtl() override;

    // Places the register block at the internal-memory base and tells the platform.
    bool Map();
    void Unmap();

    u32 RegRead(BusAddr addr, unsigned width) override;
    void RegWrite(BusAddr addr, unsigned width, u32 value) override;

    int BoardType() const { return m_boardType; }
    BusAddr Immr() const { return m_immr; }
    u32 BaseReg(int cs) const { return m_base[cs & 7]; }
    u32 OptionReg(int cs) const { return m_option[cs & 7]; }
    void BaseRegSet(int cs, u32 value) { m_base[cs & 7] = value; }
    void OptionRegSet(int cs, u32 value) { m_option[cs & 7] = value; }
    // Wait states (option bits 7-4) of the FPGA's chip select; 0 on board 0.
    u32 FpgaWaitStates() const;
    u32 Writes() const { return m_writes; }

private:
    u32* Slot(BusAddr addr);

    SimClock* m_clock_p;
    int m_boardType;
    BusAddr m_immr;
    u32 m_base[kChipSelects] = {};
    u32 m_option[kChipSelects] = {};
    u32 m_writes = 0;
    bool m_mapped = false;
};
