/*
 * Simulates a NAND program and compare state machine behind a set of bus ranges. Map lays out
 * registers and RAMs for an FPGA version; RegRead and RegWrite decode the accesses and first bring
 * the machine up to the simulated time. A start bit in the control register latches mode,
 * addresses and data, and Step then moves the operation through ProgramWait, ReadWait and ReadOut
 * back to Idle as time passes. Results gather per socket in counts and bit masks, which Finish
 * folds into the result registers.
 */
#include "sim/SimAccel.h"

#include <algorithm>
#include <cstring>

#include "sim/SimClock.h"
#include "sim/SimHost.h"
#include "sim/SimRegWidth.h"

namespace {

constexpr BusAddr kBase = SimFpga::kBase;
constexpr u8 kStatusCare = 0xC1; // ready, not protected, fail
constexpr u8 kStatusPass = 0xC0;

// The subtraction is unsigned, so an address below base wraps to a large value and fails the same
// test.
bool In(BusAddr addr, BusAddr base, u32 size) { return addr - base < size; }

// Each round clears the lowest set bit, so the loop runs once per set bit: 0xC1 takes three
// rounds.
u32 BitCount(u32 v)
{
    u32 n = 0;
    for (; v; v &= v - 1)
        ++n;
    return n;
}

// Other versions get the plain register window alone, without RAMs, streaming registers or state
// machine.
bool IsAccelerated(u16 version)
{
    switch (version) {
    case 0xF110:
    case 0xF111:
    case 0xF116:
    case 0xF112:
    case 0xF117:
        return true;
    default:
        return false;
    }
}

} // namespace

SimAccel::SimAccel(SimClock* clock, SimFpga* fpga, SimHost* host)
    : m_clock_p(clock), m_fpga_p(fpga), m_host_p(host), m_stream(clock, host)
{
}

// Looks at the low byte of the option: a value of 0x100 counts as off. Finish uses the answer to
// choose the layout of the error count register.
bool SimAccel::SectorStatusOn() const
{
    s32 value = 0;
    return m_swiftTide && m_host_p &&
           m_host_p->OptionValue("Error bits allowed per sector", &value) && (value & 0xFF) != 0;
}

// Unmaps while the members still exist; the base class destructor would do it after they are gone.
SimAccel::~SimAccel() { Unmap(); }

bool SimAccel::MapRange(BusAddr base, u32 size) { return RegMapAdd(base, size, this); }

// Starts from an unmapped state with all RAMs emptied, so it can be called again to change the
// version. On failure nothing stays mapped.
bool SimAccel::Map(u16 version, u8 revision)
{
    Unmap();
    m_accel = IsAccelerated(version);
    m_qv = version == 0xF112 || version == 0xF117;
    m_swiftTide = version == 0xF116 || version == 0xF117;
    m_revision = revision;
    m_rams.clear();
    // Points into m_rams, whose elements were just cleared.
    m_lastRam = nullptr;
    m_bram1.clear();
    m_bram2.clear();
    m_bram3.clear();
    m_pageRam.clear();
    // Detached first; the stream gets page RAM again below if this version has it.
    m_stream.PageRamAttach(nullptr);

    bool ok = MapRange(kBase + kWindow, kWindowSize);
    if (m_accel) {
        m_bram2.assign(kBramSize, 0);
        m_rams.push_back(Ram{kBase + kBram2, &m_bram2});
        if (m_qv) {
            m_pageRam.assign(SimStream::kPageRamSize, 0);
            // Both entries share one vector, so data written through either address range shows up
            // in the other.
            m_rams.push_back(Ram{kBase + kQvBram1, &m_pageRam});
            m_rams.push_back(Ram{kPageRamView, &m_pageRam});
            m_stream.PageRamAttach(&m_pageRam);
        } else {
            m_bram1.assign(kBramSize, 0);
            m_rams.push_back(Ram{kBase + kBram1, &m_bram1});
            if (revision >= 4) {
                m_bram3.assign(kBramSize, 0);
                m_rams.push_back(Ram{kBase + kBram3, &m_bram3});
            }
        }
        for (const Ram& r : m_rams)
            ok = ok && MapRange(r.base, static_cast<u32>(r.bytes->size()));
        ok = ok && MapRange(kBase + kMsWindow, kMsWindowSize);
        if (m_swiftTide)
            ok = ok && MapRange(kBase + kSwiftTide, kSwiftTideSize);
        ok = ok && MapRange(kStreamRegs, kStreamRegsSize);
        ok = ok && MapRange(kTickCounter, 4);
    }
    // Set before the result is tested, because Unmap does nothing without it and a partly
    // successful mapping must be removed.
    m_mapped = true;
    if (!ok)
        Unmap();
    return ok;
}

