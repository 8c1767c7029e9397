// The simulated programmer: virtual clock, memory controller, standard FPGA, four NAND
// sockets and the host, assembled and mapped onto the register-access layer. Build one
// per test; the destructor unmaps the board and detaches the clock.
//
// Usage:
//   SimProgrammerConfig cfg;                 // board type 1, the module's device
//   cfg.device.blocks = 64;                  // smaller geometry, if the test wants it
//   SimProgrammer prog(cfg);
//   prog.Device(2).FactoryBadSet(7);         // host socket numbers 1-4
//   prog.Device(3).FaultProgramFail(5, 0);
//   prog.Host().OptionSet("Bad block handling type", 1);
//   prog.Host().OptionStrSet("MTK: Rmark pattern", "...");
//   FlashProgAPI* api = &prog.Host();        // what the start signal carries
//   prog.PowerOn();                          // Vcc on, when a test drives cycles itself
//   RegWrite32(SimFpga::RegAddr(SimFpga::kRegControl), SimFpga::kCleBit);
//   RegWrite8(SimFpga::GangPortAddr(), 0x90); ...       // NAND cycles as the module does
//   prog.Device(1).PageGet(block, page);     // every stored byte; DumpWrite for files
//   prog.Host().Call([&] { return alg->Program(info); });  // error reports unwind to here
//
// Socket numbering: host socket n (1-4) is socket index 4 - n, FPGA DUT 5 - n; the
// FPGA's per-socket registers, comparator bits and socket-failure masks use the index.
//
// The FPGA version of the configuration decides the accelerated parts (SimAccel.h): the
// state machine, block RAM, Swift-Tide block and streaming unit of versions 0xF110,
// 0xF111, 0xF116, 0xF112 and 0xF117.
#pragma once

#include <memory>

#include "sim/SimAccel.h"
#include "sim/SimClock.h"
#include "sim/SimFpga.h"
#include "sim/SimHost.h"
#include "sim/SimMemCtl.h"
#include "sim/SimNandDevice.h"

struct SimProgrammerConfig {
    int boardType = 1; // 1 FPGA on chip select 3, 2 on chip select 0, 0 none found
    SimNandConfig device;
    u32 accessNs = SimClock::kDefaultAccessNs;
    u32 spinNs = SimClock::kDefaultSpinNs; // one delay-loop count
    u16 fpgaVersion = SimFpga::kDefaultVersion;
    u8 fpgaRevision = 0;
};

class SimProgrammer
{
public:
    explicit SimProgrammer(const SimProgrammerConfig& config = SimProgrammerConfig());
    ~SimProgrammer();
    SimProgrammer(const SimProgrammer&) = delete;
    SimProgrammer& operator=(const SimProgrammer&) = delete;

    SimClock& Clock() { return m_clock; }
    SimMemCtl& MemCtl() { return m_memCtl; }
    SimFpga& Fpga() { return m_fpga; }
    SimAccel& Accel() { return m_accel; }
    SimHost& Host() { return m_host; }
    FlashProgAPI* Api() { return &m_host; }
    // Device in host socket 1-4.
    SimNandDevice& Device(int socket) { return *m_dev[SocketIndex(socket)]; }
    static int SocketIndex(int socket) { return (4 - socket) & 3; }

    // Switches Vcc on through the host, as power-up does.
    void PowerOn(u16 level = 330) { m_host.VccSet(level, 0); }
    // An empty socket: nothing answers there. When the host detects it, the socket is
    // out of the job (SKT_EMPTY_DISABLE) from the start.
    void SocketEmptySet(int socket, bool hostDetects = false);
    // Simulated job time.
    u64 NowNs() { return m_clock.NowNs(); }

private:
    SimProgrammerConfig m_cfg;
    SimClock m_clock;
    SimMemCtl m_memCtl;
    SimFpga m_fpga;
    SimHost m_host;
    SimAccel m_accel;
    std::unique_ptr<SimNandDevice> m_dev[4]; // by socket index
};
