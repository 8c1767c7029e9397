/*
 * Drives NAND devices in up to four sockets through the registers of a programmer's FPGA.
 * Initialize must come first: it fetches register addresses from the host, identifies the FPGA and
 * reads the error-bit options; InitPins then chooses the control bits that the command and address
 * writes toggle. Data and compare calls share one gang port, so an expected value is written to
 * the compare register before the port read that tests it. Results are socket masks with bit 0 for
 * the first socket. Objects live in the module buffer pool, and destruction restores the hardware
 * defaults.
 */
#include "nand/NANDHardwareAPI.h"

#include <cstdio>
#include <new>

#include "framework/LM_Phapi.h"
#include "platform/ByteOrder.h"
#include "platform/RegAccess.h"

namespace {

const char kFile[] = "..\\NANDAPI";

// Event-log texts of "sector structure for error bits" 0 to 3.
const char* const kSectorStructureText[4] = {
    "Sector Structre for Error Bits: 528B (continuous from main area to spare area)\n",
    "Sector Structre for Error Bits:  528B (512B of main area + 16 of spare area)\n",
    "Sector Structre for Error Bits: AutoSize (continuous from main area to spare area)\n",
    "Sector Structre for Error Bits:  AutoSize (512B of main area + num of spare area)\n"};

// Both the address and the count must be multiples of 4 for the 32-bit path. The count is in
// elements of the caller's buffer, bytes or words.
bool Aligned4(const void* p, u32 n)
{
    return (reinterpret_cast<uintptr_t>(p) & 3u) == 0 && (n & 3u) == 0;
}

// Set bits of the low `width` bits, one bit position at a time.
int CountBits(u32 value, int width)
{
    int count = 0;
    // Bits at or above width are ignored: 0x105 with width 8 counts 2. This keeps the upper half
    // of a 16-bit read-back out of an 8-bit compare.
    for (int b = 0; b < width; ++b)
        count += (value >> b) & 1u;
    return count;
}

// Calls f(element index, element value) for each byte of the buffer: a buffer whose
// address and length are multiples of 4 is fetched 32 bits at a time and sent high byte
// first, which on the big-endian target is memory order.
template <class F>
void ForEachByte(const u8* data, u32 n, F f)
{
    // A buffer of 6 bytes, or one at an odd address, takes the byte loop, so no 32-bit load is
    // made at an unaligned address or past the end.
    if (Aligned4(data, n)) {
        for (u32 i = 0; i < n; i += 4) {
            const u32 w = TargetLoad32(data + i);
            f(i, static_cast<u8>(w >> 24));
            f(i + 1, static_cast<u8>(w >> 16));
            f(i + 2, static_cast<u8>(w >> 8));
            f(i + 3, static_cast<u8>(w));
        }
    } else {
        for (u32 i = 0; i < n; ++i)
            f(i, data[i]);
    }
}

// The same for 16-bit words: word i is the target's 16-bit load of bytes 2i and 2i + 1.
template <class F>
void ForEachWord(const u16* data, u32 n, F f)
{
    const u8* bytes = reinterpret_cast<const u8*>(data);
    // Here n counts words, so 6 aligned words (12 bytes) still take the 16-bit loop, while 8 words
    // are fetched as four 32-bit loads.
    if (Aligned4(data, n)) {
        for (u32 i = 0; i < n; i += 2) {
            const u32 w = TargetLoad32(bytes + 2 * i);
            f(i, static_cast<u16>(w >> 16));
            f(i + 1, static_cast<u16>(w));
        }
    } else {
        for (u32 i = 0; i < n; ++i)
            f(i, TargetLoad16(bytes + 2 * i));
    }
}

// The counting compare of either bus width, one element at a time: each socket that
// differs while its count is not above `limit` adds the differing bits of its read-back
// word; firstOver[s] records where the count first passed the limit.
class BitCountingCompare
{
public:
    // Keeps a reference to the hardware object and the caller's firstOver pointer, so both must
    // outlive the compare. firstOver may be null; otherwise it needs four entries.
    BitCountingCompare(const NANDHardwareAPI& hw, int limit, u32* firstOver, int width)
        : m_hw(hw), m_limit(limit), m_firstOver(firstOver), m_width(width)
    {
    }
    void Element(u32 i, u16 expected)
    {
        // The expected value must be in place before the port is read, since that read returns the
        // mismatch bits, one per socket. The read-back registers then supply the actual words.
        RegWrite16(m_hw.m_CompareValueReg, expected);
        const u16 answer = RegRead16(m_hw.m_GangPort);
        for (int s = 0; s < 4; ++s) {
            // A socket already over the limit is skipped, so its count stays at the value that
            // first passed the limit and its firstOver entry is written once.
            if (!(answer & (1u << s)) || m_count[s] > m_limit)
                continue;
            m_count[s] += CountBits(static_cast<u32>(RegRead16(m_hw.m_ReadBackReg[s]) ^ expected),
                                    m_width);
            // Packs the element index into the low 24 bits and the count into the top byte:
            // element 0x210 with count 5 gives 0x05000210. Entries of sockets that stay within the
            // limit are not written, so the caller must preset them.
            if (m_count[s] > m_limit && m_firstOver)
                m_firstOver[s] = (i & 0xFFFFFFu) | static_cast<u32>(m_count[s]) << 24;
        }
    }
    // The sockets over the limit; counts[0..3] (when given) the four counts.
    u16 Finish(int* counts) const
    {
        u16 over = 0;
        for (int s = 0; s < 4; ++s) {
            // For a socket over the limit this is the count at the crossing, not the total for the
            // whole buffer.
            if (counts)
                counts[s] = m_count[s];
            if (m_count[s] > m_limit)
                over |= static_cast<u16>(1u << s);
        }
        return over;
    }

private:
    const NANDHardwareAPI& m_hw;
    int m_limit;
    u32* m_firstOver;
    int m_width;
    int m_count[4] = {0, 0, 0, 0};
};

} // namespace