void SimAccel::Unmap()
{
    if (!m_mapped)
        return;
    RegMapRemove(this);
    m_mapped = false;
}

// ---- bus side -------------------------------------------------------------------------------

void SimAccel::UpdateAt(u64 now)
{
    // The stream can change page RAM, so the stuck bits are forced again before the state machine
    // looks at the data.
    if (m_stream.Busy()) {
        m_stream.Update(now);
        StuckApply();
    }
    if (m_phase != Idle && !Asleep(now))
        Step(now);
}

// Time is brought up to date before decoding, so a poll sees an operation finish once its time has
// passed. What no register range claims is read as RAM.
u32 SimAccel::RegRead(BusAddr addr, unsigned width)
{
    if (m_clock_p)
        m_clock_p->BusAccess();
    Update();
    if (addr == kBase + kSmControl && m_accel) // the register the module polls
        return RegNarrow(Control(), width);
    if (In(addr, kBase + kWindow, kWindowSize))
        return RegNarrow(WindowRead((addr - kBase) & ~3u), width);
    if (In(addr, kBase + kMsWindow, kMsWindowSize)) {
        const u32 off = (addr - kBase) & ~3u;
        // The stream holds this register itself; the other words of the window are plain storage.
        if (off == kMsPageRamAddr)
            return RegNarrow(m_stream.AddrRead(), width);
        return RegNarrow(m_msWindow[(off - kMsWindow) / 4], width);
    }
    if (m_swiftTide && In(addr, kBase + kSwiftTide, kSwiftTideSize))
        return RegNarrow(m_swiftTideRegs[(addr - kBase - kSwiftTide) / 4], width);
    if (In(addr, kStreamRegs, kStreamRegsSize)) {
        if ((addr & ~3u) == kMsControl)
            return RegNarrow(m_stream.ControlRead(), width);
        return RegNarrow(m_streamRegs[(addr - kStreamRegs) / 4], width);
    }
    if (In(addr, kTickCounter, 4)) {
        const u64 now = m_clock_p ? m_clock_p->NowNs() : 0;
        // A 16-bit counter that returns to 0 after 65536 ticks, so users must take differences
        // modulo 65536.
        return RegNarrow(static_cast<u32>((now / kTickNs) & 0xFFFF), width);
    }
    return RamRead(addr, width);
}

// Writes outside the expected registers are counted, and most still take effect. The exceptions
// are result registers, the tick counter and the records, which keep their values.
void SimAccel::RegWrite(BusAddr addr, unsigned width, u32 value)
{
    if (m_clock_p)
        m_clock_p->BusAccess();
    Update();
    if (width == 32 && RamWordWrite(addr, value)) // the block RAM loads
        return;
    if (In(addr, kBase + kWindow, kWindowSize)) {
        const u32 off = (addr - kBase) & ~3u;
        if (!WrittenByTheModule(off))
            Unexpected(addr);
        // The offset is rounded down to a word, while the width tells RegMerge how much of the
        // word to replace.
        WindowWrite(off, width, value);
        return;
    }
    if (In(addr, kBase + kMsWindow, kMsWindowSize)) {
        const u32 off = (addr - kBase) & ~3u;
        if (off != kMsPageRamAddr)
            Unexpected(addr);
        if (off == kMsPageRamAddr) {
            m_stream.AddrWrite(RegMerge(m_stream.AddrRead(), width, value));
            return;
        }
        u32& r = m_msWindow[(off - kMsWindow) / 4];
        r = RegMerge(r, width, value);
        return;
    }
    if (m_swiftTide && In(addr, kBase + kSwiftTide, kSwiftTideSize)) {
        Unexpected(addr);
        const u32 i = (addr - kBase - kSwiftTide) / 4;
        if (i >= kRecords) // the records are the machine's
            m_swiftTideRegs[i] = RegMerge(m_swiftTideRegs[i], width, value);
        return;
    }
    if (In(addr, kStreamRegs, kStreamRegsSize)) {
        switch ((addr - kStreamRegs) & ~3u) {
        case 0x00: // 0xFA800218 and the other streaming addresses of the path
        case 0x0C:
        case 0x10:
        case 0x18:
        case 0x1C:
        case 0x24:
        case 0x28:
        case 0x30:
        case 0x34:
            break;
        default:
            Unexpected(addr);
            break;
        }
        if ((addr & ~3u) == kMsControl) {
            m_stream.ControlWrite(RegMerge(m_stream.ControlRead(), width, value));
            return;
        }
        u32& r = m_streamRegs[(addr - kStreamRegs) / 4];
        r = RegMerge(r, width, value);
        return;
    }
    if (In(addr, kTickCounter, 4)) {
        Unexpected(addr); // read only
        return;
    }
    if (In(addr, kPageRamView, SimStream::kPageRamSize))
        Unexpected(addr); // the processor only reads page RAM through this view
    RamWrite(addr, width, value);
}

