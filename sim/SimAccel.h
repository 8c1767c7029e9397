// The accelerated FPGA's parts of the simulated board (versions 0xF110, 0xF111, 0xF116
// and the Nand-QV streaming versions 0xF112, 0xF117): the state machine that programs and
// compares whole pages from block RAM, the block RAM windows, the Swift-Tide block with
// its per-sector bit-error records, the mass-storage unit with its page RAM (SimStream)
// and the free-running tick counter. Which parts exist follows the FPGA version the
// programmer is built with.
//
// Address map (B = FPGA base 0xFA400000; registers are 32-bit, narrower writes replace the
// low bits; block RAM and page RAM are byte memories whose 16- and 32-bit words are
// big-endian, so a word copied from a buffer with a big-endian load keeps its byte order):
//   B + 0x80 .. 0xFF  state-machine window, on every FPGA version (the pin set-up writes the
//                     pin-function register on every FPGA); on a standard FPGA it holds plain
//                     registers only.
//     0x80  control: bit 0 busy (read only); bits 7-4 device time-out, bit 4 + s for socket
//           index s (read only, kept until a reset); bit 8 start program; bits 9 and 10 start
//           compare (the first and the second kind act alike); bit 16 reset (held while set).
//           The start bits read 0.
//     0x84  mode word: bits 2-0 address cycles (at most 5); bit 4 two-byte read command (0x30
//           after the address); bit 5 verify after program; bits 9-8 = 3 for an 8-bit bus,
//           bit 10 for a 16-bit bus; bits 14-12 wait states of a bus cycle.
//     0x88  start address: bits 15-0 bus words of the operation, bit 29 second address form
//           (bits 28-16, the bank, are kept and not used).
//     0x8C  compare queue: failing sockets of the last operation (read only).
//     0xA4  bit-error result (read only): failing bits of the last compare per socket,
//           saturating: byte s with per-sector bit-error status on (a Swift-Tide FPGA,
//           0xF116 or 0xF117, set up by the host for a job with "Error bits allowed per
//           sector"), bits 4s+3..4s otherwise.
//     0xAC  busy-wait delay: 48 MHz clocks from a confirm or read command to the first look
//           at the devices' ready lines.
//     0xB0  page RAM offset (Nand-QV): in bus words; an operation's data starts at byte
//           offset x bus bytes, taken modulo 0x4800.
//     The switch mask: 0x90 compare mask (the data bits the machine compares), 0x94
//     pin-function mask (the control lines it strobes: its command and address cycles
//     reach the devices as such only when the mask holds the board's CLE and ALE bits,
//     SimFpga.h), 0x98 pin-kind flags (kept). The pin-function register 0xA0 routes
//     latch pins (SimFpga.h). The extension pins 0xA8 and every other offset are plain
//     registers.
//   B + 0x200 .. 0x2FF  (accelerated) B + 0x250 mass-storage page-RAM address; others plain.
//   Block RAM (accelerated):
//     0xF110, 0xF111, 0xF116: first window B + 0x10000, second B + 0x12000, third B + 0x14000
//       (revision 4 and later), 0x2000 bytes each.
//     0xF112, 0xF117: second window B + 0x12000 (0x2000 bytes); the page RAM (0x4800 bytes)
//       is the first window B + 0x18000 .. 0x1C7FF, its second half (B + 0x1A400) the third;
//       the processor's page-RAM view 0xFA824000 .. 0xFA8287FF is the same memory.
//   B + 0x16000 .. 0x17FFF  Swift-Tide block (0xF116, 0xF117): words 0-254 are the bit-error
//     records of the last compare (read only), the rest plain.
//   0xFA800218 .. 0xFA80024F  streaming registers (accelerated): the mass-storage control
//     register at 0xFA800218 (SimStream.h); the others, the transfer-length registers
//     0xFA800228 and 0xFA800240 among them, plain.
//   0xFA20099C  tick counter (accelerated): the virtual time in microseconds, low 16 bits.
//
// State machine:
//   A start latches the operation: its word count, the five address-cycle words from the
//   second window (at its start, or 32 bytes further in the second form; cycle k carries
//   socket index s's byte in bits 8s+7..8s, and the mode word's count of them is sent) and
//   its data words (8-bit bus: a byte; 16-bit bus: the big-endian value of two bytes) from
//   the first window, in the second form from the third (before revision 4 from byte 0x1000 of
//   the first); on
//   Nand-QV FPGAs from the page RAM at the page RAM offset, wrapping at 0x4800. Block RAM
//   may be reloaded as soon as the start bit is written. The sockets of the gang at the
//   start take part; each gets the cycles as a gang write of the processor would reach it.
//   Program: 0x80, the address cycles, the data words and 0x10 reach the devices at once.
//   After the transfer time (the bus cycles at (2 + wait states) clocks of 48 MHz) and the
//   busy-wait delay the machine watches each device's ready line; a ready device gets 0x70
//   and its status is read: not ready, protected (bit 7 clear) or failed (bit 0) under the
//   mask 0xC1 fails the socket (compare queue). With verify after program the sockets that
//   passed are then compared as below; a failed program counts as every bit failing.
//   Compare: 0x00, the address cycles and with the two-byte read 0x30. After the delay and
//   once every device is ready the data words are read and compared under the switch
//   mask's compare mask (within the bus's 0xFF or 0xFFFF): a socket with a differing bit fails (compare queue) and its differing
//   bits are counted into the bit-error result; on Swift-Tide FPGAs every word that differs
//   on some socket gives a record (bits 31-16 the word's position in the page, nibble s
//   socket s's failing bits there, saturating), at most 255. Busy lasts while the words
//   are read (one bus cycle each).
//   Device time-out: a device still busy 5 ms (settable) after the confirm or the read
//   command sets its time-out bit; that socket leaves the operation, the others go on.
//   Busy clears when the operation ends. A start while busy or while the reset bit is held
//   is ignored (and counted). A new start and a reset clear the time-out bits, the compare
//   queue, the bit-error result and the records; a reset also abandons the operation.
//
// Stream (Nand-QV): the host's StreamCtl positions the job image's stream (SimHost.cpp);
// nothing moves before a load is started. A load moves (page count) x 512 bytes of the
// stream into page RAM, in wrap mode from the page-RAM address on around the ring,
// otherwise into the half that bit 14 names from its start; it takes 40 ns a byte
// (settable), and its bytes appear in page RAM when it completes, at which busy clears.
// Register 4's data-input select bit and the multiplexer bits change nothing here.
// Programming a page through the stream: seek, set wrap mode and the page-RAM address, load
// the 512-byte pages that cover the device page and wait for the load; then load the
// address cycles into the second window and start the operation with the device page's
// page-RAM offset.
#pragma once