// Touches no hardware: addresses stay zero until Initialize fetches them, and the latch bits stay
// zero until InitPins picks them.
NANDHardwareAPI::NANDHardwareAPI()
    : m_SingleSktPort(0),
      m_GangPort(0),
      m_CompareValueReg(0),
      m_CtlReg(0),
      m_AddrReg{0, 0, 0, 0},
      m_ReadBackReg{0, 0, 0, 0},
      m_AddrSrcReg(0),
      m_Reg26(0),
      m_Reg21(0),
      m_Reg8(0),
      m_Reg9(0),
      m_Reg5(0),
      m_FpgaBase(0),
      m_SwiftTideBase(0),
      m_Bram1(0),
      m_Bram2(0),
      m_Bram3(0),
      m_Version(kFpgaVersionAfterCtor),
      m_Revision(0),
      m_StreamRevision(0),
      m_BusWidth(8),
      m_KnownAdapter(false),
      m_Accelerated(false),
      m_ErrBitsAllowedPerSector(0),
      m_SectorStructure(0),
      m_CompareMask(0),
      m_PinFuncMask(0),
      m_PinKindFlags(0),
      m_AleBit(0),
      m_CleBit(0),
      m_pinCE(static_cast<PIN_NAME_E>(0)),
      m_pinWE(static_cast<PIN_NAME_E>(0)),
      m_pinOE(static_cast<PIN_NAME_E>(0)),
      m_pinALE(static_cast<PIN_NAME_E>(0)),
      m_pinCLE(static_cast<PIN_NAME_E>(0)),
      m_SecondFormBank(0),
      m_SecondFormPageRamOffset(0),
      m_host_p(nullptr),
      m_IdentifyFailed(false)
{
}

