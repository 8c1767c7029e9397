// Clocks, waits and interrupt masking. On the host they consult and advance the
// simulated programmer's virtual clock when one is attached, and use the host's clock
// and real sleeps otherwise.
#pragma once

#include "platform/Types.h"

// Length of one OS system tick.
constexpr u32 kOsTickUs = 1000;
// One count of a delay loop: 100 ns, timed, whatever the processor's speed (the module
// waits 10 counts a microsecond and bounds its busy polls in counts). One access of an FPGA
// register or data port: its chip select at the wait states the module restores.
constexpr u32 kSpinCountNs = 100;
constexpr u32 kBusAccessNs = 100;

// OS system ticks since start.
u32 OsTicksGet();
// Waits `ticks` system ticks.
void OsTicksDelay(u32 ticks);
// Real-time clock: seconds and microseconds since 1970-01-01.
void OsRtcGet(u32* seconds, u32* micros);
// The C library's processor clock in microseconds (wraps at 2^32).
u32 CLibClockUs();
// A busy delay of `counts` delay-loop counts (kSpinCountNs each).
void SpinDelay(u32 counts);
// Masks the external interrupts; returns the previous state for IrqRestore.
u32 IrqMaskExternal();
void IrqRestore(u32 saved);
// True while external interrupts are masked (host side, for tests).
bool IrqMasked();

// Host side: a virtual clock that the simulated board provides.
class VirtualClockHook
{
public:
    virtual ~VirtualClockHook();
    virtual u64 NowNs() = 0;
    virtual void AdvanceNs(u64 ns) = 0;
};

// Attaches (or, with null, detaches) the virtual clock.
void ClockAttach(VirtualClockHook* clock);
VirtualClockHook* ClockAttached();
// Time one delay-loop iteration takes on the virtual clock (default kSpinCountNs).
void SpinCountNsSet(u32 ns);
// Real-time clock value at virtual time 0 (seconds since 1970-01-01).
void RtcBaseSet(u32 seconds);
