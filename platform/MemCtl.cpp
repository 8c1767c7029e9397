#include "platform/MemCtl.h"

#include "platform/RegAccess.h"

namespace {
BusAddr g_immr = 0xFF000000u;
}

BusAddr MemCtlImmrGet() { return g_immr; }
void MemCtlImmrSet(BusAddr base) { g_immr = base; }

u32 MemCtlBaseRegRead(int cs) { return RegRead32(MemCtlBaseRegAddr(cs)); }
u32 MemCtlOptionRegRead(int cs) { return RegRead32(MemCtlOptionRegAddr(cs)); }
void MemCtlOptionRegWrite(int cs, u32 value) { RegWrite32(MemCtlOptionRegAddr(cs), value); }
