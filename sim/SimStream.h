// The streaming (Swift-Tide) mass-storage unit of a Nand-QV FPGA: it moves image bytes
// from the host's mass storage (the job image, read through SimHost's stream) into the
// FPGA's page RAM. SimAccel owns it, maps its registers and calls Update() before every
// bus access of the board; the full register-level description is in SimAccel.h.
//
// Mass-storage control register (0xFA800218):
//   bit 10 (0x400)       busy (read only)
//   bits 11-13           fault flags of the last load (read only, cleared by the next start):
//                        0x800 end of data: the load began at or past the end of the image
//                        0x1000 overrun: the load did not fit the page RAM (or half) and was cut
//                        0x2000 no stream: the host's stream is not positioned (no seek, a
//                               failed seek, or closed)
//   bit 14 (0x4000)      written: the half a load without wrap mode fills; read: the half
//                        that holds the last byte of the last completed load
//   bit 17 (0x20000)     start a load (reads 0)
//   bit 23 (0x800000)    address wrap mode
//   bits 29-24           mass-storage pages of the load - 1 (one page = 512 bytes)
//   bits 31-30           block RAM multiplexer (kept; changes nothing here)
// Page-RAM address register (FPGA base + 0x250): the page-RAM byte address of the next load
// in wrap mode (taken modulo 0x4800); it reads back the address after the last load.
#pragma once

#include <vector>

#include "platform/Types.h"

class SimClock;
class SimHost;

struct SimStreamStats {
    u32 loads = 0;
    u64 bytesLoaded = 0;
    // What a correct driver never does.
    u32 startsWhileBusy = 0;     // a start while a load runs (ignored)
    u32 addrWritesWhileBusy = 0; // the page-RAM address written while a load runs (ignored)
    u32 Violations() const { return startsWhileBusy + addrWritesWhileBusy; }
};

class SimStream
{
public:
    static constexpr u32 kPageRamSize = 0x4800;
    static constexpr u32 kHalfSize = 0x2400;
    static constexpr u32 kMsPageBytes = 512;
    static constexpr u32 kDefaultByteNs = 40; // 25 MB/s from mass storage into page RAM

    static constexpr u32 kCtlBusy = 0x400;
    static constexpr u32 kCtlFaultEnd = 0x800;
    static constexpr u32 kCtlFaultOverrun = 0x1000;
    static constexpr u32 kCtlFaultNoStream = 0x2000;
    static constexpr u32 kCtlFaults = kCtlFaultEnd | kCtlFaultOverrun | kCtlFaultNoStream;
    static constexpr u32 kCtlHalf = 0x4000;
    static constexpr u32 kCtlStart = 0x20000;
    static constexpr u32 kCtlWrap = 0x800000;
    static constexpr u32 kCtlCountShift = 24;
    static constexpr u32 kCtlCountMask = 0x3F;

    SimStream(SimClock* clock, SimHost* host);

    // The page RAM the unit fills (kPageRamSize bytes); null: no unit (the control register
    // then only keeps its bits).
    void PageRamAttach(std::vector<u8>* pageRam) { m_ram_p = pageRam; }

    u32 ControlRead() const;
    void ControlWrite(u32 value);
    u32 AddrRead() const { return m_writePtr; }
    void AddrWrite(u32 value);
    // Completes a load whose time has come.
    void Update(u64 nowNs);

    bool Busy() const { return m_busy; }
    u64 DoneNs() const { return m_doneNs; } // when the running load completes
    // The next load ends with these fault bits besides its own.
    void FaultInject(u32 bits) { m_injected = bits & kCtlFaults; }
    void ByteNsSet(u32 ns) { m_byteNs = ns; }
    const SimStreamStats& Stats() const { return m_stats; }

private:
    void Complete();

    SimClock* m_clock_p;
    SimHost* m_host_p;
    std::vector<u8>* m_ram_p = nullptr;
    u32 m_ctl = 0;        // the bits a write keeps (all but busy, faults, half and start)
    u32 m_loadHalf = 0;   // bit 14 as written
    u32 m_curHalf = 0;    // bit 14 as read
    u32 m_faults = 0;
    u32 m_injected = 0;
    u32 m_writePtr = 0;
    bool m_busy = false;
    u64 m_doneNs = 0;
    u32 m_loadAt = 0;     // page-RAM byte address of the running load
    u32 m_loadBytes = 0;
    u32 m_byteNs = kDefaultByteNs;
    SimStreamStats m_stats;
};
