// The controller's memory controller: chip-select base and option registers, found
// through the processor's internal-memory base. Accesses go through the register layer.
//
// Base register: bits 31-15 the chip select's base address, bit 0 valid.
// Option register: bits 7-4 the access wait states; bit 15 an access-timing flag.
#pragma once

#include "platform/Types.h"

// Offsets of the chip-select registers from the internal-memory base.
constexpr u32 kMemCtlCsBlock = 0x5000;
constexpr u32 kMemCtlCsStride = 8;

// The internal-memory base (the processor's special register on the target).
BusAddr MemCtlImmrGet();
// Host side: where the simulated board placed the internal-memory block.
void MemCtlImmrSet(BusAddr base);

inline BusAddr MemCtlBaseRegAddr(int cs) { return MemCtlImmrGet() + kMemCtlCsBlock + kMemCtlCsStride * static_cast<u32>(cs); }
inline BusAddr MemCtlOptionRegAddr(int cs) { return MemCtlBaseRegAddr(cs) + 4; }

u32 MemCtlBaseRegRead(int cs);
u32 MemCtlOptionRegRead(int cs);
void MemCtlOptionRegWrite(int cs, u32 value);

// Base address held by a base register (valid or not).
inline BusAddr MemCtlBaseAddress(u32 baseReg) { return baseReg & 0xFFFF8000u; }
