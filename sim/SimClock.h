// Virtual clock of the simulated programmer: every bus access costs a settable time,
// delay loops and OS tick waits advance it, and device busy times run on it.
#pragma once

#include "platform/Clock.h"
#include "platform/Types.h"

class SimClock final : public VirtualClockHook
{
public:
    // What the platform says the controller takes.
    static constexpr u32 kDefaultAccessNs = kBusAccessNs;
    static constexpr u32 kDefaultSpinNs = kSpinCountNs;

    SimClock() = default;
    ~SimClock() override;
    SimClock(const SimClock&) = delete;
    SimClock& operator=(const SimClock&) = delete;

    u64 NowNs() override { return m_nowNs; }
    void AdvanceNs(u64 ns) override { m_nowNs += ns; }

    // One register or data-port access of the board.
    void BusAccess()
    {
        m_nowNs += m_accessNs;
        ++m_accesses;
    }

    void AccessCostNsSet(u32 ns) { m_accessNs = ns; }
    u32 AccessCostNs() const { return m_accessNs; }
    u64 Accesses() const { return m_accesses; }

    // Attaches this clock to the platform layer (delays, ticks, clocks) and sets the
    // time one delay-loop count takes. Detach restores the platform's defaults.
    void Attach(u32 spinNs = kDefaultSpinNs);
    void Detach();

private:
    u64 m_nowNs = 0;
    u32 m_accessNs = kDefaultAccessNs;
    u64 m_accesses = 0;
    bool m_attached = false;
};
