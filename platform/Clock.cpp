#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace {

VirtualClockHook* g_clock = nullptr;
u32 g_spinNs = kSpinCountNs;
u32 g_rtcBase = 1798761600; // 2027-01-01 00:00:00 UTC
u32 g_irqDepth = 0;

u64 RealNowNs()
{
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    return static_cast<u64>(duration_cast<nanoseconds>(steady_clock::now() - start).count());
}

u64 NowNs() { return g_clock ? g_clock->NowNs() : RealNowNs(); }

void WaitNs(u64 ns)
{
    if (g_clock)
        g_clock->AdvanceNs(ns);
    else
        std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

} // namespace

VirtualClockHook::~VirtualClockHook()
{
    if (g_clock == this)
        g_clock = nullptr;
}

void ClockAttach(VirtualClockHook* clock) { g_clock = clock; }
VirtualClockHook* ClockAttached() { return g_clock; }
void SpinCountNsSet(u32 ns) { g_spinNs = ns; }
void RtcBaseSet(u32 seconds) { g_rtcBase = seconds; }

u32 OsTicksGet() { return static_cast<u32>(NowNs() / (kOsTickUs * 1000ull)); }

void OsTicksDelay(u32 ticks) { WaitNs(static_cast<u64>(ticks) * kOsTickUs * 1000ull); }

void OsRtcGet(u32* seconds, u32* micros)
{
    u64 now = NowNs();
    if (!g_clock) {
        using namespace std::chrono;
        now = static_cast<u64>(
            duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count());
        if (seconds)
            *seconds = static_cast<u32>(now / 1000000000ull);
    } else if (seconds) {
        *seconds = g_rtcBase + static_cast<u32>(now / 1000000000ull);
    }
    if (micros)
        *micros = static_cast<u32>((now / 1000ull) % 1000000ull);
}

u32 CLibClockUs() { return static_cast<u32>(NowNs() / 1000ull); }

void SpinDelay(u32 counts)
{
    if (g_clock) {
        g_clock->AdvanceNs(static_cast<u64>(counts) * g_spinNs);
        return;
    }
    // Without a board there is nothing to wait for; keep the loop's order of time.
    const u64 end = RealNowNs() + static_cast<u64>(counts) * g_spinNs;
    while (RealNowNs() < end) {
    }
}

u32 IrqMaskExternal() { return g_irqDepth++; }
void IrqRestore(u32 saved) { g_irqDepth = saved; }
bool IrqMasked() { return g_irqDepth != 0; }