// Destructors are noexcept by default, so a HostErrorUnwind escaping from here would terminate the
// program.
NANDHardwareAPI::~NANDHardwareAPI()
{
    // A report that ends the operation must not leave a destructor: the report is made,
    // the object goes all the same.
    try {
        RestoreHWDefaults();
    } catch (const HostErrorUnwind&) {
    }
}

// Builds the object in the module pool and returns null when no block is to be had, a case
// AlignedBufGet has already reported. Release it with DeleteObj, not with delete.
NANDHardwareAPI* NANDHardwareAPI::CreateObj()
{
    void* place = LM_Phapi::AlignedBufGet(sizeof(NANDHardwareAPI));
    if (!place)
        return nullptr;
    return new (place) NANDHardwareAPI();
}

void NANDHardwareAPI::DeleteObj()
{
    // The destructor still uses the object's registers and host pointer, so it must run before the
    // block is released. The pool frees its newest block, so blocks taken after this object must
    // be returned first.
    this->~NANDHardwareAPI();
    LM_Phapi::AlignedBufFree(this);
}

// Prefers this object's own host interface and falls back to the module-wide route, so errors can
// be reported before Initialize.
void NANDHardwareAPI::ExceptionThrow(unsigned code, unsigned short line, const char* file,
                                     const char* text) const
{
    if (m_host_p)
        m_host_p->ErrorRaise(code, line, file, text);
    else
        LM_Phapi::ExceptionThrow(code, line, file, text);
}

void NANDHardwareAPI::Error(unsigned code, unsigned short line, const char* text) const
{
    ExceptionThrow(code, line, kFile, text);
}

// Returns 0 on success, and 1 for a null host or a failed identification. The host pointer is
// stored first because the later steps and their error reports use it.
int NANDHardwareAPI::Initialize(FlashProgAPI* host, bool knownAdapter)
{
    m_KnownAdapter = knownAdapter;
    m_host_p = host;
    if (!host)
        return 1;

    m_SingleSktPort = host->SingleSktBaseGet();
    m_GangPort = host->GangSktBaseGet();
    m_CompareValueReg = host->CompareValueRegGet();
    m_CtlReg = host->FpgaRegAddrGet(NAND_FPGA_REG_CTL);
    // Each socket has its own address and read-back register, numbered consecutively from the
    // first one's register number.
    for (int s = 0; s < 4; ++s) {
        m_AddrReg[s] = host->FpgaRegAddrGet(NAND_FPGA_REG_ADDR1 + s);
        m_ReadBackReg[s] = host->FpgaRegAddrGet(NAND_FPGA_REG_READBACK1 + s);
    }
    m_AddrSrcReg = host->FpgaRegAddrGet(NAND_FPGA_REG_ADDR_SRC);
    m_Reg26 = host->FpgaRegAddrGet(NAND_FPGA_REG_26);
    m_Reg21 = host->FpgaRegAddrGet(NAND_FPGA_REG_21);
    m_Reg8 = host->FpgaRegAddrGet(NAND_FPGA_REG_8);
    m_Reg9 = host->FpgaRegAddrGet(NAND_FPGA_REG_9);
    m_Reg5 = host->FpgaRegAddrGet(NAND_FPGA_REG_5);
    // The window base is the control register's address with its low 16 bits cleared, so
    // 0x50000024 would give 0x50000000. The block RAM addresses are offsets from it.
    m_FpgaBase = m_CtlReg & 0xFFFF0000u;
    m_SwiftTideBase = 0;
    m_Bram1 = m_FpgaBase + kFpgaBram1Offset;
    m_Bram2 = m_FpgaBase + kFpgaBram2Offset;
    m_Bram3 = m_FpgaBase + kFpgaBram3Offset;

    // Must follow the base addresses above, because some FPGA types replace them or add a block
    // computed from m_FpgaBase. The option check further down depends on the outcome.
    IdentifyFpga();
    if (m_IdentifyFailed)
        return 1;

    LM_Phapi::SetFPGAAccessWS(-1);
    if (m_Accelerated)
        FPGARegisterTest();
    ReadSectorOptions();
    return 0;
}

