/*
 * Turns register and port accesses into command, address and data cycles on up to four socketed
 * NAND devices. A port write takes its cycle kind from the control register and the current CLE
 * and ALE masks, then goes to the gang or to one socket. The gang mask, the latch masks and the
 * chip enables are derived from registers, so register changes go through RegSet, which refreshes
 * them. Bus accesses first advance the clock and run the access hook; the per-device calls near
 * the end skip both.
 */
#include "sim/SimFpga.h"

#include "platform/ByteOrder.h"
#include "sim/SimClock.h"
#include "sim/SimNandDevice.h"
#include "sim/SimRegWidth.h"

SimFpga::SimFpga(SimClock* clock) : m_clock_p(clock)
{
    VersionSet(kDefaultVersion);
    GangUpdate();
}

SimFpga::~SimFpga() { Unmap(); }

bool SimFpga::Map()
{
    if (m_mapped)
        return true;
    if (!RegMapAdd(kBase, kPortBlockSize, this))
        return false;
    if (!RegMapAdd(kBase + kRegFile, kRegCount * 4, this)) {
        // Gives the first range back, so a failed Map leaves nothing mapped and can be tried
        // again.
        RegMapRemove(this);
        return false;
    }
    m_mapped = true;
    return true;
}

void SimFpga::Unmap()
{
    if (!m_mapped)
        return;
    RegMapRemove(this);
    m_mapped = false;
}

void SimFpga::DeviceSet(int socketIndex, SimNandDevice* device)
{
    if (socketIndex < 0 || socketIndex > 3)
        return;
    m_dev[socketIndex] = device;
    // A clear control bit s gives chip enable true. The new device gets the present level here
    // because CeUpdate passes on changes only.
    if (device)
        device->FpgaCeSet((m_reg[kRegControl] & (1u << socketIndex)) == 0);
}

BusAddr SimFpga::RegAddr(int index)
{
    if (index < 0 || index >= kRegCount)
        return 0;
    return kBase + kRegFile + 4 * static_cast<u32>(index);
}

void SimFpga::GangUpdate()
{
    // Bits 15-12 enable sockets 3-0: 0xB000 gives mask 0xB, sockets 0, 1 and 3. Single mode
    // narrows that to the read socket; with socket 2 selected the mask becomes 0, since a disabled
    // socket is not added.
    u32 mask = (m_reg[kRegDutCtl] >> 12) & 0xF;
    if (m_reg[kRegMode] & kModeSingle)
        mask &= 1u << ReadSocket();
    m_gangMask = mask;
}

// Expects the new value to be in the register already; devices whose bit did not change are not
// called.
void SimFpga::CeUpdate(u32 oldControl)
{
    const u32 changed = (oldControl ^ m_reg[kRegControl]) & 0xF;
    for (int s = 0; s < 4; ++s) {
        if ((changed & (1u << s)) && m_dev[s])
            m_dev[s]->FpgaCeSet((m_reg[kRegControl] & (1u << s)) == 0);
    }
}

// Stores before refreshing, since the update functions read the register file. No bus time is
// charged and read-only registers can be set too; the bus-side checks are in RegWrite.
void SimFpga::RegSet(int index, u32 value)
{
    if (index < 0 || index >= kRegCount)
        return;
    const u32 old = m_reg[index];
    m_reg[index] = value;
    if (index == kRegControl)
        CeUpdate(old);
    else if (index == kRegMode || index == kRegDutCtl)
        GangUpdate();
    else if (index == kRegNandMode)
        LatchUpdate();
}

void SimFpga::StrobePinsSet(int, int, int ale, int cle)
{
    m_strobeAle = ale;
    m_strobeCle = cle;
    LatchUpdate();
}

void SimFpga::PinFunctionSet(u32 value)
{
    m_pinFunction = value;
    LatchUpdate();
}

// Chooses which control bits act as CLE and ALE: a fixed setting wins, then legacy NAND mode, then
// the FPGA version with its strobe pins. A mask of 0 means no control value can produce that
// cycle, so such bytes reach the devices as data.
void SimFpga::LatchUpdate()
{
    if (m_latchFixed)
        return;
    if (m_reg[kRegNandMode] & kNandLegacy) {
        m_cle = kCleBit;
        m_ale = kAleBit;
        return;
    }
    switch (Version()) {
    case 0xF110:
    case 0xF111:
    case 0xF112:
    case 0xF116:
    case 0xF117: {
        // All the named bits must be set: for CLE on pin 189 either bit of 0xC000000 alone leaves
        // the mask 0.
        auto routed = [this](u32 bits) { return (m_pinFunction & bits) == bits; };
        switch (m_strobeAle) {
        case 178: m_ale = 0x40000; break;
        case 188: m_ale = routed(0x2000000) ? 0x10000000 : 0; break;
        case 190: m_ale = routed(0x20000000) ? 0x40000000 : 0; break;
        default: m_ale = 0; break;
        }
        switch (m_strobeCle) {
        case 177: m_cle = 0x20000; break;
        case 189: m_cle = routed(0xC000000) ? 0x20000000 : 0; break;
        default: m_cle = 0; break;
        }
        break;
    }
    default: {
        // Pins 160-191 map to control bits 0-31, so pin 178 gives 1 << 18 = 0x40000; a pin outside
        // that range gives no latch bit.
        auto adx = [](int pin) { return pin >= 160 && pin <= 191 ? 1u << (pin - 160) : 0u; };
        m_ale = adx(m_strobeAle);
        m_cle = adx(m_strobeCle);
        break;
    }
    }
}