// These are the window registers that may be written without raising the unexpected count.
bool SimAccel::WrittenByTheModule(u32 off)
{
    switch (off) {
    case kSmControl:
    case kSmMode:
    case kSmStartAddr:
    case kSwitchMask:
    case kSwitchMask + 4:
    case kSwitchMask + 8:
    case kPinFunction:
    case kExtPins:
    case kBusyWait:
    case kPageRamOffset:
        return true;
    default:
        return false;
    }
}

void SimAccel::Unexpected(BusAddr addr)
{
    ++m_stats.unexpectedWrites;
    m_stats.lastUnexpected = addr;
}

// ---- block RAM and page RAM ---------------------------------------------------------------

u8* SimAccel::RamByte(BusAddr addr, std::vector<u8>** ram, u32* index)
{
    for (const Ram& r : m_rams) {
        if (In(addr, r.base, static_cast<u32>(r.bytes->size()))) {
            if (ram)
                *ram = r.bytes;
            if (index)
                *index = addr - r.base;
            return &(*r.bytes)[addr - r.base];
        }
    }
    return nullptr;
}

// Big-endian words; a byte past the memory reads 0xFF and takes no write.
u32 SimAccel::RamRead(BusAddr addr, unsigned width)
{
    // When first and last byte lie in the same RAM the access is done in one piece; otherwise it
    // is put together byte by byte below. The bytes 12 34 read with width 16 give 0x1234.
    const u32 n = width / 8;
    for (const Ram& r : m_rams) {
        if (In(addr, r.base, static_cast<u32>(r.bytes->size())) &&
            In(addr + n - 1, r.base, static_cast<u32>(r.bytes->size()))) {
            const u8* b = &(*r.bytes)[addr - r.base];
            u32 w = 0;
            for (u32 k = 0; k < n; ++k)
                w = (w << 8) | b[k];
            return w;
        }
    }
    u32 v = 0;
    for (u32 k = 0; k < width / 8; ++k) {
        const u8* b = RamByte(addr + k, nullptr, nullptr);
        v = (v << 8) | (b ? *b : 0xFF);
    }
    return v;
}

// Stores the most significant byte first, as RamRead expects: 0x1234 with width 16 becomes 12,
// then 34.
void SimAccel::RamWrite(BusAddr addr, unsigned width, u32 value)
{
    const u32 n = width / 8;
    for (const Ram& r : m_rams) {
        if (In(addr, r.base, static_cast<u32>(r.bytes->size())) &&
            In(addr + n - 1, r.base, static_cast<u32>(r.bytes->size()))) {
            u8* b = &(*r.bytes)[addr - r.base];
            for (u32 k = 0; k < n; ++k)
                b[k] = static_cast<u8>(value >> (8 * (n - 1 - k)));
            if (r.base != kPageRamView) // writes there are counted as unexpected
                m_lastRam = &r;
            if (!m_stuck.empty())
                StuckApply();
            return;
        }
    }
    for (u32 k = 0; k < n; ++k) {
        if (u8* b = RamByte(addr + k, nullptr, nullptr))
            *b = static_cast<u8>(value >> (8 * (n - 1 - k)));
    }
    StuckApply();
}

// Stops at the first address without RAM; the bytes before it have then already been copied to
// out.
bool SimAccel::RamGet(BusAddr addr, u8* out, u32 n) const
{
    for (u32 k = 0; k < n; ++k) {
        const u8* b = const_cast<SimAccel*>(this)->RamByte(addr + k, nullptr, nullptr);
        if (!b)
            return false;
        out[k] = *b;
    }
    return true;
}