void NANDHardwareAPI::IdentifyFpga()
{
    char line[128];
    const u32 reg12 = RegRead32(m_host_p->FpgaRegAddrGet(NAND_FPGA_REG_VERSION));
    // The version is the low 16 bits and the revision the top byte: 0x03000110 reads as version
    // 0x110, revision 3. Bits 16 to 23 are dropped.
    m_Version = static_cast<u16>(reg12);
    m_Revision = static_cast<u8>(reg12 >> 24);
    m_StreamRevision = 0;
    m_Accelerated = false;
    m_IdentifyFailed = false;

    std::snprintf(line, sizeof line, "FPGA version (0x%X; revision %d)\n", m_Version, m_Revision);
    fc_printf("%s", line);
    Post2EvtLog(line);

    // No type bits means the standard design, which needs version 8 or higher and runs without
    // acceleration.
    if ((m_Version & kFpgaTypeBits) == 0) {
        if (m_Version >= 8) {
            std::snprintf(line, sizeof line, "Using standard FPGA (0x%X)\n", m_Version);
            Post2EvtLog(line);
        } else {
            std::snprintf(line, sizeof line,
                          "I expect to see a standard FPGA version 8 or higher, but this is "
                          "version 0x%X\n",
                          m_Version);
            Post2EvtLog(line);
            // Set before the report, because Error may leave by HostErrorUnwind. If it returns,
            // Initialize sees the flag and gives up with 1.
            m_IdentifyFailed = true;
            Error(553, __LINE__, "wrong FPGA version");
        }
        return;
    }

    switch (m_Version) {
    case kFpgaNandx16Tsop:
        std::snprintf(line, sizeof line, "Using Nandx16 TSOP FPGA (0x%X)\n", m_Version);
        Post2EvtLog(line);
        break;
    case kFpgaAccel110:
    case kFpgaAccel111:
    case kFpgaAccel116:
        std::snprintf(line, sizeof line, "Using Nand accelerated FPGA (0x%X; revision %d)\n",
                      m_Version, m_Revision);
        Post2EvtLog(line);
        m_Accelerated = true;
        if (m_Version != kFpgaAccel116 && m_Revision < 3) {
            std::snprintf(line, sizeof line, "obsolete FPGA revision 0x%X", m_Revision);
            fc_printf("%s\n", line);
            // Revisions 0 to 2 of these two versions lose acceleration before the error is raised.
            // Identification does not count as failed, so Initialize carries on with plain access
            // if the report returns.
            m_Accelerated = false;
            Error(32, __LINE__, line);
        }
        if (m_Version == kFpgaAccel116)
            m_SwiftTideBase = m_FpgaBase + kFpgaSwiftTideOffset;
        break;
    case kFpgaQv112:
    case kFpgaQv117:
        // This family keeps its revision in m_StreamRevision and leaves m_Revision at 0, so a
        // check on m_Revision says nothing about it.
        m_StreamRevision = m_Revision;
        m_Revision = 0;
        std::snprintf(line, sizeof line, "Using Nand-QV FPGA (0x%X; revision %d)\n", m_Version,
                      m_StreamRevision);
        Post2EvtLog(line);
        m_Accelerated = true;
        // Only the first and third block RAM move in this family; the second keeps the address set
        // by Initialize.
        m_Bram1 = m_FpgaBase + kFpgaQvBram1Offset;
        m_Bram3 = m_FpgaBase + kFpgaQvBram3Offset;
        if (m_Version == kFpgaQv117)
            m_SwiftTideBase = m_FpgaBase + kFpgaSwiftTideOffset;
        if (m_Version == kFpgaQv112 && m_StreamRevision < 2) {
            std::snprintf(line, sizeof line, "obsolete FPGA revision 0x%X", m_StreamRevision);
            Error(32, __LINE__, line);
        }
        break;
    default:
        break;
    }
}

