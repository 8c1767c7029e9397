/*
 * Runs timed loads from the host's stream into page RAM. A control write with the start bit fixes
 * the load's address, length and finish time; no byte moves until Update sees that time reached
 * and calls Complete. Status, faults and the advanced write pointer are then read back through the
 * registers.
 */
#include "sim/SimStream.h"

#include <algorithm>
#include <cstring>

#include "sim/SimClock.h"
#include "sim/SimHost.h"

namespace {
constexpr u32 kReadOnly = SimStream::kCtlBusy | SimStream::kCtlFaults | SimStream::kCtlHalf |
                          SimStream::kCtlStart;
}

SimStream::SimStream(SimClock* clock, SimHost* host) : m_clock_p(clock), m_host_p(host) {}

u32 SimStream::ControlRead() const
{
    return m_ctl | (m_busy ? kCtlBusy : 0) | m_faults | (m_curHalf ? kCtlHalf : 0);
}

void SimStream::ControlWrite(u32 value)
{
    m_ctl = value & ~kReadOnly;
    // Kept even when no load starts; a running load is unaffected, since it uses the address
    // latched at its start.
    m_loadHalf = (value & kCtlHalf) ? 1 : 0;
    if (!(value & kCtlStart) || !m_ram_p)
        return;
    if (m_busy) {
        ++m_stats.startsWhileBusy;
        return;
    }
    const u32 pages = ((m_ctl >> kCtlCountShift) & kCtlCountMask) + 1;
    const bool wrap = (m_ctl & kCtlWrap) != 0;
    m_loadAt = wrap ? m_writePtr : m_loadHalf * kHalfSize;
    const u32 room = wrap ? kPageRamSize : kHalfSize;
    // A count field of 17 gives 18 * 512 = 0x2400 bytes, exactly one half; 18 would overrun
    // without wrap mode.
    m_loadBytes = pages * kMsPageBytes;
    // Injected faults are used up by this one load.
    m_faults = m_injected;
    m_injected = 0;
    if (m_loadBytes > room) {
        m_loadBytes = room;
        m_faults |= kCtlFaultOverrun;
    }
    m_busy = true;
    const u64 now = m_clock_p ? m_clock_p->NowNs() : 0;
    m_doneNs = now + static_cast<u64>(m_loadBytes) * m_byteNs;
    ++m_stats.loads;
}

void SimStream::AddrWrite(u32 value)
{
    if (m_busy) {
        ++m_stats.addrWritesWhileBusy;
        return;
    }
    m_writePtr = value % kPageRamSize;
}

void SimStream::Update(u64 nowNs)
{
    if (m_busy && nowNs >= m_doneNs)
        Complete();
}

void SimStream::Complete()
{
    m_busy = false;
    if (!m_host_p || !m_host_p->StreamOpen()) {
        m_faults |= kCtlFaultNoStream;
        return;
    }
    // Straight into page RAM, in the run up to its end and the run from its start.
    std::vector<u8>& ram = *m_ram_p;
    const u32 at = m_loadAt % kPageRamSize;
    // At 0x4600 a 1024-byte load puts 512 bytes at the end and 512 at address 0.
    const u32 first = std::min(m_loadBytes, kPageRamSize - at);
    u32 delivered = m_host_p->StreamRead(&ram[at], first);
    // With no data at all, page RAM, write pointer and half stay as they were.
    if (delivered == 0 && m_loadBytes != 0) {
        m_faults |= kCtlFaultEnd;
        return;
    }
    if (delivered == first && first < m_loadBytes)
        delivered += m_host_p->StreamRead(&ram[0], m_loadBytes - first);
    // Past the end of the image the unit delivers erased bytes.
    if (delivered < first)
        std::memset(&ram[at + delivered], 0xFF, first - delivered);
    if (m_loadBytes > first) {
        const u32 fromStart = delivered > first ? delivered - first : 0;
        std::memset(&ram[fromStart], 0xFF, m_loadBytes - first - fromStart);
    }
    m_stats.bytesLoaded += m_loadBytes;
    if (m_loadBytes != 0) {
        m_writePtr = (m_loadAt + m_loadBytes) % kPageRamSize;
        // Taken from the last byte, so a load ending exactly at 0x2400 still reports half 0.
        m_curHalf = ((m_loadAt + m_loadBytes - 1) % kPageRamSize) / kHalfSize;
    }
}