// On false the bytes before the first address without RAM have already been stored.
bool SimAccel::RamSet(BusAddr addr, const u8* data, u32 n)
{
    for (u32 k = 0; k < n; ++k) {
        u8* b = RamByte(addr + k, nullptr, nullptr);
        if (!b)
            return false;
        *b = data[k];
    }
    StuckApply();
    return true;
}

// An address without RAM is ignored. Mask 0x0C with level true turns a byte of 0x51 into 0x5D;
// with level false it turns 0x5D into 0x51.
void SimAccel::StuckBitsSet(BusAddr addr, u8 mask, bool level)
{
    std::vector<u8>* ram = nullptr;
    u32 index = 0;
    if (!RamByte(addr, &ram, &index))
        return;
    m_stuck.push_back(Stuck{ram, index, mask, static_cast<u8>(level ? mask : 0)});
    StuckApply();
}

// Stuck bits are imposed on the stored bytes themselves, so it has to run after each change of RAM
// contents for readers to see the fault.
void SimAccel::StuckApply()
{
    for (const Stuck& st : m_stuck) {
        u8& b = (*st.ram)[st.index];
        b = static_cast<u8>((b & ~st.mask) | st.value);
    }
}

// ---- the state-machine window ---------------------------------------------------------------

u32 SimAccel::Control() const
{
    // Built from the machine's state at each read: busy lasts until the phase returns to Idle, and
    // the time-out bits have one position per socket.
    return (m_phase != Idle ? kCtlBusy : 0) | (m_timeouts << kCtlTimeoutShift) |
           (m_reset ? kCtlReset : 0);
}

// The three computed registers exist on accelerated versions; elsewhere the same offsets are plain
// storage.
u32 SimAccel::WindowRead(u32 off) const
{
    if (m_accel) {
        switch (off) {
        case kSmControl:
            return Control();
        case kSmCompareQueue:
            return m_queue;
        case kBitErrors:
            return m_bitErrors;
        default:
            break;
        }
    }
    return PlainGet(off);
}

void SimAccel::WindowWrite(u32 off, unsigned width, u32 value)
{
    if (m_accel) {
        switch (off) {
        case kSmControl:
            // Merging with the current value means that a narrow write leaves the bits outside it
            // as they read now.
            ControlWrite(RegMerge(Control(), width, value));
            return;
        case kSmCompareQueue:
        case kBitErrors:
            return; // read only
        default:
            break;
        }
    }
    Plain(off) = RegMerge(Plain(off), width, value);
    if (off == kPinFunction)
        m_fpga_p->PinFunctionSet(Plain(off));
}

// Reads without touching the clock or advancing the machine; an offset outside the window gives 0.
u32 SimAccel::Reg(u32 offset) const
{
    if (offset - kWindow >= kWindowSize)
        return 0;
    return WindowRead(offset & ~3u);
}

// Sets a register directly, without counting or timing. It can change the queue and error count,
// which are read only on the bus, but leaves the control register alone, so it cannot start an
// operation.
void SimAccel::RegSet(u32 offset, u32 value)
{
    if (offset - kWindow >= kWindowSize)
        return;
    offset &= ~3u;
    if (m_accel && offset == kSmControl)
        return;
    if (m_accel && offset == kSmCompareQueue)
        m_queue = value;
    else if (m_accel && offset == kBitErrors)
        m_bitErrors = value;
    else
        Plain(offset) = value;
    if (offset == kPinFunction)
        m_fpga_p->PinFunctionSet(value);
}

void SimAccel::ControlWrite(u32 value)
{
    // Reset wins over start bits in the same write: the running operation is dropped, its results
    // are cleared and the start is merely counted.
    if (value & kCtlReset) {
        // Counts the change into reset, not repeated writes while it is held.
        if (!m_reset)
            ++m_stats.resets;
        m_reset = true;
        m_phase = Idle;
        ResultsClear();
        if (value & (kCtlStartProgram | kCtlStartCompare1 | kCtlStartCompare2))
            ++m_stats.startsInReset;
        return;
    }
    m_reset = false;
    // Any write without the reset bit leaves reset. With program and compare bits set together,
    // program is chosen.
    if (value & kCtlStartProgram)
        Start(true);
    else if (value & (kCtlStartCompare1 | kCtlStartCompare2))
        Start(false);
}