void NANDHardwareAPI::ReadSectorOptions()
{
    m_ErrBitsAllowedPerSector = 0;
    m_SectorStructure = 0;
    s32 value = 0;
    if (m_host_p->SpecialFeatureGet("Error bits allowed per sector", &value))
        m_ErrBitsAllowedPerSector = static_cast<s8>(value);
    // The option needs the extra FPGA block. It is zeroed before the report, so checking stays off
    // whether Error returns or unwinds.
    if (m_ErrBitsAllowedPerSector != 0 && !HasSwiftTideBlock()) {
        m_ErrBitsAllowedPerSector = 0;
        Error(553, __LINE__,
              "!!!!!System or FPGA or 16bits can't support Error Bits for Sector, DISABLED "
              "IT!!!!!\n");
    }
    if (m_ErrBitsAllowedPerSector != 0) {
        s32 structure = 0;
        m_host_p->SpecialFeatureGet("sector structure for error bits", &structure);
        // The unsigned cast lets one test reject negative values too: -1 becomes 0xFFFFFFFF. A
        // rejected value leaves structure 0, and an accepted one is a valid index into the text
        // table.
        if (static_cast<u32>(structure) > 3) {
            Error(553, __LINE__, "!Not supported option of 'sector structure for error bits' !\n");
        } else {
            m_SectorStructure = static_cast<u8>(structure);
            Post2EvtLog(kSectorStructureText[m_SectorStructure]);
        }
        fc_printf("ErrBitsAllowedPerSector = #%d \n", m_ErrBitsAllowedPerSector);
    } else {
        fc_printf("Error Bits Checking for Sector Disabled\n");
    }
}

// ---- strobes ----

void NANDHardwareAPI::SetCLE(bool on)
{
    // Changes just the latch bit, leaving the chip-enable and other bits of the shared control
    // register as they were. Before InitPins the bit is 0 and the call alters nothing.
    if (on)
        RegSetBits32(m_CtlReg, m_CleBit);
    else
        RegClearBits32(m_CtlReg, m_CleBit);
}

void NANDHardwareAPI::SetALE(bool on)
{
    if (on)
        RegSetBits32(m_CtlReg, m_AleBit);
    else
        RegClearBits32(m_CtlReg, m_AleBit);
}

// A NAND device takes a write as a command while CLE is high, so CLE is raised around this one
// port write and dropped again before any data follows.
void NANDHardwareAPI::CommandWrite(u8 command)
{
    SetCLE(true);
    RegWrite16(m_GangPort, command);
    SetCLE(false);
}

// Sends one address cycle in which each socket can receive a different byte; bytes[s] belongs to
// socket s. A multi-cycle address needs one call per cycle.
void NANDHardwareAPI::AddrWriteSet(const u16 bytes[4])
{
    for (int s = 0; s < 4; ++s)
        RegWrite16(m_AddrReg[s], bytes[s]);
    // The source setting is saved, switched to the per-socket registers for one strobe and
    // restored only after ALE is low. The 0 written to the port merely makes the strobe; the
    // address bytes come from the registers loaded above.
    const u16 source = RegRead16(m_AddrSrcReg);
    RegWrite16(m_AddrSrcReg, 0xFFFF);
    SetALE(true);
    RegWrite16(m_GangPort, 0);
    SetALE(false);
    RegWrite16(m_AddrSrcReg, source);
    for (int s = 0; s < 4; ++s)
        RegWrite16(m_AddrReg[s], 0);
}

// ---- pins ----

int NANDHardwareAPI::PinSet(PIN_NAME_E pin, PIN_LEVEL_E level)
{
    // Chip enable is active low. Driving it low selects just the active sockets, so mask 0x5
    // clears bits 0 and 2, while driving it high deselects all four. Other pins go through the
    // host.
    if (m_KnownAdapter && pin == PIN_NAND_CE) {
        if (level == PIN_LEVEL_LOW)
            RegClearBits32(m_CtlReg, LM_Phapi::ActiveDUTMaskGet() & 0xFu);
        else if (level == PIN_LEVEL_HIGH)
            RegSetBits32(m_CtlReg, 0xFu);
        else
            Error(553, __LINE__, nullptr);
        return 0;
    }
    if (!m_host_p)
        return 0;
    return m_host_p->PinLevelSet(static_cast<int>(pin), static_cast<int>(level), 0, 0);
}

