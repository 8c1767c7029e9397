#include "sim/SimClock.h"

namespace {
constexpr u32 kPlatformSpinNs = 10;
}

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
    if (ClockAttached() == this)
        ClockAttach(nullptr);
    SpinCountNsSet(kPlatformSpinNs);
    m_attached = false;
}