void SimAccel::ResultsClear()
{
    m_timeouts = 0;
    m_queue = 0;
    m_bitErrors = 0;
    // Clears just the records in use, so the count must be zeroed after this line and not before.
    std::fill(m_swiftTideRegs, m_swiftTideRegs + m_recordCount, 0u);
    m_recordCount = 0;
    std::fill(m_counts, m_counts + 4, 0u);
    m_progFail = 0;
}

// ---- the state machine ----------------------------------------------------------------------

u32 SimAccel::CycleNs() const
{
    // Wait states lengthen the cycle: 0 gives 2 clocks of a 48 MHz clock, 41.67 ns rounded up to
    // 42; 1 gives 3 clocks, 62.5 ns rounded up to 63.
    const u32 ws = (PlainGet(kSmMode) >> kModeWaitShift) & 7;
    return ((2 + ws) * 1000 + 47) / 48;
}

// Converts 48 MHz clocks to nanoseconds, rounded down: 48 gives 1000 ns, 1 gives 20 ns.
u64 SimAccel::BusyWaitNs() const { return static_cast<u64>(PlainGet(kBusyWait)) * 1000 / 48; }

// Copies all inputs before anything is sent, so register and RAM writes made during the operation
// do not alter it. A start while busy is counted and ignored.
void SimAccel::Start(bool program)
{
    if (m_phase != Idle) {
        ++m_stats.startsWhileBusy;
        return;
    }
    ResultsClear();
    const u32 mode = PlainGet(kSmMode);
    const u32 start = PlainGet(kSmStartAddr);
    const u32 words = start & kStartWords;
    const bool second = (start & kStartSecondForm) != 0;
    m_bus16 = (mode & kModeBus16) != 0;
    m_twoByteRead = (mode & kModeTwoByteRead) != 0;
    m_verifyAfter = program && (mode & kModeVerify) != 0;
    // Limited to 5, the number of address words loaded below.
    m_addrCount = std::min<u32>(mode & kModeAddrBytes, 5);

    const u32 slot = second ? kAddrSlot2 : 0;
    for (u32 k = 0; k < 5; ++k)
        m_addr[k] = RamRead(kBase + kBram2 + slot + 4 * k, 32);

    const std::vector<u8>* src;
    u32 at = 0;
    if (m_qv) {
        src = &m_pageRam;
        // The offset counts bus words, so it is doubled for a 16-bit bus, and it wraps at the end
        // of page RAM.
        const u64 offset = static_cast<u64>(PlainGet(kPageRamOffset)) * (m_bus16 ? 2 : 1);
        at = static_cast<u32>(offset % SimStream::kPageRamSize);
    } else {
        src = (second && !m_bram3.empty()) ? &m_bram3 : &m_bram1;
        if (second && m_bram3.empty())
            at = kSecondFormBram1; // the first window's upper part before revision 4
    }
    const size_t size = src->size();
    const size_t bytes = static_cast<size_t>(words) * (m_bus16 ? 2 : 1);
    m_bytes.resize(bytes);
    // Copies in runs that wrap around: from position 6 of an 8-byte source, 4 bytes come as 2 from
    // the end and 2 from the start.
    for (size_t i = 0, from = at % size; i < bytes;) {
        const size_t run = std::min(bytes - i, size - from);
        std::memcpy(&m_bytes[i], &(*src)[from], run);
        i += run;
        from = 0;
    }
    m_words = words;

    // Fixed for the whole operation, so a later change of the gang mask does not add or drop
    // sockets.
    m_sockets = m_fpga_p ? (m_fpga_p->GangMask() & 0xF) : 0;
    const u64 now = m_clock_p ? m_clock_p->NowNs() : 0;
    if (!program) {
        ++m_stats.compares;
        IssueRead(m_sockets, now);
        return;
    }
    ++m_stats.programs;
    for (int s = 0; s < 4; ++s) {
        if (!(m_sockets & (1u << s)))
            continue;
        // The NAND page program sequence: 0x80, address, data, then 0x10, which starts the
        // device's programming.
        m_fpga_p->DeviceWrite(s, SmCycle(SimCycle::Command), 0x80);
        AddressSend(s);
        // The whole page is offered in one call; if that is refused, the words go out one by one.
        if (!m_fpga_p->DeviceDataWrite(s, m_bytes.data(), words))
            for (u32 i = 0; i < words; ++i)
                m_fpga_p->DeviceWrite(s, SimCycle::Data, DataWord(i));
        m_fpga_p->DeviceWrite(s, SmCycle(SimCycle::Command), 0x10);
    }
    m_waitFrom = now;
    m_pending = m_sockets;
    m_phase = ProgramWait;
    // First look at the devices: after 2 commands, the address, the data and the busy wait. With 5
    // address bytes, 2048 words and 42 ns cycles that is 2055 * 42 = 86310 ns plus the busy wait.
    m_lookAt = now + static_cast<u64>(2 + m_addrCount + words) * CycleNs() + BusyWaitNs();
    m_asleep = false;
}