// Pins 160 to 191 map to bits 0 to 31, so pin 178 gives bit 18, or 0x40000. A result of 0 means
// the pin has no bit here, and InitPins reports that.
u32 NANDHardwareAPI::GetAdxRegValue(PIN_NAME_E pin)
{
    const u32 p = static_cast<u32>(pin);
    return (p >= 160 && p <= 191) ? (1u << (p - 160)) : 0u;
}

// Chooses the control-register bits for ALE and CLE and routes the strobes. It needs a successful
// Initialize, and must run before CommandWrite or AddrWriteSet, which depend on those bits.
void NANDHardwareAPI::InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale,
                               PIN_NAME_E cle)
{
    m_pinCE = ce;
    m_pinWE = we;
    m_pinOE = oe;
    m_pinALE = ale;
    m_pinCLE = cle;
    // Starting from zero lets a repeated call build the masks afresh, since the cases below add
    // bits with OR.
    m_PinFuncMask = 0;
    m_PinKindFlags = 0;
    RegWrite32(PinFuncReg(), 0);
    m_host_p->StrobePinsSet(16, we, oe, ale, cle);

    if (m_KnownAdapter) {
        LM_Phapi::SetNandLegacyMode(true);
        RegWrite32(m_Reg8, (RegRead32(m_Reg8) | 0x0Fu | 0x30u) & ~0xC0u);
        RegClearBits16(m_Reg9, 0x3);
        // These two bits sit directly above the four chip-enable bits that PinSet drives in the
        // same register.
        m_CleBit = 0x10;
        m_AleBit = 0x20;
        RegSetBits16(m_Reg26, 0x100);
        m_PinFuncMask = 0xF0;
        m_PinKindFlags = 0;
        // This adapter's wiring is fixed, so the arguments do not influence the setup above; a
        // different pin choice is only reported.
        if (we != PIN_NAND_WE || oe != PIN_NAND_OE || ale != PIN_NAND_ALE || cle != PIN_NAND_CLE)
            Error(32, __LINE__, nullptr);
    } else {
        switch (static_cast<u32>(oe)) {
        case 5:
        case 9:
            m_PinKindFlags |= 0x1;
            break;
        case 187:
            // Clears the low 12 bits, which include the 0x100 that the WE case sets, so OE must be
            // handled before WE. With both cases taken, 0x5123 becomes 0x5800 here and 0x5900
            // below.
            RegWrite16(m_Reg21, static_cast<u16>((RegRead16(m_Reg21) & 0xF000) | 0x800));
            m_PinFuncMask |= 0x8000000;
            RegSetBits32(PinFuncReg(), 0x400000);
            break;
        default:
            Error(33, __LINE__, "unsupported setting for OE pin");
            break;
        }
        switch (static_cast<u32>(we)) {
        case 6:
        case 10:
            m_PinKindFlags |= 0x2;
            break;
        case 186:
            // The mask keeps bit 0x800 from the OE case and clears just the low ten bits.
            RegWrite16(m_Reg21, static_cast<u16>((RegRead16(m_Reg21) & 0xFC00) | 0x100));
            m_PinFuncMask |= 0x4000000;
            break;
        default:
            Error(33, __LINE__, "unsupported setting for WE pin");
            break;
        }
        if (m_Accelerated) {
            // The accelerated designs accept only the listed latch pins. Their bits match
            // GetAdxRegValue, but some pins also need a routing bit in the pin function register.
            switch (static_cast<u32>(ale)) {
            case 178:
                m_AleBit = 0x40000;
                break;
            case 188:
                m_AleBit = 0x10000000;
                RegSetBits32(PinFuncReg(), 0x2000000);
                break;
            case 190:
                m_AleBit = 0x40000000;
                RegSetBits32(PinFuncReg(), 0x20000000);
                break;
            default:
                // A zero bit turns later SetALE calls into no-ops if the report returns.
                m_AleBit = 0;
                Error(33, __LINE__, "unsupported setting for ALE pin");
                break;
            }
            switch (static_cast<u32>(cle)) {
            case 177:
                m_CleBit = 0x20000;
                break;
            case 189:
                m_CleBit = 0x20000000;
                RegSetBits32(PinFuncReg(), 0xC000000);
                break;
            default:
                m_CleBit = 0;
                Error(33, __LINE__, "unsupported setting for CLE pin");
                break;
            }
            m_PinFuncMask |= m_AleBit | m_CleBit;
        } else {
            m_AleBit = GetAdxRegValue(ale);
            if (m_AleBit == 0)
                Error(33, __LINE__, "unsupported setting for ALE pin");
            m_CleBit = GetAdxRegValue(cle);
            if (m_CleBit == 0)
                Error(33, __LINE__, "unsupported setting for CLE pin");
        }
        m_host_p->PinConfigure(ale, 1, 0);
        m_host_p->PinConfigure(cle, 1, 0);
        m_host_p->PinConfigure(ce, 1, 1);
        m_host_p->PinConfigure(we, 4, 1);
        m_host_p->PinConfigure(oe, 4, 1);
    }
    // Leaves both latches low, so the next port access is treated as data and not as a command or
    // address.
    RegClearBits32(m_CtlReg, m_CleBit | m_AleBit);
}

