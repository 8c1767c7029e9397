// The programmer's standard FPGA as the simulated board shows it: the register file the
// host hands out by index, the gang and single-socket data ports, the comparator and the
// read-back registers, the per-socket address/data registers and the control register's
// chip-enable, CLE and ALE bits.
//
// Address map (FPGA base B = 0xFA400000, the FPGA's chip-select window):
//   B + 0x0000  gang data port: a write is a NAND bus cycle on every enabled socket, a read
//               the comparator's answer (bit s: socket index s differs)
//   B + 0x0004  single-socket data port: the read DUT's cycle (DUT control bits 9-8)
//   B + 0x000C  scope register (the DUT control register's page with offset 0x000C)
//   B + 0x0010  compare value register, B + 0x0014 compare mask register (don't-care bits)
//   B + 0x0100 + 4 n  register n of the register file, n = 0 .. 63
// The accelerated parts (state machine, block RAM, Swift-Tide block, mass-storage unit,
// tick counter) are SimAccel's: B + 0x0080 .. 0x00FF, B + 0x0200 .. 0x02FF,
// B + 0x10000 .. 0x1FFFF and the fixed 0xFA8002xx, 0xFA824000 and 0xFA20099C addresses.
//
// Socket index s (0-3) is DUT s + 1 and host socket 4 - s.
#pragma once

#include "platform/RegAccess.h"
#include "platform/Types.h"
#include "sim/SimNandDevice.h"

class SimClock;

struct SimFpgaStats {
    u64 commandCycles = 0, addressCycles = 0, dataCycles = 0;
    u64 compareReads = 0, singleReads = 0, singleWrites = 0;
    u32 cleAleBoth = 0; // gang writes with CLE and ALE both set
    // Writes the module never makes: read-only registers, registers and port offsets it
    // does not use.
    u32 unexpectedWrites = 0;
    BusAddr lastUnexpected = 0;
};

// Told of every bus access of the FPGA, after the access's time is charged and before it
// acts: the accelerated parts catch up with the virtual clock first.
class SimFpgaAccessHook
{
public:
    virtual ~SimFpgaAccessHook() = default;
    virtual void FpgaAccess() = 0;
};

class SimFpga final : public RegHandler
{
public:
    static constexpr BusAddr kBase = 0xFA400000u;
    static constexpr u32 kGangPort = 0x0000;
    static constexpr u32 kSinglePort = 0x0004;
    static constexpr u32 kScope = 0x000C;
    static constexpr u32 kCompareValue = 0x0010;
    static constexpr u32 kCompareMask = 0x0014;
    static constexpr u32 kPortBlockSize = 0x0020;
    static constexpr u32 kRegFile = 0x0100;
    static constexpr int kRegCount = 64;

    // Register indexes.
    static constexpr int kRegControl = 4;    // 32-bit: bits 3-0 CE high per DUT, CLE 0x10, ALE 0x20
    static constexpr int kRegMode = 5;       // bit 9 single-socket mode, bit 12 oscillator
    static constexpr int kRegDutCtl = 6;     // bits 15-12 active DUTs, 11 byte swap, 9-8 read DUT - 1
    static constexpr int kRegAddrSource = 7; // bit s set: socket s takes register s on a gang write
    static constexpr int kRegOscCtl = 8;
    static constexpr int kRegPins = 9;
    static constexpr int kRegCompareCtl = 10; // bit 3: socket s compares with register s
    static constexpr int kRegVersion = 12;    // low 16 bits version, top byte revision
    static constexpr int kRegReadBack0 = 13;  // 13-16: last value read from socket 0-3
    static constexpr int kRegOscFreq = 21;
    static constexpr int kRegNandMode = 26;

    static constexpr u32 kDefaultVersion = 0x000A;
    static constexpr u32 kCleBit = 0x10;
    static constexpr u32 kAleBit = 0x20;
    static constexpr u32 kDataPinsBit = 0x40;
    static constexpr u32 kCompareCtlPerSocket = 0x8;
    static constexpr u32 kModeSingle = 0x200;
    static constexpr u32 kDutByteSwap = 0x800; // 16-bit devices: bytes of data writes and of reads swapped
    static constexpr u32 kNandLegacy = 0x10;   // register 26: legacy NAND mode

    explicit SimFpga(SimClock* clock);
    ~SimFpga() override;

    bool Map();
    void Unmap();
    // Device of socket index s (DUT s + 1); null: nothing in the socket.
    void DeviceSet(int socketIndex, SimNandDevice* device);
    const SimNandDevice* Device(int socketIndex) const
    {
        return socketIndex >= 0 && socketIndex < 4 ? m_dev[socketIndex] : nullptr;
    }

    u32 RegRead(BusAddr addr, unsigned width) override;
    void RegWrite(BusAddr addr, unsigned width, u32 value) override;

    // Addresses the host hands out.
    static BusAddr RegAddr(int index); // 0 for an index outside the register file
    static BusAddr GangPortAddr() { return kBase + kGangPort; }
    static BusAddr SinglePortAddr() { return kBase + kSinglePort; }
    static BusAddr CompareValueAddr() { return kBase + kCompareValue; }
    static BusAddr CompareMaskAddr() { return kBase + kCompareMask; }
    static BusAddr ScopeAddr() { return kBase + kScope; }

