/*
 * Hooks this clock into the platform layer and unhooks it again, at the latest on destruction.
 */
#include "sim/SimClock.h"

SimClock::~SimClock() { Detach(); }

void SimClock::Attach(u32 spinNs)
{
    ClockAttach(this);
    SpinCountNsSet(spinNs);
    m_attached = true;
}

void SimClock::Detach()
{
    if (!m_attached)
        return;
    // A different clock attached since then stays in place.
    if (ClockAttached() == this)
        ClockAttach(nullptr);
    SpinCountNsSet(kSpinCountNs);
    m_attached = false;
}
