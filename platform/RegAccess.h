// Register access: every FPGA, streaming-block and memory-controller access of the
// module goes through these calls. On the controller they are volatile accesses in
// program order; on the host they reach the handler that maps the address (the
// simulated board). An access to an address that nothing maps aborts the program with
// the address in the message.
#pragma once

#include "platform/Types.h"

u8 RegRead8(BusAddr addr);
u16 RegRead16(BusAddr addr);
u32 RegRead32(BusAddr addr);
void RegWrite8(BusAddr addr, u8 value);
void RegWrite16(BusAddr addr, u16 value);
void RegWrite32(BusAddr addr, u32 value);

// Read-modify-write helpers.
inline void RegSetBits16(BusAddr addr, u16 bits) { RegWrite16(addr, RegRead16(addr) | bits); }
inline void RegClearBits16(BusAddr addr, u16 bits)
{
    RegWrite16(addr, static_cast<u16>(RegRead16(addr) & ~bits));
}
inline void RegSetBits32(BusAddr addr, u32 bits) { RegWrite32(addr, RegRead32(addr) | bits); }
inline void RegClearBits32(BusAddr addr, u32 bits) { RegWrite32(addr, RegRead32(addr) & ~bits); }

// Host side: a device of the simulated board that answers a range of bus addresses.
// `width` is 8, 16 or 32; values are right-aligned.
class RegHandler
{
public:
    virtual ~RegHandler();
    virtual u32 RegRead(BusAddr addr, unsigned width) = 0;
    virtual void RegWrite(BusAddr addr, unsigned width, u32 value) = 0;
};

// Maps [base, base + size) to the handler. Returns false (and maps nothing) when the
// range is empty, wraps past 0xFFFFFFFF or overlaps a range already mapped.
bool RegMapAdd(BusAddr base, u32 size, RegHandler* handler);
// Removes every range of the handler.
void RegMapRemove(RegHandler* handler);
// The handler of an address, or null.
RegHandler* RegMapFind(BusAddr addr);