#include <vector>

#include "platform/RegAccess.h"
#include "platform/Types.h"
#include "sim/SimClock.h"
#include "sim/SimFpga.h"
#include "sim/SimStream.h"

class SimHost;

struct SimAccelStats {
    u32 programs = 0, compares = 0, resets = 0;
    u32 deviceTimeouts = 0; // sockets that timed out
    // What a correct driver never does.
    u32 startsWhileBusy = 0; // a start while an operation runs (ignored)
    u32 startsInReset = 0;   // a start while the reset bit is held (ignored)
    u32 unexpectedWrites = 0; // a write the module never makes (read-only or unused registers)
    BusAddr lastUnexpected = 0;
    u32 Violations() const { return startsWhileBusy + startsInReset + unexpectedWrites; }
};

class SimAccel final : public RegHandler, public SimFpgaAccessHook
{
public:
    // Offsets from the FPGA base.
    static constexpr u32 kWindow = 0x80;
    static constexpr u32 kWindowSize = 0x80;
    static constexpr u32 kSmControl = 0x80;
    static constexpr u32 kSmMode = 0x84;
    static constexpr u32 kSmStartAddr = 0x88;
    static constexpr u32 kSmCompareQueue = 0x8C;
    static constexpr u32 kSwitchMask = 0x90; // three registers
    static constexpr u32 kPinFunction = 0xA0;
    static constexpr u32 kBitErrors = 0xA4;
    static constexpr u32 kExtPins = 0xA8;
    static constexpr u32 kBusyWait = 0xAC;
    static constexpr u32 kPageRamOffset = 0xB0;
    static constexpr u32 kMsWindow = 0x200;
    static constexpr u32 kMsWindowSize = 0x100;
    static constexpr u32 kMsPageRamAddr = 0x250;
    static constexpr u32 kBram1 = 0x10000;
    static constexpr u32 kBram2 = 0x12000;
    static constexpr u32 kBram3 = 0x14000;
    static constexpr u32 kBramSize = 0x2000;
    static constexpr u32 kQvBram1 = 0x18000;
    static constexpr u32 kQvBram3 = 0x1A400;
    static constexpr u32 kSwiftTide = 0x16000;
    static constexpr u32 kSwiftTideSize = 0x2000;
    static constexpr u32 kRecords = 255;
    static constexpr u32 kAddrSlot2 = 0x20; // second address form in the second window
    static constexpr u32 kSecondFormBram1 = 0x1000; // second-form data before revision 4
    // Fixed addresses.
    static constexpr BusAddr kStreamRegs = 0xFA800218u;
    static constexpr u32 kStreamRegsSize = 0x38;
    static constexpr BusAddr kMsControl = 0xFA800218u;
    static constexpr BusAddr kPageRamView = 0xFA824000u;
    static constexpr BusAddr kTickCounter = 0xFA20099Cu;
    static constexpr u32 kTickNs = 1000;