void SimFpga::DutEnableSet(int socketIndex, bool on)
{
    if (socketIndex < 0 || socketIndex > 3)
        return;
    const u32 bit = 1u << (12 + socketIndex);
    RegSet(kRegDutCtl, on ? (m_reg[kRegDutCtl] | bit) : (m_reg[kRegDutCtl] & ~bit));
}

// ---- bus side -------------------------------------------------------------------------

u32 SimFpga::RegRead(BusAddr addr, unsigned width)
{
    if (m_clock_p)
        m_clock_p->BusAccess();
    // Runs after the clock has moved and before the register is touched, so work due by this
    // access's time is done first and the read sees its results.
    if (m_hook_p)
        m_hook_p->FpgaAccess();
    const u32 off = addr - kBase;
    if (off < kPortBlockSize) {
        switch (off & ~3u) {
        case kGangPort:
            // Reading a port is not passive: it runs a read cycle on the devices and refreshes
            // their read-back registers.
            return GangRead();
        case kSinglePort:
            return RegNarrow(SingleRead(), width);
        case kScope:
            return RegNarrow(m_scope, width);
        case kCompareValue:
            return RegNarrow(m_compareValue, width);
        case kCompareMask:
            return RegNarrow(m_compareMask, width);
        default:
            return 0;
        }
    }
    const int index = static_cast<int>((off - kRegFile) / 4);
    return RegNarrow(m_reg[index], width);
}

void SimFpga::RegWrite(BusAddr addr, unsigned width, u32 value)
{
    if (m_clock_p)
        m_clock_p->BusAccess();
    if (m_hook_p)
        m_hook_p->FpgaAccess();
    const u32 off = addr - kBase;
    if (off < kPortBlockSize) {
        switch (off & ~3u) {
        case kGangPort:
            GangWrite(value);
            break;
        case kSinglePort:
            SingleWrite(value);
            break;
        case kScope:
            m_scope = static_cast<u16>(RegMerge(m_scope, width, value));
            break;
        case kCompareValue:
            m_compareValue = static_cast<u16>(RegMerge(m_compareValue, width, value));
            break;
        case kCompareMask:
            m_compareMask = static_cast<u16>(RegMerge(m_compareMask, width, value));
            break;
        default:
            Unexpected(addr);
            break;
        }
        return;
    }
    const int index = static_cast<int>((off - kRegFile) / 4);
    if (!WrittenByTheModule(index)) {
        // The write is counted but still stored, except in the version and read-back registers.
        Unexpected(addr);
        if (index == kRegVersion || (index >= kRegReadBack0 && index < kRegReadBack0 + 4))
            return; // read-only
    }
    RegSet(index, RegMerge(m_reg[index], width, value));
}

bool SimFpga::WrittenByTheModule(int index)
{
    switch (index) {
    case 0: // per-socket address and data registers
    case 1:
    case 2:
    case 3:
    case kRegControl:
    case kRegMode:
    case kRegDutCtl:
    case kRegAddrSource:
    case kRegOscCtl:
    case kRegPins:
    case kRegCompareCtl:
    case kRegOscFreq:
    case kRegNandMode:
        return true;
    default:
        return false;
    }
}

void SimFpga::Unexpected(BusAddr addr)
{
    ++m_stats.unexpectedWrites;
    m_stats.lastUnexpected = addr;
}

u16 SimFpga::DataIn(int s, u16 v) const
{
    // Used in both directions; the swap is its own inverse, so written data reads back unchanged.
    // 8-bit devices are not swapped even with the bit set.
    if ((m_reg[kRegDutCtl] & kDutByteSwap) && m_dev[s] && m_dev[s]->Config().busWidth == 16)
        return Swap16(v);
    return v;
}

SimCycle SimFpga::CycleKind(u32 ctl) const
{
    // CLE is tested first, so with both lines high the cycle is a command.
    if (ctl & m_cle)
        return SimCycle::Command;
    return (ctl & m_ale) ? SimCycle::Address : SimCycle::Data;
}