// Sets one extended pin for the chosen sockets. Each pin owns a field of four bits, one per
// socket: pin 226 with socketBits 0x5 addresses bits 0x50. Pins 4 and 8 share a field, and an
// unlisted pin is reported without a register write.
void NANDHardwareAPI::ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, u8 socketBits)
{
    if (!IsDUTSpecificCESupported())
        Error(32, __LINE__, "assert failed: IsDUTSpecificCESupported()==true");
    int shift;
    switch (static_cast<u32>(pin)) {
    case 225: shift = 0; break;
    case 226: shift = 4; break;
    case 227: shift = 8; break;
    case 228: shift = 12; break;
    case 4:
    case 8: shift = 16; break;
    case 26: shift = 20; break;
    default:
        Error(39, __LINE__, nullptr);
        return;
    }
    // One bit per socket: the four bits of the pin's field only.
    const u32 bits = static_cast<u32>(socketBits & 0xFu) << shift;
    if (level == PIN_LEVEL_LOW)
        RegClearBits32(ExtPinReg(), bits);
    else if (level == PIN_LEVEL_HIGH)
        RegSetBits32(ExtPinReg(), bits);
    else
        Error(39, __LINE__, nullptr);
}

void NANDHardwareAPI::ExtPinEnable(bool on)
{
    if (!IsDUTSpecificCESupported())
        Error(32, __LINE__, "assert failed: IsDUTSpecificCESupported()==true");
    if (!on) {
        RegClearBits16(m_Reg5, 0x4000);
        return;
    }
    // The current mode bits are translated into the per-socket layout of ExtPinSet, one set bit
    // filling a four-bit field. Mode 0x24, for example, gives 0xF0F00.
    const u16 mode = RegRead16(m_Reg5);
    u32 ext = 0;
    if (mode & 0x4)
        ext |= 0xF0000;
    if (mode & 0x8)
        ext |= 0xF;
    if (mode & 0x10)
        ext |= 0xF0;
    if (mode & 0x20)
        ext |= 0xF00;
    if (mode & 0x40)
        ext |= 0xF000;
    if (mode & 0x8000)
        ext |= 0xF00000;
    // The levels are loaded before the enable bit is set, so the pins take over with the state
    // they had and do not briefly show stale values.
    RegWrite32(ExtPinReg(), ext);
    RegSetBits16(m_Reg5, 0x4000);
}