    // Control and mode bits.
    static constexpr u32 kCtlBusy = 0x1;
    static constexpr u32 kCtlTimeoutShift = 4;
    static constexpr u32 kCtlStartProgram = 0x100;
    static constexpr u32 kCtlStartCompare1 = 0x200;
    static constexpr u32 kCtlStartCompare2 = 0x400;
    static constexpr u32 kCtlReset = 0x10000;
    static constexpr u32 kModeAddrBytes = 0x7;
    static constexpr u32 kModeTwoByteRead = 0x10;
    static constexpr u32 kModeVerify = 0x20;
    static constexpr u32 kModeBus16 = 0x400;
    static constexpr u32 kModeWaitShift = 12;
    static constexpr u32 kStartWords = 0xFFFF;
    static constexpr u32 kStartSecondForm = 0x20000000;

    static constexpr u64 kDefaultDeviceTimeoutNs = 5000000;

    SimAccel(SimClock* clock, SimFpga* fpga, SimHost* host);
    ~SimAccel() override;
    SimAccel(const SimAccel&) = delete;
    SimAccel& operator=(const SimAccel&) = delete;

    // Builds and maps the parts of this FPGA version; false when a range is taken.
    bool Map(u16 version, u8 revision);
    void Unmap();

    u32 RegRead(BusAddr addr, unsigned width) override;
    void RegWrite(BusAddr addr, unsigned width, u32 value) override;
    void FpgaAccess() override { Update(); }

    bool Accelerated() const { return m_accel; }
    bool StreamVersion() const { return m_qv; }
    bool HasSwiftTide() const { return m_swiftTide; }

    // ---- test side (no bus cost) ------------------------------------------------------------
    // A register of the window by its FPGA-base offset (0x80 .. 0xFC), as a read shows it.
    u32 Reg(u32 offset) const;
    // Sets a plain register of the window (the control register excepted).
    void RegSet(u32 offset, u32 value);
    bool Busy() const { return m_phase != Idle; }
    u32 Record(u32 i) const { return i < kRecords ? m_swiftTideRegs[i] : 0; }
    // Block RAM and page RAM by FPGA-base offset (page RAM also at its processor view);
    // false when nothing is there.
    bool RamGet(BusAddr addr, u8* out, u32 n) const;
    bool RamSet(BusAddr addr, const u8* data, u32 n);
    // A stuck cell: the bits of `mask` of the byte at `addr` keep `level` whatever is
    // written (the memory self test's failure).
    void StuckBitsSet(BusAddr addr, u8 mask, bool level);
    void StuckBitsClear() { m_stuck.clear(); }
    void DeviceTimeoutNsSet(u64 ns) { m_timeoutNs = ns; }
    SimStream& Stream() { return m_stream; }
    const SimAccelStats& Stats() const { return m_stats; }

private:
    enum Phase : u8 { Idle, ProgramWait, ReadWait, ReadOut };
    struct Ram {
        BusAddr base; // bus address of its first byte
        std::vector<u8>* bytes;
    };
    struct Stuck {
        std::vector<u8>* ram;
        u32 index;
        u8 mask;
        u8 value;
    };