void SimAccel::AddressSend(int s)
{
    // Each address word carries one byte per socket, so sockets can work on different addresses:
    // 0x44332211 sends 0x11 to socket 0 and 0x44 to socket 3.
    for (u32 k = 0; k < m_addrCount; ++k)
        m_fpga_p->DeviceWrite(s, SmCycle(SimCycle::Address), (m_addr[k] >> (8 * s)) & 0xFF);
}

// Used by a compare and by the verify after a program, which passes just the sockets still good.
// The time-out starts anew from now.
void SimAccel::IssueRead(u32 sockets, u64 now)
{
    m_reading = sockets;
    for (int s = 0; s < 4; ++s) {
        if (!(sockets & (1u << s)))
            continue;
        m_fpga_p->DeviceWrite(s, SmCycle(SimCycle::Command), 0x00);
        AddressSend(s);
        if (m_twoByteRead)
            m_fpga_p->DeviceWrite(s, SmCycle(SimCycle::Command), 0x30);
    }
    m_waitFrom = now;
    m_pending = sockets;
    m_phase = ReadWait;
    // The second command adds a cycle: 1 + 5 + 1 = 7 cycles for 5 address bytes, 294 ns at 42 ns
    // each.
    const u32 cycles = 1 + m_addrCount + (m_twoByteRead ? 1 : 0);
    m_lookAt = now + static_cast<u64>(cycles) * CycleNs() + BusyWaitNs();
    m_asleep = false;
}

// Loops because a single call may pass through several phases when much time has gone by; it
// returns as soon as a phase has to wait.
void SimAccel::Step(u64 now)
{
    for (;;) {
        switch (m_phase) {
        case Idle:
            return;
        case ProgramWait:
        case ReadWait: {
            if (Asleep(now))
                return;
            m_asleep = false;
            // The next look is due at the time-out or at the earliest ready time of a waiting
            // socket, whichever comes first.
            u64 wake = m_waitFrom + m_timeoutNs;
            for (int s = 0; s < 4; ++s) {
                const u32 bit = 1u << s;
                if (!(m_pending & bit))
                    continue;
                const u64 readyAt = m_fpga_p->DeviceReadyAt(s);
                // Readiness is tested before the time-out, so a device found ready is accepted
                // even if the look comes late.
                if (now >= readyAt) {
                    m_pending &= ~bit;
                    if (m_phase == ProgramWait) {
                        // 0x70 asks a NAND device for its status; a socket passes when ready and
                        // not-protected are set and fail is clear.
                        m_fpga_p->DeviceWrite(s, SmCycle(SimCycle::Command), 0x70);
                        if ((m_fpga_p->DeviceRead(s, false) & kStatusCare) != kStatusPass)
                            m_progFail |= bit;
                    }
                } else if (now - m_waitFrom >= m_timeoutNs) {
                    m_pending &= ~bit;
                    m_timeouts |= bit;
                    ++m_stats.deviceTimeouts;
                } else {
                    wake = std::min(wake, readyAt);
                }
            }
            // One slow socket holds back all the others: the operation goes on when each has
            // become ready or timed out.
            if (m_pending) {
                m_lookAt = wake;
                m_asleep = true;
                m_sleepEvents = m_fpga_p->DeviceEvents();
                return;
            }
            if (m_phase == ReadWait) {
                // The comparison is made at once, but its outcome stays unpublished until
                // m_doneAt, when the data cycles would have ended.
                ReadCompare(now);
                m_phase = ReadOut;
                m_lookAt = m_doneAt;
                m_asleep = false;
                break;
            }
            m_queue |= m_progFail;
            // Sockets that failed to program or timed out are not read back. With sockets 0xF,
            // failures 0x2 and time-outs 0x8, the verify covers 0x5.
            const u32 verify = m_sockets & ~m_progFail & ~m_timeouts;
            if (!m_verifyAfter || !verify) {
                Finish();
                return;
            }
            for (int s = 0; s < 4; ++s) {
                if (m_progFail & (1u << s))
                    m_counts[s] = 0xFFFF; // every bit counts as failing
            }
            IssueRead(verify, now);
            break;
        }
        case ReadOut:
            if (now < m_doneAt)
                return;
            Finish();
            return;
        }
    }
}