    // Direct access (no bus cost), for the host and for tests.
    u32 Reg(int index) const { return index >= 0 && index < kRegCount ? m_reg[index] : 0; }
    void RegSet(int index, u32 value);
    void VersionSet(u16 version, u8 revision = 0)
    {
        m_reg[kRegVersion] = (static_cast<u32>(revision) << 24) | version;
        LatchUpdate();
    }
    u16 Version() const { return static_cast<u16>(m_reg[kRegVersion]); }
    u16 ActiveDutMask() const { return static_cast<u16>((m_reg[kRegDutCtl] >> 12) & 0xF); }
    void DutEnableSet(int socketIndex, bool on);
    u16 CompareValue() const { return m_compareValue; }
    u16 CompareMask() const { return m_compareMask; }
    u16 Scope() const { return m_scope; }
    // Control-register bits that make a gang write a command or an address cycle, as the
    // board routes the latch lines from its set-up:
    //   - NAND legacy mode (bit 0x10 of register 26): CLE 0x10, ALE 0x20;
    //   - otherwise the strobe pins the host was told of (StrobePinsSet): on a standard
    //     FPGA pin p (160-191) is bit 1 << (p - 160); on an accelerated FPGA ALE pin 178 is
    //     0x40000, 188 is 0x10000000 and 190 is 0x40000000, CLE pin 177 is 0x20000 and 189
    //     is 0x20000000, pins 188, 190 and 189 only with their pin-function register bits
    //     (0x2000000, 0x20000000, 0xC000000) set;
    //   - none before that: every gang write is a data cycle.
    // LatchBitsSet fixes the bits instead, for a test that drives cycles without a set-up.
    void LatchBitsSet(u32 cle, u32 ale)
    {
        m_latchFixed = true;
        m_cle = cle;
        m_ale = ale;
    }
    u32 CleBit() const { return m_cle; }
    u32 AleBit() const { return m_ale; }
    // The host's strobe pins (write enable, output enable, ALE, CLE).
    void StrobePinsSet(int we, int oe, int ale, int cle);
    // The pin-function register (FPGA base + 0xA0, SimAccel's window) as last written.
    void PinFunctionSet(u32 value);
    const SimFpgaStats& Stats() const { return m_stats; }
    void StatsClear() { m_stats = SimFpgaStats(); }
    u8 Revision() const { return static_cast<u8>(m_reg[kRegVersion] >> 24); }

    // ---- the accelerated parts ----------------------------------------------------------
    void AccessHookSet(SimFpgaAccessHook* hook) { m_hook_p = hook; }
    // Sockets a gang cycle reaches now (bit s: socket index s).
    u32 GangMask() const { return m_gangMask; }
    // The state machine's cycles: one cycle on socket index s's device, as a gang cycle
    // reaches it (data words byte-swapped as the port's are), at no bus cost. A status
    // read (`data` false) takes the device's own bits.
    void DeviceWrite(int s, SimCycle kind, u16 value);
    u16 DeviceRead(int s, bool data = true);
    // Runs of data cycles to one socket (SimNandDevice::DataWrite / DataRead), where the
    // data reach the device unchanged; false / null: go cycle by cycle.
    bool DeviceDataWrite(int s, const u8* bytes, u32 words);
    // Counts the cycles and power switches that can change when a device is ready.
    u64 DeviceEvents() const { return m_deviceEvents; }
    void DeviceEvent() { ++m_deviceEvents; }
    const u8* DeviceDataRead(int s, u32 words);
    // The device's ready/busy line: some die busy.
    bool DeviceBusy(int s) const;
    u64 DeviceReadyAt(int s) const; // SimNandDevice::ReadyAt, 0 for an empty socket

private:
    void GangUpdate();
    void CeUpdate(u32 oldControl);
    SimCycle CycleKind(u32 control) const;
    // Bit 0x40 of the control register and of register 8: the data pins are driven
    // directly and port accesses strobe nothing.
    bool DataPinsDirect() const { return (m_reg[kRegControl] & m_reg[kRegOscCtl] & kDataPinsBit) != 0; }
    // Socket index of the read DUT (DUT control bits 9-8): the single-socket port's socket.
    int ReadSocket() const { return static_cast<int>((m_reg[kRegDutCtl] >> 8) & 3); }
    void GangWrite(u32 value);
    u16 GangRead();
    void SingleWrite(u32 value);
    u16 SingleRead();
    u16 SocketRead(int s);
    u16 DataIn(int s, u16 v) const;

    SimClock* m_clock_p;
    SimNandDevice* m_dev[4] = {};
    u32 m_reg[kRegCount] = {};
    u16 m_compareValue = 0;
    u16 m_compareMask = 0;
    u16 m_scope = 0;
    void LatchUpdate();
    static bool WrittenByTheModule(int index);
    void Unexpected(BusAddr addr);

    u32 m_cle = 0;
    u32 m_ale = 0;
    bool m_latchFixed = false;
    int m_strobeAle = 0, m_strobeCle = 0; // 0: not told
    u32 m_pinFunction = 0;
    u32 m_gangMask = 0; // sockets a gang cycle reaches
    u32 m_pinLatch = 0; // data-port value while the data pins are driven directly
    bool m_mapped = false;
    SimFpgaStats m_stats;
    SimFpgaAccessHook* m_hook_p = nullptr;
    u64 m_deviceEvents = 0;
};