    // Brings the stream unit and the state machine up to the clock's time.
    void Update()
    {
        const u64 now = m_clock_p ? m_clock_p->NowNs() : 0;
        if ((m_stream.Busy() && now >= m_stream.DoneNs()) || (m_phase != Idle && !Asleep(now)))
            UpdateAt(now);
    }
    void UpdateAt(u64 now);
    // Nothing to do before m_lookAt.
    bool Asleep(u64 now) const
    {
        return now < m_lookAt && (!m_asleep || m_sleepEvents == m_fpga_p->DeviceEvents());
    }
    bool MapRange(BusAddr base, u32 size);
    u8* RamByte(BusAddr addr, std::vector<u8>** ram, u32* index);
    u32 RamRead(BusAddr addr, unsigned width);
    void RamWrite(BusAddr addr, unsigned width, u32 value);
    void StuckApply();
    u32 WindowRead(u32 off) const;
    void WindowWrite(u32 off, unsigned width, u32 value);
    u32& Plain(u32 off) { return m_window[(off - kWindow) / 4]; }
    u32 PlainGet(u32 off) const { return m_window[(off - kWindow) / 4]; }
    u32 Control() const;
    void ControlWrite(u32 value);
    void Start(bool program);
    // The read command and the address cycles to `sockets`, then the wait for their
    // ready lines.
    void IssueRead(u32 sockets, u64 now);
    void AddressSend(int s); // the operation's address cycles to socket index s
    void Step(u64 now);
    void ReadCompare(u64 now);
    void Finish();
    void ResultsClear();
    u32 CycleNs() const;
    u64 BusyWaitNs() const; // the busy-wait delay register in ns
    // Per-sector bit-error status: the host sets the FPGA up for it from the job.
    bool SectorStatusOn() const;
    // Offsets of the state-machine window the module writes.
    static bool WrittenByTheModule(u32 offset);
    void Unexpected(BusAddr addr);
    // A cycle of the machine as the devices take it: it strobes CLE and ALE on the lines
    // that the switch mask's pin-function mask names; without them a command or address
    // byte reaches the devices as data.
    SimCycle SmCycle(SimCycle kind) const;

    SimClock* m_clock_p;
    SimFpga* m_fpga_p;
    SimHost* m_host_p;
    SimStream m_stream;
    bool m_mapped = false;

    bool m_accel = false, m_qv = false, m_swiftTide = false;
    u8 m_revision = 0;

    u32 m_window[kWindowSize / 4] = {};
    u32 m_msWindow[kMsWindowSize / 4] = {};
    u32 m_streamRegs[kStreamRegsSize / 4] = {};
    u32 m_swiftTideRegs[kSwiftTideSize / 4] = {};
    std::vector<u8> m_bram1, m_bram2, m_bram3, m_pageRam;
    std::vector<Ram> m_rams;
    const Ram* m_lastRam = nullptr; // the memory a 32-bit write reached last
    // A 32-bit write inside m_lastRam, without stuck bits; false: nothing done.
    bool RamWordWrite(BusAddr addr, u32 value)
    {
        if (!m_lastRam || !m_stuck.empty())
            return false;
        const size_t size = m_lastRam->bytes->size();
        const size_t at = addr - m_lastRam->base;
        if (at >= size || size - at < 4)
            return false;
        u8* b = &(*m_lastRam->bytes)[at];
        b[0] = static_cast<u8>(value >> 24);
        b[1] = static_cast<u8>(value >> 16);
        b[2] = static_cast<u8>(value >> 8);
        b[3] = static_cast<u8>(value);
        return true;
    }
    std::vector<Stuck> m_stuck;

    // The state machine.
    Phase m_phase = Idle;
    bool m_reset = false;
    u32 m_timeouts = 0; // bit s: socket index s timed out
    u32 m_queue = 0;
    u32 m_bitErrors = 0;
    u32 m_recordCount = 0; // records in the first words of the Swift-Tide block
    u64 m_timeoutNs = kDefaultDeviceTimeoutNs;
    // The running operation.
    bool m_verifyAfter = false;
    bool m_twoByteRead = false;
    bool m_bus16 = false;
    u32 m_sockets = 0;  // taking part
    u32 m_reading = 0;  // sockets of the read
    u32 m_pending = 0;  // waiting for the ready line
    u32 m_progFail = 0; // program status failed
    u32 m_addrCount = 0;
    u32 m_addr[5] = {};
    // The operation's data words as the bus carries them (16-bit: big-endian pairs).
    std::vector<u8> m_bytes;
    u32 m_words = 0;
    u16 DataWord(u32 i) const
    {
        return m_bus16 ? static_cast<u16>((m_bytes[2 * i] << 8) | m_bytes[2 * i + 1]) : m_bytes[i];
    }
    std::vector<u16> m_readBack[4];
    u32 m_counts[4] = {};
    u64 m_waitFrom = 0; // the confirm or read command
    u64 m_lookAt = 0;   // first look at the ready lines
    // Once every watched device was seen busy: no ready line changes before m_lookAt
    // unless a device takes a cycle or power switches (the FPGA's count moves on).
    bool m_asleep = false;
    u64 m_sleepEvents = 0;
    u64 m_doneAt = 0;
    SimAccelStats m_stats;
};
