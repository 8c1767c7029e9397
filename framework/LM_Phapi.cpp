#include "framework/LM_Phapi.h"

#include "platform/Clock.h"
#include "platform/MemCtl.h"
#include "platform/Os.h"
#include "platform/RegAccess.h"

namespace {

const char kFile[] = "LM_Phapi.cpp";

// The FPGA's chip select lies in this window.
constexpr BusAddr kFpgaWindowFirst = 0xFA400000u;
constexpr BusAddr kFpgaWindowLast = 0xFA4FFFFFu;

// Memory-controller option register: wait states and the access-timing flag.
constexpr u32 kOptionWsMask = 0x000000F0u;
constexpr u32 kOptionWsShift = 4;
constexpr u32 kOptionTimingFlag = 0x00008000u;

// DUT control register.
constexpr u16 kDutMaskBits = 0xF000;
constexpr unsigned kDutMaskShift = 12;
constexpr u16 kDutByteSwap = 0x0800;
constexpr u16 kDutReadBits = 0x0300;
constexpr unsigned kDutReadShift = 8;
// Mode register.
constexpr u16 kModeOscEnable = 0x1000;
constexpr u16 kModeSingleSkt = 0x0200;
constexpr u16 kModeGngWs = 0x0080;
// NAND mode register.
constexpr u16 kNand32BitShift = 0x0400;
constexpr u16 kNandLegacy = 0x0010;
constexpr u16 kNandAddrShift = 0x0002;
// Scope register.
constexpr u16 kScopePin = 0x0080;
// Oscillator registers.
constexpr u32 kOscOff = 0x80000000u;
constexpr u32 kOscFreqMask = 0x00FF0000u;
constexpr unsigned kOscFreqShift = 16;

// ClockMS: the last C library tick and the running offset of its wraps.
u32 g_clockLastUs = 0;
u32 g_clockOffsetMs = 0;

void SetBit16(BusAddr reg, u16 bit, bool on)
{
    if (on)
        RegSetBits16(reg, bit);
    else
        RegClearBits16(reg, bit);
}

bool InFpgaWindow(u32 baseReg)
{
    BusAddr a = MemCtlBaseAddress(baseReg);
    return a >= kFpgaWindowFirst && a <= kFpgaWindowLast;
}

u32 OptionWaitStates(int cs) { return (MemCtlOptionRegRead(cs) & kOptionWsMask) >> kOptionWsShift; }

void EnsureInitialized()
{
    if (!LM_Phapi::m_initialized)
        LM_Phapi::Initialize();
}

} // namespace

bool LM_Phapi::m_initialized = false;
FlashProgAPI* LM_Phapi::m_flashapi_p = nullptr;
BadBlockMgr* LM_Phapi::m_BBMgr_p = nullptr;
void (*LM_Phapi::m_InitCallbacks[kInitCallbackMax])() = {};
int LM_Phapi::m_InitCallbackCount = 0;

// Constant-initialised (constexpr constructor): reset before any static initialiser runs.
LM_Phapi theLM_Phapi;

void LM_Phapi::Reset()
{
    theLM_Phapi = LM_Phapi();
    m_initialized = false;
    m_flashapi_p = nullptr;
    m_BBMgr_p = nullptr;
    for (auto& cb : m_InitCallbacks)
        cb = nullptr;
    m_InitCallbackCount = 0;
    g_clockLastUs = 0;
    g_clockOffsetMs = 0;
}

void LM_Phapi::LMRegisterAPI(FlashProgAPI* api)
{
    if (!api)
        return;
    m_flashapi_p = api;
    if (!m_initialized)
        Initialize();
}

void LM_Phapi::RegisterAPI(BadBlockMgr* mgr) { m_BBMgr_p = mgr; }