void SimFpga::GangWrite(u32 value)
{
    const u32 ctl = m_reg[kRegControl];
    if (DataPinsDirect()) {
        m_pinLatch = value; // data pins driven directly: no strobe
        return;
    }
    const SimCycle kind = CycleKind(ctl);
    switch (kind) {
    case SimCycle::Command:
        ++m_stats.commandCycles;
        if (ctl & m_ale)
            ++m_stats.cleAleBoth;
        break;
    case SimCycle::Address:
        ++m_stats.addressCycles;
        break;
    case SimCycle::Data:
        ++m_stats.dataCycles;
        break;
    }
    const u32 source = m_reg[kRegAddrSource];
    for (int s = 0; s < 4; ++s) {
        // Lets sockets take different bytes in one gang write: with source 0x2, socket 1 gets its
        // own register's value and the other enabled sockets get the written one.
        if (m_gangMask & (1u << s))
            DeviceWrite(s, kind, (source & (1u << s)) ? static_cast<u16>(m_reg[s]) : static_cast<u16>(value));
    }
}

u16 SimFpga::SocketRead(int s)
{
    const u16 v = DeviceRead(s);
    m_reg[kRegReadBack0 + s] = v;
    return v;
}

u16 SimFpga::GangRead()
{
    ++m_stats.compareReads;
    if (DataPinsDirect())
        return 0;
    const bool perSocket = (m_reg[kRegCompareCtl] & kCompareCtlPerSocket) != 0;
    // A set mask bit excludes that data bit. With mask 0xFF00, expected 0x00FF and read 0x12FE the
    // difference is 0x1201, of which 0x0001 counts, so the socket fails.
    const u16 care = static_cast<u16>(~m_compareMask);
    u16 answer = 0;
    for (int s = 0; s < 4; ++s) {
        if (!(m_gangMask & (1u << s)))
            continue;
        const u16 v = SocketRead(s);
        const u16 expected = perSocket ? static_cast<u16>(m_reg[s]) : m_compareValue;
        if ((v ^ expected) & care)
            answer |= static_cast<u16>(1u << s);
    }
    // Bit s set means socket s differed; 0 means no mismatch, which an empty gang also gives.
    return answer;
}

void SimFpga::SingleWrite(u32 value)
{
    ++m_stats.singleWrites;
    // Goes to the read socket whatever the gang mask says.
    if (!DataPinsDirect())
        DeviceWrite(ReadSocket(), CycleKind(m_reg[kRegControl]), static_cast<u16>(value));
}

u16 SimFpga::SingleRead()
{
    ++m_stats.singleReads;
    // Returns what GangWrite latched, as no device drives the pins in this mode.
    if (DataPinsDirect())
        return static_cast<u16>(m_pinLatch);
    return SocketRead(ReadSocket());
}

// ---- the state machine's cycles ----------------------------------------------------------

void SimFpga::DeviceWrite(int s, SimCycle kind, u16 value)
{
    if (s < 0 || s > 3 || !m_dev[s])
        return;
    // SimAccel compares this count while it sleeps on the ready lines: a command or address cycle
    // may change when a device becomes ready, so it has to look again.
    if (kind != SimCycle::Data)
        ++m_deviceEvents;
    // Command and address bytes bypass the byte swap, which applies to data only.
    m_dev[s]->Write(kind, kind == SimCycle::Data ? DataIn(s, value) : value);
}

u16 SimFpga::DeviceRead(int s, bool data)
{
    if (s < 0 || s > 3 || !m_dev[s])
        return 0xFF;
    const u16 v = m_dev[s]->Read();
    return data ? DataIn(s, v) : v;
}

bool SimFpga::DeviceDataWrite(int s, const u8* bytes, u32 words)
{
    // 0x00FF comes back unchanged only when this socket's data is not swapped. The block transfer
    // hands over raw bytes, so with swapping on it refuses and the words must go one at a time
    // through DeviceWrite.
    if (s < 0 || s > 3 || !m_dev[s] || DataIn(s, 0x00FF) != 0x00FF)
        return false;
    return m_dev[s]->DataWrite(bytes, words);
}

const u8* SimFpga::DeviceDataRead(int s, u32 words)
{
    // Same condition as DeviceDataWrite; a null result means no block was read here.
    if (s < 0 || s > 3 || !m_dev[s] || DataIn(s, 0x00FF) != 0x00FF)
        return nullptr;
    return m_dev[s]->DataRead(words);
}

bool SimFpga::DeviceBusy(int s) const { return s >= 0 && s <= 3 && m_dev[s] && m_dev[s]->Busy(); }

u64 SimFpga::DeviceReadyAt(int s) const
{
    // An empty socket gives time 0, already past, so it holds up no wait.
    return (s >= 0 && s <= 3 && m_dev[s]) ? m_dev[s]->ReadyAt() : 0;
}