// Returns false without touching the hardware unless the known adapter is in use, so the caller
// can tell that nothing was driven.
bool NANDHardwareAPI::SetDataPins(u16 value, bool drive)
{
    if (!m_KnownAdapter)
        return false;
    RegSetBits32(m_CtlReg, 0x40);
    // This bit is held only around the port access and cleared afterwards, while the one in
    // m_CtlReg stays set.
    RegSetBits32(m_Reg8, 0x40);
    if (drive)
        RegWrite16(m_GangPort, value);
    else
        (void)RegRead16(m_GangPort);
    RegClearBits32(m_Reg8, 0x40);
    return true;
}

// Undoes the mode and pin setup; the destructor calls it, and it may raise a host report. Clearing
// 0x100 reverses what InitPins set for the known adapter and changes nothing if it was not set.
void NANDHardwareAPI::RestoreHWDefaults()
{
    // Nothing was set up before Initialize fetched the registers.
    if (!Bound())
        return;
    LM_Phapi::SetNandLegacyMode(false);
    LM_Phapi::SetFPGAAccessWS(-1);
    m_host_p->PinDefaultsRestore(0);
    RegClearBits16(m_Reg26, 0x100);
    if (m_Accelerated) {
        SM_ResetSwitchMask();
        SM_Clear();
    }
}

// ---- data transfer and compare ----

void NANDHardwareAPI::DataWriteBuff8(const u8* data, u32 n)
{
    // A local copy lets the lambda capture the address by value instead of reading the member for
    // each element. Bytes go out with the upper half of the bus zero.
    const BusAddr port = m_GangPort;
    ForEachByte(data, n, [port](u32, u8 b) { RegWrite16(port, b); });
}

void NANDHardwareAPI::DataWriteBuff16(const u16* data, u32 n)
{
    const BusAddr port = m_GangPort;
    ForEachWord(data, n, [port](u32, u16 w) { RegWrite16(port, w); });
}

// ORs the answers of all bytes, so a socket's bit is set if any byte differed: answers 0x1 and 0x4
// give 0x5. There is no early exit, so all n bytes are clocked out of the devices. With n = 0 the
// result is 0.
u16 NANDHardwareAPI::DataCompareBuff8(const u8* expected, u32 n)
{
    u16 answer = 0;
    ForEachByte(expected, n, [&](u32, u8 b) {
        RegWrite16(m_CompareValueReg, b);
        answer |= RegRead16(m_GangPort);
    });
    return answer;
}

// As for bytes, but n counts 16-bit words, not bytes.
u16 NANDHardwareAPI::DataCompareBuff16(const u16* expected, u32 n)
{
    u16 answer = 0;
    ForEachWord(expected, n, [&](u32, u16 w) {
        RegWrite16(m_CompareValueReg, w);
        answer |= RegRead16(m_GangPort);
    });
    return answer;
}

// Tolerates up to limit wrong bits per socket and returns the sockets above it. With limit 1, a
// single byte read as 0xFC instead of 0xFF adds 2 and marks the socket.
u16 NANDHardwareAPI::DataCompareBuff8(const u8* expected, u32 n, int limit, u32* firstOver,
                                      int* counts)
{
    BitCountingCompare compare(*this, limit, firstOver, 8);
    ForEachByte(expected, n, [&compare](u32 i, u8 b) { compare.Element(i, b); });
    return compare.Finish(counts);
}

u16 NANDHardwareAPI::DataCompareBuff16(const u16* expected, u32 n, int limit, u32* firstOver,
                                       int* counts)
{
    // Width 16 makes the upper byte count as well, and the index in firstOver is then a word
    // index.
    BitCountingCompare compare(*this, limit, firstOver, 16);
    ForEachWord(expected, n, [&compare](u32 i, u16 w) { compare.Element(i, w); });
    return compare.Finish(counts);
}