void LM_Phapi::Initialize()
{
    FlashProgAPI* host = m_flashapi_p;
    if (!host)
        return;
    LM_Phapi& t = theLM_Phapi;
    t.m_DutCtlReg = host->FpgaRegAddrGet(LM_FPGA_REG_DUT_CTL);
    t.m_ModeReg = host->FpgaRegAddrGet(LM_FPGA_REG_MODE);
    t.m_NandModeReg = host->FpgaRegAddrGet(LM_FPGA_REG_NAND_MODE);
    t.m_VersionReg = host->FpgaRegAddrGet(LM_FPGA_REG_VERSION);
    t.m_ScopeReg = (t.m_DutCtlReg & 0xFFFF0000u) | 0x000Cu;
    t.m_SingleSktBase = host->SingleSktBaseGet();
    t.m_GangSktBase = host->GangSktBaseGet();
    t.m_CompareValueReg = host->CompareValueRegGet();
    t.m_CompareMaskReg = host->CompareMaskRegGet();
    t.m_OscCtlReg = host->FpgaRegAddrGet(LM_FPGA_REG_OSC_CTL);
    t.m_OscFreqReg = host->FpgaRegAddrGet(LM_FPGA_REG_OSC_FREQ);

    if (InFpgaWindow(MemCtlBaseRegRead(3))) {
        t.m_BoardType = 1;
        t.m_SavedWS = static_cast<int>(OptionWaitStates(3));
    } else if (InFpgaWindow(MemCtlBaseRegRead(0))) {
        t.m_BoardType = 2;
        t.m_SavedWS = static_cast<int>(OptionWaitStates(0));
    } else {
        t.m_BoardType = 0;
        ExceptionThrow(37, __LINE__, kFile, "unable to determine Controller Board type");
    }

    s32 debug = 0;
    t.m_DebugSwitch = host->SpecialFeatureGet("Debug Messages in Eventlog", &debug) && debug != 0;

    SocketFailStatusClear();
    m_initialized = true;

    for (int i = 0; i < m_InitCallbackCount; ++i) {
        dbgprintf("LM_Phapi: InitializeCallBack_%i\n", i);
        m_InitCallbacks[i]();
    }
}

void LM_Phapi::InitCallbackSet(void (*callback)())
{
    if (m_InitCallbackCount >= kInitCallbackMax) {
        dbgprintf("LM_Phapi::InitCallbackSet: Max exceeded\n");
        return;
    }
    m_InitCallbacks[m_InitCallbackCount++] = callback;
}

void LM_Phapi::SetFPGAAccessWS(int ws)
{
    LM_Phapi& t = theLM_Phapi;
    if (t.m_BoardType == 0) {
        ExceptionThrow(37, __LINE__, kFile, "unknown Controller Board type");
        return;
    }
    if (ws == -1)
        ws = t.m_SavedWS;
    if (ws < 0 || ws > 15) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return;
    }
    const int cs = t.m_BoardType == 1 ? 3 : 0;
    u32 option = MemCtlOptionRegRead(cs);
    MemCtlOptionRegWrite(cs, (option & ~kOptionWsMask) | (static_cast<u32>(ws) << kOptionWsShift));
    if (t.m_BoardType == 1) {
        option = MemCtlOptionRegRead(cs);
        if (option & kOptionTimingFlag) {
            dbgprintf("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
            MemCtlOptionRegWrite(cs, option & ~kOptionTimingFlag);
        }
    }
}

void LM_Phapi::SetGangSktMode(u16 mask)
{
    if (mask >= 16) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return;
    }
    LM_Phapi& t = theLM_Phapi;
    RegClearBits16(t.m_ModeReg, kModeSingleSkt);
    const u16 ctl = RegRead16(t.m_DutCtlReg);
    RegWrite16(t.m_DutCtlReg, static_cast<u16>((ctl & ~kDutMaskBits) | (mask << kDutMaskShift)));
}

void LM_Phapi::SetSingleSktMode(u16 dut)
{
    if (dut > 4) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return;
    }
    LM_Phapi& t = theLM_Phapi;
    RegSetBits16(t.m_ModeReg, kModeSingleSkt);
    u16 ctl = static_cast<u16>(RegRead16(t.m_DutCtlReg) & ~(kDutMaskBits | kDutReadBits));
    if (dut >= 1)
        ctl = static_cast<u16>(ctl | ((dut - 1) << kDutReadShift) | (1u << (kDutMaskShift + dut - 1)));
    RegWrite16(t.m_DutCtlReg, ctl);
}

u16 LM_Phapi::ActiveDUTMaskGet()
{
    return static_cast<u16>((RegRead16(theLM_Phapi.m_DutCtlReg) & kDutMaskBits) >> kDutMaskShift);
}

u16 LM_Phapi::ActiveSocketMaskGet()
{
    const u16 dut = ActiveDUTMaskGet();
    return static_cast<u16>(((dut & 1) << 3) | ((dut & 2) << 1) | ((dut & 4) >> 1) | ((dut & 8) >> 3));
}

bool LM_Phapi::ActiveReadDUTGet(u16* dut)
{
    const u16 ctl = RegRead16(theLM_Phapi.m_DutCtlReg);
    if (dut)
        *dut = static_cast<u16>(((ctl & kDutReadBits) >> kDutReadShift) + 1);
    return (RegRead16(theLM_Phapi.m_ModeReg) & kModeSingleSkt) != 0;
}

bool LM_Phapi::ActiveReadSocketGet(u16* socket)
{
    u16 dut = 0;
    const bool single = ActiveReadDUTGet(&dut);
    if (socket)
        *socket = static_cast<u16>(5 - dut);
    return single;
}