// Command and address cycles need their latch line enabled in the second switch mask word. Without
// it the device sees the same byte as plain data.
SimCycle SimAccel::SmCycle(SimCycle kind) const
{
    if (kind == SimCycle::Data)
        return kind;
    const u32 line = kind == SimCycle::Command ? m_fpga_p->CleBit() : m_fpga_p->AleBit();
    return line != 0 && (PlainGet(kSwitchMask + 4) & line) == line ? kind : SimCycle::Data;
}

// Counts the differing bits per socket and, on versions with records, logs the words that differ.
// Counts are added up rather than assigned, and Start has cleared them.
void SimAccel::ReadCompare(u64 now)
{
    // Bits that are 0 in the mask are left out of the count, and an 8-bit bus compares the low
    // byte alone.
    const u16 mask = static_cast<u16>(PlainGet(kSwitchMask) & (m_bus16 ? 0xFFFF : 0xFF));
    const u32 ready = m_reading & ~m_timeouts;
    const u32 words = m_words;
    m_doneAt = now + static_cast<u64>(words) * CycleNs();
    // Each socket's words, straight from its page register where it can; sockets that
    // match throughout add nothing.
    u32 differ = 0;
    for (int s = 0; s < 4; ++s) {
        if (!(ready & (1u << s)))
            continue;
        std::vector<u16>& back = m_readBack[s];
        back.resize(words);
        if (const u8* p = m_fpga_p->DeviceDataRead(s, words)) {
            // Identical data cannot yield errors under any mask, so the socket is skipped without
            // unpacking its words.
            if (std::memcmp(p, m_bytes.data(), m_bytes.size()) == 0)
                continue;
            // On a 16-bit bus the first byte is the high one, matching the byte order of the RAMs.
            for (u32 i = 0; i < words; ++i)
                back[i] = m_bus16 ? static_cast<u16>((p[2 * i] << 8) | p[2 * i + 1]) : p[i];
        } else {
            for (u32 i = 0; i < words; ++i)
                back[i] = m_fpga_p->DeviceRead(s);
        }
        differ |= 1u << s;
    }
    if (differ == 0)
        return;
    for (u32 i = 0; i < words; ++i) {
        u32 record = 0;
        for (int s = 0; s < 4; ++s) {
            if (!(differ & (1u << s)))
                continue;
            const u32 bits = BitCount((m_readBack[s][i] ^ DataWord(i)) & mask);
            m_counts[s] += bits;
            // Four bits per socket, held at 15. Word 5 with 2 wrong bits on socket 0 and 1 on
            // socket 2 gives the record 0x00050102.
            record |= std::min<u32>(bits, 15) << (4 * s);
        }
        // Once the record table is full further words are not logged, though their bits still
        // enter the counts.
        if (record && m_swiftTide && m_recordCount < kRecords)
            m_swiftTideRegs[m_recordCount++] = ((i & 0xFFFF) << 16) | record;
    }
}

// Publishes the counts and ends the busy state. Time-outs have their own bits in the control
// register and do not set the queue bits here.
void SimAccel::Finish()
{
    const bool sectorStatus = SectorStatusOn();
    m_bitErrors = 0;
    for (int s = 0; s < 4; ++s) {
        if (m_counts[s] == 0)
            continue;
        m_queue |= 1u << s;
        // The count field is 8 bits wide per socket with sector status on and 4 bits otherwise,
        // held at its maximum. 20 errors on socket 1 give 0x1400 in the first form and 0xF0 in the
        // second.
        if (sectorStatus)
            m_bitErrors |= std::min<u32>(m_counts[s], 0xFF) << (8 * s);
        else
            m_bitErrors |= std::min<u32>(m_counts[s], 0xF) << (4 * s);
    }
    m_phase = Idle;
}