void LM_Phapi::EnableHWByteSwap(bool on) { SetBit16(theLM_Phapi.m_DutCtlReg, kDutByteSwap, on); }
void LM_Phapi::SetNandLegacyMode(bool on) { SetBit16(theLM_Phapi.m_NandModeReg, kNandLegacy, on); }
void LM_Phapi::SetGNGWSBit(bool on) { SetBit16(theLM_Phapi.m_ModeReg, kModeGngWs, on); }
void LM_Phapi::ScopePinSet(bool on) { SetBit16(theLM_Phapi.m_ScopeReg, kScopePin, on); }

void LM_Phapi::EnableAddressShift(bool on)
{
    const bool swap = (RegRead16(theLM_Phapi.m_DutCtlReg) & kDutByteSwap) != 0;
    SetBit16(theLM_Phapi.m_NandModeReg, kNandAddrShift, on == swap);
}

void LM_Phapi::Set32BitAddressShift(int mode)
{
    const BusAddr reg = theLM_Phapi.m_NandModeReg;
    RegClearBits16(reg, kNand32BitShift | kNandAddrShift);
    if (mode == 1)
        RegSetBits16(reg, kNand32BitShift);
    else if (mode == 0)
        RegSetBits16(reg, kNandAddrShift);
}

void LM_Phapi::OSC_Control_A31(bool on, OSC_FREQ_E code)
{
    LM_Phapi& t = theLM_Phapi;
    if (on) {
        RegClearBits32(t.m_OscCtlReg, kOscOff);
        const u32 freq = RegRead32(t.m_OscFreqReg);
        RegWrite32(t.m_OscFreqReg,
                   (freq & ~kOscFreqMask) | ((static_cast<u32>(code) << kOscFreqShift) & kOscFreqMask));
        RegSetBits16(t.m_ModeReg, kModeOscEnable);
    } else {
        RegClearBits16(t.m_ModeReg, kModeOscEnable);
        RegSetBits32(t.m_OscCtlReg, kOscOff);
    }
}

u16 LM_Phapi::FPGAVerGet() { return static_cast<u16>(RegRead32(theLM_Phapi.m_VersionReg) & 0xFFFFu); }

BusAddr LM_Phapi::SingleSktBaseAddrGet() { return theLM_Phapi.m_SingleSktBase; }
BusAddr LM_Phapi::GangSktBaseAddrGet() { return theLM_Phapi.m_GangSktBase; }

void LM_Phapi::SocketFailStatusSet(DEV_OP_E op, u8 mask, u64 address)
{
    for (int dut = 0; dut < MAX_SOCKET_NUM; ++dut) {
        if (mask & (1u << dut)) {
            theLM_Phapi.m_SocketFail[dut].op = op;
            theLM_Phapi.m_SocketFail[dut].address = address;
        }
    }
}

void LM_Phapi::SocketFailStatusGet(int dut, DEV_OP_E& op, u64& address)
{
    if (dut < 0) {
        ExceptionThrow(32, __LINE__, kFile, "assert failed: nDUT>=0");
        return;
    }
    if (dut >= MAX_SOCKET_NUM) {
        ExceptionThrow(32, __LINE__, kFile, "assert failed: nDUT<MAX_SOCKET_NUM");
        return;
    }
    op = theLM_Phapi.m_SocketFail[dut].op;
    address = theLM_Phapi.m_SocketFail[dut].address;
}

void LM_Phapi::SocketFailStatusClear()
{
    for (LM_SOCKET_FAIL& rec : theLM_Phapi.m_SocketFail) {
        rec.op = DEV_OP_NONE;
        rec.address = 0;
    }
}

u32 LM_Phapi::ClockMS()
{
    const u32 ticks = CLibClockUs();
    if (ticks < g_clockLastUs)
        g_clockOffsetMs += 4294967u; // 2^32 microseconds in milliseconds
    g_clockLastUs = ticks;
    return ticks / 1000u + g_clockOffsetMs;
}

// ---- C entries ---------------------------------------------------------------------

u16 ActiveSocketMaskGet()
{
    EnsureInitialized();
    return LM_Phapi::ActiveSocketMaskGet();
}

u16 ActiveDUTMaskGet()
{
    EnsureInitialized();
    return LM_Phapi::ActiveDUTMaskGet();
}

void ScopePinSet(bool on)
{
    EnsureInitialized();
    LM_Phapi::ScopePinSet(on);
}

int SysEvtChk()
{
    EnsureInitialized();
    return LM_Phapi::m_flashapi_p ? LM_Phapi::m_flashapi_p->SysEvtCheck() : 0;
}

BusAddr SingleSktBaseAddrGet()
{
    EnsureInitialized();
    return LM_Phapi::SingleSktBaseAddrGet();
}

BusAddr GangSktBaseAddrGet()
{
    EnsureInitialized();
    return LM_Phapi::GangSktBaseAddrGet();
}
